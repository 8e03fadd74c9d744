// The case of Hardware::Qurvel::QurvelConfig for the per-record tables (see RecordCases.h).
#pragma once

#include <support/RecordCase.h>
#include <support/RecordReactors.h>
#include <support/TwoProcesses.h>
#include <support/cases/Kinds.h>

#include <string>

namespace qurveltest {

struct QurvelConfigCase : ConfigKind {
  using Record = QurvelConfig;
  using Reactor = ConfigReactor;          // hears every level
  static constexpr char const* name = "QurvelConfig";

  static Zel::Ptr<Record> make(Zel::Name recordName = "cfg0") { return config(recordName); }
  // A record whose every writer has something to write: both SerdesConfig children.
  static Zel::Ptr<Record> makeFull() {
    Zel::Ptr<Record> record = make();
    record->lineSerdesConfigIs(false, true, SerdesDriveParams(), SerdesDriveParams());
    record->systemSerdesConfigIs(true, false, SerdesDriveParams(), SerdesDriveParams());
    return record;
  }

  // --- members ---------------------------------------------------------------------------------------
  static std::vector<OwnAttribute<Record>> const& own() {
    using C = QurvelConfig;
    using A = QurvelConfig::ZelNboAttrLogSa;
    static std::vector<OwnAttribute<Record>> const table = {
        settable<&C::fapIdIs, &C::fapId, &A::onFapId>(391, "fapId", 9),
        child<C>(392, "lineSerdesConfig", &A::onLineSerdesConfig),
        child<C>(393, "systemSerdesConfig", &A::onSystemSerdesConfig),
    };
    return table;
  }
  // Two of the own constructor parameters: no writer.
  static std::vector<char const*> const& constructorArguments() {
    static std::vector<char const*> const names = {"lane", "busId"};
    return names;
  }

  // --- names -----------------------------------------------------------------------------------------
  // Own and inherited, as attributeString answers them.
  static std::vector<AttributeName> const& attributeNames() {
    static std::vector<AttributeName> const names = {
        {386, "lane"},    {387, "physicalLane"},     {388, "mdioAddr"},           {389, "accelId"},
        {390, "busId"},   {391, "fapId"},            {392, "lineSerdesConfig"},   {393, "systemSerdesConfig"},
        {261, "model"},   {303, "configReady"},      {258, "ivolDesc"},
    };
    return names;
  }
  // Identifiers that are not the record's own: the base answers them.
  static std::vector<Zel::AttributeId> const& baseIds() {
    static std::vector<Zel::AttributeId> const ids = {Zel::Entity::zelHasAttrLogInterfaceId,
                                                       262, 304, 379, 385, 404, 1000};
    return ids;
  }

  // --- reflection ------------------------------------------------------------------------------------
  // The notifying attributes of every level, which a replay delivers.
  static constexpr std::size_t replayedAttributes = 33;

  // --- reader ----------------------------------------------------------------------------------------
  static ReceivedAttribute<Record> receivedAttribute() {
    return received<&QurvelConfig::fapIdIs, &QurvelConfig::fapId>(391, {9}, 9, 7, "u8:7");
  }

  // --- two processes ---------------------------------------------------------------------------------
  // Changes of own and inherited attributes, a long string, a counter, a reference made from an
  // identifier, both SerdesConfig children (one changed through itself, one made and removed); the
  // last one tells the remote end that all have arrived.
  static void changeAll(Record& r) {
    r.fapIdIs(7);
    r.modelIs("bcm84740");
    r.hwRevIs(Zel::String8(std::string(300, 'r')));
    r.diagsModeIs(Hardware::Phy::diagsModeLoopback);
    r.diagsModeEpochInc(3);
    r.linkStatePollIntervalIs(0.25);
    r.useOverrideEthIntfConfigIs(true);
    r.overrideEthIntfConfigIs(Imvex::IntfId(4));
    r.lineSerdesConfigIs(true, false, {1, 2, 3}, {4, 5, 6})->overrideAttenuationIs(true);
    r.systemSerdesConfigIs(false, true, {7, 8, 9}, {10, 11, 12});
    r.systemSerdesConfigDel();
    r.configReadyIs(true);
  }
  static bool changedAll(Record& r) { return r.configReady(); }
  static void checkChanges(Record& r, Checks& check) {
    check(r.fapId() == 7);
    check(r.model() == Zel::String8("bcm84740"));
    check(r.hwRev() == Zel::String8(std::string(300, 'r')));
    check(r.diagsMode() == Hardware::Phy::diagsModeLoopback);
    check(r.diagsModeEpoch() == 3);
    check(r.linkStatePollInterval() == 0.25);
    check(r.useOverrideEthIntfConfig());
    check(r.overrideEthIntfConfig() && r.overrideEthIntfConfig()->intfId() == Imvex::IntfId(4));
    Zel::Ptr<SerdesConfig> const line = r.lineSerdesConfig();
    check(line != nullptr);
    if (!line) return;
    check(line->txPolarityInverted() && !line->rxPolarityInverted());
    check(line->serdesParams() == SerdesDriveParams(1, 2, 3));
    check(line->overrideSerdesParams() == SerdesDriveParams(4, 5, 6));
    check(line->overrideAttenuation());  // the child's own change, through its own adapter
    check(line->parent().ptr() == &r);
    check(!r.systemSerdesConfig());  // made, then removed
  }
  // The reactor calls the changes make on the remote end.
  static std::vector<Zel::AttributeId> const& heard() {
    static std::vector<Zel::AttributeId> const ids = {391, 261, 294, 295, 268, 297, 392, 393};
    return ids;
  }
};

} // namespace qurveltest
