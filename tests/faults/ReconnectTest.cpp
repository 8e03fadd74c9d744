// Reconnects over a real socket pair: a replica mounted to send nothing of its own (start -1) ends up
// with the sender's whole state, owned children and their own attributes included, after its first
// connection and after every reconnect, and the sender's record never changes because of it. Each
// owned child of each record is changed, replaced, removed or added while the connection is down;
// so is each record a directory files, or a pointer directory files by reference (its children in
// the tables).
#include "FaultLink.h"
#include "RecordCases.h"
#include "RecordState.h"

#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace {

using namespace faults;

struct ChildEvent {
  char const* what;
  bool presentBefore;
  std::function<void(ChildCase const&, Zel::Entity&)> apply;
};

std::vector<ChildEvent> const& childEvents() {
  static std::vector<ChildEvent> const events = {
      {"changed", true, [](ChildCase const& c, Zel::Entity& r) { c.change(r, 2); }},
      {"replaced", true, [](ChildCase const& c, Zel::Entity& r) { c.make(r, 2); }},
      {"removed", true, [](ChildCase const& c, Zel::Entity& r) { c.remove(r); }},
      {"added", false, [](ChildCase const& c, Zel::Entity& r) { c.make(r, 2); }},
  };
  return events;
}

class Reconnect : public ::testing::Test {
protected:
  void SetUp() override { bindRecordTypePaths(); }

  // One connection between the two records, up and settled, then down again. The sender's state
  // is unchanged, the replica holds it, and the replica wrote nothing of its own.
  void connectOnce(Zel::Ptr<Zel::Entity> const& sender, Zel::Ptr<Zel::Entity> const& replica, char const* when) {
    SCOPED_TRACE(when);
    RecordState const before = stateOf(sender);
    FaultLink link(LinkOptions{});
    ASSERT_TRUE(link.ok());
    link.mount(sender, replica);
    ASSERT_TRUE(link.settle());
    EXPECT_TRUE(link.sender().errors().empty()) << link.sender().errors().front();
    EXPECT_TRUE(link.replica().errors().empty()) << link.replica().errors().front();
    RecordState const after = stateOf(sender);
    EXPECT_EQ(stateDifference(before, after), "") << "the sender changed (before / after)";
    EXPECT_EQ(stateDifference(after, stateOf(replica)), "") << "sender / replica";
    EXPECT_EQ(link.replica().out()->committedRecords(), 0u) << "a receive-only end sends nothing";
  }
};

// The owned children of each record, every level's: the cases' (from the records' attribute tables)
// are these, and so are the attributes whose value, once every attribute has one, is an entity the
// record is the parent of.
TEST_F(Reconnect, EachRecordHasTheOwnedChildrenOfItsLevels) {
  std::map<std::string, std::set<Zel::AttributeId>> const expected = {
      {"QurvelConfig", {297, 392, 393}},  // overrideEthIntfConfig (PhyConfig), line and system SerDes
      {"QurvelStatus", {297, 362}},       // tenGBaseTDebugState and anegDebugState (PhyStatus)
      {"Bcm84328Config", {297, 394, 395}},
      {"Bcm84328Status", {297, 362}},
      {"Bcm10GBaseTConfig", {297}},       // the base's only: the record owns no child of its own
      {"Bcm10GBaseTStatus", {297, 362}},
      {"SerdesConfig", {}},
  };
  for (RecordCase const& record : recordCases()) {
    SCOPED_TRACE(record.name);
    std::set<Zel::AttributeId> ids;
    std::set<std::string> names;
    for (ChildCase const& child : record.children) {
      ids.insert(child.id);
      names.insert(child.name);
    }
    ASSERT_EQ(expected.count(record.name), 1u);
    EXPECT_EQ(ids, expected.at(record.name));
    Zel::Ptr<Zel::Entity> const made = record.make();
    record.valuesIs(*made, 1);
    std::set<std::string> owned;
    for (auto const& [key, value] : stateOf(made)) {
      if (value == "child") owned.insert(key);
    }
    EXPECT_EQ(names, owned);
  }
}

// The tests that run over each table.
class ReconnectTable : public Reconnect, public ::testing::WithParamInterface<Table> {};

TEST_P(ReconnectTable, TheReplicaHoldsTheSendersChildrenAfterEachConnection) {
  for (RecordCase const& record : casesOf(GetParam())) {
    for (ChildCase const& child : record.children) {
      for (ChildEvent const& event : childEvents()) {
        SCOPED_TRACE(record.name + " " + child.name + " " + event.what);
        Zel::Ptr<Zel::Entity> const sender = record.make();
        record.valuesIs(*sender, 1);
        if (!event.presentBefore) child.remove(*sender);
        Zel::Ptr<Zel::Entity> const replica = record.make();
        connectOnce(sender, replica, "first connection, fresh replica");
        event.apply(child, *sender);
        ASSERT_EQ(child.present(*sender), std::string(event.what) != "removed");
        connectOnce(sender, replica, "reconnect");
      }
    }
  }
}

// An end's instantiation sends the children its flow-out's start covers, taken unsigned as for the
// plain attributes: each child's record, or its removal record when it has none.
TEST_F(Reconnect, InstantiationSendsTheChildrenTheStartCovers) {
  struct StartCase {
    Zel::AttributeId start;
    std::set<Zel::AttributeId> children;
  };
  for (StartCase const& c : {StartCase{0, {-297, 392, 393}}, StartCase{298, {392, 393}}, StartCase{393, {393}},
                             StartCase{394, {}}, StartCase{-1, {}}, StartCase{-393, {}}}) {
    SCOPED_TRACE(c.start);
    Zel::Ptr<Hardware::Qurvel::QurvelConfig> const sender = qurveltest::QurvelConfigCase::make();
    sender->lineSerdesConfigIs(true, false, {1, 2, 3}, {4, 5, 6});
    sender->systemSerdesConfigIs(false, true, {7, 8, 9}, {10, 11, 12});
    FaultLink link(LinkOptions{});
    ASSERT_TRUE(link.ok());
    Zel::Testing::RecordingTap tap;
    link.sender().out()->tapIs(&tap);
    link.sender().demux()->mountIs(Zel::Ptr<Zel::Entity>(sender), c.start);
    link.sender().out()->tapIs(nullptr);
    std::set<Zel::AttributeId> sent;
    for (Zel::NboAttrLog::MsgHeader const& h : tap.headers) {
      bool const mine = h.entityId == Zel::NboAttrLog::Demuxer::mountEntityId;
      if (mine && (h.attrId == 297 || h.attrId == -297 || h.attrId == 392 || h.attrId == 393)) sent.insert(h.attrId);
    }
    EXPECT_EQ(sent, c.children);
  }
}

// A replica that has values and children of its own before it first connects takes the sender's:
// children of other arguments, or of equal arguments and other values of their own, and children
// the sender lacks.
TEST_P(ReconnectTable, AReplicaWithStateOfItsOwnTakesTheSenders) {
  struct Own {
    char const* what;
    std::function<void(RecordCase const&, Zel::Entity&)> make;
  };
  std::vector<Own> const owns = {
      {"other values and arguments", [](RecordCase const& c, Zel::Entity& r) { c.valuesIs(r, 2); }},
      {"equal arguments, other values",
       [](RecordCase const& c, Zel::Entity& r) {
         c.valuesIs(r, 1);
         for (ChildCase const& child : c.children) child.change(r, 2);
       }},
  };
  for (RecordCase const& record : casesOf(GetParam())) {
    for (Own const& own : owns) {
      SCOPED_TRACE(record.name + " " + own.what);
      Zel::Ptr<Zel::Entity> const sender = record.make();
      record.valuesIs(*sender, 1);
      Zel::Ptr<Zel::Entity> const replica = record.make();
      own.make(record, *replica);
      for (std::size_t i = 0; i < record.children.size(); i += 2) record.children[i].remove(*sender);
      connectOnce(sender, replica, "first connection");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, ReconnectTable,
                         ::testing::Values(Table::records, Table::directories, Table::pointerDirectories),
                         [](auto const& info) { return std::string(tableName(info.param)); });

} // namespace
