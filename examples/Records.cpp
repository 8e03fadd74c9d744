// The record scenes: records of three PHY modules replicated between two processes joined by a
// socket pair, one after the other: the status record of one lane of a base Broadcom PHY (a
// QurvelStatus), the status record of a BCM84328 (a Bcm84328Status), then the configuration record
// of a BCM 10GBASE-T PHY (a Bcm10GBaseTConfig).
//
// For each record the parent process is the sender: it makes the record, mounts it on its end of the
// connection and changes it (own attributes, one inherited from the PHY base record, a string, a
// temperature). The child process is the receiver: it mounts a copy of its own on the other end, and
// its reactor prints each change as it arrives. Both print attributes in the library's text form, as
// the records' reflection handles give them. At the end the receiver sends the text of every
// attribute of its copy back on a pipe, the sender compares them with its record's, and the program
// fails unless all are equal. The pipe also keeps the two processes' lines in order.
#include "Example.h"

#include <HwQurvel.h>
#include <HwQurvel10GBaseT.h>
#include <HwQurvel84328.h>

#include <Zel/FdConnector.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace example {
namespace {

using namespace Zel;
using Hardware::Qurvel::Bcm10GBaseTConfig;
using Hardware::Qurvel::Bcm84328Status;
using Hardware::Qurvel::Bcm84328Version;
using Hardware::Qurvel::QurvelStatus;
using NboAttrLog::FdConnector;

// Each record the example replicates: how it is made, the changes the sender makes in order, and the
// receiver's reactor calls that see them. To show another change, add a line to `changes`, and the
// reactor of its attribute to the record's CopyReactor when it has none there yet.
template <class Record>
struct Shown;

template <class Record>
class CopyReactor;

template <>
struct Shown<QurvelStatus> {
  static Ptr<QurvelStatus> make() {
    // Name, MDIO clause, the PHY's configuration and interface status (both may be null), lane.
    return new QurvelStatus(Name("et1"), Hardware::Phy::clause45, nullptr, nullptr, 0);
  }
  static std::vector<std::function<void(QurvelStatus&)>> changes() {
    return {
        [](QurvelStatus& status) { status.rxAlarmIs(0x0010); },
        [](QurvelStatus& status) { status.phyStateIs(Hardware::Phy::PhyStatus::phyStateUp); },
        [](QurvelStatus& status) { status.nextPhyEntityFullNameIs(String8("Ethernet1/1")); },
    };
  }
};

template <>
struct Shown<Bcm84328Status> {
  static Ptr<Bcm84328Status> make() {
    // Name, MDIO clause, the PHY's configuration and interface status (both may be null), lane.
    return new Bcm84328Status(Name("et3"), Hardware::Phy::clause45, nullptr, nullptr, 2);
  }
  static std::vector<std::function<void(Bcm84328Status&)>> changes() {
    return {
        [](Bcm84328Status& status) { status.versionIs(Bcm84328Version(Bcm84328Version::b0)); },
        [](Bcm84328Status& status) { status.hwSpeedIs(Interface::speed40Gbps); },
        [](Bcm84328Status& status) { status.pmdControlIs(0x2040); },
    };
  }
};

template <>
struct Shown<Bcm10GBaseTConfig> {
  static Ptr<Bcm10GBaseTConfig> make() {
    // Name, the PHY's I/O description (may be null), API and blob versions, lane, MDIO address, MDI
    // pair map, long XFI, the three drive settings, accelerator and bus.
    return new Bcm10GBaseTConfig(Name("phy2"), nullptr, String8("api-1"), String8("blob-1"), 0, 0x10, 0x1b, false,
                                 5, 6, 7, Hardware::OskulAccelId(1), Hardware::Mdio::BusId(2));
  }
  static std::vector<std::function<void(Bcm10GBaseTConfig&)>> changes() {
    return {
        [](Bcm10GBaseTConfig& config) { config.fapIdIs(3); },
        [](Bcm10GBaseTConfig& config) { config.upperTempBoundIs(Units::Celsius(105.5)); },
        [](Bcm10GBaseTConfig& config) { config.linkStatePollIntervalIs(0.5); },
    };
  }
};

// One line for each attribute whose text differs: "<lead> <name> <old> -> <new>".
void printChanges(std::string const& lead, Texts const& before, Texts const& after) {
  bool any = false;
  for (auto const& [name, text] : after) {
    auto const old = before.find(name);
    if (old != before.end() && old->second == text) continue;
    std::printf("%s %s %s -> %s\n", lead.c_str(), name.c_str(), old == before.end() ? "?" : old->second.c_str(),
                text.c_str());
    any = true;
  }
  if (!any) std::printf("%s nothing changed\n", lead.c_str());
}

// The pipe from the receiver to the sender carries "ready", "seen" after each reactor call, then one
// "attribute <name> <text>" line for each attribute of the copy.

// The receiver's reactor on its copy: each call prints what it finds changed in the copy.
template <class Record>
class CopyReactorBase : public Record::Notifiee {
public:
  CopyReactorBase(Ptr<Record> const& copy, Channel& toSender)
      : copy_(copy), toSender_(toSender), seen_(textsOf(*copy)) {}

protected:
  void changed(char const* call) {
    Texts now = textsOf(*copy_);
    printChanges(std::string("receiver: ") + call + ":", seen_, now);
    seen_ = std::move(now);
    toSender_.write("seen");
  }

private:
  Ptr<Record> copy_;
  Channel& toSender_;
  Texts seen_;
};

template <>
class CopyReactor<QurvelStatus> : public CopyReactorBase<QurvelStatus> {
public:
  using CopyReactorBase::CopyReactorBase;
  void onRxAlarm() override { changed("onRxAlarm()"); }
  void onPhyState() override { changed("onPhyState()"); }
  void onNextPhyEntityFullName() override { changed("onNextPhyEntityFullName()"); }
};

// The version's reactor is the entity reactor's own onVersion().
template <>
class CopyReactor<Bcm84328Status> : public CopyReactorBase<Bcm84328Status> {
public:
  using CopyReactorBase::CopyReactorBase;
  void onVersion() override { changed("onVersion()"); }
  void onHwSpeed() override { changed("onHwSpeed()"); }
  void onPmdControl() override { changed("onPmdControl()"); }
};

template <>
class CopyReactor<Bcm10GBaseTConfig> : public CopyReactorBase<Bcm10GBaseTConfig> {
public:
  using CopyReactorBase::CopyReactorBase;
  void onFapId() override { changed("onFapId()"); }
  void onUpperTempBound() override { changed("onUpperTempBound()"); }
  void onLinkStatePollInterval() override { changed("onLinkStatePollInterval()"); }
};

template <class Record>
int runReceiver(int socket, Channel& toSender) {
  Ptr<Record> const copy = Shown<Record>::make();
  Ptr<CopyReactor<Record>> const reactor(new CopyReactor<Record>(copy, toSender));
  reactor->notifierIs(copy);
  reactor->isRegisteredNotifieeIs(true);
  bool ended = false;
  {
    FdConnector connector(socket, 1);
    connector.demuxer()->mountIs(copy);
    // The copy's own state goes out first, so that it cannot overwrite the sender's changes.
    if (!connector.runUntil([&] { return connector.demuxer()->flowOutCount() == 0; }, timeLimit)) return 1;
    std::printf("receiver (pid %d): made %s for the copy, registered a reactor on it, mounted it on its end\n",
                int(::getpid()), describe(*copy).c_str());
    toSender.write("ready");
    // The sender hangs up when it is done.
    ended = connector.runUntil([&] { return connector.ended(); }, timeLimit);
  }
  if (!ended) return 1;
  Texts const texts = textsOf(*copy);
  std::printf("receiver: end of the stream; sends the %zu attributes of the copy back on a pipe\n", texts.size());
  for (auto const& [name, text] : texts) toSender.write("attribute " + name + " " + text);
  return 0;
}

template <class Record>
bool runSender(int socket, Channel& fromReceiver) {
  std::string line;
  if (!fromReceiver.expect("ready")) return false;
  Ptr<Record> const record = Shown<Record>::make();
  {
    FdConnector connector(socket, 0);
    // Bytes leave only when the connector sends: each change is printed before the receiver sees it.
    connector.out()->autoFlushIs(false);
    Ptr<NboAttrLog::Demuxer> const demuxer = connector.demuxer();
    demuxer->mountIs(record);
    // Each side's mount sends its record's state: change nothing before both have crossed.
    auto const settled = [&] { return demuxer->recordsHandled() != 0 && demuxer->flowOutCount() == 0; };
    if (!connector.runUntil(settled, timeLimit)) return false;
    std::printf("sender   (pid %d): made %s and mounted it on its end\n", int(::getpid()), describe(*record).c_str());
    for (auto const& change : Shown<Record>::changes()) {
      Texts const before = textsOf(*record);
      change(*record);
      printChanges("sender:   changed", before, textsOf(*record));
      if (!connector.runUntil([] { return true; }, timeLimit)) return false;
      if (!fromReceiver.expect("seen")) return false;
    }
  }
  std::printf("sender:   hangs up\n");
  ::close(socket);

  Texts theirs;
  while (fromReceiver.read(line)) {
    if (line.rfind("attribute ", 0) != 0) continue;
    std::size_t const space = line.find(' ', 10);
    theirs[line.substr(10, space - 10)] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  Texts const mine = textsOf(*record);
  if (theirs == mine) {
    std::printf("sender:   compared the %zu attributes of both copies: all equal\n", mine.size());
    return true;
  }
  printChanges("sender:   differs from the copy:", mine, theirs);
  return false;
}

// One record's replication: a new socket pair and a new receiver process.
template <class Record>
bool replicated() {
  int sockets[2];
  int backToSender[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0 || ::pipe(backToSender) != 0) return false;
  std::printf("Two processes joined by a socket pair: the sender (pid %d) and the receiver, its child.\n",
              int(::getpid()));
  pid_t const child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::close(sockets[0]);
    ::close(backToSender[0]);
    int code = 0;
    {
      Channel toSender(backToSender[1]);
      code = runReceiver<Record>(sockets[1], toSender);
    }
    ::_exit(code);
  }
  ::close(sockets[1]);
  ::close(backToSender[1]);
  Channel fromReceiver(backToSender[0]);
  bool const equal = runSender<Record>(sockets[0], fromReceiver);
  int status = 0;
  ::waitpid(child, &status, 0);
  bool const ok = equal && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) std::printf("replication failed\n");
  return ok;
}

} // namespace

bool recordScenes() {
  bool const status = replicated<QurvelStatus>();
  std::printf("\n");
  bool const chipStatus = status && replicated<Bcm84328Status>();
  std::printf("\n");
  return chipStatus && replicated<Bcm10GBaseTConfig>();
}

} // namespace example
