// The hand-written big-endian coder that the benchmarks measure the library against: the bytes of
// attribute records as the output frames them (head, identifiers, the value, token 3), runs of one
// entity's records as a flow-out pass frames them, and their reading back with the checks a
// receiver needs (whole frame, shape, tokens, payload and record bounds).
#pragma once

#include <Zel/NboAttrLog.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace qurvelbench {

// One byte swap and one store: the best a hand coder does (byte-wise stores of runtime values do
// not always merge).
inline std::uint8_t* put16(std::uint8_t* at, std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap16(v);
  std::memcpy(at, &v, 2);
  return at + 2;
}
inline std::uint8_t* put32(std::uint8_t* at, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(at, &v, 4);
  return at + 4;
}
inline std::uint8_t* put64(std::uint8_t* at, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(at, &v, 8);
  return at + 8;
}

inline std::uint16_t get16(std::uint8_t const* at) { return std::uint16_t((at[0] << 8) | at[1]); }
inline std::uint32_t get32(std::uint8_t const* at) {
  return (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) | (std::uint32_t(at[2]) << 8) | at[3];
}
inline std::uint64_t get64(std::uint8_t const* at) { return (std::uint64_t(get32(at)) << 32) | get32(at + 4); }

// The values as the attribute log writes them: integers at their width, doubles as their bits, a
// string as its u32 length and its bytes.
inline std::size_t valueSize(std::string const& v) { return 4 + v.size(); }
template <class V>
constexpr std::size_t valueSize(V const&) {
  return sizeof(V);
}

inline std::uint8_t* putValue(std::uint8_t* at, bool v) {
  *at = v ? 1 : 0;
  return at + 1;
}
inline std::uint8_t* putValue(std::uint8_t* at, std::uint8_t v) {
  *at = v;
  return at + 1;
}
inline std::uint8_t* putValue(std::uint8_t* at, std::uint16_t v) { return put16(at, v); }
inline std::uint8_t* putValue(std::uint8_t* at, std::uint32_t v) { return put32(at, v); }
inline std::uint8_t* putValue(std::uint8_t* at, std::int32_t v) { return put32(at, std::uint32_t(v)); }
inline std::uint8_t* putValue(std::uint8_t* at, std::uint64_t v) { return put64(at, v); }
inline std::uint8_t* putValue(std::uint8_t* at, double v) { return put64(at, std::bit_cast<std::uint64_t>(v)); }
inline std::uint8_t* putValue(std::uint8_t* at, std::string const& v) {
  at = put32(at, static_cast<std::uint32_t>(v.size()));
  std::memcpy(at, v.data(), v.size());
  return at + v.size();
}

// Reads a value from the payload [at, end); false, reading nothing, when it is short.
template <class V>
bool getValue(std::uint8_t const*& at, std::uint8_t const* end, V& v) {
  if (static_cast<std::size_t>(end - at) < sizeof(V)) return false;
  if constexpr (sizeof(V) == 1) {
    v = static_cast<V>(*at);
  } else if constexpr (sizeof(V) == 2) {
    v = static_cast<V>(get16(at));
  } else if constexpr (sizeof(V) == 4) {
    v = static_cast<V>(get32(at));
  } else {
    v = std::bit_cast<V>(get64(at));
  }
  at += sizeof(V);
  return true;
}
inline bool getValue(std::uint8_t const*& at, std::uint8_t const* end, std::string& v) {
  if (end - at < 4 || get32(at) > static_cast<std::size_t>(end - at - 4)) return false;
  v.assign(reinterpret_cast<char const*>(at + 4), get32(at));
  at += 4 + v.size();
  return true;
}

// The frame of an attribute record as the output writes it for the headers the library's writers
// use: the head byte (token 1 and the shape), the entity identifier and the zigzag-coded attribute
// identifier as varints, a varint payload length where the shape leaves it open, the payload, token 3.
// A value of 1, 2 or 4 bytes goes with a fixed-size header, a 64-bit one (a double) and a string with
// a variable-size one, as the library writes them.
constexpr std::uint8_t headOf(std::size_t payload, bool variable) {
  if (!variable) return payload == 1 ? 0x42 : payload == 2 ? 0x43 : 0x44;
  return payload == 8 ? 0x47 : 0x48;
}
template <class V>
constexpr bool variableSized(V const&) {
  return sizeof(V) == 8;
}
inline bool variableSized(std::string const&) { return true; }

inline std::uint8_t* putVarint(std::uint8_t* at, std::uint64_t v) {
  while (v >= 0x80) {
    *at++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *at++ = static_cast<std::uint8_t>(v);
  return at;
}
constexpr std::size_t varintSize(std::uint64_t v) { return v < 0x80 ? 1 : 1 + varintSize(v >> 7); }
constexpr std::uint32_t zigzag(std::int32_t id) { return (std::uint32_t(id) << 1) ^ std::uint32_t(id >> 31); }

// The frame's size around a payload of that size.
constexpr std::size_t frameSize(std::uint64_t entityId, Zel::AttributeId attrId, std::size_t payload, std::uint8_t head) {
  return 1 + varintSize(entityId) + varintSize(zigzag(attrId)) + (head == 0x48 ? varintSize(payload) : 0) + payload + 1;
}

// One attribute record of `value` at `at`; returns its size.
template <class V>
std::size_t putAttribute(std::uint8_t* at, std::uint64_t entityId, Zel::AttributeId attrId, V const& value) {
  std::size_t const payload = valueSize(value);
  std::uint8_t const head = headOf(payload, variableSized(value));
  std::uint8_t* p = at;
  *p++ = head;
  p = putVarint(p, entityId);
  p = putVarint(p, zigzag(attrId));
  if (head == 0x48) p = putVarint(p, payload);
  p = putValue(p, value);
  *p++ = 3;
  return static_cast<std::size_t>(p - at);
}

// A run of one entity's records at `at`, as a flow-out pass writes them: the head (token 1 and the
// run shape, the entity identifier, the body's length), then per record the identifier's distance
// from the one before and the payload's length as varints, and the payload; token 3. (A pass also
// puts a child's removal there, after a distance 0; the hand-written records have no children.)
// RunWriter writes the body past room for the longest head, and end() moves it down to the head.
class RunWriter {
public:
  static constexpr std::uint8_t head = 0x4a;
  static constexpr std::size_t headRoom = 1 + 10 + 5;

  RunWriter(std::uint8_t* at, std::uint64_t entityId) : start_(at), at_(at + headRoom), entityId_(entityId) {}
  template <class V>
  void put(Zel::AttributeId attrId, V const& value) {
    at_ = putVarint(at_, static_cast<std::uint32_t>(attrId - last_));
    at_ = putVarint(at_, valueSize(value));
    at_ = putValue(at_, value);
    last_ = attrId;
  }
  // Returns the run's size.
  std::size_t end() {
    std::size_t const body = static_cast<std::size_t>(at_ - (start_ + headRoom));
    std::uint8_t* p = start_;
    *p++ = head;
    p = putVarint(p, entityId_);
    p = putVarint(p, body);
    std::memmove(p, start_ + headRoom, body);
    p[body] = 3;
    return static_cast<std::size_t>(p + body + 1 - start_);
  }

private:
  std::uint8_t* start_;
  std::uint8_t* at_;
  std::uint64_t entityId_;
  Zel::AttributeId last_ = 0;
};

// A record read back from received bytes.
struct Frame {
  std::uint64_t entityId;
  Zel::AttributeId attrId;
  std::uint8_t const* payload;
  std::uint8_t const* end;  // of the payload, where token 3 stands
  std::size_t size;         // of the whole record
  bool run;                 // the payload is a run's body (attrId 0)
};

// A varint of at most `limit` bytes; false when it is cut short or longer.
inline bool getVarint(std::uint8_t const*& at, std::uint8_t const* end, unsigned limit, std::uint64_t& v) {
  v = 0;
  for (unsigned n = 0; n < limit && at != end; ++n) {
    std::uint8_t const b = *at++;
    v |= std::uint64_t{b & 0x7fu} << (7 * n);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// The record at `at`; false when the `available` bytes hold no whole record with its tokens, or one
// of a shape this coder does not write.
inline bool frameAt(std::uint8_t const* at, std::size_t available, Frame& frame) {
  std::uint8_t const* const limit = at + available;
  std::uint8_t const* p = at;
  if (p == limit) return false;
  std::uint8_t const head = *p++;
  std::uint64_t entityId;
  std::uint64_t attrId = 0;
  if (!getVarint(p, limit, 10, entityId) || (head != RunWriter::head && !getVarint(p, limit, 5, attrId))) return false;
  std::uint64_t payload;
  switch (head) {
    case 0x42: payload = 1; break;
    case 0x43: payload = 2; break;
    case 0x44: payload = 4; break;
    case 0x47: payload = 8; break;
    case 0x48:
    case RunWriter::head:
      if (!getVarint(p, limit, 5, payload)) return false;
      break;
    default: return false;
  }
  if (payload >= static_cast<std::size_t>(limit - p) || p[payload] != 3) return false;
  frame.entityId = entityId;
  frame.attrId = static_cast<Zel::AttributeId>((attrId >> 1) ^ (0u - (attrId & 1)));
  frame.payload = p;
  frame.end = p + payload;
  frame.size = static_cast<std::size_t>(frame.end + 1 - at);
  frame.run = head == RunWriter::head;
  return true;
}

// The next record of the run body [at, end) as a frame of its own, its identifier counted on from
// `record.attrId`; false at the end, or at a record that does not ascend or passes the end.
inline bool runRecordAt(std::uint8_t const*& at, std::uint8_t const* end, Frame& record) {
  std::uint64_t delta;
  std::uint64_t size;
  if (at == end || !getVarint(at, end, 5, delta) || !getVarint(at, end, 5, size)) return false;
  if (delta == 0 || delta > std::uint64_t(0x7fffffff - record.attrId) || size > std::size_t(end - at)) return false;
  record.attrId += static_cast<Zel::AttributeId>(delta);
  record.payload = at;
  record.end = at + size;
  at = record.end;
  return true;
}

} // namespace qurvelbench
