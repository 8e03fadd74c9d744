/*
 * Files counted objects in buckets of linked chains, through a table of functions that knows their
 * hash, key order and link. Each chain is sorted by bit-reversed hash and then by key, which lets
 * the map double its buckets by cutting chains and lets iteration resume from a member or a key. A
 * bucket holds one counted reference to its head, raised and dropped by hand, while later members
 * are held by the link before them. Insertions, removals and growth therefore take a new reference
 * before giving up the old one.
 */
#include <Zel/HashMap.h>

#include <utility>

namespace Zel {

int hashMapKeyCompare(Name const& a, Name const& b) {
  auto const order = a.stdString().compare(b.stdString());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::uint32_t hashMapKeyHash(AttributeId key) {
  auto const bits = static_cast<std::uint32_t>(key);
  // The bytes are laid out from the highest down, so a key hashes alike whatever the machine's
  // byte order: 0x01020304 is hashed as 1, 2, 3, 4.
  char const bytes[4] = {static_cast<char>(bits >> 24), static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                         static_cast<char>(bits)};
  return stringHash(std::string_view(bytes, sizeof bytes));
}

// Compared rather than subtracted, since a difference could overflow or wrap to the wrong sign.
int hashMapKeyCompare(AttributeId a, AttributeId b) { return a < b ? -1 : (a > b ? 1 : 0); }

namespace {

// The members per bucket above which the bucket count doubles.
constexpr std::uint32_t maxLoad = 2;

int compareHashes(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

} // namespace

HashMapGeneric::HashMapGeneric(HashMapVTableGeneric const* table, unsigned int initialSize) : table_(table) {
  while ((1u << indexBits_) < initialSize && indexBits_ < 31) ++indexBits_;
  // The bucket count is a power of two: an initial size of 5 needs at least 3 bits, so 8 buckets.
  // The loop's limit of 31 keeps the shift within 32 bits.
  buckets_.assign(std::size_t{1} << indexBits_, nullptr);
}

HashMapGeneric::~HashMapGeneric() { emptyAllBuckets(); }

int HashMapGeneric::bucketOf(PtrInterface const* element) const {
  return bucketOfReversedHash(bitReverse(table_->hash(element)));
}

int HashMapGeneric::orderAgainstKey(PtrInterface const* element, std::uint32_t reversedHash, void const* key) const {
  // The caller passes the hash already reversed. The key decides only between members whose hashes
  // are equal.
  int const byHash = compareHashes(bitReverse(table_->hash(element)), reversedHash);
  return byHash != 0 ? byHash : table_->keyOrder(element, key);
}

int HashMapGeneric::orderAgainstElement(PtrInterface const* element, std::uint32_t reversedHash,
                                        PtrInterface const* other) const {
  int const byHash = compareHashes(bitReverse(table_->hash(element)), reversedHash);
  return byHash != 0 ? byHash : table_->elementOrder(element, other);
}

void HashMapGeneric::linkInto(PtrInterface*& head, PtrInterface* element, std::uint32_t reversed) {
  PtrInterface* before = nullptr;
  PtrInterface* at = head;
  // Members that compare equal are passed, so a duplicate goes in after those already there.
  while (at && orderAgainstElement(at, reversed, element) <= 0) {
    before = at;
    at = table_->next(at);
  }
  // The new link is taken before the old one is given up.
  table_->setNext(element, at);
  if (before) {
    table_->setNext(before, element);
  } else {
    // The bucket now counts the new head. The old head is held by the new one's link, so the
    // bucket's own reference to it is dropped.
    element->referencesInc();
    head = element;
    if (at) at->referencesDec();
  }
}

void HashMapGeneric::newMemberG(PtrInterface* element) {
  if (!element) throwRangeException("null member filed in a hash map");
  // Hashed once: the bucket and the place in its chain both follow from the reversed hash.
  std::uint32_t const reversed = bitReverse(table_->hash(element));
  // No search for an equal key is made here; a caller that wants one member per key removes the
  // old one first, as Dir::entryIs does.
  linkInto(buckets_[static_cast<std::size_t>(bucketOfReversedHash(reversed))], element, reversed);
  ++members_;
  ++changes_;
  growIfNeeded();
}

bool HashMapGeneric::deleteMember(PtrInterface const* element) {
  if (!element) return false;
  PtrInterface*& head = buckets_[static_cast<std::size_t>(bucketOf(element))];
  PtrInterface* before = nullptr;
  for (PtrInterface* at = head; at; before = at, at = table_->next(at)) {
    // Matched by identity, not by key: another member with an equal key stays in place.
    if (at != element) continue;
    Ptr<PtrInterface> hold(at);
    PtrInterface* following = table_->next(at);
    if (before) {
      table_->setNext(before, following);
    } else {
      // The bucket takes its reference while the removed member's link still holds the follower;
      // that link is cut further down.
      if (following) following->referencesInc();
      head = following;
      at->referencesDec();
    }
    // A removed member keeps nothing of the chain alive.
    table_->setNext(at, nullptr);
    --members_;
    ++changes_;
    return true;
  }
  return false;
}

void HashMapGeneric::emptyAllBuckets() {
  bool hadMembers = members_ != 0;
  for (PtrInterface*& head : buckets_) {
    // Unchain one member at a time, so that long chains never free recursively.
    Ptr<PtrInterface> at(head);
    if (head) {
      head->referencesDec();
      head = nullptr;
    }
    while (at) {
      // The follower is held before the link to it is cut, or cutting could free the rest of the
      // chain.
      Ptr<PtrInterface> following(table_->next(at.ptr()));
      table_->setNext(at.ptr(), nullptr);
      at = std::move(following);
    }
  }
  members_ = 0;
  if (hadMembers) ++changes_;
}

PtrInterface* HashMapGeneric::findG(void const* key, std::uint32_t hash) const {
  // Takes the plain hash and reverses it here, unlike startAtHash, which expects it reversed.
  for (PtrInterface* at = buckets_[static_cast<std::size_t>(bucketOfReversedHash(bitReverse(hash)))]; at;
       at = table_->next(at)) {
    if (table_->keyEqual(at, key)) return at;
  }
  return nullptr;
}

PtrInterface* HashMapGeneric::firstFrom(int bucket, int* found) const {
  for (auto index = static_cast<std::size_t>(bucket); index < buckets_.size(); ++index) {
    if (buckets_[index]) {
      *found = static_cast<int>(index);
      return buckets_[index];
    }
  }
  *found = static_cast<int>(buckets_.size());
  // At the end the reported bucket equals the bucket count, one past the last.
  return nullptr;
}

PtrInterface* HashMapGeneric::findNextG(PtrInterface const* element, int* bucket) const {
  int scratch = 0;
  if (!bucket) bucket = &scratch;
  if (!element) return firstFrom(0, bucket);
  std::uint32_t const reversed = bitReverse(table_->hash(element));
  int const home = bucketOfReversedHash(reversed);
  for (PtrInterface* at = buckets_[static_cast<std::size_t>(home)]; at; at = table_->next(at)) {
    // The place is found by order and not by the element's own link, so iteration can go on from a
    // member already removed, whose link is null. Members that compare equal to it are passed
    // over.
    if (at != element && orderAgainstElement(at, reversed, element) > 0) {
      *bucket = home;
      return at;
    }
  }
  return firstFrom(home + 1, bucket);
}

PtrInterface* HashMapGeneric::findNextBucket(int* bucket) const {
  // A negative bucket starts at 0; bucket 2 goes on at 3.
  int const from = *bucket < 0 ? 0 : *bucket + 1;
  return firstFrom(from, bucket);
}

PtrInterface* HashMapGeneric::startAtHash(void const* key, std::uint32_t reversedHash, int* bucket) const {
  int scratch = 0;
  if (!bucket) bucket = &scratch;
  int const home = bucketOfReversedHash(reversedHash);
  for (PtrInterface* at = buckets_[static_cast<std::size_t>(home)]; at; at = table_->next(at)) {
    // The key need not be present: the first member at or after its place is the start.
    if (orderAgainstKey(at, reversedHash, key) >= 0) {
      *bucket = home;
      return at;
    }
  }
  return firstFrom(home + 1, bucket);
}

void HashMapGeneric::growIfNeeded() {
  // With 4 buckets, 8 members still fit and the ninth doubles the count to 8. Growth stops at 30
  // index bits.
  if (members_ <= maxLoad * bucketCount() || indexBits_ >= 30) return;
  // A sorted chain of bucket i holds first the members of bucket 2i, then those of 2i + 1: cutting it
  // once keeps the iteration order. Each head's reference moves to its new holder unchanged.
  std::vector<PtrInterface*> grown(buckets_.size() * 2, nullptr);
  // Raised after the new array is allocated, so a failed allocation changes nothing, and before
  // the loop, because bucketOf must already answer for the doubled count.
  ++indexBits_;
  for (std::size_t index = 0; index < buckets_.size(); ++index) {
    PtrInterface* head = std::exchange(buckets_[index], nullptr);
    if (!head) continue;
    // The head is the lowest in order, so if it belongs to the upper half the whole chain does.
    if (static_cast<std::size_t>(bucketOf(head)) != 2 * index) {
      grown[2 * index + 1] = head;
      continue;
    }
    grown[2 * index] = head;
    PtrInterface* lastLow = head;
    PtrInterface* firstHigh = table_->next(head);
    while (firstHigh && static_cast<std::size_t>(bucketOf(firstHigh)) == 2 * index) {
      lastLow = firstHigh;
      firstHigh = table_->next(firstHigh);
    }
    if (firstHigh) {
      // The new bucket's reference is taken before the cut below drops the link that held this
      // member.
      firstHigh->referencesInc();
      grown[2 * index + 1] = firstHigh;
      table_->setNext(lastLow, nullptr);
    }
  }
  buckets_.swap(grown);
  ++changes_;
}

} // namespace Zel
