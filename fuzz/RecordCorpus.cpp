// Records the seed corpora of the C++ fuzz targets into a folder (fuzz/corpus in the source tree):
//   attrlog_<Record>/   what a sender wrote in real replications of that record: its state at mount,
//                       later changes, changes deferred while the output had no room, its children
//                       removed, made again and changed, its state without children, a string in
//                       pieces
//   attrlog_<Dir>/      the same of a directory, whose children are its records (a resynchronisation
//                       of several records and their own children, records replaced and removed, an
//                       empty directory's), and transaction markers of the collection (an aborted
//                       transaction), sync-mode records, wrapped insert and delete records
//   attrlog_<PtrDir>/   the same of a pointer directory, whose children are the records it files by
//                       reference, its markers and sync-mode records, and element records whose
//                       identifiers name the replica's records, none, or a record of the wrong type,
//                       and removal records
//   text/               the printed forms of every value type's seed values
//   qurvel_fuzz_corpus OUTPUT_FOLDER
#include "RecordCases.h"
#include "TextCases.h"

#include <Zel/Testing/AttrLogTesting.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace faults;
namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

void save(fs::path const& folder, std::string const& name, std::uint8_t options, Bytes const& bytes) {
  fs::create_directories(folder);
  std::ofstream stream(folder / name, std::ios::binary);
  stream.put(static_cast<char>(options));
  stream.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A sender and a receive-only replica of one record, with every byte the sender writes kept.
struct Replication {
  Zel::Testing::ConnectedPair pair;
  Bytes sent;
  Zel::Ptr<Zel::Entity> sender;
  Zel::Ptr<Zel::Entity> replica;

  explicit Replication(RecordCase const& record) : sender(record.make()), replica(record.make()) {
    Zel::Ptr<Zel::NboAttrLog::In> const peer = pair.outB->reverseLog();
    pair.outA->sinkIs([this, peer](std::uint8_t const* data, std::size_t size) {
      sent.insert(sent.end(), data, data + size);
      peer->feed(data, size);
      return size;
    });
    record.valuesIs(*sender, 1);
  }
  void mount() {
    pair.b->mountIs(replica, -1);
    pair.a->mountIs(sender, 0);
    pair.pump();
  }
};

// One attribute record of a string in three pieces: the first carries the length.
void stringInPieces(Bytes& bytes, Zel::AttributeId id) {
  Zel::Testing::CapturedOut captured;
  Zel::String8 const text(std::string(40, 'p') + "ieces");
  std::size_t const pieces[][2] = {{0, 20}, {20, 20}, {40, 5}};
  for (auto const& piece : pieces) {
    captured.out->nextHeaderIs(Zel::NboAttrLog::MsgHeader{Zel::NboAttrLog::Demuxer::mountEntityId, id, 1, 0, 0, 0});
    captured.out << Zel::Connection::Out::beginToken;
    captured.out->stringPieceAppend(text, piece[0], piece[1]);
    captured.out << Zel::Connection::Out::endToken;
  }
  captured.out->flush();
  bytes.insert(bytes.end(), captured.bytes.begin(), captured.bytes.end());
}

// One record of the sender's root, its payload written by `payload`.
template <class Payload>
void recordAppend(Bytes& bytes, Zel::AttributeId id, Payload const& payload) {
  Zel::Testing::CapturedOut captured;
  captured.out->nextHeaderIs(Zel::NboAttrLog::MsgHeader{Zel::NboAttrLog::Demuxer::mountEntityId, id, 1, 0, 0, 0});
  captured.out << Zel::Connection::Out::beginToken;
  payload(captured.out);
  captured.out << Zel::Connection::Out::endToken;
  captured.out->flush();
  bytes.insert(bytes.end(), captured.bytes.begin(), captured.bytes.end());
}

constexpr std::uint8_t reactors = 1;
constexpr std::uint8_t prefilled = 2;
constexpr std::uint8_t pieces16 = 4 << 2;

void recordAttrLog(fs::path const& root, RecordCase const& record) {
  fs::path const folder = root / ("attrlog_" + record.name);
  {
    Replication r(record);
    r.mount();
    save(folder, "state", 0, r.sent);
    save(folder, "state-reactors-pieces", reactors | pieces16, r.sent);
    record.valuesIs(*r.sender, 2);
    r.pair.pump();
    save(folder, "changes-prefilled", prefilled, r.sent);
  }
  {
    Replication r(record);
    r.mount();
    bool room = false;
    r.pair.outA->sufficientBufferHookIs([&] { return room; });
    record.valuesIs(*r.sender, 2);
    room = true;
    r.pair.a->flowOutResume();
    r.pair.pump();
    save(folder, "deferred-reactors", reactors, r.sent);
  }
  if (!record.children.empty()) {
    Replication r(record);
    r.mount();
    for (ChildCase const& child : record.children) {
      child.remove(*r.sender);
      child.make(*r.sender, 3);
      child.change(*r.sender, 4);
    }
    r.pair.pump();
    save(folder, "children", 0, r.sent);
    save(folder, "children-prefilled-pieces", prefilled | pieces16, r.sent);
  }
  if (!record.children.empty()) {
    // A sender without its children: their removals go out inside the runs of the mount.
    Replication r(record);
    for (ChildCase const& child : record.children) child.remove(*r.sender);
    r.mount();
    save(folder, "no-children-prefilled", prefilled, r.sent);
  }
  for (auto const& [name, id] : {std::pair{"QurvelConfig", 261}, std::pair{"QurvelStatus", 370},
                                 std::pair{"Bcm84328Config", 261}, std::pair{"Bcm84328Status", 370},
                                 std::pair{"Bcm10GBaseTConfig", 292}, std::pair{"Bcm10GBaseTStatus", 370}}) {
    if (record.name != name) continue;
    Replication r(record);
    r.mount();
    stringInPieces(r.sent, id);
    save(folder, "string-pieces", reactors, r.sent);
  }
}

// The adapter of the sender's root on the replication's output.
Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> senderAdapter(Replication& r) {
  return r.sender->zelNboAttrLogSa(Zel::Ptr<Zel::NboAttrLog::Out const>(r.pair.outA));
}

// Wrapped records of a directory's collection: an insert of a new record named among other
// identifiers, its value end past three bytes this side does not know; an insert without a value
// end; a delete of a filed record; a wrapped record that names no identifier of the collection.
template <class Case>
void wrappedRecords(Bytes& bytes) {
  using Out = Zel::Ptr<Zel::NboAttrLog::Out>;
  constexpr Zel::AttributeId wrapped = Case::Dir::ZelNboAttrLogSa::wrappedRecordId;
  constexpr Zel::AttributeId collection = Case::Collection::id;
  auto const dir = Case::make();
  auto const record = Case::file(*dir, Zel::Name("w0"), 2);
  auto const arguments = [&](Out const& out) { Zel::Runtime::creationArgumentsWrite(out, *record); };
  Bytes alone;
  recordAppend(alone, collection, arguments);
  Zel::Ptr<Zel::NboAttrLog::In> const in = Zel::Testing::scriptedIn(alone, alone.size());
  in->frameBegin();
  auto const argumentBytes = static_cast<std::uint16_t>(in->unread());
  std::uint16_t const listEnd = 4 + 3 * 4;
  Zel::EntityId const elementId(0x1001);
  recordAppend(bytes, wrapped, [&](Out const& out) {
    out << listEnd << static_cast<std::uint16_t>(listEnd + 4 + argumentBytes + 3) << int(7) << int(collection)
        << int(9) << 77u;
    arguments(out);
    for (int unknown = 0; unknown < 3; ++unknown) out << static_cast<unsigned char>(9);
    out << elementId;
  });
  auto const other = Case::file(*dir, Zel::Name("w1"), 3);
  recordAppend(bytes, wrapped, [&](Out const& out) {
    out << std::uint16_t{4 + 4} << std::uint16_t{0} << int(collection) << 77u;
    Zel::Runtime::creationArgumentsWrite(out, *other);
    out << Zel::EntityId(0x1003);
  });
  recordAppend(bytes, -wrapped, [&](Out const& out) {
    out << std::uint16_t{4 + 4} << std::uint16_t{0} << int(-collection);
    Zel::Runtime::WireKind<Zel::String8>::write(out, Zel::String8("r1"));
  });
  recordAppend(bytes, wrapped, [&](Out const& out) { out << std::uint16_t{4 + 4} << std::uint16_t{0} << int(7) << 77u; });
}

// The records only a keyed collection has (an owning one or one of references): its transaction
// markers and sync modes.
void recordCollectionLog(fs::path const& folder, RecordCase const& directory, Zel::AttributeId collection) {
  using Transaction = Zel::StreamAdapter::AttrTransactionType;
  using SyncMode = Zel::StreamAdapter::SyncMode;
  {
    // A transaction given up after one record came again, then a whole one after another.
    Replication r(directory);
    r.mount();
    Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const adapter = senderAdapter(r);
    adapter->sendTransactionMarker(collection, Transaction::begin, 0);
    directory.children[1].make(*r.sender, 3);
    adapter->sendTransactionMarker(collection, Transaction::abort, 0);
    adapter->sendTransactionMarker(collection, Transaction::begin, 0);
    directory.children[2].make(*r.sender, 3);
    adapter->sendTransactionMarker(collection, Transaction::end, 0);
    r.pair.pump();
    save(folder, "markers", 0, r.sent);
    save(folder, "markers-prefilled-reactors", prefilled | reactors, r.sent);
  }
  {
    // The peer resynchronising while a record is replaced, then synced.
    Replication r(directory);
    r.mount();
    Zel::Ptr<Zel::Entity::ZelNboAttrLogSa> const adapter = senderAdapter(r);
    adapter->syncModeRecordIs(SyncMode(SyncMode::resyncing));
    directory.children[0].make(*r.sender, 3);
    adapter->syncModeRecordIs(SyncMode(SyncMode::synced));
    r.pair.pump();
    save(folder, "sync-modes", 0, r.sent);
    save(folder, "sync-modes-prefilled", prefilled, r.sent);
  }
}

// The records only a directory's collection has: its transaction markers, sync modes, wrapped forms.
template <class Case>
void recordDirectoryLog(fs::path const& root, RecordCase const& directory) {
  fs::path const folder = root / ("attrlog_" + directory.name);
  recordCollectionLog(folder, directory, Case::Collection::id);
  {
    Replication r(directory);
    r.mount();
    wrappedRecords<Case>(r.sent);
    save(folder, "wrapped", 0, r.sent);
    save(folder, "wrapped-reactors-pieces", reactors | pieces16, r.sent);
  }
}

template <class... Cases>
void recordDirectoryLogsOf(fs::path const& root, ::testing::Types<Cases...>*) {
  std::size_t index = 0;
  (recordDirectoryLog<Cases>(root, directoryCases().at(index++)), ...);
}

// What a pointer directory's collection reads besides a real replication's records: its markers and
// sync modes (the markers' run ends with an end marker that drops every entry the run did not name);
// element records whose identifier names the replica's copy of each entity the sender made known,
// then no entity, an identifier the replica never learnt, the directory itself and a record of
// another type (both the wrong type) before one that resolves; removal records of a name filed, of
// the same name again and of one never filed.
void recordPointerDirectoryLog(fs::path const& root, RecordCase const& directory,
                               Zel::Ptr<Zel::Entity> const& otherType) {
  Zel::AttributeId const collection = directory.children.front().id;
  using Out = Zel::Ptr<Zel::NboAttrLog::Out>;
  fs::path const folder = root / ("attrlog_" + directory.name);
  recordCollectionLog(folder, directory, collection);
  auto const element = [collection](Bytes& bytes, std::uint64_t id) {
    recordAppend(bytes, collection, [id](Out const& out) { out << Zel::EntityId(id); });
  };
  auto const removal = [collection](Bytes& bytes, char const* name) {
    recordAppend(bytes, -collection, [name](Out const& out) {
      Zel::Runtime::WireKind<Zel::String8>::write(out, Zel::String8(name));
    });
  };
  {
    Replication r(directory);
    r.mount();
    Zel::Ptr<Zel::NboAttrLog::Out const> const out(r.pair.outA);
    std::uint64_t const foreign = otherType->entityId(out, true, true, true);
    r.pair.pump();
    Bytes const replicated = r.sent;
    // Every identifier the sender gave but the directory's and the other type's record's: the replica
    // holds a copy of each record, and of each record's own children (of the wrong type).
    std::vector<std::uint64_t> ids;
    for (Zel::StreamAdapter* adapter : r.pair.a->adapters()) {
      std::uint64_t const id = adapter->entityId().value();
      if (adapter->entityId().assigned() && id != Zel::NboAttrLog::Demuxer::mountEntityId && id != foreign) {
        ids.push_back(id);
      }
    }
    Bytes resolved = replicated;
    for (std::uint64_t id : ids) element(resolved, id);
    save(folder, "element-resolves", 0, resolved);
    save(folder, "element-resolves-reactors-pieces", reactors | pieces16, resolved);
    Bytes unresolved = replicated;
    element(unresolved, 0);
    element(unresolved, 0x7fff1);
    element(unresolved, Zel::NboAttrLog::Demuxer::mountEntityId);
    element(unresolved, foreign);
    if (!ids.empty()) element(unresolved, ids.front());  // the first record
    save(folder, "element-refused", 0, unresolved);
    save(folder, "element-refused-prefilled-reactors", prefilled | reactors, unresolved);
    Bytes removals = replicated;
    removal(removals, "r1");
    removal(removals, "never");
    removal(removals, "r1");
    save(folder, "removals", 0, removals);
    save(folder, "removals-prefilled", prefilled, removals);
  }
}

void recordText(fs::path const& root) {
  for (std::size_t index = 0; index < fuzz::textCases.size(); ++index) {
    fuzz::TextCase const& c = fuzz::textCases[index];
    std::vector<std::string> const texts = c.seedTexts();
    // Two of each: enumerations have many enumerators.
    for (std::size_t n = 0; n < texts.size() && n < 2; ++n) {
      std::string name = std::to_string(index) + "-" + c.type + "-" + std::to_string(n);
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      save(root / "text", name, static_cast<std::uint8_t>(index),
           Bytes(texts[n].begin(), texts[n].end()));
    }
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  bindRecordTypePaths();
  fs::path const root(argv[1]);
  for (RecordCase const& record : recordCases()) recordAttrLog(root, record);
  for (RecordCase const& directory : directoryCases()) recordAttrLog(root, directory);
  recordDirectoryLogsOf(root, static_cast<qurveltest::directories::DirectoryCases*>(nullptr));
  // The record cases come in the pointer directories' order, a configuration then its status: the
  // other of the pair is of the wrong type.
  std::vector<RecordCase> const& pointerDirectories = pointerDirectoryCases();
  for (std::size_t index = 0; index < pointerDirectories.size(); ++index) {
    recordAttrLog(root, pointerDirectories[index]);
    recordPointerDirectoryLog(root, pointerDirectories[index], recordCases().at(index ^ 1).make());
  }
  recordText(root);
  return 0;
}
