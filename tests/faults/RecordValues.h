// Values for every attribute of a record, taken from the record's own attribute table: each
// settable attribute of every level gets a value made from its identifier and a round number (two
// rounds differ wherever the type leaves room: a two-enumerator enumeration has one value besides its
// default), and each owned child is made from arguments made the same way.
// Entity references name new entities whose type paths are bound, so that the peer can rebuild them.
#pragma once

#include <Zel/Runtime/Record.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace faults {

template <class T>
concept BoundedValue = requires { T::zelLimit; };

// A value type of several fields: each field gets a value of its own.
template <class T>
concept ValueOfFields = requires { T::ZelFields::count; } && T::ZelFields::count > 1;

template <class T>
T sampleValue(Zel::AttributeId id, unsigned round);

template <class T, class... F>
T sampleFields(Zel::AttributeId id, unsigned round, Zel::Runtime::Fields<F...>) {
  T value{};
  ((F::of(value) = sampleValue<typename F::Type>(id * 8 + F::id, round)), ...);
  return value;
}

template <class T>
T sampleValue(Zel::AttributeId id, unsigned round) {
  unsigned const seed = static_cast<unsigned>(id) * 31u + round;
  if constexpr (std::is_same_v<T, bool>) {
    return round % 2 == 1;
  } else if constexpr (std::is_enum_v<T>) {
    auto const& declared = Zel::Runtime::enumInfo<T>().declared;
    if (declared.size() < 2) return declared.front().value;
    return declared[(seed % (declared.size() - 1)) + 1].value;  // never the first, the default
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(seed * 2 + 1);  // odd, never the default, and another each round
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(id) + round / 4.0;
  } else if constexpr (std::is_same_v<T, Zel::String8>) {
    // Every seventh is longer than a small output's room: it travels in pieces.
    std::string text = "v" + std::to_string(id) + "." + std::to_string(round);
    if (id % 7 == 0) text += std::string(1500, char('a' + round % 26));
    return Zel::String8(text);
  } else if constexpr (std::is_same_v<T, Zel::Name>) {
    return Zel::Name("n" + std::to_string(id) + "." + std::to_string(round));
  } else if constexpr (Zel::IsZelPtr<T>::value) {
    using Target = typename T::element_type;
    Zel::ZelType::typeNodeIs(Target::_fwkType(), Zel::Name(Target::zelFullName));
    return T(new Target(Zel::Name("e" + std::to_string(id) + "." + std::to_string(round))));
  } else if constexpr (ValueOfFields<T>) {
    return sampleFields<T>(id, round, typename T::ZelFields{});
  } else if constexpr (BoundedValue<T>) {
    if constexpr (T::zelLimit == ~0ull) {
      return T(seed);
    } else {
      return T(seed % (T::zelLimit + 1));
    }
  } else {
    static_assert(sizeof(T) == 0, "no sample value for this type");
  }
}

// The rows these values are for, told apart by what they offer: an owned child's row names its child
// type, a settable row its mutator's data.
template <class A>
concept ChildRow = requires { typename A::Child; };
template <class A>
concept SettableRow = requires { typename A::Data; } && !ChildRow<A>;

// A creation row's identifier; the name has none (0).
template <class A>
constexpr Zel::AttributeId creationRowId() {
  if constexpr (requires { A::id; }) {
    return A::id;
  } else {
    return 0;
  }
}

template <class Record>
void settableValuesIs(Record& record, unsigned round);

// Makes the child from arguments of this round, then gives its own attributes values.
template <class Row, class Record>
void childMade(Record& record, unsigned round) {
  using Child = typename Row::Child;
  [&]<class... A>(Zel::Runtime::RowList<A...>) {
    (record.*Row::mutator)(sampleValue<typename A::Type>(creationRowId<A>() + Row::id, round)...);
  }(Zel::Runtime::CreationRows<Child>{});
  if (Zel::Ptr<Child> const child = Row::read(record)) settableValuesIs(*child, round);
}

// Every settable attribute of every level, and every owned child.
template <class Record>
void settableValuesIs(Record& record, unsigned round) {
  Zel::Runtime::forEachLevel<Record>([&]<class Level>(Level*) {
    Zel::Runtime::forEachRow<Level>([&]<class A>(A, char const*) {
      if constexpr (SettableRow<A>) {
        (record.*A::mutator)(sampleValue<typename A::Type>(A::id, round));
      } else if constexpr (ChildRow<A>) {
        childMade<A>(record, round);
      }
    });
  });
}

} // namespace faults
