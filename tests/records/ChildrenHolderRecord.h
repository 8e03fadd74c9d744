// The record the child runtime's own tests run on (schemas/ChildrenHolder.schema): one constructor
// argument, one settable attribute and two SerdesConfig children, whatever records the library's
// modules hold.
#pragma once

#include <ChildrenHolder.h>
#include <HwQurvelTypes.h>

#include <Zel/Runtime/ChildRow.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <string>
#include <vector>

namespace childrentest {

using Hardware::Qurvel::SerdesConfig;
using Hardware::Qurvel::SerdesDriveParams;
using Test::Holder;

// A client reactor that logs the attribute of every call.
struct Listener : Holder::Notifiee {
  std::vector<Zel::AttributeId> calls;
  void onFapId() override { calls.push_back(391); }
  void onLineSerdesConfig() override { calls.push_back(392); }
  void onSystemSerdesConfig() override { calls.push_back(393); }
  void listenTo(Zel::Ptr<Holder> const& record) {
    isRegisteredNotifieeIs(true);
    notifierIs(Zel::Ptr<Zel::PtrInterface const>(record));
  }
};

inline Zel::Ptr<Holder> holder(Zel::Name name = "h0") { return new Holder(name, 7); }

} // namespace childrentest
