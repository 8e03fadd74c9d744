// The hand-written big-endian coder that the benchmarks measure the library against: the bytes of
// attribute records as the output frames them (length, header, token 1, the value, token 3), and
// their reading back with the checks a receiver needs (whole frame, tokens, payload bounds).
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

// The frame around a payload: length and header before it, token 1 between them, token 3 after it.
constexpr std::size_t frameHead = 4 + Zel::NboAttrLog::MsgHeader::encodedSize + 1;
constexpr std::size_t frameSize(std::size_t payload) { return frameHead + payload + 1; }

// One attribute record of `value` at `at`; returns its size.
template <class V>
std::size_t putAttribute(std::uint8_t* at, Zel::NboAttrLog::MsgHeader const& h, V const& value) {
  std::size_t const size = frameSize(valueSize(value));
  std::uint8_t* p = put32(at, static_cast<std::uint32_t>(size - 4));
  p = put64(p, h.entityId);
  p = put32(p, std::uint32_t(h.attrId));
  *p++ = h.variableSize;
  p = put32(p, h.fixedSize);
  p = put32(p, h.auxWord);
  *p++ = h.tailFlag;
  *p++ = 1;
  p = putValue(p, value);
  *p = 3;
  return size;
}

// A record read back from received bytes.
struct Frame {
  Zel::NboAttrLog::MsgHeader header;
  std::uint8_t const* payload;
  std::uint8_t const* end; // of the payload, where token 3 stands
  std::size_t size;        // of the whole record
};

// The record at `at`; false when the `available` bytes hold no whole record with its tokens.
inline bool frameAt(std::uint8_t const* at, std::size_t available, Frame& frame) {
  if (available < frameSize(0)) return false;
  std::size_t const size = std::size_t{get32(at)} + 4;
  if (size < frameSize(0) || size > available || at[frameHead - 1] != 1 || at[size - 1] != 3) return false;
  frame.header.entityId = get64(at + 4);
  frame.header.attrId = static_cast<Zel::AttributeId>(get32(at + 12));
  frame.header.variableSize = at[16];
  frame.header.fixedSize = get32(at + 17);
  frame.header.auxWord = get32(at + 21);
  frame.header.tailFlag = at[25];
  frame.payload = at + frameHead;
  frame.end = at + size - 1;
  frame.size = size;
  return true;
}

} // namespace qurvelbench
