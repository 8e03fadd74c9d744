/*
 * Holds the run-time description of types and their attributes. A ZelType owns a table, itself a
 * ZelAttr, for finding attributes by name, and a queue for finding them by id; attributeQEnq fills
 * both. A process-wide registry maps full paths to type objects through typeNodeIs and typeNode.
 * Several lookups also raise read counts, even through const access.
 */
#include <Zel/GenericIf.h>
#include <Zel/Type.h>

#include <map>
#include <string>

namespace Zel {

// --- ZelAttr -------------------------------------------------------------------------------------

ZelAttr::ZelAttrIntrospectionFlags::ZelAttrIntrospectionFlags(unsigned int value) : value_(value) {
  // Six bits are allowed, so 0x3f passes and 0x40 raises.
  if (value_ > 0x3f) throwRangeException("ZelAttrIntrospectionFlags::value > 0x3f not allowed");
}

ZelAttr::ZelAttr(Name name, ZelType* owner) : name_(std::move(name)), owner_(owner) {}

ZelAttr::ZelAttr(Name name, Ptr<ZelType> const& type, ZelType* owner, ZelAttr* key, ZelAttr* second,
                 AttrFlags const& flags, AttributeId id)
    : name_(std::move(name)), type_(type), owner_(owner), key_(key), second_(second), flags_(flags), id_(id) {}

ZelAttr::~ZelAttr() = default;

Ptr<ZelAttr> ZelAttr::attr(Name const& name) {
  auto const found = members_.find(name.stdString());
  if (found == members_.end()) return Ptr<ZelAttr>();
  // The count rises on the member that was found, not on this object, and a miss counts nothing.
  ++found->second->readCount_;
  return found->second;
}

// The cast shares one lookup, so a const caller raises the member's read count as well.
Ptr<ZelAttr const> ZelAttr::attr(Name const& name) const { return const_cast<ZelAttr*>(this)->attr(name); }

Ptr<ZelAttr> ZelAttr::attrDel(Name const& name) {
  auto const found = members_.find(name.stdString());
  if (found == members_.end()) return Ptr<ZelAttr>();
  // Taken out before the erase, which would destroy the entry and make the iterator invalid.
  Ptr<ZelAttr> removed = std::move(found->second);
  members_.erase(found);
  return removed;
}

Ptr<ZelAttr> ZelAttr::attrIs(Name const& name, Ptr<ZelType> const& type, ZelAttr* key, ZelAttr* second,
                             AttrFlags const& flags, AttributeId id) {
  // The new attribute gets the owner of this table, not this attribute itself.
  Ptr<ZelAttr> made = new ZelAttr(name, type, owner_, key, second, flags, id);
  attrEnter(made);
  return made;
}

void ZelAttr::attrEnter(Ptr<ZelAttr> const& attr) {
  if (!attr) throwNullValidPtr();
  // An attribute already entered under the same name is replaced.
  members_[attr->name().stdString()] = attr;
}

std::vector<Ptr<ZelAttr>> ZelAttr::attrs() const {
  std::vector<Ptr<ZelAttr>> all;
  all.reserve(members_.size());
  for (auto const& [name, attr] : members_) all.push_back(attr);
  return all;
}

// Copies the description but hands ownership to the given type. Members and the read count are not
// carried over.
Ptr<ZelAttr> ZelAttr::cloneForType(Ptr<ZelType> const& type) const {
  Ptr<ZelAttr> copy = new ZelAttr(name_, type_, type.ptr(), key_, second_, flags_, id_);
  copy->keyType_ = keyType_;
  copy->keyName_ = keyName_;
  copy->instantiatingArgNames_ = instantiatingArgNames_;
  copy->instantiatingArgTypes_ = instantiatingArgTypes_;
  copy->elementOption_ = elementOption_;
  copy->introspection_ = introspection_;
  copy->clonedFrom_ = this;
  return copy;
}

// --- ZelType -------------------------------------------------------------------------------------

namespace {
// Full path -> type object. Type objects are never freed, so plain pointers suffice.
std::map<std::string, ZelType*>& registry() {
  // The map is allocated and never deleted, so a type destroyed during program exit can still use
  // it.
  static auto* const all = new std::map<std::string, ZelType*>();
  return *all;
}
} // namespace

ZelType::ZelType(Name bareName, ZelType* scope, ZelType* base, ZelTypeFlags const& flags)
    : Entity(bareName), bareName_(bareName), scope_(scope), base_(base), flags_(flags) {
  table_ = new ZelAttr(bareName_, this);
}

ZelType::~ZelType() {
  // Leave no dangling binding behind (only reached by a type object that was never leaked).
  auto& all = registry();
  // The whole map is searched because one type may be bound under several paths. erase returns the
  // next entry, as the erased iterator may not be advanced.
  for (auto at = all.begin(); at != all.end();) {
    at = at->second == this ? all.erase(at) : std::next(at);
  }
}

// A null type removes the binding. Binding a type to a second path keeps the first one, and its
// fullPath_ then holds the latest.
void ZelType::typeNodeIs(ZelType const* type, Name const& fullPath) {
  auto& all = registry();
  if (!type) {
    all.erase(fullPath.stdString());
    return;
  }
  auto* bound = const_cast<ZelType*>(type);
  all[fullPath.stdString()] = bound;
  bound->fullPath_ = fullPath;
}

ZelType* ZelType::typeNode(Name const& fullPath) {
  auto const& all = registry();
  auto const found = all.find(fullPath.stdString());
  return found == all.end() ? nullptr : found->second;
}

// Ignores its arguments and returns a null Ptr, as do the other newEntity and the genericIf
// overloads below that take no PtrInterface.
Ptr<Entity> ZelType::newEntity(Name const&, Dir*) const { return Ptr<Entity>(); }

Ptr<Entity> ZelType::newEntity(Ptr<NboAttrLog::In> const&, Zel_BitSet, unsigned int, PtrInterface*) const {
  return Ptr<Entity>();
}

void ZelType::childAttrLogIs(Ptr<ZelAttr const> const& attr, Ptr<PtrInterface> const& child,
                             Ptr<NboAttrLog::Out> const& out) const {
  // Keeps the latest call and a running count, then passes the call up so that the whole chain of
  // bases records it. Using base_ directly leaves the read count alone.
  childAttrLogCall_ = ChildAttrLogCall{childAttrLogCall_.count + 1, attr.ptr(), child.ptr(), out.ptr()};
  if (base_) base_->childAttrLogIs(attr, child, out);
}

Ptr<GenericIf> ZelType::genericIf(void const*, bool) const { return Ptr<GenericIf>(); }
Ptr<GenericIf> ZelType::genericIf(GenericIf const*, bool) const { return Ptr<GenericIf>(); }
Ptr<GenericIf> ZelType::genericIf(String8 const&, bool) const { return Ptr<GenericIf>(); }
Ptr<GenericIf> ZelType::genericIf_(PtrInterface*, bool) const { return Ptr<GenericIf>(); }

void ZelType::typeFlagsDoEmbeddedWriteConstraints() { ++constraintCalls_; }

// Asks the object's own type for the interface; a null object or one without a type gives a null
// result.
Ptr<GenericIf> ZelType::genericIf(PtrInterface* object, bool isConst) {
  if (!object) return Ptr<GenericIf>();
  ZelType const* type = object->fwkType();
  if (!type) return Ptr<GenericIf>();
  return type->genericIf_(object, isConst);
}

ZelType* ZelType::base() const {
  readCountInc();
  return base_;
}

void ZelType::typeFlagsIs(ZelTypeFlags const& flags) {
  // Setting equal flags does nothing, so the constraint step runs just on a real change, after the
  // new flags are stored.
  if (flags == flags_) return;
  flags_ = flags;
  typeFlagsDoEmbeddedWriteConstraints();
}

// Goes through typeFlagsIs so that changing a single bit gets the same check and constraint step.
void ZelType::flagIs(std::uint32_t bit, bool set) { typeFlagsIs(flags_.with(bit, set)); }

ZelAttr* ZelType::type_Attr() {
  readCountInc();
  return table_.ptr();
}

ZelAttr const* ZelType::type_Attr() const {
  readCountInc();
  return table_.ptr();
}

void ZelType::type_AttrIs(Ptr<ZelAttr> const& table) {
  if (!table) throwNullValidPtr();
  // Swaps the table alone; the queue in attributes_ stays as it is.
  table_ = table;
}

void ZelType::attributeQEnq(Ptr<ZelAttr> const& attr) {
  if (!attr) throwNullValidPtr();
  attributes_.enq(attr);
  // The null check comes before both steps, so a null attribute raises with queue and table
  // unchanged.
  table_->attrEnter(attr);
}

ZelAttr* ZelType::attributeOfId(AttributeId id) const {
  // Searches in queue order, so the first attribute with the id wins; null means there is none.
  for (auto at = attributes_.iterator(); at; ++at) {
    if (at->id() == id) return at.ptr().ptr();
  }
  return nullptr;
}

} // namespace Zel
