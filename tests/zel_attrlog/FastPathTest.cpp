// The inline paths of the byte layer against the general ones: a frame head that wraps the input
// buffer, an output buffer that outgrows its first storage while a record is open, room reactors,
// which the inline flush must not skip, and a record written straight into a piped peer's input.
#include <Zel/NboAttrLog.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Zel;
using Bytes = std::vector<std::uint8_t>;
using NboAttrLog::MsgHeader;
using Testing::CapturedOut;

MsgHeader const someHeader{0x0102030405060708ull, -7, 1, 0x0a0b0c0d, 0x11121314, 0x7f};

Bytes oneRecord(MsgHeader const& header, std::uint32_t value) {
  CapturedOut captured;
  captured.out->nextHeaderIs(header);
  captured.out << Connection::Out::beginToken << value << Connection::Out::endToken;
  return captured.bytes;
}

// A 64-byte ring, filled up to `offset` and drained, so that the next frame starts at that offset.
Ptr<NboAttrLog::In> ringAt(std::size_t offset) {
  Ptr<NboAttrLog::In> in(new NboAttrLog::In(64));
  Bytes const filler(offset, 0xee);
  if (offset != 0) {
    in->feed(filler.data(), filler.size());
    in->nextBytes(offset);
  }
  return in;
}

TEST(AttrLogFastPath, FrameReadsTheSameWhereverItLiesInTheBuffer) {
  Bytes const frame = oneRecord(someHeader, 0xdeadbeef);
  for (std::size_t offset = 0; offset < 64; ++offset) {
    SCOPED_TRACE(offset);
    Ptr<NboAttrLog::In> in = ringAt(offset);
    in->feed(frame.data(), frame.size());
    ASSERT_EQ(in->capacity(), 64u);
    ASSERT_TRUE(in->frameReady());
    EXPECT_EQ(in->frameBegin(), someHeader);
    EXPECT_EQ(in->payloadUnread(), 4u);
    EXPECT_EQ(in->nextU32(), 0xdeadbeefu);
    EXPECT_THROW(in->nextU8(), RangeException); // token 3 is not payload
    in->frameEnd();
    EXPECT_EQ(in->buffered(), 0u);
  }
}

// A run's entries read alike wherever the buffer's end cuts them: in an entry's identifier and
// length, in its value, or between entries. Each entry's reads stop at its payload's end, and a
// length past the run is refused after the entries before it.
TEST(AttrLogFastPath, RunEntriesReadTheSameWhereverTheyLieInTheBuffer) {
  struct Value {
    AttributeId id;
    std::uint32_t value;
    std::uint32_t size;  // 2 or 4
  };
  std::vector<Value> const values = {{388, 0x1234, 2}, {390, 7, 2}, {391, 0xdeadbeef, 4}, {400, 0xbeef, 2}};
  CapturedOut captured;
  {
    NboAttrLog::Out::RunScope const scope(*captured.out, EntityId(5));
    for (Value const& v : values) {
      captured.out->recordWrite(MsgHeader{5, v.id, 0, v.size, 0, 0}, [&] {
        if (v.size == 2) captured.out << static_cast<unsigned short>(v.value);
        else captured.out << v.value;
      });
    }
  }
  Bytes const run = captured.bytes;
  ASSERT_EQ(run.size(), 3 + (3 + 2 + 2 + 2) + (2 + 2 + 4 + 2) + 1u);  // one run: head, entry heads, values, token 3
  // The same run with the last entry's length past the run's end.
  Bytes cut = run;
  cut[cut.size() - 4] = 3;
  Bytes const* const runs[] = {&run, &cut};
  for (Bytes const* bytes : runs) {
    bool const refused = bytes == &cut;
    for (std::size_t offset = 0; offset < 64; ++offset) {
      SCOPED_TRACE(std::to_string(offset) + (refused ? " cut" : ""));
      Ptr<NboAttrLog::In> in = ringAt(offset);
      in->feed(bytes->data(), bytes->size());
      ASSERT_EQ(in->capacity(), 64u);
      in->frameBegin();
      ASSERT_TRUE(in->frameIsRun());
      NboAttrLog::In::RunEntry entry;
      std::size_t read = 0;
      auto const next = [&] { return in->runEntryNext(entry); };
      for (; read < values.size(); ++read) {
        if (refused && read + 1 == values.size()) {
          EXPECT_THROW(next(), RangeException);
          break;
        }
        ASSERT_TRUE(next());
        EXPECT_EQ(entry.id, values[read].id);
        EXPECT_EQ(entry.size, values[read].size);
        EXPECT_EQ(values[read].size == 2 ? in->nextU16() : in->nextU32(), values[read].value);
        EXPECT_THROW(in->nextU8(), RangeException);  // the next entry is not this one's payload
        in->runEntryEnd(entry);
      }
      if (refused) continue;
      EXPECT_FALSE(next());
      in->frameEnd();
      EXPECT_EQ(in->buffered(), 0u);
    }
  }
}

TEST(AttrLogFastPath, BadTokensAreRefusedWhereverTheFrameLies) {
  Bytes const good = oneRecord(someHeader, 5);
  Bytes badBegin = good;
  badBegin[0] = static_cast<std::uint8_t>((badBegin[0] & 0x3f) | 0x80);  // token 2 where token 1 belongs
  Bytes badEnd = good;
  badEnd.back() = 1;
  for (Bytes const* bad : {&badBegin, &badEnd}) {
    for (std::size_t offset = 0; offset < 64; offset += 3) {
      SCOPED_TRACE(offset);
      Ptr<NboAttrLog::In> in = ringAt(offset);
      in->feed(bad->data(), bad->size());
      in->feed(good.data(), good.size());
      EXPECT_THROW(in->frameBegin(), RangeException);
      // The framing is lost: nothing after the bad record is read.
      EXPECT_TRUE(in->broken());
      EXPECT_FALSE(in->frameReady());
    }
  }
}

TEST(AttrLogFastPath, FrameHeadNotYetWholeIsNotRead) {
  Bytes const frame = oneRecord(someHeader, 5);
  // The length says more than arrived: the frame waits, nothing is consumed, the stream survives.
  Ptr<NboAttrLog::In> in = ringAt(50);
  in->feed(frame.data(), frame.size() - 1);
  EXPECT_FALSE(in->frameReady());
  EXPECT_THROW(in->frameBegin(), RangeException);
  EXPECT_FALSE(in->broken());
  in->feed(&frame.back(), 1);
  EXPECT_EQ(in->frameBegin(), someHeader);
  EXPECT_EQ(in->nextU32(), 5u);
}

TEST(AttrLogFastPath, OutputOutgrowsItsFirstStorageWithARecordOpen) {
  CapturedOut captured;
  captured.out->autoFlushIs(false);
  Bytes expected;
  for (std::uint32_t i = 0; i < 200; ++i) {
    Bytes const frame = oneRecord(someHeader, i);
    expected.insert(expected.end(), frame.begin(), frame.end());
    captured.out->nextHeaderIs(someHeader);
    captured.out << Connection::Out::beginToken << i << Connection::Out::endToken;
  }
  // A large record opened on top, partly written across a growth, then abandoned by the next header.
  captured.out->nextHeaderIs(someHeader);
  captured.out << Connection::Out::beginToken;
  Bytes const big(5000, 0x5a);
  captured.out->bytesAppend(big.data(), big.size());
  captured.out->nextHeaderIs(someHeader);
  captured.out << Connection::Out::beginToken << 7u << Connection::Out::endToken;
  Bytes const last = oneRecord(someHeader, 7);
  expected.insert(expected.end(), last.begin(), last.end());
  EXPECT_TRUE(captured.bytes.empty());
  captured.out->flush();
  EXPECT_EQ(captured.bytes, expected);
  EXPECT_EQ(captured.out->abandonedRecords(), 1u);
}

TEST(AttrLogFastPath, RoomReactorsRunAfterEachFlushThatLeavesRoom) {
  CapturedOut captured;
  int calls = 0;
  captured.out->roomReactorIs([&] { ++calls; });
  for (int i = 1; i <= 3; ++i) {
    captured.out->nextHeaderIs(someHeader);
    captured.out << Connection::Out::beginToken << 1u << Connection::Out::endToken;
    EXPECT_EQ(calls, i);
  }
  EXPECT_EQ(captured.bytes.size(), 3 * oneRecord(someHeader, 1).size());
}

// Past the hard bound a header first flushes; a room reactor that writes a record of its own during
// that flush must leave both records whole on the wire.
TEST(AttrLogFastPath, ARecordWrittenByARoomReactorDuringTheHeaderCheckStaysWhole) {
  Bytes sent;
  bool draining = false;
  Ptr<NboAttrLog::Out> const out = NboAttrLog::Out::outIs("peer", 64);
  out->sinkIs([&](std::uint8_t const* data, std::size_t size) -> std::size_t {
    if (!draining) return 0;
    sent.insert(sent.end(), data, data + size);
    return size;
  });
  auto const write = [&](std::uint32_t value) {
    out->nextHeaderIs(someHeader);
    out << Connection::Out::beginToken << value << Connection::Out::endToken;
  };
  std::size_t records = 0;
  while (out->pendingBytes() <= out->capacity() * NboAttrLog::Out::hardBoundFactor) {
    write(7);
    ++records;
  }
  bool written = false;
  out->roomReactorIs([&] {
    if (written) return;
    written = true;
    write(8);
  });
  draining = true;
  write(9);
  out->flush();
  ASSERT_TRUE(written);

  Ptr<NboAttrLog::In> const in(new NboAttrLog::In(sent.size() + 64));
  in->feed(sent.data(), sent.size());
  std::vector<std::uint32_t> values;
  while (in->frameReady()) {
    EXPECT_EQ(in->frameBegin(), someHeader);
    values.push_back(in->nextU32());
    in->frameEnd();
  }
  EXPECT_FALSE(in->broken());
  ASSERT_EQ(values.size(), records + 2);
  EXPECT_EQ(values[records], 8u);
  EXPECT_EQ(values[records + 1], 9u);
}

// A whole value record that a piped output would hand over at once goes into the peer's input with
// no stop in the output's buffer: it must arrive as the buffered way delivers it, wherever the
// peer's ring stands, and never ahead of what the output still holds.
MsgHeader const valueHeader{5, 388, 0, 4, 0, 0};

bool directWrite(NboAttrLog::Out& out, std::uint32_t value) {
  return out.recordWrittenDirect<NboAttrLog::FrameHead::fixed4, 4>(
      valueHeader.entityId, valueHeader.attrId, false, [&](Connection::Out::Octet* at) {
        Connection::Out::put32(at, value);
        return at + 4;
      });
}

void bufferedWrite(Ptr<NboAttrLog::Out> const& out, std::uint32_t value) {
  out->recordWrite(valueHeader, [&] { out << value; });
}

Bytes valueRecords(std::vector<std::uint32_t> const& values) {
  CapturedOut captured;
  for (std::uint32_t value : values) bufferedWrite(captured.out, value);
  return captured.bytes;
}

Bytes received(NboAttrLog::In& in) {
  Bytes bytes(in.buffered());
  in.bytesRead(bytes.data(), bytes.size());
  return bytes;
}

TEST(AttrLogFastPath, PipedRecordArrivesAsTheBufferedWayDeliversIt) {
  Bytes const expected = valueRecords({0xcafe0001});
  for (std::size_t offset = 0; offset < 64; ++offset) {
    SCOPED_TRACE(offset);
    Ptr<NboAttrLog::In> const in = ringAt(offset);
    Ptr<NboAttrLog::Out> const out = NboAttrLog::Out::outIs("peer");
    ByteConnection::pipeIs(*out, Ptr<Connection::In>(in));
    ASSERT_TRUE(directWrite(*out, 0xcafe0001));
    EXPECT_EQ(received(*in), expected);
    EXPECT_EQ(out->committedRecords(), 1u);
    EXPECT_EQ(out->sentBytes(), expected.size());
    EXPECT_EQ(out->pendingBytes(), 0u);
  }
}

// Entity ids of every length a varint takes up to the longest: the record made straight into the
// buffer has the bytes of the buffered way, and the peer reads it back whole.
TEST(AttrLogFastPath, DirectRecordWritesEveryEntityIdAsTheBufferedWayDoes) {
  for (std::uint64_t const entityId :
       {std::uint64_t{5}, std::uint64_t{127}, std::uint64_t{128}, std::uint64_t{0x3fff}, std::uint64_t{0x4000},
        std::uint64_t{0x1fffff}, std::uint64_t{0x200000}, std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
    SCOPED_TRACE(entityId);
    MsgHeader const header{entityId, 388, 0, 4, 0, 0};
    CapturedOut buffered;
    buffered.out->recordWrite(header, [&] { buffered.out << 0xcafe0001u; });
    Ptr<NboAttrLog::In> const in = ringAt(0);
    Ptr<NboAttrLog::Out> const out = NboAttrLog::Out::outIs("peer");
    ByteConnection::pipeIs(*out, Ptr<Connection::In>(in));
    bool const direct = out->recordWrittenDirect<NboAttrLog::FrameHead::fixed4, 4>(
        entityId, header.attrId, false, [](Connection::Out::Octet* at) {
          Connection::Out::put32(at, 0xcafe0001u);
          return at + 4;
        });
    ASSERT_TRUE(direct);
    Bytes const bytes = received(*in);
    EXPECT_EQ(bytes, buffered.bytes);
    Ptr<NboAttrLog::In> const back = Testing::scriptedIn(bytes);
    MsgHeader read;
    ASSERT_TRUE(back->frameNext(read));
    EXPECT_EQ(read, header);
    EXPECT_EQ(back->nextU32(), 0xcafe0001u);
    back->frameEnd();
    EXPECT_EQ(back->buffered(), 0u);
  }
}

TEST(AttrLogFastPath, PipedRecordNeverOvertakesWhatTheOutputHolds) {
  using Step = std::function<void(Ptr<NboAttrLog::Out> const&, NboAttrLog::In&)>;
  int roomCalls = 0;
  struct Case {
    char const* name;
    Step before;
    Step after;
    std::vector<std::uint32_t> arriving;
  };
  auto const heldThenLetGo = [](auto const& out, auto& in) {
    EXPECT_EQ(in.buffered(), 0u);
    out->flushHoldDec();
  };
  Case const cases[] = {
      {"a held flush", [](auto const& out, auto&) { out->flushHoldInc(); }, heldThenLetGo, {2}},
      {"a held flush after a record",
       [](auto const& out, auto&) {
         out->flushHoldInc();
         bufferedWrite(out, 1);
       },
       heldThenLetGo, {1, 2}},
      {"a record left unflushed",
       [](auto const& out, auto&) {
         out->autoFlushIs(false);
         bufferedWrite(out, 1);
         out->autoFlushIs(true);
       },
       nullptr, {1, 2}},
      {"a room reactor",
       [&](auto const& out, auto&) {
         out->roomReactorIs([&] { ++roomCalls; });
         bufferedWrite(out, 1);
       },
       [&](auto const&, auto&) { EXPECT_EQ(roomCalls, 2); }, {1, 2}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    Ptr<NboAttrLog::In> const in(new NboAttrLog::In(256));
    Ptr<NboAttrLog::Out> const out = NboAttrLog::Out::outIs("peer");
    ByteConnection::pipeIs(*out, Ptr<Connection::In>(in));
    c.before(out, *in);
    ASSERT_TRUE(directWrite(*out, 2));
    if (c.after) c.after(out, *in);
    EXPECT_EQ(received(*in), valueRecords(c.arriving));
    EXPECT_EQ(out->pendingBytes(), 0u);
  }
}

} // namespace
