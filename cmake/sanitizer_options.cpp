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
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
