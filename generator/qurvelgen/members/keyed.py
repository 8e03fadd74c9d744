"""What the keyed member kinds (a collection, a collection of references) emit alike: the reactors
that hear a change with its key, the FlowOut's synced flag and dirty keys, and the handle's keyed
reactor. Runtime: <Zel/Runtime/KeyedRows.h>."""

from __future__ import annotations

from ..model import Record, RecordAttribute
from ..printer import Printer
from .base import NotifyingMember
from .child import held_class

REACTOR = """
  virtual void on$Name$(Zel::Name name) {}
  virtual void on$Name$zelImmediate() {}
  virtual void on$Name$() {}
"""
# The FlowOut's synced flag: the collection went out whole on it.
SYNCED_SETTER = "  void zel$Name$HasSyncedIs(bool synced) { bitIs(ZelTable::$name$::dirtyBit, synced); }"
FLOW_OUT_MEMBERS = """
  // The names whose change still has to go out.
  using ZelZelIs$Name$Dirty = Zel::Runtime::DirtyKey;
  using ZelIs$Name$DirtyMap = Zel::Runtime::DirtyKeys::Map;
  Zel::Ptr<ZelZelIs$Name$Dirty> newZelIs$Name$Dirty(Zel::Name key, bool flag) {
    return this->template keysOf<ZelTable::$name$>().newKey(std::move(key), flag);
  }
  void zelIs$Name$DirtyIs(Zel::Name key, bool flag) {
    this->template keysOf<ZelTable::$name$>().dirtyIs(std::move(key), flag);
  }
  bool zelIs$Name$DirtyDel(Zel::Name const& key) { return this->template keysOf<ZelTable::$name$>().dirtyDel(key); }
  bool zelIs$Name$DirtyDel(ZelIs$Name$DirtyMap::Iterator& iterator) {
    return this->template keysOf<ZelTable::$name$>().dirtyDel(iterator);
  }
"""
ADAPTER_FORWARDER = """
  using Base::on$Name$;
  void on$Name$(Zel::Name key) override {
    if (auto* served = this->served()) served->on$Name$(std::move(key));
  }
"""
HANDLE_REACTOR = """
  void on$Name$(Zel::Name name) { this->template keyChanged<ZelTable::$name$>(std::move(name)); }
  void on$Name$() { this->onAttribute(ZelTable::$name$::id); }
"""
HANDLE_FORWARDER = """
  void on$Name$(Zel::Name name) override {
    if (auto* served = this->served()) served->on$Name$(std::move(name));
  }
  void on$Name$() override {
    if (auto* served = this->served()) served->on$Name$();
  }
"""
# The adapter's writer of one key, its element writer and its walk.
ADAPTER_MEMBERS = """
  virtual void on$Name$(Zel::Name key);
  void zelHandle$Name$SerializeSing(Zel::Name key, Zel::Ptr<$element$> const& record);
  bool zelHandle$Name$SerializeColl();
"""
# The removals and the notification pass, by key, the same in every keyed kind.
REMOVAL_DEFINITIONS = """
Zel::Ptr<$element$> $record$::$name$Del(Zel::Name name) {
  return Zel::Runtime::keyedDel<ZelTable::$name$>(*this, name);
}

Zel::Ptr<$element$> $record$::$name$Del($Name$Collection::Iterator& iterator) {
  return Zel::Runtime::keyedDelAt<ZelTable::$name$>(*this, iterator);
}

void $record$::$name$DelAll() { Zel::Runtime::keyedDelAll<ZelTable::$name$>(*this); }

void $record$::$name$Notify(Zel::Name name) { Zel::Runtime::keyedNotify<ZelTable::$name$>(*this, name); }
"""


class KeyedMember(NotifyingMember):
    """A notifying attribute whose values go by key: each change names one."""

    def reactor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(REACTOR, Name=a.capitalised)

    def dirty_setter(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(SYNCED_SETTER, Name=a.capitalised, name=a.name)

    def flow_out_members(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(FLOW_OUT_MEMBERS, Name=a.capitalised, name=a.name)

    def adapter_forwarder(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(ADAPTER_FORWARDER, Name=a.capitalised)

    def handle_reactor(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(HANDLE_REACTOR, Name=a.capitalised, name=a.name)

    def handle_forwarder(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(HANDLE_FORWARDER, Name=a.capitalised)

    def writer_members(self, p: Printer, record: Record, a: RecordAttribute) -> None:
        p.emit(ADAPTER_MEMBERS, element=held_class(a), Name=a.capitalised)

    def keyed_row_arguments(self, record: Record, a: RecordAttribute, element: str) -> list[str]:
        """The row's arguments every keyed kind's row template takes first: the field, identifier and
        dirty bit, the holder's xIs and xDel(name), the adapter's writer of one key and walk, the
        reactor interface's keyed slot."""
        r = record.name
        return ([f"&{r}::{a.name}_"] + self.notifying_arguments(record, a) +
                [f"&{r}::{a.name}Is",
                 f"static_cast<Zel::Ptr<{element}> ({r}::*)(Zel::Name)>(&{r}::{a.name}Del)",
                 f"&{r}::ZelNboAttrLogSa::on{a.capitalised}",
                 f"&{r}::ZelNboAttrLogSa::zelHandle{a.capitalised}SerializeColl",
                 f"static_cast<void ({r}::NotifieeConst::*)(Zel::Name)>(&{r}::NotifieeConst::on{a.capitalised})"])

    def removal_definitions(self, p: Printer, record: Record, a: RecordAttribute, element: str) -> None:
        """The definitions of xDel(name), xDel(iterator), xDelAll() and xNotify(name), after a blank line."""
        p.blank()
        p.emit(REMOVAL_DEFINITIONS, element=element, record=record.name, name=a.name, Name=a.capitalised)
