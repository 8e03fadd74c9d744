// The intrusive, name-keyed hash map of the directories and flow-out states.
//
// Members are counted objects chained through a counted link inside each member; the map holds one
// reference per member (a bucket head or the predecessor's link). A member's bucket is the top b bits
// of its bit-reversed key hash, with 2^b buckets (b = 0: a single bucket).
//
// Order. Each chain is kept sorted by (reversed hash, key order). Iteration (bucket by bucket in index
// order, chain order inside a bucket) is therefore the order of (reversed hash, key), whatever the
// bucket count: growing the map keeps the order, and every key, filed or not, has a well-defined place.
// That gives the successor rules:
//   - findNextG(element) gives the first member after element's place, also when element has left
//     the map;
//   - startAtHash(key) gives the member filed under key, or else the first member after key's place.
//
// The change counter moves on every filing, every removal and every rehash: an unchanged counter
// means unchanged chain links, which lets iterators follow links instead of searching.
//
// Plugging a member class in (HashMapEntryTraits<Entry, Key>, specialise it if the defaults do not fit):
//   - the link is a member `Zel::Ptr<Entry> zelMapLink` (public, or befriend HashMapEntryTraits);
//   - the key is `entry.zelMapKey()` when Entry declares it, else `entry.name()`; an entity's name
//     is compared by its text (`entry.nameText()`, what name() holds) and hashed by the hash it
//     kept (`entry.nameHash()`, else from the text), without making a Name for every member a lookup
//     passes;
//   - the key type has hashMapKeyHash(Key const&) and hashMapKeyCompare(Key const&, Key const&), found
//     by ADL or below (Name and AttributeId are provided).
// Writing a link adds one to the member's write counter when the member has writeCountInc().
#pragma once

#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/String.h>

#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Zel {

inline std::uint32_t hashMapKeyHash(Name const& key) { return key.hash(); }
int hashMapKeyCompare(Name const& a, Name const& b);
std::uint32_t hashMapKeyHash(AttributeId key);
int hashMapKeyCompare(AttributeId a, AttributeId b);

// The per-class operation table of a map. One object per member class, shared and never freed.
class HashMapVTableGeneric {
public:
  // The unreversed 32-bit hash of a member's key, and of a key.
  virtual std::uint32_t hash(PtrInterface const* element) const = 0;
  virtual std::uint32_t keyHash(void const* key) const = 0;
  virtual bool keyEqual(PtrInterface const* element, void const* key) const = 0;
  // Key order: negative, zero or positive as the member's key is below, equal to or above.
  virtual int keyOrder(PtrInterface const* element, void const* key) const = 0;
  virtual int elementOrder(PtrInterface const* a, PtrInterface const* b) const = 0;
  virtual PtrInterface* next(PtrInterface const* element) const = 0;
  // References the new next, stores it, releases the old one.
  virtual void setNext(PtrInterface* element, PtrInterface* next) const = 0;

protected:
  ~HashMapVTableGeneric() = default;
};

class HashMapGeneric {
public:
  HashMapGeneric(HashMapVTableGeneric const* table, unsigned int initialSize);
  ~HashMapGeneric();
  HashMapGeneric(HashMapGeneric const&) = delete;
  HashMapGeneric& operator=(HashMapGeneric const&) = delete;

  std::uint32_t memberCount() const { return members_; }
  std::uint32_t changeCount() const { return changes_; }
  std::uint32_t bucketCount() const { return static_cast<std::uint32_t>(buckets_.size()); }
  unsigned int indexBits() const { return indexBits_; }
  HashMapVTableGeneric const* vtable() const { return table_; }

  // The bucket of a reversed hash.
  int bucketOfReversedHash(std::uint32_t reversedHash) const {
    if (indexBits_ == 0) return 0;
    return static_cast<int>(reversedHash >> (32 - indexBits_));
  }
  int bucketOf(PtrInterface const* element) const;
  // The first member of the bucket of a key's (unreversed) hash, or null.
  PtrInterface* bucketHead(std::uint32_t hash) const {
    return buckets_[static_cast<std::size_t>(bucketOfReversedHash(bitReverse(hash)))];
  }

  // Files element (not yet filed; its link is overwritten). The map takes one reference.
  void newMemberG(PtrInterface* element);
  // Unfiles element and clears its link; the map drops its reference. False when not filed.
  bool deleteMember(PtrInterface const* element);
  // Drops every member.
  void emptyAllBuckets();

  // The member filed under key (hash unreversed), or null.
  PtrInterface* findG(void const* key, std::uint32_t hash) const;
  // The member after element in map order (null element: the first), with its bucket; null at the end.
  PtrInterface* findNextG(PtrInterface const* element, int* bucket) const;
  // The first member of the first non-empty bucket after *bucket, with *bucket moved there; null and
  // *bucket = bucketCount() when there is none.
  PtrInterface* findNextBucket(int* bucket) const;
  // Given a key and its reversed hash: the member filed under key, else the first member after key's
  // place; with its bucket (bucketCount() when null).
  PtrInterface* startAtHash(void const* key, std::uint32_t reversedHash, int* bucket) const;

private:
  // Position order of a member against (reversed hash, key or element).
  int orderAgainstKey(PtrInterface const* element, std::uint32_t reversedHash, void const* key) const;
  int orderAgainstElement(PtrInterface const* element, std::uint32_t reversedHash, PtrInterface const* other) const;
  PtrInterface* firstFrom(int bucket, int* found) const;
  void growIfNeeded();
  // Links element, of that reversed hash, in its place in the chain at head.
  void linkInto(PtrInterface*& head, PtrInterface* element, std::uint32_t reversed);

  HashMapVTableGeneric const* table_;
  // Each head holds one reference.
  std::vector<PtrInterface*> buckets_;
  unsigned int indexBits_ = 0;
  std::uint32_t members_ = 0;
  std::uint32_t changes_ = 0;
};

template <class Entry, class Key>
struct HashMapEntryTraits {
  // A key the member holds is handed on as it is, not copied.
  static decltype(auto) key(Entry const& entry) {
    if constexpr (requires { entry.zelMapKey(); }) {
      return entry.zelMapKey();
    } else {
      return entry.name();
    }
  }
  static Entry* next(Entry const& entry) { return entry.zelMapLink.ptr(); }
  static Ptr<Entry>& link(Entry& entry) { return entry.zelMapLink; }

  // An entity named by its text: the text stands for its name.
  static constexpr bool keyedByText = std::is_same_v<Key, Name> && !requires(Entry const& entry) {
    entry.zelMapKey();
  } && requires(Entry const& entry) {
    { entry.nameText() } -> std::same_as<std::string_view>;
  };
  // The hash of the member's key; whether it is `key`; their key order (negative, zero, positive).
  static std::uint32_t keyHash(Entry const& entry) {
    if constexpr (keyedByText && requires { entry.nameHash(); }) {
      return entry.nameHash();
    } else if constexpr (keyedByText) {
      return stringHash(entry.nameText());
    } else {
      return hashMapKeyHash(key(entry));
    }
  }
  static bool keyIs(Entry const& entry, Key const& wanted) {
    if constexpr (keyedByText) {
      return entry.nameText() == std::string_view(wanted.stdString());
    } else {
      return hashMapKeyCompare(key(entry), wanted) == 0;
    }
  }
  static int keyOrder(Entry const& entry, Key const& other) {
    if constexpr (keyedByText) {
      return textOrder(entry.nameText(), other.stdString());
    } else {
      return hashMapKeyCompare(key(entry), other);
    }
  }
  static int keyOrder(Entry const& entry, Entry const& other) {
    if constexpr (keyedByText) {
      return textOrder(entry.nameText(), other.nameText());
    } else {
      return hashMapKeyCompare(key(entry), key(other));
    }
  }

private:
  static int textOrder(std::string_view a, std::string_view b) {
    int const order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
};

template <class Entry, class Key>
class HashMapVTable final : public HashMapVTableGeneric {
public:
  using Traits = HashMapEntryTraits<Entry, Key>;

  static HashMapVTable const* instance() {
    // Shared by every map of the class and never freed.
    static HashMapVTable const* const table = new HashMapVTable();
    return table;
  }

  std::uint32_t hash(PtrInterface const* element) const override { return Traits::keyHash(*cast(element)); }
  std::uint32_t keyHash(void const* key) const override { return hashMapKeyHash(*static_cast<Key const*>(key)); }
  bool keyEqual(PtrInterface const* element, void const* key) const override {
    return Traits::keyIs(*cast(element), *static_cast<Key const*>(key));
  }
  int keyOrder(PtrInterface const* element, void const* key) const override {
    return Traits::keyOrder(*cast(element), *static_cast<Key const*>(key));
  }
  int elementOrder(PtrInterface const* a, PtrInterface const* b) const override {
    return Traits::keyOrder(*cast(a), *cast(b));
  }
  PtrInterface* next(PtrInterface const* element) const override { return Traits::next(*cast(element)); }
  void setNext(PtrInterface* element, PtrInterface* next) const override {
    Entry* entry = const_cast<Entry*>(cast(element));
    Traits::link(*entry) = static_cast<Entry*>(next);
    if constexpr (requires { entry->writeCountInc(); }) entry->writeCountInc();
  }

private:
  HashMapVTable() = default;
  static Entry const* cast(PtrInterface const* element) { return static_cast<Entry const*>(element); }
};

// `Value` names what the map stands for (a record, a flag); the map itself stores only members.
template <class Entry, class Key, class Value>
class HashMap : public HashMapGeneric {
public:
  using Traits = HashMapEntryTraits<Entry, Key>;

  explicit HashMap(unsigned int initialSize = 4) : HashMapGeneric(HashMapVTable<Entry, Key>::instance(), initialSize) {}

  // findG with the member class known: no call through the table per member passed.
  Entry* find(Key const& key) const {
    for (auto* at = static_cast<Entry*>(bucketHead(hashMapKeyHash(key))); at; at = Traits::next(*at)) {
      if (Traits::keyIs(*at, key)) return at;
    }
    return nullptr;
  }
  Entry* operator[](Key const& key) const { return find(key); }

  void newMember(Entry* entry) { newMemberG(entry); }
  bool deleteMember(Entry const* entry) { return HashMapGeneric::deleteMember(entry); }

  Entry* first(int* bucket) const { return static_cast<Entry*>(findNextG(nullptr, bucket)); }
  Entry* startAt(Key const& key, int* bucket) const {
    return static_cast<Entry*>(startAtHash(&key, bitReverse(hashMapKeyHash(key)), bucket));
  }

  template <class E>
  class IteratorBase {
  public:
    // At the first member.
    explicit IteratorBase(HashMap const& map) : map_(&map) {
      current_ = static_cast<E*>(map.findNextG(nullptr, &bucket_));
      savedChanges_ = map.changeCount();
    }
    // At key's place: its member, or the first member after it.
    IteratorBase(HashMap const& map, Key const& key) : map_(&map) {
      current_ = static_cast<E*>(map.startAtHash(&key, bitReverse(hashMapKeyHash(key)), &bucket_));
      savedChanges_ = map.changeCount();
    }

    E* ptr() const { return current_.ptr(); }
    E* operator->() const { return current_.ptr(); }
    E& operator*() const { return *current_; }
    explicit operator bool() const { return current_.ptr() != nullptr; }
    Ptr<E> const& current() const { return current_; }
    int bucket() const { return bucket_; }
    std::uint32_t savedChangeCount() const { return savedChanges_; }

    // With the map unchanged since the last step, follows the link (or the next non-empty bucket);
    // otherwise finds the successor of the current member afresh, also when it has left the map.
    void advance() {
      if (!current_) return;
      E* following;
      if (savedChanges_ == map_->changeCount()) {
        following = Traits::next(*current_);
        if (!following) following = static_cast<E*>(map_->findNextBucket(&bucket_));
      } else {
        following = static_cast<E*>(map_->findNextG(current_.ptr(), &bucket_));
        savedChanges_ = map_->changeCount();
      }
      current_ = following;
    }
    // The member advance() would step to while the map stays unchanged, without stepping: null at
    // the end, or when the map changed since the last step.
    E* following() const {
      if (!current_ || savedChanges_ != map_->changeCount()) return nullptr;
      if (E* const linked = Traits::next(*current_)) return linked;
      int bucket = bucket_;
      return static_cast<E*>(map_->findNextBucket(&bucket));
    }
    IteratorBase& operator++() {
      advance();
      return *this;
    }

  private:
    HashMap const* map_;
    int bucket_ = 0;
    std::uint32_t savedChanges_ = 0;
    Ptr<E> current_;
  };

  using Iterator = IteratorBase<Entry>;
  using IteratorConst = IteratorBase<Entry const>;
};

} // namespace Zel
