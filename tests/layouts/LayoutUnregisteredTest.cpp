// The layouts in a process that never registers them (no introspection handler): their type objects
// list no attributes, and the handles still serve every attribute from the layouts' own tables.
#include "LayoutTesting.h"

#include <Zel/Introspection.h>

#include <gtest/gtest.h>

ZEL_INTROSPECTION_STARTS_WITHOUT_HANDLER();

namespace {

using namespace HalQurvel::Bcm84328Hal;
using namespace LayoutTesting;

TEST(LayoutsUnregistered, HandlesAnswerFromTheLayoutsOwnTables) {
  ASSERT_FALSE(Zel::IntrospectionReactor::global()->hasActiveHandler());
  ASSERT_TRUE(SinglePmdCtrl::_fwkType()->attributeQ().empty());
  Handle lanes = layoutHandle(SinglePmdCtrl::_fwkType(), 0x0031);
  EXPECT_EQ(lanes->attributeId("value"), 2);
  EXPECT_EQ(lanes->attributeId("bits"), 3);
  EXPECT_EQ(lanes->attributeId("laneToAccess"), 130);
  EXPECT_EQ(lanes->attributeId("laneEnabled"), 131);
  EXPECT_THROW(lanes->attributeId("reset"), Zel::UnknownAttrException);
  EXPECT_EQ(valueOf<U2>(lanes->attributeOp(Op(130, Op::get), nullptr, nullptr), U2::_fwkType()).value(), 3);
  EXPECT_TRUE(valueOf<bool>(lanes->attributeOp(Op(131, Op::get), u2Handle(0), nullptr), Zel::Builtin<bool>::_fwkType()));
  EXPECT_EQ(u16Of(lanes->attributeOp(Op(3, Op::get), rangeHandle(4, 5), nullptr)), 3);
}

} // namespace
