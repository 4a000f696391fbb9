/*
 * Opens a shared library when one of its functions is first asked for, looks functions up by name,
 * and keeps one instance per library for the whole process.
 */
#include "platform/update/lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace platform::update {

void* LazyLibrary::symbol(const char* name) {
  // RTLD_NOW resolves the library's own references here, so a missing one shows at once.
  std::call_once(opened_, [this] { handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL); });
  void* found = handle_ ? dlsym(handle_, name) : nullptr;
  if (!found) {
    const char* why = dlerror();
    std::fprintf(stderr, "Kavro: cannot load %s from %s: %s\n", name, soname_, why ? why : "not found");
    std::abort();
  }
  return found;
}

LazyLibrary& curlLibrary() {
  static LazyLibrary library(KAVRO_CURL_SONAME);
  return library;
}

LazyLibrary& sodiumLibrary() {
  static LazyLibrary library(KAVRO_SODIUM_SONAME);
  return library;
}

LazyLibrary& archiveLibrary() {
  static LazyLibrary library(KAVRO_ARCHIVE_SONAME);
  return library;
}

}  // namespace platform::update
