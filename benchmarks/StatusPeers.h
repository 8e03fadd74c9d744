// The peers that the replication of the base status record is measured against, each on the record's
// notifying attributes as generate_peers.py reads them from its schema, each doing what its users
// would do for one change and for one full resynchronisation:
//
// protobuf: a proto3 message with every attribute as an optional field. A change sets the field in
//   the sender's message (no comparison: its caller knows what changed) and in a delta message, which
//   is serialised into a reused buffer, parsed into a reused message and merged into the replica;
//   then the observers of each field present in the delta are called. No framing (the buffer's size
//   travels beside it), no addressing but the field numbers (the benchmark hands the bytes to the
//   right replica), no change detection at either end, nothing to suppress (the replica has no
//   writer that could echo the change).
// Thrift: the same with the binary protocol over a memory buffer, isset flags for presence and a
//   merge of the present fields written out here (Thrift has none).
// hand-written: plain structs and the library's record bytes coded by hand (Baseline.h): the sender
//   compares and stores the value and writes its record; the receiver checks the frame, finds the
//   replica from the entity identifier, switches on the attribute identifier, decodes, compares,
//   stores and calls the observers. No reactor lists to snapshot, no adapters, no policy: the floor.
//
// A full resynchronisation sends all of the first sender's state into a fresh replica: protobuf and
// Thrift the whole message, the hand-written coder one run of every value (no records for the two
// children). Each side builds `records` sender and replica pairs with `reactors` counting observers
// on every replica, and offers change(record, value), resyncPrepare(count) (untimed: count fresh
// replicas), resync(k) (into the k-th of them), sentBytes, replicaRxAlarm(record),
// resyncedRxAlarm(k) and everyReactorCalled.
#pragma once

#include "Baseline.h"
#include "LibraryPeer.h"

#include <StatusFields.h>

#if QURVEL_BENCH_PROTOBUF
#include <StatusPeer.pb.h>
#endif
#if QURVEL_BENCH_THRIFT
#include <StatusPeer_types.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#endif

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace qurvelbench {

// The attribute every change case changes: a 16-bit register snapshot of the record's own level.
constexpr Zel::AttributeId rxAlarmId = 388;

// One call per field, as the record's reactors have.
struct StatusObserver {
  virtual ~StatusObserver() = default;
#define QURVEL_BENCH_ON(field, id, type) \
  virtual void on_##field() {}
  QURVEL_STATUS_VALUES(QURVEL_BENCH_ON)
  QURVEL_STATUS_CHILDREN(QURVEL_BENCH_ON)
#undef QURVEL_BENCH_ON
};

struct CountingObserver : StatusObserver {
  unsigned long changes = 0;
  void on_rx_alarm() override { ++changes; }
};

// The pairs of a peer, the replicas' observers and the bytes sent.
template <class Record>
class PeerPairs {
public:
  explicit PeerPairs(Setup const& setup) : pairs_(setup.records) {
    for (Pair& pair : pairs_) {
      for (int i = 0; i < setup.reactors; ++i) {
        observers_.push_back(std::make_unique<CountingObserver>());
        pair.observers.push_back(observers_.back().get());
      }
    }
  }
  std::uint64_t sentBytes() const { return sent_; }
  bool everyReactorCalled() const {
    for (auto const& observer : observers_) {
      if (observer->changes == 0) return false;
    }
    return true;
  }

protected:
  struct Pair {
    Record sender{};
    Record replica{};
    std::vector<StatusObserver*> observers;
  };
  std::vector<Pair> pairs_;
  std::vector<std::unique_ptr<CountingObserver>> observers_;
  std::uint64_t sent_ = 0;
};

// The hand-written record: the attributes as plain members.
struct HandStatus {
#define QURVEL_BENCH_MEMBER(field, id, type) type field{};
  QURVEL_STATUS_VALUES(QURVEL_BENCH_MEMBER)
#undef QURVEL_BENCH_MEMBER
};

class HandPeer : public PeerPairs<HandStatus> {
public:
  static constexpr char const* name = "hand";

  explicit HandPeer(Setup const& setup) : PeerPairs(setup), buffer_(resyncSize(HandStatus())) {}

  void change(std::size_t record, std::uint16_t value) {
    Pair& pair = pairs_[record];
    if (pair.sender.rx_alarm == value) return;
    pair.sender.rx_alarm = value;
    receive(putAttribute(buffer_.data(), entityIdOf(record), rxAlarmId, value));
  }
  void resyncPrepare(std::size_t count) {
    fresh_.clear();
    fresh_.resize(count);
  }
  void resync(std::size_t k) {
    HandStatus const& sender = pairs_[0].sender;
    RunWriter run(buffer_.data(), entityIdOf(0));
#define QURVEL_BENCH_PUT(field, id, type) run.put(id, sender.field);
    QURVEL_STATUS_VALUES(QURVEL_BENCH_PUT)
#undef QURVEL_BENCH_PUT
    receive(run.end(), &fresh_[k]);
  }
  std::uint16_t replicaRxAlarm(std::size_t record) const { return pairs_[record].replica.rx_alarm; }
  std::uint16_t resyncedRxAlarm(std::size_t k) const { return fresh_[k].rx_alarm; }

private:
  // Room for the run with the longest values' lengths and the longest identifier distances.
  static std::size_t resyncSize(HandStatus const& record) {
    std::size_t size = RunWriter::headRoom + 1;
#define QURVEL_BENCH_SIZE(field, id, type) size += 10 + valueSize(record.field);
    QURVEL_STATUS_VALUES(QURVEL_BENCH_SIZE)
#undef QURVEL_BENCH_SIZE
    return size;
  }
  // The entity identifiers that the library's side 0 hands out: 5, 9, 13 and on.
  static std::uint64_t entityIdOf(std::size_t record) { return 5 + 4 * record; }
  // The records go to the replicas their entity identifiers name, or all to `fresh`.
  void receive(std::size_t size, HandStatus* fresh = nullptr) {
    sent_ += size;
    std::uint8_t const* at = buffer_.data();
    Frame frame;
    while (size != 0 && frameAt(at, size, frame)) {
      std::uint64_t const record = (frame.entityId - 5) / 4;
      if (frame.entityId % 4 == 1 && record < pairs_.size()) {
        HandStatus& replica = fresh ? *fresh : pairs_[record].replica;
        if (frame.run) {
          std::uint8_t const* body = frame.payload;
          Frame entry{frame.entityId, 0, nullptr, nullptr, 0, false};
          while (runRecordAt(body, frame.end, entry)) apply(replica, pairs_[record].observers, entry);
        } else {
          apply(replica, pairs_[record].observers, frame);
        }
      }
      at += frame.size;
      size -= frame.size;
    }
  }
  static void apply(HandStatus& replica, std::vector<StatusObserver*> const& observers, Frame const& frame) {
    std::uint8_t const* at = frame.payload;
    switch (frame.attrId) {
#define QURVEL_BENCH_APPLY(field, id, type)                           \
  case id: {                                                          \
    type value;                                                       \
    if (getValue(at, frame.end, value) && value != replica.field) {   \
      replica.field = std::move(value);                               \
      for (StatusObserver* observer : observers) observer->on_##field(); \
    }                                                                 \
    break;                                                            \
  }
      QURVEL_STATUS_VALUES(QURVEL_BENCH_APPLY)
#undef QURVEL_BENCH_APPLY
      default:
        break;
    }
  }

  std::vector<std::uint8_t> buffer_;
  std::vector<HandStatus> fresh_;
};

// A peer that sends a delta message of the changed fields, over a codec of its serialisation.
template <class Codec>
class DeltaPeer : public PeerPairs<typename Codec::Message> {
  using Message = typename Codec::Message;

public:
  static constexpr char const* name = Codec::name;

  explicit DeltaPeer(Setup const& setup) : PeerPairs<Message>(setup) {
    for (auto& pair : this->pairs_) {
      Codec::fill(pair.sender);
      pair.replica = pair.sender;
    }
  }

  void change(std::size_t record, std::uint16_t value) {
    auto& pair = this->pairs_[record];
    Codec::rxAlarmIs(pair.sender, value);
    Codec::clear(delta_);
    Codec::rxAlarmIs(delta_, value);
    send(delta_, pair.replica, pair.observers);
  }
  // Newly made messages: a cleared one would keep its children's messages.
  void resyncPrepare(std::size_t count) {
    fresh_.clear();
    fresh_.resize(count);
  }
  void resync(std::size_t k) { send(this->pairs_[0].sender, fresh_[k], this->pairs_[0].observers); }
  std::uint16_t replicaRxAlarm(std::size_t record) const { return Codec::rxAlarm(this->pairs_[record].replica); }
  std::uint16_t resyncedRxAlarm(std::size_t k) const { return Codec::rxAlarm(fresh_[k]); }

private:
  void send(Message const& message, Message& replica, std::vector<StatusObserver*> const& observers) {
    this->sent_ += codec_.serialise(message);
    codec_.parse(parsed_);
    Codec::merge(parsed_, replica, observers);
  }

  Codec codec_;
  Message delta_;
  Message parsed_;
  std::vector<Message> fresh_;
};

#if QURVEL_BENCH_PROTOBUF
struct ProtobufCodec {
  using Message = peer_pb::QurvelStatus;
  static constexpr char const* name = "protobuf";

  // Every field present, as the sender's whole state.
  static void fill(Message& m) {
#define QURVEL_BENCH_SET(field, id, type) m.set_##field(std::remove_cvref_t<decltype(m.field())>());
#define QURVEL_BENCH_SET_CHILD(field, id, type) m.mutable_##field();
    QURVEL_STATUS_VALUES(QURVEL_BENCH_SET)
    QURVEL_STATUS_CHILDREN(QURVEL_BENCH_SET_CHILD)
#undef QURVEL_BENCH_SET
#undef QURVEL_BENCH_SET_CHILD
  }
  static void clear(Message& m) { m.Clear(); }
  static void rxAlarmIs(Message& m, std::uint16_t value) { m.set_rx_alarm(value); }
  static std::uint16_t rxAlarm(Message const& m) { return static_cast<std::uint16_t>(m.rx_alarm()); }

  std::size_t serialise(Message const& m) {
    size = m.ByteSizeLong();
    if (size > buffer.size()) buffer.resize(size);
    m.SerializeWithCachedSizesToArray(buffer.data());
    return size;
  }
  void parse(Message& m) const {
    if (!m.ParseFromArray(buffer.data(), static_cast<int>(size))) throw std::runtime_error("protobuf parse");
  }
  static void merge(Message const& delta, Message& replica, std::vector<StatusObserver*> const& observers) {
    replica.MergeFrom(delta);
    // Which fields the delta carries is known only by asking each one.
    if (observers.empty()) return;
#define QURVEL_BENCH_NOTIFY(field, id, type) \
  if (delta.has_##field())                   \
    for (StatusObserver* observer : observers) observer->on_##field();
    QURVEL_STATUS_VALUES(QURVEL_BENCH_NOTIFY)
    QURVEL_STATUS_CHILDREN(QURVEL_BENCH_NOTIFY)
#undef QURVEL_BENCH_NOTIFY
  }

  std::vector<std::uint8_t> buffer;
  std::size_t size = 0;
};
using ProtobufPeer = DeltaPeer<ProtobufCodec>;
#endif

#if QURVEL_BENCH_THRIFT
struct ThriftCodec {
  using Message = peer_thrift::QurvelStatus;
  static constexpr char const* name = "thrift";

  static void fill(Message& m) {
#define QURVEL_BENCH_SET(field, id, type) m.__set_##field(decltype(m.field)());
    QURVEL_STATUS_VALUES(QURVEL_BENCH_SET)
    QURVEL_STATUS_CHILDREN(QURVEL_BENCH_SET)
#undef QURVEL_BENCH_SET
  }
  static void clear(Message& m) { m.__isset = decltype(m.__isset)(); }
  static void rxAlarmIs(Message& m, std::uint16_t value) { m.__set_rx_alarm(static_cast<std::int16_t>(value)); }
  static std::uint16_t rxAlarm(Message const& m) { return static_cast<std::uint16_t>(m.rx_alarm); }

  std::size_t serialise(Message const& m) {
    buffer->resetBuffer();
    m.write(&protocol);
    return buffer->available_read();
  }
  void parse(Message& m) {
    clear(m);
    m.read(&protocol);
  }
  static void merge(Message const& delta, Message& replica, std::vector<StatusObserver*> const& observers) {
#define QURVEL_BENCH_MERGE(field, id, type)                                \
  if (delta.__isset.field) {                                               \
    replica.__set_##field(delta.field);                                    \
    for (StatusObserver* observer : observers) observer->on_##field();     \
  }
    QURVEL_STATUS_VALUES(QURVEL_BENCH_MERGE)
    QURVEL_STATUS_CHILDREN(QURVEL_BENCH_MERGE)
#undef QURVEL_BENCH_MERGE
  }

  std::shared_ptr<apache::thrift::transport::TMemoryBuffer> buffer =
      std::make_shared<apache::thrift::transport::TMemoryBuffer>();
  apache::thrift::protocol::TBinaryProtocol protocol{buffer};
};
using ThriftPeer = DeltaPeer<ThriftCodec>;
#endif

} // namespace qurvelbench
