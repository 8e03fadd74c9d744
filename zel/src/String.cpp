/*
 * Hashes bytes with 32-bit FNV-1a and computes the hash of the empty name only once.
 */
#include <Zel/String.h>

namespace Zel {

std::uint32_t stringHash(std::string_view bytes) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 16777619u;
  }
  return hash;
}

std::uint32_t Name::emptyHash() {
  static std::uint32_t const hash = stringHash({});
  return hash;
}

} // namespace Zel
