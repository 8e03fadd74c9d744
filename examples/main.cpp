// The example program: a SerdesConfig built in one process is replicated to a second process over
// a socket pair. The first process changes it; the second prints each change it applies.
#include <HwQurvelTypes.h>

#include <Zel/Testing/AttrLogTesting.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

using namespace Zel;
using Hardware::Qurvel::SerdesConfig;
using Hardware::Qurvel::SerdesDriveParams;

// One end of the connection: an attribute-log output on the socket and its demultiplexer.
using End = Testing::SocketEnd;

// Prints what the receiving record applies.
struct Printer : SerdesConfig::Notifiee {
  int changes = 0;
  void onOverrideAttenuation() override {
    ++changes;
    auto const record = Ptr<SerdesConfig const>(static_cast<SerdesConfig const*>(notifierRaw()));
    std::printf("receiver: overrideAttenuation is now %s\n", record->overrideAttenuation() ? "true" : "false");
    std::fflush(stdout);
  }
};

int runReceiver(int fd) {
  End end(fd, 1);
  Ptr<SerdesConfig> const record(new SerdesConfig(true, false, SerdesDriveParams(1, 2, 3), SerdesDriveParams(4, 5, 6)));
  Ptr<Printer> const printer(new Printer);
  printer->isRegisteredNotifieeIs(true);
  printer->notifierIs(Ptr<PtrInterface const>(record));
  end.demux->mountIs(Ptr<Entity>(record));
  return end.runUntil([&] { return printer->changes == 3; }, std::chrono::seconds(5)) ? 0 : 1;
}

int runSender(int fd) {
  End end(fd, 0);
  Ptr<SerdesConfig> const record(new SerdesConfig(true, false, SerdesDriveParams(1, 2, 3), SerdesDriveParams(4, 5, 6)));
  end.demux->mountIs(Ptr<Entity>(record));
  // The receiver's mount sends its state first; change only after it arrived.
  if (!end.runUntil([&] { return end.demux->recordsHandled() != 0; }, std::chrono::seconds(5))) return 1;
  for (bool value : {true, false, true}) {
    std::printf("sender: overrideAttenuationIs(%s)\n", value ? "true" : "false");
    std::fflush(stdout);
    record->overrideAttenuationIs(value);
    end.runUntil([&] { return end.out->pendingBytes() == 0; }, std::chrono::seconds(5));
  }
  return 0;
}

} // namespace

int main() {
  int fds[2];
  if (!Zel::Testing::socketPairIs(fds)) return 1;
  std::fflush(stdout);
  pid_t const child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(fds[0]);
    int const code = runReceiver(fds[1]);
    std::fflush(stdout);
    ::_exit(code);
  }
  ::close(fds[1]);
  int const sent = runSender(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  bool const ok = sent == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%s\n", ok ? "replicated" : "replication failed");
  return ok ? 0 : 1;
}
