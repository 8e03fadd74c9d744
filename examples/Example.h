// What the example's scenes share: the text of a record's attributes, and the line channel on which
// the two processes of a scene tell each other where they are.
#pragma once

#include <Zel/Entity.h>
#include <Zel/GenericIf.h>
#include <Zel/Text.h>
#include <Zel/Type.h>

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace example {

// How long a scene waits for the other process before it gives up.
constexpr std::chrono::seconds timeLimit(20);

// The scenes, each between two processes of its own; each returns whether both ended equal.
bool recordScenes();
bool directoryScene();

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

} // namespace example
