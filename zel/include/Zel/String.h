// The framework's strings: String8 (a byte string) and Name (the key of every directory).
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace Zel {

class Entity;
class ZelType;

// 32-bit FNV-1a over the bytes; the hash of every name-keyed map.
std::uint32_t stringHash(std::string_view bytes);

// The bits of `value` in reverse order; directory buckets are the top bits of the reversed hash.
// Every lookup reverses a hash: neighbouring bits, pairs, nibbles, bytes and halves swap places.
constexpr std::uint32_t bitReverse(std::uint32_t value) {
  value = ((value >> 1) & 0x55555555u) | ((value & 0x55555555u) << 1);
  value = ((value >> 2) & 0x33333333u) | ((value & 0x33333333u) << 2);
  value = ((value >> 4) & 0x0f0f0f0fu) | ((value & 0x0f0f0f0fu) << 4);
  value = ((value >> 8) & 0x00ff00ffu) | ((value & 0x00ff00ffu) << 8);
  return (value >> 16) | (value << 16);
}

class String8 {
public:
  // A position in a text, for the parsers.
  using IteratorConst = std::string::const_iterator;

  // Builds a string that arrives in pieces: it knows how many bytes it still expects.
  class Iterator {
  public:
    Iterator() = default;
    explicit Iterator(std::size_t expectedSize) : expected_(expectedSize), started_(true) {
      bytes_.reserve(std::min(expectedSize, maxReserve));
    }

    // True once the first piece announced the whole size.
    bool started() const { return started_; }
    bool expectingBytes() const { return started_ && bytes_.size() < expected_; }
    std::size_t expectedSize() const { return expected_; }
    std::size_t remaining() const { return expected_ - bytes_.size(); }
    std::string const& received() const { return bytes_; }

    void expectedSizeIs(std::size_t size) {
      expected_ = size;
      started_ = true;
      bytes_.clear();
      bytes_.reserve(std::min(size, maxReserve));
    }
    // Appends at most remaining() bytes; returns how many were taken.
    std::size_t append(char const* data, std::size_t size) {
      std::size_t const taken = size < remaining() ? size : remaining();
      bytes_.append(data, taken);
      return taken;
    }

  private:
    // The announced size comes from a peer: memory grows with the bytes that really arrive.
    static constexpr std::size_t maxReserve = 64 * 1024;

    std::string bytes_;
    std::size_t expected_ = 0;
    bool started_ = false;
  };

  String8() = default;
  String8(char const* text) : bytes_(text ? text : "") {}
  String8(char const* data, std::size_t size) : bytes_(data, size) {}
  String8(std::string text) : bytes_(std::move(text)) {}
  String8(std::string_view text) : bytes_(text) {}
  explicit String8(Iterator const& complete) : bytes_(complete.received()) {}

  std::string const& stdString() const { return bytes_; }
  char const* charPtr() const { return bytes_.c_str(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  IteratorConst begin() const { return bytes_.begin(); }
  IteratorConst end() const { return bytes_.end(); }
  operator std::string_view() const { return bytes_; }

  std::uint32_t hash() const { return stringHash(bytes_); }

  String8& operator+=(String8 const& more) {
    bytes_ += more.bytes_;
    return *this;
  }
  friend String8 operator+(String8 left, String8 const& right) { return left += right; }

  friend bool operator==(String8 const&, String8 const&) = default;
  friend std::strong_ordering operator<=>(String8 const& a, String8 const& b) { return a.bytes_ <=> b.bytes_; }
  friend std::ostream& operator<<(std::ostream& out, String8 const& s) { return out << s.bytes_; }

private:
  std::string bytes_;
};

// A record or directory name, with its hash computed once. The text is kept inside the name: a
// short one (as almost every record's is) takes no heap at all.
class Name {
public:
  Name() : hash_(emptyHash()) {}
  Name(char const* text) : Name(String8(text)) {}
  Name(std::string text) : Name(String8(std::move(text))) {}
  Name(String8 text) : text_(std::move(text)), hash_(text_.hash()) {}

  String8 const& string() const { return text_; }
  std::string const& stdString() const { return text_.stdString(); }
  char const* charPtr() const { return text_.charPtr(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  std::uint32_t hash() const { return hash_; }

  friend bool operator==(Name const& a, Name const& b) { return a.hash_ == b.hash_ && a.text_ == b.text_; }
  friend std::strong_ordering operator<=>(Name const& a, Name const& b) { return a.text_ <=> b.text_; }
  friend std::ostream& operator<<(std::ostream& out, Name const& n) { return out << n.text_; }

  // The type object of Name, made on first use.
  static ZelType* _fwkType();

private:
  friend class Entity;
  // For an entity that kept its name's hash: `hash` is text.hash().
  Name(String8 text, std::uint32_t hash) : text_(std::move(text)), hash_(hash) {}

  static std::uint32_t emptyHash();

  String8 text_;
  std::uint32_t hash_;
};

} // namespace Zel
