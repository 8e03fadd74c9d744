/*
 * Writes values as text and reads them back from a character sequence. The writers put strings,
 * names and entity paths in single quotes, with a backslash before quotes and backslashes, which
 * the string reader undoes. The readers skip leading blanks, parse on a copy of the caller's
 * position and store it back once the text was accepted, so a failed parse leaves the caller where
 * it was. Entity pointers are read as a quoted path, which goes to an installed resolver or else
 * to a walk from registered roots or a context entity. The resolver and the roots are state shared
 * by the whole process.
 */
#include <Zel/Entity.h>
#include <Zel/Text.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Zel {

String8 format(char const* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  va_list again;
  // The first vsnprintf call uses up arguments, so a second pass needs its own copy.
  va_copy(again, arguments);
  // Most texts fit the stack buffer, so the pattern is usually formatted once.
  char small[128];
  int const size = std::vsnprintf(small, sizeof small, pattern, arguments);
  va_end(arguments);
  std::string text;
  // vsnprintf reports the full length without the terminator, so 127 characters still fit here and
  // 128 take the second pass. A size of zero or an error gives an empty text.
  if (size > 0 && static_cast<std::size_t>(size) < sizeof small) {
    text.assign(small, static_cast<std::size_t>(size));
  } else if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    // The extra one lets vsnprintf write its terminator onto the string's own; without it the last
    // character would be cut off.
    std::vsnprintf(text.data(), text.size() + 1, pattern, again);
  }
  va_end(again);
  return String8(std::move(text));
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipBlanks(TextPosition& position, TextPosition const& end) {
  while (position != end && isBlank(*position)) ++position;
}

String8 quoted(std::string const& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  for (char c : text) {
    // Escaping the backslash too keeps a text that ends in one from swallowing the closing quote.
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += '\'';
  return String8(std::move(out));
}

// A short excerpt of what is left, for error messages.
std::string rest(TextPosition position, TextPosition const& end) {
  std::string out;
  // The position came by value, so the caller's does not move. With 20 characters left they appear
  // whole; with 21, the first 20 are followed by dots.
  for (int taken = 0; position != end && taken < 20; ++position, ++taken) out += *position;
  return position == end ? out : out + "...";
}

// Being noreturn lets the bool reader end with this call and no return value.
[[noreturn]] void parseError(char const* expected, TextPosition const& position, TextPosition const& end) {
  throwRangeException(std::string("expected ") + expected + " at \"" + rest(position, end) + "\"");
}

// Reads the magnitude of an integer; raises on no digits or overflow.
unsigned long long readMagnitude(TextPosition& position, TextPosition const& end, TextPosition const& start) {
  unsigned base = 10;
  // The prefix counts only if a hex digit follows: "0x1F" gives 31, while "0xg" gives 0 and stops
  // at the x. A leading zero alone stays decimal, so "010" is 10.
  if (position != end && *position == '0' && position + 1 != end && (position[1] == 'x' || position[1] == 'X') &&
      position + 2 != end && std::isxdigit(static_cast<unsigned char>(position[2]))) {
    base = 16;
    position += 2;
  }
  unsigned long long value = 0;
  bool any = false;
  while (position != end) {
    char const c = *position;
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    // Tested before multiplying, since unsigned arithmetic would wrap silently. In decimal,
    // 1844674407370955161 may still take the digit 5, which gives the maximum, but the digit 6
    // lowers the limit to 1844674407370955160 and raises.
    if (value > (std::numeric_limits<unsigned long long>::max() - digit) / base) {
      throwRangeException("integer out of range at \"" + rest(start, end) + "\"");
    }
    value = value * base + digit;
    any = true;
    ++position;
  }
  if (!any) parseError("an integer", start, end);
  return value;
}

} // namespace

namespace {

template <class Integer>
String8 decimalText(Integer value) {
  // The longest 64-bit values take 20 characters, sign included. to_chars adds no terminator, so
  // the length comes from the end pointer.
  char digits[24];
  auto const result = std::to_chars(digits, digits + sizeof digits, value);
  return String8(digits, static_cast<std::size_t>(result.ptr - digits));
}

} // namespace

String8 valueToStrep(unsigned long long value) { return decimalText(value); }

String8 valueToStrep(long long value) { return decimalText(value); }

String8 valueToStrep(bool value) { return String8(value ? "true" : "false"); }

// The shortest text that reads back as the same double, whatever the process locale.
String8 valueToStrep(double value) {
  // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so
  // to_chars cannot run out of room.
  char digits[32];
  auto const result = std::to_chars(digits, digits + sizeof digits, value);
  return String8(digits, static_cast<std::size_t>(result.ptr - digits));
}

String8 valueToStrep(String8 const& value) { return quoted(value.stdString()); }

String8 valueToStrep(Name const& value) { return quoted(value.stdString()); }

String8 valueToStrep(char const* value) { return quoted(value ? value : ""); }

String8 valueToStrepOfRawPtr(PtrInterface const* pointer, std::type_info const& type) {
  // The bare word differs from a quoted 'null', so an entity of that name is not mistaken for a
  // null pointer when read back.
  if (!pointer) return String8("null");
  if (auto const* entity = dynamic_cast<Entity const*>(pointer)) return quoted(entity->fullName().stdString());
  // The cast picks the void overload; without it this function would call itself endlessly.
  return valueToStrepOfRawPtr(static_cast<void const*>(pointer), type);
}

String8 valueToStrepOfRawPtr(void const* pointer, std::type_info const& type) {
  if (!pointer) return String8("null");
  return format("<%s at %p>", type.name(), pointer);
}

String8 valueToStrepOfRawPtr(std::nullptr_t, std::type_info const&) { return String8("null"); }

long long sequenceToValue(TextPosition& position, TextPosition const& end, long long*) {
  TextPosition at = position;
  skipBlanks(at, end);
  TextPosition const start = at;
  // The sign must touch the digits: readMagnitude skips no blanks, so "- 5" raises.
  bool negative = false;
  if (at != end && (*at == '-' || *at == '+')) {
    negative = *at == '-';
    ++at;
  }
  unsigned long long const magnitude = readMagnitude(at, end, start);
  constexpr auto maxPositive = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  // The negative range reaches one further, so 9223372036854775808 is accepted with a minus and
  // refused without.
  if (magnitude > maxPositive + (negative ? 1u : 0u)) {
    throwRangeException("integer out of range at \"" + rest(start, end) + "\"");
  }
  position = at;
  // The lowest value is returned directly because its magnitude does not fit a long long and so
  // cannot be converted and then negated.
  if (negative) return magnitude == maxPositive + 1 ? std::numeric_limits<long long>::min()
                                                    : -static_cast<long long>(magnitude);
  return static_cast<long long>(magnitude);
}

unsigned long long sequenceToValue(TextPosition& position, TextPosition const& end, unsigned long long*) {
  TextPosition at = position;
  skipBlanks(at, end);
  TextPosition const start = at;
  // A minus is left in place and makes readMagnitude raise, so "-1" is refused instead of wrapping
  // to a huge number.
  if (at != end && *at == '+') ++at;
  unsigned long long const value = readMagnitude(at, end, start);
  position = at;
  return value;
}

bool sequenceToValue(TextPosition& position, TextPosition const& end, bool*) {
  TextPosition at = position;
  skipBlanks(at, end);
  for (auto const& [word, value] : {std::pair<char const*, bool>{"true", true}, {"false", false},
                                    {"True", true}, {"False", false}}) {
    std::string_view const token(word);
    // The length test comes first, as std::equal would otherwise read past the end. Only the word
    // itself is matched: "true,5" gives true and leaves ",5" for the caller.
    if (static_cast<std::size_t>(end - at) >= token.size() && std::equal(token.begin(), token.end(), at)) {
      position = at + static_cast<std::ptrdiff_t>(token.size());
      return value;
    }
  }
  parseError("true or false", at, end);
}

double sequenceToValue(TextPosition& position, TextPosition const& end, double*) {
  TextPosition at = position;
  skipBlanks(at, end);
  // from_chars reads in place and ignores the process locale, so a peer always parses our text.
  char const* const first = std::to_address(at);
  char const* const last = first + (end - at);
  double value = 0;
  auto const [stop, error] = std::from_chars(first, last, value);
  // from_chars takes no leading plus, so "+1.5" ends here, unlike in the integer readers.
  if (error == std::errc::invalid_argument) parseError("a number", at, end);
  if (error == std::errc::result_out_of_range) throwRangeException("number out of range: " + std::string(first, stop));
  position = at + (stop - first);
  return value;
}

String8 sequenceToValue(TextPosition& position, TextPosition const& end, String8*) {
  TextPosition at = position;
  skipBlanks(at, end);
  if (at == end || (*at != '\'' && *at != '"')) parseError("a quoted string", at, end);
  TextPosition const start = at;
  // The closing quote must be the same kind as the opening one, so the other kind may stand inside
  // unescaped.
  char const quote = *at++;
  std::string text;
  while (true) {
    if (at == end) throwRangeException("unterminated string at \"" + rest(start, end) + "\"");
    char c = *at++;
    if (c == quote) break;
    // A backslash makes the next character literal, whatever it is: \' gives a quote and \n gives
    // the letter n, not a line break.
    if (c == '\\') {
      if (at == end) throwRangeException("unterminated string at \"" + rest(start, end) + "\"");
      c = *at++;
    }
    text += c;
  }
  position = at;
  return String8(std::move(text));
}

Name sequenceToValue(TextPosition& position, TextPosition const& end, Name*) {
  // The null pointer only selects the overload and is never read.
  return Name(sequenceToValue(position, end, static_cast<String8*>(nullptr)));
}

void needString(TextPosition& position, TextPosition const& end, char const* pattern) {
  TextPosition at = position;
  for (char const* p = pattern; *p; ++p) {
    // A space in the pattern matches any run of blanks, even none, so " = " accepts both "=" and "
    // =\t". Other characters must match exactly.
    if (*p == ' ') {
      skipBlanks(at, end);
      continue;
    }
    if (at == end || *at != *p) {
      throwRangeException(std::string("expected \"") + pattern + "\" at \"" + rest(position, end) + "\"");
    }
    ++at;
  }
  position = at;
}

// Entity paths.

namespace {

struct PathState {
  EntityPathResolver resolver;
  std::map<Name, Ptr<Entity>> roots;
};

PathState& paths() {
  // Built on first use, so it is ready even for calls made while other static objects are being
  // initialized.
  static PathState state;
  return state;
}

Ptr<Entity> childOf(Entity const* parent, std::string const& name) {
  // The cast also gives null for a null parent, so anything that is not a Dir simply has no
  // children.
  auto const* dir = dynamic_cast<Dir const*>(parent);
  if (!dir) return nullptr;
  Ptr<Dir::Entry> entry = dir->entry(Name(name));
  return entry ? entry->entity() : nullptr;
}

// Takes "/a/b" as child b of the root registered as a, and "b/c" as a walk that starts at the
// context.
Ptr<Entity> defaultResolve(String8 const& path, Entity const* context) {
  std::string const& text = path.stdString();
  std::vector<std::string> parts;
  std::size_t from = 0;
  bool const absolute = !text.empty() && text[0] == '/';
  if (absolute) from = 1;
  // Equality is allowed so that a trailing slash adds a last, empty part: "/a/" gives "a" and "",
  // and the empty name is looked up like the others.
  while (from <= text.size()) {
    std::size_t const slash = text.find('/', from);
    std::size_t const stop = slash == std::string::npos ? text.size() : slash;
    parts.push_back(text.substr(from, stop - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (parts.empty()) return nullptr;
  Ptr<Entity> at;
  std::size_t index = 0;
  if (absolute) {
    auto const& roots = paths().roots;
    auto found = roots.find(Name(parts[0]));
    if (found == roots.end()) return nullptr;
    at = found->second;
    index = 1;
  } else {
    if (!context) return nullptr;
    at = Ptr<Entity>(const_cast<Entity*>(context));
  }
  // The walk stops at the first missing step, and the result is then null, not an exception.
  for (; index < parts.size() && at; ++index) at = childOf(at.ptr(), parts[index]);
  return at;
}

} // namespace

// An installed resolver replaces the default walk entirely, with no second try if it returns null.
// One that tests false brings the default back.
void entityPathResolverIs(EntityPathResolver resolver) { paths().resolver = std::move(resolver); }

void entityRootIs(Ptr<Entity> const& root) {
  if (!root) throwRangeException("null root entity");
  // Filed under the name the root has now; a root already held under that name is replaced.
  paths().roots[root->name()] = root;
}

void entityRootDel(Name const& name) { paths().roots.erase(name); }

Ptr<Entity> entityAtPath(String8 const& path, Entity const* context) {
  PathState& state = paths();
  return state.resolver ? state.resolver(path, context) : defaultResolve(path, context);
}

// A path that leads nowhere gives null without raising and still moves the position, so the result
// alone does not tell it from the word null.
Ptr<Entity> sequenceToValueOfPtr(TextPosition& position, TextPosition const& end, std::type_info const&,
                                 Entity const* context) {
  TextPosition at = position;
  skipBlanks(at, end);
  std::string_view const null("null");
  if (static_cast<std::size_t>(end - at) >= null.size() && std::equal(null.begin(), null.end(), at)) {
    position = at + static_cast<std::ptrdiff_t>(null.size());
    return nullptr;
  }
  // Reads through the copy, so an exception from the resolver leaves the caller's position
  // unmoved.
  String8 const path = sequenceToValue(at, end, static_cast<String8*>(nullptr));
  Ptr<Entity> found = entityAtPath(path, context);
  position = at;
  return found;
}

void cannotConvert(std::type_info const& type) {
  throw ConversionException(std::string("cannot convert to ") + type.name());
}

void throwJunk(TextPosition const& begin, TextPosition const& position, String8 const& text) {
  // Columns count from zero.
  auto const column = static_cast<long long>(position - begin);
  throwRangeException(format("junk at column %lld deserializing %s", column, text.charPtr()).stdString());
}

void rethrowFromDeserializeAttr(RangeException const& error, char const* attributeName) {
  // Raises a new exception that carries over just the message text of the caught one.
  throwRangeException(std::string(error.what()) + " (deserializing attribute " + (attributeName ? attributeName : "") +
                      ")");
}

} // namespace Zel
