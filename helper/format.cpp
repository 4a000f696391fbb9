#include "helper/format.h"

#include "helper/xmalloc.h"

char *format_expand(struct format_tree *, const char *fmt) {
  return xstrdup(fmt);
}

int format_true(const char *s) {
  return s != nullptr && *s != '\0' && (s[0] != '0' || s[1] != '\0');
}
