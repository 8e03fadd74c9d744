"""Emits entity records: the class, its reactors, attribute-log adapter, flow-out state, reflection
handle, type object and attribute table. Each member is a thin call into the record runtime
(Zel/Runtime/Record.h); what each attribute adds comes from its member kind's emitter (members/).

A record whose base is another record is one more level: its nested classes derive from the base
level's, its table holds its own rows only, and its reactors inherit the forwarders of every level,
which each level emits once (ZelNboAttrLogSa::ZelForwarders, GenericIf_::ZelForwarders,
ZelHandleReactors).
"""

from __future__ import annotations

from . import emit_entities, emit_enums
from .members import emitter_for
from .model import Module, Record
from .printer import Printer, each
from .spelling import cpp_string, flat, registration_function

CLASS_OPENING = """
class $name$ : public $base$ {
public:
  using ZelBase = $base$;
  class NotifieeConst;
  class Notifiee;
  class ZelNboAttrLogSa;
  class GenericIf_;
  class _Type;
  struct ZelTable;
  // The handle's reactors of this level's notifying attributes, which every level's handle inherits.
  template <class Base>
  class ZelHandleReactors;
  static constexpr char const* zelBareName = "$name$";
  static constexpr char const* zelFullName = "$full_name$";
  // A record on a record base writes its creation record again when the output refuses it.
  static constexpr bool zelCreationRestarts = $restarts$;
  // Made from its name alone: by its factory, its type object and its handle's list constructor.
  static constexpr bool zelMadeByName = $made_by_name$;

$nested$
"""

FRAMEWORK_MEMBERS = """
  static Zel::ZelType* _fwkType();
  Zel::ZelType const* fwkType() const override { return _fwkType(); }
$root_members$
  Zel::String8 attributeString(Zel::AttributeId id) const override;

  // The adapters of the attribute-log outputs the record is connected to.
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa const> zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) const override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaForMsgChannel(
      Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const& adapter) const override;
  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                               Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                               Zel::PtrInterface* p) override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaDel(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override;
"""

ROOT_MEMBERS = """
  void zeroReferencesIs(bool zero) override;
  bool zelHasAttrLogInterface() const override { return true; }
"""

MAP_LINK = """

  // The next record in the owning directory's name-keyed hash chain; only that map writes it.
  Zel::Ptr<$name$> zelMapLink;
"""

# The reactor list first: every change reads it, next to the entity's own members.
ROOT_LIST_FIELD = """
  // The reactors, attribute-log adapters' first; it holds no references.
  mutable Zel::ListRaw<NotifieeConst> zelNotifiees_;
"""

# The level's rare values (the schema's `rare` flag), made on their first store.
RARE_SIDE_OPENING = """
  // The values this level seldom sets, in a side object their first store makes.
  struct ZelRare {"""
RARE_HOLDER = "  Zel::Runtime::RareFields<ZelRare> zelRare_;"

ROOT_LIST_ACCESSOR = """

public:
  Zel::ListRaw<NotifieeConst>& zelNotifiees() const { return zelNotifiees_; }
"""

ROOT_NOTIFIEE = """
class $name$::NotifieeConst : public Zel::Runtime::RecordReactor<$name$, $name$::NotifieeConst> {
public:
$reactors$
};
"""

# A derived level's reactor interface: the base's, plus the own reactors; the list is the root's.
# A pass finds it on a listed reactor by the level's tag (RecordReactor::zelLevelCast).
DERIVED_NOTIFIEE = """
class $name$::NotifieeConst : public $base$::NotifieeConst {
public:
$reactors$

  static char const zelLevelTag;
  static std::uint8_t const zelLevelNumber;
  NotifieeConst() { zelLevelNumberIs(zelLevelNumber); }
  ~NotifieeConst() override { zelLevelNumberIs($base$::NotifieeConst::zelLevelNumber); }
  void* zelLevelInterface(char const* level) override {
    return level == &zelLevelTag ? this : $base$::NotifieeConst::zelLevelInterface(level);
  }
};
"""

ADAPTER = """
class $name$::Notifiee : public $name$::NotifieeConst {};

class $name$::ZelNboAttrLogSa : public Zel::Runtime::RecordAdapter<$name$, $name$::ZelNboAttrLogSa$base_adapter$> {
public:
  class ZelNboAttrLogSaAdapter_;
  class ZelDirtyBitSet$level$;
  class FlowOut;
  // The reactor's forwarders of this level's notifying attributes, which every level's reactor inherits.
  template <class Base>
  class ZelForwarders;

  ZelNboAttrLogSa(Zel_BitSet mask, Zel::Ptr<$name$> const& record, unsigned int n,
                  Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p);

  // The writers, one per own notifying attribute.
$writers$

protected:
  // This level under a derived level's adapter, which attaches the record once for every level.
  ZelNboAttrLogSa(Zel::Runtime::LevelBelow, Zel_BitSet mask, Zel::Ptr<$name$> const& record, unsigned int n,
                  Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p)
      : RecordAdapter(mask, record, n, out, p) {}
};
"""

TABLE = """
// The attribute table: the record's own rows in declaration order, and their names.
struct $name$::ZelTable {
$rows$
  using Attributes = Zel::Runtime::RecordAttributes<$row_names$>;
  static constexpr char const* names[] = {$names$};
};
"""

# A level's forwarders, as a class template over the reactor of any level that has this one.
FORWARDERS = """
template <class Base>
class $owner$::ZelForwarders : public Base {
public:
  using Base::Base;
$forwarders$
};
"""

HANDLE_REACTORS = """
template <class Base>
class $name$::ZelHandleReactors : public Base {
public:
  using Base::Base;
$reactors$
};
"""

# The reactor that feeds an adapter or a handle: every level's forwarders, stacked by the runtime.
SERVING_REACTOR = """
class $name$::$served$::$reactor$ : public Zel::Runtime::$stacked$<$name$> {
public:
  using ZelForwarders::ZelForwarders;
  static Zel::Ptr<$reactor$> $reactor$Is(Zel::Ptr<$name$> const& record, Zel::Ptr<$served$> const& served);
};
"""

FLOW_OUT = """
class $name$::ZelNboAttrLogSa::ZelDirtyBitSet$level$ : public Zel::Runtime::DirtyBitSet<$dirty_bits$> {
public:
$dirty_setters$
};

class $name$::ZelNboAttrLogSa::FlowOut
$bases$
public:
  using ZelDirtyBitSet$level$ = $name$::ZelNboAttrLogSa::ZelDirtyBitSet$level$;
  using RecordFlowOut::RecordFlowOut;
  ZelDirtyBitSet$level$& zelDirtyBitSet$level$() { return this->dirtyBits(); }
$members$
};
"""

ROOT_FLOW_OUT_BASE = "    : public Zel::Runtime::RecordFlowOut<$name$, $name$::ZelNboAttrLogSa::ZelDirtyBitSet$level$> {"
DERIVED_FLOW_OUT_BASES = """
    : public Zel::Runtime::RecordFlowOut<$name$, $name$::ZelNboAttrLogSa::ZelDirtyBitSet$level$,
                                   $base$::ZelNboAttrLogSa::FlowOut> {
"""

HANDLE = """
class $name$::GenericIf_ : public Zel::Runtime::HandleBase<$name$> {
public:
  class GenericIf_Adapter_;
  // The reactor's forwarders of this level's notifying attributes, which every level's reactor inherits.
  template <class Base>
  class ZelForwarders;

  GenericIf_(Zel::Ptr<$name$> const& entity, bool isConst);
};
"""

TYPE = """
class $name$::_Type : public Zel::Runtime::RecordType<$name$, $name$::GenericIf_> {
public:
  _Type() : RecordType("$name$") {}
};
"""

# The runtime's class templates of a record, instantiated in one of the record's sources alone: the
# adapter's in its first adapter source, the others in the record's own.
ADAPTER_INSTANTIATIONS = """
$extern$template class Zel::Runtime::RecordAdapter<$record$, $record$::ZelNboAttrLogSa$base_adapter$>;
$extern$template class Zel::Runtime::RecordFlowOut<$record$, $record$::ZelNboAttrLogSa::ZelDirtyBitSet$level$$base_flow_out$>;
"""
RECORD_INSTANTIATIONS = """
$extern$template class Zel::Runtime::RecordHandle<$record$, $record$::GenericIf_>;
$extern$template class Zel::Runtime::RecordType<$record$, $record$::GenericIf_>;
"""

# A record made from its name alone.
FACTORY_DECLARATION = """

// A new, empty $name$ of that name.
Zel::Ptr<$name$> $factory$(Zel::Name name);
"""
FACTORY_DEFINITION = """

Zel::Ptr<$name$> $factory$(Zel::Name name) { return Zel::Runtime::madeByName<$name$>(std::move(name)); }
"""

SOURCE_OPENING = """
namespace {
$name$::_Type* $flat$TypeObject = nullptr;
} // namespace

$level_tag$
"""

LEVEL_TAG = """
char const $name$::NotifieeConst::zelLevelTag = 0;
std::uint8_t const $name$::NotifieeConst::zelLevelNumber = Zel::Runtime::levelNumberTaken();

"""

CONSTRUCTOR_DEFINITION = "$name$::$name$("
FIRST_INITIALISER = "    : $initialiser$$end$"
NEXT_INITIALISER = "      $initialiser$$end$"

# The rows go first (owned children leave through their removal, so that reactors hear of it).
DESTRUCTOR = """

$name$::~$name$() {
  Zel::Runtime::removeRows(*this);
  $release$
}
"""

MAP_LINK_RELEASE = "zelMapLink = nullptr;"
LIST_RELEASE = "zelNotifiees_.deleteAll();"

FRAMEWORK_DEFINITIONS = """

Zel::ZelType* $name$::_fwkType() { return Zel::Runtime::typeAccessor($flat$TypeObject, &$registration$); }
$root_definitions$

Zel::String8 $name$::attributeString(Zel::AttributeId id) const {
  if (char const* name = Zel::Runtime::attributeName<$name$>(id)) return Zel::String8(name);
  return $base$::attributeString(id);
}
"""

ADAPTER_DEFINITIONS = """
Zel::Ptr<Zel::Entity::ZelNboAttrLogSa const> $name$::zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) const {
  return const_cast<$name$*>(this)->zelNboAttrLogSa(out);
}

Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> $name$::zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) {
  return Zel::Runtime::findAdapter(*this, out);
}

Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> $name$::zelNboAttrLogSaForMsgChannel(
    Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const& adapter) const {
  return Zel::Runtime::adapterForMsgChannel(*this, adapter);
}

Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> $name$::zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                                       Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                                       Zel::PtrInterface* p) {
  return Zel::Runtime::attachAdapter<ZelNboAttrLogSa>(*this, mask, n, out, p);
}

Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> $name$::zelNboAttrLogSaDel(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) {
  return Zel::Runtime::removeAdapter(*this, out);
}

$name$::ZelNboAttrLogSa::ZelNboAttrLogSa(Zel_BitSet mask, Zel::Ptr<$name$> const& record, unsigned int n,
                                         Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p)
    : RecordAdapter(mask, record, n, out, p) {
  zelAttach(record);
}
"""

ROOT_DEFINITIONS = """

void $name$::zeroReferencesIs(bool) { Zel::Runtime::zeroReferencesPass(*this); }
"""

SERVING_REACTOR_MAKER = """
Zel::Ptr<$name$::$served$::$reactor$>
$name$::$served$::$reactor$::$reactor$Is(Zel::Ptr<$name$> const& record, Zel::Ptr<$served$> const& served) {
  return Zel::Runtime::servingReactorMade<$reactor$>(record, served.ptr());
}
"""

HANDLE_CONSTRUCTOR = """

$name$::GenericIf_::GenericIf_(Zel::Ptr<$name$> const& entity, bool isConst)
    : Zel::Runtime::HandleBase<$name$>(isConst) {
  zelAttach(entity);
}

"""


def _dirty_bits(node: Record) -> int:
    """How many bits the level's dirty set holds."""
    return max([a.dirty_bit for a in node.notifying] + [31]) + 1


def _virtual(node: Record) -> str:
    """An imported module's records stand in for bases whose mutators are virtual; a record of this
    library keeps its own mutators plain."""
    return "virtual " if node.module is not None and node.module.imported else ""


def _print_parameters(p: Printer, opening: str, node: Record, closing: str, **names) -> None:
    """The constructor's parameters, every level's, one a line when they do not fit on one."""
    params = [emitter_for(a).parameter(level, a) for level in node.levels() for a in level.arguments]
    p.emit_list(opening, params, closing, indent="    ", wrap=len(", ".join(params)) > 80, **names)


def _initialisers(node: Record) -> list[str]:
    """The base gets its arguments unchanged (the entity base the name, or an empty one); then the
    own fields."""
    if node.base_record is not None:
        base = f"{node.base}({', '.join(a.name for a in node.base_record.all_arguments())})"
    else:
        name = next((n for a in node.arguments if (n := emitter_for(a).entity_name(a))), None)
        base = f"Zel::Entity({name or 'Zel::Name()'})"
    own = [i for a in node.in_memory_order if a.constructor_arg and (i := emitter_for(a).initialiser(node, a))]
    return [base] + own


def _print_serving_reactor(p: Printer, node: Record, served: str, reactor: str, stacked: str, forwarders) -> None:
    """A served class's forwarders of the level, then its reactor, which stacks every level's; each
    after a blank line."""
    p.blank()
    p.emit(FORWARDERS, owner=f"{node.name}::{served}", forwarders=forwarders)
    p.blank()
    p.emit(SERVING_REACTOR, name=node.name, served=served, reactor=reactor, stacked=stacked)


def declaration(p: Printer, node: Record, module: Module) -> None:
    name = node.name
    derived = node.base_record is not None
    own = node.attributes
    virtual = _virtual(node)

    def nested() -> None:
        for member in emit_entities.nested_enums(node):
            with p.indented():
                emit_enums.declaration(p, member)
            p.blank()

    def bases() -> None:
        if derived:
            p.emit(DERIVED_FLOW_OUT_BASES, name=name, level=node.dirty_set_level, base=node.base)
        else:
            p.emit(ROOT_FLOW_OUT_BASE, name=name, level=node.dirty_set_level)

    def per_attribute(hook, attributes=None):
        return each(own if attributes is None else attributes, lambda a: hook(emitter_for(a), a))

    p.emit(CLASS_OPENING, name=name, base=node.base, full_name=node.full_name,
           restarts="true" if derived else "false", made_by_name="true" if node.factory else "false", nested=nested)
    _print_parameters(p, "  $name$(", node, ");", name=name)
    p.emit("  ~$name$() override;", name=name)
    p.blank()
    for a in own:
        emitter_for(a).public_members(p, node, a, virtual)
    p.blank()
    p.emit(FRAMEWORK_MEMBERS, root_members=each([] if derived else [ROOT_MEMBERS], p.emit))
    if derived:
        # Filed in an owning directory's collection, the record is chained through it.
        p.emit(MAP_LINK, name=name)
    p.blank()
    p.emit("private:")
    rare = node.rare_in_memory_order
    if rare:
        p.emit(RARE_SIDE_OPENING)
        with p.indented():
            for a in rare:
                emitter_for(a).field(p, node, a)
        p.emit("  };")
    if not derived:
        p.emit(ROOT_LIST_FIELD)
    # The side object's holder goes last among the fields of pointer alignment.
    fields = node.in_memory_order
    holder_at = next((i for i, a in enumerate(fields) if a.alignment < 8), len(fields)) if rare else None
    for index, a in enumerate(fields):
        if index == holder_at:
            p.emit(RARE_HOLDER)
        emitter_for(a).field(p, node, a)
    if holder_at == len(fields):
        p.emit(RARE_HOLDER)
    if not derived:
        p.emit(ROOT_LIST_ACCESSOR)
    p.emit("};")
    p.blank()
    reactors = per_attribute(lambda e, a: e.reactor(p, node, a), node.notifying)
    if derived:
        p.emit(DERIVED_NOTIFIEE, name=name, base=node.base, reactors=reactors)
    else:
        p.emit(ROOT_NOTIFIEE, name=name, reactors=reactors)
    p.blank()
    p.emit(ADAPTER, name=name, level=node.dirty_set_level,
           base_adapter=f", {node.base}::ZelNboAttrLogSa" if derived else "",
           writers=per_attribute(lambda e, a: e.writer_members(p, node, a)))
    p.blank()
    p.emit(TABLE, name=name, rows=per_attribute(lambda e, a: e.row(p, node, a)),
           row_names=", ".join(a.name for a in own), names=", ".join(cpp_string(a.name) for a in own))
    _print_serving_reactor(p, node, "ZelNboAttrLogSa", "ZelNboAttrLogSaAdapter_", "AdapterReactorBase",
                           per_attribute(lambda e, a: e.adapter_forwarder(p, node, a), node.notifying))
    p.blank()
    p.emit(FLOW_OUT, name=name, level=node.dirty_set_level, dirty_bits=_dirty_bits(node), bases=bases,
           dirty_setters=per_attribute(lambda e, a: e.dirty_setter(p, node, a), node.notifying),
           members=per_attribute(lambda e, a: e.flow_out_members(p, node, a), node.notifying))
    p.blank()
    p.emit(HANDLE_REACTORS, name=name,
           reactors=per_attribute(lambda e, a: e.handle_reactor(p, node, a), node.notifying))
    p.blank()
    p.emit(HANDLE, name=name)
    _print_serving_reactor(p, node, "GenericIf_", "GenericIf_Adapter_", "HandleReactorBase",
                           per_attribute(lambda e, a: e.handle_forwarder(p, node, a), node.notifying))
    p.blank()
    p.emit(TYPE, name=name)
    emit_entities.print_nested_enum_classes(p, node)
    if node.factory:
        p.emit(FACTORY_DECLARATION, name=name, factory=node.factory_name)


def definitions(p: Printer, node: Record, module: Module) -> None:
    """The record's classes: the record, its handle and type object (the adapter's are apart,
    adapter_definitions)."""
    name = node.name
    derived = node.base_record is not None
    own = node.attributes
    p.emit(SOURCE_OPENING, name=name, flat=flat(node), level_tag=each([name] if derived else [], lambda n: p.emit(LEVEL_TAG, name=n)))
    _print_parameters(p, CONSTRUCTOR_DEFINITION, node, ")", name=name)
    initialisers = _initialisers(node)
    for index, initialiser in enumerate(initialisers):
        p.emit(FIRST_INITIALISER if index == 0 else NEXT_INITIALISER, initialiser=initialiser,
               end=" {}" if index == len(initialisers) - 1 else ",")
    p.emit(DESTRUCTOR, name=name, release=MAP_LINK_RELEASE if derived else LIST_RELEASE)
    for a in own:
        emitter_for(a).definitions(p, node, a)
    p.emit(FRAMEWORK_DEFINITIONS, name=name, flat=flat(node), base=node.base,
           registration=registration_function(module),
           root_definitions=each([] if derived else [name], lambda n: p.emit(ROOT_DEFINITIONS, name=n)))
    p.emit(HANDLE_CONSTRUCTOR, name=name)
    p.emit(SERVING_REACTOR_MAKER, name=name, served="GenericIf_", reactor="GenericIf_Adapter_")
    emit_entities.print_nested_enum_definitions(p, node, module)
    if node.factory:
        p.emit(FACTORY_DEFINITION, name=name, factory=node.factory_name)


# A record's adapter sources hold the writers of at most this many of its notifying attributes
# each: its writers are most of a record's code, and one unit of a record with many of them outgrows
# the compile budget.
WRITERS_PER_SOURCE = 40
# The first adapter source also holds the adapter's other members and the instantiations of its
# runtime classes, which cost about as much to compile as a full source of writers: it holds writers
# only for a record with at most this many, which then needs no second source.
WRITERS_BESIDE_INSTANTIATIONS = 12


def writer_parts(node: Record) -> list[list]:
    """The notifying attributes whose writers each adapter source holds, in their order; one part
    (maybe empty) at least, which also holds the adapter's other members."""
    own = node.notifying
    if len(own) <= WRITERS_BESIDE_INSTANTIATIONS:
        return [own]
    return [[]] + [own[k:k + WRITERS_PER_SOURCE] for k in range(0, len(own), WRITERS_PER_SOURCE)]


def adapter_definitions(p: Printer, node: Record, attributes: list, first: bool) -> None:
    """An adapter source's definitions: the writers of `attributes`, after the adapter's other
    members in the first."""
    name = node.name
    if first:
        p.emit(ADAPTER_DEFINITIONS, name=name)
    for a in attributes:
        emitter_for(a).writer_definitions(p, node, a)
    if first:
        p.blank()
        p.emit(SERVING_REACTOR_MAKER, name=name, served="ZelNboAttrLogSa", reactor="ZelNboAttrLogSaAdapter_")


def instantiations(p: Printer, node: Record, extern: bool, adapter: bool = True, record: bool = True) -> None:
    """The explicit instantiations of the record's runtime classes, at global scope: their
    declarations in the header (`extern`, all of them), their definitions in the record's sources
    (the adapter's classes, or the record's others)."""
    name = node.full_name
    base = node.base_record.full_name if node.base_record is not None else None
    if adapter:
        p.emit(ADAPTER_INSTANTIATIONS, extern="extern " if extern else "", record=name, level=node.dirty_set_level,
               base_adapter=f", {base}::ZelNboAttrLogSa" if base else "",
               base_flow_out=f", {base}::ZelNboAttrLogSa::FlowOut" if base else "")
    if record:
        p.emit(RECORD_INSTANTIATIONS, extern="extern " if extern else "", record=name)
