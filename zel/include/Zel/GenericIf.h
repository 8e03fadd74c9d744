// Reflection handles: reading, changing and building values and entities by attribute identifier.
//
// A handle (GenericIf) is a counted reactor with a const flag fixed when it is made. Requests are
// {attribute identifier, operation code} pairs given to attributeOp; codes 128 and above modify and
// are refused on const handles. Value handles hold a copy of their value; entity handles
// (GenericIfEntity) hold the entity as their counted notifier.
#pragma once

#include <Zel/Entity.h>
#include <Zel/Exception.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/String.h>
#include <Zel/Type.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace Zel {

class GenericIf : public PtrInterface::Notifiee {
public:
  struct AttributeOp {
    using OpId = std::int32_t;
    static constexpr OpId get = 0;
    static constexpr OpId memberCount = 1;
    static constexpr OpId changeCounter = 2;
    static constexpr OpId contains = 3;
    static constexpr OpId equality = 100;
    static constexpr OpId set = 128;
    static constexpr OpId del = 129;
    // Codes from here on modify.
    static constexpr OpId firstModifying = 128;

    AttributeId attributeId = 0;
    OpId opId = 0;

    constexpr AttributeOp() = default;
    constexpr AttributeOp(AttributeId id, OpId op) : attributeId(id), opId(op) {}
    // Signed: a negative code reads.
    constexpr bool modifies() const { return opId >= firstModifying; }
    friend constexpr bool operator==(AttributeOp const&, AttributeOp const&) = default;
  };

  // One walk over a collection attribute: the handle walked, the attribute and a state word that
  // belongs to the handle class (null: at the end).
  struct AttributeIteratorConst {
    Ptr<GenericIf const> handle;
    AttributeId attributeId = 0;
    void* state = nullptr;
  };

  class List;
  class List_;

  // Observes every generic reactor call (onAttribute, with the key for collections; null otherwise).
  using OnAttributeHook = std::function<void(GenericIf const& handle, AttributeId id, GenericIf const* key)>;
  static void onAttributeHookIs(OnAttributeHook hook);

  ~GenericIf() override;

  bool isConst() const { return isConst_; }

  // Head of the handle slots.
  // The handle's own type object. The base has none.
  virtual ZelType const* type() const;
  // The address of the held value when `type` is the handle's own type; otherwise the type error
  // with the handle type's name. The base holds nothing and always raises.
  virtual void* voidPtrIs(Ptr<ZelType const> const& type) const;
  // The name of the attribute with that identifier on type(), else the identifier in decimal.
  virtual String8 attributeString(AttributeId id) const;
  // The identifier of the attribute of that name on type(); otherwise the unknown-attribute error.
  virtual AttributeId attributeId(String8 name) const;
  // The base serves only the const test: everything it gets raises the unknown-attribute error with
  // the identifier in decimal, after a modifying code on a const handle raised the const error.
  virtual Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                                     Ptr<GenericIf> const& value);
  virtual String8 strRep() const;
  // Marks the handle for deletion (or clears the mark); the same state does nothing.
  virtual void zelDoZombieReactors(bool zombie);

  // Iteration slots. The base has no collection: every walk starts at its end.
  virtual AttributeIteratorConst attributeIteratorConst(AttributeId id) const;
  virtual AttributeIteratorConst attributeIteratorKeyConst(AttributeId id, Ptr<GenericIf const> const& key) const;
  virtual Ptr<GenericIf> attributeIterator_iterObj(AttributeIteratorConst const& iterator);
  virtual Ptr<GenericIf const> attributeIterator_iterObj(AttributeIteratorConst const& iterator) const;
  virtual void* attributeIterator_iterInc(AttributeIteratorConst const& iterator) const;
  virtual Ptr<GenericIf const> attributeIterator_iterKey(AttributeIteratorConst const& iterator) const;
  virtual void* attributeIterator_iterClone(AttributeIteratorConst const& iterator) const;
  virtual bool attributeIterator_nonNull(AttributeIteratorConst const& iterator) const;
  virtual void* attributeIterator_iterDel(AttributeIteratorConst const& iterator) const;
  // Non-const starters: the const ones.
  AttributeIteratorConst attributeIterator(AttributeId id);
  AttributeIteratorConst attributeIteratorKey(AttributeId id, Ptr<GenericIf const> const& key);

  // A new handle on the same value (or object) with the same const flag; the base makes none.
  virtual Ptr<GenericIf> clone();
  Ptr<GenericIf const> clone() const;

  // Generic reactors: both report to the delivery hook.
  void onAttribute(AttributeId id) override;
  virtual void onAttribute(AttributeId id, Ptr<GenericIf const>& key);
  ActivityConfig* zelFwkActivity() override;
  ActivitySm* actsm() override;

  // Raisers: each raises its kind with the text as message.
  [[noreturn]] static void throwConstException(char const* what);
  [[noreturn]] static void throwTypeException(char const* what);
  [[noreturn]] static void throwBadIndexAttrException(char const* what);
  [[noreturn]] static void throwOpNotSupportedException(char const* what, AttributeOp::OpId op, bool isConst);
  [[noreturn]] static void throwUnknownArgException(char const* what);
  [[noreturn]] static void throwUnknownAttrException(char const* what);
  // "attempting to modify a const instance" when the request modifies and the handle is const.
  void checkModifiable(AttributeOp const& op) const;

  static constexpr char const* constInstanceMessage = "attempting to modify a const instance";

protected:
  // Starts active and registered, with no notifier.
  explicit GenericIf(bool isConst);

private:
  bool const isConst_;
};

// The argument list of the list constructors: item handles in order; an item may be empty.
class GenericIf::List {
public:
  List() = default;
  List(std::initializer_list<Ptr<GenericIf const>> items) : items_(items) {}

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  Ptr<GenericIf const> const& operator[](std::size_t index) const { return items_[index]; }
  // Null past the end.
  Ptr<GenericIf const> at(std::size_t index) const { return index < items_.size() ? items_[index] : nullptr; }
  void push(Ptr<GenericIf const> const& item) { items_.push_back(item); }
  std::vector<Ptr<GenericIf const>> const& items() const { return items_; }

  static ZelType* _fwkType();

private:
  std::vector<Ptr<GenericIf const>> items_;
};

// The handle of a list.
class GenericIf::List_ : public GenericIf {
public:
  List_(List list, bool isConst) : GenericIf(isConst), list_(std::move(list)) {}
  static Ptr<List_> List_Is(List list, bool isConst = false) { return new List_(std::move(list), isConst); }

  List const& list() const { return list_; }
  ZelType const* type() const override;
  void* voidPtrIs(Ptr<ZelType const> const& type) const override;
  // Id 0, code 1: the member count as U32.
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override;
  String8 strRep() const override;
  Ptr<GenericIf> clone() override;

private:
  List list_;
};

// Base of the handles of counted objects: reaches the handle of the imported base type.
class GenericIfPtrInterface : public GenericIf {
public:
  // The handle that answers the inherited and the framework's attributes for the same object.
  // The base gives none.
  virtual Ptr<GenericIf> baseGenericIf();
  virtual Ptr<GenericIf const> baseGenericIf() const;

protected:
  explicit GenericIfPtrInterface(bool isConst) : GenericIf(isConst) {}
};

// Base of the entity handles. The entity is the handle's notifier (counted); a handle without an
// entity is allowed and answers every request on the entity's attributes with the type error.
//
// Framework attributes served here: "name" (id 1, get, Zel::Name), "zelHasAttrLogInterface" (id 154,
// get, bool).
class GenericIfEntity : public GenericIfPtrInterface {
public:
  static constexpr AttributeId nameId = 1;
  static constexpr AttributeId zelNboAttrLogSaForMsgChannelId = 153;

  GenericIfEntity(Ptr<Entity> const& entity, bool isConst);
  ~GenericIfEntity() override;

  static Ptr<GenericIfEntity> GenericIfEntityIs(Ptr<Entity> const& entity, bool isConst) {
    return new GenericIfEntity(entity, isConst);
  }

  // The entity, or null.
  Ptr<Entity> obj() const { return Ptr<Entity>(const_cast<Entity*>(entityRaw())); }
  Entity const* entityRaw() const;

  // Zel::Entity's type object.
  ZelType const* type() const override;
  void* voidPtrIs(Ptr<ZelType const> const& type) const override;
  String8 attributeString(AttributeId id) const override;
  AttributeId attributeId(String8 name) const override;
  Ptr<GenericIf> attributeOp(AttributeOp const& op, Ptr<GenericIf const> const& key,
                             Ptr<GenericIf> const& value) override;
  // The entity's full name, empty without one.
  String8 strRep() const override;
  Ptr<GenericIf> clone() override;
  // The entity handle itself answers the framework attributes: a handle of the same entity.
  Ptr<GenericIf> baseGenericIf() override;
  Ptr<GenericIf const> baseGenericIf() const override;
};

} // namespace Zel
