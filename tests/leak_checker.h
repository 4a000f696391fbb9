#pragma once
// KAVRO_HAS_LEAK_CHECKER is defined in a build with the leak checker (ASan or LSan), whose
// interface is then included, so that a test can ask for a leak check of its own.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KAVRO_HAS_LEAK_CHECKER 1
#endif
#endif
#if !defined(KAVRO_HAS_LEAK_CHECKER) && defined(__SANITIZE_ADDRESS__)
#define KAVRO_HAS_LEAK_CHECKER 1
#endif
#ifdef KAVRO_HAS_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif
