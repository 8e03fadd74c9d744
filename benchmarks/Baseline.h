// The hand-written big-endian coder that the benchmarks measure the library against: the bytes of
// one attribute record with a u32 value, framed as the output frames it.
#pragma once

#include <Zel/NboAttrLog.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace qurvelbench {

// The size of one record: length, header, token 1, the value, token 3.
constexpr std::size_t handRecordSize = 32;

// One byte swap and one store: the best a hand coder does (byte-wise stores of runtime values do
// not always merge).
inline std::uint8_t* put32(std::uint8_t* at, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
  std::memcpy(at, &v, 4);
  return at + 4;
}

// The 32 bytes of the record: length, header, token 1, the value, token 3.
inline void putRecord(std::uint8_t* p, Zel::NboAttrLog::MsgHeader const& h, std::uint32_t value) {
  p = put32(p, 28);
  p = put32(p, std::uint32_t(h.entityId >> 32));
  p = put32(p, std::uint32_t(h.entityId));
  p = put32(p, std::uint32_t(h.attrId));
  *p++ = h.variableSize;
  p = put32(p, h.fixedSize);
  p = put32(p, h.auxWord);
  *p++ = h.tailFlag;
  *p++ = 1;
  p = put32(p, value);
  *p = 3;
}

} // namespace qurvelbench
