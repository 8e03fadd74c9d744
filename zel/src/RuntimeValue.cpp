/*
 * Parses the text form of a value record in steps that share one advancing position: the prefix,
 * then a key before each value, then the suffix. The caller reads the value itself after each key.
 */
#include <Zel/Runtime/Value.h>

namespace Zel::Runtime {

void parseRecordPrefix(String8::IteratorConst& position, String8::IteratorConst const& end, char const* fullName) {
  needString(position, end, " Value");
  needString(position, end, " (");
  // For a type named A::B the pieces expected in turn are Value, (, 'A::B', a comma, ** and {.
  std::string const quoted = std::string(" '") + fullName + "'";
  needString(position, end, quoted.c_str());
  needString(position, end, " ,");
  needString(position, end, " **");
  needString(position, end, " {");
}

bool parseRecordKey(String8::IteratorConst& position, String8::IteratorConst const& end, bool firstPair,
                    char const* bareName, String8* key) {
  needString(position, end, " ");
  // This check must come before *position is read. The closing brace found next is left unread,
  // because parseRecordSuffix consumes it.
  if (position == end) throwRangeException(std::string("premature end of value type ") + bareName);
  if (*position == '}') return false;
  // The comma belongs to the following pair, so the first pair has none.
  if (!firstPair) needString(position, end, ", ");
  String8* selector = nullptr;
  *key = sequenceToValue(position, end, selector);
  needString(position, end, " : ");
  return true;
}

void parseRecordSuffix(String8::IteratorConst& position, String8::IteratorConst const& end) {
  needString(position, end, "} ");
  needString(position, end, ") ");
}

void throwNoSuchAttribute(char const* bareName, String8 const& key) {
  throwRangeException(std::string(bareName) + " has no such attribute: " + key.stdString());
}

} // namespace Zel::Runtime

namespace Zel::Runtime {

// Enters the attribute straight into the type and reports it to no reactor; a null keyType means
// it has no key.
void typeAttributeIs(ZelType* type, char const* name, ZelType* attributeType, ZelType* keyType, AttributeId id,
                     AttrKind const& kind) {
  Ptr<ZelAttr> attr = new ZelAttr(Name(name), Ptr<ZelType>(attributeType), type, nullptr, nullptr, kind.flags, id);
  if (keyType) attr->keyTypeIs(Ptr<ZelType>(keyType));
  attr->introspectionFlagsIs(ZelAttr::ZelAttrIntrospectionFlags(kind.introspection));
  type->attributeQEnq(attr);
}

} // namespace Zel::Runtime
