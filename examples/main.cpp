// The example program: two processes joined by a socket pair. The parent writes attribute records to
// its attribute-log output; the child reads them from its input and prints each one it applies.
#include <Zel/Connection.h>
#include <Zel/NboAttrLog.h>
#include <Zel/Ptr.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

using namespace Zel;

constexpr AttributeId speedId = 391;
constexpr AttributeId linkUpId = 392;
constexpr AttributeId doneId = 393;
constexpr std::uint64_t recordId = 5;

int runWriter(int fd) {
  Ptr<NboAttrLog::Out> out = NboAttrLog::Out::outIs("reader");
  ByteConnection::fdSinkIs(*out, fd);
  std::printf("writer: output holds %u reference(s)\n", out->references());
  std::fflush(stdout);

  struct Change {
    AttributeId id;
    std::uint32_t value;
  };
  Change const changes[] = {{speedId, 10000}, {linkUpId, 1}, {speedId, 25000}, {linkUpId, 0}, {doneId, 0}};
  for (Change const& change : changes) {
    out->nextHeaderIs(NboAttrLog::MsgHeader{recordId, change.id, 0, 4, 0, 0});
    out << Connection::Out::beginToken << change.value << Connection::Out::endToken;
  }
  while (out->pendingBytes() != 0) {
    pollfd ready{fd, POLLOUT, 0};
    ::poll(&ready, 1, 100);
    out->flush();
  }
  return 0;
}

int runReader(int fd) {
  Ptr<NboAttrLog::Out> out = NboAttrLog::Out::outIs("writer");
  Ptr<NboAttrLog::In> in = out->reverseLog();
  std::uint32_t speed = 0;
  std::uint32_t linkUp = 0;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0) return 1;
    if (ByteConnection::fdReceive(*in, fd) < 0 && !in->frameReady()) return 1;
    while (in->frameReady()) {
      NboAttrLog::MsgHeader const header = in->frameBegin();
      std::uint32_t const value = in->nextU32();
      in->frameEnd();
      if (header.attrId == doneId) return 0;
      std::uint32_t& attribute = header.attrId == speedId ? speed : linkUp;
      if (attribute == value) continue;
      attribute = value;
      std::printf("reader: entity %llu attribute %d is now %u\n",
                  static_cast<unsigned long long>(header.entityId), header.attrId, value);
    }
  }
}

} // namespace

int main() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 1;
  for (int fd : fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::fflush(stdout);
  pid_t const child = ::fork();
  if (child < 0) return 1;
  if (child == 0) {
    ::close(fds[0]);
    int const code = runReader(fds[1]);
    std::fflush(stdout);
    ::_exit(code);
  }
  ::close(fds[1]);
  int const written = runWriter(fds[0]);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  bool const ok = written == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::printf("%s\n", ok ? "replicated" : "replication failed");
  return ok ? 0 : 1;
}
