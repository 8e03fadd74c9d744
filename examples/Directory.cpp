// The directory scene: a directory of a thousand status records mirrored between two processes joined
// by a socket pair.
//
// The parent process is the producer: it files the records in a BcmStatusDir, sets their attributes,
// and changes them in rounds while a consumer watches. The child process is the consumer: it holds a
// BcmStatusDir of the same name, with two records of its own from before (one the producer also
// has, with older values, and one it does not have), and connects late. It mounts its directory with
// start -1, so that it sends nothing of its own collection: it receives the producer's whole directory
// (a begin marker, an insert record for every record and an end marker, at which the record the
// producer does not have goes, then every record's attributes), then the live changes. During the live
// changes it closes its connection with a round unread, makes a new one on a second socket pair (as a
// consumer would connect to the producer's socket again), mounts again, and is resynchronised. Each
// side prints what changed in its directory, and the producer what it wrote, counted by a tap on its
// output. The consumer sends the text of every attribute of every
// record back on a pipe after each synchronisation and at the end; the producer compares them with
// its own, record by record and attribute by attribute, and the scene fails unless all are equal.
#include "Example.h"

#include <HwQurvel.h>

#include <Zel/Demuxer.h>
#include <Zel/FdConnector.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace example {
namespace {

using namespace Zel;
using Hardware::Phy::PhyStatus;
using Hardware::Qurvel::BcmStatusDir;
using Hardware::Qurvel::QurvelStatus;
using NboAttrLog::FdConnector;

constexpr unsigned recordCount = 1000;
// The directory's collection: its insert and delete records and its transaction markers carry it.
constexpr AttributeId collectionId = BcmStatusDir::ZelTable::phyStatus::id;

// "et1" .. "et1000", the records' names, and their order when printed: by length, then by text, so
// that et2 comes before et10.
std::string recordName(unsigned number) { return "et" + std::to_string(number); }

struct NameOrder {
  bool operator()(std::string const& a, std::string const& b) const {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  }
};

// The text of every attribute of every record of a directory, by record name.
using DirectoryTexts = std::map<std::string, Texts, NameOrder>;

DirectoryTexts textsOf(BcmStatusDir const& dir) {
  DirectoryTexts texts;
  for (auto at = dir.phyStatusIter(); at; at.advance()) texts[at->name().string().stdString()] = example::textsOf(*at);
  return texts;
}

std::size_t valueCount(DirectoryTexts const& texts) {
  std::size_t values = 0;
  for (auto const& [name, record] : texts) values += record.size();
  return values;
}


// What changed between two states of a directory: the records filed and removed, and each attribute
// of the others that changed, by record ("et5", "rxAlarm 5 -> 6").
struct Changes {
  std::vector<std::string> filed;
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::size_t records = 0;
};

Changes changesBetween(DirectoryTexts const& before, DirectoryTexts const& after) {
  Changes changes;
  for (auto const& [name, texts] : after) {
    auto const old = before.find(name);
    if (old == before.end()) {
      changes.filed.push_back(name);
      continue;
    }
    bool changed = false;
    for (auto const& [attr, text] : texts) {
      auto const was = old->second.find(attr);
      if (was != old->second.end() && was->second == text) continue;
      changes.attributes.push_back({name, attr + " " + (was == old->second.end() ? "?" : was->second) + " -> " + text});
      changed = true;
    }
    if (changed) ++changes.records;
  }
  for (auto const& [name, texts] : before) {
    if (after.find(name) == after.end()) changes.removed.push_back(name);
  }
  return changes;
}

// "1 record", "2 records".
std::string counted(std::size_t n, char const* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// "filed 2 records (et1001 and et1002); removed et7; changed 100 attributes of 50 records (et20:
// phyState 'phyStateDown' -> 'phyStateFault', rxAlarm 20 -> 1020)": the changes of the first
// changed record (four at most) stand for the others.
std::string said(Changes const& changes) {
  std::vector<std::string> parts;
  if (!changes.filed.empty()) {
    parts.push_back(changes.filed.size() == 1 ? "filed " + changes.filed.front()
                                              : "filed " + counted(changes.filed.size(), "record") + " (" +
                                                    namesSaid(changes.filed) + ")");
  }
  if (!changes.removed.empty()) parts.push_back("removed " + namesSaid(changes.removed));
  if (changes.records != 0) {
    std::string const& first = changes.attributes.front().first;
    std::string sample = first + ":";
    for (std::size_t i = 0; i < changes.attributes.size() && changes.attributes[i].first == first; ++i) {
      sample += i == 4 ? ", ..." : (i == 0 ? " " : ", ") + changes.attributes[i].second;
      if (i == 4) break;
    }
    parts.push_back("changed " + counted(changes.attributes.size(), "attribute") + " of " +
                    counted(changes.records, "record") + " (" + sample + ")");
  }
  return partsSaid(parts);
}

// The consumer sends its directory's state back as one line per attribute, "<record> <attribute>
// <text>", and a line "end".
void stateWrite(Channel& to, DirectoryTexts const& texts) {
  std::string lines;
  for (auto const& [name, record] : texts) {
    for (auto const& [attr, text] : record) lines += name + " " + attr + " " + text + "\n";
  }
  to.bytesWrite(lines + "end\n");
}

bool stateRead(Channel& from, DirectoryTexts& texts) {
  std::string line;
  while (from.read(line)) {
    if (line == "end") return true;
    std::size_t const first = line.find(' ');
    std::size_t const second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos) return false;
    texts[line.substr(0, first)][line.substr(first + 1, second - first - 1)] = line.substr(second + 1);
  }
  return false;
}

// The producer's comparison of the consumer's state with its own: one line when all are equal, else a
// line for each difference (the first ten).
bool compared(char const* when, DirectoryTexts const& mine, DirectoryTexts const& theirs) {
  std::vector<std::string> differences;
  for (auto const& [name, texts] : mine) {
    auto const copy = theirs.find(name);
    if (copy == theirs.end()) {
      differences.push_back(name + " is missing on the consumer");
      continue;
    }
    for (auto const& [attr, text] : texts) {
      auto const other = copy->second.find(attr);
      std::string const otherText = other == copy->second.end() ? "(none)" : other->second;
      if (otherText != text) differences.push_back(name + " " + attr + ": " + text + " here, " + otherText + " there");
    }
  }
  for (auto const& [name, texts] : theirs) {
    if (mine.find(name) == mine.end()) differences.push_back(name + " is left on the consumer");
  }
  if (differences.empty()) {
    std::printf("producer: %s, compared the consumer's %zu records with its own, attribute by attribute "
                "(%zu values): all equal\n",
                when, mine.size(), valueCount(mine));
    return true;
  }
  std::printf("producer: %s, the consumer's directory differs from its own in %zu places:\n", when,
              differences.size());
  for (std::size_t i = 0; i < differences.size() && i < 10; ++i) std::printf("  %s\n", differences[i].c_str());
  return false;
}

// Counts what one end writes on its output: the collection's markers, its insert and delete records,
// and the records' own attributes that it writes records of (an owned child that a record does not
// have is an attribute too, whose record says so). An attribute may go out more than once, as the
// flow-out passes find it: it counts once.
class WireCount : public NboAttrLog::OutTap {
public:
  void onHeader(NboAttrLog::MsgHeader const& header) override {
    header_ = header;
    markedId_ = 0;
    markerType_ = -1;
  }
  void onToken(std::uint8_t) override {}
  void onSection(unsigned) override {}
  // A marker's values: the identifier of its attribute, then its type.
  void onValue(Kind kind, std::uint64_t bits, std::string const&) override {
    if (header_.attrId != NboAttrLog::Demuxer::transactionMarkerId) return;
    if (kind == Kind::i32 && markedId_ == 0) markedId_ = static_cast<AttributeId>(static_cast<std::int32_t>(bits));
    if (kind == Kind::u8 && markerType_ < 0) markerType_ = static_cast<int>(bits);
  }
  void onCommit() override {
    using Transaction = StreamAdapter::AttrTransactionType;
    bool const marker = header_.attrId == NboAttrLog::Demuxer::transactionMarkerId && markedId_ == collectionId;
    if (marker && markerType_ == Transaction::begin) {
      ++counts_.begins;
    } else if (marker && markerType_ == Transaction::end) {
      ++counts_.ends;
    } else if (header_.attrId == collectionId && header_.auxWord == NboAttrLog::MsgHeader::childAuxWord) {
      ++counts_.inserts;
    } else if (header_.attrId == -collectionId) {
      ++counts_.deletes;
    } else {
      counts_.attributes.insert({header_.entityId, header_.attrId < 0 ? -header_.attrId : header_.attrId});
    }
  }

  // "a begin marker, 1000 insert records, an end marker and records of 134000 attributes": what it
  // wrote since the last call.
  std::string said() {
    std::vector<std::string> parts;
    auto const told = [&](unsigned n, char const* one, char const* many) {
      if (n != 0) parts.push_back(n == 1 ? std::string(one) : std::to_string(n) + " " + many);
    };
    told(counts_.begins, "a begin marker", "begin markers");
    told(counts_.inserts, "1 insert record", "insert records");
    told(counts_.deletes, "1 delete record", "delete records");
    told(counts_.ends, "an end marker", "end markers");
    told(static_cast<unsigned>(counts_.attributes.size()), "records of 1 attribute", "attributes");
    if (counts_.attributes.size() > 1) parts.back() = "records of " + parts.back();
    counts_ = Counts();
    return parts.empty() ? "nothing" : listed(parts);
  }

private:
  NboAttrLog::MsgHeader header_;
  AttributeId markedId_ = 0;
  int markerType_ = -1;
  struct Counts {
    unsigned begins = 0;
    unsigned ends = 0;
    unsigned inserts = 0;
    unsigned deletes = 0;
    // Each attribute written, by the entity identifier of its record's adapter.
    std::set<std::pair<std::uint64_t, AttributeId>> attributes;
  };
  Counts counts_;
};

// One connection of the scene, with a tap that counts what it writes.
class Connection : public Link {
public:
  Connection(int socket, unsigned side) : Link(socket, side) { connector().out()->tapIs(&written); }
  ~Connection() { connector().out()->tapIs(nullptr); }
  Connection(Connection const&) = delete;
  Connection& operator=(Connection const&) = delete;

  WireCount written;
};

// The changes of a round: attributes of some records, records filed and removed.
struct Round {
  char const* title;
  std::function<void(BcmStatusDir&)> apply;
};

Ptr<QurvelStatus> filed(BcmStatusDir& dir, unsigned number, unsigned lane) {
  // Name, MDIO clause, the PHY's configuration and interface status (both may be null), lane.
  return dir.phyStatusIs(Name(recordName(number).c_str()), Hardware::Phy::clause45, nullptr, nullptr,
                         static_cast<std::uint8_t>(lane));
}

void removed(BcmStatusDir& dir, unsigned number) { dir.phyStatusDel(Name(recordName(number).c_str())); }

// Each of the `every`-th records, by number.
void eachOf(BcmStatusDir& dir, unsigned every, std::function<void(QurvelStatus&, unsigned)> const& change) {
  for (unsigned number = every; number <= recordCount; number += every) {
    if (Ptr<QurvelStatus> const record = dir.phyStatus(Name(recordName(number).c_str()))) change(*record, number);
  }
}

// What the producer holds before anybody connects: a thousand records, four attributes set on each.
void producerFiles(BcmStatusDir& dir) {
  for (unsigned number = 1; number <= recordCount; ++number) {
    Ptr<QurvelStatus> const record = filed(dir, number, (number - 1) % 4);
    record->phyStateIs(number % 10 == 0 ? PhyStatus::phyStateDown : PhyStatus::phyStateUp);
    record->operSpeedIs(Interface::speed100Gbps);
    record->rxAlarmIs(static_cast<std::uint16_t>(number));
    record->nextPhyEntityFullNameIs(String8(("Ethernet" + std::to_string(number) + "/1").c_str()));
  }
}

std::vector<Round> const& rounds() {
  static std::vector<Round> const all = {
      {"round 1", [](BcmStatusDir& dir) {
         eachOf(dir, 20, [](QurvelStatus& record, unsigned number) {
           record.phyStateIs(PhyStatus::phyStateFault);
           record.rxAlarmIs(static_cast<std::uint16_t>(number + 1000));
         });
         filed(dir, 1001, 0)->phyStateIs(PhyStatus::phyStateInitializing);
         filed(dir, 1002, 1)->phyStateIs(PhyStatus::phyStateInitializing);
         removed(dir, 7);
       }},
      {"round 2", [](BcmStatusDir& dir) {
         eachOf(dir, 25, [](QurvelStatus& record, unsigned number) {
           record.txAlarmIs(static_cast<std::uint16_t>(number));
         });
         filed(dir, 1003, 2);
         removed(dir, 8);
       }},
      {"round 3", [](BcmStatusDir& dir) {
         eachOf(dir, 30, [](QurvelStatus& record, unsigned) {
           record.resetCountInc(1);
           record.operSpeedIs(Interface::speed40Gbps);
         });
         removed(dir, 9);
         removed(dir, 10);
         // Filed again under its name with another lane: a new record.
         removed(dir, 11);
         filed(dir, 11, 3);
       }},
      {"round 4", [](BcmStatusDir& dir) {
         eachOf(dir, 100, [](QurvelStatus& record, unsigned number) {
           record.nextPhyEntityFullNameIs(String8(("Ethernet" + std::to_string(number) + "/2").c_str()));
         });
         removed(dir, 12);
       }},
  };
  return all;
}

// A round on the producer: its changes, and what it wrote for them when it has a connection.
DirectoryTexts producerRound(BcmStatusDir& dir, Round const& round, DirectoryTexts const& before,
                             Connection& connection, char const* how) {
  round.apply(dir);
  DirectoryTexts now = textsOf(dir);
  std::printf("producer: %s, %s: %s\n", round.title, how, said(changesBetween(before, now)).c_str());
  connection.sent();
  return now;
}

// The consumer's reactor on its directory, as any client's would be: it hears the name of every
// record filed or removed.
class DirectoryWatch : public BcmStatusDir::Notifiee {
public:
  void onPhyStatus(Name) override { ++heard; }
  unsigned heard = 0;
};

// What the consumer tells of a change of its directory: what changed since `before`, and how many
// names its reactor heard.
DirectoryTexts consumerSaw(BcmStatusDir& dir, DirectoryTexts const& before, DirectoryWatch& watch, char const* what) {
  DirectoryTexts now = textsOf(dir);
  std::printf("consumer: %s: %s; its reactor heard %s; it holds %s\n", what, said(changesBetween(before, now)).c_str(),
              counted(watch.heard, "name").c_str(), counted(now.size(), "record").c_str());
  watch.heard = 0;
  return now;
}

int runConsumer(int firstSocket, int secondSocket, Pipes pipes) {
  if (!pipes.from.expect("filed")) return 1;
  Ptr<BcmStatusDir> const dir = Hardware::Qurvel::bcmStatusDirFactory(Name("status"));
  // From before: et1, which the producer also has, with an older value; et0, which it does not have.
  filed(*dir, 1, 0)->rxAlarmIs(0xdead);
  filed(*dir, 0, 0);
  Ptr<DirectoryWatch> const watch(new DirectoryWatch);
  watch->notifierIs(dir);
  watch->isRegisteredNotifieeIs(true);
  DirectoryTexts seen = textsOf(*dir);
  std::printf("consumer (pid %d): holds %s with et1 (rxAlarm %s) and et0 from before, and a reactor on it\n",
              int(::getpid()), describe(*dir).c_str(), seen["et1"]["rxAlarm"].c_str());

  // Each connection: mount with start -1, so that the directory's collection counts as sent already
  // and nothing of its own goes out; receive the producer's whole directory; send its state back.
  auto const synchronised = [&](Connection& connection, char const* mounting, char const* what) {
    connection.demuxer()->mountIs(dir, -1);
    std::printf("consumer: %s and mounts its directory with start -1\n", mounting);
    pipes.to.write("mounted");
    if (!connection.receivedAll(pipes.from)) return false;
    seen = consumerSaw(*dir, seen, *watch, what);
    stateWrite(pipes.to, seen);
    return true;
  };

  {
    Connection first(firstSocket, 1);
    if (!synchronised(first, "connects late", "the whole directory arrived")) return 1;
    if (!first.receivedAll(pipes.from)) return 1;
    seen = consumerSaw(*dir, seen, *watch, "round 1 arrived");
    pipes.to.write("seen");
    // The next round waits in its socket, unread, when the consumer goes.
    if (!pipes.from.expect("sent")) return 1;
    std::printf("consumer: closes its connection in the middle of the live changes, with round 2 unread; it "
                "wrote %s on it\n",
                first.written.said().c_str());
  }
  pipes.to.write("closed");

  if (!pipes.from.expect("listening")) return 1;
  Connection second(secondSocket, 1);
  if (!synchronised(second, "makes a new connection", "resynchronised")) return 1;

  // Round 4, then the producer hangs up.
  if (!second.connector().runUntil([&] { return second.connector().ended(); }, timeLimit)) return 1;
  seen = consumerSaw(*dir, seen, *watch, "round 4 arrived, then the end of the stream");
  std::printf("consumer: wrote %s on the new connection; sends the text of every attribute of its records back "
              "on a pipe\n",
              second.written.said().c_str());
  stateWrite(pipes.to, seen);
  return 0;
}

bool runProducer(int firstSocket, int secondSocket, Pipes pipes) {
  Ptr<BcmStatusDir> const dir = Hardware::Qurvel::bcmStatusDirFactory(Name("status"));
  producerFiles(*dir);
  DirectoryTexts mine = textsOf(*dir);
  std::printf("producer (pid %d): filed %u QurvelStatus records in %s (et1 .. et%u) and set four attributes of "
              "each\n",
              int(::getpid()), dir->phyStatusMembers(), describe(*dir).c_str(), recordCount);
  pipes.to.write("filed");
  // A consumer mounts: the whole directory goes out, and the consumer's copy comes back on the pipe.
  auto const synchronised = [&](Connection& connection, char const* when) {
    if (!pipes.from.expect("mounted")) return false;
    connection.demuxer()->mountIs(dir);
    if (!connection.sent()) return false;
    std::printf("producer: mounts its directory and writes %s\n", connection.written.said().c_str());
    pipes.to.write("sent");
    DirectoryTexts theirs;
    return stateRead(pipes.from, theirs) && compared(when, mine, theirs);
  };
  auto const written = [](Connection& connection) {
    std::printf("producer:   writes %s\n", connection.written.said().c_str());
  };
  std::vector<Round> const& all = rounds();

  {
    Connection first(firstSocket, 0);
    if (!synchronised(first, "once the whole directory has arrived")) return false;
    mine = producerRound(*dir, all[0], mine, first, "live");
    written(first);
    pipes.to.write("sent");
    if (!pipes.from.expect("seen")) return false;
    mine = producerRound(*dir, all[1], mine, first, "live");
    written(first);
    pipes.to.write("sent");
    if (!pipes.from.expect("closed")) return false;
    mine = producerRound(*dir, all[2], mine, first, "into the connection the consumer has closed");
    // What it wrote cannot go out any more: only the end of the stream is waited for.
    first.connector().runUntil([&] { return first.connector().ended(); }, timeLimit);
    if (!first.connector().ended()) return false;
    std::printf("producer:   writes %s, which nobody reads; its connector finds the end of the stream, and it "
                "drops the connection\n",
                first.written.said().c_str());
  }
  pipes.to.write("listening");

  {
    Connection second(secondSocket, 0);
    if (!synchronised(second, "once the whole directory has arrived again")) return false;
    mine = producerRound(*dir, all[3], mine, second, "live");
    std::printf("producer:   writes %s, and hangs up\n", second.written.said().c_str());
  }
  DirectoryTexts theirs;
  return stateRead(pipes.from, theirs) && compared("at the end", mine, theirs);
}

} // namespace

bool directoryScene() {
  return playedInTwoProcesses("directory scene", "", runConsumer, runProducer);
}

} // namespace example
