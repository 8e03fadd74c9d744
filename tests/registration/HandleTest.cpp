// The descriptor handles that HwQurvel's load-time set-up keeps, seen where they are used: a writer on
// a read-only output that cannot be made writable names its attribute's descriptor in the error.
// Built twice: with the default handler active from the start (the handles refer to the declared
// descriptors), and starting without a handler (nothing is declared, the handles stay null).
#include <support/RecordCases.h>

#include <Zel/Declarations.h>
#include <Zel/Exception.h>
#include <Zel/StreamAdapter.h>
#include <Zel/Testing/AttrLogTesting.h>
#include <Zel/Testing/Values.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#ifdef QURVEL_STARTS_WITHOUT_HANDLER
ZEL_INTROSPECTION_STARTS_WITHOUT_HANDLER();
constexpr bool declared = false;
#else
constexpr bool declared = true;
#endif

namespace {

using namespace Zel;
using qurveltest::OwnAttribute;
using qurveltest::RecordCases;
using Testing::ConnectedPair;
using Testing::PolicyScope;

// One own writer of a record, on a record whose every writer has something to write.
struct WriterCase {
  char const* record;
  char const* attribute;
  std::function<Ptr<Entity>()> make;
  std::function<void(Entity::ZelNboAttrLogSa&)> write;
};

void PrintTo(WriterCase const& c, std::ostream* os) { *os << c.record << "::" << c.attribute; }

template <class Case>
void addWriters(std::vector<WriterCase>& cases) {
  using Record = typename Case::Record;
  for (OwnAttribute<Record> const& a : Case::own()) {
    cases.push_back({Case::name, a.name, [] { return Ptr<Entity>(Case::makeFull()); },
                     [writer = a.writer](Entity::ZelNboAttrLogSa& adapter) {
                       (static_cast<typename Record::ZelNboAttrLogSa&>(adapter).*writer)();
                     }});
  }
}

// Every own writer of every record of the record cases.
template <class... Cases>
std::vector<WriterCase> writersOf(::testing::Types<Cases...>*) {
  std::vector<WriterCase> cases;
  (addWriters<Cases>(cases), ...);
  return cases;
}

// The type's own descriptor of that name, found without counting a read.
ZelAttr const* ownDescriptor(ZelType const* type, char const* name) {
  for (auto at = type->attributeQIterator(); at; ++at) {
    if (at->name().stdString() == name && !at->clonedFrom()) return at.ptr().ptr();
  }
  return nullptr;
}

class ReadOnlyWriter : public ::testing::TestWithParam<WriterCase> {
protected:
  PolicyScope policy;
  ConnectedPair pair;
};

TEST_P(ReadOnlyWriter, NamesTheDescriptorItsHandleKeeps) {
  WriterCase const& c = GetParam();
  pair.a->adapterFrameworkBitsIs(0);
  Ptr<Entity> const record = c.make();
  Ptr<Entity::ZelNboAttrLogSa> const adapter = pair.a->mountIs(record);
  ASSERT_TRUE(adapter);
  pair.pump();
  adapter->frameworkFlagIs(StreamAdapter::readOnlyBit, true);
  std::string const message = Testing::raised<ReadOnlyException>([&] { c.write(*adapter); });
  EXPECT_TRUE(message.starts_with("attribute log output is read-only")) << message;
  if (declared) {
    EXPECT_TRUE(policy.logged("doThrowReadOnly(attr)"));
    EXPECT_NE(message.find(std::string(" attribute ") + c.attribute), std::string::npos) << message;
    ZelAttr const* descriptor = ownDescriptor(record->fwkType(), c.attribute);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->owner(), record->fwkType());
  } else {
    // Nothing was declared, so the lookups found nothing: the error names no attribute.
    EXPECT_TRUE(policy.logged("doThrowReadOnly(null)"));
    EXPECT_EQ(message.find(" attribute "), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(HwQurvel, ReadOnlyWriter, ::testing::ValuesIn(writersOf(static_cast<RecordCases*>(nullptr))),
                         [](::testing::TestParamInfo<WriterCase> const& info) {
                           return std::string(info.param.record) + "_" + info.param.attribute;
                         });

// A record type and the descriptors its module's load-time set-up keeps for it.
struct HandleCase {
  ZelType* type;
  std::vector<ZelAttr*> kept;
};

template <class Case>
HandleCase handleCaseOf() {
  auto const& kept = Zel::Runtime::keptDescriptors<typename Case::Record>;
  return {Case::Record::_fwkType(), std::vector<ZelAttr*>(kept.begin(), kept.end())};
}

template <class... Cases>
std::vector<HandleCase> handleCasesOf(::testing::Types<Cases...>*) {
  return {handleCaseOf<Cases>()...};
}

// The set-up keeps a handle on zelNboAttrLogSaForMsgChannel, on zelHasAttrLogInterface and on every
// own attribute (constructor arguments included), in identifier order; its lookup by name counts one
// read on each, and nothing else reads them.
TEST(LoadTimeHandles, EveryOwnAttributeAndBothFrameworkAttributesAreKeptInIdentifierOrder) {
  for (HandleCase const& c : handleCasesOf(static_cast<RecordCases*>(nullptr))) {
    SCOPED_TRACE(c.type->fullPath().stdString());
    if (!declared) {
      EXPECT_TRUE(c.type->attributeQ().empty());
      for (ZelAttr const* handle : c.kept) EXPECT_EQ(handle, nullptr);
      continue;
    }
    std::vector<std::string> own;  // the type's own declarations, zelHasAttrLogInterface among them
    for (auto at = c.type->attributeQIterator(); at; ++at) {
      if (!at->clonedFrom()) own.push_back(at->name().stdString());
    }
    ASSERT_EQ(c.kept.size(), own.size() + 1);
    for (ZelAttr const* handle : c.kept) ASSERT_NE(handle, nullptr);
    EXPECT_EQ(c.kept[0]->name().stdString(), "zelNboAttrLogSaForMsgChannel");
    EXPECT_EQ(c.kept[1]->name().stdString(), "zelHasAttrLogInterface");
    for (std::size_t i = 1; i < c.kept.size(); ++i) {
      EXPECT_LT(c.kept[i - 1]->id(), c.kept[i]->id()) << c.kept[i]->name().stdString();
      EXPECT_EQ(c.kept[i]->owner(), c.type) << c.kept[i]->name().stdString();
      EXPECT_NE(std::find(own.begin(), own.end(), c.kept[i]->name().stdString()), own.end());
    }
    for (std::size_t i = 2; i < c.kept.size(); ++i) {
      EXPECT_EQ(c.kept[i]->readCount(), 1u) << c.kept[i]->name().stdString();
    }
  }
}

} // namespace
