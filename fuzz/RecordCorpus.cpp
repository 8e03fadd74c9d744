// Records the seed corpora of the C++ fuzz targets into a folder (fuzz/corpus in the source tree):
//   attrlog_<Record>/   what a sender wrote in real replications of that record: its state at mount,
//                       later changes, changes deferred while the output had no room, its children
//                       removed, made again and changed, its state without children, a string in
//                       pieces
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
  recordText(root);
  return 0;
}
