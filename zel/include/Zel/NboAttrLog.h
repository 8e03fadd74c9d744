// The network-byte-order attribute log: records on top of the byte layer (Connection.h).
//
// Frame of one record, as it travels:
//   u8      head byte: token 1 in bits 7-6 (01 once the writer wrote it), 0 in bits 5-4, the shape in
//           bits 3-0
//   varint  entityId
//   varint  attrId, zigzag-coded (a small negative identifier stays short)
//   ...     what the shape does not imply of the header and the payload length (table below)
//   ...     payload
//   u8      token 3
// A varint is little-endian groups of 7 bits, the high bit set on every group but the last (LEB128).
// The shapes name the headers the writers use, so that a record carries only what they leave open:
//   shape   {variableSize, fixedSize, auxWord, tailFlag}   payload length   then, in the head
//   0       as written                                     as written       u8 variableSize, varint fixedSize,
//                                                                           varint auxWord, u8 tailFlag, varint length
//   1       {0, 0, 0, 0}                                   0
//   2       {0, 1, 0, 0}                                   1
//   3       {0, 2, 0, 0}                                   2
//   4       {0, 4, 0, 0}                                   4
//   5       {0, n, 0, 0}                                   n                varint n
//   6       {1, 0, 0, 0}                                   4
//   7       {1, 0, 0, 0}                                   8
//   8       {1, 0, 0, 0}                                   n                varint n
//   9       {1, 0, 151, 0}                                 n                varint n
// The output chooses the shape from the header and the length the payload turned out to have.
// A run (shape 10) carries consecutive value records of one entity in one frame, as a flow-out pass
// writes them: the head byte, varint entityId and the varint length of the body, then per record the
// varint distance of its identifier from the one before (the first from 0, so identifiers ascend),
// the varint length of its payload and the payload; token 3 after the last. A record of a negative
// identifier (an owned child's removal) takes the place of its negation, marked by a distance 0
// before its own distance. A run has no header of its own: its records' readers see the identifier
// and the payload, as they do of a lone record.
// Payload values are big-endian: bool and u8 one byte; u16, u32, int and u64 their width; double the
// IEEE-754 bits as a u64; String8 a u32 length then the bytes; TypeId its full path as a String8;
// EntityId a u64; a token inside a payload one byte.
// A payload section (currentPayloadSectionIs) is a byte 0xf0 + n followed by a u32 length of the
// section, filled in when the next section starts or the record ends, so a reader can bound and skip
// each section.
// A string may arrive in pieces over several records: the first piece carries the total length, the
// later ones bare bytes (stringPieceAppend); the reader keeps a String8::Iterator across records.
#pragma once

#include <Zel/Connection.h>
#include <Zel/Entity.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace Zel {

// Tag of the reading constructors T(NboAttrLog::In*, StreamBogon).
struct StreamBogon {};

namespace NboAttrLog {

class FlowOut;
class FlowIn;
class Demuxer;

struct MsgHeader {
  // The auxiliary word of an owned-child record, which marks it as one (the childN shape implies it).
  static constexpr std::uint32_t childAuxWord = 151;

  std::uint64_t entityId = 0;
  AttributeId attrId = 0;
  std::uint8_t variableSize = 0;
  std::uint32_t fixedSize = 0;
  std::uint32_t auxWord = 0;
  std::uint8_t tailFlag = 0;

  friend bool operator==(MsgHeader const&, MsgHeader const&) = default;
};

// Everything that passes through an Out, as structured events (for tests and tracing).
class OutTap {
public:
  enum class Kind { header, token, section, u8, boolean, u16, u32, i32, dbl, u64, string, typeId, entityId, commit, abandon };
  virtual ~OutTap() = default;
  virtual void onHeader(MsgHeader const& header) = 0;
  virtual void onToken(std::uint8_t token) = 0;
  virtual void onSection(unsigned section) = 0;
  // Integer kinds carry the value in `bits`; dbl its IEEE bits; string and typeId the text.
  virtual void onValue(Kind kind, std::uint64_t bits, std::string const& text) = 0;
  virtual void onCommit() {}
  virtual void onAbandon() {}
};

// The head of a frame: its encoding (top of this file) and its reading.
struct FrameHead {
  enum Shape : std::uint8_t {
    general, empty, fixed1, fixed2, fixed4, fixedN, variable4, variable8, variableN, childN, run, shapeCount
  };
  enum class Read { whole, incomplete, malformed };

  static constexpr std::uint8_t beginMark = 0x40;  // token 1, in the head byte's top two bits
  static constexpr std::uint8_t markBits = 0xc0;
  static constexpr std::uint8_t reservedBits = 0x30;
  static constexpr std::uint8_t shapeBits = 0x0f;
  // Head byte, entity id, attribute id, then the general shape's fields and length.
  static constexpr std::size_t maxSize = 1 + 10 + 5 + 1 + 5 + 5 + 1 + 5;
  // Head byte, entity id and the body's length.
  static constexpr std::size_t runHeadMaxSize = 1 + 10 + 5;

  static constexpr std::uint32_t zigzag(AttributeId id) {
    return (static_cast<std::uint32_t>(id) << 1) ^ static_cast<std::uint32_t>(id >> 31);
  }
  static constexpr AttributeId unzigzag(std::uint32_t z) {
    return static_cast<AttributeId>((z >> 1) ^ (0u - (z & 1u)));
  }
  static constexpr std::size_t varintSize(std::uint64_t v) {
    return (static_cast<std::size_t>(std::bit_width(v | 1)) + 6) / 7;
  }
  // The shapes whose head ends with a varint length, and the payload length the others imply.
  static constexpr bool carriesLength(Shape shape) {
    return shape == general || shape == fixedN || shape == variableN || shape == childN || shape == run;
  }
  // One nibble a shape, so that no table is made on the stack.
  static constexpr std::uint8_t impliedLength(Shape shape) {
    constexpr std::uint64_t lengths = 0x0'0'0'8'4'0'4'2'1'0'0;  // shapes 10 .. 0
    return static_cast<std::uint8_t>((lengths >> (4 * shape)) & 0xf);
  }
  // The usual head of a value record: an entity id of one to three bytes, an attribute id of one or
  // two bytes and a payload length the shape implies; its size, or 0 for any other head. The bytes
  // read as read() reads them.
  static std::size_t shortRead(std::uint8_t const* at, std::size_t available, MsgHeader& header,
                               std::size_t& payload) {
    if (available < 4) return 0;
    std::uint8_t const lead = at[0];
    auto const shape = static_cast<Shape>(lead & shapeBits);
    if ((lead & (markBits | reservedBits)) != beginMark || shape >= shapeCount || carriesLength(shape)) return 0;
    auto const rest = [&]<std::size_t idBytes>(std::uint64_t entityId) {
      // The attribute id: at[idBytes + 1], and the byte after it, are buffered.
      constexpr std::size_t a = idBytes + 1;
      std::uint32_t z;
      std::size_t const attrIdSize = twoGroupsRead(at + a, z);
      if (attrIdSize == 0) return std::size_t{0};
      std::uint8_t const length = impliedLength(shape);
      bool const variable = shape >= variable4;
      header.entityId = entityId;
      header.attrId = unzigzag(z);
      header.variableSize = variable ? 1 : 0;
      header.fixedSize = variable ? 0 : length;
      header.auxWord = 0;
      header.tailFlag = 0;
      payload = length;
      return a + attrIdSize;
    };
    return entityIdShortRead(at, available, rest);
  }

  // The short head of a run (a flow-out pass's as a rule): an entity id of one to three bytes and a
  // body length of one or two bytes; its size, or 0 for any other head. The bytes read as read()
  // reads them.
  static std::size_t shortRunRead(std::uint8_t const* at, std::size_t available, MsgHeader& header,
                                  std::size_t& payload) {
    if (available < 4 || at[0] != (beginMark | run)) return 0;
    auto const rest = [&]<std::size_t idBytes>(std::uint64_t entityId) {
      // The length: at[idBytes + 1], and the byte after it, are buffered.
      constexpr std::size_t l = idBytes + 1;
      std::uint32_t length;
      std::size_t const lengthSize = twoGroupsRead(at + l, length);
      if (lengthSize == 0) return std::size_t{0};
      header = MsgHeader{entityId, 0, 0, 0, 0, 0};
      payload = length;
      return l + lengthSize;
    };
    return entityIdShortRead(at, available, rest);
  }

  // The shape of `header` over a payload of `payload` bytes.
  static constexpr Shape shapeOf(MsgHeader const& header, std::size_t payload) {
    if (header.tailFlag != 0) return general;
    if (header.auxWord == 0) {
      if (header.variableSize == 0 && header.fixedSize == payload) {
        switch (payload) {
          case 0: return empty;
          case 1: return fixed1;
          case 2: return fixed2;
          case 4: return fixed4;
          default: return fixedN;
        }
      }
      if (header.variableSize == 1 && header.fixedSize == 0) {
        return payload == 4 ? variable4 : payload == 8 ? variable8 : variableN;
      }
      return general;
    }
    bool const child = header.variableSize == 1 && header.fixedSize == 0 && header.auxWord == MsgHeader::childAuxWord;
    return child ? childN : general;
  }
  static constexpr std::size_t sizeOf(MsgHeader const& header, Shape shape, std::size_t payload) {
    std::size_t size = 1 + varintSize(header.entityId) + varintSize(zigzag(header.attrId));
    if (shape == general) size += 2 + varintSize(header.fixedSize) + varintSize(header.auxWord);
    if (carriesLength(shape)) size += varintSize(payload);
    return size;
  }

  // Writes the head of that shape at `at` (room for maxSize bytes); returns its end.
  template <class Byte>
  static Byte* write(Byte* at, MsgHeader const& header, Shape shape, std::size_t payload, bool begun) {
    *at++ = Byte(static_cast<std::uint8_t>((begun ? beginMark : 0) | shape));
    at = entityIdWrite(at, header.entityId);
    at = varintWrite(at, zigzag(header.attrId));
    if (shape == general) {
      *at++ = Byte(header.variableSize);
      at = varintWrite(at, header.fixedSize);
      at = varintWrite(at, header.auxWord);
      *at++ = Byte(header.tailFlag);
    }
    if (carriesLength(shape)) at = varintWrite(at, payload);
    return at;
  }
  // Identifiers and lengths are short as a rule: one or two groups go without a loop, inline.
  template <class Byte>
  [[gnu::always_inline]] static Byte* varintWrite(Byte* at, std::uint64_t v) {
    if (v < 0x80) {
      *at = Byte(static_cast<std::uint8_t>(v));
      return at + 1;
    }
    if (v < 0x4000) {
      at[0] = Byte(static_cast<std::uint8_t>(v | 0x80));
      at[1] = Byte(static_cast<std::uint8_t>(v >> 7));
      return at + 2;
    }
    return varintWriteLong(at, v);
  }
  // An entity id as varintWrite writes it, three groups also inline: the ids of a connection's
  // entities past the first four thousand or so take three.
  template <class Byte>
  [[gnu::always_inline]] static Byte* entityIdWrite(Byte* at, std::uint64_t id) {
    if (id < 0x80) {  // the usual id, with one test as varintWrite takes it
      *at = Byte(static_cast<std::uint8_t>(id));
      return at + 1;
    }
    if (id < 0x4000 || id >= 0x200000) return varintWrite(at, id);
    at[0] = Byte(static_cast<std::uint8_t>(id | 0x80));
    at[1] = Byte(static_cast<std::uint8_t>((id >> 7) | 0x80));
    at[2] = Byte(static_cast<std::uint8_t>(id >> 14));
    return at + 3;
  }
  template <class Byte>
  [[gnu::noinline]] static Byte* varintWriteLong(Byte* at, std::uint64_t v) {
    while (v >= 0x80) {
      *at++ = Byte(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    *at++ = Byte(static_cast<std::uint8_t>(v));
    return at;
  }

  // Writes a run's head at `at` (room for runHeadMaxSize bytes); returns its end.
  template <class Byte>
  static Byte* runWrite(Byte* at, std::uint64_t entityId, std::size_t body) {
    *at++ = Byte(static_cast<std::uint8_t>(beginMark | run));
    at = entityIdWrite(at, entityId);
    return varintWrite(at, body);
  }

  // Reads a head from the `available` bytes at `at`: the header, the head's size and the payload's
  // (a run's body is its payload, its header the entity id alone). A head cut short is incomplete;
  // one no writer makes (no token 1, reserved bits, an unknown shape, an overlong number) is
  // malformed.
  static Read read(std::uint8_t const* at, std::size_t available, MsgHeader& header, std::size_t& size,
                   std::size_t& payload) {
    if (available == 0) return Read::incomplete;
    std::uint8_t const lead = at[0];
    auto const shape = static_cast<Shape>(lead & shapeBits);
    if ((lead & (markBits | reservedBits)) != beginMark || shape >= shapeCount) return Read::malformed;
    std::size_t i = 1;
    std::uint64_t eid;
    std::uint64_t aid = 0;
    if (Read r = varintRead(at, available, i, 10, eid); r != Read::whole) return r;
    if (shape != run) {
      if (Read r = varintRead(at, available, i, 5, aid); r != Read::whole) return r;
    }
    if (aid > 0xffffffffu) return Read::malformed;
    header.entityId = eid;
    header.attrId = unzigzag(static_cast<std::uint32_t>(aid));
    header.variableSize = shape >= variable4 && shape != run ? 1 : 0;
    header.fixedSize = 0;
    header.auxWord = shape == childN ? MsgHeader::childAuxWord : 0;
    header.tailFlag = 0;
    std::uint64_t length = impliedLength(shape);
    if (shape == general) {
      std::uint64_t fixed;
      std::uint64_t aux;
      if (i == available) return Read::incomplete;
      header.variableSize = at[i++];
      if (Read r = varintRead(at, available, i, 5, fixed); r != Read::whole) return r;
      if (Read r = varintRead(at, available, i, 5, aux); r != Read::whole) return r;
      if (i == available) return Read::incomplete;
      header.tailFlag = at[i++];
      if (fixed > 0xffffffffu || aux > 0xffffffffu) return Read::malformed;
      header.fixedSize = static_cast<std::uint32_t>(fixed);
      header.auxWord = static_cast<std::uint32_t>(aux);
    }
    if (carriesLength(shape)) {
      if (Read r = varintRead(at, available, i, 5, length); r != Read::whole) return r;
    }
    if (shape < variable4 && shape != general) header.fixedSize = static_cast<std::uint32_t>(length);
    size = i;
    payload = static_cast<std::size_t>(length);
    return Read::whole;
  }

private:
  // A short head's entity id of one to three bytes after its head byte (available is 4 or more),
  // handed to rest<its length in bytes>(id) when the buffer holds two bytes after it; 0 for a longer
  // id or a shorter buffer, which the caller leaves to read(). Each length has its own offsets:
  // the one-byte id, the usual one, reads at fixed places.
  template <class Rest>
  [[gnu::always_inline]] static std::size_t entityIdShortRead(std::uint8_t const* at, std::size_t available,
                                                              Rest const& rest) {
    if (at[1] < 0x80) [[likely]] return rest.template operator()<1>(at[1]);
    if (available < 5) return 0;
    std::uint64_t const low = at[1] & 0x7fu;
    if (at[2] < 0x80) return rest.template operator()<2>(low | std::uint64_t{at[2]} << 7);
    if (available < 6 || at[3] >= 0x80) return 0;
    return rest.template operator()<3>(low | std::uint64_t{at[2] & 0x7fu} << 7 | std::uint64_t{at[3]} << 14);
  }
  // A varint of one or two groups at `at`, both bytes buffered: its size, or 0 for a longer one.
  [[gnu::always_inline]] static std::size_t twoGroupsRead(std::uint8_t const* at, std::uint32_t& v) {
    if (at[0] < 0x80) {
      v = at[0];
      return 1;
    }
    if (at[1] >= 0x80) return 0;
    v = (at[0] & 0x7fu) | (std::uint32_t{at[1]} << 7);
    return 2;
  }
  // A varint of at most `limit` bytes at at[i]; moves i past it. One group goes without a loop.
  static Read varintRead(std::uint8_t const* at, std::size_t available, std::size_t& i, std::size_t limit,
                         std::uint64_t& v) {
    if (i < available && at[i] < 0x80) {
      v = at[i++];
      return Read::whole;
    }
    v = 0;
    for (std::size_t n = 0; n < limit; ++n) {
      if (i == available) return Read::incomplete;
      std::uint8_t const b = at[i++];
      v |= std::uint64_t{b & 0x7fu} << (7 * n);
      // The tenth group of a 64-bit number has room for one bit.
      if ((b & 0x80) == 0) return n == 9 && b > 1 ? Read::malformed : Read::whole;
    }
    return Read::malformed;
  }
};

class In;

class Out : public Connection::Out {
public:
  static constexpr std::uint8_t sectionMarkBase = 0xf0;
  // Committed bytes beyond capacity() * hardBoundFactor refuse new records (AttrLogRecordException).
  static constexpr std::size_t hardBoundFactor = 16;
  // Writers that restart a record on AttrLogRecordException give up after this many attempts: an
  // output that keeps refusing must not hold the caller's thread for ever.
  static constexpr unsigned recordAttemptLimit = 16;

  // A fresh connection with its input side made too (the return direction).
  static Ptr<Out> outIs(String8 peerName = String8(), std::size_t capacity = defaultCapacity);

  explicit Out(Ptr<Connection> const& connection, std::size_t capacity = defaultCapacity);
  ~Out() override;

  // Opens a record (an abandoned open record is dropped first) and writes the header. Its head is
  // written for the payload the header leads one to expect (a fixed size, or 8 bytes of a variable
  // value); the end of the record sets what the payload turned out to be.
  void nextHeaderIs(MsgHeader const& header) {
    if (open_.run) runClose();
    // Before the record opens: the refusal check may flush, and a flush may run room reactors that
    // write records of their own.
    if (recordExceptionCountdown_ != 0 || pendingBytes() > capacity() * hardBoundFactor) headerRefusalCheck();
    recordBegin();
    headOpen(header, header.variableSize == 0 ? header.fixedSize : 8, false);
    if (tap_) tapHeader(header);
  }
  // A whole record whose writer writes nothing between token 1 and token 3 but the payload, which
  // payload() appends through the operators: the bytes are those of nextHeaderIs, token 1, the
  // payload and token 3. A fixed-size payload goes in behind the head written for it; any other
  // past room for the longest head, which is then written once, for the payload the record turned
  // out to have, and the payload moved down to it. While a tap listens, a refusal is armed, the
  // output is past its hard bound or a record is open, the record goes that way.
  template <class Payload>
  void recordWrite(MsgHeader const& header, Payload&& payload) {
    if (runEntity_ != 0) {
      if (runTakes(header)) {
        runEntryWrite(header.attrId, payload);
        return;
      }
      if (open_.run) runClose();
    }
    if (tap_ || recordExceptionCountdown_ != 0 || recordOpen() || pendingBytes() > capacity() * hardBoundFactor) {
      nextHeaderIs(header);
      tokenIs(beginToken);
      payload();
      tokenIs(endToken);
      return;
    }
    recordBegin();
    if (header.variableSize == 0) {
      headOpen(header, header.fixedSize, true);
      payload();
      recordEndWrite();
      return;
    }
    headerSpace(FrameHead::maxSize);
    open_.header = header;
    open_.headSize = FrameHead::maxSize;
    open_.begun = true;  // any token the payload writes is a payload byte
    open_.sectionOpen = false;
    payload();
    if (open_.sectionOpen) sectionClose();
    std::size_t const body = openRecordBytes() - FrameHead::maxSize;
    headPlacedAndCommitted(FrameHead::maxSize, body, [&](Octet* at, std::size_t length) {
      return FrameHead::write(at, header, FrameHead::shapeOf(header, length), length, true);
    });
  }
  // A value record of a header without an aux word or a tail flag, whose payload is `size` bytes
  // that `store(at)` writes at `at` (returning their end), made straight into the buffer with one
  // room check: into the open run of the RunScope of its entity when the run takes it, else whole
  // (head of that `shape`, payload, token 3). `roomAsked`: only when the output has room for a
  // record of common size (hasSufficientBuffer). The bytes are those recordWrite makes. False, and
  // nothing written, where recordWrite would take another way (a tap, an armed refusal, a room
  // hook, an open record, a run that does not take it, the hard bound) or the room is not there.
  template <FrameHead::Shape shape, std::size_t size, class Store>
  [[gnu::always_inline]] bool recordWrittenDirect(std::uint64_t entityId, AttributeId id, bool roomAsked, Store&& store) {
    static_assert(size < 0x80 && shape != FrameHead::general && shape != FrameHead::run &&
                  (FrameHead::carriesLength(shape) || FrameHead::impliedLength(shape) == size));
    if (!direct_) return false;
    if (runEntity_ != 0) return runEntryWrittenDirect<size>(entityId, id, roomAsked, store);
    if (recordOpen() || !(roomAsked ? roomByDefault() : pendingBytes() <= capacity() * hardBoundFactor)) return false;
    if (roomAsked) ++sufficientBufferCalls_;
    // Inline in both of recordPlaced's ways (the attribute's GNU form, as a lambda has no other).
    recordPlaced(FrameHead::maxSize + size + 1, [&](Octet* at) __attribute__((always_inline)) {
      *at = Octet(FrameHead::beginMark | shape);
      at = FrameHead::entityIdWrite(at + 1, entityId);
      at = FrameHead::varintWrite(at, FrameHead::zigzag(id));
      if constexpr (FrameHead::carriesLength(shape)) at = FrameHead::varintWrite(at, size);
      at = store(at);
      *at = Octet(static_cast<std::uint8_t>(endToken));
      return at + 1;
    });
    return true;
  }
  // Whether the run of the RunScope of `entityId` takes, one after the other with no question
  // between them, the entries of values with identifiers ascending from `first` whose entries take
  // at most `bytes` in all (runEntryStored writes them): recordWrittenDirect would take each, and
  // the output would have room for a record of common size (hasSufficientBuffer) before each.
  bool runSpanTakes(std::uint64_t entityId, AttributeId first, std::size_t bytes) const {
    if (!direct_ || runEntity_ == 0 || entityId != runEntity_ || first <= 0) return false;
    if (open_.run ? first <= open_.runLast : recordOpen()) return false;
    std::size_t const open = (open_.run ? openRecordBytes() : FrameHead::runHeadMaxSize) + bytes;
    return open <= runBodyLimit && pendingBytes() + open <= capacity() * hardBoundFactor &&
           pendingBytes() + open + reserve() <= capacity();
  }
  // Run entries written one after the other into room reserved for all of them, past the end of the
  // open run: each its identifier's distance from the one before, a byte for its payload's length
  // and the payload.
  class RunEntries {
  public:
    // A value of `size` payload bytes that `store(at)` writes (returning their end).
    template <class Store>
    [[gnu::always_inline]] void stored(AttributeId id, std::size_t size, Store&& store) {
      at_ = FrameHead::varintWrite(at_, static_cast<std::uint32_t>(id - last_));
      *at_ = Octet(static_cast<std::uint8_t>(size));
      at_ = store(at_ + 1);
      last_ = id;
    }
    // The entry right after the one before, `distance` identifiers on: its distance and size are
    // constants, stored as such.
    template <AttributeId distance, std::size_t size, class Store>
    [[gnu::always_inline]] void storedNext(Store&& store) {
      if constexpr (distance < 0x80) {
        static_assert(distance > 0 && size < 0x80);
        at_[0] = Octet(static_cast<std::uint8_t>(distance));
        at_[1] = Octet(static_cast<std::uint8_t>(size));
        at_ = store(at_ + 2);
        last_ += distance;
      } else {
        stored(static_cast<AttributeId>(last_ + distance), size, store);
      }
    }

  private:
    friend class Out;
    RunEntries(Octet* at, AttributeId last) : at_(at), last_(last) {}
    Octet* at_;
    // As wide as the pointer: the pair travels in two registers without packing.
    std::int64_t last_;
  };
  // Entries whose bytes come to at most `bytes` in all, which `write(entries)` writes through
  // RunEntries::stored, into the run that runSpanTakes found taking them (opened when there is none).
  // The room is reserved once, the end and the last identifier kept once at the end.
  template <class Write>
  [[gnu::always_inline]] void runEntriesWrite(std::size_t bytes, Write&& write) {
    if (!open_.run) runOpen();
    RunEntries entries(headerSpace(bytes), open_.runLast);
    write(entries);
    headerSpaceTrim(entries.at_);
    open_.runLast = static_cast<AttributeId>(entries.last_);
  }
  // The entry of a value of `size` payload bytes that `store(at)` writes (returning their end), into
  // the run that runSpanTakes found taking it.
  template <class Store>
  [[gnu::always_inline]] void runEntryStored(AttributeId id, std::size_t size, Store&& store) {
    runEntriesWrite(runEntryMaxSize(size), [&](RunEntries& entries) { entries.stored(id, size, store); });
  }
  // The most bytes of a run entry of a value of `size` payload bytes.
  static constexpr std::size_t runEntryMaxSize(std::size_t size) { return 5 + 1 + size; }
  // While a RunScope of an entity lives, the records recordWrite makes of that entity (values, and
  // removals in their negation's place) go out as runs (top of this file). A run ends with its
  // scope, at a record of another kind or entity, at a place that does not ascend, and wherever a
  // record would take the general way; then the records go as they would without a scope.
  class RunScope {
  public:
    RunScope(Out& out, EntityId entity);
    ~RunScope();
    RunScope(RunScope const&) = delete;
    RunScope& operator=(RunScope const&) = delete;

  private:
    Out& out_;
    std::uint64_t const saved_;
    int const exceptions_;
  };
  // A run at most this long takes a further record.
  static constexpr std::size_t runBodyLimit = 64 * 1024;

  // Starts payload section n (1, 3 or 4).
  void currentPayloadSectionIs(unsigned section);
  // Room for a record of common size. A test hook may answer instead (sufficientBufferHookIs).
  bool hasSufficientBuffer() const {
    ++sufficientBufferCalls_;
    if (sufficientBufferHook_) return sufficientBufferHook_();
    return roomByDefault();
  }
  // The input of the return direction, or null.
  Ptr<In> reverseLog() const;
  String8 peerName() const { return connection() ? connection()->peerName() : String8(); }

  // Writes a piece of `s`: bytes [offset, offset + count). The first piece (offset 0) carries the length.
  void stringPieceAppend(String8 const& s, std::size_t offset, std::size_t count);

  // Called by the typed operators and tokens. Token 1 right after the header goes into the head
  // byte; any other token 1 is a payload byte, as is every other token but 3.
  void tokenIs(Connection::Out::TransactToken token) {
    if (!recordOpen() || open_.run) throwTokenOutside();
    if (token == endToken) {
      recordEndWrite();
      return;
    }
    if (token == beginToken && !open_.begun && openRecordBytes() == open_.headSize) {
      *openRecordData() = Octet(static_cast<std::uint8_t>(*openRecordData()) | FrameHead::beginMark);
      open_.begun = true;
    } else {
      u8Append(static_cast<std::uint8_t>(token));
    }
    if (tap_) tapToken(static_cast<std::uint8_t>(token));
  }
  OutTap* tap() const { return tap_; }
  void tapIs(OutTap* tap) {
    tap_ = tap;
    directUpdate();
  }
  // Reports a value to the tap (set). Out of line: tracing stays off the writers' fast path.
  void tapValue(OutTap::Kind kind, std::uint64_t bits) const;

  // Test hooks: answer hasSufficientBuffer in place of the buffer, and/or raise AttrLogRecordException
  // on the next `count` headers (the partly written record is dropped).
  void sufficientBufferHookIs(std::function<bool()> hook) {
    sufficientBufferHook_ = std::move(hook);
    directUpdate();
  }
  void recordExceptionCountdownIs(unsigned count) {
    recordExceptionCountdown_ = count;
    directUpdate();
  }
  unsigned long sufficientBufferCalls() const { return sufficientBufferCalls_; }

  // Writes other records ahead of the open one (which stays open, unchanged).
  void recordInsertBefore(std::function<void()> const& write);

  // The demultiplexer that owns this output's entity identifiers (set by the demultiplexer).
  Demuxer* demuxer() const { return demuxer_; }

protected:
  void roomReturned() override;

private:
  friend class Demuxer;
  void demuxerIs(Demuxer* demuxer) {
    demuxer_ = demuxer;
    roomWatchedIs(false);
  }
  // The demultiplexer hears of returning room only while a pass of its waits for it: every other
  // flush stays on the inline path.
  void roomWantedIs(bool wanted) { roomWatchedIs(wanted && demuxer_ != nullptr); }
  // What the Out keeps of the open record: its header, the payload its head was written for, the
  // head's size and shape, whether token 1 was written, and its open payload section; of an open
  // run, its last identifier.
  struct OpenRecord {
    MsgHeader header;
    std::uint32_t expected = 0;
    std::uint8_t headSize = 0;
    FrameHead::Shape shape = FrameHead::general;
    bool begun = false;
    bool sectionOpen = false;
    bool run = false;
    AttributeId runLast = 0;
    std::size_t sectionLengthOffset = 0;
  };
  // Whether the record goes into the scope's run: a plain header of the scope's entity, and nothing
  // that would send it the general way.
  bool runTakes(MsgHeader const& header) const {
    if ((header.auxWord | header.tailFlag) != 0 || tap_ || recordExceptionCountdown_ != 0) return false;
    return header.attrId != std::numeric_limits<AttributeId>::min() &&
           runTakesValue(header.entityId, runPlace(header.attrId));
  }
  // A record's place in a run: its identifier, or a negative identifier's negation.
  static AttributeId runPlace(AttributeId id) { return id < 0 ? -id : id; }
  // The part of runTakes that depends on the record's entity and (positive) place and the run's room.
  [[gnu::always_inline]] bool runTakesValue(std::uint64_t entityId, AttributeId id) const {
    if (entityId != runEntity_ || id <= 0) return false;
    if (!open_.run) return !recordOpen() && pendingBytes() <= capacity() * hardBoundFactor;
    std::size_t const open = openRecordBytes();
    return open <= runBodyLimit && pendingBytes() + open <= capacity() * hardBoundFactor;
  }
  // One record into the run (opened when there is none, or when the identifier does not ascend):
  // its identifier's distance (a negative identifier's negation's, after a 0), a byte for its
  // payload's length, the payload, then the length. A payload that raises leaves the run as it was
  // before the record.
  template <class Payload>
  void runEntryWrite(AttributeId id, Payload& payload) {
    AttributeId const place = runPlace(id);
    if (open_.run && place <= open_.runLast) runClose();
    if (!open_.run) runOpen();
    std::size_t const entryStart = openRecordBytes();
    Octet* at = headerSpace(7);
    if (id < 0) *at++ = Octet(0);
    headerSpaceTrim(FrameHead::varintWrite(at, static_cast<std::uint32_t>(place - open_.runLast)) + 1);
    std::size_t const payloadStart = openRecordBytes();
    try {
      payload();
      if (open_.sectionOpen) sectionClose();
    } catch (...) {
      headerSpaceTrim(openRecordData() + entryStart);
      open_.sectionOpen = false;
      throw;
    }
    std::size_t const length = openRecordBytes() - payloadStart;
    if (length < 0x80) {
      openRecordData()[payloadStart - 1] = Octet(static_cast<std::uint8_t>(length));
    } else {
      runLengthWiden(payloadStart, length);
    }
    open_.runLast = place;
  }
  // recordWrittenDirect's record into the scope's run, as runEntryWrite writes it.
  template <std::size_t size, class Store>
  [[gnu::always_inline]] bool runEntryWrittenDirect(std::uint64_t entityId, AttributeId id, bool roomAsked,
                                                    Store& store) {
    if (!runTakesValue(entityId, id) || (roomAsked && !roomByDefault())) return false;
    if (roomAsked) ++sufficientBufferCalls_;
    if (open_.run && id <= open_.runLast) runClose();
    runEntryStored(id, size, store);
    return true;
  }
  // Whether records may take recordWrittenDirect's way: no tap, no armed refusal, no room hook.
  void directUpdate() { direct_ = !tap_ && recordExceptionCountdown_ == 0 && !sufficientBufferHook_; }
  void runOpen();
  // Writes the run's head for the body it has, moving the body down to it, and commits.
  void runClose();
  // Makes the length byte before the payload at `payloadStart` the varint of a longer length.
  void runLengthWiden(std::size_t payloadStart, std::size_t length);
  // Writes the open record's head, now that its body of `body` bytes is known, over the `reserved`
  // bytes kept for it (writeHead(at, body) returns the head's end), moves the body down to it, and
  // commits the record with token 3.
  template <class WriteHead>
  void headPlacedAndCommitted(std::size_t reserved, std::size_t body, WriteHead&& writeHead) {
    Octet* const start = openRecordData();
    Octet* const end = writeHead(start, body);
    std::memmove(end, start + reserved, body);
    headerSpaceTrim(end + body);
    u8Append(static_cast<std::uint8_t>(endToken));
    recordCommit();
  }
  // Writes the open record's head for an `expected` payload; `begun`: token 1 with it.
  void headOpen(MsgHeader const& header, std::uint32_t expected, bool begun) {
    FrameHead::Shape const shape = FrameHead::shapeOf(header, expected);
    Octet* const at = headerSpace(FrameHead::maxSize);
    Octet* const end = FrameHead::write(at, header, shape, expected, begun);
    headerSpaceTrim(end);
    open_.header = header;
    open_.expected = expected;
    open_.headSize = static_cast<std::uint8_t>(end - at);
    open_.shape = shape;
    open_.begun = begun;
    open_.sectionOpen = false;
  }
  // Token 3: closes the open section, writes the head again when the payload is not the one it was
  // written for, and commits.
  void recordEndWrite() {
    if (open_.sectionOpen) sectionClose();
    std::size_t const payload = openRecordBytes() - open_.headSize;
    if (payload != open_.expected) headRewrite(payload);
    u8Append(static_cast<std::uint8_t>(endToken));
    if (tap_) tapToken(static_cast<std::uint8_t>(endToken));
    recordCommit();
    if (tap_) tapCommit();
  }
  // Writes the head again for the payload the record has, moving the payload when the head's size
  // changes.
  void headRewrite(std::size_t payload);
  void tapHeader(MsgHeader const& header) const;
  void tapToken(std::uint8_t token) const;
  void tapCommit() const;
  void sectionClose();
  void headerRefusalCheck();
  [[noreturn]] static void throwTokenOutside();

  OutTap* tap_ = nullptr;
  OpenRecord open_;
  std::function<bool()> sufficientBufferHook_;
  // The entity of the innermost RunScope (0: none).
  std::uint64_t runEntity_ = 0;
  unsigned recordExceptionCountdown_ = 0;
  bool direct_ = true;
  mutable unsigned long sufficientBufferCalls_ = 0;
  Demuxer* demuxer_ = nullptr;
};

class In : public ByteConnection::In {
public:
  using ByteConnection::In::In;

  double nextSeconds() { return nextdouble(); }
  EntityId nextEntityId() { return EntityId(nextU64()); }
  // Reads an identifier without consuming it.
  EntityId peekEntityId();
  TypeId nextTypeId() { return TypeId(nextString()); }
  // The entity of the next identifier (0 or an unknown id gives null).
  Ptr<Entity> nextEntity();
  // The same, type-tested: an entity of another class raises AttrLogEntityException
  // "Entity is the wrong type"; derived classes pass.
  template <class T>
  Ptr<T> nextEntity() {
    Ptr<Entity> entity = nextEntity();
    if (!entity) return Ptr<T>();
    T* typed = dynamic_cast<T*>(entity.ptr());
    if (!typed) throwAttrLogEntityException("Entity is the wrong type");
    return Ptr<T>(typed);
  }

  // Frames. frameReady: a whole frame is buffered (or a malformed head, which frameBegin reports).
  // frameBegin: reads the head, bounds reading by the record's payload; raises RangeException on a
  // malformed frame, after which the stream is unusable (broken()). frameNext: frameBegin when a
  // whole frame is buffered, else false. frameEnd: skips what the handler left unread.
  bool frameReady() const {
    if (broken_) return false;
    Frame frame;
    return frameLook(frame) != FrameHead::Read::incomplete;
  }
  MsgHeader frameBegin() {
    MsgHeader header;
    if (!frameNext(header)) frameRefused(FrameHead::Read::incomplete);  // or the stream is broken
    return header;
  }
  bool frameNext(MsgHeader& header) {
    recordBoundsDel();
    if (broken_ || buffered() == 0) return false;
    if (shortFrameEntered<&FrameHead::shortRead, false>(header) ||
        shortFrameEntered<&FrameHead::shortRunRead, true>(header)) {
      return true;
    }
    Frame frame;
    FrameHead::Read const read = frameLook(frame);
    if (read == FrameHead::Read::incomplete) return false;
    if (read == FrameHead::Read::malformed) frameRefused(read);
    frameEnter(frame);
    header = frame.header;
    return true;
  }
  void frameEnd() { frameSkip(); }
  // Skips the rest of the current record, token included, without checking it.
  void frameSkip() {
    if (!inRecord()) return;
    // Reads never pass the record end, so the end is always a valid position.
    Position const end = recordEnd();
    limitPop(end);
    positionIsUnchecked(end);
    recordBoundsDel();
  }
  // The payload bytes of the current record (token 3 excluded).
  std::size_t payloadUnread() const;
  bool broken() const { return broken_; }

  // The records of a run (the current frame is one when frameIsRun()). runEntryNext reads the next
  // record's place (after a 0, a negated record's) and payload length and bounds reading by its
  // payload; false at the run's end. A place that does not ascend (a distance 0 after the 0 too), or
  // a length past the run, raises RangeException.
  // runEntryEnd moves past what the record's reader left unread.
  bool frameIsRun() const { return run_; }
  struct RunEntry {
    // The place in the run's ascending order: the record's identifier, or its negation when
    // `negated` (the record's own identifier is then recordId()).
    AttributeId id = 0;
    std::size_t size = 0;
    Position end = 0;
    Position savedLimit = 0;
    // The payload where it lies in one piece of the buffer, else null.
    std::uint8_t const* inPlace = nullptr;
    bool negated = false;

    AttributeId recordId() const { return negated ? -id : id; }
  };
  bool runEntryNext(RunEntry& entry) {
    std::size_t const left = unread();
    if (left == 0) return false;
    std::uint64_t delta;
    std::uint64_t size;
    std::size_t remaining;
    // Both numbers short and in one piece of the buffer, as a rule: read in place (two readable
    // bytes are received, so only the buffer's end can split them).
    std::uint8_t const* const at = receivedFrom();
    std::size_t const toEnd = ringToEnd();
    if (left >= 2 && toEnd >= 2 && (at[0] | at[1]) < 0x80 && at[0] != 0) {
      delta = at[0];
      size = at[1];
      headAdvanceUnchecked(2);
      remaining = left - 2;
      entry.inPlace = toEnd - 2 >= size ? at + 2 : nullptr;
      entry.negated = false;
    } else {
      // A run's first head, whose distance is the identifier itself, or a negated record's, as a
      // rule: its payload may still lie in one piece.
      delta = runVarint();
      entry.negated = delta == 0;
      if (entry.negated) delta = runVarint();
      size = runVarint();
      remaining = unread();
      entry.inPlace = ringToEnd() >= size ? receivedFrom() : nullptr;
    }
    if (delta == 0 || delta > static_cast<std::uint64_t>(0x7fffffff - entry.id)) runRefused("out of order");
    if (size > remaining) runRefused("cut short");
    entry.id += static_cast<AttributeId>(delta);
    entry.size = static_cast<std::size_t>(size);
    entry.end = position() + size;
    entry.savedLimit = limitPushReadable(entry.size);  // within the run's limit: size <= remaining
    return true;
  }
  void runEntryEnd(RunEntry const& entry) {
    limitPop(entry.savedLimit);
    positionIsUnchecked(entry.end);
  }
  // For a reader that takes the entries after `entry` where they lie, as runEntryNext would read
  // them in place: the bytes of the run (which ends at `runEnd`) right after the payload, in one
  // piece of the buffer. The payload is in place and nothing of it is read.
  std::size_t runInPlaceAfter(RunEntry const& entry, Position runEnd) const {
    return std::min(ringToEnd() - entry.size, static_cast<std::size_t>(runEnd - entry.end));
  }
  // An entry of short heads past `entry`, within runInPlaceAfter's bytes: of identifier `id`, its
  // `size` payload bytes at `payload` ending at `end`. `entry` becomes it, and the input stands as
  // runEntryNext leaves it there.
  void runEntryInPlaceAt(RunEntry& entry, AttributeId id, std::size_t size, std::uint8_t const* payload, Position end) {
    entry.id = id;
    entry.negated = false;
    entry.size = size;
    entry.inPlace = payload;
    entry.end = end;
    positionIsUnchecked(end - size);
    limitPushReadable(size);
  }

  // Sections of the current record: reads the mark of section n and its length.
  std::uint32_t nextSection(unsigned section);
  bool nextIsSection(unsigned section) const;

  Demuxer* demuxer() const { return demuxer_; }

  static constexpr std::uint32_t maxFrameSize = 16 * 1024 * 1024;

private:
  friend class Demuxer;
  // The frame at the read position: its header, head size and payload size.
  struct Frame {
    MsgHeader header;
    std::size_t headSize = 0;
    std::size_t payload = 0;
    bool run = false;
  };
  // Reads the head at the read position, consuming nothing; a whole frame is buffered, with token 3
  // where the head puts it.
  FrameHead::Read frameLook(Frame& frame) const {
    std::uint8_t const* const at = receivedFrom();
    std::size_t const available = receivedContiguousSize();
    FrameHead::Read read = FrameHead::read(at, available, frame.header, frame.headSize, frame.payload);
    // A head across the buffer's end is read from a copy.
    if (read == FrameHead::Read::incomplete && available < buffered()) read = frameLookWrapped(frame);
    if (read != FrameHead::Read::whole) return read;
    if (frame.payload > maxFrameSize) return FrameHead::Read::malformed;
    std::size_t const size = frame.headSize + frame.payload + 1;
    if (buffered() < size) return FrameHead::Read::incomplete;
    // A token 3 elsewhere than the head puts it says the head may be wrong, and then every boundary
    // after it.
    if (byteAtUnchecked(position() + size - 1) != Connection::Out::endToken) return FrameHead::Read::malformed;
    frame.run = (byteAtUnchecked(position()) & FrameHead::shapeBits) == FrameHead::run;
    return FrameHead::Read::whole;
  }
  FrameHead::Read frameLookWrapped(Frame& frame) const;
  // A whole frame of the short head that `read` reads (FrameHead::shortRead, or shortRunRead for a
  // run) in one piece of the buffer, entered as frameLook and frameEnter enter it; false, with
  // nothing read, for any other.
  template <auto read, bool run>
  bool shortFrameEntered(MsgHeader& header) {
    std::uint8_t const* const at = receivedFrom();
    std::size_t const available = receivedContiguousSize();
    MsgHeader head;
    std::size_t payload;
    std::size_t const headSize = read(at, available, head, payload);
    if (headSize == 0) return false;
    std::size_t const size = headSize + payload + 1;
    if (available < size || at[size - 1] != Connection::Out::endToken) return false;
    frameEnter(headSize, payload, run);
    header = head;
    return true;
  }
  // Bounds reading by the frame's payload, past its head.
  void frameEnter(Frame const& frame) { frameEnter(frame.headSize, frame.payload, frame.run); }
  void frameEnter(std::size_t headSize, std::size_t payload, bool run) {
    Position const start = position();
    recordBoundsIs(start, start + headSize + payload + 1);
    headAdvanceUnchecked(headSize);
    limitPush(payload);  // token 3 is not the handler's
    run_ = run;
  }
  // A varint of at most 5 groups in the run; a short one raises as any read past the record does.
  // Only the shortest form is taken: a run's lengths have no token after them to check them, and
  // a byte changed into an overlong form would move every boundary after it.
  std::uint64_t runVarint() {
    std::uint8_t b = nextU8();
    if (b < 0x80) return b;
    std::uint64_t v = b & 0x7fu;
    for (unsigned n = 1; n < 5; ++n) {
      b = nextU8();
      v |= std::uint64_t{b & 0x7fu} << (7 * n);
      if (b < 0x80) {
        if (b == 0) break;
        return v;
      }
    }
    runRefused("malformed");
  }
  [[noreturn]] static void runRefused(char const* what);
  // Raises for a frame that frameLook did not find whole; a malformed one breaks the stream.
  [[noreturn]] void frameRefused(FrameHead::Read read);
  Demuxer* demuxer_ = nullptr;
  bool broken_ = false;
  bool run_ = false;
};

// Network-byte-order writers.
namespace detail {
[[noreturn]] void throwNullOut();
inline Out& checked(Ptr<Out> const& out) {
  if (!out) throwNullOut();
  return *out;
}
} // namespace detail

inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned char v) {
  Out& o = detail::checked(out);
  o.u8Append(v);
  if (o.tap()) o.tapValue(OutTap::Kind::u8, v);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, bool v) {
  Out& o = detail::checked(out);
  o.u8Append(v ? 1 : 0);
  if (o.tap()) o.tapValue(OutTap::Kind::boolean, v ? 1 : 0);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned short v) {
  Out& o = detail::checked(out);
  o.u16Append(v);
  if (o.tap()) o.tapValue(OutTap::Kind::u16, v);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned int v) {
  Out& o = detail::checked(out);
  o.u32Append(v);
  if (o.tap()) o.tapValue(OutTap::Kind::u32, v);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, int v) {
  Out& o = detail::checked(out);
  o.u32Append(static_cast<std::uint32_t>(v));
  if (o.tap()) o.tapValue(OutTap::Kind::i32, static_cast<std::uint32_t>(v));
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, double const& v) {
  Out& o = detail::checked(out);
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  o.u64Append(bits);
  if (o.tap()) o.tapValue(OutTap::Kind::dbl, bits);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long long const& v) {
  Out& o = detail::checked(out);
  o.u64Append(v);
  if (o.tap()) o.tapValue(OutTap::Kind::u64, v);
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, unsigned long const& v) {
  unsigned long long const wide = v;
  return out << wide;
}
Ptr<Out> const& operator<<(Ptr<Out> const& out, String8 v);
Ptr<Out> const& operator<<(Ptr<Out> const& out, TypeId v);
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, EntityId const& v) {
  Out& o = detail::checked(out);
  o.u64Append(v.value());
  if (o.tap()) o.tapValue(OutTap::Kind::entityId, v.value());
  return out;
}
inline Ptr<Out> const& operator<<(Ptr<Out> const& out, Connection::Out::TransactToken v) {
  detail::checked(out).tokenIs(v);
  return out;
}

} // namespace NboAttrLog
} // namespace Zel
