// Test support for value types: the bytes a value writes to the attribute log, the value read back
// from bytes, and the message of the exception an operation raises.
#pragma once

#include <Zel/Exception.h>
#include <Zel/NboAttrLog.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Zel::Testing {

using Bytes = std::vector<std::uint8_t>;

// The message of the exception of kind E that `run` raises; "no error" when it raises none.
template <class E = Exception, class Run>
std::string messageOf(Run&& run) {
  try {
    run();
  } catch (E const& error) {
    return error.message();
  }
  return "no error";
}

// The message of the exception of kind E that `run` raises, where a framework exception of another
// kind reads "other kind: MESSAGE" and none "nothing raised".
template <class E, class Run>
std::string raised(Run&& run) {
  try {
    run();
  } catch (E const& error) {
    return error.message();
  } catch (Exception const& other) {
    return "other kind: " + other.message();
  }
  return "nothing raised";
}

// The bytes that the attribute-log operator of V writes for `value`.
template <class V>
Bytes encodedBytes(V const& value) {
  Bytes bytes;
  Ptr<NboAttrLog::Out> out = NboAttrLog::Out::outIs();
  out->sinkIs([&](std::uint8_t const* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
    return size;
  });
  out->recordBegin();
  out << value;
  out->recordCommit();
  out->flush();
  return bytes;
}

// The value that V's reading constructor makes of `bytes`.
template <class V>
V decodedValue(Bytes const& bytes) {
  Ptr<NboAttrLog::In> in = new NboAttrLog::In();
  if (!bytes.empty()) in->feed(bytes.data(), bytes.size());
  return V(in.ptr(), StreamBogon());
}

} // namespace Zel::Testing
