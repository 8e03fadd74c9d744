/*
 * Holds an entity's name and parent link, and files entities in a directory by name. entryIs,
 * entryDel and the directory's destructor keep the parent links in step with the map: a link is
 * cleared only while it still points at that directory. Paths are not stored but built on request
 * by walking up the parents. A reactor's counted setters take the new reference before they give
 * up the old one.
 */
#include <Zel/Entity.h>

#include <cstring>
#include <utility>

namespace Zel {

Entity::NameText::NameText(std::string_view text) {
  if (text.size() <= inPlace) {
    std::memcpy(bytes_, text.data(), text.size());
    // The byte at inPlace holds the length here and heapTag for a heap string, so it alone tells
    // the two forms apart. No length from 0 to inPlace may equal heapTag.
    bytes_[inPlace] = static_cast<unsigned char>(text.size());
    return;
  }
  String8 const* const heap = new String8(text);
  std::memcpy(bytes_, &heap, sizeof heap);
  bytes_[inPlace] = heapTag;
}

Entity::NameText::~NameText() { delete onHeap(); }

Entity::Entity(Name name) : nameText_(name.stdString()), nameHash_(name.hash()) {}

Entity::~Entity() {
  // Weak reactors hold no count: let them forget this entity before its storage goes.
  PtrInterface::NotifieeConst::zelNotifierGone(this);
}

Name Entity::name() const { return Name(String8(nameText_.view()), nameHash_); }

Ptr<Entity const> Entity::parent() const { return Ptr<Entity const>(parent_); }

Ptr<Entity> Entity::parent() { return Ptr<Entity>(parent_); }

void Entity::parentIs(Ptr<Entity> const& parent) { parent_ = parent.ptr(); }

String8 Entity::parentAttr() const {
  if (!parent_) return String8();
  return parent_->attributeString(parentAttrId_);
}

AttributeId Entity::parentAttrId() const { return parentAttrId_; }

void Entity::parentAttrIdIs(AttributeId id) { parentAttrId_ = id; }

EntityUriPath Entity::uriPath() const { return EntityUriPath(fullName()); }

String8 Entity::fullName() const {
  String8 const own = String8("/") + String8(nameText_.view());
  if (!parent_) return own;
  // An entity "b" under a parentless "a" gives "/a/b". The recursion ends at the entity without a
  // parent, so the parent chain must not loop.
  return parent_->fullName() + own;
}

String8 Entity::attributeString(AttributeId id) const {
  if (id == zelHasAttrLogInterfaceId) return String8("zelHasAttrLogInterface");
  return String8();
}

void Entity::zelNotifieeAdapterIs(Ptr<Entity const> const&) {}

void Entity::handleParent(Ptr<Entity> const& parent) { parentIs(parent); }

// Entity reactors.

Entity::NotifieeConst::~NotifieeConst() = default;

void Entity::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  PtrInterface const* fresh = notifier.ptr();
  if (fresh) fresh->referencesInc();
  PtrInterface const* old = notifierRaw();
  notifierRawIs(fresh);
  // Released last: setting the same notifier again never drops its count to zero, and the reactor
  // no longer points at the old one if this destroys it.
  if (old) old->referencesDec();
}

void Entity::NotifieeConst::entityNotifierIs(Entity const* entity) {
  if (entity) entity->referencesInc();
  PtrInterface const* old = notifierRaw();
  entityNotifierRawIs(entity);
  if (old) old->referencesDec();
}

void Entity::NotifieeConst::onParent() {}

void Entity::NotifieeConst::onVersion() {}

Ptr<Entity const> Entity::NotifieeConst::entity() const {
  return Ptr<Entity const>(dynamic_cast<Entity const*>(notifierRaw()));
}

Entity::Notifiee::~Notifiee() = default;

// Directories.

void Dir::Entry::syncStateIs(std::uint32_t state) {
  syncState_ = state;
  // Counts calls, also those that set the state it already had.
  ++syncStateCalls_;
}

Dir::Dir(Name name) : Entity(std::move(name)) {}

Dir::~Dir() {
  // The map lets its members go after this body.
  for (HashMap<Entry, Name, Entry>::Iterator it(entries_); it; it.advance()) {
    // An entity filed in another directory since then has that one as its parent and keeps it.
    if (it->entity()->parentRaw() == this) it->entity()->parentIs(nullptr);
  }
}

Ptr<Dir::Entry> Dir::entryIs(Ptr<Entity> const& entity) {
  if (!entity) throwRangeException("null entity parameter to mutator for Zel::Dir::entry not allowed");
  Ptr<Entry> fresh(new Entry(entity));
  if (Ptr<Entry> const old{entries_.find(fresh->zelMapKey())}) {
    entries_.deleteMember(old.ptr());
    // The Ptr keeps the replaced entry alive past its removal. Filing the same entity again skips
    // this step.
    if (old->entity() != entity && old->entity()->parentRaw() == this) old->entity()->parentIs(nullptr);
  }
  entries_.newMember(fresh.ptr());
  entity->parentIs(Ptr<Entity>(this));
  writeCountInc();
  return fresh;
}

Ptr<Dir::Entry> Dir::entryDel(Name const& name) {
  Ptr<Entry> removed(entries_.find(name));
  // An unknown name leaves the write count as it was.
  if (!removed) return nullptr;
  entries_.deleteMember(removed.ptr());
  if (removed->entity()->parentRaw() == this) removed->entity()->parentIs(nullptr);
  writeCountInc();
  return removed;
}

Ptr<Dir::Entry> Dir::entry(Name name) const {
  readCountInc();
  return Ptr<Entry>(entries_.find(name));
}

} // namespace Zel
