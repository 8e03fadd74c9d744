// The pointer-directory scene: a directory of status records and a pointer directory of some of them,
// mirrored together between two processes joined by a socket pair.
//
// The parent process is the producer. It files 200 status records in a BcmStatusDir ("status") and
// references every third of them in a BcmStatusPtrDir ("up"), which holds counted references to the
// owning directory's records under their names and copies nothing. A reactor on its owning
// directory drops the reference of every record that leaves it. The child process is the consumer:
// it holds a BcmStatusDir and a BcmStatusPtrDir of the same names, with two records of its own from
// before (et3, which the producer also has, and et0, which it does not have), both referenced, and
// connects late. It mounts its owning directory with start -1 and receives the producer's whole
// directory; then the producer sends its pointer directory on the same connection, as a creation
// record (which the consumer answers with its own pointer directory of that name) and its whole
// collection between a begin and an end marker. A reference travels as the identifier that the
// owning directory's replication gave the record on this connection, so that the consumer's pointer
// directory files its own copy of the record: the very object its owning directory files under the
// name. Then come live changes: references removed and added, records deleted from their owner (and
// so dereferenced), a referenced record changed. The consumer closes its connection with a round
// unread, makes a new one on a second socket pair and is resynchronised: the references removed
// while it was away go at the pointer directory's end marker. After each synchronisation and at the
// end the consumer checks that every reference is its owning directory's own record and sends what it
// holds back on a pipe; the producer compares it with its own, and the scene fails unless both are
// equal.
#include "Example.h"

#include <HwQurvel.h>

#include <Zel/Demuxer.h>
#include <Zel/FdConnector.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace example {
namespace {

using namespace Zel;
using Hardware::Qurvel::BcmStatusDir;
using Hardware::Qurvel::BcmStatusPtrDir;
using Hardware::Qurvel::QurvelStatus;

constexpr unsigned recordCount = 200;

// "et1" .. "et200": the records by number.
std::string recordName(unsigned number) { return "et" + std::to_string(number); }
Name named(unsigned number) { return Name(recordName(number).c_str()); }
unsigned numberOf(Entity const& record) {
  return static_cast<unsigned>(std::stoul(record.name().string().stdString().substr(2)));
}

// What one side holds: the owning directory's records by number with their rxAlarm, and the
// pointer directory's references by number, each with whether it is the very record the owning
// directory files under that name.
struct Held {
  std::map<unsigned, unsigned> records;
  std::map<unsigned, bool> references;
  bool operator==(Held const&) const = default;
};

Held heldBy(BcmStatusDir& owner, BcmStatusPtrDir const& up) {
  Held held;
  for (auto at = owner.phyStatusIter(); at; at.advance()) held.records[numberOf(*at)] = at->rxAlarm();
  for (auto at = up.phyStatusIter(); at; at.advance()) {
    held.references[numberOf(*at->record())] = owner.phyStatus(at->name()).ptr() == at->record();
  }
  return held;
}

// "et3, et6, et9, et12 and 62 more": at most four.
std::string said(std::vector<unsigned> const& numbers) {
  if (numbers.empty()) return "none";
  std::vector<std::string> names;
  for (unsigned number : numbers) names.push_back(recordName(number));
  return namesSaid(names);
}

template <class Map>
std::vector<unsigned> numbersOf(Map const& map) {
  std::vector<unsigned> numbers;
  for (auto const& [number, value] : map) numbers.push_back(number);
  return numbers;
}

// What changed between two states of one side: records and references that came and went, and the
// rxAlarm of referenced records that changed.
std::string changesSaid(Held const& before, Held const& after) {
  std::vector<std::string> parts;
  auto const filedRemoved = [&](auto const& was, auto const& is, char const* what) {
    std::vector<unsigned> came;
    std::vector<unsigned> went;
    for (auto const& [number, value] : is) {
      if (!was.count(number)) came.push_back(number);
    }
    for (auto const& [number, value] : was) {
      if (!is.count(number)) went.push_back(number);
    }
    if (!came.empty()) parts.push_back(std::string(what) + " filed: " + said(came));
    if (!went.empty()) parts.push_back(std::string(what) + " removed: " + said(went));
  };
  filedRemoved(before.records, after.records, "records");
  filedRemoved(before.references, after.references, "references");
  for (auto const& [number, own] : after.references) {
    auto const was = before.records.find(number);
    auto const is = after.records.find(number);
    if (was != before.records.end() && is != after.records.end() && was->second != is->second) {
      parts.push_back("referenced " + recordName(number) + " now has rxAlarm " + std::to_string(is->second));
    }
  }
  return partsSaid(parts);
}

// The consumer sends what it holds as lines "record <number> <rxAlarm>" and "reference <number> <own
// or other>", then "end".
void heldWrite(Channel& to, Held const& held) {
  std::string lines;
  for (auto const& [number, rxAlarm] : held.records) {
    lines += "record " + std::to_string(number) + " " + std::to_string(rxAlarm) + "\n";
  }
  for (auto const& [number, own] : held.references) {
    lines += "reference " + std::to_string(number) + (own ? " own\n" : " other\n");
  }
  to.bytesWrite(lines + "end\n");
}

bool heldRead(Channel& from, Held& held) {
  std::string line;
  while (from.read(line)) {
    if (line == "end") return true;
    std::size_t const first = line.find(' ');
    std::size_t const second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) return false;
    unsigned const number = static_cast<unsigned>(std::stoul(line.substr(first + 1, second - first - 1)));
    std::string const value = line.substr(second + 1);
    if (line.compare(0, first, "record") == 0) held.records[number] = static_cast<unsigned>(std::stoul(value));
    if (line.compare(0, first, "reference") == 0) held.references[number] = value == "own";
  }
  return false;
}

// Whether every reference is the owner's own record of that name; says so (unless quiet), or which
// are not.
bool ownCopies(char const* who, Held const& held, bool quiet = false) {
  std::vector<unsigned> others;
  for (auto const& [number, own] : held.references) {
    if (!own) others.push_back(number);
  }
  if (others.empty()) {
    if (quiet) return true;
    std::printf("%s: each of its %zu references is the very record its BcmStatusDir files under the name\n", who,
                held.references.size());
    return true;
  }
  std::printf("%s: the references to %s are not its BcmStatusDir's records\n", who, said(others).c_str());
  return false;
}

bool compared(char const* when, Held const& mine, Held const& theirs) {
  if (mine == theirs) {
    std::printf("producer: %s, the consumer holds the same %zu records and %zu references: equal\n", when,
                mine.records.size(), mine.references.size());
    return true;
  }
  std::printf("producer: %s, the consumer differs: it has %s; the producer has %s\n", when,
              changesSaid(mine, theirs).c_str(), changesSaid(theirs, mine).c_str());
  return false;
}

// The producer's reactor on its owning directory: a record that leaves it, or is replaced, loses its
// reference in the pointer directory.
class Dereferencer : public BcmStatusDir::Notifiee {
public:
  Dereferencer(BcmStatusDir& owner, BcmStatusPtrDir& up) : owner_(owner), up_(up) {}
  void onPhyStatus(Name name) override {
    Ptr<QurvelStatus> const referenced = up_.phyStatus(name);
    if (referenced && owner_.phyStatus(name).ptr() != referenced.ptr()) up_.phyStatusDel(name);
  }

private:
  BcmStatusDir& owner_;
  BcmStatusPtrDir& up_;
};

// The consumer's reactor on its pointer directory: it counts the names of the references filed and
// removed.
class ReferenceWatch : public BcmStatusPtrDir::Notifiee {
public:
  void onPhyStatus(Name) override { ++heard; }
  unsigned heard = 0;
};

Ptr<QurvelStatus> filed(BcmStatusDir& owner, unsigned number) {
  // Name, MDIO clause, the PHY's configuration and interface status (both may be null), lane.
  Ptr<QurvelStatus> const record(owner.phyStatusIs(named(number), Hardware::Phy::clause45, nullptr, nullptr,
                                                   static_cast<std::uint8_t>(number % 4)));
  record->rxAlarmIs(static_cast<std::uint16_t>(number));
  return record;
}

// The changes of a round on the producer's side.
struct Round {
  char const* title;
  std::function<void(BcmStatusDir&, BcmStatusPtrDir&)> apply;
};

void referenced(BcmStatusDir& owner, BcmStatusPtrDir& up, std::initializer_list<unsigned> numbers) {
  for (unsigned number : numbers) up.phyStatusIs(owner.phyStatus(named(number)));
}
void dereferenced(BcmStatusPtrDir& up, std::initializer_list<unsigned> numbers) {
  for (unsigned number : numbers) up.phyStatusDel(named(number));
}
void deleted(BcmStatusDir& owner, std::initializer_list<unsigned> numbers) {
  for (unsigned number : numbers) owner.phyStatusDel(named(number));
}

std::vector<Round> const& rounds() {
  static std::vector<Round> const all = {
      {"round 1", [](BcmStatusDir& owner, BcmStatusPtrDir& up) {
         dereferenced(up, {3, 6});
         referenced(owner, up, {1, 2});
         deleted(owner, {9, 12, 13});  // two of them referenced
         up.phyStatusIs(filed(owner, 201));
         owner.phyStatus(named(15))->rxAlarmIs(1015);
       }},
      {"round 2", [](BcmStatusDir& owner, BcmStatusPtrDir& up) {
         dereferenced(up, {18});
         deleted(owner, {21});
       }},
      {"round 3", [](BcmStatusDir& owner, BcmStatusPtrDir& up) {
         referenced(owner, up, {4, 5});
         dereferenced(up, {24, 27});
         deleted(owner, {30});
         up.phyStatusIs(filed(owner, 202));
       }},
      {"round 4", [](BcmStatusDir& owner, BcmStatusPtrDir& up) {
         dereferenced(up, {33});
         referenced(owner, up, {7});
         deleted(owner, {36});
         owner.phyStatus(named(39))->rxAlarmIs(1039);
       }},
  };
  return all;
}

int runConsumer(int firstSocket, int secondSocket, Pipes pipes) {
  if (!pipes.from.expect("filed")) return 1;
  Ptr<BcmStatusDir> const owner = Hardware::Qurvel::bcmStatusDirFactory(Name("status"));
  Ptr<BcmStatusPtrDir> const up = Hardware::Qurvel::bcmStatusPtrDirFactory(Name("up"));
  // From before: et3, which the producer has too, with the same arguments, and et0, which it does
  // not have; both referenced.
  up->phyStatusIs(filed(*owner, 3));
  up->phyStatusIs(filed(*owner, 0));
  QurvelStatus const* const et3 = owner->phyStatus(named(3)).ptr();
  Ptr<ReferenceWatch> const watch(new ReferenceWatch);
  watch->notifierIs(up);
  watch->isRegisteredNotifieeIs(true);
  // The producer's pointer directory arrives as a creation record: this process answers it with its
  // own directory of that name.
  NboAttrLog::Demuxer::typeFactoryIs(
      String8(BcmStatusPtrDir::zelFullName),
      [dir = up.ptr()](Ptr<NboAttrLog::In> const& in, PtrInterface::NotifieeConst::Zel_BitSet, unsigned int,
                       PtrInterface*) -> Ptr<Entity> {
        Name const name(in->nextString());
        return name == dir->name() ? Ptr<Entity>(dir) : Ptr<Entity>(Hardware::Qurvel::bcmStatusPtrDirFactory(name));
      });
  Held seen = heldBy(*owner, *up);
  std::printf("consumer (pid %d): holds %s with et3 and et0 from before, both referenced in its %s, which has a "
              "reactor\n",
              int(::getpid()), describe(*owner).c_str(), describe(*up).c_str());

  auto const arrived = [&](char const* what) {
    Held const now = heldBy(*owner, *up);
    std::printf("consumer: %s: %s; its reactor heard %u names\n", what, changesSaid(seen, now).c_str(), watch->heard);
    watch->heard = 0;
    seen = now;
  };
  // Each connection: mount the owning directory with start -1, so that nothing of its own goes out;
  // receive the producer's two directories; check the references and send what it holds back.
  auto const synchronised = [&](Link& link, char const* mounting, char const* what) {
    link.demuxer()->mountIs(owner, -1);
    std::printf("consumer: %s and mounts its BcmStatusDir with start -1\n", mounting);
    pipes.to.write("mounted");
    if (!link.receivedAll(pipes.from)) return false;
    arrived(what);
    if (!ownCopies("consumer", seen)) return false;
    heldWrite(pipes.to, seen);
    return true;
  };

  {
    Link first(firstSocket, 1);
    if (!synchronised(first, "connects late", "both directories arrived")) return 1;
    std::printf("consumer: et3 is still the record it had from before: %s\n",
                owner->phyStatus(named(3)).ptr() == et3 && up->phyStatus(named(3)).ptr() == et3 ? "yes" : "no");
    if (!first.receivedAll(pipes.from)) return 1;
    arrived("round 1 arrived");
    if (!ownCopies("consumer", seen)) return 1;
    heldWrite(pipes.to, seen);
    // The next round waits in its socket, unread, when the consumer goes.
    if (!pipes.from.expect("sent")) return 1;
    std::printf("consumer: closes its connection with round 2 unread\n");
  }
  pipes.to.write("closed");

  if (!pipes.from.expect("listening")) return 1;
  Link second(secondSocket, 1);
  if (!synchronised(second, "makes a new connection", "resynchronised")) return 1;
  if (!second.connector().runUntil([&] { return second.connector().ended(); }, timeLimit)) return 1;
  arrived("round 4 arrived, then the end of the stream");
  NboAttrLog::Demuxer::typeFactoryDel(String8(BcmStatusPtrDir::zelFullName));
  if (!ownCopies("consumer", seen)) return 1;
  heldWrite(pipes.to, seen);
  return 0;
}

bool runProducer(int firstSocket, int secondSocket, Pipes pipes) {
  Ptr<BcmStatusDir> const owner = Hardware::Qurvel::bcmStatusDirFactory(Name("status"));
  Ptr<BcmStatusPtrDir> const up = Hardware::Qurvel::bcmStatusPtrDirFactory(Name("up"));
  for (unsigned number = 1; number <= recordCount; ++number) {
    Ptr<QurvelStatus> const record = filed(*owner, number);
    if (number % 3 == 0) up->phyStatusIs(record);
  }
  Ptr<Dereferencer> const dereferencer(new Dereferencer(*owner, *up));
  dereferencer->notifierIs(owner);
  dereferencer->isRegisteredNotifieeIs(true);
  Held mine = heldBy(*owner, *up);
  std::printf("producer (pid %d): filed %u records in %s (et1 .. et%u) and referenced every third in %s (%u "
              "references); a reactor on %s drops the reference of a record that leaves it\n",
              int(::getpid()), owner->phyStatusMembers(), describe(*owner).c_str(), recordCount,
              describe(*up).c_str(), up->phyStatusMembers(), describe(*owner).c_str());
  if (!ownCopies("producer", mine)) return false;
  pipes.to.write("filed");

  // A consumer mounts: the owning directory goes out whole first, which gives every record its
  // identifier on the connection; then the pointer directory, whose references carry those.
  auto const synchronised = [&](Link& link, char const* when) {
    if (!pipes.from.expect("mounted")) return false;
    link.demuxer()->mountIs(owner);
    if (!link.sent()) return false;
    std::printf("producer: mounts %s and writes it whole\n", describe(*owner).c_str());
    up->entityId(Ptr<NboAttrLog::Out const>(link.connector().out()), true, true, true);
    if (!link.sent()) return false;
    std::printf("producer: then writes %s on the same connection: its creation record, a begin marker, a record of "
                "each reference's identifier and an end marker\n",
                describe(*up).c_str());
    pipes.to.write("sent");
    Held theirs;
    return heldRead(pipes.from, theirs) && compared(when, mine, theirs);
  };
  auto const round = [&](Round const& changes, Link& link, char const* how) {
    changes.apply(*owner, *up);
    Held const now = heldBy(*owner, *up);
    std::printf("producer: %s, %s: %s\n", changes.title, how, changesSaid(mine, now).c_str());
    mine = now;
    return ownCopies("producer", mine, true) && link.sent();
  };
  std::vector<Round> const& all = rounds();

  {
    Link first(firstSocket, 0);
    if (!synchronised(first, "once both directories have arrived")) return false;
    if (!round(all[0], first, "live")) return false;
    pipes.to.write("sent");
    Held theirs;
    if (!heldRead(pipes.from, theirs) || !compared("after round 1", mine, theirs)) return false;
    if (!round(all[1], first, "live")) return false;
    pipes.to.write("sent");
    if (!pipes.from.expect("closed")) return false;
    all[2].apply(*owner, *up);
    Held const now = heldBy(*owner, *up);
    std::printf("producer: %s, into the connection the consumer has closed: %s\n", all[2].title,
                changesSaid(mine, now).c_str());
    mine = now;
    first.connector().runUntil([&] { return first.connector().ended(); }, timeLimit);
    if (!first.connector().ended()) return false;
  }
  pipes.to.write("listening");

  {
    Link second(secondSocket, 0);
    if (!synchronised(second, "once both directories have arrived again")) return false;
    if (!round(all[3], second, "live")) return false;
    std::printf("producer: hangs up\n");
  }
  Held theirs;
  return heldRead(pipes.from, theirs) && compared("at the end", mine, theirs);
}

} // namespace

bool pointerScene() {
  return playedInTwoProcesses("pointer-directory scene", ", each with a BcmStatusDir and a BcmStatusPtrDir",
                              runConsumer, runProducer);
}

} // namespace example
