// The descriptor handles that HwQurvel's load-time set-up keeps, seen where they are used: a writer on
// a read-only output that cannot be made writable names its attribute's descriptor in the error.
// Built twice: with the default handler active from the start (the handles refer to the declared
// descriptors), and starting without a handler (nothing is declared, the handles stay null).
#include <support/RecordCases.h>

#include <Zel/Declarations.h>
#include <Zel/Exception.h>
#include <Zel/StreamAdapter.h>
#include <Zel/Testing/AttrLogTesting.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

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
  std::string message;
  try {
    c.write(*adapter);
    ADD_FAILURE() << "the writer raised nothing";
  } catch (ReadOnlyException const& error) {
    message = error.what();
  }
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

// A record's notifying attributes, and attributes without a writer or a handle.
struct HandleCase {
  ZelType* type;
  std::vector<char const*> notifying;
  std::vector<char const*> others;  // constructor parameters: no writer, no handle
};

template <class Case>
HandleCase handleCaseOf() {
  HandleCase c{Case::Record::_fwkType(), {}, Case::constructorArguments()};
  for (auto const& a : Case::own()) c.notifying.push_back(a.name);
  return c;
}

template <class... Cases>
std::vector<HandleCase> handleCasesOf(::testing::Types<Cases...>*) {
  return {handleCaseOf<Cases>()...};
}

TEST(LoadTimeHandles, EveryNotifyingAttributeOfEveryRecordIsLookedUpOnce) {
  // The set-up's lookup by name counts one read on the descriptor it keeps; nothing else reads them.
  std::vector<HandleCase> const cases = handleCasesOf(static_cast<RecordCases*>(nullptr));
  if (!declared) {
    for (HandleCase const& c : cases) EXPECT_TRUE(c.type->attributeQ().empty());
    return;
  }
  for (HandleCase const& c : cases) {
    SCOPED_TRACE(c.type->fullPath().stdString());
    for (char const* name : c.notifying) {
      ZelAttr const* descriptor = ownDescriptor(c.type, name);
      ASSERT_NE(descriptor, nullptr) << name;
      EXPECT_EQ(descriptor->readCount(), 1u) << name;
    }
    for (char const* name : c.others) {
      ZelAttr const* descriptor = ownDescriptor(c.type, name);
      ASSERT_NE(descriptor, nullptr) << name;
      EXPECT_EQ(descriptor->readCount(), 0u) << name;
    }
  }
}

} // namespace
