/*
 * Turns bytes into visible text and back, reads bounded integers, and resizes and copies buffers
 * in the BSD manner. stravis walks a string and has vis encode one byte at a time at the moving
 * end of the output; strunvis reads such text back. The functions keep no state between calls and
 * report failure through their results.
 */
#include "helper/base/compat.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"

static bool vis_isoctal(int c) {
  return c >= '0' && c <= '7';
}

char *vis(char *dst, int c, int flag, int nextc) {
  // A plain char may be negative, so 0x9b could arrive as -101; the comparisons and shifts below
  // need 0 to 255.
  c = (unsigned char)c;
  bool safe = (c > 0x20 && c < 0x7f) || (c == ' ' && !(flag & VIS_SP)) ||
              (c == '\t' && !(flag & VIS_TAB)) || (c == '\n' && !(flag & VIS_NL)) ||
              ((flag & VIS_SAFE) && (c == '\b' || c == '\a' || c == '\r'));
  if (c == '"' && (flag & VIS_DQ)) {
    *dst++ = '\\';
    *dst++ = '"';
  } else if (c == '\\' && !(flag & VIS_NOSLASH)) {
    *dst++ = '\\';
    *dst++ = '\\';
  } else if (safe || c == '\\') {
    *dst++ = (char)c;
  } else if ((flag & VIS_NOSLASH) && !(flag & (VIS_OCTAL | VIS_CSTYLE))) {
    // Meta and control notation, at most four bytes: "M-^?".
    if (c & 0x80) {
      *dst++ = 'M';
      *dst++ = '-';
      c &= 0x7f;
    }
    if (c < 0x20 || c == 0x7f) {
      *dst++ = '^';
      *dst++ = (char)(c == 0x7f ? '?' : c + '@');
    } else {
      *dst++ = (char)c;
    }
  } else {
    const char *cstyle = nullptr;
    if (flag & VIS_CSTYLE) {
      switch (c) {
      case '\n': cstyle = "n"; break;
      case '\r': cstyle = "r"; break;
      case '\b': cstyle = "b"; break;
      case '\a': cstyle = "a"; break;
      case '\v': cstyle = "v"; break;
      case '\t': cstyle = "t"; break;
      case '\f': cstyle = "f"; break;
      case ' ': cstyle = "s"; break;
      // Three digits when an octal digit follows: NUL then '1' written as \01 would decode as the
      // single byte 1.
      case '\0': cstyle = vis_isoctal(nextc) ? "000" : "0"; break;
      }
    }
    if (cstyle != nullptr) {
      *dst++ = '\\';
      while (*cstyle != '\0')
        *dst++ = *cstyle++;
    } else {
      *dst++ = '\\';
      *dst++ = (char)('0' + ((c >> 6) & 07));
      *dst++ = (char)('0' + ((c >> 3) & 07));
      *dst++ = (char)('0' + (c & 07));
    }
  }
  *dst = '\0';
  return dst;
}

int stravis(char **outp, const char *src, int flag) {
  size_t len = strlen(src);
  // An input byte takes at most four output bytes, such as \033, and the extra slot holds the NUL.
  char *buf = static_cast<char *>(calloc(4, len + 1));
  if (buf == nullptr)
    return -1;
  char *dst = buf;
  for (const char *cp = src; *cp != '\0'; cp++)
    dst = vis(dst, *cp, flag, cp[1]);
  *dst = '\0';
  *outp = buf;
  return (int)(dst - buf);
}

int strunvis(char *dst, const char *src) {
  char *start = dst;
  while (*src != '\0') {
    if (*src != '\\') {
      *dst++ = *src++;
      continue;
    }
    src++;
    char c = *src;
    if (vis_isoctal(c)) {
      int value = 0, n = 0;
      while (n < 3 && vis_isoctal(*src)) {
        value = value * 8 + (*src++ - '0');
        n++;
      }
      // \377 is 255 and fits a byte; \400 is 256 and is refused.
      if (value > 0xff)
        return -1;
      *dst++ = (char)value;
      continue;
    }
    switch (c) {
    case 'n': *dst++ = '\n'; break;
    case 'r': *dst++ = '\r'; break;
    case 'b': *dst++ = '\b'; break;
    case 'a': *dst++ = '\a'; break;
    case 'E': *dst++ = '\033'; break;
    case 'v': *dst++ = '\v'; break;
    case 't': *dst++ = '\t'; break;
    case 'f': *dst++ = '\f'; break;
    case 's': *dst++ = ' '; break;
    case '\\': *dst++ = '\\'; break;
    case '"': *dst++ = '"'; break;
    // A backslash at the end of the text lands here with c as NUL, so src does not step past the
    // terminator.
    default: return -1;
    }
    src++;
  }
  *dst = '\0';
  return (int)(dst - start);
}

long long strtonum(const char *numstr, long long minval, long long maxval, const char **errstrp) {
  const char *errstr = nullptr;
  long long ll = 0;
  if (minval > maxval) {
    errstr = "invalid";
  } else {
    char *ep;
    errno = 0;
    ll = strtoll(numstr, &ep, 10);
    // Overflow is told by errno as well as by the clamped value, since LLONG_MAX is also a valid
    // number when maxval allows it.
    if (numstr == ep || *ep != '\0')
      errstr = "invalid";
    else if ((ll == LLONG_MIN && errno == ERANGE) || ll < minval)
      errstr = "too small";
    else if ((ll == LLONG_MAX && errno == ERANGE) || ll > maxval)
      errstr = "too large";
  }
  if (errstrp != nullptr)
    *errstrp = errstr;
  return errstr != nullptr ? 0 : ll;
}

// On failure the old block is left as it was and still belongs to the caller.
void *recallocarray(void *ptr, size_t oldnmemb, size_t nmemb, size_t size) {
  if (ptr == nullptr)
    return calloc(nmemb, size);
  if (size != 0 && nmemb > SIZE_MAX / size) {
    errno = ENOMEM;
    return nullptr;
  }
  size_t newsize = nmemb * size;
  size_t oldsize = oldnmemb * size;
  void *newptr = malloc(newsize == 0 ? 1 : newsize);
  if (newptr == nullptr)
    return nullptr;
  if (newsize > oldsize) {
    memcpy(newptr, ptr, oldsize);
    memset(static_cast<char *>(newptr) + oldsize, 0, newsize - oldsize);
  } else {
    memcpy(newptr, ptr, newsize);
  }
  // Wipes the old contents before the heap gets them back; an ordinary memset before free could be
  // optimised away.
  explicit_bzero(ptr, oldsize);
  free(ptr);
  return newptr;
}

// Returns the full source length, so a result of size or more tells the caller the copy was cut.
size_t strlcpy(char *dst, const char *src, size_t size) {
  size_t len = strlen(src);
  if (size != 0) {
    size_t n = len < size - 1 ? len : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
  }
  return len;
}

size_t strlcat(char *dst, const char *src, size_t size) {
  size_t used = strnlen(dst, size);
  // No NUL within size bytes: nothing is appended, and the result still reports truncation.
  if (used == size)
    return size + strlen(src);
  return used + strlcpy(dst + used, src, size - used);
}

int getptmfd(void) {
  return INT_MAX;
}
