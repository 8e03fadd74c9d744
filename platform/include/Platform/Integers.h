// The sibling libraries' plain unsigned integers; the bounded ones (U1 ... U22) are generated.
#pragma once

#include <cstdint>

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using U32 = std::uint32_t;
