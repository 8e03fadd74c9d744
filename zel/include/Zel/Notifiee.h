// Reactors: the objects that listen to a notifier and are called when it changes.
//
// A reactor (PtrInterface::NotifieeConst) is a counted object that holds
//   - a flag word (Zel_BitSet), 0x04000000 when made;
//   - its notifier, held with a reference count unless the weak-reference flag is set;
//   - the weak-reference flag and the registered flag;
//   - the pending attribute identifier, which the deferred-notification gate sets before it calls
//     handleNotification.
// A notifier keeps its reactors in an intrusive ListRaw (no counts). A notification pass copies the list
// and calls each reactor through notificationPass(), so reactors may join or leave the list while the
// pass runs. It behaves as a SnapshotIterator's copy, which takes one count an entry (a lone reactor is
// simply held); as a rule it counts only the reactor it calls (PassHolds).
//
// Notifier accounting: the reactor's destructor always releases one count on a non-null notifier. A weak
// reactor (which holds none) must therefore give one back first, either with isWeakReferenceIs(false) or
// by adding a reference itself, as the generated reactor destructors do.
#pragma once

#include <Zel/Exception.h>
#include <Zel/Ptr.h>
#include <Zel/String.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace Zel {

using AttributeId = std::int32_t;

// Opaque activity state handed around by the notification machinery.
class ActivityConfig {
public:
  virtual ~ActivityConfig() = default;
};

class ActivitySm {
public:
  virtual ~ActivitySm() = default;
};

class Entity;

class PtrInterface::NotifieeConst : public PtrInterface {
public:
  // The reactor's 32-bit flag word.
  class Zel_BitSet {
  public:
    constexpr Zel_BitSet() = default;
    constexpr Zel_BitSet(std::uint32_t bits) : bits_(bits) {}

    // Every bit a mask may set: all but 0x05700000, which only the framework changes.
    static constexpr Zel_BitSet notificationBitMask() { return Zel_BitSet(0xfa8fffffu); }

    constexpr std::uint32_t value() const { return bits_; }
    constexpr bool has(std::uint32_t bits) const { return (bits_ & bits) == bits; }
    constexpr bool hasAny(std::uint32_t bits) const { return (bits_ & bits) != 0; }
    constexpr Zel_BitSet with(std::uint32_t bits, bool set) const {
      return Zel_BitSet(set ? (bits_ | bits) : (bits_ & ~bits));
    }

    friend constexpr Zel_BitSet operator&(Zel_BitSet a, Zel_BitSet b) { return Zel_BitSet(a.bits_ & b.bits_); }
    friend constexpr Zel_BitSet operator|(Zel_BitSet a, Zel_BitSet b) { return Zel_BitSet(a.bits_ | b.bits_); }
    friend constexpr Zel_BitSet operator^(Zel_BitSet a, Zel_BitSet b) { return Zel_BitSet(a.bits_ ^ b.bits_); }
    constexpr Zel_BitSet operator~() const { return Zel_BitSet(~bits_); }
    Zel_BitSet& operator&=(Zel_BitSet other) { bits_ &= other.bits_; return *this; }
    Zel_BitSet& operator|=(Zel_BitSet other) { bits_ |= other.bits_; return *this; }
    friend constexpr bool operator==(Zel_BitSet a, Zel_BitSet b) { return a.bits_ == b.bits_; }
    friend constexpr bool operator!=(Zel_BitSet a, Zel_BitSet b) { return a.bits_ != b.bits_; }

  private:
    std::uint32_t bits_ = 0;
  };

  // The flag word of a new reactor.
  static constexpr std::uint32_t initialBitSet = 0x04000000u;
  // Bits a mask never changes (the complement of notificationBitMask()).
  static constexpr std::uint32_t frameworkBits = 0x05700000u;
  // "Was registered when notification was last switched off."
  static constexpr std::uint32_t registeredWhenSwitchedOffBit = 0x00080000u;

  ~NotifieeConst() override;

  // The base switch: off clears the active bit, keeps the registered flag in 0x80000 and unregisters;
  // on sets the bit and registers again when 0x80000 is set. The same value does nothing.
  void hasNotificationActiveIs(bool active) override;

  // Virtual slots, in table order.
  // The reactor this one serves, if any. Null by default: a plain reactor is no log adapter.
  virtual Ptr<NotifieeConst> zelReactor() const;
  virtual NotifieeConst* zelRawReactor() const;
  virtual bool isStreamAdapter() const;
  // Only stores the flag; notifiers' reactor classes override it to link and unlink.
  virtual void isRegisteredNotifieeIs(bool registered) const;
  // Stores the word as given (no mask).
  virtual void zel_bitSetIs(Zel_BitSet bits) { bitSet_ = bits; }
  // The name of the notifier when it is an entity; empty otherwise.
  virtual Name name() const;
  // Stores the notifier; counted unless the reactor is weak. No list is touched here.
  virtual void notifierIs(Ptr<PtrInterface const> const& notifier);
  // Delivery of a held-back notification. The base records the call and leaves the pending id alone.
  virtual void handleNotification(ActivityConfig* config);
  virtual void handleDefault(ActivityConfig* config, AttributeId id, bool immediate);
  virtual void onAttribute(AttributeId id);
  virtual void onNotification();
  virtual void onCollectionNotification(String8 key);
  // Called by a pass when this reactor threw; the defaults forward to handleNotificationException.
  virtual void onNotificationException();
  virtual void onNotificationException(AttributeId id);
  virtual void handleNotificationException(AttributeId id);
  virtual void handleNotificationException();
  virtual void onZeroReferences();
  virtual ActivityConfig* activityPtr() const;
  virtual ActivityConfig* zelFwkActivity();
  virtual ActivityConfig const* zelFwkActivity() const;
  virtual ActivitySm* actsm();

  // State.
  Zel_BitSet zel_bitSet() const { return bitSet_; }
  // New word = (mask & notificationBitMask()) | (old & 0x05700000).
  void notificationFlagsIs(Zel_BitSet mask);

  Ptr<PtrInterface const> notifier() const { return Ptr<PtrInterface const>(notifier_); }
  PtrInterface const* notifierRaw() const { return notifier_; }

  bool isWeakReference() const { return weakReference_; }
  // true: give the held count back; false: take it again. The same value does nothing.
  void isWeakReferenceIs(bool weak);

  bool isRegisteredNotifiee() const { return registered_; }

  // Kept beside the reactor, as the counts below: only the deferred gate sets it.
  AttributeId pendingAttributeId() const;
  void pendingAttributeIdIs(AttributeId id);

  // The deferred-notification gate. True: the notification is held back; it has been counted in
  // *heldCount (when given, saturating at 255) and handleNotification will be called later with the
  // pending identifier set to `id`. False: deliver now. See NotificationGate.
  bool zelOnAttribute(AttributeId id, unsigned char* heldCount);

  // Replays one attribute after a held-back -1/-2 delivery; counts the call.
  void redispatch(ActivitySm* state);

  // Called when an entity is destroyed: every weak reactor that still names it forgets it, without
  // any count change, so that its later destructor or notifierIs touches no freed object.
  static void zelNotifierGone(Entity const* notifier);

  // The calls of the base handleNotification and redispatch (kept beside the reactor, for tests).
  unsigned long handleNotificationCalls() const;
  unsigned long redispatchCalls() const;

protected:
  NotifieeConst() = default;

  // For notifiers' reactor classes: store the registered flag without any other effect.
  void registeredFlagIs(bool registered) const { registered_ = registered; }
  // A byte of the word the flags share, kept for record reactors (RecordReactor): the level whose
  // interface they are.
  std::uint8_t zelSpareByte() const { return spareByte_; }
  void zelSpareByteIs(std::uint8_t value) { spareByte_ = value; }
  // Store a notifier with exact accounting done by the caller: no count changes here.
  void notifierRawIs(PtrInterface const* notifier) { holdingIs(notifier, weakReference_); }
  // notifierIs, notifierRawIs and isWeakReferenceIs for a caller that knows the notifier as an
  // entity (or null): a weak reactor joins the entity's weak holders without a dynamic_cast, which
  // compares type names through the deep record hierarchies. The notifier is `entity` itself.
  void entityNotifierIs(Entity const* entity);
  void entityNotifierRawIs(Entity const* entity);
  void isWeakReferenceIs(bool weak, Entity const* entity);

private:
  // Stores notifier and weak flag. A weak reactor of an entity is on that entity's list of weak
  // holders (weakNext_ links it), so that the entity can make it forget the entity when it goes.
  void holdingIs(PtrInterface const* notifier, bool weak);
  void holdingIs(PtrInterface const* notifier, bool weak, Entity const* entity);
  // Stores notifier and weak flag, leaving the weak holders of the old notifier when it must; true
  // when the reactor is to join the new notifier's (if it is an entity).
  bool holdingStored(PtrInterface const* notifier, bool weak);
  void weakHolderLink(Entity const* entity);
  void weakHolderUnlink();
  // The counts of notifierIs and isWeakReferenceIs around a store.
  template <class Store>
  void countedNotifierIs(PtrInterface const* fresh, Store store);
  template <class Store>
  void weakCountIs(bool weak, Store store);

  // The flags first: they share the counted base's last word; the flag word last, so that a
  // derived class's small members fill the rest of its word. A reactor is allocated per record
  // and adapter, so its size counts.
  bool weakReference_ = false;
  bool weakLinked_ = false;
  mutable bool registered_ = false;
  std::uint8_t spareByte_ = 0;
  PtrInterface const* notifier_ = nullptr;
  NotifieeConst* weakNext_ = nullptr;
  Zel_BitSet bitSet_{initialBitSet};
};

// A reactor whose notifier may be changed through it.
class PtrInterface::Notifiee : public PtrInterface::NotifieeConst {
public:
  ~Notifiee() override;
  Ptr<PtrInterface> notifierWritable() const { return Ptr<PtrInterface>(const_cast<PtrInterface*>(notifierRaw())); }

protected:
  Notifiee() = default;
};

// The deferred-notification gate behind NotifieeConst::zelOnAttribute. By default it delivers at once.
// Tests make it hold notifications back and deliver them later.
class NotificationGate {
public:
  // A custom answer: true holds the notification back. Replaces the hold switch while set.
  using Decider = std::function<bool(PtrInterface::NotifieeConst& reactor, AttributeId id)>;

  static void holdIs(bool hold);
  static bool hold();
  static void deciderIs(Decider decider);

  // Notifications held back and not yet delivered: one per (reactor, id), in the order first held.
  static std::size_t heldCount();
  // Calls handleNotification on every held reactor with its pending identifier set to the held id.
  static void deliverHeld(ActivityConfig* config = nullptr);
  // Delivers one pending identifier (an attribute id, 258, -1 or -2) to a reactor now.
  static void deliver(PtrInterface::NotifieeConst& reactor, AttributeId pendingId, ActivityConfig* config = nullptr);
  // Drops held notifications and resets the switch and counters.
  static void reset();

  // How often the gate was asked, and how often it held back.
  static unsigned long askedCount();
  static unsigned long heldBackCount();

  static bool ask(PtrInterface::NotifieeConst& reactor, AttributeId id, unsigned char* heldCount);
};

// The entries of a pass that takes no count on them, the common case of notificationPassOverSnapshot.
// A counted snapshot makes no difference to an entry while someone else holds it; it matters only
// once the entry's last other reference goes. So this pass takes the count then: the count's last
// release (PtrInterface::handleZeroReferences) asks holdIfAhead first, and an entry the pass has not
// left is held by the pass from there on, with the count the snapshot's would have been. An entry
// it holds and nobody else does is skipped and released, as the snapshot's rule has it; so is an
// entry it reaches that nobody counts (never counted, or leaked and let go).
//
// Nor does the pass copy the list before it starts: while the list is as it was, the entry after
// the one being called is its link, read before the call. The list tells the running pass before it
// changes (listChanging), and anything that needs the entries ahead (holdIfAhead, runningHoldsAll)
// has the pass read them first: from then on the pass goes by what it read, as a copy would.
//
// One runs on a thread at a time, the outermost; passes inside it, lists longer than the room and
// thread-safe counts take the counted snapshot.
class PassHolds {
public:
  static constexpr std::size_t capacity = 12;

  // The pass over the `size` entries of `list`, whose first is entries[0] and the rest of which go
  // into `entries` as the pass comes to them; `counted` turns an entry (as it lies in the list, its
  // own type's pointer) into its counted base and `following` gives the entry linked after it.
  // Running on this thread until it is gone.
  PassHolds(void** entries, std::size_t size, PtrInterface const* (*counted)(void*), void* (*following)(void*),
            void const* list)
      : entries_(entries), size_(size), counted_(counted), following_(following), list_(list) {
    running_ = this;
  }
  // A pass that ends before its last entry (a throw left it) lets go of what is ahead (left()).
  ~PassHolds() {
    if (index_ < size_) [[unlikely]] left();
    running_ = nullptr;
  }
  PassHolds(PassHolds const&) = delete;
  PassHolds& operator=(PassHolds const&) = delete;

  // Whether a pass over a list of `members` may run without counts here and now.
  static bool mayRun(std::size_t members) {
    return members <= capacity && !running_ && !VFPtrInterface::enableThreadSafePointers;
  }
  // For an entry's last release, and for code that decides by an entry's count (a placed reactor's
  // storage): the running pass, when it has `object` still ahead or in its call, holds it from here
  // on, so that its count is what a counted snapshot's would be. True when it does so now.
  static bool holdIfAhead(PtrInterface const* object);
  // Before a counted pass starts inside the running one: the running pass holds every entry it has
  // not left, so that the counts the inner pass goes by are a counted snapshot's.
  static void runningHoldsAll();
  // Before `list` gains, loses or reorders an entry: a pass that reads it as it goes reads the rest.
  [[gnu::always_inline]] static void listChanging(void const* list) {
    PassHolds* const pass = running_;
    if (pass && pass->list_ == list) [[unlikely]] pass->entriesRead();
  }

  std::size_t index() const { return index_; }
  std::size_t size() const { return size_; }
  // Whether the pass still reads the list for the entry after the one it calls next.
  [[gnu::always_inline]] bool readsList() const { return list_ != nullptr; }
  // Entry `i + 1`, read from the list while it is as it was; for entry `i`'s turn.
  [[gnu::always_inline]] void followingIs(std::size_t i, void* entry) {
    if (i + 1 >= size_) return;
    if (!entry) [[unlikely]] {
      // Links that end before the list's count: the pass ends with them.
      size_ = i + 1;
      return;
    }
    entries_[i + 1] = entry;
    known_ = i + 2;
  }
  // Whether entry `i`, whose turn it is, goes uncalled: not the first, not held by the pass and
  // counted by nobody, so that a counted snapshot would hold its only count.
  [[gnu::always_inline]] bool skips(std::size_t i, PtrInterface const& entry) const {
    return i != 0 && !(held_ & bit(i)) && entry.references() == 0;
  }
  // Passes over that entry as the snapshot would: held, then let go, which runs its last release
  // (when it has one) after the pass has left it. The pass goes on from index().
  void skipped(std::size_t i);
  // Entry `i`'s call: held while it runs, as a lone reactor is (with the pass's count when the
  // pass holds it already), and no longer ahead of the pass.
  [[gnu::always_inline]] void enter(std::size_t i, PtrInterface const& entry) {
    index_ = i + 1;
    if (held_ & bit(i)) [[unlikely]] {
      held_ &= ~bit(i);
      return;
    }
    entry.referencesInc();
  }
  // Past the entry just called: it goes, and so does every following entry that only the pass holds
  // (skipped). Nothing ahead is held, the rule, unless a reactor let one go. The pass goes on from
  // the entry it returns.
  [[gnu::always_inline]] std::size_t advance(std::size_t i, PtrInterface const& entry) {
    entry.referencesDec();
    if (held_ == 0) [[likely]] return i + 1;
    advanceHeld();
    return index_;
  }

private:
  static std::uint32_t bit(std::size_t i) { return std::uint32_t{1} << i; }
  void hold(std::size_t i) {
    held_ |= bit(i);
    counted_(entries_[i])->referencesInc();
  }
  void leave(std::size_t i) {
    if (!(held_ & bit(i))) return;
    held_ &= ~bit(i);
    counted_(entries_[i])->referencesDec();
  }
  void advanceHeld();
  // Reads every entry not read yet, and the list no more.
  void entriesRead();
  // What is ahead goes in list order, each entry leaving before its count goes, as a counted
  // snapshot's counts would: what the pass holds, and an entry nobody counts (the snapshot's count
  // its only one, whose release runs its last release).
  void left();

  void** entries_;
  std::size_t size_;
  PtrInterface const* (*counted_)(void*);
  void* (*following_)(void*);
  // The list while the pass reads it as it goes; null once the pass has read every entry.
  void const* list_;
  // Entries read so far (the first is read as the pass starts).
  std::size_t known_ = 1;
  // The first entry ahead of the pass: the one after the entry being called, or the next to come
  // between calls. Those before it have left the pass, or are in their call.
  std::size_t index_ = 0;
  // Bit i: the pass holds entry i, which is ahead of it. (An entry in its call is held by the call.)
  std::uint32_t held_ = 0;
  // Initial-exec: a pass reads it without a call into the dynamic linker.
  [[gnu::tls_model("initial-exec")]] static constinit thread_local PassHolds* running_;
};

// An intrusive singly linked list of reactors, linked through each reactor's member
// `T* zelListLink` (ListRaw must be able to reach it). The list holds no references. It keeps no
// tail: every record has one, and its reactors are few and appended only when they register.
template <class T>
class ListRaw {
public:
  ListRaw() = default;
  ListRaw(ListRaw const&) = delete;
  ListRaw& operator=(ListRaw const&) = delete;

  T* head() const { return head_; }
  T* tail() const {
    T* at = head_;
    while (at && at->zelListLink) at = at->zelListLink;
    return at;
  }
  std::uint32_t memberCount() const { return members_; }
  std::uint32_t modificationCount() const { return modifications_; }
  bool empty() const { return head_ == nullptr; }

  static T* next(T const* node) { return node->zelListLink; }

  // Log adapters' reactors go to the front.
  void linkAtHead(T* node) {
    PassHolds::listChanging(this);
    node->zelListLink = head_;
    head_ = node;
    ++members_;
    ++modifications_;
  }

  // Every other reactor goes to the back.
  void append(T* node) {
    PassHolds::listChanging(this);
    node->zelListLink = nullptr;
    if (T* const last = tail()) {
      last->zelListLink = node;
    } else {
      head_ = node;
    }
    ++members_;
    ++modifications_;
  }

  // Removes node if it is on the list; the node's own link is left as it was. True when found.
  bool unlink(T const* node) {
    PassHolds::listChanging(this);
    T* before = nullptr;
    for (T* at = head_; at; before = at, at = at->zelListLink) {
      if (at != node) continue;
      if (before) {
        before->zelListLink = at->zelListLink;
      } else {
        head_ = at->zelListLink;
      }
      --members_;
      ++modifications_;
      return true;
    }
    return false;
  }

  bool contains(T const* node) const {
    for (T* at = head_; at; at = at->zelListLink) {
      if (at == node) return true;
    }
    return false;
  }

  // Clears every link; calls nobody and changes no reference count.
  void deleteAll() {
    PassHolds::listChanging(this);
    for (T* at = head_; at;) {
      T* following = at->zelListLink;
      at->zelListLink = nullptr;
      at = following;
    }
    head_ = nullptr;
    members_ = 0;
    ++modifications_;
  }

private:
  T* head_ = nullptr;
  std::uint32_t members_ = 0;
  std::uint32_t modifications_ = 0;
};

// A counted copy of a reactor list, in list order, taken at the start of a pass. A record has a
// few reactors as a rule: up to twelve (eight of a client's besides the adapters' and handles') are
// held in place, and only a longer list takes the heap. The entries are plain pointers, each with
// one count taken here and given back as the pass leaves it, so that only the entries filled cost
// anything.
template <class T>
class SnapshotIterator {
public:
  static constexpr std::size_t inlineCapacity = 12;

  // Inline in the pass, so that nothing outside it sees the snapshot and its state stays in registers.
  [[gnu::always_inline]] explicit SnapshotIterator(ListRaw<T> const& list) : entries_(inline_) {
    T* at = list.head();
    if (list.memberCount() <= inlineCapacity) {
      std::size_t filled = 0;
      for (; at && filled < inlineCapacity; at = ListRaw<T>::next(at)) {
        at->referencesInc();
        inline_[filled++] = at;
      }
      size_ = filled;
      if (!at) return;
    }
    // A longer list: the heap takes its room before any further count, then every entry.
    spill_.reserve(std::max<std::size_t>(list.memberCount(), 2 * inlineCapacity));
    for (std::size_t i = 0; i < size_ && i < inlineCapacity; ++i) spill_.push_back(inline_[i]);
    for (; at; at = ListRaw<T>::next(at)) {
      at->referencesInc();
      spill_.push_back(at);
    }
    entries_ = spill_.data();
    size_ = spill_.size();
  }
  // What a pass left held goes in list order, as the entries came.
  [[gnu::always_inline]] ~SnapshotIterator() {
    while (index_ < size_) entries_[index_++]->referencesDec();
  }
  SnapshotIterator(SnapshotIterator const&) = delete;
  SnapshotIterator& operator=(SnapshotIterator const&) = delete;

  std::size_t size() const { return size_; }
  std::size_t index() const { return index_; }
  T* const* entries() const { return entries_; }
  // Where a walk that kept its own index stopped: the entries from there on are still held.
  void indexIs(std::size_t index) { index_ = index; }
  bool done() const { return index_ >= size_; }
  T* current() const { return done() ? nullptr : entries_[index_]; }
  T* operator[](std::size_t i) const { return entries_[i]; }

  // Drops the current entry, moves on, and drops and skips every following entry that only the
  // snapshot still holds: its owner unregistered and released it during the pass. Each entry leaves
  // the snapshot before its count goes, so that whatever its release runs sees it gone.
  [[gnu::always_inline]] void advance() {
    if (done()) return;
    advance(entries_, index_, size_);
  }
  // advance() over entries and an index that a walk keeps itself.
  [[gnu::always_inline]] static void advance(T* const* entries, std::size_t& index, std::size_t size) {
    entries[index++]->referencesDec();
    while (index < size && (entries[index]->referenceWord() & PtrInterface::countMask) == 1) {
      entries[index++]->referencesDec();
    }
  }

private:
  T* inline_[inlineCapacity];
  T** entries_;
  std::size_t size_ = 0;
  std::size_t index_ = 0;
  std::vector<T*> spill_;
};

// A scope around one stretch that may raise the named kind of exception (0 around each reactor call).
// Opened and closed scopes are counted for tests; a test hook may make opening throw. A pass opens
// one around every reactor call (Expect(Expect::inPass)): while no hook is set that is one increment
// on each side and no table.
class Expect {
public:
  using OpenHook = std::function<void(Exception::Id)>;

  // The scope of a notification pass's reactor call, identifier 0.
  struct InPass {};
  static constexpr InPass inPass{};

  explicit Expect(Exception::Id id) : id_(id) {
    Counters& counters = expectCounters;
    std::size_t const slot = static_cast<std::size_t>(id);
    if (counters.hooked || slot >= Counters::knownIds) {
      openSlow(id);
      return;
    }
    ++counters.opened;
    ++counters.openedByKnownId[slot];
  }
  explicit Expect(int id) : Expect(static_cast<Exception::Id>(id)) {}
  explicit Expect(InPass) : id_(Exception::Id(0)) {
    Counters& counters = expectCounters;
    if (counters.hooked) [[unlikely]] {
      openSlow(id_);
      return;
    }
    ++counters.openedInPasses;
  }
  ~Expect() { ++expectCounters.closed; }
  Expect(Expect const&) = delete;
  Expect& operator=(Expect const&) = delete;

  Exception::Id id() const { return id_; }

  static unsigned long openedCount();
  static unsigned long closedCount();
  static unsigned long openedCount(Exception::Id id);
  // Scopes open right now.
  static unsigned long depth();
  static void openHookIs(OpenHook hook);
  static void countersReset();

private:
  // Plain counters, set up before any constructor runs; identifiers past the table (and the hook)
  // are kept out of line. Scopes of passes opened while no hook was set count only in
  // openedInPasses (their identifier is 0).
  struct Counters {
    static constexpr std::size_t knownIds = 128;
    unsigned long opened = 0;
    unsigned long openedInPasses = 0;
    unsigned long closed = 0;
    bool hooked = false;
    unsigned long openedByKnownId[knownIds] = {};
  };
  static Counters expectCounters;
  // Runs the hook (which may throw: the scope then never opened) and counts any identifier.
  void openSlow(Exception::Id id);

  Exception::Id id_;
};

// One reactor's call in a pass: inside an Expect(0) scope; when the scope or the call throws, the
// reactor hears onNotificationException(exceptionId), and a throw from that leaves the pass.
template <class T, class Call>
[[gnu::always_inline]] inline void reactorCalled(T& reactor, AttributeId exceptionId, Call& call) {
  try {
    Expect scope(Expect::inPass);
    call(reactor);
  } catch (...) {
    reactor.onNotificationException(exceptionId);
  }
}

// The pass over a list without counts, when PassHolds::mayRun.
template <class T, class Call>
[[gnu::always_inline]] inline void uncountedPass(ListRaw<T> const& list, AttributeId exceptionId, Call& call) {
  void* entries[PassHolds::capacity];
  entries[0] = list.head();
  PassHolds pass(
      entries, list.memberCount(), [](void* entry) -> PtrInterface const* { return static_cast<T*>(entry); },
      [](void* entry) -> void* { return ListRaw<T>::next(static_cast<T*>(entry)); }, &list);
  // The walk keeps its place in a register: only the pass's own steps over skipped entries move
  // it, and the walk takes it back from the pass after them.
  std::size_t i = 0;
  while (i < pass.size()) {
    T* const reactor = static_cast<T*>(entries[i]);
    if (pass.skips(i, *reactor)) [[unlikely]] {
      pass.skipped(i);
      i = pass.index();
      continue;
    }
    pass.enter(i, *reactor);
    // Read before the call, so that the next entry comes from memory while this one runs.
    if (pass.readsList()) pass.followingIs(i, ListRaw<T>::next(reactor));
    try {
      reactorCalled(*reactor, exceptionId, call);
    } catch (...) {
      // Its call's count goes before what the pass holds ahead, as the pass leaves.
      reactor->referencesDec();
      throw;
    }
    i = pass.advance(i, *reactor);
  }
}

template <class T, class Call>
[[gnu::noinline]] void notificationPassOverSnapshot(ListRaw<T> const& list, AttributeId exceptionId, Call& call) {
  if (PassHolds::mayRun(list.memberCount())) {
    uncountedPass(list, exceptionId, call);
    return;
  }
  PassHolds::runningHoldsAll();
  SnapshotIterator<T> snapshot(list);
  // The walk keeps the entries, their count and its index in locals, which stay in registers across
  // the reactor calls (the snapshot's own members would be read again after each call); the
  // snapshot learns where the walk stopped only as the pass leaves.
  T* const* const entries = snapshot.entries();
  std::size_t const size = snapshot.size();
  std::size_t index = 0;
  try {
    while (index < size) {
      reactorCalled(*entries[index], exceptionId, call);
      SnapshotIterator<T>::advance(entries, index, size);
    }
  } catch (...) {
    snapshot.indexIs(index);
    throw;
  }
  snapshot.indexIs(index);
}

// One notification pass, as every generated mutator runs it:
//   - nothing happens when the list is empty;
//   - the list is copied into a snapshot; reactors registered during the pass are not called;
//   - each entry is called inside an Expect(0) scope; the first entry is always called;
//   - after each entry, following entries held only by the snapshot are skipped;
//   - when the scope or the call throws, the same reactor gets onNotificationException(exceptionId)
//     and the pass goes on; a throw from onNotificationException leaves the pass.
// `call(T&)` makes the reactor call (and any type filter). A lone reactor, the common case, takes
// the same steps inline without a snapshot to build (forced: in a large unit the inliner would
// keep the call); a longer list goes through one out-of-line function.
template <class T, class Call>
[[gnu::always_inline]] inline void notificationPass(ListRaw<T> const& list, AttributeId exceptionId, Call&& call) {
  T* const first = list.head();
  if (!first) return;
  if (ListRaw<T>::next(first)) [[unlikely]] {
    // A copy: the call object's address stays in this function, so that its constants fold into the
    // lone reactor's call.
    std::decay_t<Call> longer(call);
    notificationPassOverSnapshot(list, exceptionId, longer);
    return;
  }
  Ptr<T> const hold(first);
  reactorCalled(*first, exceptionId, call);
}

} // namespace Zel
