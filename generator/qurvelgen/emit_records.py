"""Emits entity records: the class, its reactors, attribute-log adapter, flow-out state, reflection
handle, type object and attribute table. Each member is a thin call into Zel/Runtime/Record.h.

A record whose base is another record is one more level: its nested classes derive from the base
level's, its table holds its own rows only, and its reactors forward the inherited attributes to the
writers of the level that declares them.
"""

from __future__ import annotations

from string import Template

from .model import BUILTINS, NAME_TYPE, STRING_TYPE, Record, RecordAttribute, Value

try:  # the owned-child members come from their own emitter
    from . import emit_children
except ImportError:  # pragma: no cover - only while that emitter is being written
    emit_children = None

RECORD_CLASS = Template("""\
class $name : public $base {
public:
  using ZelBase = $base;
  class NotifieeConst;
  class Notifiee;
  class ZelNboAttrLogSa;
  class GenericIf_;
  class _Type;
  struct ZelTable;
  static constexpr char const* zelBareName = "$name";
  static constexpr char const* zelFullName = "$full_name";
  // A record on a record base writes its creation record again when the output refuses it.
  static constexpr bool zelCreationRestarts = $restarts;
$nested
  $name($params);
  ~$name() override;

$accessors
$mutators
  static Zel::ZelType* _fwkType();
  Zel::ZelType const* fwkType() const override { return _fwkType(); }
$root_members  Zel::String8 attributeString(Zel::AttributeId id) const override;

  // The adapters of the attribute-log outputs the record is connected to.
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa const> zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) const override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaForMsgChannel(
      Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const& adapter) const override;
  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                               Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                               Zel::PtrInterface* p) override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaDel(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override;
$link
private:
$fields$list_field};

$notifiee_const
class ${name}::Notifiee : public ${name}::NotifieeConst {};

class ${name}::ZelNboAttrLogSa : public Zel::Runtime::RecordAdapter<$name, ${name}::ZelNboAttrLogSa$base_adapter> {
public:
  class ZelNboAttrLogSaAdapter_;
  class ZelDirtyBitSet$level;
  class FlowOut;

  ZelNboAttrLogSa(Zel_BitSet mask, Zel::Ptr<$name> const& record, unsigned int n,
                  Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p);

  // The writers, one per own notifying attribute.
$writers};

$adapter_reactor
class ${name}::ZelNboAttrLogSa::ZelDirtyBitSet$level : public Zel::Runtime::DirtyBitSet<$dirty_bits> {
public:
$dirty_setters};

class ${name}::ZelNboAttrLogSa::FlowOut
    : public Zel::Runtime::RecordFlowOut<$name, ${name}::ZelNboAttrLogSa::ZelDirtyBitSet$level$base_flow_out> {
public:
  using ZelDirtyBitSet$level = ${name}::ZelNboAttrLogSa::ZelDirtyBitSet$level;
  using RecordFlowOut::RecordFlowOut;
  ZelDirtyBitSet$level& zelDirtyBitSet$level() { return this->dirtyBits(); }
};

class ${name}::GenericIf_ : public Zel::Runtime::RecordHandle<$name, ${name}::GenericIf_> {
public:
  class GenericIf_Adapter_;

  GenericIf_(Zel::Ptr<$name> const& entity, bool isConst);

  // The handle's reactors, every level's: the framework's generic reactor, through the notification gate.
$handle_reactors};

$handle_reactor
class ${name}::_Type : public Zel::Runtime::RecordType<$name, ${name}::GenericIf_> {
public:
  _Type() : RecordType("$name") {}
};

// The attribute table: the record's own rows, in declaration order.
struct ${name}::ZelTable {
$rows
  using Attributes = Zel::Runtime::RecordAttributes<$row_names>;
};
""")

ROOT_NOTIFIEE = Template("""\
class ${name}::NotifieeConst : public Zel::Runtime::RecordReactor<$name, ${name}::NotifieeConst> {
public:
$reactors};
""")

# A derived level's reactor interface: the base's, plus the own reactors; the list is the root's.
DERIVED_NOTIFIEE = Template("""\
class ${name}::NotifieeConst : public ${base}::NotifieeConst {
public:
$reactors};
""")

ROOT_MEMBERS = """\
  void zeroReferencesIs(bool zero) override;
  bool zelHasAttrLogInterface() const override { return true; }
"""

ROOT_LIST_FIELD = """\
  // The reactors, attribute-log adapters' first; it holds no references.
  mutable Zel::ListRaw<NotifieeConst> zelNotifiees_;

public:
  Zel::ListRaw<NotifieeConst>& zelNotifiees() const { return zelNotifiees_; }
"""

# The reactor that feeds an adapter or a handle: one forwarding reactor per notifying attribute of
# every level.
SERVING_REACTOR = Template("""\
class ${name}::${served}::${reactor}
    : public Zel::Runtime::ServingReactor<$name, ${name}::Notifiee, ${name}::${served}> {
public:
  using ServingReactor::ServingReactor;
  static Zel::Ptr<${reactor}> ${reactor}Is(Zel::Ptr<$name> const& record,
                                          Zel::Ptr<${served}> const& served);
$forwarders};
""")

SERVING_REACTOR_MAKER = Template("""\
Zel::Ptr<${name}::${served}::${reactor}>
${name}::${served}::${reactor}::${reactor}Is(Zel::Ptr<$name> const& record, Zel::Ptr<${served}> const& served) {
  Zel::Ptr<${reactor}> reactor(new ${reactor}(record, served.ptr()));
  reactor->hasNotificationActiveIs(true);
  return reactor;
}
""")

RECORD_SOURCE = Template("""\
namespace {
// Filled by the module's load-time set-up; the writers name the attribute in read-only errors.
$descriptors
${name}::_Type* ${flat}TypeObject = nullptr;
} // namespace

${name}::$name($params)
    : $initialisers {}

${name}::~$name() {
$destructor}

$mutators
Zel::ZelType* ${name}::_fwkType() { return Zel::Runtime::typeAccessor(${flat}TypeObject, &$registration); }
$root_definitions
Zel::String8 ${name}::attributeString(Zel::AttributeId id) const {
  switch (id) {
$attribute_strings
  }
  return $base::attributeString(id);
}

Zel::Ptr<Zel::Entity::ZelNboAttrLogSa const> ${name}::zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) const {
  return const_cast<$name*>(this)->zelNboAttrLogSa(out);
}

Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> ${name}::zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) {
  return Zel::Runtime::findAdapter(*this, out);
}

Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> ${name}::zelNboAttrLogSaForMsgChannel(
    Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const& adapter) const {
  return Zel::Runtime::adapterForMsgChannel(*this, adapter);
}

Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> ${name}::zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                                       Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                                       Zel::PtrInterface* p) {
  return Zel::Runtime::attachAdapter<ZelNboAttrLogSa>(*this, mask, n, out, p);
}

Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> ${name}::zelNboAttrLogSaDel(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) {
  return Zel::Runtime::removeAdapter(*this, out);
}

${name}::ZelNboAttrLogSa::ZelNboAttrLogSa(Zel_BitSet mask, Zel::Ptr<$name> const& record, unsigned int n,
                                         Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p)
    : RecordAdapter(mask, record, n, out, p) {
  zelAttach(record);
}

$writers
$adapter_reactor_maker
${name}::GenericIf_::GenericIf_(Zel::Ptr<$name> const& entity, bool isConst) : RecordHandle(isConst) {
  zelAttach(entity);
}

$handle_reactor_maker""")

ROOT_DEFINITIONS = Template("""
void ${name}::zeroReferencesIs(bool) { Zel::Runtime::zeroReferencesPass(*this); }
""")


def _child_hook(function: str, record: Record, attribute: RecordAttribute) -> str:
    hook = getattr(emit_children, function, None) if emit_children else None
    return hook(record, attribute) if hook else ""


def _value_size(node: Record, a: RecordAttribute) -> int | None:
    """The size of the attribute's value type, found in the record's module or an import; None when
    the type is no value type of a schema."""
    module = node.module
    for scope in [module] + list(module.imports if module else []):
        for value in scope.walk(Value):
            if value.full_name == a.type_path:
                return value.size
    return None


def _param(node: Record, a: RecordAttribute, mutator: bool = False) -> str:
    """How a constructor or mutator takes the attribute: what fits a register (framework values,
    names, strings, enumerations, one-byte value types) by value; a double by reference in a
    mutator; other value types and entity references by reference."""
    if a.reference:
        return f"{a.cpp} const&"
    if a.type_name in BUILTINS:
        return f"{a.cpp} const&" if mutator and a.type_name == "double" else a.cpp
    if a.enumeration or a.type_path in (NAME_TYPE, STRING_TYPE) or _value_size(node, a) == 1:
        return a.cpp
    return f"{a.cpp} const&"


def _params(node: Record) -> str:
    """The constructor's parameters, every level's, one a line when they do not fit on one."""
    params = [f"{_param(level, a)} {a.name}" for level in node.levels() for a in level.arguments]
    one_line = ", ".join(params)
    return one_line if len(one_line) <= 80 else "\n    " + ",\n    ".join(params)


def _dirty_bits(node: Record) -> int:
    """How many bits the level's dirty set holds."""
    return max([a.dirty_bit for a in node.notifying] + [31]) + 1


def _declaring_level(node: Record, attribute: RecordAttribute) -> Record:
    for level in node.levels():
        if attribute in level.attributes:
            return level
    return node


def _forwarders(node: Record, for_adapter: bool) -> str:
    """One forwarding reactor per notifying attribute of every level, the root's first. The adapter's
    reactor names the declaring level's writer, its own level's too, so that the call skips the
    virtual table."""
    lines = []
    for a in node.inherited_notifying() + node.notifying:
        level = _declaring_level(node, a)
        if for_adapter:
            call = f"served->{level.full_name}::ZelNboAttrLogSa::on{a.capitalised}()"
        else:
            call = f"served->on{a.capitalised}()"
        lines.append(f"  void on{a.capitalised}() override {{\n"
                     f"    if (auto* served = this->served()) {call};\n  }}\n")
    return "".join(lines)


def _row(node: Record, a: RecordAttribute) -> str:
    if a.role == "name":
        return f"  using {a.name} = Zel::Runtime::RecordName;"
    if a.role == "ctor":
        return f'  using {a.name} = Zel::Runtime::RecordArg<&{node.name}::{a.name}_, "{a.name}", {a.attribute_id}>;'
    if a.role == "child":
        return _child_hook("child_table_row", node, a).rstrip("\n")
    return (f'  using {a.name} =\n      Zel::Runtime::RecordSettable<&{node.name}::{a.name}_, "{a.name}", {a.attribute_id},'
            f" {a.dirty_bit}, &{node.name}::{a.name}Is,\n"
            f"                                   &{node.name}::ZelNboAttrLogSa::on{a.capitalised}>;")


def _accessor(a: RecordAttribute) -> str:
    return f"  {a.cpp} {a.name}() const {{\n    readCountInc();\n    return {a.name}_;\n  }}"


def _imported(node: Record) -> bool:
    return bool(node.module is not None and node.module.imported)


def _virtual_child_mutators(members: str, a: RecordAttribute, virtual: str) -> str:
    """The child's `xIs` and `xDel` declarations, made virtual on an imported module's record."""
    if not virtual:
        return members
    lines = []
    for line in members.splitlines(keepends=True):
        body = line.lstrip()
        if f" {a.name}Is(" in body or f" {a.name}Del(" in body:
            line = line[: len(line) - len(body)] + virtual + body
        lines.append(line)
    return "".join(lines)


def record_header(node: Record, nested: str = "") -> str:
    own = [a for a in node.attributes if a.role != "name"]
    accessors = "\n".join(_accessor(a) for a in own if a.role != "child")
    # An imported module's records stand in for bases whose mutators are virtual; a record of this
    # library keeps its own mutators plain.
    virtual = "virtual " if _imported(node) else ""
    mutators = "".join(f"  {virtual}void {a.name}Is({_param(node, a, True)} {a.name});\n" for a in node.settables)
    mutators += "".join(f"  {virtual}{a.cpp} {a.name}Inc({a.cpp} delta);\n" for a in node.settables if a.counter)
    mutators += "".join(_virtual_child_mutators(_child_hook("child_record_members", node, a), a, virtual)
                        for a in node.children)
    fields = "".join(f"  {a.cpp} {a.name}_{'' if a.constructor_arg else '{}'};\n" for a in own)
    reactors = "".join(f"  virtual void on{a.capitalised}() {{}}\n" for a in node.notifying)
    writers = "".join(f"  virtual void on{a.capitalised}();\n" for a in node.settables)
    writers += "".join(_child_hook("child_adapter_members", node, a) for a in node.children)
    dirty = "".join(
        f"  void zelIs{a.capitalised}DirtyIs(bool dirty) {{ bitIs({a.dirty_bit}, dirty); }}\n" for a in node.notifying)
    handle_reactors = "".join(
        f"  void on{a.capitalised}() {{ attributeChanged({a.attribute_id}); }}\n"
        for a in node.inherited_notifying() + node.notifying)
    derived = node.base_record is not None
    notifiee = (DERIVED_NOTIFIEE if derived else ROOT_NOTIFIEE).substitute(
        name=node.name, base=node.base, reactors=reactors)
    base_level = f"{node.base}::ZelNboAttrLogSa" if derived else ""
    link = (f"\n  // The next record in the owning directory's name-keyed hash chain; only that map writes it.\n"
            f"  Zel::Ptr<{node.name}> zelMapLink;\n") if derived else ""
    return RECORD_CLASS.substitute(
        adapter_reactor=SERVING_REACTOR.substitute(
            name=node.name, served="ZelNboAttrLogSa", reactor="ZelNboAttrLogSaAdapter_",
            forwarders=_forwarders(node, True)),
        handle_reactor=SERVING_REACTOR.substitute(
            name=node.name, served="GenericIf_", reactor="GenericIf_Adapter_", forwarders=_forwarders(node, False)),
        name=node.name, base=node.base, full_name=node.full_name, params=_params(node), accessors=accessors,
        restarts="true" if derived else "false", nested=("\n" + nested) if nested else "",
        mutators=mutators, fields=fields, writers=writers, notifiee_const=notifiee,
        root_members="" if derived else ROOT_MEMBERS, list_field="" if derived else "\n" + ROOT_LIST_FIELD,
        link=link, base_adapter=f", {base_level}" if derived else "",
        base_flow_out=f",\n                                   {base_level}::FlowOut" if derived else "",
        dirty_bits=_dirty_bits(node), dirty_setters=dirty, handle_reactors=handle_reactors,
        rows="\n".join(_row(node, a) for a in node.attributes),
        row_names=", ".join(a.name for a in node.attributes), level=node.dirty_set_level)


def _initialisers(node: Record) -> str:
    """The base gets its arguments unchanged (the entity base the name, or an empty one); then the
    own fields."""
    if node.base_record is not None:
        base = f"{node.base}({', '.join(a.name for a in node.base_record.all_arguments())})"
    else:
        name = next((a.name for a in node.arguments if a.role == "name"), None)
        base = f"Zel::Entity({name or 'Zel::Name()'})"
    own = [f"{a.name}_({a.name})" for a in node.arguments if a.role != "name"]
    return ",\n      ".join([base] + own)


def _destructor(node: Record) -> str:
    steps = []
    if node.children:
        steps.append("  Zel::Runtime::childrenRemove(*this);\n")
    if node.base_record is not None:
        steps.append("  zelMapLink = nullptr;\n")
    else:
        steps.append("  zelNotifiees_.deleteAll();\n")
    return "".join(steps)


def record_source(node: Record, registration: str) -> str:
    name = node.name
    descriptors = "\n".join(
        f"Zel::ZelAttr* {node.descriptor_handle(a).split('::')[-1]} = nullptr;" for a in node.notifying)
    mutators = "\n".join(
        f"void {name}::{a.name}Is({_param(node, a, True)} {a.name}) {{\n"
        f"  Zel::Runtime::storeAndNotify(*this, {a.name}_, {a.name}, {a.attribute_id},\n"
        f"                               &NotifieeConst::on{a.capitalised});\n"
        f"}}\n" for a in node.settables)
    mutators += "".join(
        f"\n{a.cpp} {name}::{a.name}Inc({a.cpp} delta) {{\n"
        f"  return Zel::Runtime::counterIncrement(*this, {a.name}_, delta, {a.attribute_id},\n"
        f"                                        &NotifieeConst::on{a.capitalised});\n"
        f"}}\n" for a in node.settables if a.counter)
    mutators += "".join(_child_hook("child_record_definitions", node, a) for a in node.children)
    writers = "\n".join(
        f"void {name}::ZelNboAttrLogSa::on{a.capitalised}() {{\n"
        f"  Zel::Runtime::writeAttribute<ZelTable::{a.name}>(*this, {node.descriptor_handle(a).split('::')[-1]});\n"
        f"}}\n" for a in node.settables)
    writers += "".join(_child_hook("child_adapter_definitions", node, a) for a in node.children)
    strings = "\n".join(f'  case {a.attribute_id}:\n    return Zel::String8("{a.name}");'
                        for a in node.attributes if a.role != "name")
    return RECORD_SOURCE.substitute(
        adapter_reactor_maker=SERVING_REACTOR_MAKER.substitute(
            name=name, served="ZelNboAttrLogSa", reactor="ZelNboAttrLogSaAdapter_"),
        handle_reactor_maker=SERVING_REACTOR_MAKER.substitute(name=name, served="GenericIf_", reactor="GenericIf_Adapter_"),
        name=name, base=node.base, flat="_".join(node.path), params=_params(node), descriptors=descriptors,
        initialisers=_initialisers(node), destructor=_destructor(node), mutators=mutators,
        registration=registration, attribute_strings=strings, writers=writers,
        root_definitions="" if node.base_record is not None else ROOT_DEFINITIONS.substitute(name=name))
