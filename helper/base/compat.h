// Small BSD and platform helpers that glibc does not have: the vis encoding, strtonum,
// recallocarray, strlcpy and strlcat, and getptmfd.
#pragma once

#include <cstddef>

// vis flags; only the ones this program uses.
#define VIS_OCTAL 0x0001   // other unsafe bytes as \ooo
#define VIS_CSTYLE 0x0002  // C-style escapes (\n, \t, ...) where there is one
#define VIS_SP 0x0004      // encode space
#define VIS_TAB 0x0008     // encode tab
#define VIS_NL 0x0010      // encode newline
#define VIS_SAFE 0x0020    // leave backspace, bell and carriage return alone
#define VIS_NOSLASH 0x0040 // no backslash: a backslash stays itself, other bytes as ^X or M-X
#define VIS_DQ 0x0200      // encode double quote with a backslash

// Encodes c (nextc is the byte after it) into dst, which needs room for 4 bytes and the NUL;
// returns the end of what was written.
char *vis(char *dst, int c, int flag, int nextc);
// Encodes a whole string into a new text (*outp); returns its length, or -1.
int stravis(char **outp, const char *src, int flag);
// Decodes what vis and stravis write (octal and C-style escapes, backslash and double quote);
// returns the decoded length, or -1 on a malformed escape. dst needs strlen(src) + 1 bytes.
int strunvis(char *dst, const char *src);

long long strtonum(const char *numstr, long long minval, long long maxval, const char **errstrp);
void *recallocarray(void *ptr, size_t oldnmemb, size_t nmemb, size_t size);
size_t strlcpy(char *dst, const char *src, size_t size);
size_t strlcat(char *dst, const char *src, size_t size);

// There is no pseudo-terminal multiplexer descriptor to open on this platform: the result is a
// placeholder that is never -1 and names no open descriptor.
int getptmfd(void);
