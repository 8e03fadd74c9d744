/*
 * Forwards introspection declarations to whichever handler is active, and builds attribute objects
 * on the way. The process-wide reactor is created on first use, and its constructor installs the
 * default handler unless the executable opted out. Most entry points do nothing without an active
 * handler. Attribute definition differs: it creates the attribute and enqueues it on its type
 * first, and only then tells a handler.
 */
#include <Zel/Declarations.h>

// Defined (true) only by executables that start without a handler; see Declarations.h.
extern "C" __attribute__((weak)) bool const zelIntrospectionStartsWithoutHandler;

namespace Zel {

namespace {
// The type registry's handler. Declarations already reach the type objects through the reactor, so it
// has nothing left to do; it only makes registration run.
class TypeRegistryHandler : public IntrospectionHandler {
public:
  TypeRegistryHandler() : IntrospectionHandler(true) {}
};
} // namespace

// The empty bodies let a handler define only the callbacks it needs; TypeRegistryHandler defines
// none.
void IntrospectionHandler::handleNameSpace(char const*) {}
void IntrospectionHandler::handleType(Ptr<ZelType const> const&, Ptr<ZelType const> const&) {}
void IntrospectionHandler::defNoninstantiatingAttr(Ptr<ZelType> const&, Name const&, Ptr<ZelType> const&,
                                                   Ptr<ZelType> const&, ZelAttr::AttrFlags const&,
                                                   ZelAttr::ZelAttrIntrospectionFlags, AttributeId,
                                                   Ptr<ZelAttr> const&) {}
void IntrospectionHandler::handleAttr(Ptr<ZelAttr> const&) {}
void IntrospectionHandler::handleAttrContextExit() {}
void IntrospectionHandler::handleScopeExit() {}

bool IntrospectionReactor::startsWithoutHandler() {
  // The symbol is weak, so its address is null when no executable defines it. The address test
  // must come first, since reading the value would then dereference null. Undefined or defined
  // false gives false; defined true gives true.
  return &zelIntrospectionStartsWithoutHandler != nullptr && zelIntrospectionStartsWithoutHandler;
}

Ptr<IntrospectionHandler> IntrospectionReactor::defaultHandler() {
  // Initialised once, even with concurrent first callers. The static is a raw pointer, so no
  // destructor runs for it at exit and late callers still find the object.
  static IntrospectionHandler* const handler = [] {
    auto* made = new TypeRegistryHandler();
    made->referencesLeak();
    return made;
  }();
  return Ptr<IntrospectionHandler>(handler);
}

IntrospectionReactor::IntrospectionReactor() {
  if (!startsWithoutHandler()) handler_ = defaultHandler();
}

Ptr<IntrospectionReactor> IntrospectionReactor::global() {
  // The first call also runs defaultHandler() through the constructor, so that function must not
  // call global(): re-entering this initialisation is undefined.
  static IntrospectionReactor* const reactor = [] {
    auto* made = new IntrospectionReactor();
    made->referencesLeak();
    return made;
  }();
  return Ptr<IntrospectionReactor>(reactor);
}

void IntrospectionReactor::handleNameSpace(char const* name) {
  // The local Ptr is held across the callback. The count goes up before the call, so a handler
  // that throws is still counted.
  if (Ptr<IntrospectionHandler> handler = active()) {
    ++handledCalls_;
    handler->handleNameSpace(name);
  }
}

void IntrospectionReactor::handleType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base) {
  if (Ptr<IntrospectionHandler> handler = active()) {
    ++handledCalls_;
    handler->handleType(type, base);
  }
}

Ptr<ZelAttr> IntrospectionReactor::defNoninstantiatingAttr(Ptr<ZelType> const& type, Name name,
                                                           Ptr<ZelType> const& attrType, Ptr<ZelType> const& keyType,
                                                           ZelAttr::AttrFlags const& flags,
                                                           ZelAttr::ZelAttrIntrospectionFlags introspection,
                                                           AttributeId id) {
  // Must precede the uses of type below, which dereference it.
  if (!type) throwNullValidPtr();
  Ptr<ZelAttr> attr = new ZelAttr(name, attrType, type.ptr(), nullptr, nullptr, flags, id);
  // Key type and flags are set before the enqueue, so the type and the handler both receive a
  // completed attribute.
  attr->keyTypeIs(keyType);
  attr->introspectionFlagsIs(introspection);
  // The registration drops the result: the type must hold it in its table and queue.
  type->attributeQEnq(attr);
  // With no active handler the attribute is still enqueued and returned; only the notification and
  // its count are skipped.
  if (Ptr<IntrospectionHandler> handler = active()) {
    ++handledCalls_;
    handler->defNoninstantiatingAttr(type, name, attrType, keyType, flags, introspection, id, attr);
  }
  return attr;
}

void IntrospectionReactor::handleAttr(Ptr<ZelAttr> const& attr) {
  if (Ptr<IntrospectionHandler> handler = active()) {
    ++handledCalls_;
    handler->handleAttr(attr);
  }
}

void IntrospectionReactor::handleAttrContextExit() {
  if (Ptr<IntrospectionHandler> handler = active()) {
    ++handledCalls_;
    handler->handleAttrContextExit();
  }
}

void IntrospectionReactor::handleScopeExit() {
  if (Ptr<IntrospectionHandler> handler = active()) {
    ++handledCalls_;
    handler->handleScopeExit();
  }
}

} // namespace Zel
