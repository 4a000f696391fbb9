#pragma once
// The update framework's libraries (libcurl, libsodium, libarchive) are opened when the framework
// first calls into them, not when the program starts: with what they pull in (TLS, Kerberos, LDAP,
// XML, ICU, compression) they were about a third of the dynamic loader's work before main, for
// code that runs later or not at all.
//
// A file that calls a library's functions names each of them once as a macro of
// KAVRO_LAZY_CALL, after its includes; the calls themselves read as usual. The first call at a
// place looks the function up (thread-safe) and later calls at that place use what it found.

#include <mutex>

namespace platform::update {

class LazyLibrary {
 public:
  explicit LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // The library's function of that name. A library or function that is not there ends the
  // program with a message, as the loader would have at the program's start.
  void* symbol(const char* name);

 private:
  const char* soname_;
  std::once_flag opened_;
  void* handle_ = nullptr;
};

LazyLibrary& curlLibrary();
LazyLibrary& sodiumLibrary();
LazyLibrary& archiveLibrary();

}  // namespace platform::update

// The function `fn` of `lib` (curl, sodium or archive), called as `fn` itself would be.
#define KAVRO_LAZY_CALL(lib, fn)                                                                         \
  (*[] {                                                                                                 \
    static const auto found = reinterpret_cast<decltype(&fn)>(::platform::update::lib##Library().symbol(#fn)); \
    return found;                                                                                        \
  }())
