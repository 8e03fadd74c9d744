// Entities: named, counted objects that form a tree, and the reactor base of every entity.
//
// Full names are slash-separated paths from the root: an entity without a parent is "/" + name, and a
// child is parent->fullName() + "/" + name (so "/phy/lineSerdes"). uriPath() carries the same text.
//
// Every entity keeps two plain (non-atomic) counters that generated code adds to: the write counter
// (mutators, hash-chain link writes) and the read counter (accessors, lookups).
#pragma once

#include <Zel/HashMap.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/String.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace Zel {

namespace NboAttrLog {
class Out;
class In;
} // namespace NboAttrLog

class StreamAdapter;
class ZelType;

// A 64-bit entity identifier on one output; bit 0 is set once an identifier is assigned.
class EntityId {
public:
  constexpr EntityId() = default;
  constexpr EntityId(std::uint64_t value) : value_(value) {}
  constexpr std::uint64_t value() const { return value_; }
  constexpr bool assigned() const { return (value_ & 1u) != 0; }
  friend constexpr bool operator==(EntityId, EntityId) = default;
  friend constexpr auto operator<=>(EntityId, EntityId) = default;

private:
  std::uint64_t value_ = 0;
};

class EntityUriPath {
public:
  EntityUriPath() = default;
  explicit EntityUriPath(String8 path) : path_(std::move(path)) {}
  String8 const& path() const { return path_; }
  friend bool operator==(EntityUriPath const&, EntityUriPath const&) = default;

private:
  String8 path_;
};

// The two ends of a mount: the local and the remote entity path.
class ConnectDesc {
public:
  ConnectDesc() = default;
  ConnectDesc(EntityUriPath local, EntityUriPath remote) : local_(std::move(local)), remote_(std::move(remote)) {}
  EntityUriPath const& local() const { return local_; }
  EntityUriPath const& remote() const { return remote_; }
  friend bool operator==(ConnectDesc const&, ConnectDesc const&) = default;

private:
  EntityUriPath local_;
  EntityUriPath remote_;
};

// A type named by its full path, e.g. "Hardware::Qurvel::QurvelConfig".
class TypeId {
public:
  TypeId() = default;
  explicit TypeId(String8 fullPath) : fullPath_(std::move(fullPath)) {}
  String8 const& fullPath() const { return fullPath_; }
  friend bool operator==(TypeId const&, TypeId const&) = default;

private:
  String8 fullPath_;
};

class Entity : public PtrInterface {
public:
  using Zel_BitSet = PtrInterface::NotifieeConst::Zel_BitSet;

  class NotifieeConst;
  class Notifiee;
  class ZelNboAttrLogSa;

  // Framework attribute identifiers every entity answers for.
  // "zelHasAttrLogInterface" (a bool), which every entity type declares.
  static constexpr AttributeId zelHasAttrLogInterfaceId = 154;

  explicit Entity(Name name);
  ~Entity() override;

  // Virtual slots, in table order.
  virtual Name name() const;
  virtual Ptr<Entity const> parent() const;
  virtual Ptr<Entity> parent();
  // The parent is not counted: parents own their children, and a child's parent is cleared when it
  // is removed.
  virtual void parentIs(Ptr<Entity> const& parent);
  // The name of the parent's attribute that holds this entity (empty without a parent).
  virtual String8 parentAttr() const;
  virtual AttributeId parentAttrId() const;
  virtual void parentAttrIdIs(AttributeId id);
  virtual EntityUriPath uriPath() const;
  virtual String8 fullName() const;
  // The base answer for every identifier a type does not name: "zelHasAttrLogInterface" for
  // zelHasAttrLogInterfaceId, an empty text otherwise.
  virtual String8 attributeString(AttributeId id) const;
  virtual void zelNotifieeAdapterIs(Ptr<Entity const> const& adapterEntity);
  virtual void handleParent(Ptr<Entity> const& parent);
  // Attribute-log slots; their base bodies live with the attribute log (EntityAttrLog.cpp).
  virtual Ptr<ZelNboAttrLogSa const> zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const;
  virtual bool zelHasAttrLogInterface() const;
  virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out);
  virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSaForMsgChannel(Ptr<ZelNboAttrLogSa> const& adapter) const;
  virtual ValidPtr<ZelNboAttrLogSa> zelNboAttrLogSaIs(Zel_BitSet mask, unsigned int n,
                                                      Ptr<NboAttrLog::Out> const& out, PtrInterface* p);
  virtual Ptr<ZelNboAttrLogSa> zelNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out);

  // The entity's identifier on `out` (defined with the attribute log).
  std::uint64_t entityId(Ptr<NboAttrLog::Out const> const& out, bool assign, bool queueCreation,
                         bool raise);

  static ZelType* _fwkType();

  // The parent without taking a count (safe while either side is being destroyed).
  Entity* parentRaw() const { return parent_; }

  // The text the entity was named with, as name() gives it, and its hash (name().hash()), without
  // making a Name: what a name-keyed map compares and hashes its members' keys by.
  std::string_view nameText() const { return nameText_.view(); }
  std::uint32_t nameHash() const { return nameHash_; }

  std::uint32_t writeCount() const { return writeCount_; }
  std::uint32_t readCount() const { return readCount_; }
  void writeCountInc() const { ++writeCount_; }
  void readCountInc() const { ++readCount_; }

private:
  friend class PtrInterface::NotifieeConst;

  // The name's text in 16 bytes: up to 15 bytes in place (a record's name as a rule), a longer one
  // on the heap. The last byte tells which: the size in place, or heapTag.
  class NameText {
  public:
    explicit NameText(std::string_view text);
    ~NameText();
    NameText(NameText const&) = delete;
    NameText& operator=(NameText const&) = delete;
    std::string_view view() const {
      if (String8 const* heap = onHeap()) return *heap;
      return std::string_view(reinterpret_cast<char const*>(bytes_), bytes_[inPlace]);
    }

  private:
    static constexpr std::size_t inPlace = 15;
    static constexpr unsigned char heapTag = 0xff;
    String8 const* onHeap() const {
      if (bytes_[inPlace] != heapTag) return nullptr;
      String8 const* heap;
      std::memcpy(&heap, bytes_, sizeof heap);
      return heap;
    }
    alignas(void*) unsigned char bytes_[inPlace + 1];
  };

  // First, in the rest of the counted base's word. An entity is 64 bytes: every record starts with
  // one.
  AttributeId parentAttrId_ = 0;
  // The name's text.
  NameText nameText_;
  Entity* parent_ = nullptr;
  // The weak reactors that name this entity, linked through themselves: they hold no count, and
  // forget the entity when it goes.
  mutable PtrInterface::NotifieeConst* weakHolders_ = nullptr;
  mutable std::uint32_t writeCount_ = 0;
  mutable std::uint32_t readCount_ = 0;
  // name().hash(), kept: a name-keyed map files, finds and regrows by it.
  std::uint32_t nameHash_;
};

// Base of every entity reactor.
class Entity::NotifieeConst : public PtrInterface::NotifieeConst {
public:
  ~NotifieeConst() override;

  // Always counts: takes one reference on the new notifier and drops one from the old, weak or not.
  // Weak reactors compensate around it.
  void notifierIs(Ptr<PtrInterface const> const& notifier) override;

  virtual void onParent();
  virtual void onVersion();

  Ptr<Entity const> entity() const;

protected:
  NotifieeConst() = default;

  // notifierIs for a caller that knows the notifier as an entity (or null), which is stored
  // without a dynamic_cast (PtrInterface::NotifieeConst::entityNotifierIs).
  void entityNotifierIs(Entity const* entity);
};

class Entity::Notifiee : public Entity::NotifieeConst {
public:
  ~Notifiee() override;

protected:
  Notifiee() = default;
};

// A directory of named entities. It files an entity under its name and becomes its parent.
class Dir : public Entity {
public:
  // One filed entity. It also keeps the sync state the attribute-log reader hands it.
  class Entry : public PtrInterface {
  public:
    // What the reader hands the entry of a record after a sync-mode record of SyncMode::synced.
    static constexpr std::uint32_t syncedState = 3;

    explicit Entry(Ptr<Entity> const& entity) : entity_(entity) {}
    Ptr<Entity> const& entity() const { return entity_; }
    virtual void syncStateIs(std::uint32_t state);
    std::uint32_t syncState() const { return syncState_; }
    unsigned long syncStateCalls() const { return syncStateCalls_; }

    // Filed in its directory's map (HashMap.h) under its entity's name, which never changes, and
    // chained through the link.
    Name zelMapKey() const { return entity_->name(); }
    Ptr<Entry> zelMapLink;

  private:
    Ptr<Entity> entity_;
    std::uint32_t syncState_ = 0;
    unsigned long syncStateCalls_ = 0;
  };

  explicit Dir(Name name);
  ~Dir() override;

  // Files `entity` under its name (replacing an entry of that name) and sets its parent.
  Ptr<Entry> entryIs(Ptr<Entity> const& entity);
  // Removes the entry of that name, clearing the entity's parent; returns the entry or null.
  Ptr<Entry> entryDel(Name const& name);
  Ptr<Entry> entry(Name name) const;
  std::size_t entryCount() const { return entries_.memberCount(); }

private:
  HashMap<Entry, Name, Entry> entries_;
};

} // namespace Zel
