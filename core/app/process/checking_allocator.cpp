/*
 * Surrounds each block with a header holding its size and allocation stack and a footer of known
 * bytes, so damage can be found later from the user pointer alone. Freeing checks the footer,
 * fills the block and queues it; the oldest block is checked and returned to the C allocator once
 * the queue is over its limit. The mutex guards only the queue, and any damage found ends in a
 * panic. processAlloc and processFree choose between this and the plain C allocator at build time.
 */
#include "core/app/process/checking_allocator.h"

#include <execinfo.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "core/support/panic.h"

namespace corvath::app {

namespace {

constexpr uint64_t kHeaderMagic = 0x6b61767261686472ULL;
constexpr uint8_t kFooterByte = 0xFD, kBucketFooterByte = 0xFB, kFreedByte = 0xDF;
constexpr size_t kFooterSize = 16;
constexpr int kTraceFrames = 16;

// Precedes every block (the user pointer is aligned after it).
struct Header {
  uint64_t magic;
  size_t len;
  size_t align;
  size_t offset;  // from the allocation's start to the user pointer
  int frames;
  void* trace[kTraceFrames];
};

std::string hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

std::string traceText(void* const* frames, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += "\n  ";
    out += hex(frames[i]);
  }
  return out;
}

Header* headerOf(void* user) { return reinterpret_cast<Header*>(static_cast<uint8_t*>(user) - sizeof(Header)); }
// A length of 128 gets the bucket byte and 129 the other; writing and checking both go through
// here, so they agree.
uint8_t footerByte(size_t len) { return len <= CheckingAllocator::kSmallBlock ? kBucketFooterByte : kFooterByte; }

[[noreturn]] void fail(const std::string& text) { panic(truncatePanicMessage(text)); }

void checkFooter(void* user) {
  Header* h = headerOf(user);
  // The footer starts directly after the last user byte, without padding, so a write one past the
  // end is noticed.
  const uint8_t* footer = static_cast<uint8_t*>(user) + h->len;
  const uint8_t want = footerByte(h->len);
  for (size_t i = 0; i < kFooterSize; ++i) {
    if (footer[i] == want) continue;
    fail(std::string(h->len <= CheckingAllocator::kSmallBlock ? "corrupted footer metadata in bucket at "
                                                              : "corrupted footer metadata at ") +
         hex(footer + i));
  }
}

void checkFreed(void* user) {
  Header* h = headerOf(user);
  const uint8_t* b = static_cast<uint8_t*>(user);
  for (size_t i = 0; i < h->len; ++i) {
    if (b[i] == kFreedByte) continue;
    // This is the stack that found the damage, not the one that wrote it; the header still holds
    // the allocating stack.
    void* now[kTraceFrames];
    const int n = backtrace(now, kTraceFrames);
    fail("write after free at " + hex(b + i) + "\noriginal alloc of " + hex(user) + " len=" + std::to_string(h->len) +
         " align=" + std::to_string(h->align) + ": " + traceText(h->trace, h->frames) + "\nstack trace:" +
         traceText(now, n));
  }
}

std::mutex g_mu;
std::deque<void*> g_quarantine;

void release(void* user) {
  Header* h = headerOf(user);
  std::free(reinterpret_cast<uint8_t*>(user) - h->offset);
}

}  // namespace

std::string truncatePanicMessage(std::string_view text) {
  if (text.size() <= kPanicBufferSize) return std::string(text);
  std::string out(text.substr(0, kPanicBufferSize));
  out += "(msg truncated)";
  return out;
}

void* CheckingAllocator::alloc(size_t len, size_t align) {
  // The header sits right before the user pointer, so that pointer must be aligned for the header
  // too.
  if (align < alignof(Header)) align = alignof(Header);
  const size_t total = sizeof(Header) + align + len + kFooterSize;
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(total));
  if (raw == nullptr) return nullptr;
  uintptr_t user = reinterpret_cast<uintptr_t>(raw) + sizeof(Header);
  // The mask needs a power of two. With a 168-byte header, align 64 and raw at 0x1000, 0x10a8
  // rounds up to 0x10c0 and offset becomes 192, which release subtracts to recover raw.
  user = (user + align - 1) & ~(uintptr_t{align} - 1);
  Header* h = reinterpret_cast<Header*>(user - sizeof(Header));
  h->magic = kHeaderMagic;
  h->len = len;
  h->align = align;
  h->offset = user - reinterpret_cast<uintptr_t>(raw);
  h->frames = backtrace(h->trace, kTraceFrames);
  std::memset(reinterpret_cast<uint8_t*>(user) + len, footerByte(len), kFooterSize);
  return reinterpret_cast<void*>(user);
}

void CheckingAllocator::free(void* p) {
  if (p == nullptr) return;
  checkFooter(p);
  // Only the user bytes are filled; the header must survive for the later check and release.
  // Filling before queueing means checkQuarantine never meets an unfilled block.
  std::memset(p, kFreedByte, headerOf(p)->len);
  void* leaving = nullptr;
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_quarantine.push_back(p);
    // The 65th queued block pushes out the first.
    if (g_quarantine.size() > kQuarantine) {
      leaving = g_quarantine.front();
      g_quarantine.pop_front();
    }
  }
  // The block has left the queue, so the check and release can run without the lock.
  if (leaving) {
    checkFreed(leaving);
    release(leaving);
  }
}

void CheckingAllocator::checkQuarantine() {
  // Held for the whole walk, so that no other thread can take out and release a block being
  // checked.
  std::lock_guard<std::mutex> g(g_mu);
  for (void* p : g_quarantine) checkFreed(p);
}

void CheckingAllocator::releaseQuarantine() {
  std::deque<void*> all;
  {
    std::lock_guard<std::mutex> g(g_mu);
    all.swap(g_quarantine);
  }
  for (void* p : all) {
    checkFreed(p);
    release(p);
  }
}

void* processAlloc(size_t len, size_t align) {
#ifdef KAVRO_CHECKING_ALLOCATOR
  return CheckingAllocator::alloc(len, align);
#else
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at align 64 become
  // 128. Memory from either call can go to std::free.
  return align <= alignof(std::max_align_t) ? std::malloc(len) : std::aligned_alloc(align, (len + align - 1) / align * align);
#endif
}

void processFree(void* p) {
#ifdef KAVRO_CHECKING_ALLOCATOR
  CheckingAllocator::free(p);
#else
  std::free(p);
#endif
}

}  // namespace corvath::app
