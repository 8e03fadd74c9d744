// The attribute-log input of one record or directory type (QURVEL_FUZZ_CASE names its case), fed
// arbitrary bytes.
//
// Input: one byte of options, then the bytes of the stream as a peer would send them.
//   bit 0  a reflection handle on the replica, whose reactor reads each notified attribute back (a
//          directory's: the record of the notified name)
//   bit 1  the replica holds values and children of its own before the stream (and sends them); a
//          directory: records of its own
//   bits 2-4  the stream arrives in pieces of 2^n bytes (0: all at once)
// The replica's demultiplexer reads the stream; a record that raises is skipped, a broken frame ends
// the stream. Afterwards the replica's whole state is read: a directory files every record under
// its own name with itself as the parent. That state is sent over a clean connection to a fresh
// copy, which must end up equal to it: what the reader accepted, the writers can say.
#include "RecordCases.h"
#include "RecordState.h"

#include <Zel/Demuxer.h>
#include <Zel/GenericIf.h>
#include <Zel/Testing/AttrLogTesting.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace faults;

RecordCase const& fuzzedCase() {
  for (auto const* cases : {&recordCases(), &directoryCases(), &pointerDirectoryCases()}) {
    for (RecordCase const& c : *cases) {
      if (c.name == QURVEL_FUZZ_CASE) return c;
    }
  }
  std::fprintf(stderr, "no record or directory case %s\n", QURVEL_FUZZ_CASE);
  std::abort();
}

// Handles every whole record, as a connection's reader loop does.
void handleInput(Zel::NboAttrLog::Demuxer& demux, Zel::NboAttrLog::In const& in) {
  while (!in.broken()) {
    try {
      demux.processInput();
      return;
    } catch (Zel::Exception const&) {
      // The record is skipped; the stream goes on.
    }
  }
}

void runPasses(Zel::NboAttrLog::Demuxer& demux) {
  try {
    demux.flowOutRun();
  } catch (Zel::Exception const&) {
  }
}

// What the replica accepted, filed as its collections file records, and sent over a clean
// connection to a fresh copy.
void expectReEncodable(RecordCase const& record, Zel::Ptr<Zel::Entity> const& replica) {
  RecordState const accepted = stateOf(replica);
  std::string const wrong = misfiled(accepted);
  if (!wrong.empty()) {
    std::fprintf(stderr, "the replica's collection files records it should not:\n%s", wrong.c_str());
    std::abort();
  }
  Zel::Ptr<Zel::Entity> const copy = record.make();
  {
    Zel::Testing::ConnectedPair pair;
    pair.b->mountIs(copy, -1);
    pair.a->mountIs(replica, 0);
    pair.pump();
  }
  std::string const difference = stateDifference(accepted, stateOf(copy));
  if (!difference.empty()) {
    std::fprintf(stderr, "the replica's state does not travel (replica / copy):\n%s", difference.c_str());
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static bool const bound = (bindRecordTypePaths(), true);
  (void)bound;
  if (size == 0) return 0;
  std::uint8_t const options = data[0];
  bool const reactors = options & 1;
  bool const prefilled = options & 2;
  std::size_t const piece = (options >> 2) & 7 ? std::size_t{1} << ((options >> 2) & 7) : size;
  ++data;
  --size;

  RecordCase const& record = fuzzedCase();
  Zel::Ptr<Zel::Entity> const replica = record.make();
  if (prefilled) record.valuesIs(*replica, 1);
  Zel::Ptr<Zel::GenericIf> handle;
  if (reactors) {
    handle = Zel::ZelType::genericIf(replica.ptr(), false);
    Zel::GenericIf::onAttributeHookIs([](Zel::GenericIf const& changed, Zel::AttributeId id, Zel::GenericIf const* key) {
      try {
        Zel::Ptr<Zel::GenericIf> const value = const_cast<Zel::GenericIf&>(changed).attributeOp(
            Zel::GenericIf::AttributeOp(id, Zel::GenericIf::AttributeOp::get), Zel::Ptr<Zel::GenericIf const>(key),
            nullptr);
        if (value) value->strRep();
      } catch (Zel::Exception const&) {
      }
    });
  }
  {
    Zel::Ptr<Zel::NboAttrLog::Out> const out = Zel::NboAttrLog::Out::outIs("fuzz");
    out->sinkIs([](std::uint8_t const*, std::size_t n) { return n; });
    Zel::Ptr<Zel::NboAttrLog::Demuxer> const demux(new Zel::NboAttrLog::Demuxer(out, 1));
    demux->mountIs(replica, prefilled ? 0 : -1);
    Zel::NboAttrLog::In& in = *out->reverseLog();
    for (std::size_t at = 0; at < size && !in.broken(); at += piece) {
      std::size_t const n = std::min(piece, size - at);
      try {
        in.feed(data + at, n);
      } catch (Zel::Exception const&) {
        break;  // more than any buffer may hold
      }
      handleInput(*demux, in);
      runPasses(*demux);
      demux->flush();
    }
  }
  if (reactors) Zel::GenericIf::onAttributeHookIs(nullptr);
  handle = nullptr;
  expectReEncodable(record, replica);
  return 0;
}
