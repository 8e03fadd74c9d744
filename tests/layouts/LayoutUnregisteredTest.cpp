// The layouts in a process that never registers them (no introspection handler): their type objects
// list no attributes, so no name is known, and the handles still serve every attribute by identifier.
#include "LayoutTesting.h"

#include <Zel/Declarations.h>

#include <gtest/gtest.h>

ZEL_INTROSPECTION_STARTS_WITHOUT_HANDLER();

namespace {

using namespace HalQurvel::Bcm84328Hal;
using namespace LayoutTesting;

TEST(LayoutsUnregistered, NamesAreUnknownButIdentifiersServe) {
  ASSERT_FALSE(Zel::IntrospectionReactor::global()->hasActiveHandler());
  ASSERT_TRUE(SinglePmdCtrl::_fwkType()->attributeQ().empty());
  Handle lanes = layoutHandle(SinglePmdCtrl::_fwkType(), 0x0031);
  for (char const* name : {"value", "bits", "laneToAccess", "laneEnabled", "reset"}) {
    EXPECT_THROW(lanes->attributeId(name), Zel::UnknownAttrException) << name;
  }
  EXPECT_EQ(valueOf<U2>(lanes->attributeOp(Op(130, Op::get), nullptr, nullptr), U2::_fwkType()).value(), 3);
  EXPECT_TRUE(valueOf<bool>(lanes->attributeOp(Op(131, Op::get), u2Handle(0), nullptr), Zel::Builtin<bool>::_fwkType()));
  EXPECT_EQ(u16Of(lanes->attributeOp(Op(3, Op::get), rangeHandle(4, 5), nullptr)), 3);
}

} // namespace
