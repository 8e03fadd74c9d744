#include <Zel/Exception.h>
#include <Zel/LineBlocks.h>
#include <Zel/Notifiee.h>
#include <Zel/Ptr.h>

#include <atomic>
#include <new>

namespace Zel {

constinit ThreadSafeSwitch VFPtrInterface::enableThreadSafePointers;

ThreadSafeSwitch& ThreadSafeSwitch::operator=(bool on) {
  if (on && !on_) PassHolds::runningHoldsAll();
  on_ = on;
  return *this;
}

// Objects of whole cache lines come from line blocks (LineBlocks.h), any other from the global heap.
void* PtrInterface::operator new(std::size_t size) {
  return LineBlocks::serves(size) ? LineBlocks::take(size) : ::operator new(size);
}

// The size is a hint to the global allocator; a compiler without sized deallocation (clang++ before
// 19 unless asked with -fsized-deallocation) declares only the unsized form.
void VFPtrInterface::operator delete(void* storage, std::size_t size) noexcept {
#if defined(__cpp_sized_deallocation)
  ::operator delete(storage, size);
#else
  (void)size;
  ::operator delete(storage);
#endif
}

void PtrInterface::operator delete(void* storage, std::size_t size) noexcept {
  if (LineBlocks::serves(size) && LineBlocks::give(storage)) return;
  VFPtrInterface::operator delete(storage, size);
}

PtrInterface::~PtrInterface() = default;

void PtrInterface::hasNotificationActiveIs(bool active) { notificationActiveBitIs(active); }

unsigned int PtrInterface::zelAuditErrors(unsigned int) const { return 0; }

unsigned int PtrInterface::auditErrors(unsigned int) const { return 0; }

void PtrInterface::zeroReferencesIs(bool) {}

ZelType const* PtrInterface::fwkType() const { return _fwkType(); }

void PtrInterface::notificationActiveBitIs(bool active) {
  if (active) {
    updateWord(0, notificationActiveBit);
  } else {
    updateWord(notificationActiveBit, 0);
  }
}

void PtrInterface::zelMarkedForDeletionIs(bool marked) {
  if (marked) {
    updateWord(0, markedForDeletionBit);
  } else {
    updateWord(markedForDeletionBit, 0);
  }
}

void PtrInterface::referencesLeak() {
  PassHolds::holdIfAhead(this);
  updateWord(0, leakedBit);
}

void PtrInterface::updateWord(std::uint32_t clear, std::uint32_t set) const {
  if (enableThreadSafePointers) {
    std::uint32_t old = word_.load(std::memory_order_relaxed);
    while (!word_.compare_exchange_weak(old, (old & ~clear) | set, std::memory_order_acq_rel)) {
    }
  } else {
    word_.store((word_.load(std::memory_order_relaxed) & ~clear) | set, std::memory_order_relaxed);
  }
}

void PtrInterface::referencesIncAtomic() const { word_.fetch_add(1, std::memory_order_relaxed); }

void PtrInterface::referencesDecAtomic() const {
  if (((word_.fetch_sub(1, std::memory_order_acq_rel) - 1) & freeTestMask) == 0) handleZeroReferences();
}

void PtrInterface::handleZeroReferences() const {
  // A reactor that a notification pass still has ahead goes when the pass leaves it.
  if (PassHolds::holdIfAhead(this)) return;
  auto* self = const_cast<PtrInterface*>(this);
  // A guard reference: counted pointers made by the zero-reference reactors must not bring the
  // count to zero a second time.
  referencesInc();
  try {
    self->zeroReferencesIs(true);
  } catch (...) {
    // The object goes whatever its reactors did.
  }
  std::uint32_t const now = countDropped();
  // A reactor that kept a reference keeps the object alive; its last release comes back here.
  if ((now & freeTestMask) == 0) {
    // Dying: a count that the destructors take and drop again must never start a second destruction.
    referencesInc();
    delete self;
  }
}

// PtrInterface::_fwkType() is defined with the framework's other type objects (Builtin.cpp).

void throwNullValidPtr() { throwRangeException("null ValidPtr"); }

namespace {
std::atomic<unsigned long> forcedPointerAccesses{0};
}

void forcePointerAccessH(void const*) { forcedPointerAccesses.fetch_add(1, std::memory_order_relaxed); }

unsigned long forcePointerAccessCount() { return forcedPointerAccesses.load(std::memory_order_relaxed); }

} // namespace Zel
