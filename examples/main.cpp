// The example program: the status record of one PHY lane, built in one process, is replicated to a
// second process over a socket pair. The first process changes it: one of the record's own
// attributes, one inherited from the PHY status base and a string. The second prints each change it
// applies.
#include <HwQurvel.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

using namespace Zel;
using Hardware::Phy::PhyStatus;
using Hardware::Qurvel::QurvelStatus;

// One end of the connection: an attribute-log output on the socket and its demultiplexer.
using End = Testing::SocketEnd;

Ptr<QurvelStatus> statusRecord() {
  return new QurvelStatus(Name("et1"), Hardware::Phy::clause45, Ptr<Hardware::Phy::PhyConfig>(),
                          Ptr<Interface::EthPhyIntfStatus>(), 0);
}

// Prints what the receiving record applies.
struct Printer : QurvelStatus::Notifiee {
  int changes = 0;
  QurvelStatus const& record() const { return *static_cast<QurvelStatus const*>(notifierRaw()); }
  void printed(char const* what) {
    ++changes;
    std::printf("receiver: %s\n", what);
    std::fflush(stdout);
  }
  void onRxAlarm() override {
    char text[40];
    std::snprintf(text, sizeof text, "rxAlarm is now 0x%04x", unsigned(record().rxAlarm()));
    printed(text);
  }
  void onPhyState() override {
    printed(record().phyState() == PhyStatus::phyStateUp ? "phyState is now up" : "phyState changed");
  }
  void onNextPhyEntityFullName() override {
    std::string const text = "nextPhyEntityFullName is now " + record().nextPhyEntityFullName().stdString();
    printed(text.c_str());
  }
};

int runReceiver(int fd) {
  End end(fd, 1);
  Ptr<QurvelStatus> const record = statusRecord();
  Ptr<Printer> const printer(new Printer);
  printer->isRegisteredNotifieeIs(true);
  printer->notifierIs(Ptr<PtrInterface const>(record));
  end.demux->mountIs(Ptr<Entity>(record));
  // What is left of this side's own state may find the sender gone: only the three changes count.
  end.runUntil([&] { return printer->changes == 3; }, std::chrono::seconds(5));
  return printer->changes == 3 ? 0 : 1;
}

int runSender(int fd) {
  End end(fd, 0);
  Ptr<QurvelStatus> const record = statusRecord();
  end.demux->mountIs(Ptr<Entity>(record));
  // Each side's mount sends its record's state; change only once both states have crossed.
  auto settled = [&] {
    return end.demux->recordsHandled() != 0 && end.demux->flowOutCount() == 0 && end.out->pendingBytes() == 0;
  };
  if (!end.runUntil(settled, std::chrono::seconds(5))) return 1;
  std::printf("sender: rxAlarmIs(0x0010), phyStateIs(phyStateUp), nextPhyEntityFullNameIs(\"Ethernet1/1\")\n");
  std::fflush(stdout);
  record->rxAlarmIs(0x0010);
  record->phyStateIs(PhyStatus::phyStateUp);
  record->nextPhyEntityFullNameIs(String8("Ethernet1/1"));
  // The receiver may hang up as soon as it has all three: its exit status is the verdict.
  end.runUntil([&] { return end.out->pendingBytes() == 0; }, std::chrono::seconds(5));
  return 0;
}

} // namespace

int main() {
  int fds[2];
  if (!Zel::Testing::socketPairIs(fds)) return 1;
  std::fflush(stdout);
  pid_t const child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(fds[0]);
    int const code = runReceiver(fds[1]);
    std::fflush(stdout);
    ::_exit(code);
  }
  ::close(fds[1]);
  int const sent = runSender(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  bool const ok = sent == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%s\n", ok ? "replicated" : "replication failed");
  return ok ? 0 : 1;
}
