// The reactors of a record: the list they are linked in (the root level's, adapters' reactors at its
// head), the notification pass of one attribute, and the reactor a record's attribute-log adapter or
// reflection handle registers to hear every change (ServingReactor), on which each level's
// forwarders stand.
//
// Each level of a record emits its forwarders once, as a class template over any base: the adapter's
// reactor forwarders R::ZelNboAttrLogSa::ZelForwarders<Base> and the handle's reactor forwarders
// R::GenericIf_::ZelForwarders<Base>. The reactors of a level stack every level's over the serving
// reactor, the root level's innermost (AdapterReactorBase, HandleReactorBase), so that a derived
// record inherits its bases' forwarders.
#pragma once

#include <Zel/Entity.h>
#include <Zel/Exception.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/StreamAdapter.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace Zel::Runtime {

// A number of its own for a derived record level, from 1; 0 once all 255 are taken.
std::uint8_t levelNumberTaken();

// Attribute-log adapters' reactors go to the head so that writers see each change first.
template <class Reactor>
void reactorLink(ListRaw<Reactor>& list, Reactor* reactor) {
  // The served object raw: this runs inside the served adapter's constructor, where a counted
  // pointer to it would free it again.
  if (entityAdapterOf(reactor->zelRawReactor())) {
    list.linkAtHead(reactor);
  } else {
    list.append(reactor);
  }
}

// The storage side of every record reactor. An attribute-log adapter makes its reactor inside its
// own allocation (InPlaceReactor, RecordAdapter.h); an adapter's reactor made on its own lies a few
// bytes into an allocation it owns (servingReactorMade); any other reactor is an allocation of its
// own. Delete frees what is due: the reactor's own allocation; nothing while the adapter still
// lives; the allocation it lies in once that is the reactor's (the adapter went first, a
// notification pass having held the reactor past the adapter's end, or it was made on its own).
class PlacedReactor : public Entity::NotifieeConst {
public:
  static void operator delete(PlacedReactor* reactor, std::destroying_delete_t, std::size_t size);
  // The pair that new and a constructor that throws use.
  static void* operator new(std::size_t size) { return PtrInterface::operator new(size); }
  static void operator delete(void* storage, std::size_t size) noexcept { PtrInterface::operator delete(storage, size); }

  // Made `offset` bytes into an allocation: its adapter's, or its own.
  void zelPlacedAt(std::size_t offset) { blockOffset_ = static_cast<std::uint16_t>(offset); }
  // The allocation it lies in is the reactor's to free: the adapter goes while others still hold
  // this reactor (the last of them frees it), or the reactor was made on its own.
  void zelBlockHandedOver() { blockOwned_ = true; }
  bool zelBlockOwned() const { return blockOwned_; }

  // How a placed serving reactor finds what it serves (ServedAt::placement): it is the start of the
  // reactor's allocation (an adapter's, which holds it); nothing (the adapter let it go); or what
  // the first word of the reactor's own allocation holds (made on its own, servingReactorMade).
  enum class ServedBy : std::uint8_t { block, nothing, blockWord };
  ServedBy zelServedBy() const { return servedBy_; }
  void zelServedByIs(ServedBy by) { servedBy_ = by; }
  // The start of the allocation the reactor was placed in.
  void* zelPlacedBlock() const {
    return const_cast<unsigned char*>(reinterpret_cast<unsigned char const*>(this)) - blockOffset_;
  }

protected:
  PlacedReactor() = default;

private:
  // In the rest of the reactor state's last word.
  std::uint16_t blockOffset_ = 0;
  bool blockOwned_ = false;
  ServedBy servedBy_ = ServedBy::block;
};

// Base of a record's NotifieeConst: links the reactor into its record's list by the head/tail rule.
template <class Record, class Self>
class RecordReactor : public PlacedReactor {
public:
  Self* zelListLink = nullptr;

  ~RecordReactor() override {
    Record* record = recordRaw();
    // The base releases one reference of the record, which a weak reactor never held.
    if (record && isWeakReference()) record->referencesInc();
    // Marked for deletion or not: a reactor still on the list must leave it before it is freed.
    if (!record || !isRegisteredNotifiee()) return;
    // This object is no Self any more: find its entry by the base it still is.
    auto& list = record->zelNotifiees();
    for (Self* at = list.head(); at; at = at->zelListLink) {
      if (static_cast<RecordReactor*>(at) == this) {
        list.unlink(at);
        return;
      }
    }
  }

  void isRegisteredNotifieeIs(bool registered) const override {
    if (isRegisteredNotifiee() == registered) return;
    registeredFlagIs(registered);
    Record* record = recordRaw();
    if (!record) return;
    if (registered) {
      reactorLink(record->zelNotifiees(), self());
    } else {
      record->zelNotifiees().unlink(self());
    }
  }

  // Any other object than a record of this type counts as none.
  void notifierIs(Ptr<PtrInterface const> const& notifier) override {
    recordIs(dynamic_cast<Record const*>(notifier.ptr()));
  }
  // notifierIs for a caller that has the record typed (an adapter attaching its reactor): no
  // dynamic_cast, which compares type names through the deep record hierarchies.
  void recordIs(Record const* fresh) {
    Record* old = recordRaw();
    if (fresh == old) return;
    // This reactor may hold the old record's last reference: the record goes only after the
    // reactor has left its list, and so does not notify it on the way.
    Ptr<Record const> const keep(old);
    bool const weak = isWeakReference();
    // The entity base always counts; a weak reactor gives back what it did not hold.
    if (weak && old) old->referencesInc();
    this->entityNotifierIs(fresh);
    if (weak && fresh) fresh->referencesDec();
    if (!isRegisteredNotifiee()) return;
    if (old) old->zelNotifiees().unlink(self());
    if (fresh) reactorLink(const_cast<Record*>(fresh)->zelNotifiees(), self());
  }

  Record* recordRaw() const { return const_cast<Record*>(static_cast<Record const*>(notifierRaw())); }

  // This reactor as the interface of a derived level, or null. A pass asks it of every reactor on
  // every change of a derived level's attribute; a dynamic_cast through the deep reactor
  // hierarchies walks every base and compares type names. Instead each derived level's interface
  // answers for its own tag and hands other tags to the level below (zelLevelInterface).
  //
  // A reactor whose most derived level is the one asked for answers without that call: each derived
  // level's constructor stores the level's number in the reactor (its destructor the base's), and a
  // number is the level's alone. Levels past the numbers there are (and reactors made before their
  // level had one) have 0 and are asked.
  template <class Level>
  Level* zelLevelCast() {
    std::uint8_t const level = Level::zelLevelNumber;
    if (level != 0 && this->zelSpareByte() == level) [[likely]] return static_cast<Level*>(this);
    return static_cast<Level*>(zelLevelInterface(&Level::zelLevelTag));
  }
  // The root level's number; a derived level hides it with its own.
  static constexpr std::uint8_t zelLevelNumber = 0;

protected:
  // The number of a derived level's reactors, set as they are made and ended: a wrong one would
  // make zelLevelCast cast to a level the reactor is not.
  void zelLevelNumberIs(std::uint8_t level) { this->zelSpareByteIs(level); }

public:
  // The root level is no derived level's interface.
  virtual void* zelLevelInterface(char const* level) { return nullptr; }

private:
  Self* self() const { return const_cast<Self*>(static_cast<Self const*>(this)); }
};

// A reactor call of a pass: the reactor's slot on the listed reactor, when it is one of Reactor's
// interface. A class rather than a lambda, so that the call can be forced inline.
template <class Listed, class Reactor>
struct ReactorCall {
  void (Reactor::*reactor)();
  [[gnu::always_inline]] void operator()(Listed& r) const {
    if constexpr (std::is_same_v<Listed, Reactor>) {
      (r.*reactor)();
    } else if (auto* typed = r.template zelLevelCast<Reactor>()) {
      (typed->*reactor)();
    }
  }
};

// One notification pass over the record's reactors for one attribute. The list holds the root
// level's reactors; an attribute of a derived level reaches only the reactors of that level's
// interface (or one derived from it), the others are passed over. Inline in each mutator, so that
// the reactor's slot is known there.
template <class Reactor, class R>
[[gnu::always_inline]] inline void notifyReactors(R& record, AttributeId id, void (Reactor::*reactor)()) {
  auto& list = record.zelNotifiees();
  using Listed = std::remove_reference_t<decltype(*list.head())>;
  notificationPass(list, id, ReactorCall<Listed, Reactor>{reactor});
}

// The record's zero-reference hook: every reactor hears onZeroReferences.
template <class Record>
void zeroReferencesPass(Record& record) {
  notificationPass(record.zelNotifiees(), 5, [](auto& r) { r.onZeroReferences(); });
}

// Where a serving reactor finds what it serves: by a plain pointer (a reflection handle's reactor,
// which has an allocation of its own), or from its placement (an attribute-log adapter's, made inside
// the adapter by InPlaceReactor), which saves the pointer's word: a 2-line adapter.
enum class ServedAt { pointer, placement };

// The tag of a placed reactor's constructor for one made on its own, in an allocation whose first
// word holds what it serves (servingReactorMade).
struct ServedFromBlockWord {};
// Where such a reactor lies in its allocation.
inline constexpr std::size_t blockWordRoom = alignof(std::max_align_t);

template <class Served, ServedAt at>
class ServedLink {
public:
  Served* get(PlacedReactor const&) const { return served_; }
  void set(PlacedReactor&, Served* served) { served_ = served; }

private:
  Served* served_ = nullptr;
};

template <class Served>
class ServedLink<Served, ServedAt::placement> {
public:
  Served* get(PlacedReactor const& reactor) const {
    switch (reactor.zelServedBy()) {
      case PlacedReactor::ServedBy::block:
        return placedAdapter(reactor);
      case PlacedReactor::ServedBy::blockWord:
        return *static_cast<Served**>(reactor.zelPlacedBlock());
      case PlacedReactor::ServedBy::nothing:
        break;
    }
    return nullptr;
  }
  void set(PlacedReactor& reactor, Served* served);

private:
  // Every level of an adapter starts where its allocation does (InPlaceReactor::make).
  static Served* placedAdapter(PlacedReactor const& reactor) {
    return std::launder(static_cast<Served*>(reactor.zelPlacedBlock()));
  }
};

// A generated reactor that feeds the object it serves (an attribute-log adapter or a reflection
// handle). It holds its record weakly and the served object by a plain pointer or by its placement.
template <class Record, class Base, class Served, ServedAt at = ServedAt::pointer>
class ServingReactor : public Base {
public:
  static constexpr ServedAt zelServedAt = at;

  // Placed: made inside `served` (InPlaceReactor::make) and nowhere else; with no `served`, it
  // serves nothing.
  ServingReactor(Ptr<Record> const& record, Served* served) {
    if constexpr (at == ServedAt::placement) {
      placedIn(served);
    } else {
      served_.set(*this, served);
    }
    attach(record);
  }
  // Placed and made on its own: `blockWordRoom` bytes into an allocation that it owns, whose first
  // word holds what it serves.
  ServingReactor(Ptr<Record> const& record, Served* served, ServedFromBlockWord)
    requires(at == ServedAt::placement)
  {
    this->zelPlacedAt(blockWordRoom);
    this->zelServedByIs(PlacedReactor::ServedBy::blockWord);
    this->zelBlockHandedOver();
    served_.set(*this, served);
    attach(record);
  }
  ~ServingReactor() override {
    // The base destructor releases a count a weak reactor never held.
    if (this->notifierRaw()) this->isWeakReferenceIs(false);
  }

  Ptr<PtrInterface::NotifieeConst> zelReactor() const override { return Ptr<PtrInterface::NotifieeConst>(served()); }
  PtrInterface::NotifieeConst* zelRawReactor() const override { return served(); }
  Ptr<Served> zelReactorAdapter() const { return Ptr<Served>(served()); }
  void zelReactorAdapterIs(Ptr<Served> const& served) { zelReactorAdapterIs(served.ptr()); }
  void zelReactorAdapterIs(Served* served) {
    if (served != this->served()) served_.set(*this, served);
  }
  Served* served() const { return served_.get(*this); }

  void hasNotificationActiveIs(bool active) override {
    if (active == this->hasNotificationActive()) return;
    PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
    if (Served* const served = this->served(); served && !this->zelMarkedForDeletion()) {
      served->hasNotificationActiveIs(active);
    }
  }

  virtual void zelDoZombieReactors(bool zombie) {
    if (zombie == this->zelMarkedForDeletion()) return;
    if (this->notifierRaw()) hasNotificationActiveIs(!zombie);
    this->zelMarkedForDeletionIs(zombie);
  }

  void onNotificationException(AttributeId id) override {
    if (Served* const served = this->served()) served->PtrInterface::NotifieeConst::onNotificationException(id);
  }

  void onZeroReferences() override {
    if (Served* const served = this->served()) served->PtrInterface::NotifieeConst::onZeroReferences();
    hasNotificationActiveIs(false);
  }

private:
  // Known from here on, before the notifier's list asks what this reactor serves.
  void placedIn(Served* served) {
    if (!served) {
      this->zelServedByIs(PlacedReactor::ServedBy::nothing);
      return;
    }
    // As addresses: the two may be unrelated objects, which must be refused, not subtracted.
    auto const place = reinterpret_cast<std::uintptr_t>(this);
    auto const adapter = reinterpret_cast<std::uintptr_t>(served);
    if (place <= adapter || place - adapter + sizeof(*this) > sizeof(Served)) {
      throwInternalException("an adapter's reactor is made in its adapter or by its maker");
    }
    this->zelPlacedAt(place - adapter);
  }
  void attach(Ptr<Record> const& record) {
    this->notificationActiveBitIs(true);
    this->isRegisteredNotifieeIs(true);  // only the flag: there is no notifier yet
    this->recordIs(record.ptr());
    this->isWeakReferenceIs(true, record.ptr());
  }

  [[no_unique_address]] ServedLink<Served, at> served_;
};

template <class Served>
void ServedLink<Served, ServedAt::placement>::set(PlacedReactor& reactor, Served* served) {
  if (reactor.zelServedBy() == PlacedReactor::ServedBy::blockWord) {
    *static_cast<Served**>(reactor.zelPlacedBlock()) = served;
    return;
  }
  // Placed in an adapter: it serves that adapter, or nothing once the adapter lets it go.
  if (served && served != placedAdapter(reactor)) {
    throwInternalException("a placed reactor serves its own adapter");
  }
  reactor.zelServedByIs(served ? PlacedReactor::ServedBy::block : PlacedReactor::ServedBy::nothing);
}

// A serving reactor made on its own, active: a placed one in an allocation of its own, whose first
// word holds what it serves, freed as the reactor goes (PlacedReactor's delete).
template <class Reactor, class Record, class Served>
Ptr<Reactor> servingReactorMade(Ptr<Record> const& record, Served* served) {
  Ptr<Reactor> reactor;
  if constexpr (Reactor::zelServedAt == ServedAt::placement) {
    void* const block = ::operator new(blockWordRoom + sizeof(Reactor));
    try {
      reactor = Ptr<Reactor>(::new (static_cast<unsigned char*>(block) + blockWordRoom)
                                 Reactor(record, served, ServedFromBlockWord()));
    } catch (...) {
      ::operator delete(block);
      throw;
    }
  } else {
    reactor = Ptr<Reactor>(new Reactor(record, served));
  }
  reactor->hasNotificationActiveIs(true);
  return reactor;
}

// Every level's mixins of one kind stacked over Top, the root level's innermost: LevelMixins<Level,
// Base> is a level's.
template <class Record, template <class, class> class LevelMixins, class Top>
struct StackedLevels {
  static auto below() {
    if constexpr (requires { typename Record::ZelBase::ZelTable; }) {
      return static_cast<typename StackedLevels<typename Record::ZelBase, LevelMixins, Top>::Type*>(nullptr);
    } else {
      return static_cast<Top*>(nullptr);
    }
  }
  using Type = LevelMixins<Record, std::remove_pointer_t<decltype(below())>>;
};

template <class Level, class Base>
using AdapterForwarders = typename Level::ZelNboAttrLogSa::template ZelForwarders<Base>;
template <class Level, class Base>
using HandleForwarders = typename Level::GenericIf_::template ZelForwarders<Base>;

// The base of R::ZelNboAttrLogSa::ZelNboAttrLogSaAdapter_ and of R::GenericIf_::GenericIf_Adapter_.
template <class Record>
using AdapterReactorBase = typename StackedLevels<
    Record, AdapterForwarders,
    ServingReactor<Record, typename Record::Notifiee, typename Record::ZelNboAttrLogSa, ServedAt::placement>>::Type;
template <class Record>
using HandleReactorBase = typename StackedLevels<
    Record, HandleForwarders, ServingReactor<Record, typename Record::Notifiee, typename Record::GenericIf_>>::Type;

} // namespace Zel::Runtime
