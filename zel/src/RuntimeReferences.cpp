// The out-of-line part of the collection of references (Zel/Runtime/ReferencesRow.h).
#include <Zel/Runtime/ReferencesRow.h>

#include <string>

namespace Zel::Runtime {

void nullReferenceRefused(char const* holder, char const* name) {
  throwRangeException(std::string("null _") + name + " parameter to mutator for " + holder + "::" + name +
                      " not allowed\"");
}

} // namespace Zel::Runtime
