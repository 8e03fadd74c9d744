#include <HwQurvel.h>
#include <Zel/FdConnector.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

using Hardware::Qurvel::BcmStatusDir;
using Hardware::Qurvel::QurvelStatus;
using Zel::NboAttrLog::FdConnector;

// A reactor on a directory: the directory calls onPhyStatus(name) after it files or removes a record.
struct Announcer : BcmStatusDir::Notifiee {
  Announcer(BcmStatusDir& dir, char const* who) : dir(dir), who(who) {}
  void onPhyStatus(Zel::Name name) override {
    bool const filed = dir.phyStatus(name) != nullptr;  // a lookup by name: the record, or null
    std::printf("%s: %s %s\n", who, filed ? "filed" : "removed", name.string().charPtr());
  }
  BcmStatusDir& dir;
  char const* who;
};

Zel::Ptr<Announcer> announced(Zel::Ptr<BcmStatusDir> const& dir, char const* who) {
  Zel::Ptr<Announcer> announcer(new Announcer(*dir, who));
  announcer->notifierIs(dir);               // the directory to watch
  announcer->isRegisteredNotifieeIs(true);  // and be called
  return announcer;
}

void filed(BcmStatusDir& dir, char const* name, std::uint8_t lane) {
  // The record's name, MDIO clause, PHY configuration and interface status (both may be null) and
  // lane. The same name with the same arguments again returns the record filed before.
  dir.phyStatusIs(Zel::Name(name), Hardware::Phy::clause45, nullptr, nullptr, lane);
}

void shown(BcmStatusDir const& dir, char const* who) {
  std::printf("%s holds", who);
  char const* separator = " ";
  for (auto record = dir.phyStatusIter(); record; record.advance()) {
    std::printf("%s%s (rxAlarm %s)", separator, record->name().string().charPtr(),
                Zel::valueToStrep(record->rxAlarm()).charPtr());
    separator = ", ";
  }
  std::printf("\n");
}

// Both ends of the connection are in this process: each takes what the other wrote until both are quiet.
void exchange(FdConnector& a, FdConnector& b) {
  while (a.send() + b.send() + a.receive() + b.receive() != 0) {
  }
}

int main() {
  Zel::Ptr<BcmStatusDir> const dir = Hardware::Qurvel::bcmStatusDirFactory(Zel::Name("status"));
  Zel::Ptr<Announcer> const local = announced(dir, "status");
  filed(*dir, "et1", 0);
  filed(*dir, "et2", 1);
  filed(*dir, "et3", 2);
  dir->phyStatus(Zel::Name("et1"))->rxAlarmIs(0x10);
  dir->phyStatusDel(Zel::Name("et3"));

  // A mirror of the directory at the other end of a connection. Both ends mount their directory,
  // the mirror with start -1: it sends nothing of its own, and keeps only what it receives.
  Zel::Ptr<BcmStatusDir> const mirror = Hardware::Qurvel::bcmStatusDirFactory(Zel::Name("status"));
  Zel::Ptr<Announcer> const remote = announced(mirror, "mirror");
  filed(*mirror, "et9", 0);
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return 1;
  {
    FdConnector sender(sockets[0], 0);
    FdConnector receiver(sockets[1], 1);
    sender.demuxer()->mountIs(dir);
    receiver.demuxer()->mountIs(mirror, -1);
    exchange(sender, receiver);
    shown(*mirror, "mirror");
    filed(*dir, "et4", 3);
    dir->phyStatusDel(Zel::Name("et2"));
    exchange(sender, receiver);
    shown(*mirror, "mirror");
  }
  ::close(sockets[0]);
  ::close(sockets[1]);
  Zel::Ptr<QurvelStatus> const copy = mirror->phyStatus(Zel::Name("et1"));
  return mirror->phyStatusMembers() == 2 && copy && copy->rxAlarm() == 0x10 ? 0 : 1;
}
