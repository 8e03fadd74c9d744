// A process that starts with no introspection handler: no module declares at load; a handler
// installed later makes the declarations through the next registration call, once.
#include "DemoModule.h"

#include <Zel/Declarations.h>
#include <Zel/Testing/RecordingDeclarations.h>

#include <gtest/gtest.h>

ZEL_INTROSPECTION_STARTS_WITHOUT_HANDLER();

using namespace Zel;

namespace {

TEST(NoHandlerAtStart, NothingIsDeclaredUntilAHandlerIsActive) {
  EXPECT_TRUE(IntrospectionReactor::startsWithoutHandler());
  EXPECT_FALSE(Demo::handlerActiveAtLoad());
  Ptr<IntrospectionReactor> reactor = IntrospectionReactor::global();
  EXPECT_EQ(reactor->handler(), nullptr);
  EXPECT_FALSE(reactor->hasActiveHandler());

  // The load-time bindings were made all the same; the types carry no declarations.
  EXPECT_EQ(ZelType::typeNode("Demo::Counter"), Demo::counterType());
  EXPECT_EQ(ZelType::typeNode("Demo::Thing"), Demo::thingType());
  EXPECT_EQ(Demo::registrationsMade(), 0u);
  EXPECT_TRUE(Demo::counterType()->attributeQ().empty());
  EXPECT_EQ(Demo::counterType()->valAttr(), nullptr);
  // Entity's own attributes never depend on a handler.
  EXPECT_EQ(Entity::_fwkType()->attributeQ().members(), 2u);

  // A disabled handler is no active handler.
  Ptr<Testing::RecordingIntrospectionHandler> recorder = Testing::RecordingIntrospectionHandler::install(false);
  Demo::zelInitDemo();
  EXPECT_EQ(Demo::registrationsMade(), 0u);
  EXPECT_TRUE(recorder->calls().empty());

  // Activated later: the next call declares everything, once, with balanced scopes.
  recorder->enabledIs(true);
  Demo::zelInitDemo();
  EXPECT_EQ(Demo::registrationsMade(), 1u);
  std::vector<std::string> const transcript = recorder->transcript();
  ASSERT_GE(transcript.size(), 4u);
  EXPECT_EQ(transcript[0], "nameSpace Demo");
  EXPECT_EQ(transcript[1], "type Demo::Counter base -");
  EXPECT_EQ(transcript[2], "attr Demo::Counter value U16 key - flags 0x220109 0x40000400 intro 2 id 2");
  EXPECT_EQ(transcript.back(), "scopeExit");
  EXPECT_TRUE(recorder->balanced());
  EXPECT_EQ(Demo::counterType()->valAttr(), Demo::counterType()->type_Attr()->attr("value").ptr());

  std::size_t const calls = recorder->calls().size();
  Demo::zelInitDemo();
  EXPECT_EQ(recorder->calls().size(), calls);
  EXPECT_EQ(Demo::counterTypesMade(), 1u);
  EXPECT_EQ(Demo::thingTypesMade(), 1u);
}

} // namespace
