// The inline paths of the byte layer against the general ones: a frame head that wraps the input
// buffer, an output buffer that outgrows its first storage while a record is open, room reactors,
// which the inline flush must not skip, and a record written straight into a piped peer's input.
#include <Zel/NboAttrLog.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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
