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
#include <Zel/Runtime/Reactors.h>
#include <Zel/Runtime/RowTable.h>
#include <Zel/Type.h>

#include <algorithm>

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

  // A pending notification of any level's attribute is delivered; a replay (-1, -2) delivers every
  // level's notifying attributes, the root level's first.
  void handleNotification(ActivityConfig* config) override {
    static constexpr auto ids = notifyingIds<Record>();
    AttributeId const pending = pendingAttributeId();
    pendingAttributeIdIs(0);
    ActivitySm* const state = actsm();
    if (std::find(ids.begin(), ids.end(), pending) != ids.end()) {
      attributeChanged(pending);
      return;
    }
    pendingAttributeIdIs(pending);
    PtrInterface::NotifieeConst::handleNotification(config);
    if (pending == -1 || pending == -2) {
      for (AttributeId id : ids) {
        redispatch(state);
        attributeChanged(id);
      }
    }
  }

private:
  Self* self() { return static_cast<Self*>(this); }

  void handleNotifierIs(Ptr<PtrInterface const> const& notifier) {
    Ptr<PtrInterface const> const typed(dynamic_cast<Record const*>(notifier.ptr()));
    if (reactor_) reactor_->notifierIs(typed);
    PtrInterface::NotifieeConst::notifierIs(typed);
    registeredFlagIs(false);
  }

  Ptr<Reactor> reactor_;
};

template <class Level, class Base>
using HandleReactors = typename Level::template ZelHandleReactors<Base>;

template <class Record>
using HandleBase =
    typename StackedLevels<Record, HandleReactors, RecordHandle<Record, typename Record::GenericIf_>>::Type;

} // namespace Zel::Runtime
