"""The emitters of the record member kinds, one module each, found by the model class of the attribute."""

from __future__ import annotations

from .. import model
from .argument import ArgumentEmitter
from .base import MemberEmitter
from .child import ChildEmitter
from .collection import CollectionEmitter
from .counter import CounterEmitter
from .name import NameEmitter
from .reference import ReferenceEmitter
from .references import ReferencesEmitter
from .settable import SettableEmitter
from .string import StringEmitter

EMITTERS: dict[type, MemberEmitter] = {
    model.EntityName: NameEmitter(),
    model.Argument: ArgumentEmitter(),
    model.Settable: SettableEmitter(),
    model.StringSettable: StringEmitter(),
    model.Counter: CounterEmitter(),
    model.Reference: ReferenceEmitter(),
    model.OwnedChild: ChildEmitter(),
    model.Collection: CollectionEmitter(),
    model.References: ReferencesEmitter(),
}


def emitter_for(attribute: model.RecordAttribute) -> MemberEmitter:
    return EMITTERS[type(attribute)]
