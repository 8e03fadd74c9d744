// An introspection handler for tests: records every call in order, with its arguments, and keeps
// the stack of open scopes (namespaces and types), so nested registrations show as balanced scopes.
#pragma once

#include <Zel/Declarations.h>

#include <string>
#include <vector>

namespace Zel::Testing {

struct IntrospectionCall {
  enum class Kind { nameSpace, type, noninstantiatingAttr, attr, attrContextExit, scopeExit };

  Kind kind = Kind::nameSpace;
  // Namespace name, or the declared attribute's name.
  std::string text;
  Ptr<ZelType const> type;      // handleType, defNoninstantiatingAttr: the type; handleAttr: the owner
  Ptr<ZelType const> base;      // handleType
  Ptr<ZelType const> attrType;  // defNoninstantiatingAttr
  Ptr<ZelType const> keyType;   // defNoninstantiatingAttr
  std::uint32_t flagWord1 = 0;
  std::uint32_t flagWord2 = 0;
  unsigned int introspection = 0;
  AttributeId id = 0;
  Ptr<ZelAttr const> descriptor;  // defNoninstantiatingAttr (the one made), handleAttr
  // Scopes open when the call was made (before a scope exit takes effect).
  std::size_t depth = 0;
};

class RecordingIntrospectionHandler : public IntrospectionHandler {
public:
  explicit RecordingIntrospectionHandler(bool enabled = true) : IntrospectionHandler(enabled) {}

  // Makes a recorder and installs it on the global reactor (replacing any handler); returns it.
  static Ptr<RecordingIntrospectionHandler> install(bool enabled = true);

  void handleNameSpace(char const* name) override;
  void handleType(Ptr<ZelType const> const& type, Ptr<ZelType const> const& base) override;
  void defNoninstantiatingAttr(Ptr<ZelType> const& type, Name const& name, Ptr<ZelType> const& attrType,
                               Ptr<ZelType> const& keyType, ZelAttr::AttrFlags const& flags,
                               ZelAttr::ZelAttrIntrospectionFlags introspection, AttributeId id,
                               Ptr<ZelAttr> const& attr) override;
  void handleAttr(Ptr<ZelAttr> const& attr) override;
  void handleAttrContextExit() override;
  void handleScopeExit() override;

  std::vector<IntrospectionCall> const& calls() const { return calls_; }
  // One line per call, as "nameSpace Hardware", "type Hardware::Qurvel::PhyChipId base -",
  // "attr Hardware::Qurvel::PhyChipId value U16 key - flags 0x220109 0x40000400 intro 2 id 2",
  // "handleAttr Hardware::Qurvel::SerdesConfig name id 1", "attrContextExit", "scopeExit".
  // Types appear by full path when bound, else by bare name.
  std::vector<std::string> transcript() const;
  static std::string describe(IntrospectionCall const& call);

  // Names of the open scopes, outermost first.
  std::vector<std::string> const& scopeStack() const { return scopes_; }
  std::size_t maxDepth() const { return maxDepth_; }
  // Scope exits with no open scope, attribute context exits with no open attribute.
  unsigned long unbalancedExits() const { return unbalancedExits_; }
  bool balanced() const { return scopes_.empty() && openAttrs_ == 0 && unbalancedExits_ == 0; }

  void clear();

private:
  void record(IntrospectionCall call);
  void open(std::string name);

  std::vector<IntrospectionCall> calls_;
  std::vector<std::string> scopes_;
  std::size_t maxDepth_ = 0;
  unsigned long openAttrs_ = 0;
  unsigned long unbalancedExits_ = 0;
};

} // namespace Zel::Testing
