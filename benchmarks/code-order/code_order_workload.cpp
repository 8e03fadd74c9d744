// The work whose code the libraries lay out together (scripts/code-order): the status record cases'
// library side (LibraryPeer.h), whose changes 8 reactors hear on the replica and whose record then
// goes whole into fresh replicas, and a status directory resynchronised into a fresh one
// (DirectorySides.h). Everything is made first; the work proper runs inside workBegins(), where the
// script starts to note the functions in the order they first run.
#include "../DirectorySides.h"
#include "../LibraryPeer.h"

#include <cstdint>
#include <cstdio>

namespace {

using qurvelbench::LibraryPeer;
using qurvelbench::directories::LibraryResync;
using qurvelbench::directories::Names;

constexpr int changeCount = 64;
constexpr std::size_t freshReplicas = 4;

// Where the script starts to note functions: kept out of line, under a name of its own.
[[gnu::noinline]] bool workBegins(LibraryPeer& record, LibraryResync& directory) {
  for (int k = 1; k <= changeCount; ++k) record.change(0, static_cast<std::uint16_t>(k));
  for (std::size_t k = 0; k < freshReplicas; ++k) record.resync(k);
  directory.resync();
  return record.everyReactorCalled() && record.replicaRxAlarm(0) == changeCount &&
         record.resyncedRxAlarm(freshReplicas - 1) == changeCount && directory.complete();
}

} // namespace

int main() {
  LibraryPeer record(qurvelbench::Setup{1, 8});
  record.resyncPrepare(freshReplicas);
  Names const names(64);
  LibraryResync directory(names);
  directory.prepare();
  if (!workBegins(record, directory)) {
    std::fprintf(stderr, "the work did not arrive\n");
    return 1;
  }
  return 0;
}
