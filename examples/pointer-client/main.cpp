#include <HwQurvel.h>
#include <Zel/Demuxer.h>
#include <Zel/FdConnector.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

using Hardware::Qurvel::BcmStatusDir;
using Hardware::Qurvel::BcmStatusPtrDir;
using Zel::NboAttrLog::FdConnector;

// Each reference, and whether it is the very record that `dir` files under its name.
void shown(BcmStatusPtrDir const& up, BcmStatusDir& dir, char const* who) {
  std::printf("%s references", who);
  for (auto entry = up.phyStatusIter(); entry; entry.advance()) {
    bool const own = dir.phyStatus(entry->name()).ptr() == entry->record();
    std::printf(" %s%s", entry->name().string().charPtr(), own ? "" : " (another record)");
  }
  std::printf("\n");
}

void exchange(FdConnector& a, FdConnector& b) {
  while (a.send() + b.send() + a.receive() + b.receive() != 0) {
  }
}

int main() {
  Zel::Ptr<BcmStatusDir> const dir = Hardware::Qurvel::bcmStatusDirFactory(Zel::Name("status"));
  for (char const* name : {"et1", "et2", "et3"}) {
    dir->phyStatusIs(Zel::Name(name), Hardware::Phy::clause45, nullptr, nullptr, 0);
  }
  // A pointer directory holds records that something else owns, each under its own name.
  Zel::Ptr<BcmStatusPtrDir> const up = Hardware::Qurvel::bcmStatusPtrDirFactory(Zel::Name("up"));
  up->phyStatusIs(dir->phyStatus(Zel::Name("et1")));
  up->phyStatusIs(dir->phyStatus(Zel::Name("et3")));
  shown(*up, *dir, "up");

  // The mirror's directories.
  Zel::Ptr<BcmStatusDir> const mirror = Hardware::Qurvel::bcmStatusDirFactory(Zel::Name("status"));
  Zel::Ptr<BcmStatusPtrDir> const mirrorUp = Hardware::Qurvel::bcmStatusPtrDirFactory(Zel::Name("up"));
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) return 1;
  {
    FdConnector sender(sockets[0], 0);
    FdConnector receiver(sockets[1], 1);
    // The records first, then the references, at a further mount point of the same connection: each
    // goes as the identifier its record has there, and arrives as the mirror's own copy of the record.
    sender.demuxer()->mountIs(dir);
    receiver.demuxer()->mountIs(mirror, -1);
    sender.demuxer()->mountIs(up, 0, 1);
    receiver.demuxer()->mountIs(mirrorUp, -1, 1);
    exchange(sender, receiver);
    shown(*mirrorUp, *mirror, "mirror");
    up->phyStatusDel(Zel::Name("et1"));
    up->phyStatusIs(dir->phyStatus(Zel::Name("et2")));
    exchange(sender, receiver);
    shown(*mirrorUp, *mirror, "mirror");
  }
  ::close(sockets[0]);
  ::close(sockets[1]);
  bool const own = mirrorUp->phyStatus(Zel::Name("et2")) == mirror->phyStatus(Zel::Name("et2"));
  return mirrorUp->phyStatusMembers() == 2 && own ? 0 : 1;
}
