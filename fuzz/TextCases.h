// The text parsers the text target feeds (Zel::strepToValue<T> of every value type of the library,
// of the sibling stand-ins and of the framework), each with its round trip and the seed texts it is
// recorded with: the printed forms of a default value, of small numbers and of every enumerator.
#pragma once

#include <HalQurvel.h>
#include <HwQurvel10GBaseT.h>
#include <HwQurvel84328.h>
#include <HwQurvelTypes.h>
#include <PlatformValues.h>
#include <QurvelAddress.h>

#include <Zel/Exception.h>
#include <Zel/Runtime/Enum.h>
#include <Zel/String.h>
#include <Zel/Text.h>

#include <array>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace fuzz {

[[noreturn]] inline void fail(char const* type, char const* what, std::string const& text, std::string const& printed) {
  std::fprintf(stderr, "%s: %s\n  text:    %s\n  printed: %s\n", type, what, text.c_str(), printed.c_str());
  std::abort();
}

template <class T>
bool sameValue(T const& a, T const& b) {
  if constexpr (std::floating_point<T>) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
  } else if constexpr (std::equality_comparable<T>) {
    return a == b;
  } else {
    return true;  // the printed forms are compared
  }
}

// The text form: the framework's own for its builtins (the implicit bounded integers would make an
// unqualified call ambiguous), the type's own otherwise.
template <class T>
Zel::String8 printed(T const& value) {
  if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, Zel::String8> || std::is_same_v<T, Zel::Name>) {
    return Zel::valueToStrep(value);
  } else {
    return valueToStrep(value);
  }
}

// A text either parses or raises RangeException; what parses prints a text that parses back to an
// equal value printing the same text.
template <class T>
void roundTrip(char const* type, Zel::String8 const& text) {
  std::optional<T> value;
  try {
    value = Zel::strepToValue<T>(text);
  } catch (Zel::RangeException const&) {
    return;  // a bad text
  }
  Zel::String8 const form = printed(*value);
  std::optional<T> again;
  try {
    again = Zel::strepToValue<T>(form);
  } catch (Zel::RangeException const& e) {
    fail(type, e.what(), text.stdString(), form.stdString());
  }
  if (!sameValue(*again, *value)) fail(type, "parses back to another value", text.stdString(), form.stdString());
  if (printed(*again) != form) fail(type, "prints another text once parsed back", text.stdString(), form.stdString());
}

template <class T>
std::vector<std::string> seedTexts() {
  std::vector<std::string> texts{printed(T{}).stdString()};
  if constexpr (std::is_enum_v<T>) {
    for (auto const& e : Zel::Runtime::enumInfo<T>().declared) texts.push_back(printed(e.value).stdString());
  } else {
    for (char const* candidate : {"1", "7", "0x1f", "65535", "true", "1.5", "'x\\'y'"}) {
      try {
        texts.push_back(printed(Zel::strepToValue<T>(Zel::String8(candidate))).stdString());
      } catch (Zel::RangeException const&) {
      }
    }
  }
  return texts;
}

struct TextCase {
  char const* type;
  void (*roundTrip)(char const* type, Zel::String8 const& text);
  std::vector<std::string> (*seedTexts)();
};

template <class T>
constexpr TextCase textCase(char const* type) {
  return {type, &roundTrip<T>, &seedTexts<T>};
}

// The library's value types, the sibling stand-ins' and the framework's own, then the library's later
// ones: a seed's first byte is its case's place in this list, so new cases go at the end.
inline constexpr std::array textCases{
    textCase<Hardware::Qurvel::PhyChipId>("PhyChipId"),
    textCase<Hardware::Qurvel::Bcm84328Version>("Bcm84328Version"),
    textCase<Hardware::Qurvel::Bcm84848Version>("Bcm84848Version"),
    textCase<Hardware::Qurvel::SerdesDriveParams>("SerdesDriveParams"),
    textCase<Hardware::Qurvel::ManagedPhy>("ManagedPhy"),
    textCase<QurvelAddress::Bcm84328Address::Bcm84328Address>("Bcm84328Address"),
    textCase<QurvelAddress::Bcm88650Address::Bcm88650Address>("Bcm88650Address"),
    textCase<HalQurvel::Bcm84328Hal::PmdControl>("PmdControl"),
    textCase<HalQurvel::Bcm84328Hal::A0MdioWorkaround>("A0MdioWorkaround"),
    textCase<HalQurvel::Bcm84328Hal::SinglePmdCtrl>("SinglePmdCtrl"),
    textCase<HalQurvel::Bcm84328Hal::InterruptEnable>("InterruptEnable"),
    textCase<HalQurvel::Bcm84328Hal::InterruptCtrl>("InterruptCtrl"),
    textCase<HalQurvel::Bcm84328Hal::GlobalInterruptCtrl>("GlobalInterruptCtrl"),
    textCase<HalQurvel::Bcm84328Hal::MulticastCtrl>("MulticastCtrl"),
    textCase<HalQurvel::Bcm84328Hal::MicroConfig>("MicroConfig"),
    textCase<HalQurvel::Bcm84328Hal::MicroStatus>("MicroStatus"),
    textCase<HalQurvel::Bcm84328Hal::MicroReset>("MicroReset"),
    textCase<U1>("U1"),
    textCase<U2>("U2"),
    textCase<U4>("U4"),
    textCase<U5>("U5"),
    textCase<U6>("U6"),
    textCase<U22>("U22"),
    textCase<Hal::BitRange>("BitRange"),
    textCase<Hal::Reg16>("Reg16"),
    textCase<Units::Celsius>("Celsius"),
    textCase<Hardware::OskulAccelId>("OskulAccelId"),
    textCase<Hardware::Mdio::BusId>("BusId"),
    textCase<Hardware::Phy::MdioClause>("MdioClause"),
    textCase<Hardware::Phy::DiagsMode>("DiagsMode"),
    textCase<Hardware::Phy::DriverRunMode>("DriverRunMode"),
    textCase<Hardware::Phy::Loopback>("Loopback"),
    textCase<Interface::EthSpeed>("EthSpeed"),
    textCase<HalClause45::LinkUpDown>("LinkUpDown"),
    textCase<Imvex::IntfId>("IntfId"),
    textCase<bool>("bool"),
    textCase<long long>("long long"),
    textCase<unsigned long long>("unsigned long long"),
    textCase<double>("double"),
    textCase<Zel::String8>("String8"),
    textCase<Zel::Name>("Name"),
    textCase<Hardware::Qurvel::Bcm84328QuadId>("Bcm84328QuadId"),
    textCase<Hardware::Qurvel::Bcm84328LaneId>("Bcm84328LaneId"),
    textCase<Hardware::Qurvel::Bcm10GBaseTLaneId>("Bcm10GBaseTLaneId"),
};

} // namespace fuzz
