#pragma once
// The process allocator of the core's long-lived records (the app, surface records and
// configuration handles): the C allocator, or, in a build with KAVRO_CHECKING_ALLOCATOR (never
// together with AddressSanitizer, which does this job itself), a checking allocator that stops
// the process when it finds damaged memory: a footer written after each block is checked when
// the block is freed, and freed blocks are filled with a pattern and kept in a quarantine whose
// pattern is checked when they leave it (and by `checkQuarantine`).
//
// Threads: any; the quarantine has its own mutex.

#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace corvath::app {

// Panic texts are formatted into a buffer of this size; a longer text is cut there and
// "(msg truncated)" appended.
inline constexpr size_t kPanicBufferSize = 4096;
std::string truncatePanicMessage(std::string_view text);

class CheckingAllocator {
 public:
  // Blocks up to this size come from the small-block buckets (their footers name the bucket).
  static constexpr size_t kSmallBlock = 128;
  static constexpr size_t kQuarantine = 64;

  static void* alloc(size_t len, size_t align);
  static void free(void* p);
  // Checks every quarantined block's fill pattern now.
  static void checkQuarantine();
  // Checks and gives back every quarantined block (at the end of a run).
  static void releaseQuarantine();
};

void* processAlloc(size_t len, size_t align);
void processFree(void* p);

template <typename T, typename... Args>
T* processNew(Args&&... args) {
  void* mem = processAlloc(sizeof(T), alignof(T));
  if (mem == nullptr) return nullptr;
  // A constructor that runs out of memory is the same failure as the record's own allocation.
  try {
    return new (mem) T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  } catch (...) {
    processFree(mem);
    throw;
  }
  processFree(mem);
  return nullptr;
}

template <typename T>
void processDelete(T* p) {
  if (p == nullptr) return;
  p->~T();
  processFree(p);
}

}  // namespace corvath::app
