// The introspection reactor: the default handler, the active-handler rule, the recorder.
#include "DemoModule.h"

#include <Zel/Declarations.h>
#include <Zel/Testing/RecordingDeclarations.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Zel;
using Zel::Testing::IntrospectionCall;
using Zel::Testing::RecordingIntrospectionHandler;

namespace {

// Every test leaves the reactor with the handler it found.
class IntrospectionTest : public ::testing::Test {
protected:
  void SetUp() override { saved_ = IntrospectionReactor::global()->handler(); }
  void TearDown() override { IntrospectionReactor::global()->handlerIs(saved_); }

  static ZelType* freshType(char const* name) {
    auto* type = new ZelType(Name(name), nullptr, nullptr, ZelTypeFlags());
    type->referencesLeak();
    static auto* const kept = new std::vector<ZelType*>();
    kept->push_back(type);
    return type;
  }

private:
  Ptr<IntrospectionHandler> saved_;
};

TEST_F(IntrospectionTest, TheTypeRegistryHandlerIsActiveFromProcessStart) {
  EXPECT_FALSE(IntrospectionReactor::startsWithoutHandler());
  EXPECT_TRUE(Demo::handlerActiveAtLoad());
  EXPECT_EQ(IntrospectionReactor::global()->handler(), IntrospectionReactor::defaultHandler());
  EXPECT_TRUE(IntrospectionReactor::global()->hasActiveHandler());
  EXPECT_EQ(IntrospectionReactor::global(), IntrospectionReactor::global());
}

TEST_F(IntrospectionTest, ALoadTimeRegistrationDeclaredItsTypesOnce) {
  EXPECT_EQ(Demo::registrationsMade(), 1u);
  Demo::zelInitDemo();
  EXPECT_EQ(Demo::registrationsMade(), 1u);

  ZelType* counter = Demo::counterType();
  EXPECT_TRUE(counter->isValue());
  EXPECT_EQ(counter->size(), 2u);
  ASSERT_NE(counter->valAttr(), nullptr);
  EXPECT_EQ(counter->valAttr()->name(), Name("value"));
  EXPECT_EQ(counter->valAttr()->id(), 2);

  // Inherited copies first, then the own attributes, then the owned child.
  std::vector<std::string> names;
  for (auto at = Demo::thingType()->attributeQ().iterator(); at; ++at) names.push_back(at->name().stdString());
  EXPECT_EQ(names, (std::vector<std::string>{"name", "zelNboAttrLogSaForMsgChannel", "zelHasAttrLogInterface",
                                             "count", "child"}));
  Ptr<ZelAttr> child = Demo::thingType()->type_Attr()->attr("child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->attrKind(), 2u);
  EXPECT_EQ(child->id(), 259);
}

TEST_F(IntrospectionTest, ActiveMeansHeldAndEnabled) {
  Ptr<IntrospectionReactor> reactor = IntrospectionReactor::global();
  struct Case {
    char const* name;
    bool hold;
    bool enabled;
    bool active;
  } const cases[] = {
      {"no handler", false, false, false},
      {"disabled handler", true, false, false},
      {"enabled handler", true, true, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<RecordingIntrospectionHandler> recorder = new RecordingIntrospectionHandler(c.enabled);
    reactor->handlerIs(c.hold ? Ptr<IntrospectionHandler>(recorder) : nullptr);
    EXPECT_EQ(reactor->hasActiveHandler(), c.active);

    ZelType* type = freshType("Probe");
    reactor->handleNameSpace("Probe");
    Ptr<ZelAttr> made = reactor->defNoninstantiatingAttr(type, "a", Builtin<bool>::_fwkType(), nullptr,
                                                         ZelAttr::AttrFlags(1, 2), 3, 7);
    reactor->handleScopeExit();
    EXPECT_EQ(recorder->calls().size(), c.active ? 3u : 0u);
    // The descriptor is entered in the type whether or not a handler hears of it.
    EXPECT_EQ(type->type_Attr()->attr("a"), made);
    EXPECT_EQ(type->attributeQ().members(), 1u);
    EXPECT_EQ(made->introspectionFlags(), 3u);
    EXPECT_EQ(made->owner(), type);
  }
}

TEST_F(IntrospectionTest, AHandlerEnabledLaterHearsOnlyLaterCalls) {
  Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install(false);
  Ptr<IntrospectionReactor> reactor = IntrospectionReactor::global();
  EXPECT_FALSE(reactor->hasActiveHandler());
  reactor->handleNameSpace("Early");
  recorder->enabledIs(true);
  EXPECT_TRUE(reactor->hasActiveHandler());
  reactor->handleNameSpace("Late");
  reactor->handleScopeExit();
  EXPECT_EQ(recorder->transcript(), (std::vector<std::string>{"nameSpace Late", "scopeExit"}));
}

TEST_F(IntrospectionTest, RecorderSeesEveryCallInOrderWithItsArguments) {
  Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install();
  Ptr<IntrospectionReactor> reactor = IntrospectionReactor::global();
  ZelType* base = freshType("Base");
  ZelType* type = freshType("Rec");
  ZelType::typeNodeIs(type, "Test::Rec");
  Ptr<ZelAttr> inherited = base->type_Attr()->attrIs("model", Builtin<unsigned short>::_fwkType(), nullptr, nullptr,
                                                     ZelAttr::AttrFlags(), 261);

  reactor->handleNameSpace("Test");
  reactor->handleType(type, base);
  Ptr<ZelAttr> copy = inherited->cloneForType(type);
  type->attributeQEnq(copy);
  reactor->handleAttr(copy);
  reactor->handleAttrContextExit();
  reactor->defNoninstantiatingAttr(type, "lanes", Builtin<unsigned char>::_fwkType(), Name::_fwkType(),
                                   ZelAttr::AttrFlags(0x220109, 0x40000400), 2, 386);
  reactor->handleScopeExit();
  reactor->handleScopeExit();

  EXPECT_EQ(recorder->transcript(),
            (std::vector<std::string>{
                "nameSpace Test",
                "type Test::Rec base Base",
                "handleAttr Test::Rec model id 261",
                "attrContextExit",
                "attr Test::Rec lanes U8 key Zel::Name flags 0x220109 0x40000400 intro 2 id 386",
                "scopeExit",
                "scopeExit",
            }));
  auto const& calls = recorder->calls();
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[1].kind, IntrospectionCall::Kind::type);
  EXPECT_EQ(calls[1].type.ptr(), type);
  EXPECT_EQ(calls[1].base.ptr(), base);
  EXPECT_EQ(calls[2].descriptor, copy);
  EXPECT_EQ(calls[4].descriptor, type->type_Attr()->attr("lanes"));
  EXPECT_EQ(calls[4].depth, 2u);
  EXPECT_TRUE(recorder->balanced());
  EXPECT_EQ(recorder->maxDepth(), 2u);
}

TEST_F(IntrospectionTest, NestedRegistrationShowsAsBalancedScopesInsideAnOpenType) {
  Ptr<RecordingIntrospectionHandler> recorder = RecordingIntrospectionHandler::install();
  Ptr<IntrospectionReactor> reactor = IntrospectionReactor::global();
  ZelType* outer = freshType("Outer");
  ZelType* inner = freshType("Inner");
  reactor->handleNameSpace("Hardware");
  reactor->handleType(outer, nullptr);
  std::vector<std::string> const outerScopes = recorder->scopeStack();
  // The nested module opens and closes its own scopes completely.
  reactor->handleNameSpace("Hardware");
  reactor->handleNameSpace("Qurvel");
  reactor->handleType(inner, nullptr);
  EXPECT_EQ(recorder->scopeStack(), (std::vector<std::string>{"Hardware", "Outer", "Hardware", "Qurvel", "Inner"}));
  reactor->handleScopeExit();
  reactor->handleScopeExit();
  reactor->handleScopeExit();
  EXPECT_EQ(recorder->scopeStack(), outerScopes);
  reactor->handleScopeExit();
  reactor->handleScopeExit();
  EXPECT_TRUE(recorder->balanced());
  EXPECT_EQ(recorder->maxDepth(), 5u);

  // One exit too many is noticed, not hidden.
  reactor->handleScopeExit();
  EXPECT_EQ(recorder->unbalancedExits(), 1u);
  EXPECT_FALSE(recorder->balanced());
}

TEST_F(IntrospectionTest, AHandlerMayReplaceItselfWhileItRuns) {
  struct SelfRemoving : IntrospectionHandler {
    void handleNameSpace(char const*) override {
      IntrospectionReactor::global()->handlerIs(nullptr);
      ++calls;
    }
    int calls = 0;
  };
  Ptr<SelfRemoving> handler = new SelfRemoving();
  IntrospectionReactor::global()->handlerIs(handler);
  IntrospectionReactor::global()->handleNameSpace("x");
  IntrospectionReactor::global()->handleNameSpace("y");
  EXPECT_EQ(handler->calls, 1);
}

TEST_F(IntrospectionTest, DeclaringOnNoTypeIsRefused) {
  EXPECT_THROW(IntrospectionReactor::global()->defNoninstantiatingAttr(nullptr, "a", nullptr, nullptr,
                                                                       ZelAttr::AttrFlags(), 0, 1),
               RangeException);
}

} // namespace
