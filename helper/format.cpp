#include "helper/format.h"

#include "helper/xmalloc.h"

char *format_expand(struct format_tree *, const char *fmt) {
  return xstrdup(fmt);
}
