/*
 * Wraps the C allocation and formatting calls so that callers can use the result without testing
 * it. The array growers meet in xreallocarray, xmemdup goes through xmalloc, and the variadic
 * formatters hand over to their va_list forms, so those checks sit in one place. Memory returned
 * is released with plain free.
 */
#include "helper/base/xmalloc.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helper/base/compat.h"

void *xmalloc(size_t size) {
  if (size == 0)
    fatalx("xmalloc: zero size");
  void *ptr = malloc(size);
  if (ptr == nullptr)
    fatal("xmalloc: allocating %zu bytes", size);
  return ptr;
}

void *xcalloc(size_t nmemb, size_t size) {
  if (size == 0 || nmemb == 0)
    fatalx("xcalloc: zero size");
  // Division tests the product without computing it, since nmemb * size itself would wrap; nmemb
  // is known not to be zero here.
  if (SIZE_MAX / nmemb < size)
    fatalx("xcalloc: nmemb * size > SIZE_MAX");
  void *ptr = calloc(nmemb, size);
  if (ptr == nullptr)
    fatal("xcalloc: allocating %zu bytes", nmemb * size);
  return ptr;
}

void *xrealloc(void *ptr, size_t size) {
  return xreallocarray(ptr, 1, size);
}

void *xreallocarray(void *ptr, size_t nmemb, size_t size) {
  if (nmemb == 0 || size == 0)
    fatalx("xreallocarray: zero size");
  void *new_ptr = reallocarray(ptr, nmemb, size);
  if (new_ptr == nullptr)
    fatal("xreallocarray: allocating %zu bytes", nmemb * size);
  return new_ptr;
}

void *xrecallocarray(void *ptr, size_t oldnmemb, size_t nmemb, size_t size) {
  if (nmemb == 0 || size == 0)
    fatalx("xrecallocarray: zero size");
  void *new_ptr = recallocarray(ptr, oldnmemb, nmemb, size);
  if (new_ptr == nullptr)
    fatal("xrecallocarray: allocating %zu bytes", nmemb * size);
  return new_ptr;
}

void *xgrowarray(void *ptr, size_t *capacity, size_t needed, size_t size) {
  // A null array is allocated even when the needed count is within the capacity, so the result is
  // never null.
  if (ptr != nullptr && needed <= *capacity)
    return ptr;
  size_t wanted = *capacity < 8 ? 8 : *capacity;
  while (wanted < needed) {
    // Past this point doubling would wrap, and the loop could never reach the needed count.
    if (wanted > SIZE_MAX / 2)
      fatalx("xgrowarray: allocating %zu members", needed);
    wanted *= 2;
  }
  ptr = xreallocarray(ptr, wanted, size);
  *capacity = wanted;
  return ptr;
}

char *xstrdup(const char *str) {
  char *cp = strdup(str);
  if (cp == nullptr)
    fatal("xstrdup");
  return cp;
}

char *xstrndup(const char *str, size_t maxlen) {
  char *cp = strndup(str, maxlen);
  if (cp == nullptr)
    fatal("xstrndup");
  return cp;
}

void *xmemdup(const void *data, size_t len) {
  // The extra byte holds the terminator and lets a len of zero pass the zero check in xmalloc.
  char *ptr = static_cast<char *>(xmalloc(len + 1));
  memcpy(ptr, data, len);
  ptr[len] = '\0';
  return ptr;
}

int xasprintf(char **ret, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int i = xvasprintf(ret, fmt, ap);
  va_end(ap);
  return i;
}

int xvasprintf(char **ret, const char *fmt, va_list ap) {
  int i = vasprintf(ret, fmt, ap);
  if (i == -1)
    fatal("xvasprintf");
  return i;
}

int xsnprintf(char *str, size_t len, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int i = xvsnprintf(str, len, fmt, ap);
  va_end(ap);
  return i;
}

int xvsnprintf(char *str, size_t len, const char *fmt, va_list ap) {
  if (len > INT_MAX)
    fatalx("xsnprintf: len > INT_MAX");
  int i = vsnprintf(str, len, fmt, ap);
  // vsnprintf returns the length the whole text needs, so an 8 byte buffer takes 7 characters and
  // a result of 8 is fatal.
  if (i < 0 || i >= (int)len)
    fatalx("xsnprintf: overflow");
  return i;
}
