// How a row reaches its record's field. Most fields sit in the record and are named by member
// pointer, &R::x_. The values a level marks rare (the schema's `rare` flag: timestamps of events
// that seldom happen) sit together in a side object the level makes on their first store, so that a
// record that never sets them does not carry their bytes; until then each reads as the value the
// side object starts with. A row names such a value as
//
//   RareField<R, R::ZelRare, T>{&R::zelRare_, &R::ZelRare::x_}
//
// and fieldRead / fieldWritten serve both ways: a read never makes the side object, a store does.
#pragma once

#include <Zel/Runtime/Value.h>


namespace Zel::Runtime {

// A level's side object of rare values, made on the first store. Until then the holder points at
// the values every side object starts with, so that a read is one load more than a field's and
// takes no branch (a flow-out step reads every value of the record). Whether the object is the
// holder's own is kept in the object, not known from its address: each shared library that
// inlines the holder may have its own copy of the starting values.
template <class Side>
class RareFields {
public:
  RareFields() = default;
  RareFields(RareFields const&) = delete;
  RareFields& operator=(RareFields const&) = delete;
  ~RareFields() {
    if (slot_->made) delete slot_;
  }

  Side const& read() const { return slot_->values; }
  bool made() const { return slot_->made; }
  void make() {
    if (!slot_->made) slot_ = new Slot{{}, true};
  }
  Side& written() {
    make();
    return const_cast<Slot*>(slot_)->values;  // the holder's own, made above
  }

private:
  struct Slot {
    Side values;
    bool made;
  };
  static inline Slot const starting{{}, false};
  Slot const* slot_ = &starting;
};

template <class Owner, class Side, class T>
struct RareField {
  RareFields<Side> Owner::*holder;
  T Side::*member;
};

template <class Owner, class Side, class T>
struct MemberTraits<RareField<Owner, Side, T>> {
  using OwnerType = Owner;
  using Type = T;
};
// A row's template argument of class type is a const object.
template <class Owner, class Side, class T>
struct MemberTraits<RareField<Owner, Side, T> const> : MemberTraits<RareField<Owner, Side, T>> {};

// The record may be of a level above the field's.
template <class Record, class Owner, class T>
[[gnu::always_inline]] inline T const& fieldRead(Record const& record, T Owner::*field) {
  return record.*field;
}
template <class Record, class Owner, class T>
[[gnu::always_inline]] inline T& fieldWritten(Record& record, T Owner::*field) {
  return record.*field;
}
// Whether a row's field is a rare value; whether its side object is still to be made, and its
// making: a mutator makes it out of line, so that its way for an unchanged value stays short.
template <class Field>
inline constexpr bool isRareField = false;
template <class Owner, class Side, class T>
inline constexpr bool isRareField<RareField<Owner, Side, T>> = true;
template <class Owner, class Side, class T>
inline constexpr bool isRareField<RareField<Owner, Side, T> const> = true;

template <class Record, class Owner, class Side, class T>
[[gnu::always_inline]] inline bool fieldUnmade(Record const& record, RareField<Owner, Side, T> field) {
  return !(static_cast<Owner const&>(record).*field.holder).made();
}
template <class Record, class Owner, class Side, class T>
void fieldMade(Record& record, RareField<Owner, Side, T> field) {
  (static_cast<Owner&>(record).*field.holder).make();
}

template <class Record, class Owner, class Side, class T>
[[gnu::always_inline]] inline T const& fieldRead(Record const& record, RareField<Owner, Side, T> field) {
  return (static_cast<Owner const&>(record).*field.holder).read().*field.member;
}
template <class Record, class Owner, class Side, class T>
[[gnu::always_inline]] inline T& fieldWritten(Record& record, RareField<Owner, Side, T> field) {
  return (static_cast<Owner&>(record).*field.holder).written().*field.member;
}

} // namespace Zel::Runtime
