// Finding by attribute identifier, the one way every generated kind does it: record handles and
// adapters (their tables of decoders, writers and reflection entries), value handles (fields,
// aliases, constants) and register handles (image, fields, keyed bits).
//
// Every table is a constexpr array of entries, each with an `id`; ById<table> answers the first
// entry of an identifier. A list of member types, each with an `id`, is dispatched the same way
// (dispatchById): its entries call a function with the member type.
#pragma once

#include <Zel/Notifiee.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace Zel::Runtime {

// The index of an identifier among the keys, or keys.size() when none has it; of equal keys the
// first answers. Dense keys (the usual numbering of one level, and the negated numbers of its
// removal records) index a table directly, one range per sign; others are searched.
template <auto const& keys>
struct KeyLookup {
  static constexpr std::size_t N = keys.size();
  struct Range {
    std::int64_t low = 0;
    std::int64_t high = -1;
    std::size_t count = 0;
    constexpr std::size_t span() const { return count == 0 ? 0 : static_cast<std::size_t>(high - low + 1); }
    constexpr bool dense() const { return span() <= 4 * count + 64; }
  };
  static constexpr Range rangeOf(bool negative) {
    Range range;
    for (AttributeId key : keys) {
      if ((key < 0) != negative) continue;
      if (range.count == 0 || key < range.low) range.low = key;
      if (range.count == 0 || key > range.high) range.high = key;
      ++range.count;
    }
    return range;
  }
  static constexpr Range positive = rangeOf(false);
  static constexpr Range negative = rangeOf(true);
  static constexpr bool dense = positive.dense() && negative.dense();
  using Slot = std::conditional_t<(N < 0xff), std::uint8_t, std::conditional_t<(N < 0xffff), std::uint16_t, std::uint32_t>>;

  // The slot of each identifier of both ranges, the non-negative one first, filled from the last
  // key back so that the first wins.
  static constexpr auto table = [] {
    std::array<Slot, dense ? positive.span() + negative.span() : 0> slots{};
    if constexpr (dense) {
      for (Slot& slot : slots) slot = static_cast<Slot>(N);
      for (std::size_t i = N; i-- > 0;) {
        std::int64_t const key = keys[i];
        std::size_t const at = key < 0 ? positive.span() + static_cast<std::size_t>(key - negative.low)
                                       : static_cast<std::size_t>(key - positive.low);
        slots[at] = static_cast<Slot>(i);
      }
    }
    return slots;
  }();

  template <Range range, std::size_t offset>
  static constexpr std::size_t inRange(AttributeId key) {
    if constexpr (range.count == 0) {
      return N;
    } else {
      std::int64_t const at = std::int64_t{key} - range.low;
      if (at < 0 || at >= static_cast<std::int64_t>(range.span())) return N;
      return table[offset + static_cast<std::size_t>(at)];
    }
  }

  struct Sorted {
    AttributeId key;
    Slot entry;
  };
  // By key, then by entry: the first of equal keys comes first.
  static constexpr auto sorted = [] {
    std::array<Sorted, dense ? 0 : N> order{};
    if constexpr (!dense) {
      for (std::size_t i = 0; i < N; ++i) order[i] = Sorted{keys[i], static_cast<Slot>(i)};
      for (std::size_t i = 1; i < N; ++i) {
        for (std::size_t j = i; j > 0 && order[j].key < order[j - 1].key; --j) std::swap(order[j], order[j - 1]);
      }
    }
    return order;
  }();

  static constexpr std::size_t find(AttributeId key) {
    if constexpr (N == 0) {
      return 0;
    } else if constexpr (dense) {
      return key < 0 ? inRange<negative, positive.span()>(key) : inRange<positive, 0>(key);
    } else {
      std::size_t first = 0, count = N;
      while (count > 0) {
        std::size_t const half = count / 2;
        if (sorted[first + half].key < key) {
          first += half + 1;
          count -= half + 1;
        } else {
          count = half;
        }
      }
      return first < N && sorted[first].key == key ? sorted[first].entry : N;
    }
  }
};

// The first entry of a constexpr table whose `id` is the identifier, or null.
template <auto const& table>
struct ById {
  static constexpr std::size_t size = table.size();
  static constexpr auto keys = [] {
    std::array<AttributeId, size> ids{};
    for (std::size_t i = 0; i < size; ++i) ids[i] = table[i].id;
    return ids;
  }();
  static constexpr auto const* find(AttributeId id) {
    std::size_t const at = KeyLookup<keys>::find(id);
    return at < size ? &table[at] : nullptr;
  }
};

// Arrays joined end to end.
template <class T, std::size_t... N>
constexpr std::array<T, (std::size_t{0} + ... + N)> arraysJoined(std::array<T, N> const&... parts) {
  std::array<T, (std::size_t{0} + ... + N)> joined{};
  std::size_t at = 0;
  ((std::copy(parts.begin(), parts.end(), joined.begin() + at), at += N), ...);
  return joined;
}

template <class List, class Fn>
struct IdDispatch;

template <template <class...> class List, class... Member, class Fn>
struct IdDispatch<List<Member...>, Fn> {
  struct Entry {
    AttributeId id;
    void (*call)(Fn&);
  };
  static constexpr std::array<Entry, sizeof...(Member)> table{Entry{Member::id, +[](Fn& fn) { fn(Member{}); }}...};
};

// Calls fn(Member{}) with the first member type of List (any template of member types, as
// Fields<...>) whose `id` is the identifier; false when none has it.
template <class List, class Fn>
bool dispatchById(AttributeId id, Fn&& fn) {
  using Table = IdDispatch<List, std::remove_reference_t<Fn>>;
  auto const* entry = ById<Table::table>::find(id);
  if (!entry) return false;
  entry->call(fn);
  return true;
}

} // namespace Zel::Runtime
