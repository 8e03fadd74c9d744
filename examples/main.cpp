// The example program: the library at work between two processes, in two scenes.
//
// The record scenes (Records.cpp) replicate a record of each of three PHY modules: a sender changes
// it, a receiver's reactor prints each change as it arrives, and both copies end equal.
//
// The directory scene (Directory.cpp) mirrors a BcmStatusDir of a thousand status records: a
// consumer that connects late receives the whole directory, then the live changes, closes its
// connection in the middle of them and reconnects, and ends equal to the producer.
//
//   qurvel_example              both scenes
//   qurvel_example records      the record scenes only
//   qurvel_example directory    the directory scene only
//
// It exits with 1 when any copy differs from its original.
#include "Example.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  // Two processes share this output: each line goes out whole, in the order they agree on.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string const only = argc > 1 ? argv[1] : "";
  if (argc > 2 || (only != "" && only != "records" && only != "directory")) {
    std::fprintf(stderr, "usage: %s [records|directory]\n", argv[0]);
    return 2;
  }
  bool ok = true;
  if (only != "directory") ok = example::recordScenes();
  if (ok && only == "") std::printf("\n");
  if (ok && only != "records") ok = example::directoryScene();
  return ok ? 0 : 1;
}
