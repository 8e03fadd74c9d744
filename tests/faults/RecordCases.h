// The records the fault tests replicate, and the owned children among their attributes. Each case
// makes a record (the replica is made the same way, with the same constructor arguments), gives
// every attribute and child a value of a round, and names its children's attribute rows.
#pragma once

#include "RecordValues.h"

#include <HwQurvel.h>

#include <functional>
#include <string>
#include <vector>

namespace faults {

using Hardware::Phy::PhyConfig;
using Hardware::Phy::PhyStatus;
using Hardware::Qurvel::QurvelConfig;
using Hardware::Qurvel::QurvelStatus;
using Hardware::Qurvel::SerdesConfig;

// What a creation record may name, bound to its path as the library's load binds it.
inline void bindRecordTypePaths() {
  Zel::ZelType::typeNodeIs(QurvelConfig::_fwkType(), Zel::Name(QurvelConfig::zelFullName));
  Zel::ZelType::typeNodeIs(QurvelStatus::_fwkType(), Zel::Name(QurvelStatus::zelFullName));
  Zel::ZelType::typeNodeIs(PhyConfig::_fwkType(), Zel::Name(PhyConfig::zelFullName));
  Zel::ZelType::typeNodeIs(PhyStatus::_fwkType(), Zel::Name(PhyStatus::zelFullName));
  Zel::ZelType::typeNodeIs(SerdesConfig::_fwkType(), Zel::Name(SerdesConfig::zelFullName));
}

// One owned child of a record: made, replaced by one of other arguments, changed in its own
// attributes, removed.
struct ChildCase {
  std::string name;
  Zel::AttributeId id;
  std::function<void(Zel::Entity&, unsigned round)> make;
  std::function<void(Zel::Entity&, unsigned round)> change;
  std::function<void(Zel::Entity&)> remove;
  std::function<bool(Zel::Entity const&)> present;
};

template <class Record, class Row>
ChildCase childCase() {
  return {Row::name, Row::id,
          [](Zel::Entity& record, unsigned round) { childMade<Row>(static_cast<Record&>(record), round); },
          [](Zel::Entity& record, unsigned round) {
            auto const child = Row::read(static_cast<Record&>(record));
            if (child) settableValuesIs(*child, round);
          },
          [](Zel::Entity& record) { (static_cast<Record&>(record).*Row::deleter)(); },
          [](Zel::Entity const& record) { return bool(Row::read(static_cast<Record const&>(record))); }};
}

struct RecordCase {
  std::string name;
  std::function<Zel::Ptr<Zel::Entity>()> make;
  std::function<void(Zel::Entity&, unsigned round)> valuesIs;  // every attribute and child
  std::vector<ChildCase> children;
};

template <class Record>
RecordCase recordCase(std::string name, std::function<Zel::Ptr<Record>()> make, std::vector<ChildCase> children) {
  return {std::move(name), [make] { return Zel::Ptr<Zel::Entity>(make()); },
          [](Zel::Entity& record, unsigned round) { settableValuesIs(static_cast<Record&>(record), round); },
          std::move(children)};
}

// Every record the library replicates. The directories join this list as their modules add them.
inline std::vector<RecordCase> const& recordCases() {
  static std::vector<RecordCase> const cases = {
      recordCase<QurvelConfig>(
          "QurvelConfig",
          [] {
            return Zel::Ptr<QurvelConfig>(new QurvelConfig("cfg", {}, Zel::String8("api-1"), Zel::String8("blob-2"),
                                                           1, 5, 0x1f, Hardware::OskulAccelId(0x7f),
                                                           Hardware::Mdio::BusId(3)));
          },
          {childCase<QurvelConfig, PhyConfig::ZelTable::overrideEthIntfConfig>(),
           childCase<QurvelConfig, QurvelConfig::ZelTable::lineSerdesConfig>(),
           childCase<QurvelConfig, QurvelConfig::ZelTable::systemSerdesConfig>()}),
      recordCase<QurvelStatus>(
          "QurvelStatus",
          [] { return Zel::Ptr<QurvelStatus>(new QurvelStatus("st", Hardware::Phy::clause45, {}, {}, 2)); },
          {childCase<QurvelStatus, PhyStatus::ZelTable::tenGBaseTDebugState>(),
           childCase<QurvelStatus, PhyStatus::ZelTable::anegDebugState>()}),
      recordCase<SerdesConfig>(
          "SerdesConfig",
          [] { return Zel::Ptr<SerdesConfig>(new SerdesConfig(true, false, {1, 2, 3}, {4, 5, 6})); }, {}),
  };
  return cases;
}

} // namespace faults
