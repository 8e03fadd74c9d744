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

#include <memory>

namespace Zel::Runtime {

// A level's side object of rare values, made on the first store.
template <class Side>
class RareFields {
public:
  Side const& read() const { return side_ ? *side_ : starting; }
  Side& written() {
    if (!side_) side_ = std::make_unique<Side>();
    return *side_;
  }

private:
  static inline Side const starting{};
  std::unique_ptr<Side> side_;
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
template <class Record, class Owner, class Side, class T>
[[gnu::always_inline]] inline T const& fieldRead(Record const& record, RareField<Owner, Side, T> field) {
  return (static_cast<Owner const&>(record).*field.holder).read().*field.member;
}
template <class Record, class Owner, class Side, class T>
[[gnu::always_inline]] inline T& fieldWritten(Record& record, RareField<Owner, Side, T> field) {
  return (static_cast<Owner&>(record).*field.holder).written().*field.member;
}

} // namespace Zel::Runtime
