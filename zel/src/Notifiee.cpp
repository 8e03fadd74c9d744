/*
 * Implements the reactor side of notification: how a reactor holds its notifier, how a running
 * pass keeps the reactors ahead of it alive, and how changes can be held back for later delivery.
 * A strong reactor owns a count on its notifier, while a weak one joins a list in the entity,
 * which clears the reactor's pointer when it goes. PassHolds works on the current thread's pass
 * and is asked before an object with no references is destroyed. The gate queues held-back changes
 * until deliverHeld, and the Expect functions keep process-wide counts of opened and closed
 * scopes.
 */
#include <Zel/Entity.h>
#include <Zel/Notifiee.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <unordered_map>
#include <utility>

namespace Zel {

using NotifieeConst = PtrInterface::NotifieeConst;

namespace {

// The pending identifier and the calls of the base handleNotification and redispatch, of the
// reactors that had any: only the deferred gate and tests use them, and every reactor is smaller
// without them.
struct BaseCalls {
  unsigned long handleNotification = 0;
  unsigned long redispatch = 0;
  AttributeId pendingAttributeId = 0;
};
std::unordered_map<NotifieeConst const*, BaseCalls>* baseCalls = nullptr;

BaseCalls& baseCallsOf(NotifieeConst const* reactor) {
  // The map is never deleted, so a reactor destroyed during program exit can still erase its
  // entry.
  if (!baseCalls) baseCalls = new std::unordered_map<NotifieeConst const*, BaseCalls>;
  return (*baseCalls)[reactor];
}

// Reads without inserting: a reactor that has no entry reads as all zeros.
BaseCalls baseCallsFound(NotifieeConst const* reactor) {
  if (!baseCalls) return {};
  auto const found = baseCalls->find(reactor);
  return found == baseCalls->end() ? BaseCalls() : found->second;
}

} // namespace

AttributeId NotifieeConst::pendingAttributeId() const { return baseCallsFound(this).pendingAttributeId; }
void NotifieeConst::pendingAttributeIdIs(AttributeId id) {
  // Zero is what a missing entry reads as, so storing it need not create the map.
  if (id != 0 || baseCalls) baseCallsOf(this).pendingAttributeId = id;
}

unsigned long NotifieeConst::handleNotificationCalls() const { return baseCallsFound(this).handleNotification; }
unsigned long NotifieeConst::redispatchCalls() const { return baseCallsFound(this).redispatch; }

bool NotifieeConst::holdingStored(PtrInterface const* notifier, bool weak) {
  // Unlinking must come before notifier_ changes, because weakHolderUnlink finds the list through
  // the old notifier. A reactor that stays weak on the same notifier keeps its link, and the
  // result is true only when the caller still has to link it.
  if (weakLinked_ && (!weak || notifier != notifier_)) weakHolderUnlink();
  notifier_ = notifier;
  weakReference_ = weak;
  return weak && notifier && !weakLinked_;
}

// Only an entity tells its weak holders that it goes (~Entity).
void NotifieeConst::holdingIs(PtrInterface const* notifier, bool weak) {
  if (holdingStored(notifier, weak)) weakHolderLink(dynamic_cast<Entity const*>(notifier));
}

// For callers that already have the entity, which saves the dynamic_cast.
void NotifieeConst::holdingIs(PtrInterface const* notifier, bool weak, Entity const* entity) {
  if (holdingStored(notifier, weak)) weakHolderLink(entity);
}

void NotifieeConst::weakHolderLink(Entity const* entity) {
  if (!entity) return;
  weakNext_ = entity->weakHolders_;
  entity->weakHolders_ = this;
  weakLinked_ = true;
}

void NotifieeConst::weakHolderUnlink() {
  // The cast holds because weakLinked_ is set only by weakHolderLink, which requires an entity.
  // The walk goes over the links themselves, so the first holder needs no special case; its cost
  // grows with the number of weak holders.
  auto const* entity = static_cast<Entity const*>(notifier_);
  for (NotifieeConst** at = &entity->weakHolders_; *at; at = &(*at)->weakNext_) {
    if (*at == this) {
      *at = weakNext_;
      break;
    }
  }
  weakNext_ = nullptr;
  weakLinked_ = false;
}

void NotifieeConst::zelNotifierGone(Entity const* notifier) {
  for (NotifieeConst* holder = notifier->weakHolders_; holder;) {
    // The link is read before it is cleared. Clearing weakLinked_ as well keeps the reactor from
    // searching the dead entity's list later.
    NotifieeConst* const next = holder->weakNext_;
    holder->notifier_ = nullptr;
    holder->weakNext_ = nullptr;
    holder->weakLinked_ = false;
    holder = next;
  }
  notifier->weakHolders_ = nullptr;
}

NotifieeConst::~NotifieeConst() {
  // Without this, a later reactor at the same address would inherit the counts and the pending
  // identifier.
  if (baseCalls) baseCalls->erase(this);
  PtrInterface const* held = notifier_;
  // A weak reactor must be off the entity's list before the release below, which may destroy the
  // entity.
  holdingIs(nullptr, weakReference_);
  // Releases the count the reactor is taken to hold; weak reactors gave one back before.
  if (held) held->referencesDec();
}

void NotifieeConst::hasNotificationActiveIs(bool active) {
  // Switching off twice must stop here: the second time would record registered_ as false and lose
  // the registration to restore.
  if (active == hasNotificationActive()) return;
  if (!active) {
    notificationActiveBitIs(false);
    // Recorded before the next line clears registered_; switching on again registers only a
    // reactor that was registered at this point.
    bitSet_ = bitSet_.with(registeredWhenSwitchedOffBit, registered_);
    isRegisteredNotifieeIs(false);
  } else {
    notificationActiveBitIs(true);
    if (bitSet_.has(registeredWhenSwitchedOffBit)) isRegisteredNotifieeIs(true);
  }
}

Ptr<NotifieeConst> NotifieeConst::zelReactor() const { return nullptr; }

[[gnu::tls_model("initial-exec")]] constinit thread_local PassHolds* PassHolds::running_ = nullptr;

// Looks for the object among the entries the running pass has not left yet. True means the pass
// now holds it and the caller must not destroy it; each call holds at most one entry.
bool PassHolds::holdIfAhead(PtrInterface const* object) {
  PassHolds* const pass = running_;
  if (!pass) return false;
  pass->entriesRead();
  for (std::size_t i = pass->index_; i < pass->size_; ++i) {
    if (pass->held_ & bit(i) || pass->counted_(pass->entries_[i]) != object) continue;
    pass->hold(i);
    return true;
  }
  return false;
}

void PassHolds::runningHoldsAll() {
  PassHolds* const pass = running_;
  if (!pass) return;
  pass->entriesRead();
  for (std::size_t i = pass->index_; i < pass->size_; ++i) {
    if (!(pass->held_ & bit(i))) pass->hold(i);
  }
}

// Reads the rest of the list into entries_ once; clearing list_ makes later calls return at once.
// If size_ is 5, known_ is 2 and the list ends after its third entry, size_ shrinks to 3.
void PassHolds::entriesRead() {
  if (!list_) return;
  list_ = nullptr;
  // Every entry from the last read on is alive and linked as it was: an entry ahead goes only
  // after its last release has had the pass read on, and the list changes only after it told us.
  for (; known_ < size_; ++known_) {
    void* const entry = following_(entries_[known_ - 1]);
    if (!entry) {
      size_ = known_;
      break;
    }
    entries_[known_] = entry;
  }
}

void PassHolds::left() {
  entriesRead();
  while (index_ < size_) {
    // The index moves on before the entry is left, so a last release that this causes no longer
    // finds the entry ahead and can destroy it.
    std::size_t const i = index_++;
    // An entry nobody counts is held a moment, so that leaving it runs its last release.
    if (!(held_ & bit(i)) && counted_(entries_[i])->references() == 0) hold(i);
    leave(i);
  }
}

void PassHolds::skipped(std::size_t i) {
  // The entries must be read before the index moves, since advanceHeld looks at them up to size_.
  entriesRead();
  index_ = i;
  hold(i);
  advanceHeld();
}

void PassHolds::advanceHeld() {
  // A count of 1 means that only the pass still holds the entry. With four held entries counting
  // 1, 1, 3 and 1, the first two are left and the third stops the loop.
  while (index_ < size_ && (held_ & bit(index_)) && counted_(entries_[index_])->references() == 1) {
    leave(index_++);
  }
}

NotifieeConst* NotifieeConst::zelRawReactor() const { return nullptr; }

bool NotifieeConst::isStreamAdapter() const { return false; }

void NotifieeConst::isRegisteredNotifieeIs(bool registered) const { registered_ = registered; }

Name NotifieeConst::name() const {
  if (auto const* entity = dynamic_cast<Entity const*>(notifier_)) {
    // Keeps the entity alive while its name is read. A null notifier, or one that is not an
    // entity, gives an empty name.
    Ptr<Entity const> hold(entity);
    return hold->name();
  }
  return Name();
}

template <class Store>
void NotifieeConst::countedNotifierIs(PtrInterface const* fresh, Store store) {
  if (fresh == notifier_) return;
  if (weakReference_) {
    store(true);
    return;
  }
  // The new notifier is counted before the old one is released, and the pointer is stored in
  // between: the release may destroy the old notifier and run other code, which must find the new
  // one in place.
  if (fresh) fresh->referencesInc();
  PtrInterface const* old = notifier_;
  store(false);
  if (old) old->referencesDec();
}

void NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  PtrInterface const* fresh = notifier.ptr();
  countedNotifierIs(fresh, [&](bool weak) { holdingIs(fresh, weak); });
}

void NotifieeConst::entityNotifierIs(Entity const* entity) {
  PtrInterface const* fresh = entity;
  countedNotifierIs(fresh, [&](bool weak) { holdingIs(fresh, weak, entity); });
}

// Changes the pointer without touching any count, even for a strong reactor, so the caller must
// balance the counts.
void NotifieeConst::entityNotifierRawIs(Entity const* entity) { holdingIs(entity, weakReference_, entity); }

void NotifieeConst::handleNotification(ActivityConfig*) { ++baseCallsOf(this).handleNotification; }

void NotifieeConst::handleDefault(ActivityConfig*, AttributeId, bool) {}

void NotifieeConst::onAttribute(AttributeId) {}

void NotifieeConst::onNotification() {}

void NotifieeConst::onCollectionNotification(String8) {}

// Both forms pass on to the handleNotificationException of the same shape.
void NotifieeConst::onNotificationException() { handleNotificationException(); }

void NotifieeConst::onNotificationException(AttributeId id) { handleNotificationException(id); }

void NotifieeConst::handleNotificationException(AttributeId) {}

void NotifieeConst::handleNotificationException() {}

void NotifieeConst::onZeroReferences() {}

ActivityConfig* NotifieeConst::activityPtr() const { return nullptr; }

ActivityConfig* NotifieeConst::zelFwkActivity() { return nullptr; }

ActivityConfig const* NotifieeConst::zelFwkActivity() const { return nullptr; }

namespace {
ActivitySm processActivity;
}

ActivitySm* NotifieeConst::actsm() { return &processActivity; }

void NotifieeConst::notificationFlagsIs(Zel_BitSet mask) {
  // Takes only the notification bits from the mask and keeps only the framework bits of the old
  // value.
  bitSet_ = (mask & Zel_BitSet::notificationBitMask()) | (bitSet_ & Zel_BitSet(frameworkBits));
}

template <class Store>
void NotifieeConst::weakCountIs(bool weak, Store store) {
  if (weak == weakReference_) return;
  // The new holding is stored before the count changes. When turning weak, the release may destroy
  // the entity, and the reactor must be on its list by then to have its pointer cleared.
  store();
  if (!notifier_) return;
  if (weak) {
    notifier_->referencesDec();
  } else {
    notifier_->referencesInc();
  }
}

void NotifieeConst::isWeakReferenceIs(bool weak) {
  weakCountIs(weak, [&] { holdingIs(notifier_, weak); });
}

void NotifieeConst::isWeakReferenceIs(bool weak, Entity const* entity) {
  weakCountIs(weak, [&] { holdingIs(notifier_, weak, entity); });
}

// True means that the gate held the change back and queued it for deliverHeld.
bool NotifieeConst::zelOnAttribute(AttributeId id, unsigned char* heldCount) {
  return NotificationGate::ask(*this, id, heldCount);
}

void NotifieeConst::redispatch(ActivitySm*) { ++baseCallsOf(this).redispatch; }

PtrInterface::Notifiee::~Notifiee() = default;

// The gate.

namespace {

struct HeldNotification {
  // Counted, so a queued reactor stays alive until its delivery or a reset.
  Ptr<NotifieeConst> reactor;
  AttributeId id;
};

struct GateState {
  bool hold = false;
  NotificationGate::Decider decider;
  std::vector<HeldNotification> held;
  unsigned long asked = 0;
  unsigned long heldBack = 0;
};

GateState& gate() {
  static GateState state;
  return state;
}

} // namespace

void NotificationGate::holdIs(bool hold) { gate().hold = hold; }

bool NotificationGate::hold() { return gate().hold; }

void NotificationGate::deciderIs(Decider decider) { gate().decider = std::move(decider); }

std::size_t NotificationGate::heldCount() { return gate().held.size(); }

void NotificationGate::deliverHeld(ActivityConfig* config) {
  // Deliveries may hold back new notifications; those wait for the next call.
  std::vector<HeldNotification> due;
  due.swap(gate().held);
  for (HeldNotification& next : due) deliver(*next.reactor, next.id, config);
}

void NotificationGate::deliver(NotifieeConst& reactor, AttributeId pendingId, ActivityConfig* config) {
  // Keeps the reactor alive even if its handler drops the last other reference. The identifier is
  // stored first, so that the handler can read it.
  Ptr<NotifieeConst> hold(&reactor);
  reactor.pendingAttributeIdIs(pendingId);
  reactor.handleNotification(config);
}

// Queued notifications are dropped, not delivered.
void NotificationGate::reset() {
  GateState& state = gate();
  state.hold = false;
  state.decider = nullptr;
  state.held.clear();
  state.asked = 0;
  state.heldBack = 0;
}

unsigned long NotificationGate::askedCount() { return gate().asked; }

unsigned long NotificationGate::heldBackCount() { return gate().heldBack; }

bool NotificationGate::ask(NotifieeConst& reactor, AttributeId id, unsigned char* heldCount) {
  GateState& state = gate();
  ++state.asked;
  // A decider, when set, has the only say; the hold flag counts just without one.
  bool const holdBack = state.decider ? state.decider(reactor, id) : state.hold;
  if (!holdBack) return false;
  ++state.heldBack;
  // The count is one byte: it saturates, so that many held-back changes never read as none or one.
  if (heldCount && *heldCount != 0xff) ++*heldCount;
  // Each reactor and attribute pair is queued once. Holding back the same change twice raises
  // heldBack and the caller's count by 2 but leaves one entry, so it is delivered once.
  bool const alreadyHeld = std::any_of(state.held.begin(), state.held.end(), [&](HeldNotification const& h) {
    return h.reactor.ptr() == &reactor && h.id == id;
  });
  if (!alreadyHeld) state.held.push_back(HeldNotification{Ptr<NotifieeConst>(&reactor), id});
  return true;
}

// Expect scopes.

constinit Expect::Counters Expect::expectCounters;

namespace {

// What the inline counters leave out: the hook and identifiers past their table.
struct ExpectRare {
  std::map<int, unsigned long> openedByOtherId;
  Expect::OpenHook hook;
};

ExpectRare& expectRare() {
  static ExpectRare rare;
  return rare;
}

} // namespace

void Expect::openSlow(Exception::Id id) {
  ExpectRare& rare = expectRare();
  // The hook runs before anything is counted, so it sees the totals without the scope being
  // opened.
  if (rare.hook) rare.hook(id);
  ++expectCounters.opened;
  std::size_t const slot = static_cast<std::size_t>(id);
  if (slot < Counters::knownIds) {
    ++expectCounters.openedByKnownId[slot];
  } else {
    ++rare.openedByOtherId[static_cast<int>(id)];
  }
}

unsigned long Expect::openedCount() { return expectCounters.opened + expectCounters.openedInPasses; }

unsigned long Expect::closedCount() { return expectCounters.closed; }

unsigned long Expect::openedCount(Exception::Id id) {
  std::size_t const slot = static_cast<std::size_t>(id);
  // Scopes opened in passes are counted apart and belong to identifier 0. With 3 of them and 2
  // others under 0, this gives 5.
  if (slot == 0) return expectCounters.openedByKnownId[0] + expectCounters.openedInPasses;
  if (slot < Counters::knownIds) return expectCounters.openedByKnownId[slot];
  auto const& other = expectRare().openedByOtherId;
  auto found = other.find(static_cast<int>(id));
  return found == other.end() ? 0 : found->second;
}

unsigned long Expect::depth() { return openedCount() - expectCounters.closed; }

void Expect::openHookIs(OpenHook hook) {
  expectRare().hook = std::move(hook);
  // Read from the stored hook, since the parameter has been moved from; an empty hook turns the
  // flag off.
  expectCounters.hooked = static_cast<bool>(expectRare().hook);
}

// Clears the counts but keeps the hook. It should run with no scope open: if closed passes opened
// afterwards, the unsigned difference in depth wraps.
void Expect::countersReset() {
  expectCounters.opened = 0;
  expectCounters.openedInPasses = 0;
  expectCounters.closed = 0;
  std::fill(std::begin(expectCounters.openedByKnownId), std::end(expectCounters.openedByKnownId), 0ul);
  expectRare().openedByOtherId.clear();
}

} // namespace Zel
