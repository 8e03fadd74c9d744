// What the example's scenes share: the text of a record's attributes, the wording of their lists of
// changes, and the line channel on which the two processes of a scene tell each other where they are.
#pragma once

#include <Zel/Entity.h>
#include <Zel/FdConnector.h>
#include <Zel/GenericIf.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace example {

// How long a scene waits for the other process before it gives up.
constexpr std::chrono::seconds timeLimit(20);

// The scenes, each between two processes of its own; each returns whether both ended equal.
bool recordScenes();
bool directoryScene();
bool pointerScene();

// Every attribute of a record, by name, in its text form (valueToStrep's), read through the record's
// reflection handle.
using Texts = std::map<std::string, std::string>;

inline Texts textsOf(Zel::Entity& record) {
  Texts texts;
  Zel::Ptr<Zel::GenericIf> const handle = Zel::ZelType::genericIf(&record, true);
  for (Zel::Ptr<Zel::ZelAttr> const& attr : record.fwkType()->type_Attr()->attrs()) {
    try {
      Zel::GenericIf::AttributeOp const get(attr->id(), Zel::GenericIf::AttributeOp::get);
      Zel::Ptr<Zel::GenericIf> const value = handle->attributeOp(get, nullptr, nullptr);
      texts[attr->name().stdString()] = value ? value->strRep().stdString() : "null";
    } catch (Zel::UnknownAttrException const&) {
      // The framework's adapter slot, which holds no value.
    }
  }
  return texts;
}

// "QurvelStatus 'et1'": the record's type and name.
inline std::string describe(Zel::Entity& record) {
  return record.fwkType()->bareName().stdString() + " " + Zel::valueToStrep(record.name()).stdString();
}

// "a, b and c".
inline std::string listed(std::vector<std::string> const& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  }
  return text;
}

// "et1, et2 and et3", "et2, et3, et4, et5 and 995 more": at most four names.
inline std::string namesSaid(std::vector<std::string> const& names) {
  if (names.size() <= 4) return listed(names);
  std::vector<std::string> shown(names.begin(), names.begin() + 4);
  shown.push_back(std::to_string(names.size() - 4) + " more");
  return listed(shown);
}

// The parts of a change, "a; b", or "nothing changed".
inline std::string partsSaid(std::vector<std::string> const& parts) {
  if (parts.empty()) return "nothing changed";
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : "; ") + parts[i];
  return text;
}

// One direction of a pipe between the two processes, a line at a time. Lines are short words ("ready",
// "seen") or the text of attributes.
class Channel {
public:
  explicit Channel(int fd) : fd_(fd) {}
  ~Channel() { ::close(fd_); }
  Channel(Channel const&) = delete;
  Channel& operator=(Channel const&) = delete;

  void write(std::string const& line) { bytesWrite(line + "\n"); }
  // Many lines at once, each ended by a newline.
  void bytesWrite(std::string const& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      ssize_t const n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // the other process has gone: it reports its own failure
      done += static_cast<std::size_t>(n);
    }
  }
  // Waits for the next line; false at the end of the pipe.
  bool read(std::string& line) {
    for (;;) {
      std::size_t const eol = buffer_.find('\n', scanned_);
      if (eol != std::string::npos) {
        line.assign(buffer_, 0, eol);
        buffer_.erase(0, eol + 1);
        scanned_ = 0;
        return true;
      }
      scanned_ = buffer_.size();
      char chunk[64 * 1024];
      ssize_t const n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Whether read() would return at once: a line is here, or the pipe has bytes or has ended.
  bool ready() {
    if (buffer_.find('\n', scanned_) != std::string::npos) return true;
    pollfd readable{fd_, POLLIN, 0};
    return ::poll(&readable, 1, 0) > 0;
  }
  // Reads the next line and tells whether it is `expected`.
  bool expect(std::string const& expected) {
    std::string line;
    return read(line) && line == expected;
  }

private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

// One connection of a scene: the library's connector on one end of a socket pair. The socket is
// closed when the link goes.
class Link {
public:
  Link(int socket, unsigned side) : socket_(socket), connector_(new Zel::NboAttrLog::FdConnector(socket, side)) {}
  ~Link() {
    connector_.reset();
    ::close(socket_);
  }
  Link(Link const&) = delete;
  Link& operator=(Link const&) = delete;

  Zel::NboAttrLog::FdConnector& connector() { return *connector_; }
  Zel::Ptr<Zel::NboAttrLog::Demuxer> const& demuxer() const { return connector_->demuxer(); }
  // Polls until every flow-out pass has finished and every byte went out.
  bool sent() {
    return connector_->runUntil([&] { return connector_->demuxer()->flowOutCount() == 0; }, timeLimit);
  }
  // Polls, sending and receiving, until the producer says on `from` that it has sent everything; then
  // handles every record that has arrived (they all have, by then).
  bool receivedAll(Channel& from) {
    if (!connector_->runUntil([&] { return from.ready(); }, timeLimit) || !from.expect("sent")) return false;
    while (connector_->receive() != 0) {
    }
    return true;
  }

private:
  int socket_;
  std::unique_ptr<Zel::NboAttrLog::FdConnector> connector_;
};

// The two pipes between the processes of a scene: to the other one and from it. Each process writes a
// line when it is done with a step, and the other waits for it: so the two processes' lines come out
// in the order of the steps.
struct Pipes {
  Channel& to;
  Channel& from;
};

// A scene's two processes: the consumer in a forked child, the producer here, joined by a socket pair
// and a second one for the consumer's reconnect (each gets its own ends of both), and by a pipe each
// way. Whether the producer found the two equal and the consumer exited with 0; the scene's first
// line tells who plays (`cast`, after "its child"), and its last one a failure.
inline bool playedInTwoProcesses(char const* scene, char const* cast,
                                 std::function<int(int first, int second, Pipes pipes)> const& consumer,
                                 std::function<bool(int first, int second, Pipes pipes)> const& producer) {
  int first[2];
  int second[2];
  int toProducer[2];
  int toConsumer[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, first) != 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, second) != 0 ||
      ::pipe(toProducer) != 0 || ::pipe(toConsumer) != 0) {
    return false;
  }
  std::printf("Two processes joined by a socket pair, and later by a second one: the producer (pid %d) and the "
              "consumer, its child%s.\n",
              int(::getpid()), cast);
  pid_t const child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    for (int fd : {first[0], second[0], toProducer[0], toConsumer[1]}) ::close(fd);
    int code = 0;
    {
      Channel to(toProducer[1]);
      Channel from(toConsumer[0]);
      code = consumer(first[1], second[1], Pipes{to, from});
    }
    ::_exit(code);
  }
  for (int fd : {first[1], second[1], toProducer[1], toConsumer[0]}) ::close(fd);
  bool equal = false;
  {
    Channel to(toConsumer[1]);
    Channel from(toProducer[0]);
    equal = producer(first[0], second[0], Pipes{to, from});
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  bool const ok = equal && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) std::printf("the %s failed\n", scene);
  return ok;
}

} // namespace example
