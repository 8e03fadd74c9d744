/*
 * Each function builds the exception of its kind from the message and throws it, so none of them
 * returns to its caller.
 */
#include <Zel/Exception.h>

namespace Zel {

// A std::string must not be built from a null pointer, so a null message becomes an empty one.
void throwRangeException(char const* message) { throw RangeException(message ? message : ""); }
void throwRangeException(std::string const& message) { throw RangeException(message); }
void throwNameInUseException(std::string const& message) { throw NameInUseException(message); }
void throwInternalException(std::string const& message) { throw InternalException(message); }
void throwNoImplementationException(std::string const& message) { throw NoImplementationException(message); }
void throwAttrLogEntityException(std::string const& message) { throw AttrLogEntityException(message); }
void throwAttrLogRecordException(std::string const& message) { throw AttrLogRecordException(message); }
void throwEntityIdUnavailableException(std::string const& message) { throw EntityIdUnavailableException(message); }

} // namespace Zel
