// The records that the per-record tables run over (the typed tests of tests/records and the writer
// tables of tests/registration), one case each: a struct that names the record and gives, grouped by
// the tables that use them, its makers, its reactors, its own notifying attributes, its attribute
// names, an attribute as a receiving end sees it, and the changes it makes between two processes.
//
// To add a record: copy cases/QurvelStatus.h to cases/<Record>.h, include the record's module header
// and fill in the new record's rows (a reactor that logs every attribute, as RecordReactors.h has for
// the base records; a member the compiler asks for is a table the record is missing). Include the
// case below and add it to RecordCases, and to ResyncCases with its resynchronisation rows. Every
// table then has a row for the record, named after the case's `name`, and bindTypePaths binds its
// type and its base's.
#pragma once

#include <support/cases/Bcm10GBaseTConfig.h>
#include <support/cases/Bcm84328Config.h>
#include <support/cases/Bcm84328Status.h>
#include <support/cases/Bcm10GBaseTStatus.h>
#include <support/cases/QurvelConfig.h>
#include <support/cases/QurvelStatus.h>

#include <Zel/Type.h>

#include <gtest/gtest.h>

#include <string>

namespace qurveltest {

using RecordCases = ::testing::Types<QurvelConfigCase, QurvelStatusCase, Bcm84328ConfigCase, Bcm84328StatusCase,
                                     Bcm10GBaseTConfigCase, Bcm10GBaseTStatusCase>;

// The records with resynchronisation rows (changeMany and the rest).
using ResyncCases = ::testing::Types<QurvelStatusCase, Bcm84328ConfigCase, Bcm84328StatusCase, Bcm10GBaseTConfigCase,
                                     Bcm10GBaseTStatusCase>;

template <class... Cases>
void bindTypePathsOf(::testing::Types<Cases...>*) {
  (Zel::ZelType::typeNodeIs(Cases::Record::_fwkType(), Zel::Name(Cases::Record::zelFullName)), ...);
  (Zel::ZelType::typeNodeIs(Cases::Base::_fwkType(), Zel::Name(Cases::Base::zelFullName)), ...);
}

// The types a creation record of the records may name (the records, their bases, their children and
// the entities they refer to), bound to their paths as the load-time set-up binds them.
inline void bindTypePaths() {
  bindTypePathsOf(static_cast<RecordCases*>(nullptr));
  Zel::ZelType::typeNodeIs(SerdesConfig::_fwkType(), Zel::Name(SerdesConfig::zelFullName));
  Zel::ZelType::typeNodeIs(MdioIvol::IvolDesc::_fwkType(), Zel::Name("MdioIvol::IvolDesc"));
  Zel::ZelType::typeNodeIs(Interface::EthPhyIntfStatus::_fwkType(), Zel::Name("Interface::EthPhyIntfStatus"));
  Zel::ZelType::typeNodeIs(Fru::Gpo::_fwkType(), Zel::Name("Fru::Gpo"));
  Zel::ZelType::typeNodeIs(Hardware::RegisterGpo::_fwkType(), Zel::Name(Hardware::RegisterGpo::zelFullName));
  Zel::ZelType::typeNodeIs(TempSensorConfig::_fwkType(), Zel::Name(TempSensorConfig::zelFullName));
  Zel::ZelType::typeNodeIs(TempSensorStatus::_fwkType(), Zel::Name(TempSensorStatus::zelFullName));
}

// Names the typed tests' rows after their records.
struct RecordCaseNames {
  template <class Case>
  static std::string GetName(int) {
    return Case::name;
  }
};

} // namespace qurveltest
