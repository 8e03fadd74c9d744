/*
 * Records introspection calls in order, so that they can be compared as lines of text. Each
 * handler method fills an IntrospectionCall and passes it to record, which stamps the current
 * scope depth. Namespaces and types then open a scope that handleScopeExit closes, while attribute
 * contexts are counted separately; an exit with nothing open adds to a shared count of unbalanced
 * exits.
 */
#include <Zel/Testing/RecordingDeclarations.h>

#include <cstdio>

namespace Zel::Testing {

namespace {
std::string typeText(ZelType const* type) { return type ? type->displayName().stdString() : "-"; }

std::string hex(std::uint32_t value) {
  // The longest text is 0xffffffff, 10 characters plus the terminator, so 16 bytes are enough.
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}
} // namespace

Ptr<RecordingIntrospectionHandler> RecordingIntrospectionHandler::install(bool enabled) {
  Ptr<RecordingIntrospectionHandler> recorder = new RecordingIntrospectionHandler(enabled);
  IntrospectionReactor::global()->handlerIs(recorder);
  return recorder;
}

void RecordingIntrospectionHandler::record(IntrospectionCall call) {
  // The depth is taken before the call opens or closes its own scope. For a namespace holding one
  // type, the namespace has depth 0, the type 1, the type's exit 2 and the namespace's exit 1.
  call.depth = scopes_.size();
  calls_.push_back(std::move(call));
}

void RecordingIntrospectionHandler::open(std::string name) {
  scopes_.push_back(std::move(name));
  if (scopes_.size() > maxDepth_) maxDepth_ = scopes_.size();
}

void RecordingIntrospectionHandler::handleNameSpace(char const* name) {
  IntrospectionCall call;
  call.kind = IntrospectionCall::Kind::nameSpace;
  // A null name is recorded as empty text, because a std::string must not be built from a null
  // pointer.
  call.text = name ? name : "";
  record(call);
  open(call.text);
}

void RecordingIntrospectionHandler::handleType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base) {
  IntrospectionCall call;
  call.kind = IntrospectionCall::Kind::type;
  call.type = type;
  call.base = base;
  record(call);
  open(typeText(type.ptr()));
}

void RecordingIntrospectionHandler::defNoninstantiatingAttr(Ptr<ZelType> const& type, Name const& name,
                                                            Ptr<ZelType> const& attrType, Ptr<ZelType> const& keyType,
                                                            ZelAttr::AttrFlags const& flags,
                                                            ZelAttr::ZelAttrIntrospectionFlags introspection,
                                                            AttributeId id, Ptr<ZelAttr> const& attr) {
  IntrospectionCall call;
  call.kind = IntrospectionCall::Kind::noninstantiatingAttr;
  call.type = type;
  call.text = name.stdString();
  call.attrType = attrType;
  call.keyType = keyType;
  call.flagWord1 = flags.first();
  call.flagWord2 = flags.second();
  call.introspection = introspection.value();
  call.id = id;
  call.descriptor = attr;
  // This call opens no context, so openAttrs_ stays as it is and no handleAttrContextExit is
  // expected for it.
  record(call);
}

void RecordingIntrospectionHandler::handleAttr(Ptr<ZelAttr> const& attr) {
  IntrospectionCall call;
  call.kind = IntrospectionCall::Kind::attr;
  // A null attribute is still recorded and still opens a context; only its type, name and id are
  // left unfilled.
  if (attr) {
    call.type = Ptr<ZelType const>(attr->owner());
    call.text = attr->name().stdString();
    call.id = attr->id();
  }
  call.descriptor = attr;
  record(call);
  ++openAttrs_;
}

void RecordingIntrospectionHandler::handleAttrContextExit() {
  IntrospectionCall call;
  call.kind = IntrospectionCall::Kind::attrContextExit;
  record(call);
  // An extra exit is counted rather than taking openAttrs_ below zero.
  if (openAttrs_ == 0) {
    ++unbalancedExits_;
  } else {
    --openAttrs_;
  }
}

void RecordingIntrospectionHandler::handleScopeExit() {
  IntrospectionCall call;
  call.kind = IntrospectionCall::Kind::scopeExit;
  record(call);
  // pop_back on an empty vector is undefined, so a surplus exit goes into the same count as
  // surplus attribute exits.
  if (scopes_.empty()) {
    ++unbalancedExits_;
  } else {
    scopes_.pop_back();
  }
}

std::string RecordingIntrospectionHandler::describe(IntrospectionCall const& call) {
  switch (call.kind) {
  case IntrospectionCall::Kind::nameSpace:
    return "nameSpace " + call.text;
  case IntrospectionCall::Kind::type:
    // A type A without a base gives "type A base -".
    return "type " + typeText(call.type.ptr()) + " base " + typeText(call.base.ptr());
  case IntrospectionCall::Kind::noninstantiatingAttr:
    return "attr " + typeText(call.type.ptr()) + " " + call.text + " " + typeText(call.attrType.ptr()) + " key " +
           typeText(call.keyType.ptr()) + " flags " + hex(call.flagWord1) + " " + hex(call.flagWord2) + " intro " +
           std::to_string(call.introspection) + " id " + std::to_string(call.id);
  case IntrospectionCall::Kind::attr:
    return "handleAttr " + typeText(call.type.ptr()) + " " + call.text + " id " + std::to_string(call.id);
  case IntrospectionCall::Kind::attrContextExit:
    return "attrContextExit";
  case IntrospectionCall::Kind::scopeExit:
    return "scopeExit";
  }
  // Reached only if kind holds a value outside the cases above.
  return "?";
}

std::vector<std::string> RecordingIntrospectionHandler::transcript() const {
  std::vector<std::string> lines;
  lines.reserve(calls_.size());
  for (IntrospectionCall const& call : calls_) lines.push_back(describe(call));
  return lines;
}

void RecordingIntrospectionHandler::clear() {
  calls_.clear();
  // Open scopes are forgotten too, so clear between complete registrations: the exit of a scope
  // opened before would count as unbalanced.
  scopes_.clear();
  maxDepth_ = 0;
  openAttrs_ = 0;
  unbalancedExits_ = 0;
}

} // namespace Zel::Testing
