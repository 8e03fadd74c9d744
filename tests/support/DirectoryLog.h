// What the replication tests (tests/directories) ask of the six directory cases of DirectoryCases.h
// beyond their collections' members, one specialisation of DirectoryLog a case; and the cases of each
// kind apart.
#pragma once

#include <support/DirectoryCases.h>

#include <Zel/NboAttrLog.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qurveltest::directories {

// The configuration directories and the status directories apart, for a rule of one kind's records.
using ConfigurationCases = ::testing::Types<BcmConfigDirCase, Bcm84328ConfigDirCase, Bcm10GBaseTConfigDirCase>;
using StatusCases = ::testing::Types<BcmStatusDirCase, Bcm84328StatusDirCase, Bcm10GBaseTStatusDirCase>;

// What the replication tests ask of a case beyond its collection's members: its adapter classes, its
// writer and walk, its element adapter's makers, its flow-out state's dirty keys and synced flag under
// their generated names, and its insert record's arguments after the name, as a tap shows them and as
// a peer writes them (for a record filed with file(dir, key, variant)).
template <class Case>
struct DirectoryLog;

// An insert record's arguments as a peer writes them: those of file(dir, key, variant), with the
// first entity reference (a configuration's ivolDesc, a status's phyConfig), a configuration's accelId
// and busId and a status's mdioClause as given.
struct PeerArguments {
  unsigned variant = 0;
  std::uint64_t reference = 0;
  std::uint8_t accelId = 3;
  std::uint8_t busId = 4;
  std::uint32_t mdioClause = 1;
};

// The three argument lists: their values after the name as a tap shows them, as a peer writes them,
// and the bytes they take on the wire.
struct ConfigList {
  static std::vector<std::string> insertPayload(unsigned variant) {
    return {"u64:0", "str:api", "str:1.0", "u8:" + std::to_string(1 + variant), "u8:2", "u16:30", "u8:3", "u8:4"};
  }
  static void argumentsWrite(Zel::Ptr<Zel::NboAttrLog::Out> const& out, PeerArguments const& a) {
    out << a.reference << Zel::String8("api") << Zel::String8("1.0") << static_cast<std::uint8_t>(1 + a.variant)
        << std::uint8_t{2} << std::uint16_t{0x1e} << a.accelId << a.busId;
  }
  static constexpr std::size_t argumentsSize = 8 + 7 + 7 + 1 + 1 + 2 + 1 + 1;
  static std::uint8_t laneOf(unsigned variant) { return static_cast<std::uint8_t>(1 + variant); }
};
struct TenGConfigList {
  static std::vector<std::string> insertPayload(unsigned variant) {
    return {"u64:0",  "str:api", "str:1.0", "u8:" + std::to_string(1 + variant), "u16:30", "u32:4146", "bool:1",
            "u16:7", "u16:8",   "u16:9",   "u8:3",                              "u8:4"};
  }
  static void argumentsWrite(Zel::Ptr<Zel::NboAttrLog::Out> const& out, PeerArguments const& a) {
    out << a.reference << Zel::String8("api") << Zel::String8("1.0") << static_cast<std::uint8_t>(1 + a.variant)
        << std::uint16_t{0x1e} << 0x1032u << true << std::uint16_t{7} << std::uint16_t{8} << std::uint16_t{9}
        << a.accelId << a.busId;
  }
  static constexpr std::size_t argumentsSize = 8 + 7 + 7 + 1 + 2 + 4 + 1 + 2 + 2 + 2 + 1 + 1;
  static std::uint8_t laneOf(unsigned variant) { return static_cast<std::uint8_t>(1 + variant); }
};
struct StatusList {
  static std::vector<std::string> insertPayload(unsigned variant) {
    return {"int:1", "u64:0", "u64:0", "u8:" + std::to_string(variant)};
  }
  static void argumentsWrite(Zel::Ptr<Zel::NboAttrLog::Out> const& out, PeerArguments const& a) {
    out << a.mdioClause << a.reference << std::uint64_t{0} << static_cast<std::uint8_t>(a.variant);
  }
  static constexpr std::size_t argumentsSize = 4 + 8 + 8 + 1;
  static std::uint8_t laneOf(unsigned variant) { return static_cast<std::uint8_t>(variant); }
};

// The members of DirectoryLog that every keyed directory has, owning or pointer: its adapter classes,
// its writer and walk, its flow-out state's dirty keys and synced flag, its reactors.
#define QURVEL_KEYED_LOG(CASE, COLL, Coll) \
    using Dir = CASE::Dir;                                                                                      \
    using Record = CASE::Record;                                                                                \
    using Adapter = Dir::ZelNboAttrLogSa;                                                                       \
    using ElementAdapter = Record::ZelNboAttrLogSa;                                                             \
    using FlowOut = Adapter::FlowOut;                                                                           \
    using Bits = Zel::PtrInterface::NotifieeConst::Zel_BitSet;                                                  \
    static constexpr char const* collectionName = #COLL;                                                        \
    static void write(Adapter& adapter, Zel::Name key) { adapter.on##Coll(key); }                               \
    static void writeSing(Adapter& adapter, Zel::Name key, Zel::Ptr<Record> const& record) {                    \
      adapter.zelHandle##Coll##SerializeSing(key, record);                                                      \
    }                                                                                                           \
    static bool walk(Adapter& adapter) { return adapter.zelHandle##Coll##SerializeColl(); }                     \
    static void dirtyIs(FlowOut& flowOut, Zel::Name key, bool flag) { flowOut.zelIs##Coll##DirtyIs(key, flag); } \
    static bool dirtyDel(FlowOut& flowOut, Zel::Name key) { return flowOut.zelIs##Coll##DirtyDel(key); }        \
    static Zel::Ptr<FlowOut::ZelZelIs##Coll##Dirty> newDirty(FlowOut& flowOut, Zel::Name key, bool flag) {      \
      return flowOut.newZelIs##Coll##Dirty(key, flag);                                                          \
    }                                                                                                           \
    static void syncedIs(FlowOut& flowOut, bool synced) { flowOut.zelDirtyBitSet0().zel##Coll##HasSyncedIs(synced); } \
    static bool synced(FlowOut& flowOut) {                                                                      \
      FlowOut::ZelDirtyBitSet0 wanted;                                                                          \
      wanted.zel##Coll##HasSyncedIs(true);                                                                      \
      return (flowOut.zelDirtyBitSet0().value() & wanted.value()) != 0;                                         \
    }                                                                                                           \
    /* A reactor's keyed call of the collection. */                                                             \
    static void heard(Dir::NotifieeConst& reactor, Zel::Name key) { reactor.on##Coll(key); }                    \
    /* A client reactor that calls `call` with every key it hears. */                                           \
    struct CallingReactor : Dir::Notifiee {                                                                     \
      std::function<void(Zel::Name)> call;                                                                      \
      void on##Coll(Zel::Name key) override {                                                                   \
        if (call) call(key);                                                                                    \
      }                                                                                                         \
    };                                                                                                          \
    /* A client reactor that throws on every key it hears, and counts what the pass tells it. */                \
    struct ThrowingReactor : Dir::Notifiee {                                                                    \
      int calls = 0;                                                                                            \
      int exceptions = 0;                                                                                       \
      void on##Coll(Zel::Name) override {                                                                       \
        ++calls;                                                                                                \
        throw std::runtime_error("reactor");                                                                    \
      }                                                                                                         \
      void onNotificationException(Zel::AttributeId id) override { exceptions += id == 258 ? 1 : 0; }           \
    };                                                                                                          \
    /* The dirty keys, in the map's order. */                                                                   \
    static std::vector<std::string> dirtyKeys(FlowOut& flowOut) {                                               \
      std::vector<std::string> keys;                                                                            \
      auto const& map = flowOut.template keysOf<Dir::ZelTable::COLL>().map();                                   \
      for (FlowOut::ZelIs##Coll##DirtyMap::Iterator at(map); at; at.advance()) keys.push_back(at->key().string().stdString()); \
      return keys;                                                                                              \
    }                                                                                                           \
    static_assert(true, "")

#define QURVEL_DIRECTORY_LOG(CASE, LIST, COLL, Coll)                              \
  template <>                                                                                                   \
  struct DirectoryLog<CASE> : LIST {                                                                            \
    QURVEL_KEYED_LOG(CASE, COLL, Coll);                                                                         \
    static Zel::Ptr<ElementAdapter> elementAdapterIs(Adapter& adapter, Bits mask, Zel::Ptr<Record> const& record, \
                                                     Zel::Ptr<Zel::NboAttrLog::Out> const& out) {               \
      return adapter.COLL##NboAttrLogAdapterIs(mask, record, 1, out, nullptr);                                  \
    }                                                                                                           \
    static Zel::Ptr<ElementAdapter> elementAdapterDel(Adapter& adapter, Zel::Ptr<Record> const& record) {       \
      return adapter.COLL##NboAttrLogAdapterDel(record);                                                        \
    }                                                                                                           \
    static Zel::Ptr<ElementAdapter> elementAdapterKept(Adapter& adapter, Zel::Ptr<Record const> const& record) { \
      return adapter.COLL##NboAttrLogAdapter(record);                                                           \
    }                                                                                                           \
  }

QURVEL_DIRECTORY_LOG(BcmConfigDirCase, ConfigList, phyConfig, PhyConfig);
QURVEL_DIRECTORY_LOG(BcmStatusDirCase, StatusList, phyStatus, PhyStatus);
QURVEL_DIRECTORY_LOG(Bcm84328ConfigDirCase, ConfigList, phyConfig, PhyConfig);
QURVEL_DIRECTORY_LOG(Bcm84328StatusDirCase, StatusList, phyStatus, PhyStatus);
QURVEL_DIRECTORY_LOG(Bcm10GBaseTConfigDirCase, TenGConfigList, phyConfig, PhyConfig);
QURVEL_DIRECTORY_LOG(Bcm10GBaseTStatusDirCase, StatusList, phyStatus, PhyStatus);

#undef QURVEL_DIRECTORY_LOG

} // namespace qurveltest::directories
