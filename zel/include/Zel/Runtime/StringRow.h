// A settable string: a settable value whose attribute records the reader may receive in pieces,
// gathered in the record's flow-in state until the string is complete. A string received with an
// explicit stream is not read: the writer answers with the current value.
//
//   RecordString<&R::x_, id, dirtyBit, &R::xIs, &R::ZelNboAttrLogSa::onX, &R::NotifieeConst::onX>
#pragma once

#include <Zel/Demuxer.h>
#include <Zel/Runtime/SettableRow.h>
#include <Zel/String.h>

namespace Zel::Runtime {

// The pieces of one string attribute on one adapter, kept in its record's flow-in state between
// attribute records.
class StringPieces {
public:
  StringPieces(StreamAdapter& adapter, AttributeId id);
  // Reads the next piece (n bytes); true when the string is complete, else the pieces so far wait
  // in the flow-in state. In a run a string comes whole: one that is not raises RangeException.
  bool received(NboAttrLog::In& input, unsigned int n);
  String8 text() const { return String8(iterator_); }
  // After the complete string is applied: its flow-in state goes.
  void done();

private:
  StreamAdapter& adapter_;
  AttributeId id_;
  Ptr<NboAttrLog::Demuxer> demuxer_;
  Ptr<NboAttrLog::FlowIn> flowIn_;
  String8::Iterator iterator_;
};

// The explicit stream is left unread: the writer (which the reactor's operation of the same name
// calls) sends the current value.
struct StringDecoding {
  template <class Adapter, class Data>
  static void decoded(StreamAdapter& received, NboAttrLog::In& input, bool own, unsigned int n, WrappedValue const&,
                      void const* row) {
    Adapter& adapter = static_cast<Adapter&>(received);
    Data const& data = *static_cast<Data const*>(row);
    if (adapter.msgChannel()) adapter.msgChannel()->modeIs(MsgChannel::Constrainer::ZelEntry::recordReceivedMode);
    if (!own) {
      (adapter.*data.writer)();
      return;
    }
    // The pieces are kept under the attribute's identifier.
    StringPieces pieces(adapter, data.id);
    if (!pieces.received(input, n)) return;
    if (auto const record = adapter.notifier()) (record.ptr()->*data.mutator)(pieces.text());
    pieces.done();
  }
};

template <auto field, AttributeId attrId, unsigned bit, auto mutatorFn, auto writerFn, auto reactorFn>
using RecordString = RecordSettable<field, attrId, bit, mutatorFn, writerFn, reactorFn, StringDecoding>;

} // namespace Zel::Runtime
