// Counted objects and the counted pointer.
//
// Every framework object carries one 32-bit reference word:
//   bits 0-28   the reference count proper (mask 0x1fffffff)
//   bit  29     notification active (0x20000000)
//   bit  30     leaked: the object is never freed (referencesLeak)
//   bit  31     marked for deletion (set and cleared only by zelMarkedForDeletionIs)
// An object is freed when the bits outside 0x20000000 and the top bit, that is (word & 0x5fffffff),
// reach zero. Marking an object for deletion therefore never frees it, and a leaked object's word
// never passes that test.
//
// Counts change by one. They change atomically only while VFPtrInterface::enableThreadSafePointers is
// set. That makes counted pointers safe to copy and drop across threads; the rest of the framework
// (notification passes, the attribute log, the type registry) keeps process-wide state unlocked and
// is meant to be driven from one thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace Zel {

class ZelType;

// The switch of atomic counts: read as a plain flag. Turning it on first has the notification pass
// running on this thread count the reactors it has ahead, whose last counts may go on other threads
// from then on (PassHolds, Notifiee.h).
class ThreadSafeSwitch {
public:
  constexpr ThreadSafeSwitch() = default;
  ThreadSafeSwitch(ThreadSafeSwitch const&) = delete;
  [[gnu::always_inline]] operator bool() const { return on_; }
  ThreadSafeSwitch& operator=(bool on);

private:
  bool on_ = false;
};

class VFPtrInterface {
public:
  // Process-wide switch: when set, reference counts change with atomic operations.
  static ThreadSafeSwitch enableThreadSafePointers;

  static void operator delete(void* storage, std::size_t size) noexcept;

protected:
  VFPtrInterface() = default;
  virtual ~VFPtrInterface() = default;
};

class PtrInterface : public VFPtrInterface {
public:
  static constexpr std::uint32_t countMask = 0x1fffffffu;
  static constexpr std::uint32_t notificationActiveBit = 0x20000000u;
  static constexpr std::uint32_t leakedBit = 0x40000000u;
  static constexpr std::uint32_t markedForDeletionBit = 0x80000000u;
  static constexpr std::uint32_t freeTestMask = 0x5fffffffu;

  class NotifieeConst;
  class Notifiee;

  static void* operator new(std::size_t size);
  // The pair of operator new (out of line, so that the compiler sees matching allocation functions).
  static void operator delete(void* storage, std::size_t size) noexcept;

  PtrInterface(PtrInterface const&) = delete;
  PtrInterface& operator=(PtrInterface const&) = delete;

  // Head of the table, in this order.
  virtual void hasNotificationActiveIs(bool active);
  virtual unsigned int zelAuditErrors(unsigned int level) const;
  virtual unsigned int auditErrors(unsigned int level) const;
  // Called when the last reference goes, while a guard reference keeps the object alive.
  virtual void zeroReferencesIs(bool zero);
  virtual ZelType const* fwkType() const;
  ~PtrInterface() override;

  static ZelType* _fwkType();

  std::uint32_t referenceWord() const { return word_.load(std::memory_order_relaxed); }
  std::uint32_t references() const { return referenceWord() & countMask; }
  bool hasNotificationActive() const { return referenceWord() & notificationActiveBit; }
  bool zelMarkedForDeletion() const { return referenceWord() & markedForDeletionBit; }
  void zelMarkedForDeletionIs(bool marked);

  // The object is never freed: type objects and other process-long state.
  // (A notification pass that has the object ahead counts it first: its count frees nothing now.)
  void referencesLeak();
  bool referencesLeaked() const { return referenceWord() & leakedBit; }

  // Inline and small: every counted-pointer copy runs them. The atomic forms are out of line, so
  // that the plain ones stay a few instructions; forced inline, as a large unit's inliner would
  // otherwise keep the calls.
  [[gnu::always_inline]] void referencesInc() const {
    if (enableThreadSafePointers) [[unlikely]] {
      referencesIncAtomic();
      return;
    }
    word_.store(word_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  [[gnu::always_inline]] void referencesDec() const {
    if (enableThreadSafePointers) [[unlikely]] {
      referencesDecAtomic();
      return;
    }
    std::uint32_t const now = word_.load(std::memory_order_relaxed) - 1;
    word_.store(now, std::memory_order_relaxed);
    if ((now & freeTestMask) == 0) [[unlikely]] handleZeroReferences();
  }

protected:
  PtrInterface() = default;

  // Sets or clears the notification-active bit; for the base rule of hasNotificationActiveIs.
  void notificationActiveBitIs(bool active);

private:
  void updateWord(std::uint32_t clear, std::uint32_t set) const;
  void handleZeroReferences() const;
  void referencesIncAtomic() const;
  void referencesDecAtomic() const;
  // Takes one reference off the word; the word after it.
  std::uint32_t countDropped() const {
    if (enableThreadSafePointers) return word_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    std::uint32_t const now = word_.load(std::memory_order_relaxed) - 1;
    word_.store(now, std::memory_order_relaxed);
    return now;
  }

  // Alone in its word: a derived class's first small members take the rest.
  mutable std::atomic<std::uint32_t> word_{notificationActiveBit};
};

template <class T>
class Ptr {
public:
  using element_type = T;

  Ptr() noexcept = default;
  Ptr(std::nullptr_t) noexcept {}
  [[gnu::always_inline]] Ptr(T* object) noexcept : object_(object) { acquire(); }
  [[gnu::always_inline]] Ptr(Ptr const& other) noexcept : object_(other.object_) { acquire(); }
  Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(Ptr<U> const& other) noexcept : object_(other.ptr()) {
    acquire();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ptr(Ptr<U>&& other) noexcept : object_(other.release()) {}
  [[gnu::always_inline]] ~Ptr() { releaseHeld(); }

  Ptr& operator=(Ptr const& other) noexcept {
    // Take the new reference before the old one goes: the old object may own the new one.
    Ptr keep(other);
    swap(keep);
    return *this;
  }
  Ptr& operator=(Ptr&& other) noexcept {
    Ptr keep(std::move(other));
    swap(keep);
    return *this;
  }
  Ptr& operator=(T* object) noexcept {
    Ptr keep(object);
    swap(keep);
    return *this;
  }
  Ptr& operator=(std::nullptr_t) noexcept {
    Ptr keep;
    swap(keep);
    return *this;
  }

  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  T* ptr() const noexcept { return object_; }
  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  bool operator!() const noexcept { return object_ == nullptr; }

  void swap(Ptr& other) noexcept { std::swap(object_, other.object_); }

  // Gives up the held reference without dropping it.
  T* release() noexcept { return std::exchange(object_, nullptr); }

  template <class U>
  bool operator==(Ptr<U> const& other) const noexcept {
    return static_cast<void const*>(object_) == static_cast<void const*>(other.ptr());
  }
  template <class U>
  bool operator==(U const* other) const noexcept {
    return static_cast<void const*>(object_) == static_cast<void const*>(other);
  }
  bool operator==(std::nullptr_t) const noexcept { return object_ == nullptr; }

private:
  [[gnu::always_inline]] void acquire() const noexcept {
    if (object_) static_cast<PtrInterface const*>(object_)->referencesInc();
  }
  [[gnu::always_inline]] void releaseHeld() noexcept {
    if (T* object = std::exchange(object_, nullptr)) static_cast<PtrInterface const*>(object)->referencesDec();
  }

  T* object_ = nullptr;
};

template <class To, class From>
Ptr<To> dynamicPtrCast(Ptr<From> const& from) {
  return Ptr<To>(dynamic_cast<To*>(from.ptr()));
}

// A dynamic_cast that tries the exact type first. The type_info objects of one type compare by
// address, where a dynamic_cast walks the hierarchy and compares type names as text.
template <class To, class From>
To* exactFirstCast(From* from) {
  if (!from) return nullptr;
  if (typeid(*from) == typeid(To)) return static_cast<To*>(from);
  return dynamic_cast<To*>(from);
}

template <class To, class From>
Ptr<To> staticPtrCast(Ptr<From> const& from) {
  return Ptr<To>(static_cast<To*>(from.ptr()));
}

template <class To, class From>
Ptr<To> constPtrCast(Ptr<From> const& from) {
  return Ptr<To>(const_cast<To*>(from.ptr()));
}

[[noreturn]] void throwNullValidPtr();

// A counted pointer that is never null: building one from null raises RangeException "null ValidPtr".
template <class T>
class ValidPtr : public Ptr<T> {
public:
  ValidPtr(Ptr<T> const& from) : Ptr<T>(from) {
    if (!from) throwNullValidPtr();
  }
  ValidPtr(T* from) : Ptr<T>(from) {
    if (!from) throwNullValidPtr();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ValidPtr(Ptr<U> const& from) : Ptr<T>(from) {
    if (!from) throwNullValidPtr();
  }
};

// Forces the named member-function pointer to be kept by the linker. Its only observable effect is
// the count of calls, which tests read.
void forcePointerAccessH(void const* memberFunctionPointer);
unsigned long forcePointerAccessCount();

} // namespace Zel
