// A client of the installed package: it counts an object, and sends a module's value type through
// the attribute log and its text form.
#include <PlatformValues.h>

#include <Zel/NboAttrLog.h>
#include <Zel/Ptr.h>
#include <Zel/Testing/Values.h>
#include <Zel/Text.h>

#include <cstdio>

namespace {
class Counted : public Zel::PtrInterface {};

int fail(char const* what) {
  std::printf("client: %s\n", what);
  return 1;
}
} // namespace

int main() {
  Zel::Ptr<Counted> first = new Counted;
  Zel::Ptr<Counted> second = first;
  if (first->references() != 2) return fail("wrong reference count");

  Hal::Reg16 const image(0xabcd);
  Zel::Testing::Bytes const bytes = Zel::Testing::encodedBytes(image);
  if (bytes != Zel::Testing::Bytes{0xab, 0xcd}) return fail("wrong encoding");
  if (Zel::Testing::decodedValue<Hal::Reg16>(bytes) != image) return fail("wrong decoding");
  if (Zel::strepToValue<Hal::Reg16>(valueToStrep(image)) != image) return fail("wrong text round trip");

  std::puts("client ok");
  return 0;
}
