// A client of the installed package: it counts an object and sends it through the attribute log.
#include <Zel/Ptr.h>

#include <cstdio>

namespace {
class Counted : public Zel::PtrInterface {};
} // namespace

int main() {
  Zel::Ptr<Counted> first = new Counted;
  Zel::Ptr<Counted> second = first;
  if (first->references() != 2) {
    std::puts("wrong reference count");
    return 1;
  }
  std::puts("client ok");
  return 0;
}
