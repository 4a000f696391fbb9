// Runtime options every sanitised program of this tree starts with; ASAN_OPTIONS adds to them.
//
// intercept_tls_get_addr=0: the address sanitiser of these compilers records the size of each
// thread's dynamically allocated TLS block (the blocks of dlopen'ed modules: Mesa's driver, GIO
// modules) by reading a header that older C libraries wrote in front of the block. This C
// library writes none, so the size comes out 0 and the block is never scanned, except when the
// block starts 16 bytes into a page: then the allocator's own chunk header is read as that
// header, and the leak check at exit scans a range of terabytes from the allocation's stack
// number (an address such as 0x4698) and dies with "Tracer caught signal 11" after the test
// passed. Without the interception no block is scanned either, so the leak check sees the same
// memory as before, and leak checking itself stays on.
//
// quarantine_size_mb=32, malloc_context_size=10: freed memory waits in a quarantine of 256 MB by
// default, so a program that allocates briskly keeps touching fresh pages (a page fault each, and
// their shadow), and every allocation and free records a stack of 30 frames. Together they made
// about a third of the test run's processor time. A 32 MB quarantine still catches a use after a
// free of any recent allocation, and ten frames name the code that allocated or freed.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0:quarantine_size_mb=32:malloc_context_size=10";
}

// A range the kernel maps afresh holds nothing the address sanitiser tracks, but the sanitiser
// keeps the range's shadow as its former owner left it: unmapping does not clear it. Memory that
// Mesa's shader compiler mapped for code where a thread's stack once lay still read as that
// stack's red zones, and its copy into the new code was reported as a stack buffer underflow
// (seen in a quarter of loaded runs of one drawing test). So a fresh mapping of a plausible size
// is made addressable if it is not; the reservations of gigabytes some libraries make are left
// alone, as clearing their shadow would touch a page of it for every 32 KiB reserved.
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>
#include <sys/types.h>

extern "C" void* __interceptor_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset);
extern "C" void* __interceptor_mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset);

namespace {

void* freshMapping(void* mapped, size_t length) {
  constexpr size_t kLargestCleared = size_t{64} << 20;
  if (mapped != MAP_FAILED && length <= kLargestCleared && __asan_region_is_poisoned(mapped, length))
    ASAN_UNPOISON_MEMORY_REGION(mapped, length);
  return mapped;
}

}  // namespace

extern "C" void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return freshMapping(__interceptor_mmap(addr, length, prot, flags, fd, offset), length);
}

extern "C" void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return freshMapping(__interceptor_mmap64(addr, length, prot, flags, fd, offset), length);
}
