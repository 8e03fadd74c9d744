#include <PlatformValues.h>
#include <Zel/Exception.h>

#include <string>

namespace Hal {

namespace {

// A range needs lower <= upper and at least its lower bit inside the image; its bits above bit 15
// are not there, so they read as 0 and writes to them are lost.
void checkRange(BitRange const& range) {
  if (range.lower() > range.upper() || range.lower() > 15) {
    Zel::throwRangeException("Reg16 bit range " + std::to_string(range.lower()) + ".." + std::to_string(range.upper()) +
                             " not allowed");
  }
}

// The range's mask in units of its own bit 0, cut to the bits the image has.
std::uint16_t imageMaskOf(BitRange const& range) {
  unsigned const upper = range.upper() > 15 ? 15u : range.upper();
  unsigned const width = upper - range.lower() + 1u;
  return static_cast<std::uint16_t>(width == 16 ? 0xffffu : ((1u << width) - 1u));
}

} // namespace

std::uint16_t bits(std::uint16_t image, BitRange const& range) {
  checkRange(range);
  return static_cast<std::uint16_t>((image >> range.lower()) & imageMaskOf(range));
}

void bitsIs(std::uint16_t& image, BitRange const& range, std::uint16_t value) {
  checkRange(range);
  unsigned const width = range.upper() - range.lower() + 1u;
  if (width < 16 && (value >> width) != 0) {
    Zel::throwRangeException("value " + std::to_string(value) + " does not fit Reg16 bit range " +
                             std::to_string(range.lower()) + ".." + std::to_string(range.upper()));
  }
  unsigned const mask = static_cast<unsigned>(imageMaskOf(range)) << range.lower();
  image = static_cast<std::uint16_t>((image & ~mask) | ((static_cast<unsigned>(value) << range.lower()) & mask));
}

std::uint16_t Reg16::bits(BitRange const& range) const { return Hal::bits(value_, range); }

void Reg16::bitsIs(BitRange const& range, std::uint16_t bits) { Hal::bitsIs(value_, range, bits); }

void Reg16::bitsDel(BitRange const&) { Zel::throwNoImplementationException("Unexpected Reg16::bitsDel call"); }

} // namespace Hal
