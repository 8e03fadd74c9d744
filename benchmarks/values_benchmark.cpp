// Text print and parse of the value types and enumerations of HwQurvelTypes and QurvelAddress, each
// against a hand-written baseline of the same text in the same run.
//
// Every benchmark alternates batches of the library's call and of the baseline's on the same 64
// inputs, so both see the same caches and clock. It reports, per call, library_ns, baseline_ns,
// their ratio lib/baseline (library over baseline) and each side's allocations.
#include <HwQurvelTypes.h>
#include <QurvelAddress.h>

#include <Zel/Text.h>
#include <Zel/Type.h>

#include "SideBySide.h"

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Serves both as the number of prepared inputs and as the batch length handed to the comparison.
// The callables below index their arrays of this size without a bounds check, so the two uses must
// stay one number.
constexpr int batch = 64;

template <class Library, class Baseline>
void compare(benchmark::State& state, Library&& library, Baseline&& baseline) {
  // Named parameters are lvalues here, so both callables go on by reference and nothing is moved
  // out of the caller's lambdas, which refer to the caller's local arrays.
  qurvelbench::compareSideBySide(state, batch, library, baseline);
}

// --- baselines ------------------------------------------------------------------------------------

void appendNumber(std::string& text, unsigned number) {
  // Eight characters hold the five digits of 65535, the largest 16-bit value. A number of nine or
  // ten digits would not fit, so callers must pass no more than 16-bit values. to_chars writes no
  // terminator, hence the append up to the returned end.
  char digits[8];
  char* const end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  text.append(digits, end);
}

// Reads a decimal number at `at`, keeping its low 16 bits, as the value types do.
std::uint16_t readNumber(char const*& at, char const* end) {
  long long number = 0;
  // from_chars takes a minus sign but skips no blanks. The cast below then wraps modulo 65536:
  // 65537 gives 1 and -1 gives 65535. Text without a number, or one too large for long long,
  // throws and leaves the cursor where it was.
  auto const result = std::from_chars(at, end, number);
  if (result.ec != std::errc()) throw std::invalid_argument("number");
  at = result.ptr;
  return static_cast<std::uint16_t>(number);
}

void skipBlanks(char const*& at, char const* end) {
  while (at != end && *at == ' ') ++at;
}

void expect(char const*& at, char const* end, std::string_view literal) {
  // The length is compared first, so that memcmp cannot read past the end of the text. The cursor
  // moves only after a match.
  if (static_cast<std::size_t>(end - at) < literal.size() || std::memcmp(at, literal.data(), literal.size()) != 0) {
    throw std::invalid_argument("literal");
  }
  at += literal.size();
}

// Shared by the printer and the parser, which matches it character for character, blanks included.
// It ends with the opening brace, so the field loop starts right at the first key.
std::string_view constexpr serdesPrefix = "Value('Hardware::Qurvel::SerdesDriveParams', ** {";

std::string printSerdes(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
  std::string text;
  text.reserve(112);
  text.append(serdesPrefix);
  text.append("'preEmphasis': ");
  appendNumber(text, a);
  text.append(", 'driverCurrent': ");
  appendNumber(text, b);
  text.append(", 'preDriverCurrent': ");
  appendNumber(text, c);
  text.append("})");
  return text;
}

// Accepts the keys in any order. A key left out keeps its zero, a repeated one takes its last
// number, and an unknown one throws.
std::array<std::uint16_t, 3> parseSerdes(std::string const& text) {
  char const* at = text.data();
  char const* const end = at + text.size();
  std::array<std::uint16_t, 3> fields{};
  expect(at, end, serdesPrefix);
  for (bool first = true;; first = false) {
    skipBlanks(at, end);
    // Must come before the dereference below, since skipping blanks may have reached the end of
    // the text.
    if (at == end) throw std::invalid_argument("end");
    // The brace is only looked at here and is consumed together with the parenthesis after the
    // loop. An empty field list therefore parses to three zeros, while a comma before the brace
    // fails on the missing quote.
    if (*at == '}') break;
    if (!first) {
      expect(at, end, ",");
      skipBlanks(at, end);
    }
    expect(at, end, "'");
    char const* const key = at;
    while (at != end && *at != '\'') ++at;
    // A view into the text, so no key is copied. If the scan ran to the end without a closing
    // quote, the next expect throws before the name is used.
    std::string_view const name(key, static_cast<std::size_t>(at - key));
    expect(at, end, "'");
    skipBlanks(at, end);
    expect(at, end, ":");
    skipBlanks(at, end);
    std::uint16_t const number = readNumber(at, end);
    if (name == "preEmphasis") fields[0] = number;
    else if (name == "driverCurrent") fields[1] = number;
    else if (name == "preDriverCurrent") fields[2] = number;
    else throw std::invalid_argument("key");
  }
  expect(at, end, "})");
  // Even a blank after the closing parenthesis is refused.
  if (at != end) throw std::invalid_argument("junk");
  return fields;
}

// --- 16-bit wrappers --------------------------------------------------------------------------------

template <class W>
void BM_WrapperPrint(benchmark::State& state) {
  std::array<W, batch> values;
  // The largest product is 63 * 1021 = 64323, so the cast loses nothing and the inputs are 64
  // different numbers of one to five digits.
  for (int i = 0; i < batch; ++i) values[i] = W(static_cast<std::uint16_t>(i * 1021));
  compare(
      state, [&](int i) { benchmark::DoNotOptimize(valueToStrep(values[i])); },
      [&](int i) {
        std::string text;
        appendNumber(text, values[i].value());
        benchmark::DoNotOptimize(text);
      });
}

template <class W>
void BM_WrapperParse(benchmark::State& state) {
  std::array<Zel::String8, batch> texts;
  // Printed once, before any timing, so both parsers read the very same text.
  for (int i = 0; i < batch; ++i) texts[i] = valueToStrep(W(static_cast<std::uint16_t>(i * 1021)));
  compare(
      state, [&](int i) { benchmark::DoNotOptimize(Zel::strepToValue<W>(texts[i])); },
      [&](int i) {
        // Should stdString return a temporary, this reference keeps it alive while the cursor
        // points into it.
        std::string const& text = texts[i].stdString();
        char const* at = text.data();
        std::uint16_t const number = readNumber(at, at + text.size());
        // readNumber stops at the first character that is not a digit, so trailing text such as
        // the x in 12x shows up only here.
        if (at != text.data() + text.size()) throw std::invalid_argument("junk");
        benchmark::DoNotOptimize(number);
      });
}

BENCHMARK_TEMPLATE(BM_WrapperPrint, Hardware::Qurvel::PhyChipId);
BENCHMARK_TEMPLATE(BM_WrapperParse, Hardware::Qurvel::PhyChipId);
BENCHMARK_TEMPLATE(BM_WrapperPrint, Hardware::Qurvel::Bcm84328Version);
BENCHMARK_TEMPLATE(BM_WrapperParse, Hardware::Qurvel::Bcm84328Version);
BENCHMARK_TEMPLATE(BM_WrapperPrint, Hardware::Qurvel::Bcm84848Version);
BENCHMARK_TEMPLATE(BM_WrapperParse, Hardware::Qurvel::Bcm84848Version);

// --- SerdesDriveParams ------------------------------------------------------------------------------

std::array<Hardware::Qurvel::SerdesDriveParams, batch> serdesValues() {
  std::array<Hardware::Qurvel::SerdesDriveParams, batch> values;
  for (int i = 0; i < batch; ++i) {
    // At i = 63 the fields are 62811, 63 and 63582, so no cast wraps anywhere in the batch.
    values[i] = Hardware::Qurvel::SerdesDriveParams(static_cast<std::uint16_t>(i * 997), static_cast<std::uint16_t>(i),
                                                    static_cast<std::uint16_t>(65535 - i * 31));
  }
  return values;
}

void BM_SerdesDriveParamsPrint(benchmark::State& state) {
  auto const values = serdesValues();
  compare(
      state, [&](int i) { benchmark::DoNotOptimize(valueToStrep(values[i])); },
      [&](int i) {
        auto const& v = values[i];
        benchmark::DoNotOptimize(printSerdes(v.preEmphasis(), v.driverCurrent(), v.preDriverCurrent()));
      });
}
BENCHMARK(BM_SerdesDriveParamsPrint);

void BM_SerdesDriveParamsParse(benchmark::State& state) {
  auto const values = serdesValues();
  std::array<Zel::String8, batch> texts;
  // The baseline parses the library's own output: should the printed format change, parseSerdes
  // throws instead of timing a different text.
  for (int i = 0; i < batch; ++i) texts[i] = valueToStrep(values[i]);
  compare(
      state, [&](int i) { benchmark::DoNotOptimize(Zel::strepToValue<Hardware::Qurvel::SerdesDriveParams>(texts[i])); },
      [&](int i) { benchmark::DoNotOptimize(parseSerdes(texts[i].stdString())); });
}
BENCHMARK(BM_SerdesDriveParamsParse);

// --- enumerations -----------------------------------------------------------------------------------

// The baseline's own table of an enumeration, names and values in declaration order, taken once
// from the registry (every enumerator is an attribute of its enumeration, its identifier its value).
struct Named {
  std::string name;
  std::uint32_t value;
};

std::vector<Named> tableOf(Zel::ZelType const* type) {
  std::vector<Named> table;
  for (auto it = type->attributeQIterator(); it; ++it) {
    table.push_back({it->name().stdString(), static_cast<std::uint32_t>(it->id())});
  }
  // An empty table would make the remainder by its size in enumBenchmarks a division by zero.
  if (table.empty()) throw std::logic_error("the enumeration was not registered");
  return table;
}

// E and the accessor must name the same enumeration, because the registry's identifiers are cast
// straight to E.
template <class E>
void enumBenchmarks(benchmark::State& state, Zel::ZelType* (*typeAccessor)(), bool parse) {
  std::vector<Named> const table = tableOf(typeAccessor());
  std::array<E, batch> values;
  std::array<Zel::String8, batch> texts;
  for (int i = 0; i < batch; ++i) {
    // Cycles through the table: with five enumerators, input 7 takes entry 2. Beyond 64
    // enumerators, only the first 64 are used as inputs.
    values[i] = static_cast<E>(table[static_cast<std::size_t>(i) % table.size()].value);
    texts[i] = valueToStrep(values[i]);
  }
  if (!parse) {
    compare(
        state, [&](int i) { benchmark::DoNotOptimize(valueToStrep(values[i])); },
        [&](int i) {
          std::string text = "'";
          // Visits the whole table on each call, so the baseline's printing cost grows with the
          // enumeration, whereas the parse below stops at the matching name.
          for (Named const& n : table) {
            if (n.value == static_cast<std::uint32_t>(values[i])) text += n.name;
          }
          text += "'";
          benchmark::DoNotOptimize(text);
        });
    return;
  }
  compare(
      state, [&](int i) { benchmark::DoNotOptimize(Zel::strepToValue<E>(texts[i])); },
      [&](int i) {
        std::string const& text = texts[i].stdString();
        // A lone quote is both front and back, so the size test is what keeps size() - 2 from
        // wrapping below.
        if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') throw std::invalid_argument("quotes");
        std::string_view const name(text.data() + 1, text.size() - 2);
        for (Named const& n : table) {
          if (name == n.name) {
            benchmark::DoNotOptimize(n.value);
            // Leaves only the lambda, ending this one call; the throw is reached when no name in
            // the table matches.
            return;
          }
        }
        throw std::invalid_argument("name");
      });
}

namespace Bcm84328 = QurvelAddress::Bcm84328Address;
namespace Bcm88650 = QurvelAddress::Bcm88650Address;

void BM_ManagedPhy(benchmark::State& state, bool parse) {
  enumBenchmarks<Hardware::Qurvel::ManagedPhy>(state, &Hardware::Qurvel::_fwkType_ManagedPhy, parse);
}
void BM_Bcm84328Address(benchmark::State& state, bool parse) {
  enumBenchmarks<Bcm84328::Bcm84328Address>(state, &Bcm84328::_fwkType_Bcm84328Address, parse);
}
void BM_Side(benchmark::State& state, bool parse) {
  enumBenchmarks<Bcm84328::Side>(state, &Bcm84328::_fwkType_Side, parse);
}
void BM_Bcm88650Address(benchmark::State& state, bool parse) {
  enumBenchmarks<Bcm88650::Bcm88650Address>(state, &Bcm88650::_fwkType_Bcm88650Address, parse);
}

// The middle argument becomes the suffix of the benchmark's name, as in BM_ManagedPhy/Print, and
// the last is passed on as parse, so the two must agree.
BENCHMARK_CAPTURE(BM_ManagedPhy, Print, false);
BENCHMARK_CAPTURE(BM_ManagedPhy, Parse, true);
BENCHMARK_CAPTURE(BM_Bcm84328Address, Print, false);
BENCHMARK_CAPTURE(BM_Bcm84328Address, Parse, true);
BENCHMARK_CAPTURE(BM_Side, Print, false);
BENCHMARK_CAPTURE(BM_Side, Parse, true);
BENCHMARK_CAPTURE(BM_Bcm88650Address, Print, false);
BENCHMARK_CAPTURE(BM_Bcm88650Address, Parse, true);

} // namespace
