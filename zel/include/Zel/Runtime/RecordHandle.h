// The reflection handle of a record level: generic clients read and write the record's attributes
// through it by identifier, ask it an attribute's identifier by name, and hear of every change of a
// notifying attribute through the framework's generic reactor. A generated level derives
//   R::GenericIf_ : HandleBase<R>
// which stacks every level's reflective reactors (R::ZelHandleReactors<Base>, one onX() per
// notifying attribute) over RecordHandle<R, R::GenericIf_>, and keeps one reactor on the record,
// R::GenericIf_::GenericIf_Adapter_. Each row serves its own attribute (its reflections hook); any
// other identifier is the level below's.
#pragma once

#include <Zel/Entity.h>
#include <Zel/GenericIf.h>
#include <Zel/Runtime/IdDispatch.h>
#include <Zel/Runtime/KeyedRows.h>
#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Type.h>

#include <algorithm>
#include <memory>

namespace Zel::Runtime {

template <class Record, class Self>
class RecordHandle : public GenericIfEntity {
public:
  using Reactor = ServingReactor<Record, typename Record::Notifiee, Self>;

  explicit RecordHandle(bool isConst) : GenericIfEntity(Ptr<Entity>(), isConst) {}

  // The rest of construction, called by the generated constructor once this object is a Self.
  void zelAttach(Ptr<Record> const& record) {
    reactor_ = Ptr<Reactor>(new typename Self::GenericIf_Adapter_(record, self()));
    registeredFlagIs(false);
    handleNotifierIs(Ptr<PtrInterface const>(record));
  }
  ~RecordHandle() override {
    isWeakReferenceIs(false);
    if (reactor_) {
      reactor_->notifierIs(Ptr<PtrInterface const>());
      reactor_->zelReactorAdapterIs(static_cast<Self*>(nullptr));
      reactor_ = nullptr;
    }
  }

  static Ptr<Self> make(Ptr<Record> const& record, bool isConst) {
    Ptr<Self> handle(new Self(record, isConst));
    handle->hasNotificationActiveIs(true);
    return handle;
  }

  Ptr<Record> obj() const { return Ptr<Record>(recordRaw()); }
  // The notifier is only ever a Record: notifierIs takes nothing else.
  Record* recordRaw() const { return const_cast<Record*>(static_cast<Record const*>(notifierRaw())); }
  Reactor* reactor() const { return reactor_.ptr(); }

  ZelType const* type() const override { return Record::_fwkType(); }

  // Every level's type answers with the record, and so do Entity's and PtrInterface's.
  void* voidPtrIs(Ptr<ZelType const> const& type) const override {
    ZelType const* t = type.ptr();
    bool known = t == Entity::_fwkType() || t == PtrInterface::_fwkType();
    forEachLevel<Record>([&]<class Level>(Level*) { known = known || t == Level::_fwkType(); });
    if (!known) throwTypeException(Record::zelBareName);
    return recordRaw();
  }

  AttributeId attributeId(String8 name) const override {
    // Only the names the registration declared; any other name is the level below's.
    if (ZelAttr const* table = type()->type_Attr()) {
      if (Ptr<ZelAttr const> attr = table->attr(Name(name))) return attr->id();
    }
    if constexpr (RecordLevel<typename Record::ZelBase>) {
      if (Ptr<GenericIf const> const below = baseGenericIf()) return below->attributeId(name);
    }
    return GenericIfEntity::attributeId(name);
  }

  // The own rows are served here; any other identifier is the level below's.
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override {
    if (op.modifies() && isConst()) throwConstException(constInstanceMessage);
    if (auto const* entry = ById<levelReflections<Record>>::find(op.attributeId)) {
      // A handle made on no record never reads through, whatever it is asked.
      if (!recordRaw()) throwTypeException(Record::zelBareName);
      if (entry->keyedOp) return entry->keyedOp(*self(), op, key, value, entry->name, entry->row);
      if (key) throwBadIndexAttrException(entry->name);
      return entry->op(*self(), op, value, entry->name, entry->row);
    }
    if constexpr (RecordLevel<typename Record::ZelBase>) {
      Ptr<GenericIf> const below = baseGenericIf();
      if (!below) throwTypeException(Record::zelBareName);
      return below->attributeOp(op, key, value);
    } else {
      return GenericIfEntity::attributeOp(op, key, value);
    }
  }

  // The handle of the level below on the same record (the entity handle itself at the root).
  Ptr<GenericIf> baseGenericIf() override {
    if constexpr (RecordLevel<typename Record::ZelBase>) {
      using Below = typename Record::ZelBase;
      return Ptr<GenericIf>(Below::GenericIf_::make(Ptr<Below>(recordRaw()), isConst()));
    } else {
      return GenericIfEntity::baseGenericIf();
    }
  }
  Ptr<GenericIf const> baseGenericIf() const override {
    return const_cast<RecordHandle*>(this)->baseGenericIf();
  }

  Ptr<GenericIf> clone() override { return make(obj(), isConst()); }
  Ptr<GenericIf const> clone() const { return const_cast<RecordHandle*>(this)->clone(); }

  void notifierIs(Ptr<PtrInterface const> const& notifier) override { handleNotifierIs(notifier); }

  void hasNotificationActiveIs(bool active) override {
    if (active == hasNotificationActive()) return;
    PtrInterface::NotifieeConst::hasNotificationActiveIs(active);
    if (reactor_) reactor_->hasNotificationActiveIs(active);
  }

  void zelDoZombieReactors(bool zombie) override {
    if (zombie == zelMarkedForDeletion()) return;
    if (reactor_) reactor_->zelDoZombieReactors(zombie);
    zelMarkedForDeletionIs(zombie);
  }

  // The handle's reactor of one attribute: the framework's generic reactor, unless the gate holds
  // the notification back for later delivery.
  void attributeChanged(AttributeId id) {
    if (zelOnAttribute(id, nullptr)) return;
    actsm();
    onAttribute(id);
  }

  // The handle's reactor of one key of keyed row A: the framework's generic reactor with a handle of
  // the key, unless the gate holds it back. The gate counts what it holds back of the row, and the
  // last key is kept: a held-back key alone is delivered as itself, more as the whole attribute.
  template <class A>
  void keyChanged(Name key) {
    KeyedPending& pending = keyedPendingOf(A::id);
    pending.lastKey = key;
    if (zelOnAttribute(A::id, &pending.heldBack)) return;
    actsm();
    Ptr<GenericIf const> keyHandle(Name::_fwkType()->genericIf(&key, isConst()));
    onAttribute(A::id, keyHandle);
  }

  // A pending notification of any level's attribute is delivered; a replay (-1, -2) delivers every
  // level's notifying attributes, the root level's first, and of a keyed row what it held back
  // (the whole attribute for -2).
  void handleNotification(ActivityConfig* config) override {
    static constexpr auto ids = notifyingIds<Record>();
    AttributeId const pending = pendingAttributeId();
    pendingAttributeIdIs(0);
    ActivitySm* const state = actsm();
    if (std::find(ids.begin(), ids.end(), pending) != ids.end()) {
      if (!heldKeysDelivered(pending, false)) attributeChanged(pending);
      return;
    }
    pendingAttributeIdIs(pending);
    PtrInterface::NotifieeConst::handleNotification(config);
    if (pending == -1 || pending == -2) {
      for (AttributeId id : ids) {
        redispatch(state);
        if (!heldKeysDelivered(id, pending == -2)) attributeChanged(id);
      }
    }
  }

  // Iteration over a keyed row (any other identifier is the level below's, or the entity's): from
  // its first key, or from a key's place; a handle on no record walks nothing.
  AttributeIteratorConst attributeIteratorConst(AttributeId id) const override {
    KeyedIteration const* walk = keyedIterationOf(id);
    if (!walk) return baseIteratorConst(id);
    return AttributeIteratorConst{Ptr<GenericIf const>(this), id, walk->start(recordRaw())};
  }
  AttributeIteratorConst attributeIteratorKeyConst(AttributeId id, Ptr<GenericIf const> const& key) const override {
    KeyedIteration const* walk = keyedIterationOf(id);
    if (!walk) return GenericIfEntity::attributeIteratorKeyConst(id, key);
    if (!key) throwTypeException("name");
    Name const& name = *static_cast<Name const*>(key->voidPtrIs(Ptr<ZelType const>(Name::_fwkType())));
    return AttributeIteratorConst{Ptr<GenericIf const>(this), id, walk->startAt(recordRaw(), name)};
  }
  Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& iterator) override {
    KeyedIteration const* walk = keyedIterationOf(iterator.attributeId);
    if (!walk) return GenericIfEntity::attributeIterator_iterObj(iterator);
    return iterator.state ? walk->object(iterator.state, isConst()) : Ptr<GenericIf>();
  }
  Ptr<GenericIf const> attributeIterator_iterObj(AttributeIteratorConst const& iterator) const override {
    return const_cast<RecordHandle*>(this)->attributeIterator_iterObj(iterator);
  }
  void* attributeIterator_iterInc(AttributeIteratorConst const& iterator) const override {
    KeyedIteration const* walk = keyedIterationOf(iterator.attributeId);
    if (!walk) return GenericIfEntity::attributeIterator_iterInc(iterator);
    if (iterator.state) walk->advance(iterator.state);
    return nullptr;
  }
  Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& iterator) const override {
    auto const* entry = keyedEntryOf(iterator.attributeId);
    if (!entry) return GenericIfEntity::attributeIterator_iterKey(iterator);
    return iterator.state ? entry->iteration->key(iterator.state, entry->name) : Ptr<GenericIf const>();
  }
  void* attributeIterator_iterClone(AttributeIteratorConst const& iterator) const override {
    KeyedIteration const* walk = keyedIterationOf(iterator.attributeId);
    if (!walk) return GenericIfEntity::attributeIterator_iterClone(iterator);
    return iterator.state ? walk->clone(iterator.state) : nullptr;
  }
  bool attributeIterator_nonNull(AttributeIteratorConst const& iterator) const override {
    KeyedIteration const* walk = keyedIterationOf(iterator.attributeId);
    if (!walk) return GenericIfEntity::attributeIterator_nonNull(iterator);
    return iterator.state && walk->nonNull(iterator.state);
  }
  void* attributeIterator_iterDel(AttributeIteratorConst const& iterator) const override {
    KeyedIteration const* walk = keyedIterationOf(iterator.attributeId);
    if (!walk) return GenericIfEntity::attributeIterator_iterDel(iterator);
    if (iterator.state) walk->release(iterator.state);
    return nullptr;
  }

  // A record made by name from a list of one item, its name. A member template, so that an explicit
  // instantiation of the handle of a record made otherwise instantiates none.
  template <class R = Record>
    requires(R::zelMadeByName)
  static Ptr<GenericIf> genericIfListConstructor(Ptr<GenericIf const> const& arguments) {
    auto const* listHandle = dynamic_cast<List_ const*>(arguments.ptr());
    if (!listHandle) throwTypeException("Zel::GenericIf::List_");
    List const list = *static_cast<List const*>(listHandle->voidPtrIs(Ptr<ZelType const>(List::_fwkType())));
    Ptr<GenericIf const> const first = list.at(0);
    if (!first) throwTypeException("name");
    Name const name = *static_cast<Name const*>(first->voidPtrIs(Ptr<ZelType const>(Name::_fwkType())));
    if (list.size() > 1) throwUnknownArgException(R::zelBareName);
    return ZelType::genericIf(madeByName<R>(name).ptr(), false);
  }

private:
  Self* self() { return static_cast<Self*>(this); }

  // What the gate held back of a keyed row: how many keys, and the last one.
  struct KeyedPending {
    Name lastKey;
    unsigned char heldBack = 0;
  };

  // What the gate held back of the keyed row of `id`, made on its first key.
  KeyedPending& keyedPendingOf(AttributeId id) {
    if (!keyedPending_) keyedPending_ = std::make_unique<KeyedPending[]>(levelKeyedCount<Record>);
    return keyedPending_[keyedIndexOf<Record>(id)];
  }

  // The keyed row of `id` among this level's reflections, or null.
  static Reflection<Self> const* keyedEntryOf(AttributeId id) {
    auto const* entry = ById<levelReflections<Record>>::find(id);
    return entry && entry->iteration ? entry : nullptr;
  }
  static KeyedIteration const* keyedIterationOf(AttributeId id) {
    auto const* entry = keyedEntryOf(id);
    return entry ? entry->iteration : nullptr;
  }
  AttributeIteratorConst baseIteratorConst(AttributeId id) const { return GenericIfEntity::attributeIteratorConst(id); }

  // The delivery of what the gate held back of the keyed row of `id`: one key as itself, more (or
  // any with `whole`) as the attribute. False when `id` is not a keyed row's.
  bool heldKeysDelivered(AttributeId id, bool whole) {
    if constexpr (levelKeyedCount<Record> == 0) {
      return false;
    } else {
      if (!keyedEntryOf(id)) return false;
      KeyedPending& pending = keyedPendingOf(id);
      Name const key = pending.lastKey;
      unsigned char const held = pending.heldBack;
      pending.heldBack = 0;
      if (held > 1 || whole) {
        onAttribute(id);
      } else if (held == 1) {
        keyedDelivered(id, key);
      }
      return true;
    }
  }
  // The keyed reactor of `id` again, through the generated member of its row (which asks the gate).
  void keyedDelivered(AttributeId id, Name const& key) {
    forEachRow<Record>([&]<class A>(A, char const*) {
      if constexpr (requires { A::keyedReactor; }) {
        if (A::id == id) keyChanged<A>(key);
      }
    });
  }

  void handleNotifierIs(Ptr<PtrInterface const> const& notifier) {
    Ptr<PtrInterface const> const typed(dynamic_cast<Record const*>(notifier.ptr()));
    if (reactor_) reactor_->notifierIs(typed);
    PtrInterface::NotifieeConst::notifierIs(typed);
    registeredFlagIs(false);
  }

  Ptr<Reactor> reactor_;
  std::unique_ptr<KeyedPending[]> keyedPending_;
};

template <class Level, class Base>
using HandleReactors = typename Level::template ZelHandleReactors<Base>;

template <class Record>
using HandleBase =
    typename StackedLevels<Record, HandleReactors, RecordHandle<Record, typename Record::GenericIf_>>::Type;

} // namespace Zel::Runtime
