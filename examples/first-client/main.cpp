#include <HwQurvel.h>

#include <cstdio>

using Hardware::Qurvel::QurvelStatus;

// A reactor: the record it watches calls onRxAlarm() after each change of rxAlarm.
struct AlarmPrinter : QurvelStatus::Notifiee {
  void onRxAlarm() override {
    auto const& status = static_cast<QurvelStatus const&>(*entity());
    std::printf("rxAlarm is now %s\n", Zel::valueToStrep(status.rxAlarm()).charPtr());
  }
};

int main() {
  // Name, MDIO clause, PHY configuration and interface status (both may be null), lane.
  Zel::Ptr<QurvelStatus> status(
      new QurvelStatus(Zel::Name("et1"), Hardware::Phy::clause45, nullptr, nullptr, 0));
  Zel::Ptr<AlarmPrinter> printer(new AlarmPrinter);
  printer->notifierIs(status);            // the record to watch
  printer->isRegisteredNotifieeIs(true);  // and be called: without this, no call and no error
  status->rxAlarmIs(0x10);
  return status->rxAlarm() == 0x10 ? 0 : 1;
}
