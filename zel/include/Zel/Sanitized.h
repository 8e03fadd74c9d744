// Whether this build runs under AddressSanitizer: storage the library keeps for reuse would hide a
// use after free from the sanitizer's own heap, so under it nothing is kept.
#pragma once

namespace Zel {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif
#else
inline constexpr bool addressSanitized = false;
#endif

} // namespace Zel
