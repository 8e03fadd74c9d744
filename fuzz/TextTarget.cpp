// Every text parser of the library's value types (Zel::strepToValue<T>), fed arbitrary text.
//
// Input: one byte that picks the type (modulo the table's size, TextCases.h), then the text.
#include "TextCases.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  fuzz::TextCase const& c = fuzz::textCases[data[0] % fuzz::textCases.size()];
  c.roundTrip(c.type, Zel::String8(std::string(reinterpret_cast<char const*>(data + 1), size - 1)));
  return 0;
}
