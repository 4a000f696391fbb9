// Allocation and formatting wrappers that never return failure: a zero size, an overflowing size
// or an exhausted allocator ends the process through fatal or fatalx.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "helper/base/log.h"

void *xmalloc(size_t size);
void *xcalloc(size_t nmemb, size_t size);
void *xrealloc(void *ptr, size_t size);
void *xreallocarray(void *ptr, size_t nmemb, size_t size);
void *xrecallocarray(void *ptr, size_t oldnmemb, size_t nmemb, size_t size);
// Makes room for at least `needed` members in an array whose allocated count is *capacity,
// doubling it as it grows, so that building an array or string one piece at a time costs time
// and copying in proportion to its final size.
void *xgrowarray(void *ptr, size_t *capacity, size_t needed, size_t size);
char *xstrdup(const char *str);
char *xstrndup(const char *str, size_t maxlen);
void *xmemdup(const void *data, size_t len);
int xasprintf(char **ret, const char *fmt, ...) printflike(2, 3);
int xvasprintf(char **ret, const char *fmt, va_list ap);
int xsnprintf(char *str, size_t len, const char *fmt, ...) printflike(3, 4);
int xvsnprintf(char *str, size_t len, const char *fmt, va_list ap);
