// The status pointer directory (BcmStatusPtrDir) against the owning directory (BcmStatusDir), side by
// side in one run: filing, finding and removing by name at 1, 1,000 and 100,000 entries, and a full
// resynchronisation of 10,000 entries. The pointer directory is the library side, so lib/owning is
// its time over the owning directory's; pointer_ns and owning_ns are each one's time per entry.
//
// The pointer directory files records that something else holds (made before the run, held by the
// case), the owning directory makes and holds its own. Its resynchronisation goes over a connection
// on which both owning directories are synchronised already, so that every record has its identifier
// there: it sends the pointer directory's creation record and its whole collection between a begin
// and an end marker, and the receiver's pointer directory files each reference as the receiver's own
// copy of the record. The owning directory's is that of directories_benchmark.cpp: every record with
// its attributes, into a fresh replica.
#include "DirectorySides.h"
#include "SideBySide.h"

#include <HwQurvel.h>

#include <Zel/Demuxer.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace qurvelbench::directories;
using Hardware::Qurvel::BcmStatusPtrDir;
using qurvelbench::SideList;

// The records the pointer directories file, one per name, held here.
std::vector<Ptr<QurvelStatus>> heldRecords(Names const& names) {
  std::vector<Ptr<QurvelStatus>> records;
  records.reserve(names.size());
  for (Name const& name : names.names) records.push_back(madeAlone(name));
  return records;
}

// The pointer directory's side of the map cases.
class PointerMap : public DirectoryMap<BcmStatusPtrDir> {
public:
  static constexpr char const* name = "pointer";

  explicit PointerMap(Names const& names) : DirectoryMap(names), records_(heldRecords(names)) {}
  void clear() { dir_ = Hardware::Qurvel::bcmStatusPtrDirFactory(Name("dir")); }
  void insert(std::size_t k) { dir_->phyStatusIs(records_[k]); }

private:
  std::vector<Ptr<QurvelStatus>> records_;
};

struct OwningMap : LibraryMap {
  static constexpr char const* name = "owning";
  using LibraryMap::LibraryMap;
};

using MapSides = SideList<PointerMap, OwningMap>;

void BM_StatusPtrDirInsert(benchmark::State& state) { mapCase<MapSides>(state, MapOp::insert); }
void BM_StatusPtrDirLookup(benchmark::State& state) { mapCase<MapSides>(state, MapOp::find); }
void BM_StatusPtrDirDelete(benchmark::State& state) { mapCase<MapSides>(state, MapOp::erase); }
BENCHMARK(BM_StatusPtrDirInsert)->ArgName("entries")->Arg(1)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StatusPtrDirLookup)->ArgName("entries")->Arg(1)->Arg(1000)->Arg(100000);
BENCHMARK(BM_StatusPtrDirDelete)->ArgName("entries")->Arg(1)->Arg(1000)->Arg(100000);

// --- the resynchronisation ---------------------------------------------------------------------------

// The pointer directory's side: a sender's owning directory of the records and a pointer directory of
// all of them; a receiver's owning directory, synchronised before the round, and its pointer
// directory, which answers the sender's creation record (through the demultiplexer's type factory).
// Timed from sending the pointer directory until the receiver's holds every reference and both ends
// are quiet.
class PointerResync {
public:
  static constexpr char const* name = "pointer";

  explicit PointerResync(Names const& names) : names_(names) {
    NboAttrLog::Demuxer::typeFactoryIs(
        String8(BcmStatusPtrDir::zelFullName),
        [this](Ptr<NboAttrLog::In> const& in, PtrInterface::NotifieeConst::Zel_BitSet, unsigned int,
               PtrInterface*) -> Ptr<Entity> {
          in->nextString();
          return Ptr<Entity>(ends_->receiverRefs);
        });
  }
  ~PointerResync() { NboAttrLog::Demuxer::typeFactoryDel(String8(BcmStatusPtrDir::zelFullName)); }
  PointerResync(PointerResync const&) = delete;
  PointerResync& operator=(PointerResync const&) = delete;

  void prepare() {
    ends_.reset();
    ends_ = std::make_unique<Ends>();
    for (Name const& name : names_.names) ends_->senderRefs->phyStatusIs(filed(*ends_->sender, name));
    ends_->synchronised(names_.size());
    startBytes_ = ends_->pair.outA->sentBytes();
  }
  void resync() {
    Testing::ConnectedPair& pair = ends_->pair;
    ends_->senderRefs->entityId(Ptr<NboAttrLog::Out const>(pair.outA), true, true, true);
    pumpedUntil(pair, names_.size(), [&] { return ends_->receiverRefs->phyStatusMembers() == names_.size(); });
  }
  std::uint64_t sentBytes() const { return ends_->pair.outA->sentBytes() - startBytes_; }
  // Every reference is the receiver's own record of its name.
  bool complete() const {
    if (ends_->receiverRefs->phyStatusMembers() != names_.size()) return false;
    for (Name const& name : names_.names) {
      Ptr<QurvelStatus> const copy = ends_->receiver->phyStatus(name);
      if (!copy || ends_->receiverRefs->phyStatus(name).ptr() != copy.ptr()) return false;
    }
    return true;
  }

private:
  struct Ends : OwnersLinked {
    Ptr<BcmStatusPtrDir> senderRefs = Hardware::Qurvel::bcmStatusPtrDirFactory(Name("refs"));
    Ptr<BcmStatusPtrDir> receiverRefs = Hardware::Qurvel::bcmStatusPtrDirFactory(Name("refs"));
  };
  Names const& names_;
  std::unique_ptr<Ends> ends_;
  std::uint64_t startBytes_ = 0;
};

struct OwningResync : LibraryResync {
  static constexpr char const* name = "owning";
  using LibraryResync::LibraryResync;
};

using ResyncSides = SideList<PointerResync, OwningResync>;

// One resynchronisation per side and round, its state built just before (untimed). Reported per
// entry: each side's time (<side>_ns), allocations (<side>_allocs) and bytes sent (<side>_bytes).
void BM_StatusPtrDirResync(benchmark::State& state) {
  Names const names(static_cast<std::size_t>(state.range(0)));
  ResyncSides sides(names);
  qurvelbench::SideBySide compare(state, 1);
  resyncTimed(compare, sides, "", qurvelbench::SideBySide::Ratio::reported);
  compare.run();
  resyncPerRecord(state, sides, "", static_cast<double>(names.size()));
  resyncBytes(state, sides, static_cast<double>(names.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_StatusPtrDirResync)->ArgName("entries")->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
