"""Emits entity records: the class, its reactors, attribute-log adapter, flow-out state, reflection
handle, type object and attribute table. Each member is a thin call into Zel/Runtime/Record.h.
"""

from __future__ import annotations

from string import Template

from .model import Record

RECORD_CLASS = Template("""\
class $name : public $base {
public:
  class NotifieeConst;
  class Notifiee;
  class ZelNboAttrLogSa;
  class GenericIf_;
  class _Type;
  struct ZelTable;
  static constexpr char const* zelBareName = "$name";
  static constexpr char const* zelFullName = "$full_name";

  $name($params);
  ~$name() override;

$accessors
$mutators
  static Zel::ZelType* _fwkType();
  Zel::ZelType const* fwkType() const override { return _fwkType(); }
  void zeroReferencesIs(bool zero) override;
  Zel::String8 attributeString(Zel::AttributeId id) const override;
  bool zelHasAttrLogInterface() const override { return true; }

  // The adapters of the attribute-log outputs the record is connected to.
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa const> zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) const override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaForMsgChannel(
      Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const& adapter) const override;
  Zel::ValidPtr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                               Zel::Ptr<Zel::NboAttrLog::Out> const& out,
                                                               Zel::PtrInterface* p) override;
  Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> zelNboAttrLogSaDel(Zel::Ptr<Zel::NboAttrLog::Out const> const& out) override;

  // The reactors, attribute-log adapters' first; it holds no references.
  Zel::ListRaw<NotifieeConst>& zelNotifiees() const { return zelNotifiees_; }

private:
$fields
  mutable Zel::ListRaw<NotifieeConst> zelNotifiees_;
};

class ${name}::NotifieeConst : public Zel::Runtime::RecordReactor<$name, ${name}::NotifieeConst> {
public:
$reactors};

class ${name}::Notifiee : public ${name}::NotifieeConst {};

class ${name}::ZelNboAttrLogSa : public Zel::Runtime::RecordAdapter<$name, ${name}::ZelNboAttrLogSa> {
public:
  class ZelNboAttrLogSaAdapter_;
  class ZelDirtyBitSet$level;
  class FlowOut;

  ZelNboAttrLogSa(Zel_BitSet mask, Zel::Ptr<$name> const& record, unsigned int n,
                  Zel::Ptr<Zel::NboAttrLog::Out> const& out, Zel::PtrInterface* p);

  // The writers, one per settable attribute.
$writers};

$adapter_reactor
class ${name}::ZelNboAttrLogSa::ZelDirtyBitSet$level : public Zel::Runtime::DirtyBitSet {
public:
$dirty_setters};

class ${name}::ZelNboAttrLogSa::FlowOut
    : public Zel::Runtime::RecordFlowOut<$name, ${name}::ZelNboAttrLogSa::ZelDirtyBitSet$level> {
public:
  using ZelDirtyBitSet$level = ${name}::ZelNboAttrLogSa::ZelDirtyBitSet$level;
  using RecordFlowOut::RecordFlowOut;
  ZelDirtyBitSet$level& zelDirtyBitSet$level() { return dirtyBits(); }
};

class ${name}::GenericIf_ : public Zel::Runtime::RecordHandle<$name, ${name}::GenericIf_> {
public:
  class GenericIf_Adapter_;

  GenericIf_(Zel::Ptr<$name> const& entity, bool isConst);

  // The handle's reactors: the framework's generic reactor, through the notification gate.
$handle_reactors};

$handle_reactor
class ${name}::_Type : public Zel::Runtime::RecordType<$name, ${name}::GenericIf_> {
public:
  _Type() : RecordType("$name") {}
};

// The attribute table, in declaration order.
struct ${name}::ZelTable {
$rows
  using Attributes = Zel::Runtime::RecordAttributes<$row_names>;
};
""")

# The reactor that feeds an adapter or a handle: one forwarding reactor per settable attribute.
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
    : $base(Zel::Name()),
      $initialisers {}

${name}::~$name() { zelNotifiees_.deleteAll(); }

$mutators
Zel::ZelType* ${name}::_fwkType() { return Zel::Runtime::typeAccessor(${flat}TypeObject, &$registration); }

void ${name}::zeroReferencesIs(bool) { Zel::Runtime::zeroReferencesPass(*this); }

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


def _params(node: Record) -> str:
    """The constructor's parameters, one a line when they do not fit on one."""
    params = [f"{a.param} {a.name}" for a in node.arguments]
    one_line = ", ".join(params)
    return one_line if len(one_line) <= 80 else "\n    " + ",\n    ".join(params)


def record_header(node: Record) -> str:
    accessors = "\n".join(
        f"  {a.cpp} {a.name}() const {{\n    readCountInc();\n    return {a.name}_;\n  }}" for a in node.attributes)
    mutators = "".join(f"  void {a.name}Is({a.param} {a.name});\n" for a in node.settables)
    fields = "\n".join(
        f"  {a.cpp} {a.name}_{'' if a.constructor_arg else '{}'};" for a in node.attributes)
    reactors = "".join(f"  virtual void on{a.capitalised}() {{}}\n" for a in node.settables)
    writers = "".join(f"  virtual void on{a.capitalised}();\n" for a in node.settables)
    forwarders = "".join(
        f"  void on{a.capitalised}() override {{\n    if (auto* served = this->served()) served->on{a.capitalised}();\n  }}\n"
        for a in node.settables)
    dirty = "".join(
        f"  void zelIs{a.capitalised}DirtyIs(bool dirty) {{ bitIs({a.dirty_bit}, dirty); }}\n" for a in node.settables)
    handle_reactors = "".join(
        f"  void on{a.capitalised}() {{ attributeChanged({a.attribute_id}); }}\n" for a in node.settables)
    rows = []
    for a in node.attributes:
        if a.constructor_arg:
            rows.append(f'  using {a.name} = Zel::Runtime::RecordArg<&{node.name}::{a.name}_, "{a.name}", {a.attribute_id}>;')
        else:
            rows.append(f'  using {a.name} =\n      Zel::Runtime::RecordSettable<&{node.name}::{a.name}_, "{a.name}", {a.attribute_id},'
                        f" {a.dirty_bit}, &{node.name}::{a.name}Is,\n"
                        f"                                   &{node.name}::ZelNboAttrLogSa::on{a.capitalised}>;")
    reactor = dict(name=node.name, forwarders=forwarders)
    return RECORD_CLASS.substitute(
        adapter_reactor=SERVING_REACTOR.substitute(reactor, served="ZelNboAttrLogSa", reactor="ZelNboAttrLogSaAdapter_"),
        handle_reactor=SERVING_REACTOR.substitute(reactor, served="GenericIf_", reactor="GenericIf_Adapter_"),
        name=node.name, base=node.base, full_name=node.full_name, params=_params(node), accessors=accessors,
        mutators=mutators, fields=fields, reactors=reactors, writers=writers, forwarders=forwarders,
        dirty_setters=dirty, handle_reactors=handle_reactors, rows="\n".join(rows),
        row_names=", ".join(a.name for a in node.attributes), level=node.dirty_set_level)


def record_source(node: Record, registration: str) -> str:
    name = node.name
    descriptors = "\n".join(
        f"Zel::ZelAttr* {node.descriptor_handle(a).split('::')[-1]} = nullptr;" for a in node.settables)
    initialisers = ",\n      ".join(f"{a.name}_({a.name})" for a in node.arguments)
    mutators = "\n".join(
        f"void {name}::{a.name}Is({a.param} {a.name}) {{\n"
        f"  Zel::Runtime::storeAndNotify(*this, {a.name}_, {a.name}, {a.attribute_id},\n"
        f"                               &NotifieeConst::on{a.capitalised});\n"
        f"}}\n" for a in node.settables)
    writers = "\n".join(
        f"void {name}::ZelNboAttrLogSa::on{a.capitalised}() {{\n"
        f"  Zel::Runtime::writeAttribute<ZelTable::{a.name}>(*this, {node.descriptor_handle(a).split('::')[-1]});\n"
        f"}}\n" for a in node.settables)
    strings = "\n".join(f'  case {a.attribute_id}:\n    return Zel::String8("{a.name}");' for a in node.attributes)
    return RECORD_SOURCE.substitute(
        adapter_reactor_maker=SERVING_REACTOR_MAKER.substitute(
            name=name, served="ZelNboAttrLogSa", reactor="ZelNboAttrLogSaAdapter_"),
        handle_reactor_maker=SERVING_REACTOR_MAKER.substitute(name=name, served="GenericIf_", reactor="GenericIf_Adapter_"),
        name=name, base=node.base, flat="_".join(node.path), params=_params(node), descriptors=descriptors,
        initialisers=initialisers, mutators=mutators, registration=registration, attribute_strings=strings,
        writers=writers)
