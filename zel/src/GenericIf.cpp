/*
 * Lets callers read and change attributes by number or name through handles that need not know the
 * object's class. The base handle answers for an object with no attributes: lookups fall back or
 * throw, and iterators end at once. List and entity handles answer the few attributes they know in
 * attributeOp and pass the rest to the base, which throws. Constness travels with the handle, and
 * checkModifiable runs before an operation is looked at further. Notifications go to one hook
 * shared by the whole process.
 */
#include <Zel/GenericIf.h>
#include <Zel/Text.h>

#include <string>

namespace Zel {

namespace {
GenericIf::OnAttributeHook& onAttributeHook() {
  // Made on first use and never deleted, so the hook can still be called while other static
  // objects are being destroyed.
  static auto* const hook = new GenericIf::OnAttributeHook();
  return *hook;
}

std::string decimal(AttributeId id) { return std::to_string(id); }
} // namespace

// Replaces the previous hook; an empty function turns the notifications off.
void GenericIf::onAttributeHookIs(OnAttributeHook hook) { onAttributeHook() = std::move(hook); }

GenericIf::GenericIf(bool isConst) : isConst_(isConst) { registeredFlagIs(true); }

GenericIf::~GenericIf() = default;

ZelType const* GenericIf::type() const { return nullptr; }

void* GenericIf::voidPtrIs(Ptr<ZelType const> const&) const {
  ZelType const* own = type();
  // The base has no object to point to, so it throws whatever type is asked for, with its own
  // type's name as the message when it has one.
  throwTypeException(own ? own->bareName().charPtr() : "Zel::GenericIf");
}

String8 GenericIf::attributeString(AttributeId id) const {
  if (ZelType const* own = type()) {
    if (ZelAttr const* attr = own->attributeOfId(id)) return attr->name().string();
  }
  // A handle without a type, or an id its type does not know, still gets a text: id 7 gives "7".
  // The opposite lookup, attributeId, throws instead.
  return String8(decimal(id));
}

AttributeId GenericIf::attributeId(String8 name) const {
  if (ZelType const* own = type()) {
    if (Ptr<ZelAttr const> attr = own->type_Attr()->attr(Name(name))) return attr->id();
  }
  throwUnknownAttrException(name.charPtr());
}

Ptr<GenericIf> GenericIf::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&, Ptr<GenericIf> const&) {
  // Checked first, so a modifying operation on a const handle reports the constness and not the
  // unknown attribute.
  checkModifiable(op);
  throwUnknownAttrException(decimal(op.attributeId).c_str());
}

String8 GenericIf::strRep() const { return String8(); }

void GenericIf::zelDoZombieReactors(bool zombie) {
  // Repeating the present state does nothing; only a change reaches the setter.
  if (zelMarkedForDeletion() == zombie) return;
  zelMarkedForDeletionIs(zombie);
}

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorConst(AttributeId id) const {
  // The null state is what attributeIterator_nonNull tests, so a loop over this iterator ends
  // before its first step.
  return AttributeIteratorConst{Ptr<GenericIf const>(this), id, nullptr};
}

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorKeyConst(AttributeId id,
                                                                      Ptr<GenericIf const> const&) const {
  // The key is ignored: with nothing to iterate, no starting point matters.
  return AttributeIteratorConst{Ptr<GenericIf const>(this), id, nullptr};
}

Ptr<GenericIf> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const&) { return Ptr<GenericIf>(); }

Ptr<GenericIf const> GenericIf::attributeIterator_iterObj(AttributeIteratorConst const& iterator) const {
  return const_cast<GenericIf*>(this)->attributeIterator_iterObj(iterator);
}

void* GenericIf::attributeIterator_iterInc(AttributeIteratorConst const&) const { return nullptr; }
Ptr<GenericIf const> GenericIf::attributeIterator_iterKey(AttributeIteratorConst const&) const {
  return Ptr<GenericIf const>();
}
void* GenericIf::attributeIterator_iterClone(AttributeIteratorConst const&) const { return nullptr; }
bool GenericIf::attributeIterator_nonNull(AttributeIteratorConst const& iterator) const {
  return iterator.state != nullptr;
}
void* GenericIf::attributeIterator_iterDel(AttributeIteratorConst const&) const { return nullptr; }

GenericIf::AttributeIteratorConst GenericIf::attributeIterator(AttributeId id) { return attributeIteratorConst(id); }

GenericIf::AttributeIteratorConst GenericIf::attributeIteratorKey(AttributeId id, Ptr<GenericIf const> const& key) {
  return attributeIteratorKeyConst(id, key);
}

Ptr<GenericIf> GenericIf::clone() { return Ptr<GenericIf>(); }

Ptr<GenericIf const> GenericIf::clone() const { return const_cast<GenericIf*>(this)->clone(); }

void GenericIf::onAttribute(AttributeId id) {
  // An empty hook is skipped, since calling an empty std::function throws. The null third argument
  // marks a change that has no key.
  if (auto const& hook = onAttributeHook()) hook(*this, id, nullptr);
}

void GenericIf::onAttribute(AttributeId id, Ptr<GenericIf const>& key) {
  if (auto const& hook = onAttributeHook()) hook(*this, id, key.ptr());
}

ActivityConfig* GenericIf::zelFwkActivity() { return PtrInterface::Notifiee::zelFwkActivity(); }
ActivitySm* GenericIf::actsm() { return PtrInterface::Notifiee::actsm(); }

void GenericIf::throwConstException(char const* what) { throw ConstException(what ? what : ""); }
void GenericIf::throwTypeException(char const* what) { throw TypeException(what ? what : ""); }
void GenericIf::throwBadIndexAttrException(char const* what) { throw BadIndexAttrException(what ? what : ""); }
void GenericIf::throwOpNotSupportedException(char const* what, AttributeOp::OpId op, bool isConst) {
  throw OpNotSupportedException(what ? what : "", what ? what : "", op, isConst);
}
void GenericIf::throwUnknownArgException(char const* what) { throw UnknownArgException(what ? what : ""); }
void GenericIf::throwUnknownAttrException(char const* what) { throw UnknownAttrException(what ? what : ""); }

void GenericIf::checkModifiable(AttributeOp const& op) const {
  // Operations that do not modify pass on const handles too.
  if (op.modifies() && isConst_) throwConstException(constInstanceMessage);
}

// --- lists ---------------------------------------------------------------------------------------

ZelType const* GenericIf::List_::type() const { return List::_fwkType(); }

void* GenericIf::List_::voidPtrIs(Ptr<ZelType const> const& type) const {
  // Only the list type itself is accepted; an entity handle, by contrast, also accepts the bases
  // of its entity's type.
  if (type.ptr() != List::_fwkType()) throwTypeException("Zel::GenericIf::List");
  return const_cast<List*>(&list_);
}

Ptr<GenericIf> GenericIf::List_::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                             Ptr<GenericIf> const& value) {
  checkModifiable(op);
  // The member count is the one operation a list answers itself, under attribute 0. A get on
  // attribute 0 goes on to the base and throws UnknownAttrException with "0".
  if (op.attributeId == 0 && op.opId == AttributeOp::memberCount) {
    unsigned int const count = static_cast<unsigned int>(list_.size());
    return Builtin<unsigned int>::_fwkType()->genericIf(&count, isConst());
  }
  return GenericIf::attributeOp(op, key, value);
}

String8 GenericIf::List_::strRep() const {
  std::string text = "[";
  for (std::size_t i = 0; i < list_.size(); ++i) {
    if (i) text += ", ";
    // A null element is written as null, so a list of x, a null and y gives "[x, null, y]". An
    // empty list gives "[]".
    text += list_[i] ? list_[i]->strRep().stdString() : "null";
  }
  text += "]";
  return String8(std::move(text));
}

Ptr<GenericIf> GenericIf::List_::clone() { return new List_(list_, isConst()); }

// --- counted objects and entities ----------------------------------------------------------------

Ptr<GenericIf> GenericIfPtrInterface::baseGenericIf() { return Ptr<GenericIf>(); }
Ptr<GenericIf const> GenericIfPtrInterface::baseGenericIf() const { return Ptr<GenericIf const>(); }

GenericIfEntity::GenericIfEntity(Ptr<Entity> const& entity, bool isConst) : GenericIfPtrInterface(isConst) {
  // A null entity leaves the handle without a notifier. strRep then gives an empty string, and
  // reading the name throws TypeException.
  if (entity) notifierIs(Ptr<PtrInterface const>(entity.ptr()));
}

GenericIfEntity::~GenericIfEntity() = default;

// The result is null both for a handle without a notifier and for one whose notifier is not an
// Entity, so callers test it before use.
Entity const* GenericIfEntity::entityRaw() const { return dynamic_cast<Entity const*>(notifierRaw()); }

ZelType const* GenericIfEntity::type() const { return Entity::_fwkType(); }

// The entity base's type, and the entity's own type and its bases: a handle on a Fru::Gpo answers
// for Fru::Gpo as well as for Zel::Entity.
void* GenericIfEntity::voidPtrIs(Ptr<ZelType const> const& type) const {
  Entity const* entity = entityRaw();
  // The entity base's type is accepted before the entity is looked at, so a handle on no entity
  // returns a null pointer for it instead of throwing.
  bool known = type.ptr() == GenericIfEntity::type();
  // Climbs from the entity's own type through its bases and stops at the first match. Without an
  // entity the loop does not run.
  for (ZelType const* t = entity ? entity->fwkType() : nullptr; t && !known; t = t->baseRaw()) known = t == type.ptr();
  if (!known) {
    ZelType const* own = GenericIfEntity::type();
    throwTypeException(own ? own->bareName().charPtr() : "Entity");
  }
  // Whichever type matched, the address is that of the Entity part, so the receiver must convert
  // the pointer back to Entity before going to a derived class.
  return const_cast<Entity*>(entity);
}

String8 GenericIfEntity::attributeString(AttributeId id) const {
  // These names are fixed here and must stay matched with those in attributeId, so that a name
  // turned into an id and back comes out the same.
  switch (id) {
  case nameId:
    return String8("name");
  case zelNboAttrLogSaForMsgChannelId:
    return String8("zelNboAttrLogSaForMsgChannel");
  case Entity::zelHasAttrLogInterfaceId:
    return String8("zelHasAttrLogInterface");
  default:
    return GenericIf::attributeString(id);
  }
}

AttributeId GenericIfEntity::attributeId(String8 name) const {
  if (name.stdString() == "name") return nameId;
  if (name.stdString() == "zelNboAttrLogSaForMsgChannel") return zelNboAttrLogSaForMsgChannelId;
  if (name.stdString() == "zelHasAttrLogInterface") return Entity::zelHasAttrLogInterfaceId;
  return GenericIf::attributeId(std::move(name));
}

Ptr<GenericIf> GenericIfEntity::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                            Ptr<GenericIf> const& value) {
  checkModifiable(op);
  // zelNboAttrLogSaForMsgChannel is left out: it can be translated between name and id, but an
  // operation on it ends in the base's UnknownAttrException.
  bool const own = op.attributeId == nameId || op.attributeId == Entity::zelHasAttrLogInterfaceId;
  if (!own) return GenericIf::attributeOp(op, key, value);
  String8 const attrName = attributeString(op.attributeId);
  Entity const* entity = entityRaw();
  // A handle made on no entity (or on an object of another class) never reads through.
  if (!entity) throwTypeException("Entity");
  if (key) throwBadIndexAttrException(attrName.charPtr());
  // The checks run in a fixed order: constness, entity, key, operation. A modifying operation on
  // the name therefore throws ConstException through a const handle, and gets as far as this line
  // through a modifiable one on an entity without a key.
  if (op.opId != AttributeOp::get) throwOpNotSupportedException(attrName.charPtr(), op.opId, false);
  if (op.attributeId == nameId) {
    Name const name = entity->name();
    return Name::_fwkType()->genericIf(&name, isConst());
  }
  bool const hasInterface = entity->zelHasAttrLogInterface();
  return Builtin<bool>::_fwkType()->genericIf(&hasInterface, isConst());
}

String8 GenericIfEntity::strRep() const {
  Entity const* entity = entityRaw();
  // The text is the entity's path, such as "/a/b", not only its own name.
  return entity ? entity->fullName() : String8();
}

Ptr<GenericIf> GenericIfEntity::clone() { return new GenericIfEntity(obj(), isConst()); }

// Another handle on the same object with the same constness, just as clone gives.
Ptr<GenericIf> GenericIfEntity::baseGenericIf() { return new GenericIfEntity(obj(), isConst()); }

Ptr<GenericIf const> GenericIfEntity::baseGenericIf() const {
  return Ptr<GenericIf const>(new GenericIfEntity(obj(), isConst()));
}

} // namespace Zel
