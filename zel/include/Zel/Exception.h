// The framework's exception kinds.
//
// Every kind is a distinct, direct subclass of Zel::Exception, so that a handler written for one kind
// (the readers catch RangeException around conversions, the owning directories NameInUseException)
// never catches another by accident.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace Zel {

class String8;

class Exception : public std::exception {
public:
  // Names the kind of an exception: what a Zel::Expect scope announces it expects.
  enum Id : int {
    unknownId = 0,
    internalId = 1,
    rangeId = 12,
    nameInUseId = 16,
    attrLogRecordId = 48,
    attrLogEntityId = 49,
    entityIdUnavailableId = 50,
    noImplementationId = 51,
    readOnlyId = 52,
    conversionId = 53,
    reflectionId = 64,
  };

  // One bit per Id; all zero means "no particular kind".
  class IdBitArray {
  public:
    IdBitArray() : bits_(0) {}
    explicit IdBitArray(std::uint64_t bits) : bits_(bits) {}
    bool has(Id id) const { return (bits_ >> (static_cast<unsigned>(id) & 63u)) & 1u; }
    IdBitArray& add(Id id) {
      bits_ |= std::uint64_t{1} << (static_cast<unsigned>(id) & 63u);
      return *this;
    }
    std::uint64_t bits() const { return bits_; }

  private:
    std::uint64_t bits_;
  };

  explicit Exception(std::string message, IdBitArray ids = IdBitArray())
      : message_(std::move(message)), ids_(ids) {}

  char const* what() const noexcept override { return message_.c_str(); }
  std::string const& message() const { return message_; }
  IdBitArray const& idBitArray() const { return ids_; }
  virtual Id id() const { return unknownId; }

private:
  std::string message_;
  IdBitArray ids_;
};

#define ZEL_DECLARE_EXCEPTION(Kind, kindId)   \
  class Kind : public Exception {             \
  public:                                     \
    using Exception::Exception;               \
    Id id() const override { return kindId; } \
  }

ZEL_DECLARE_EXCEPTION(RangeException, rangeId);
ZEL_DECLARE_EXCEPTION(NameInUseException, nameInUseId);
ZEL_DECLARE_EXCEPTION(AttrLogEntityException, attrLogEntityId);
ZEL_DECLARE_EXCEPTION(AttrLogRecordException, attrLogRecordId);
ZEL_DECLARE_EXCEPTION(EntityIdUnavailableException, entityIdUnavailableId);
ZEL_DECLARE_EXCEPTION(NoImplementationException, noImplementationId);
ZEL_DECLARE_EXCEPTION(InternalException, internalId);
ZEL_DECLARE_EXCEPTION(ReadOnlyException, readOnlyId);
ZEL_DECLARE_EXCEPTION(ConversionException, conversionId);

// Reflection errors, one kind each (raised by the Zel::GenericIf raisers).
ZEL_DECLARE_EXCEPTION(ConstException, reflectionId);
ZEL_DECLARE_EXCEPTION(TypeException, reflectionId);
ZEL_DECLARE_EXCEPTION(BadIndexAttrException, reflectionId);
ZEL_DECLARE_EXCEPTION(UnknownArgException, reflectionId);
ZEL_DECLARE_EXCEPTION(UnknownAttrException, reflectionId);

#undef ZEL_DECLARE_EXCEPTION

class OpNotSupportedException : public Exception {
public:
  OpNotSupportedException(std::string message, std::string what, int opId, bool isConst)
      : Exception(std::move(message)), operand_(std::move(what)), opId_(opId), isConst_(isConst) {}
  Id id() const override { return reflectionId; }
  std::string const& operand() const { return operand_; }
  int opId() const { return opId_; }
  bool isConst() const { return isConst_; }

private:
  std::string operand_;
  int opId_;
  bool isConst_;
};

// Raisers. They never return.
[[noreturn]] void throwRangeException(char const* message);
[[noreturn]] void throwRangeException(std::string const& message);
[[noreturn]] void throwNameInUseException(std::string const& message);
[[noreturn]] void throwInternalException(std::string const& message);
[[noreturn]] void throwNoImplementationException(std::string const& message);
[[noreturn]] void throwAttrLogEntityException(std::string const& message = "Entity is the wrong type");
[[noreturn]] void throwAttrLogRecordException(std::string const& message);
[[noreturn]] void throwEntityIdUnavailableException(std::string const& message);

} // namespace Zel
