// The byte layer: what an Out writes, byte for byte, and how an In reads it back or refuses it.
#include <Zel/NboAttrLog.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zel;
using Bytes = std::vector<std::uint8_t>;
using NboAttrLog::MsgHeader;
using Testing::CapturedOut;

// Writes one record whose payload is produced by `payload`; returns the whole frame.
Bytes record(MsgHeader const& header, std::function<void(Ptr<NboAttrLog::Out> const&)> const& payload) {
  CapturedOut captured;
  captured.out->nextHeaderIs(header);
  captured.out << Connection::Out::beginToken;
  payload(captured.out);
  captured.out << Connection::Out::endToken;
  return captured.bytes;
}

// The payload of a frame: what lies between its head and token 3.
Bytes payloadOf(Bytes const& frame) {
  MsgHeader header;
  std::size_t head = 0;
  std::size_t payload = 0;
  if (NboAttrLog::FrameHead::read(frame.data(), frame.size(), header, head, payload) !=
      NboAttrLog::FrameHead::Read::whole) {
    ADD_FAILURE() << "no whole head";
    return {};
  }
  return Bytes(frame.begin() + static_cast<long>(head), frame.begin() + static_cast<long>(head + payload));
}

// The head names only what the header's shape does not imply: a common header is a head byte (token
// 1 in its top bits, the shape in its low ones), the two identifiers as varints and, where the shape
// leaves it open, the payload length. Any other header carries every field.
struct HeadCase {
  char const* name;
  MsgHeader header;
  std::function<void(Ptr<NboAttrLog::Out> const&)> payload;
  Bytes expected;
};

std::vector<HeadCase> headCases() {
  return {
      {"u16 value", {5, 388, 0, 2, 0, 0}, [](auto const& o) { o << static_cast<unsigned short>(0x1234); },
       {0x43, 0x05, 0x88, 0x06, 0x12, 0x34, 0x03}},
      {"u32 value", {5, 261, 0, 4, 0, 0}, [](auto const& o) { o << 7u; }, {0x44, 0x05, 0x8a, 0x04, 0, 0, 0, 7, 0x03}},
      {"byte value", {3, 261, 0, 1, 0, 0}, [](auto const& o) { o << true; }, {0x42, 0x03, 0x8a, 0x04, 0x01, 0x03}},
      {"fixed size of its own", {5, 137, 0, 3, 0, 0},
       [](auto const& o) { o << static_cast<unsigned char>(1) << static_cast<unsigned short>(2); },
       {0x45, 0x05, 0x92, 0x02, 0x03, 0x01, 0x00, 0x02, 0x03}},
      {"nothing", {5, -258, 0, 0, 0, 0}, [](auto const&) {}, {0x41, 0x05, 0x83, 0x04, 0x03}},
      {"variable, 4 bytes", {5, 300, 1, 0, 0, 0}, [](auto const& o) { o << 9; },
       {0x46, 0x05, 0xd8, 0x04, 0, 0, 0, 9, 0x03}},
      {"variable, 8 bytes", {5, 300, 1, 0, 0, 0}, [](auto const& o) { o << EntityId(9); },
       {0x47, 0x05, 0xd8, 0x04, 0, 0, 0, 0, 0, 0, 0, 9, 0x03}},
      {"variable, other", {5, 300, 1, 0, 0, 0}, [](auto const& o) { o << String8("ab"); },
       {0x48, 0x05, 0xd8, 0x04, 0x06, 0, 0, 0, 2, 'a', 'b', 0x03}},
      {"child record", {5, 392, 1, 0, MsgHeader::childAuxWord, 0},
       [](auto const& o) { o << static_cast<unsigned char>(1); },
       {0x49, 0x05, 0x90, 0x06, 0x01, 0x01, 0x03}},
      {"two-byte entity id", {0x3fff, 388, 0, 2, 0, 0}, [](auto const& o) { o << static_cast<unsigned short>(1); },
       {0x43, 0xff, 0x7f, 0x88, 0x06, 0x00, 0x01, 0x03}},
      {"three-byte entity id", {0x4000, 388, 0, 2, 0, 0}, [](auto const& o) { o << static_cast<unsigned short>(1); },
       {0x43, 0x80, 0x80, 0x01, 0x88, 0x06, 0x00, 0x01, 0x03}},
      {"four-byte entity id", {0x200000, 388, 0, 2, 0, 0}, [](auto const& o) { o << static_cast<unsigned short>(1); },
       {0x43, 0x80, 0x80, 0x80, 0x01, 0x88, 0x06, 0x00, 0x01, 0x03}},
      {"fixed size the payload does not have", {5, 261, 0, 4, 0, 0},
       [](auto const& o) { o << static_cast<unsigned short>(1); },
       {0x40, 0x05, 0x8a, 0x04, 0x00, 0x04, 0x00, 0x00, 0x02, 0x00, 0x01, 0x03}},
      {"every field", {0x0102030405060708ull, -2, 1, 0x0a0b0c0d, 0x11121314, 0x7f}, [](auto const&) {},
       {0x40, 0x88, 0x8e, 0x98, 0xa8, 0xc0, 0xe0, 0x80, 0x81, 0x01,  // head byte, entityId
        0x03,                                                        // attrId -2
        0x01, 0x8d, 0x98, 0xac, 0x50, 0x94, 0xa6, 0xc8, 0x88, 0x01,  // variableSize, fixedSize, auxWord
        0x7f, 0x00,                                                  // tailFlag, payload length
        0x03}},                                                      // token 3
  };
}

TEST(AttrLogEncoding, HeadsAreCompactForTheHeadersWritersUse) {
  for (HeadCase const& c : headCases()) {
    SCOPED_TRACE(c.name);
    Bytes const frame = record(c.header, c.payload);
    EXPECT_EQ(frame, c.expected);
    Ptr<NboAttrLog::In> in = Testing::scriptedIn(frame);
    ASSERT_TRUE(in->frameReady());
    EXPECT_EQ(in->frameBegin(), c.header);
    EXPECT_EQ(in->payloadUnread(), payloadOf(frame).size());
    in->frameEnd();
    EXPECT_EQ(in->buffered(), 0u);
  }
}

// The usual head of a value record (an entity id of one to three bytes, an attribute id of one or
// two bytes, a length the shape implies) reads as any other, and so do the longer ids it leaves to
// the general reader: the header, the payload, the end. Fed byte by byte, at the start of the buffer
// and across its end, the frame waits until it is whole; a token 3 out of its place breaks the
// stream there as well.
TEST(AttrLogEncoding, UsualHeadsReadAsEveryOtherHeadWhereverTheyLie) {
  struct Case {
    char const* name;
    Bytes frame;
    MsgHeader header;
    std::size_t head;
  };
  std::vector<Case> const cases = {
      {"one-byte attribute id, nothing", {0x41, 0x07, 0x0a, 0x03}, {7, 5, 0, 0, 0, 0}, 3},
      {"one-byte negative attribute id, a byte", {0x42, 0x07, 0x0b, 0x01, 0x03}, {7, -6, 0, 1, 0, 0}, 3},
      {"two-byte attribute id, two bytes", {0x43, 0x05, 0x88, 0x06, 0x12, 0x34, 0x03}, {5, 388, 0, 2, 0, 0}, 4},
      {"two-byte attribute id in its overlong form", {0x44, 0x05, 0x8a, 0x00, 0, 0, 0, 7, 0x03}, {5, 5, 0, 4, 0, 0}, 4},
      {"variable, 4 bytes", {0x46, 0x7f, 0xd8, 0x04, 0, 0, 0, 9, 0x03}, {127, 300, 1, 0, 0, 0}, 4},
      {"variable, 8 bytes", {0x47, 0x05, 0x02, 0, 0, 0, 0, 0, 0, 0, 9, 0x03}, {5, 1, 1, 0, 0, 0}, 3},
      {"two-byte entity id, nothing", {0x41, 0x84, 0x01, 0x0a, 0x03}, {132, 5, 0, 0, 0, 0}, 4},
      {"two-byte entity id, two-byte attribute id", {0x43, 0xff, 0x7f, 0x88, 0x06, 0x12, 0x34, 0x03},
       {16383, 388, 0, 2, 0, 0}, 5},
      {"three-byte entity id, nothing", {0x41, 0x80, 0x80, 0x01, 0x0a, 0x03}, {16384, 5, 0, 0, 0, 0}, 5},
      {"three-byte entity id, two-byte attribute id", {0x42, 0xff, 0xff, 0x7f, 0x88, 0x06, 0x01, 0x03},
       {0x1fffff, 388, 0, 1, 0, 0}, 6},
      {"three-byte entity id in its overlong form", {0x41, 0x85, 0x80, 0x00, 0x0a, 0x03}, {5, 5, 0, 0, 0, 0}, 5},
      {"four-byte entity id", {0x42, 0x80, 0x80, 0x80, 0x01, 0x0a, 0x01, 0x03}, {0x200000, 5, 0, 1, 0, 0}, 6},
  };
  for (Case const& c : cases) {
    for (std::size_t const offset : {std::size_t{0}, std::size_t{60}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(offset));
      Ptr<NboAttrLog::In> in = Testing::scriptedIn(Bytes(offset, 0xee));
      in->nextBytes(offset);
      MsgHeader header;
      for (std::size_t fed = 0; fed + 1 < c.frame.size(); ++fed) {
        in->feed(&c.frame[fed], 1);
        ASSERT_FALSE(in->frameNext(header)) << fed + 1 << " bytes";
        EXPECT_EQ(in->buffered(), fed + 1) << "nothing is read before the frame is whole";
      }
      in->feed(&c.frame.back(), 1);
      ASSERT_TRUE(in->frameNext(header));
      EXPECT_EQ(header, c.header);
      std::size_t const payload = c.frame.size() - c.head - 1;
      ASSERT_EQ(in->unread(), payload);
      EXPECT_EQ(in->payloadUnread(), payload);
      Bytes read(payload);
      if (payload != 0) in->bytesRead(read.data(), payload);
      EXPECT_EQ(read, Bytes(c.frame.end() - 1 - static_cast<long>(payload), c.frame.end() - 1));
      in->frameEnd();
      EXPECT_EQ(in->buffered(), 0u);
    }
    SCOPED_TRACE(c.name);
    Bytes misplaced = c.frame;
    misplaced.back() = 0x01;
    misplaced.insert(misplaced.end(), c.frame.begin(), c.frame.end());
    Ptr<NboAttrLog::In> broken = Testing::scriptedIn(misplaced);
    MsgHeader header;
    EXPECT_THROW(broken->frameNext(header), RangeException);
    EXPECT_TRUE(broken->broken());
    EXPECT_FALSE(broken->frameNext(header));
  }
}

// A record written in one step (its head written after its payload) has the bytes of the header,
// token 1, the payload and token 3 written one by one: for every shape, a payload longer than a
// one-byte length, sections, and behind a record committed before it. With a tap listening it goes
// the general way, event for event.
TEST(AttrLogEncoding, OneStepRecordWritesTheSameBytes) {
  std::vector<HeadCase> cases = headCases();
  String8 const text(std::string(300, 'x'));
  cases.push_back({"long payload", {5, 262, 1, 0, 0, 0}, [&](auto const& o) { o << text; }, {}});
  cases.push_back({"sections", {1, 136, 1, 0, 0, 0}, [](auto const& o) {
                     o->currentPayloadSectionIs(1);
                     o << TypeId(String8("A"));
                     o->currentPayloadSectionIs(3);
                     o << 1u << true;
                   }, {}});
  for (HeadCase const& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes const expected = record(c.header, c.payload);
    CapturedOut captured;
    captured.out->autoFlushIs(false);  // the second record starts behind the first in the buffer
    for (int k = 0; k < 2; ++k) captured.out->recordWrite(c.header, [&] { c.payload(captured.out); });
    captured.out->flush();
    Bytes twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(captured.bytes, twice);
  }
  auto events = [](bool oneStep) {
    CapturedOut captured;
    Testing::RecordingTap tap;
    captured.out->tapIs(&tap);
    MsgHeader const header{1, 261, 0, 4, 0, 0};
    if (oneStep) {
      captured.out->recordWrite(header, [&] { captured.out << 7u; });
    } else {
      captured.out->nextHeaderIs(header);
      captured.out << Connection::Out::beginToken << 7u << Connection::Out::endToken;
    }
    return tap.events;
  };
  EXPECT_EQ(events(true), events(false));
}

// While a run scope of an entity lives, that entity's value records go out as runs: one head (the
// run shape, the entity identifier, the body's length), then per record the identifier's distance
// from the one before and the payload's length, the payload; token 3. A removal takes its negated
// identifier's place, after a distance 0. A run ends at the scope's end, at a place that does not
// ascend and at any record of another entity or kind, which goes out as it would without the scope,
// after the run.
TEST(AttrLogEncoding, ARunScopeWritesItsEntitysValueRecordsAsRuns) {
  using Write = std::function<void(Ptr<NboAttrLog::Out> const&)>;
  auto u16 = [](AttributeId id, unsigned short v) -> Write {
    return [=](auto const& o) { o->recordWrite(MsgHeader{5, id, 0, 2, 0, 0}, [&] { o << v; }); };
  };
  auto removal = [](AttributeId id) -> Write {
    return [=](auto const& o) { o->recordWrite(MsgHeader{5, id, 0, 0, 0, 0}, [] {}); };
  };
  String8 const text(std::string(200, 'x'));
  struct Case {
    char const* name;
    std::vector<Write> writes;
    Bytes expected;
  };
  std::vector<Case> const cases = {
      {"ascending identifiers", {u16(388, 0x1234), u16(390, 7)},
       {0x4a, 0x05, 0x09, 0x84, 0x03, 0x02, 0x12, 0x34, 0x02, 0x02, 0x00, 0x07, 0x03}},
      {"an identifier that does not ascend starts a run", {u16(390, 1), u16(388, 2)},
       {0x4a, 0x05, 0x05, 0x86, 0x03, 0x02, 0x00, 0x01, 0x03, 0x4a, 0x05, 0x05, 0x84, 0x03, 0x02, 0x00, 0x02, 0x03}},
      {"another entity's record goes alone, after the run",
       {u16(388, 1), [](auto const& o) { o->recordWrite(MsgHeader{9, 389, 0, 2, 0, 0}, [&] { o << (unsigned short)(2); }); },
        u16(390, 3)},
       {0x4a, 0x05, 0x05, 0x84, 0x03, 0x02, 0x00, 0x01, 0x03,    // the run so far
        0x43, 0x09, 0x8a, 0x06, 0x00, 0x02, 0x03,                // entity 9's record
        0x4a, 0x05, 0x05, 0x86, 0x03, 0x02, 0x00, 0x03, 0x03}},  // a new run
      {"a record with a header of its own goes alone",
       {u16(388, 1),
        [](auto const& o) {
          o->nextHeaderIs(MsgHeader{5, 137, 0, 1, 0, 0});
          o << Connection::Out::beginToken << (unsigned char)(4) << Connection::Out::endToken;
        }},
       {0x4a, 0x05, 0x05, 0x84, 0x03, 0x02, 0x00, 0x01, 0x03, 0x42, 0x05, 0x92, 0x02, 0x04, 0x03}},
      {"a removal takes its negation's place, after a distance 0", {u16(388, 1), removal(-389), u16(390, 3)},
       {0x4a, 0x05, 0x0c, 0x84, 0x03, 0x02, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x02, 0x00, 0x03, 0x03}},
      {"a removal first in its run", {removal(-388), u16(390, 7)},
       {0x4a, 0x05, 0x08, 0x00, 0x84, 0x03, 0x00, 0x02, 0x02, 0x00, 0x07, 0x03}},
      {"a removal whose place does not ascend starts a run", {u16(390, 1), removal(-388)},
       {0x4a, 0x05, 0x05, 0x86, 0x03, 0x02, 0x00, 0x01, 0x03, 0x4a, 0x05, 0x04, 0x00, 0x84, 0x03, 0x00, 0x03}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedOut captured;
    {
      NboAttrLog::Out::RunScope const scope(*captured.out, EntityId(5));
      for (Write const& write : c.writes) write(captured.out);
    }
    EXPECT_EQ(captured.bytes, c.expected);
  }

  // The reader gives the removal its own identifier back, between the values around it.
  {
    CapturedOut captured;
    {
      NboAttrLog::Out::RunScope const scope(*captured.out, EntityId(5));
      u16(388, 1)(captured.out);
      removal(-389)(captured.out);
      u16(390, 3)(captured.out);
    }
    Ptr<NboAttrLog::In> in = Testing::scriptedIn(captured.bytes, 1024);
    MsgHeader header;
    ASSERT_TRUE(in->frameNext(header));
    ASSERT_TRUE(in->frameIsRun());
    std::vector<std::pair<AttributeId, std::size_t>> read;
    NboAttrLog::In::RunEntry entry;
    while (in->runEntryNext(entry)) {
      read.emplace_back(entry.recordId(), entry.size);
      in->runEntryEnd(entry);
    }
    EXPECT_EQ(read, (std::vector<std::pair<AttributeId, std::size_t>>{{388, 2}, {-389, 0}, {390, 2}}));
  }

  // A payload past a one-byte length takes a longer one; the records around it stay in the run.
  CapturedOut captured;
  {
    NboAttrLog::Out::RunScope const scope(*captured.out, EntityId(5));
    u16(388, 1)(captured.out);
    captured.out->recordWrite(MsgHeader{5, 400, 1, 0, 0, 0}, [&] { captured.out << text; });
    u16(401, 2)(captured.out);
  }
  Bytes expected = {0x4a, 0x05, 0xd8, 0x01, 0x84, 0x03, 0x02, 0x00, 0x01, 0x0c, 0xcc, 0x01, 0x00, 0x00, 0x00, 0xc8};
  expected.insert(expected.end(), 200, 'x');
  expected.insert(expected.end(), {0x01, 0x02, 0x00, 0x02, 0x03});
  EXPECT_EQ(captured.bytes, expected);
}

// A payload that raises takes its record out of the run and leaves the records before it, which go
// out when the scope ends; a scope left by an exception commits them for the next flush. A tap or an armed refusal sends every
// record alone.
TEST(AttrLogEncoding, ARunKeepsWhatWasWrittenAndGivesWayToTapsAndRefusals) {
  Bytes const oneRecordRun = {0x4a, 0x05, 0x05, 0x84, 0x03, 0x02, 0x00, 0x01, 0x03};
  auto const write = [](Ptr<NboAttrLog::Out> const& out, AttributeId id, unsigned short v) {
    out->recordWrite(MsgHeader{5, id, 0, 2, 0, 0}, [&] { out << v; });
  };
  {
    CapturedOut captured;
    {
      NboAttrLog::Out::RunScope const scope(*captured.out, EntityId(5));
      write(captured.out, 388, 1);
      EXPECT_THROW(captured.out->recordWrite(MsgHeader{5, 389, 0, 2, 0, 0},
                                             [&] {
                                               captured.out << (unsigned short)(2);
                                               throwRangeException("payload");
                                             }),
                   RangeException);
    }
    EXPECT_EQ(captured.bytes, oneRecordRun);
  }
  {
    CapturedOut captured;
    try {
      NboAttrLog::Out::RunScope const scope(*captured.out, EntityId(5));
      write(captured.out, 388, 1);
      throwRangeException("on the way out");
    } catch (RangeException const&) {
    }
    EXPECT_TRUE(captured.bytes.empty());  // nothing flushes on the way out
    captured.out->flush();
    EXPECT_EQ(captured.bytes, oneRecordRun);
  }
  Bytes const alone = {0x43, 0x05, 0x88, 0x06, 0x00, 0x01, 0x03};
  {
    CapturedOut captured;
    Testing::RecordingTap tap;
    captured.out->tapIs(&tap);
    NboAttrLog::Out::RunScope const scope(*captured.out, EntityId(5));
    write(captured.out, 388, 1);
    EXPECT_EQ(captured.bytes, alone);
    EXPECT_EQ(tap.headers.size(), 1u);
  }
  {
    CapturedOut captured;
    {
      NboAttrLog::Out::RunScope const scope(*captured.out, EntityId(5));
      write(captured.out, 388, 1);
      captured.out->recordExceptionCountdownIs(1);
      EXPECT_THROW(write(captured.out, 389, 2), AttrLogRecordException);
      EXPECT_EQ(captured.bytes, oneRecordRun);  // the refusal closed the run first
      write(captured.out, 389, 2);              // the retry starts a run
    }
    Bytes expected = oneRecordRun;
    expected.insert(expected.end(), {0x4a, 0x05, 0x05, 0x85, 0x03, 0x02, 0x00, 0x02, 0x03});
    EXPECT_EQ(captured.bytes, expected);
  }
}

// A run's head takes the room its body's length needs (one, two or three bytes of it), right before
// the body, whatever lies pending before the run: nothing, a short record or one longer than the run.
// The reader takes each run back, whichever head it has.
TEST(AttrLogEncoding, ARunsHeadIsAsLongAsItsBodyNeedsWhateverLiesBeforeIt) {
  auto varint = [](std::uint64_t v) {
    Bytes bytes;
    for (; v >= 0x80; v >>= 7) bytes.push_back(static_cast<std::uint8_t>(v | 0x80));
    bytes.push_back(static_cast<std::uint8_t>(v));
    return bytes;
  };
  auto append = [](Bytes& to, Bytes const& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); };
  auto stringRecord = [](Ptr<NboAttrLog::Out> const& o, std::uint64_t entity, AttributeId id, std::size_t length) {
    String8 const text(std::string(length, 't'));
    o->recordWrite(MsgHeader{entity, id, 1, 0, 0, 0}, [&] { o << text; });
  };
  struct Case {
    char const* name;
    std::size_t before;  // the length of a string in entity 9's record before the run (0: none)
    std::size_t text;    // the length of the string in the run's one record
  };
  std::vector<Case> const cases = {
      {"a one-byte length, nothing before", 0, 10},
      {"a one-byte length behind a short record", 3, 10},
      {"a one-byte length behind a record longer than the run", 100, 10},
      {"a two-byte length behind a short record", 3, 200},
      {"a three-byte length behind a short record", 3, 20000},
  };
  for (Case const& c : cases) {
    Bytes expected;
    if (c.before != 0) {
      CapturedOut lone;
      stringRecord(lone.out, 9, 300, c.before);
      expected = lone.bytes;
    }
    Bytes body = {0x90, 0x03};  // 400 from 0
    append(body, varint(4 + c.text));
    append(body, {0, 0, static_cast<std::uint8_t>(c.text >> 8), static_cast<std::uint8_t>(c.text)});
    body.insert(body.end(), c.text, 't');
    append(expected, {0x4a, 0x05});
    append(expected, varint(body.size()));
    append(expected, body);
    expected.push_back(0x03);
    for (bool const autoFlush : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (autoFlush ? "" : ", flushed at the end"));
      CapturedOut captured;
      captured.out->autoFlushIs(autoFlush);
      if (c.before != 0) stringRecord(captured.out, 9, 300, c.before);
      {
        NboAttrLog::Out::RunScope const scope(*captured.out, EntityId(5));
        stringRecord(captured.out, 5, 400, c.text);
      }
      captured.out->flush();
      ASSERT_EQ(captured.bytes, expected);

      Ptr<NboAttrLog::In> in = Testing::scriptedIn(captured.bytes, 32 * 1024);
      MsgHeader header;
      if (c.before != 0) {
        ASSERT_TRUE(in->frameNext(header));
        EXPECT_EQ(header, (MsgHeader{9, 300, 1, 0, 0, 0}));
        EXPECT_FALSE(in->frameIsRun());
        in->frameEnd();
      }
      ASSERT_TRUE(in->frameNext(header));
      EXPECT_EQ(header, (MsgHeader{5, 0, 0, 0, 0, 0}));
      ASSERT_TRUE(in->frameIsRun());
      EXPECT_EQ(in->unread(), body.size());
      NboAttrLog::In::RunEntry entry;
      ASSERT_TRUE(in->runEntryNext(entry));
      EXPECT_EQ(entry.id, 400);
      EXPECT_EQ(in->nextString(), String8(std::string(c.text, 't')));
      in->runEntryEnd(entry);
      EXPECT_FALSE(in->runEntryNext(entry));
      in->frameEnd();
      EXPECT_EQ(in->buffered(), 0u);
    }
  }
}

// A run's head reads as every other head, wherever it lies: fed byte by byte, at the start of the
// buffer and across its end, the run waits until it is whole; a token 3 out of its place breaks the
// stream there.
TEST(AttrLogEncoding, RunHeadsReadAsEveryOtherHeadWhereverTheyLie) {
  struct Case {
    char const* name;
    Bytes head;
    std::size_t body;
    std::uint64_t entity;
  };
  std::vector<Case> const cases = {
      {"a one-byte length", {0x4a, 0x05, 0x03}, 3, 5},
      {"a two-byte length", {0x4a, 0x7f, 0xc8, 0x01}, 200, 127},
      {"a two-byte length in its overlong form", {0x4a, 0x05, 0x83, 0x00}, 3, 5},
      {"a two-byte entity identifier", {0x4a, 0x85, 0x01, 0x03}, 3, 133},
      {"a two-byte entity identifier, nothing", {0x4a, 0x85, 0x01, 0x00}, 0, 133},
      {"a three-byte entity identifier, a two-byte length", {0x4a, 0x80, 0x80, 0x01, 0xc8, 0x01}, 200, 16384},
      {"a four-byte entity identifier", {0x4a, 0x80, 0x80, 0x80, 0x01, 0x03}, 3, 0x200000},
      {"a three-byte length", {0x4a, 0x05, 0x80, 0x80, 0x01}, 16384, 5},
  };
  for (Case const& c : cases) {
    Bytes frame = c.head;
    for (std::size_t i = 0; i < c.body; ++i) frame.push_back(static_cast<std::uint8_t>(i));
    frame.push_back(0x03);
    for (std::size_t const offset : {std::size_t{0}, std::size_t{60}}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(offset));
      Ptr<NboAttrLog::In> in = Testing::scriptedIn(Bytes(offset, 0xee));
      in->nextBytes(offset);
      MsgHeader header;
      for (std::size_t fed = 0; fed + 1 < frame.size(); ++fed) {
        in->feed(&frame[fed], 1);
        ASSERT_FALSE(in->frameNext(header)) << fed + 1 << " bytes";
      }
      in->feed(&frame.back(), 1);
      ASSERT_TRUE(in->frameNext(header));
      EXPECT_EQ(header, (MsgHeader{c.entity, 0, 0, 0, 0, 0}));
      EXPECT_TRUE(in->frameIsRun());
      ASSERT_EQ(in->unread(), c.body);
      Bytes read(c.body);
      in->bytesRead(read.data(), c.body);
      EXPECT_EQ(read, Bytes(frame.begin() + static_cast<long>(c.head.size()), frame.end() - 1));
      in->frameEnd();
      EXPECT_EQ(in->buffered(), 0u);
    }
    SCOPED_TRACE(c.name);
    Bytes misplaced = frame;
    misplaced.back() = 0x01;
    misplaced.insert(misplaced.end(), frame.begin(), frame.end());
    Ptr<NboAttrLog::In> broken = Testing::scriptedIn(misplaced, 64 * 1024);
    MsgHeader header;
    EXPECT_THROW(broken->frameNext(header), RangeException);
    EXPECT_TRUE(broken->broken());
  }
}

// A payload that outgrows a one-byte length moves behind a longer head.
TEST(AttrLogEncoding, LongPayloadsTakeALongerLength) {
  String8 const text(std::string(300, 'x'));
  Bytes const frame = record(MsgHeader{5, 262, 1, 0, 0, 0}, [&](auto const& o) { o << text; });
  ASSERT_EQ(frame.size(), 1 + 1 + 2 + 2 + 304 + 1u);
  EXPECT_EQ(frame[4], 0xb0);  // 304, the low group first
  EXPECT_EQ(frame[5], 0x02);
  Ptr<NboAttrLog::In> in = Testing::scriptedIn(frame, 512);
  EXPECT_EQ(in->frameBegin(), (MsgHeader{5, 262, 1, 0, 0, 0}));
  EXPECT_EQ(in->nextString(), text);
}

struct ValueCase {
  char const* name;
  std::function<void(Ptr<NboAttrLog::Out> const&)> write;
  Bytes bytes;
  std::function<bool(NboAttrLog::In&)> readsBack;
};

TEST(AttrLogEncoding, EveryValueKindInNetworkByteOrderAndBack) {
  double const seconds = 1.5; // 0x3ff8000000000000
  std::vector<ValueCase> const cases = {
      {"u8", [](auto const& o) { o << static_cast<unsigned char>(0xab); }, {0xab},
       [](NboAttrLog::In& in) { return in.nextU8() == 0xab; }},
      {"bool", [](auto const& o) { o << true << false; }, {1, 0},
       [](NboAttrLog::In& in) { return in.nextbool() && !in.nextbool(); }},
      {"u16", [](auto const& o) { o << static_cast<unsigned short>(0x1234); }, {0x12, 0x34},
       [](NboAttrLog::In& in) { return in.nextU16() == 0x1234; }},
      {"u32", [](auto const& o) { o << 0xdeadbeefu; }, {0xde, 0xad, 0xbe, 0xef},
       [](NboAttrLog::In& in) { return in.nextU32() == 0xdeadbeefu; }},
      {"int", [](auto const& o) { o << -3; }, {0xff, 0xff, 0xff, 0xfd},
       [](NboAttrLog::In& in) { return in.nextint() == -3; }},
      {"double", [&](auto const& o) { o << seconds; }, {0x3f, 0xf8, 0, 0, 0, 0, 0, 0},
       [](NboAttrLog::In& in) { return in.nextSeconds() == 1.5; }},
      {"u64", [](auto const& o) { o << 0x0102030405060708ull; }, {1, 2, 3, 4, 5, 6, 7, 8},
       [](NboAttrLog::In& in) { return in.nextU64() == 0x0102030405060708ull; }},
      {"String8", [](auto const& o) { o << String8("abc"); }, {0, 0, 0, 3, 'a', 'b', 'c'},
       [](NboAttrLog::In& in) { return in.nextString() == String8("abc"); }},
      {"empty String8", [](auto const& o) { o << String8(); }, {0, 0, 0, 0},
       [](NboAttrLog::In& in) { return in.nextString().empty(); }},
      {"TypeId", [](auto const& o) { o << TypeId(String8("A::B")); }, {0, 0, 0, 4, 'A', ':', ':', 'B'},
       [](NboAttrLog::In& in) { return in.nextTypeId() == TypeId(String8("A::B")); }},
      {"EntityId", [](auto const& o) { o << EntityId(0x0000000100000007ull); }, {0, 0, 0, 1, 0, 0, 0, 7},
       [](NboAttrLog::In& in) { return in.nextEntityId() == EntityId(0x0000000100000007ull); }},
  };
  for (ValueCase const& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes const frame = record(MsgHeader{5, 261, 0, 0, 0, 0}, c.write);
    EXPECT_EQ(payloadOf(frame), c.bytes);
    Ptr<NboAttrLog::In> in = Testing::scriptedIn(frame);
    in->frameBegin();
    EXPECT_TRUE(c.readsBack(*in));
    EXPECT_EQ(in->payloadUnread(), 0u);
    // Nothing more is there to read: the next read is refused.
    EXPECT_THROW(in->nextU8(), RangeException);
    in->frameEnd();
  }
}

TEST(AttrLogEncoding, DoublesKeepEveryBit) {
  for (double v : {0.0, -0.0, 1e-300, -2.5e300, std::nan(""), HUGE_VAL}) {
    Bytes const frame = record(MsgHeader{5, 268, 1, 0, 0, 0}, [&](auto const& o) { o << v; });
    Ptr<NboAttrLog::In> in = Testing::scriptedIn(frame);
    in->frameBegin();
    double const back = in->nextdouble();
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0);
  }
}

TEST(AttrLogEncoding, TapRecordsStructuredEvents) {
  CapturedOut captured;
  Testing::RecordingTap tap;
  captured.out->tapIs(&tap);
  captured.out->nextHeaderIs(MsgHeader{1, 136, 1, 0, 0, 0});
  captured.out << Connection::Out::beginToken;
  captured.out->currentPayloadSectionIs(1);
  captured.out << TypeId(String8("T"));
  captured.out->currentPayloadSectionIs(3);
  captured.out << 7u;
  captured.out->currentPayloadSectionIs(4);
  captured.out << EntityId(9) << Connection::Out::endToken;
  std::vector<std::string> const expected = {"H{1,136,1,0,0,0}", "T1", "S1", "type:T", "S3", "u32:7",
                                             "S4",               "eid:9", "T3", "commit"};
  EXPECT_EQ(tap.events, expected);
}

TEST(AttrLogEncoding, SectionsCarryTheirLengths) {
  Bytes const frame = record(MsgHeader{1, 136, 1, 0, 0, 0}, [](auto const& o) {
    o->currentPayloadSectionIs(1);
    o << TypeId(String8("A")) << TypeId(String8("BB"));
    o->currentPayloadSectionIs(3);
    o << 1u << true;
    o->currentPayloadSectionIs(4);
    o << EntityId(5);
  });
  Ptr<NboAttrLog::In> in = Testing::scriptedIn(frame);
  in->frameBegin();
  EXPECT_EQ(in->nextSection(1), 4u + 1 + 4 + 2);
  in->nextBytes(11);
  EXPECT_THROW(in->nextSection(4), RangeException); // section 3 comes first
}

TEST(AttrLogEncoding, StringArrivesInPiecesOverSeveralRecords) {
  String8 const text("hello, world");
  CapturedOut captured;
  std::size_t const pieces[][2] = {{0, 5}, {5, 4}, {9, 3}};
  for (auto const& piece : pieces) {
    captured.out->nextHeaderIs(MsgHeader{5, 262, 1, 0, 0, 0});
    captured.out << Connection::Out::beginToken;
    captured.out->stringPieceAppend(text, piece[0], piece[1]);
    captured.out << Connection::Out::endToken;
  }
  Ptr<NboAttrLog::In> in = Testing::scriptedIn(captured.bytes);
  String8::Iterator it;
  int records = 0;
  while (in->frameReady()) {
    in->frameBegin();
    ++records;
    std::size_t const size = in->payloadUnread();
    {
      ConnectionInSizeAnchor anchor(Ptr<Connection::In>(in), size);
      Ptr<Connection::In>(in) >> it;
    }
    EXPECT_EQ(it.expectingBytes(), records < 3);
    in->frameEnd();
  }
  EXPECT_EQ(records, 3);
  EXPECT_EQ(String8(it), text);
}

TEST(AttrLogEncoding, SizeAnchorBoundsAPieceAndIsLiftedAfterwards) {
  Bytes const frame = record(MsgHeader{5, 262, 1, 0, 0, 0}, [](auto const& o) { o << String8("abcdef") << 9u; });
  Ptr<NboAttrLog::In> in = Testing::scriptedIn(frame);
  in->frameBegin();
  String8::Iterator it;
  {
    ConnectionInSizeAnchor anchor(Ptr<Connection::In>(in), 6); // the length and two bytes
    Ptr<Connection::In>(in) >> it;
    EXPECT_EQ(in->unread(), 0u);
    EXPECT_THROW(in->nextU8(), RangeException);
  }
  EXPECT_EQ(it.received(), "ab");
  EXPECT_TRUE(it.expectingBytes());
  {
    ConnectionInSizeAnchor anchor(Ptr<Connection::In>(in), 4);
    Ptr<Connection::In>(in) >> it;
  }
  EXPECT_EQ(String8(it), String8("abcdef"));
  EXPECT_EQ(in->nextU32(), 9u);
}

// Malformed frames: each case raises RangeException, reads nothing beyond what it was given, and
// leaves the stream broken: a good record after it is not read. Tokens away from where the length
// puts them say that the length may be the fault, and then every boundary after it.
TEST(AttrLogEncoding, MalformedFramesAreRefused) {
  Bytes const good = record(MsgHeader{5, 261, 0, 4, 0, 0}, [](auto const& o) { o << 77u; });
  Bytes const text = record(MsgHeader{5, 262, 1, 0, 0, 0}, [](auto const& o) { o << String8("ab"); });
  struct Case {
    char const* name;
    Bytes bytes;
  };
  Bytes noToken = good;
  noToken[0] &= 0x3f;
  Bytes otherToken = good;  // token 2 where token 1 belongs
  otherToken[0] = static_cast<std::uint8_t>((otherToken[0] & 0x3f) | 0x80);
  Bytes reserved = good;
  reserved[0] |= 0x10;
  Bytes unknownShape = good;
  unknownShape[0] = static_cast<std::uint8_t>((unknownShape[0] & 0xf0) | 0x0f);
  Bytes badEnd = good;
  badEnd.back() = 1;
  Bytes longer = text;  // the length grown by one: token 3 is one byte further on
  longer[4] += 1;
  std::vector<Case> const cases = {
      {"token 1 missing", noToken},
      {"another token where token 1 belongs", otherToken},
      {"reserved bits", reserved},
      {"unknown shape", unknownShape},
      {"entity id overlong", {0x41, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 0x02, 0x03}},
      {"entity id past 64 bits", {0x41, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02, 0x02, 0x03}},
      {"attribute id past 32 bits", {0x41, 0x05, 0x80, 0x80, 0x80, 0x80, 0x10, 0x03}},
      {"length beyond the limit", {0x48, 0x05, 0x8c, 0x04, 0x80, 0x80, 0x80, 0x10}},
      {"token 3 missing", badEnd},
      {"length one too long", longer},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes stream = c.bytes;
    stream.insert(stream.end(), good.begin(), good.end());
    Ptr<NboAttrLog::In> in = Testing::scriptedIn(stream);
    ASSERT_TRUE(in->frameReady());
    EXPECT_THROW(in->frameBegin(), RangeException);
    EXPECT_TRUE(in->broken());
    EXPECT_FALSE(in->frameReady());
  }
}

TEST(AttrLogEncoding, TruncatedFrameWaitsAndShortPayloadRaises) {
  Bytes const good = record(MsgHeader{5, 261, 0, 4, 0, 0}, [](auto const& o) { o << 77u; });
  // Every proper prefix is not yet a record: nothing is read, nothing raises.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    Ptr<NboAttrLog::In> in = Testing::scriptedIn(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(in->frameReady()) << cut;
  }
  // A record whose payload is shorter than its reader expects.
  Bytes const shortOne = record(MsgHeader{5, 261, 0, 4, 0, 0}, [](auto const& o) { o << static_cast<unsigned short>(1); });
  Ptr<NboAttrLog::In> in = Testing::scriptedIn(shortOne);
  in->frameBegin();
  EXPECT_THROW(in->nextU32(), RangeException);
  EXPECT_EQ(in->nextU16(), 1u); // the refused read consumed nothing
  EXPECT_THROW(in->nextString(), RangeException);
}

TEST(AttrLogEncoding, HostileStringLengthsAreRefused) {
  Bytes const frame = record(MsgHeader{5, 262, 1, 0, 0, 0}, [](auto const& o) {
    o << 0xfffffff0u << static_cast<unsigned char>('x');
  });
  Ptr<NboAttrLog::In> in = Testing::scriptedIn(frame);
  in->frameBegin();
  auto const before = in->position();
  EXPECT_THROW(in->nextString(), RangeException);
  EXPECT_EQ(in->position(), before);
  String8::Iterator it;
  EXPECT_THROW(Ptr<Connection::In>(in) >> it, RangeException);
  EXPECT_FALSE(it.started());
}

TEST(AttrLogEncoding, ConsumedBytesAreOverwrittenInPlaceAcrossTheBufferEnd) {
  Ptr<NboAttrLog::In> in(new NboAttrLog::In(16));
  ASSERT_EQ(in->capacity(), 16u);
  Bytes const filler(12, 0xee);
  in->feed(filler.data(), filler.size());
  in->nextBytes(12);
  Bytes const id = {1, 2, 3, 4, 5, 6, 7, 8}; // lands at ring positions 12..15 and 0..3
  in->feed(id.data(), id.size());
  in->recordBoundsIs(in->position(), in->position() + 8);
  auto const at = in->position();
  EXPECT_EQ(in->nextU64(), 0x0102030405060708ull);
  std::uint64_t const mine = 0x1122334455667788ull;
  in->consumedBytesIs(&mine, 8);
  in->positionIs(at);
  std::uint64_t back;
  in->bytesRead(&back, 8);
  EXPECT_EQ(back, mine);
  EXPECT_EQ(in->capacity(), 16u); // no growth: the write wrapped
  // Bytes before the record are not writable.
  EXPECT_THROW(in->consumedBytesIs(&mine, 8 + 1), RangeException);
}

TEST(AttrLogEncoding, PeekPutsThePositionBack) {
  Bytes const frame = record(MsgHeader{5, 297, 1, 0, 0, 0}, [](auto const& o) { o << EntityId(13); });
  Ptr<NboAttrLog::In> in = Testing::scriptedIn(frame);
  in->frameBegin();
  EXPECT_EQ(in->peekEntityId(), EntityId(13));
  EXPECT_EQ(in->nextEntityId(), EntityId(13));
  EXPECT_THROW(in->positionIs(in->recordEnd() + 1), RangeException);
}

TEST(AttrLogEncoding, RefusedRecordLeavesNoBytesAndTheRetryGoesOut) {
  CapturedOut captured;
  captured.out->recordExceptionCountdownIs(1);
  auto write = [&] {
    captured.out->nextHeaderIs(MsgHeader{5, 261, 0, 4, 0, 0});
    captured.out << Connection::Out::beginToken << 3u << Connection::Out::endToken;
  };
  EXPECT_THROW(write(), AttrLogRecordException);
  EXPECT_TRUE(captured.bytes.empty());
  write();
  EXPECT_EQ(captured.bytes, record(MsgHeader{5, 261, 0, 4, 0, 0}, [](auto const& o) { o << 3u; }));
}

TEST(AttrLogEncoding, AbandonedRecordNeverReachesThePeer) {
  CapturedOut captured;
  captured.out->nextHeaderIs(MsgHeader{5, 261, 0, 4, 0, 0});
  captured.out << Connection::Out::beginToken << 1u; // the writer stops here (an exception)
  EXPECT_TRUE(captured.bytes.empty());
  captured.out->nextHeaderIs(MsgHeader{5, 262, 0, 4, 0, 0});
  captured.out << Connection::Out::beginToken << 2u << Connection::Out::endToken;
  EXPECT_EQ(captured.bytes, record(MsgHeader{5, 262, 0, 4, 0, 0}, [](auto const& o) { o << 2u; }));
  EXPECT_EQ(captured.out->abandonedRecords(), 1u);
}

TEST(AttrLogEncoding, BufferBoundAnswersRoomAndFlushDrains) {
  Ptr<NboAttrLog::Out> out = NboAttrLog::Out::outIs("peer");
  out->capacityIs(64, 16);
  std::size_t accept = 0;
  Bytes sent;
  out->sinkIs([&](std::uint8_t const* data, std::size_t size) {
    std::size_t const n = std::min(size, accept);
    sent.insert(sent.end(), data, data + n);
    return n;
  });
  EXPECT_TRUE(out->hasSufficientBuffer());
  for (int i = 0; i < 2; ++i) {
    out->nextHeaderIs(MsgHeader{5, 261, 0, 4, 0, 0});
    out << Connection::Out::beginToken << 1u << Connection::Out::endToken;
  }
  // Two records of 9 bytes each (head byte, entity and attribute identifiers, the value, token 3)
  // and the reserve fit; a few more do not.
  EXPECT_EQ(out->pendingBytes(), 2 * 9u);
  EXPECT_TRUE(out->hasSufficientBuffer());
  for (int i = 0; i < 4; ++i) {
    out->nextHeaderIs(MsgHeader{5, 261, 0, 4, 0, 0});
    out << Connection::Out::beginToken << 1u << Connection::Out::endToken;
  }
  EXPECT_EQ(out->pendingBytes(), 6 * 9u);
  EXPECT_FALSE(out->hasSufficientBuffer());
  // Past the hard bound a new record is refused, whole, until the sink drains.
  while (out->pendingBytes() <= out->capacity() * NboAttrLog::Out::hardBoundFactor) {
    out->nextHeaderIs(MsgHeader{5, 261, 0, 4, 0, 0});
    out << Connection::Out::beginToken << 1u << Connection::Out::endToken;
  }
  std::size_t const full = out->pendingBytes();
  EXPECT_THROW(out->nextHeaderIs(MsgHeader{5, 261, 0, 4, 0, 0}), AttrLogRecordException);
  EXPECT_EQ(out->pendingBytes(), full);
  EXPECT_FALSE(out->recordOpen());
  accept = 1u << 20;
  EXPECT_EQ(out->flush(), full);
  EXPECT_TRUE(out->hasSufficientBuffer());
  EXPECT_EQ(sent.size(), full);
}

} // namespace
