// The descriptor handles that HwQurvel's load-time set-up keeps, seen where they are used: a writer on
// a read-only output that cannot be made writable names its attribute's descriptor in the error.
// Built twice: with the default handler active from the start (the handles refer to the declared
// descriptors), and starting without a handler (nothing is declared, the handles stay null).
#include <HwQurvel.h>

#include <Zel/Declarations.h>
#include <Zel/Exception.h>
#include <Zel/StreamAdapter.h>
#include <Zel/Testing/AttrLogTesting.h>
#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#ifdef QURVEL_STARTS_WITHOUT_HANDLER
ZEL_INTROSPECTION_STARTS_WITHOUT_HANDLER();
constexpr bool declared = false;
#else
constexpr bool declared = true;
#endif

namespace {

using namespace Zel;
using Hardware::Qurvel::QurvelConfig;
using Hardware::Qurvel::QurvelStatus;
using Testing::ConnectedPair;
using Testing::PolicyScope;

Ptr<QurvelConfig> config() {
  return new QurvelConfig(Name("lane0"), Ptr<MdioIvol::IvolDesc>(), String8("api"), String8("1.0"), 0, 1, 0x10,
                          Hardware::OskulAccelId(3), Hardware::Mdio::BusId(2));
}

// With both SerDes children, so that their writers have something to write.
Ptr<QurvelConfig> configWithChildren() {
  Ptr<QurvelConfig> record = config();
  record->lineSerdesConfigIs(false, true, Hardware::Qurvel::SerdesDriveParams(), Hardware::Qurvel::SerdesDriveParams());
  record->systemSerdesConfigIs(true, false, Hardware::Qurvel::SerdesDriveParams(), Hardware::Qurvel::SerdesDriveParams());
  return record;
}

Ptr<QurvelStatus> status() {
  return new QurvelStatus(Name("lane0"), Hardware::Phy::MdioClause(), Ptr<Hardware::Phy::PhyConfig>(),
                          Ptr<Interface::EthPhyIntfStatus>(), 0);
}

struct WriterCase {
  char const* attribute;
  std::function<Ptr<Entity>()> record;
  std::function<void(Entity::ZelNboAttrLogSa&)> write;
};

void PrintTo(WriterCase const& c, std::ostream* os) { *os << c.attribute; }

// The type's own descriptor of that name, found without counting a read.
ZelAttr const* ownDescriptor(ZelType const* type, char const* name) {
  for (auto at = type->attributeQIterator(); at; ++at) {
    if (at->name().stdString() == name && !at->clonedFrom()) return at.ptr().ptr();
  }
  return nullptr;
}

template <class R, void (R::ZelNboAttrLogSa::*writer)()>
WriterCase writerCase(char const* attribute, Ptr<R> (*make)()) {
  return {attribute, [make] { return Ptr<Entity>(make()); },
          [](Entity::ZelNboAttrLogSa& adapter) { (static_cast<typename R::ZelNboAttrLogSa&>(adapter).*writer)(); }};
}

class ReadOnlyWriter : public ::testing::TestWithParam<WriterCase> {
protected:
  PolicyScope policy;
  ConnectedPair pair;
};

TEST_P(ReadOnlyWriter, NamesTheDescriptorItsHandleKeeps) {
  WriterCase const& c = GetParam();
  pair.a->adapterFrameworkBitsIs(0);
  Ptr<Entity> const record = c.record();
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

using Config = QurvelConfig::ZelNboAttrLogSa;
using Status = QurvelStatus::ZelNboAttrLogSa;

INSTANTIATE_TEST_SUITE_P(
    HwQurvel, ReadOnlyWriter,
    ::testing::Values(writerCase<QurvelConfig, &Config::onFapId>("fapId", config),
                      writerCase<QurvelConfig, &Config::onLineSerdesConfig>("lineSerdesConfig", configWithChildren),
                      writerCase<QurvelConfig, &Config::onSystemSerdesConfig>("systemSerdesConfig",
                                                                              configWithChildren),
                      writerCase<QurvelStatus, &Status::onMode40GConfigured>("mode40GConfigured", status),
                      writerCase<QurvelStatus, &Status::onRxAlarm>("rxAlarm", status),
                      writerCase<QurvelStatus, &Status::onTxAlarm>("txAlarm", status),
                      writerCase<QurvelStatus, &Status::onPmdStatus>("pmdStatus", status),
                      writerCase<QurvelStatus, &Status::onBcmRes1c805>("bcmRes1c805", status),
                      writerCase<QurvelStatus, &Status::onDatapathCdrSelect>("datapathCdrSelect", status),
                      writerCase<QurvelStatus, &Status::onBcmRes1c81e>("bcmRes1c81e", status),
                      writerCase<QurvelStatus, &Status::onSpeedLinkDetect>("speedLinkDetect", status),
                      writerCase<QurvelStatus, &Status::onOpticalCfg>("opticalCfg", status),
                      writerCase<QurvelStatus, &Status::onPcsAndPmdStatus>("pcsAndPmdStatus", status),
                      writerCase<QurvelStatus, &Status::onPmdOpticsDigitalCtrl>("pmdOpticsDigitalCtrl", status),
                      writerCase<QurvelStatus, &Status::onPcsDigitalStatus>("pcsDigitalStatus", status),
                      writerCase<QurvelStatus, &Status::onAnCL73Status>("anCL73Status", status),
                      writerCase<QurvelStatus, &Status::onAnLPSpeed>("anLPSpeed", status),
                      writerCase<QurvelStatus, &Status::onAnLPPause>("anLPPause", status),
                      writerCase<QurvelStatus, &Status::onBcm84740DetailsValid>("bcm84740DetailsValid", status),
                      writerCase<QurvelStatus, &Status::onDebugStateSnapshotTimestamp>("debugStateSnapshotTimestamp",
                                                                                     status)),
    [](::testing::TestParamInfo<WriterCase> const& info) { return std::string(info.param.attribute); });

TEST(LoadTimeHandles, EveryNotifyingAttributeOfBothRecordsIsLookedUpOnce) {
  // The set-up's lookup by name counts one read on the descriptor it keeps; nothing else reads them.
  struct Case {
    ZelType* type;
    std::vector<char const*> notifying;
    std::vector<char const*> others;  // constructor parameters: no writer, no handle
  };
  Case const cases[] = {
      {QurvelConfig::_fwkType(), {"fapId", "lineSerdesConfig", "systemSerdesConfig"}, {"lane", "busId"}},
      {QurvelStatus::_fwkType(),
       {"mode40GConfigured", "rxAlarm", "txAlarm", "pmdStatus", "bcmRes1c805", "datapathCdrSelect", "bcmRes1c81e",
        "speedLinkDetect", "opticalCfg", "pcsAndPmdStatus", "pmdOpticsDigitalCtrl", "pcsDigitalStatus",
        "anCL73Status", "anLPSpeed", "anLPPause", "bcm84740DetailsValid", "debugStateSnapshotTimestamp"},
       {"lane"}},
  };
  if (!declared) {
    for (Case const& c : cases) EXPECT_TRUE(c.type->attributeQ().empty());
    return;
  }
  for (Case const& c : cases) {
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
