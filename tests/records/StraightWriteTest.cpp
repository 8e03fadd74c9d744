// The writers' straight way into the output against the general record write: whatever state the
// adapter and its output are in, a change and a flow-out pass give the same bytes, the same error
// and the same dirty attributes either way. The straight way is taken only while nobody reached the
// process-wide policy, so no test of this file reaches it.
#include <support/RecordCases.h>

#include <ChildrenHolder.h>

#include <Zel/Demuxer.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using namespace Zel;
using namespace qurveltest;

using Bytes = std::vector<std::uint8_t>;

// The frames of `bytes`, each entity's in the order written, the entities in identifier order: a
// flow-out run visits its FlowOuts in an order of their addresses.
std::vector<Bytes> framesByEntity(Bytes const& bytes) {
  std::vector<std::pair<std::uint64_t, Bytes>> frames;
  std::size_t at = 0;
  while (at < bytes.size()) {
    NboAttrLog::MsgHeader header;
    std::size_t head = 0;
    std::size_t payload = 0;
    std::size_t end = bytes.size();
    if (NboAttrLog::FrameHead::read(bytes.data() + at, bytes.size() - at, header, head, payload) ==
        NboAttrLog::FrameHead::Read::whole) {
      end = std::min(end, at + head + payload + 1);
    }
    frames.emplace_back(header.entityId, Bytes(bytes.begin() + at, bytes.begin() + end));
    at = end;
  }
  std::stable_sort(frames.begin(), frames.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
  std::vector<Bytes> sorted;
  for (auto& frame : frames) sorted.push_back(std::move(frame.second));
  return sorted;
}

// The entities that frames were written for.
std::size_t entityCount(Bytes const& bytes) {
  std::vector<std::uint64_t> entities;
  std::size_t at = 0;
  while (at < bytes.size()) {
    NboAttrLog::MsgHeader header;
    std::size_t head = 0;
    std::size_t payload = 0;
    if (NboAttrLog::FrameHead::read(bytes.data() + at, bytes.size() - at, header, head, payload) !=
        NboAttrLog::FrameHead::Read::whole) {
      break;
    }
    if (std::find(entities.begin(), entities.end(), header.entityId) == entities.end()) {
      entities.push_back(header.entityId);
    }
    at += head + payload + 1;
  }
  return entities.size();
}

// What one step left behind: the frames it wrote, the error it raised, and the adapter's state.
struct Outcome {
  std::vector<Bytes> frames;
  std::size_t entities = 0;
  std::string error;
  bool flowOut = false;
  bool dirty = false;
  std::uint32_t flags = 0;

  friend bool operator==(Outcome const&, Outcome const&) = default;
};

// Each frame in hex on a line of its own.
void PrintTo(Outcome const& outcome, std::ostream* os) {
  *os << "error '" << outcome.error << "' flowOut " << outcome.flowOut << " dirty " << outcome.dirty << " flags "
      << std::hex << outcome.flags;
  for (Bytes const& frame : outcome.frames) {
    *os << "\n   ";
    for (std::uint8_t byte : frame) *os << ' ' << static_cast<unsigned>(byte);
  }
  *os << std::dec;
}

// A record mounted on an output that keeps its bytes. `general`: a room hook that answers as the
// buffer does, which changes no decision but takes the straight way away from every writer.
template <class Case>
struct Sender {
  using Record = typename Case::Record;

  explicit Sender(bool general) {
    if (general) {
      NboAttrLog::Out* const out = captured.out.ptr();
      out->sufficientBufferHookIs(
          [out] { return out->pendingBytes() + out->openRecordBytes() + out->reserve() <= out->capacity(); });
    }
  }
  void mount() {
    adapter = demuxer->mountIs(Ptr<Entity>(record));
  }
  // Runs `step`, and what it wrote, raised and left.
  Outcome outcome(std::function<void()> const& step) {
    captured.bytes.clear();
    Outcome result;
    // A flush may resume a pass that a refusal suspended.
    try {
      step();
      captured.out->flush();
    } catch (std::exception const& error) {
      result.error = std::string(typeid(error).name()) + ": " + error.what();
    }
    result.frames = framesByEntity(captured.bytes);
    result.entities = entityCount(captured.bytes);
    NboAttrLog::FlowOut* const flowOut = adapter->flowOut();
    result.flowOut = flowOut != nullptr;
    result.dirty = flowOut && flowOut->hasDirtyAttributes();
    result.flags = adapter->flagWord();
    return result;
  }
  // A pass over every attribute, as a late connection gets it.
  void pass() {
    demuxer->createFlowOut(Ptr<StreamAdapter>(adapter), ConnectDesc(), false, 0);
    demuxer->flowOutRun();
  }

  Testing::CapturedOut captured;
  Ptr<NboAttrLog::Demuxer> demuxer{new NboAttrLog::Demuxer(captured.out, 0)};
  Ptr<Record> record = Case::makeFull();
  Ptr<Entity::ZelNboAttrLogSa> adapter;
};

// Every own settable attribute changed and changed back, then the inherited and string changes of
// the record's resynchronisation rows, each a step of its own; then a pass.
template <class Case>
std::vector<Outcome> changesAndPass(Sender<Case>& sender) {
  std::vector<Outcome> outcomes;
  for (OwnAttribute<typename Case::Record> const& attribute : Case::own()) {
    if (!attribute.settable()) continue;
    outcomes.push_back(sender.outcome([&] { attribute.change(*sender.record); }));
    outcomes.push_back(sender.outcome([&] { attribute.restore(*sender.record); }));
  }
  if constexpr (requires { Case::changeMany(*sender.record); }) {
    outcomes.push_back(sender.outcome([&] { Case::changeMany(*sender.record); }));
  }
  outcomes.push_back(sender.outcome([&] { sender.pass(); }));
  return outcomes;
}

// A state of the adapter or its output, set after the mount.
template <class Case>
struct GateState {
  char const* name;
  std::function<void(Sender<Case>&)> set;
  // Set before the mount, for the discipline.
  bool standing = false;
  // The room a pass finds depends on the order in which the run visits its FlowOuts (an order of
  // their addresses): steps that wrote for several entities are not compared.
  bool roomShared = false;
};

template <class Case>
void flagSet(Sender<Case>& sender, std::uint32_t bit, bool set) {
  sender.adapter->frameworkFlagIs(bit, set);
}

template <class Case>
std::vector<GateState<Case>> gateStates() {
  using SA = StreamAdapter;
  auto noRoom = [](Sender<Case>& s) { s.captured.out->capacityIs(64, 128); };
  return {
      {"flow-out mode", [](Sender<Case>&) {}},
      {"standing discipline", [](Sender<Case>&) {}, true},
      {"standing discipline without room", noRoom, true},
      {"without room", noRoom},
      // A pass stops in the middle of the values it could write straight.
      {"room for a part of a pass", [](Sender<Case>& s) { s.captured.out->capacityIs(160, 64); }, false, true},
      {"queued writes", [](Sender<Case>& s) { flagSet(s, SA::queueWritesBit, true); }},
      {"suppressed", [](Sender<Case>& s) { flagSet(s, SA::suppressionBit, true); }},
      {"a child resynchronising", [](Sender<Case>& s) { flagSet(s, SA::childResyncBit, true); }},
      {"output disabled", [](Sender<Case>& s) { flagSet(s, SA::outputEnabledBit, false); }},
      {"sync mode", [](Sender<Case>& s) { flagSet(s, SA::syncModeBit, true); }},
      {"echo", [](Sender<Case>& s) { flagSet(s, SA::echoBit, true); }},
      {"read-only", [](Sender<Case>& s) { flagSet(s, SA::readOnlyBit, true); }},
      {"a refusal armed", [](Sender<Case>& s) { s.captured.out->recordExceptionCountdownIs(3); }},
      {"a record open", [](Sender<Case>& s) { s.captured.out->nextHeaderIs(NboAttrLog::MsgHeader{9, 5, 0, 4, 0, 0}); }},
      {"a flow-in of the entity",
       [](Sender<Case>& s) { s.demuxer->flowInIs(s.adapter->entityId()); }},
  };
}

template <class Case>
class StraightWrite : public ::testing::Test {
protected:
  void SetUp() override {
    bindTypePaths();
    ASSERT_EQ(AttrLogPolicy::reached(), nullptr) << "the straight way is not taken once the policy is reached";
  }
};
TYPED_TEST_SUITE(StraightWrite, RecordCases);

TYPED_TEST(StraightWrite, ChangesAndPassesWriteWhatTheGeneralWriteWrites) {
  for (GateState<TypeParam> const& state : gateStates<TypeParam>()) {
    SCOPED_TRACE(state.name);
    std::vector<Outcome> arms[2];
    for (bool const general : {false, true}) {
      Sender<TypeParam> sender(general);
      if (state.standing) sender.demuxer->adapterFrameworkBitsIs(0);
      sender.mount();
      state.set(sender);
      arms[general] = changesAndPass(sender);
    }
    ASSERT_EQ(arms[0].size(), arms[1].size());
    for (std::size_t i = 0; i < arms[0].size(); ++i) {
      if (state.roomShared && arms[0][i].entities > 1) continue;
      EXPECT_EQ(arms[0][i], arms[1][i]) << "step " << i;
    }
  }
}

// The table above compares like with like only if the plain state writes something at each step.
TYPED_TEST(StraightWrite, EveryChangeOfThePlainStateIsWritten) {
  Sender<TypeParam> sender(false);
  sender.mount();
  std::vector<Outcome> const outcomes = changesAndPass(sender);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_FALSE(outcomes[i].frames.empty()) << "step " << i;
    EXPECT_EQ(outcomes[i].error, "") << "step " << i;
  }
}

// Changes held back while writes queue, every other settable one, made from the last to the first
// so that the FlowOut they leave resumes at the first: once the queue is off, its step writes values
// dirty here and there among those it could write straight, as the general write writes them.
TYPED_TEST(StraightWrite, AStepWritesTheChangesLeftDirtyAsTheGeneralWriteWrites) {
  Outcome arms[2];
  for (bool const general : {false, true}) {
    Sender<TypeParam> sender(general);
    sender.mount();
    flagSet(sender, StreamAdapter::queueWritesBit, true);
    auto const& own = TypeParam::own();
    bool changed = false;
    for (auto attribute = own.rbegin(); attribute != own.rend(); ++attribute) {
      if (attribute->settable() && (changed = !changed)) attribute->change(*sender.record);
    }
    flagSet(sender, StreamAdapter::queueWritesBit, false);
    arms[general] = sender.outcome([&] { sender.demuxer->flowOutRun(); });
  }
  EXPECT_FALSE(arms[0].frames.empty());
  EXPECT_EQ(arms[0].error, "");
  EXPECT_EQ(arms[0], arms[1]);
}

// A client's adapter that overrides a value's writer, counting its calls.
struct CountingHolderAdapter : Test::Holder::ZelNboAttrLogSa {
  using Test::Holder::ZelNboAttrLogSa::ZelNboAttrLogSa;
  void onFapId() override {
    ++writes;
    Test::Holder::ZelNboAttrLogSa::onFapId();
  }
  int writes = 0;
};

// The straight way of a pass skips the writers: it must not skip one that a client overrides.
TEST(StraightWriteOfAClientAdapter, APassWritesTheValueThroughTheOverridingWriter) {
  ASSERT_EQ(AttrLogPolicy::reached(), nullptr);
  Testing::ConnectedPair pair;
  Ptr<::Test::Holder> const record(new ::Test::Holder(Name("h"), 7));
  Ptr<CountingHolderAdapter> const adapter(new CountingHolderAdapter(
      Entity::Zel_BitSet(StreamAdapter::outputEnabledBit | StreamAdapter::flowOutModeBit), record, 0, pair.outA,
      nullptr));
  record->entityId(Ptr<NboAttrLog::Out const>(pair.outA), true, false, true);
  int const before = adapter->writes;
  pair.a->createFlowOut(Ptr<StreamAdapter>(adapter), ConnectDesc(), false, 0);
  pair.a->flowOutRun();
  EXPECT_EQ(adapter->writes, before + 1);
}

} // namespace
