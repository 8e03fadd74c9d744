// The introspection reactor: where module registrations declare their types.
//
// A registration asks IntrospectionReactor::global() whether a handler is active (the reactor holds a
// handler and that handler's enabled flag is set) and, only then, declares its namespaces, types and
// attributes. The reactor enters declared attributes in the type objects itself and passes every call
// on to the active handler.
//
// Handlers. The process starts with the default handler (the type registry's own, always enabled).
// A test executable that must start with no handler at all links one definition of
//     ZEL_INTROSPECTION_STARTS_WITHOUT_HANDLER();
// (at namespace scope in any one of its sources). It is a constant read when the reactor is first
// made, so it holds whichever static initialiser runs first; a test installs its handler later with
// IntrospectionReactor::global()->handlerIs(...).
#pragma once

#include <Zel/Ptr.h>
#include <Zel/String.h>
#include <Zel/Type.h>

namespace Zel {

class IntrospectionHandler : public PtrInterface {
public:
  bool enabled() const { return enabled_; }
  void enabledIs(bool enabled) { enabled_ = enabled; }

  // One call per reactor call, made only while the handler is active. The base does nothing.
  virtual void handleNameSpace(char const* name);
  virtual void handleType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base);
  // `attr` is the descriptor the reactor made and entered in the type.
  virtual void defNoninstantiatingAttr(Ptr<ZelType> const& type, Name const& name, Ptr<ZelType> const& attrType,
                                       Ptr<ZelType> const& keyType, ZelAttr::AttrFlags const& flags,
                                       ZelAttr::ZelAttrIntrospectionFlags introspection, AttributeId id,
                                       Ptr<ZelAttr> const& attr);
  virtual void handleAttr(Ptr<ZelAttr> const& attr);
  virtual void handleAttrContextExit();
  virtual void handleScopeExit();

protected:
  explicit IntrospectionHandler(bool enabled = true) : enabled_(enabled) {}

private:
  bool enabled_;
};

class IntrospectionReactor : public PtrInterface {
public:
  static Ptr<IntrospectionReactor> global();
  // The type registry's handler, active from process start unless the executable opted out.
  static Ptr<IntrospectionHandler> defaultHandler();
  // True when this process was built to start without a handler.
  static bool startsWithoutHandler();

  Ptr<IntrospectionHandler> handler() const { return handler_; }
  void handlerIs(Ptr<IntrospectionHandler> const& handler) { handler_ = handler; }
  // Holds a handler and that handler's enabled flag is set.
  bool hasActiveHandler() const { return handler_ && handler_->enabled(); }

  void handleNameSpace(char const* name);
  void handleType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base);
  // Makes the descriptor, enters it in the type's table and queue (the caller drops the result) and
  // tells the handler. A null type raises RangeException "null ValidPtr".
  Ptr<ZelAttr> defNoninstantiatingAttr(Ptr<ZelType> const& type, Name name, Ptr<ZelType> const& attrType,
                                       Ptr<ZelType> const& keyType, ZelAttr::AttrFlags const& flags,
                                       ZelAttr::ZelAttrIntrospectionFlags introspection, AttributeId id);
  void handleAttr(Ptr<ZelAttr> const& attr);
  void handleAttrContextExit();
  void handleScopeExit();

  // Calls passed to a handler since the process started.
  unsigned long handledCalls() const { return handledCalls_; }

private:
  IntrospectionReactor();
  // Held counted for the call: a handler may replace itself while it runs.
  Ptr<IntrospectionHandler> active() const { return hasActiveHandler() ? handler_ : nullptr; }

  Ptr<IntrospectionHandler> handler_;
  unsigned long handledCalls_ = 0;
};

} // namespace Zel

// Defines the constant that the reactor reads (weakly) when it is first made.
#define ZEL_INTROSPECTION_STARTS_WITHOUT_HANDLER() \
  extern "C" __attribute__((used)) bool const zelIntrospectionStartsWithoutHandler = true
