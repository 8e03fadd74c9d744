// Faults on a real connection, then a reconnect: for every record, every directory and every pointer
// directory (of several records), over a socket pair and over TCP on the loopback address, with small
// buffers. The replica stalls, an end closes, the sender's stream is cut at an offset or has a byte
// flipped; the sender changes its record (values and every child; a directory: replaces its records,
// removes some; a pointer directory: files other records, changes the filed ones, drops some) while
// the connection is down; after the reconnect's resynchronisation the replica equals the sender on
// every attribute and child (a directory: on every record, and it holds no other), and nothing the
// replica sent ever changed the sender.
//
// A flipped byte has one of these outcomes, and no other: the record raises a framework exception and
// the stream goes on (a later change still arrives), the stream breaks (reported as its end), the
// stream waits for the rest of a frame whose length grew, or a value changes (or nothing does).
#include "FaultLink.h"
#include "RecordCases.h"
#include "RecordState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace {

using namespace faults;

struct Outcomes {
  std::map<std::string, int> counts;
  void add(std::string const& outcome) { ++counts[outcome]; }
  std::string text() const {
    std::string all;
    for (auto const& [outcome, count] : counts) all += outcome + ": " + std::to_string(count) + "; ";
    return all;
  }
};

// The framework exceptions a corrupted record may raise; anything else is a fault.
bool named(std::string const& error) {
  for (char const* kind : {"RangeException", "AttrLogEntityException", "NameInUseException", "InternalException"}) {
    if (error.rfind(kind, 0) == 0) return true;
  }
  return false;
}

class FaultInjection : public ::testing::TestWithParam<std::tuple<Transport, Table>> {
public:
  void SetUp() override { bindRecordTypePaths(); }

  static Transport transport() { return std::get<0>(GetParam()); }
  static std::vector<RecordCase> const& cases() { return casesOf(std::get<1>(GetParam())); }

  LinkOptions options(StreamFault fault = {}) const {
    LinkOptions o;
    o.transport = transport();
    o.senderFault = fault;
    return o;
  }

  // The first connection of a trial, between the sender and the replica. The sender's own changes go
  // to a shadow record too, which no connection reaches: the sender must end up equal to it.
  struct Trial {
    FaultLink& link;
    Zel::Ptr<Zel::Entity> sender;
    Zel::Ptr<Zel::Entity> replica;
    Zel::Ptr<Zel::Entity> shadow;
    void change(std::function<void(Zel::Entity&)> const& changeOf) {
      changeOf(*sender);
      changeOf(*shadow);
    }
  };

  // One record's trial: a first connection that suffers `fault`, changes while it is down, then a
  // clean reconnect after which the replica must hold the sender's state.
  void trial(RecordCase const& record, std::string const& what, StreamFault fault,
             std::function<void(Trial&)> const& duringFirst) {
    SCOPED_TRACE(record.name + " " + what);
    Zel::Ptr<Zel::Entity> const sender = record.make();
    Zel::Ptr<Zel::Entity> const shadow = record.make();
    record.valuesIs(*sender, 1);
    record.valuesIs(*shadow, 1);
    Zel::Ptr<Zel::Entity> const replica = record.make();
    {
      FaultLink link(options(fault));
      ASSERT_TRUE(link.ok());
      link.mount(sender, replica);
      Trial first{link, sender, replica, shadow};
      duringFirst(first);
      EXPECT_EQ(stateDifference(stateOf(shadow), stateOf(sender)), "") << "the replica changed the sender";
      EXPECT_TRUE(link.sender().errors().empty()) << link.sender().errors().front();
      for (std::string const& error : link.replica().errors()) EXPECT_TRUE(named(error)) << error;
    }
    record.valuesIs(*sender, 2);  // while the connection is down
    for (std::size_t i = 0; i < record.children.size(); ++i) {
      if (i % 2 == 0) record.children[i].remove(*sender);
    }
    reconnect(sender, replica);
  }

  // A clean connection between the two: the replica ends up with the sender's state.
  void reconnect(Zel::Ptr<Zel::Entity> const& sender, Zel::Ptr<Zel::Entity> const& replica) {
    RecordState const before = stateOf(sender);
    FaultLink link(options());
    ASSERT_TRUE(link.ok());
    link.mount(sender, replica);
    ASSERT_TRUE(link.settle());
    EXPECT_TRUE(link.replica().errors().empty()) << link.replica().errors().front();
    EXPECT_TRUE(link.sender().errors().empty()) << link.sender().errors().front();
    EXPECT_EQ(stateDifference(stateOf(sender), before), "") << "the replica changed the sender";
    EXPECT_EQ(stateDifference(before, stateOf(replica)), "") << "after the reconnect (sender / replica)";
  }

  // The sender's stream of its first connection, in bytes, for the offsets of the cuts and flips.
  std::size_t firstStreamLength(RecordCase const& record) {
    Zel::Ptr<Zel::Entity> const sender = record.make();
    record.valuesIs(*sender, 1);
    FaultLink link(options());
    link.mount(sender, record.make());
    EXPECT_TRUE(link.settle());
    return link.sender().bytesSent();
  }

  // Offsets through the whole stream, the first record's header densely.
  static std::vector<std::size_t> offsets(std::size_t length, std::size_t count) {
    std::set<std::size_t> at = {0, 1, 3, 4, 11, 12, 15, 16, 17, 20, 25, 26, 27};
    for (std::size_t i = 1; i <= count; ++i) at.insert(length * i / (count + 1));
    at.insert(length - 1);
    std::vector<std::size_t> within;
    for (std::size_t offset : at) {
      if (offset < length) within.push_back(offset);
    }
    return within;
  }
};

// The replica stops reading while the sender changes every attribute and child, and makes a child
// again with the arguments it had: the output fills, writers defer, and once the replica reads again
// it catches up on the same connection.
TEST_P(FaultInjection, AReplicaThatStallsCatchesUp) {
  bool heldBack = false;
  for (RecordCase const& record : cases()) {
    trial(record, "stall", {}, [&](Trial& t) {
      ASSERT_TRUE(t.link.settle());
      t.link.replica().stalledIs(true);
      t.change([&](Zel::Entity& r) { record.valuesIs(r, 3); });
      for (ChildCase const& child : record.children) {
        t.change([&](Zel::Entity& r) {
          child.remove(r);
          child.make(r, 3);  // equal arguments, fresh attributes
          child.change(r, 4);
        });
        t.link.settle(50);
      }
      heldBack = heldBack || t.link.sender().out()->pendingBytes() != 0;
      t.link.replica().stalledIs(false);
      ASSERT_TRUE(t.link.settle());
      EXPECT_EQ(stateDifference(stateOf(t.sender), stateOf(t.replica)), "") << "after the stall (sender / replica)";
    });
  }
  EXPECT_TRUE(heldBack) << "no stall filled the buffers";
}

// Either end closes while the replica has bytes still to read: the other end sees the end of its
// stream, and neither crashes nor changes the sender.
TEST_P(FaultInjection, AnEndThatClosesIsTheOthersEnd) {
  for (RecordCase const& record : cases()) {
    for (bool const senderCloses : {false, true}) {
      trial(record, senderCloses ? "sender closes" : "replica closes", {},
            [&](Trial& t) {
              t.link.replica().stalledIs(true);
              t.link.settle(50);
              t.change([&](Zel::Entity& r) { record.valuesIs(r, 3); });
              t.link.settle(50);
              LinkEnd& closing = senderCloses ? t.link.sender() : t.link.replica();
              LinkEnd& other = senderCloses ? t.link.replica() : t.link.sender();
              closing.close();
              t.link.replica().stalledIs(false);
              t.link.settle();
              EXPECT_TRUE(other.ended());
            });
    }
  }
}

// The sender's stream ends at an offset, inside a record or between two.
TEST_P(FaultInjection, AStreamCutShortEndsAndTheReconnectResynchronises) {
  for (RecordCase const& record : cases()) {
    std::size_t const length = firstStreamLength(record);
    for (std::size_t offset : offsets(length, 24)) {
      StreamFault fault;
      fault.cutAt = offset;
      trial(record, "cut at " + std::to_string(offset) + " of " + std::to_string(length), fault,
            [&](Trial& t) {
              t.link.settle();
              EXPECT_TRUE(t.link.replica().ended());
            });
    }
  }
}

// What a flipped byte did to the replica's first connection. After the fault a later change of
// every attribute and child tells a stream that goes on.
std::string flipOutcome(RecordCase const& record, FaultInjection::Trial& t) {
  FaultLink& link = t.link;
  Zel::Ptr<Zel::Entity> const& sender = t.sender;
  Zel::Ptr<Zel::Entity> const& replica = t.replica;
  link.settle();
  bool const raised = !link.replica().errors().empty();
  bool const changed = !stateDifference(stateOf(sender), stateOf(replica)).empty();
  RecordState const before = stateOf(sender);
  t.change([&](Zel::Entity& r) { record.valuesIs(r, 5); });
  link.settle();
  if (link.replica().ended()) return raised ? "raised, then broke" : "broke";
  if (link.replica().out()->reverseLog()->buffered() != 0) return raised ? "raised, then waits" : "waits for a longer frame";
  RecordState const after = stateOf(sender);
  RecordState const copy = stateOf(replica);
  for (auto const& [key, value] : after) {
    auto const was = before.find(key);
    auto const got = copy.find(key);
    if (was != before.end() && was->second == value) continue;  // not changed by the later change
    EXPECT_TRUE(got != copy.end() && got->second == value) << key << ": the stream stopped short of a later change";
  }
  if (raised) return "raised, went on";
  return changed ? "changed a value" : "no change";
}

// One byte of the sender's stream flipped. What it did is only counted (every outcome is one of
// those above); what is checked is that it never reaches the sender, that every error the replica
// reports is a named one, that a stream that goes on carries a later change whole, and that a
// reconnect mends whatever the byte changed.
TEST_P(FaultInjection, AfterAFlippedByteAStreamThatGoesOnCarriesLaterChangesAndAReconnectMends) {
  for (RecordCase const& record : cases()) {
    std::size_t const length = firstStreamLength(record);
    Outcomes outcomes;
    for (std::size_t offset : offsets(length, 48)) {
      for (std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xff}}) {
        StreamFault fault;
        fault.flipAt = offset;
        fault.flipMask = mask;
        trial(record, "flip " + std::to_string(mask) + " at " + std::to_string(offset), fault,
              [&](Trial& t) { outcomes.add(flipOutcome(record, t)); });
      }
    }
    RecordProperty(record.name + "." + transportName(transport()), outcomes.text());
    std::printf("  %s over %s: %s\n", record.name.c_str(), transportName(transport()), outcomes.text().c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Transports, FaultInjection,
                         ::testing::Combine(::testing::Values(Transport::unixPair, Transport::tcpLoopback),
                                            ::testing::Values(Table::records, Table::directories,
                                                              Table::pointerDirectories)),
                         [](auto const& info) {
                           return std::string(transportName(std::get<0>(info.param))) + "_" +
                                  tableName(std::get<1>(info.param));
                         });

} // namespace
