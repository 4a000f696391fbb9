// The C library's POSIX regular expressions for the GL driver.
//
// Oniguruma's shared library exports POSIX-named `regcomp` and `regexec` of its own. In a
// process that links it, the driver's configuration parser (which matches program names with
// `regcomp`/`regexec` while the GL context is made) can end up compiling with one library and
// matching with the other (under AddressSanitizer the interceptor fetches the C library's
// `regexec` while `regcomp` is Oniguruma's), and then waits forever on a lock word that is not
// one. Defining the four functions here, in the program itself, makes every library in the
// process use the C library's set. Nothing of ours uses the POSIX names of Oniguruma.

#include <dlfcn.h>
#include <regex.h>

#include <cstdlib>

namespace {

void* libcSymbol(const char* name) {
  static void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  void* f = libc ? dlsym(libc, name) : nullptr;
  if (!f) std::abort();  // the C library is always loaded and always has them
  return f;
}

}  // namespace

extern "C" {

int regcomp(regex_t* preg, const char* pattern, int cflags) {
  static auto f = reinterpret_cast<int (*)(regex_t*, const char*, int)>(libcSymbol("regcomp"));
  return f(preg, pattern, cflags);
}

int regexec(const regex_t* preg, const char* string, size_t nmatch, regmatch_t pmatch[], int eflags) {
  static auto f =
      reinterpret_cast<int (*)(const regex_t*, const char*, size_t, regmatch_t*, int)>(libcSymbol("regexec"));
  return f(preg, string, nmatch, pmatch, eflags);
}

size_t regerror(int errcode, const regex_t* preg, char* errbuf, size_t errbuf_size) {
  static auto f = reinterpret_cast<size_t (*)(int, const regex_t*, char*, size_t)>(libcSymbol("regerror"));
  return f(errcode, preg, errbuf, errbuf_size);
}

void regfree(regex_t* preg) {
  static auto f = reinterpret_cast<void (*)(regex_t*)>(libcSymbol("regfree"));
  f(preg);
}

}  // extern "C"

namespace platform::gpu {
// Called by the context code so that these definitions are always linked with it.
void usePosixRegexOfLibc() {}
}  // namespace platform::gpu
