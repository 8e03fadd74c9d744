// The type registry: type objects (ZelType), attribute descriptors (ZelAttr) and the built-in types.
//
// A type object describes one type for the whole process: its name and bound full path, its base and
// derived types, its kind flags, constructor arguments and attributes, and it makes entities and
// reflection handles. Type objects are made once by their type accessor and never freed.
//
// Attributes live in two places on a type: the attribute table (a ZelAttr reached through
// type_Attr(), holding the type's descriptors by name) and the attribute queue (declaration order).
// attributeQEnq puts a descriptor in both, so a descriptor queued on a type is always found by name.
#pragma once

#include <Zel/Entity.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>
#include <Zel/String.h>

#include <cstdint>
#include <map>
#include <vector>

namespace Zel {

class Dir;
class GenericIf;
class ZelAttr;
class ZelType;

namespace NboAttrLog {
class In;
class Out;
} // namespace NboAttrLog

// An ordered queue of counted elements. Iterators hold a position, so the queue may grow while one
// walks it; the walk then also visits what was appended.
template <class Tag, class Index, class T>
class LinkQueue {
public:
  class IteratorConst {
  public:
    IteratorConst() = default;
    IteratorConst(LinkQueue const* queue, Index position) : queue_(queue), position_(position) {}

    bool atEnd() const { return !queue_ || position_ >= queue_->members(); }
    explicit operator bool() const { return !atEnd(); }
    Ptr<T> ptr() const { return atEnd() ? Ptr<T>() : queue_->items_[position_]; }
    T* operator->() const { return queue_->items_[position_].ptr(); }
    T& operator*() const { return *queue_->items_[position_]; }
    Index index() const { return position_; }
    IteratorConst& operator++() {
      if (!atEnd()) ++position_;
      return *this;
    }
    IteratorConst operator++(int) {
      IteratorConst before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(IteratorConst const& a, IteratorConst const& b) {
      return (a.atEnd() && b.atEnd()) || (a.queue_ == b.queue_ && a.position_ == b.position_);
    }

  private:
    LinkQueue const* queue_ = nullptr;
    Index position_ = 0;
  };

  Index members() const { return static_cast<Index>(items_.size()); }
  bool empty() const { return items_.empty(); }
  IteratorConst iterator() const { return IteratorConst(this, 0); }
  IteratorConst begin() const { return iterator(); }
  IteratorConst end() const { return IteratorConst(this, members()); }
  Ptr<T> at(Index index) const { return index < members() ? items_[index] : Ptr<T>(); }
  Ptr<T> front() const { return at(0); }

  void enq(Ptr<T> const& item) { items_.push_back(item); }
  Ptr<T> deq() {
    if (items_.empty()) return Ptr<T>();
    Ptr<T> first = items_.front();
    items_.erase(items_.begin());
    return first;
  }
  // Removes the element at the index; false when there is none.
  bool del(Index index) {
    if (index >= members()) return false;
    items_.erase(items_.begin() + index);
    return true;
  }
  void clear() { items_.clear(); }

private:
  std::vector<Ptr<T>> items_;
};

// The kind flags of a type object.
class ZelTypeFlags {
public:
  static constexpr std::uint32_t isValueBit = 0x1;
  static constexpr std::uint32_t isEnumTypeBit = 0x2;
  static constexpr std::uint32_t isEntityBit = 0x4;
  static constexpr std::uint32_t hasGenericIfSupportBit = 0x8;

  constexpr ZelTypeFlags() = default;
  constexpr explicit ZelTypeFlags(std::uint32_t bits) : bits_(bits) {}
  constexpr std::uint32_t value() const { return bits_; }
  constexpr bool has(std::uint32_t bit) const { return (bits_ & bit) != 0; }
  constexpr ZelTypeFlags with(std::uint32_t bit, bool set) const {
    return ZelTypeFlags(set ? (bits_ | bit) : (bits_ & ~bit));
  }
  friend constexpr bool operator==(ZelTypeFlags, ZelTypeFlags) = default;

private:
  std::uint32_t bits_ = 0;
};

// One attribute descriptor, and at the same time an attribute scope: the table of a type object is
// a ZelAttr whose members are the type's attributes by name.
class ZelAttr : public PtrInterface {
public:
  // Two flag words; their meaning is the framework's, the registration passes constants.
  class AttrFlags {
  public:
    constexpr AttrFlags() = default;
    constexpr AttrFlags(std::uint32_t first, std::uint32_t second = 0) : first_(first), second_(second) {}
    constexpr std::uint32_t first() const { return first_; }
    constexpr std::uint32_t second() const { return second_; }
    friend constexpr bool operator==(AttrFlags, AttrFlags) = default;

  private:
    std::uint32_t first_ = 0;
    std::uint32_t second_ = 0;
  };

  // At most 0x3f. Built from an unsigned number with a range test.
  class ZelAttrIntrospectionFlags {
  public:
    constexpr ZelAttrIntrospectionFlags() = default;
    // Raises RangeException "ZelAttrIntrospectionFlags::value > 0x3f not allowed" above 0x3f.
    ZelAttrIntrospectionFlags(unsigned int value);
    constexpr unsigned int value() const { return value_; }
    friend constexpr bool operator==(ZelAttrIntrospectionFlags, ZelAttrIntrospectionFlags) = default;

  private:
    unsigned int value_ = 0;
  };

  // A scope without a type of its own (a type object's attribute table).
  ZelAttr(Name name, ZelType* owner);
  // A descriptor: name, attribute type, the type that declares it, the key and second attributes
  // (plain pointers, not counted: they belong to a table that lives as long as the type), flags, id.
  ZelAttr(Name name, Ptr<ZelType> const& type, ZelType* owner, ZelAttr* key, ZelAttr* second,
          AttrFlags const& flags, AttributeId id);
  ~ZelAttr() override;

  // --- the scope: members by name ---
  // The member of that name, or null. Counts one read on the member found.
  Ptr<ZelAttr> attr(Name const& name);
  Ptr<ZelAttr const> attr(Name const& name) const;
  // Removes the member of that name and returns it (null when there was none).
  Ptr<ZelAttr> attrDel(Name const& name);
  // Makes a new member (replacing one of the same name) owned by this scope's type and returns it.
  Ptr<ZelAttr> attrIs(Name const& name, Ptr<ZelType> const& type, ZelAttr* key, ZelAttr* second,
                      AttrFlags const& flags, AttributeId id);
  // Enters an existing descriptor under its own name, replacing one of the same name.
  void attrEnter(Ptr<ZelAttr> const& attr);
  std::size_t attrCount() const { return members_.size(); }
  // The members in name order.
  std::vector<Ptr<ZelAttr>> attrs() const;

  // A copy of this descriptor that belongs to the given type (everything but the owner is copied).
  virtual Ptr<ZelAttr> cloneForType(Ptr<ZelType> const& type) const;

  // --- the descriptor ---
  Name const& name() const { return name_; }
  AttributeId id() const { return id_; }
  Ptr<ZelType> type() const { return type_; }
  ZelType* owner() const { return owner_; }
  ZelAttr* key() const { return key_; }
  ZelAttr* second() const { return second_; }
  AttrFlags const& flags() const { return flags_; }
  void flagsIs(AttrFlags const& flags) { flags_ = flags; }

  Ptr<ZelType> keyType() const { return keyType_; }
  void keyTypeIs(Ptr<ZelType> const& keyType) { keyType_ = keyType; }
  Name const& keyName() const { return keyName_; }
  void keyNameIs(Name const& keyName) { keyName_ = keyName; }

  void instantiatingArgNameQEnq(Name const& name) { instantiatingArgNames_.push_back(name); }
  void instantiatingArgTypeQEnq(Name const& typeName) { instantiatingArgTypes_.push_back(typeName); }
  std::vector<Name> const& instantiatingArgNames() const { return instantiatingArgNames_; }
  std::vector<Name> const& instantiatingArgTypes() const { return instantiatingArgTypes_; }

  bool elementOption() const { return elementOption_; }
  void elementOptionIs(bool option) { elementOption_ = option; }

  // The introspection flags and the attribute kind are one field under two names.
  unsigned int introspectionFlags() const { return introspection_; }
  void introspectionFlagsIs(ZelAttrIntrospectionFlags flags) { introspection_ = flags.value(); }
  unsigned int attrKind() const { return introspection_; }
  void attrKindIs(unsigned int kind) { introspection_ = kind; }

  // The descriptor this one was cloned from, or null.
  ZelAttr const* clonedFrom() const { return clonedFrom_; }

  std::uint32_t readCount() const { return readCount_; }

private:
  Name name_;
  Ptr<ZelType> type_;
  ZelType* owner_ = nullptr;
  ZelAttr* key_ = nullptr;
  ZelAttr* second_ = nullptr;
  AttrFlags flags_;
  AttributeId id_ = 0;
  Ptr<ZelType> keyType_;
  Name keyName_;
  std::vector<Name> instantiatingArgNames_;
  std::vector<Name> instantiatingArgTypes_;
  bool elementOption_ = true;
  unsigned int introspection_ = 0;
  ZelAttr const* clonedFrom_ = nullptr;
  std::map<std::string, Ptr<ZelAttr>> members_;
  mutable std::uint32_t readCount_ = 0;
};

class ZelType : public Entity {
public:
  using ZelTypeFlags = Zel::ZelTypeFlags;
  struct ZelAttributeQ {};
  struct ZelDerivedTypeQ {};
  using AttributeQueue = LinkQueue<ZelAttributeQ, unsigned int, ZelAttr>;
  using DerivedTypeQueue = LinkQueue<ZelDerivedTypeQ, unsigned int, ZelType>;

  ZelType(Name bareName, ZelType* scope, ZelType* base, ZelTypeFlags const& flags);
  ~ZelType() override;

  // --- the registry ---
  // Binds a type object to its full path ("Hardware::Qurvel::PhyChipId"); a later binding of the same
  // path replaces the earlier one. A null type removes the binding.
  static void typeNodeIs(ZelType const* type, Name const& fullPath);
  // The type object bound to the full path, or null.
  static ZelType* typeNode(Name const& fullPath);
  // The full path this object was last bound to; empty before.
  Name const& fullPath() const { return fullPath_; }
  // The full path when bound, else the bare name.
  Name const& displayName() const { return fullPath_.empty() ? bareName_ : fullPath_; }
  Name const& bareName() const { return bareName_; }

  // --- type-object operations ---
  // Makes an entity of this type by name in a directory; the base makes none (null).
  virtual Ptr<Entity> newEntity(Name const& name, Dir* dir) const;
  // Makes an entity from a creation record's section 3; the base makes none (null).
  virtual Ptr<Entity> newEntity(Ptr<NboAttrLog::In> const& in, Zel_BitSet mask, unsigned int n,
                                PtrInterface* parent) const;
  // Attaches an owned child's attribute-log adapter; the base passes it to the base type, if any.
  virtual void childAttrLogIs(Ptr<ZelAttr const> const& attr, Ptr<PtrInterface> const& child,
                              Ptr<NboAttrLog::Out> const& out) const;
  // What reached this type object's own childAttrLogIs last, and how often: a derived type's hand-on
  // to its base is seen here.
  struct ChildAttrLogCall {
    unsigned long count = 0;
    ZelAttr const* attr = nullptr;
    PtrInterface const* child = nullptr;
    NboAttrLog::Out const* out = nullptr;
  };
  ChildAttrLogCall const& childAttrLogCall() const { return childAttrLogCall_; }
  // Reflection handle makers. The base versions make none (null).
  virtual Ptr<GenericIf> genericIf(void const* value, bool isConst) const;
  virtual Ptr<GenericIf> genericIf(GenericIf const* arguments, bool isConst) const;
  virtual Ptr<GenericIf> genericIf(String8 const& text, bool isConst) const;
  virtual Ptr<GenericIf> genericIf_(PtrInterface* object, bool isConst) const;
  // Called after a kind flag changed. The base counts the calls.
  virtual void typeFlagsDoEmbeddedWriteConstraints();

  // The handle of the object's own class (through its fwkType()); null for null or an untyped object.
  static Ptr<GenericIf> genericIf(PtrInterface* object, bool isConst);

  // --- the base and the derived types ---
  // The base type; counts one read on this type object.
  ZelType* base() const;
  // The same without counting.
  ZelType* baseRaw() const { return base_; }
  ZelType* scope() const { return scope_; }
  void derivedTypeQEnq(Ptr<ZelType> const& derived) { derivedTypes_.enq(derived); }
  DerivedTypeQueue const& derivedTypeQ() const { return derivedTypes_; }

  // --- kind flags, size ---
  ZelTypeFlags typeFlags() const { return flags_; }
  void typeFlagsIs(ZelTypeFlags const& flags);
  void sizeIs(unsigned int size) { size_ = size; }
  unsigned int size() const { return size_; }
  bool isValue() const { return flags_.has(ZelTypeFlags::isValueBit); }
  void isValueIs(bool value) { flagIs(ZelTypeFlags::isValueBit, value); }
  bool isEnumType() const { return flags_.has(ZelTypeFlags::isEnumTypeBit); }
  void isEnumTypeIs(bool enumType) { flagIs(ZelTypeFlags::isEnumTypeBit, enumType); }
  bool isEntity() const { return flags_.has(ZelTypeFlags::isEntityBit); }
  void isEntityIs(bool entity) { flagIs(ZelTypeFlags::isEntityBit, entity); }
  bool hasGenericIfSupport() const { return flags_.has(ZelTypeFlags::hasGenericIfSupportBit); }
  void hasGenericIfSupportIs(bool support) { flagIs(ZelTypeFlags::hasGenericIfSupportBit, support); }
  unsigned long typeFlagsConstraintCalls() const { return constraintCalls_; }

  // --- constructor arguments (two queues kept in step by the registration) ---
  void constructorArgNameQEnq(Name const& name) { constructorArgNames_.push_back(name); }
  void constructorArgTypeQEnq(Name const& typeName) { constructorArgTypes_.push_back(typeName); }
  std::vector<Name> const& constructorArgNames() const { return constructorArgNames_; }
  std::vector<Name> const& constructorArgTypes() const { return constructorArgTypes_; }

  // --- attributes ---
  // The attribute table; counts one read on this type object.
  ZelAttr* type_Attr();
  ZelAttr const* type_Attr() const;
  void type_AttrIs(Ptr<ZelAttr> const& table);
  // Appends to the queue and enters the descriptor in the table under its name.
  void attributeQEnq(Ptr<ZelAttr> const& attr);
  AttributeQueue const& attributeQ() const { return attributes_; }
  AttributeQueue::IteratorConst attributeQIterator() const { return attributes_.iterator(); }
  // The first queued descriptor with that identifier, or null.
  ZelAttr* attributeOfId(AttributeId id) const;

  void valAttrIs(ZelAttr* attr) { valAttr_ = attr; }
  ZelAttr* valAttr() const { return valAttr_; }
  void defaultCollectionIs(Ptr<ZelAttr> const& attr) { defaultCollection_ = attr; }
  Ptr<ZelAttr> defaultCollection() const { return defaultCollection_; }

private:
  void flagIs(std::uint32_t bit, bool set);

  Name bareName_;
  Name fullPath_;
  ZelType* scope_ = nullptr;
  ZelType* base_ = nullptr;
  ZelTypeFlags flags_;
  unsigned int size_ = 0;
  unsigned long constraintCalls_ = 0;
  mutable ChildAttrLogCall childAttrLogCall_;
  std::vector<Name> constructorArgNames_;
  std::vector<Name> constructorArgTypes_;
  Ptr<ZelAttr> table_;
  AttributeQueue attributes_;
  DerivedTypeQueue derivedTypes_;
  ZelAttr* valAttr_ = nullptr;
  Ptr<ZelAttr> defaultCollection_;
};

// The framework's plain value types: bool, unsigned char (U8), unsigned short (U16),
// unsigned int (U32), double and String8. Their handles hold a copy of the value.
template <class T>
struct Builtin {
  static ZelType* _fwkType();
};

template <> struct Builtin<bool> { static ZelType* _fwkType(); };
template <> struct Builtin<unsigned char> { static ZelType* _fwkType(); };
template <> struct Builtin<unsigned short> { static ZelType* _fwkType(); };
template <> struct Builtin<unsigned int> { static ZelType* _fwkType(); };
template <> struct Builtin<double> { static ZelType* _fwkType(); };
template <> struct Builtin<String8> { static ZelType* _fwkType(); };
// Name::_fwkType() under the same pattern.
template <> struct Builtin<Name> { static ZelType* _fwkType(); };

} // namespace Zel
