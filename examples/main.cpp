// The example program: the library at work between two processes, in three scenes.
//
// The record scenes (Records.cpp) replicate a record of each of three PHY modules: a sender changes
// it, a receiver's reactor prints each change as it arrives, and both copies end equal.
//
// The directory scene (Directory.cpp) mirrors a BcmStatusDir of a thousand status records: a
// consumer that connects late receives the whole directory, then the live changes, closes its
// connection in the middle of them and reconnects, and ends equal to the producer.
//
// The pointer-directory scene (Pointers.cpp) mirrors a BcmStatusDir and a BcmStatusPtrDir that
// references some of its records: the consumer's pointer directory files the consumer's own copies,
// follows the references removed and the records deleted, and is resynchronised across a reconnect.
//
//   qurvel_example              every scene
//   qurvel_example records      the record scenes only
//   qurvel_example directory    the directory scene only
//   qurvel_example pointers     the pointer-directory scene only
//
// It exits with 1 when any copy differs from its original.
#include "Example.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  // Two processes share this output: each line goes out whole, in the order they agree on.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::string const only = argc > 1 ? argv[1] : "";
  if (argc > 2 || (only != "" && only != "records" && only != "directory" && only != "pointers")) {
    std::fprintf(stderr, "usage: %s [records|directory|pointers]\n", argv[0]);
    return 2;
  }
  bool ok = true;
  if (only == "" || only == "records") ok = example::recordScenes();
  if (ok && only == "") std::printf("\n");
  if (ok && (only == "" || only == "directory")) ok = example::directoryScene();
  if (ok && only == "") std::printf("\n");
  if (ok && (only == "" || only == "pointers")) ok = example::pointerScene();
  return ok ? 0 : 1;
}
