#include "helper/tty/tty_features.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"

// Feature names in bit order; the capabilities each one brings are applied by the terminal
// descriptions.
static const char *const tty_feature_names[] = {
    "256",      "appesc",   "bpaste",      "ccolour",  "clipboard",   "hyperlinks",
    "cstyle",   "extkeys",  "focus",       "ignorefkeys", "margins",  "mouse",
    "osc7",     "overline", "progressbar", "rectfill", "RGB",         "sixel",
    "strikethrough", "sync", "title",      "usstyle",  "utf8",
};
static const int tty_nfeatures = sizeof tty_feature_names / sizeof tty_feature_names[0];

void tty_parse_features(int *feat, const char *s, const char *separators, int *removed) {
  log_debug("adding terminal features %s", s);
  char *copy = xstrdup(s);
  char *loop = copy;
  char *next;
  while ((next = strsep(&loop, separators)) != nullptr) {
    size_t len = strlen(next);
    bool remove = len > 0 && next[len - 1] == '@';
    if (remove)
      next[len - 1] = '\0';
    int i;
    for (i = 0; i < tty_nfeatures; i++) {
      if (strcasecmp(tty_feature_names[i], next) == 0)
        break;
    }
    if (i == tty_nfeatures) {
      log_debug("unknown terminal feature: %s", next);
      break;
    }
    if (remove) {
      log_debug("removing terminal feature: %s", tty_feature_names[i]);
      *feat &= ~(1 << i);
      if (removed != nullptr)
        *removed |= (1 << i);
    } else {
      if ((removed != nullptr && (*removed & (1 << i))) || (*feat & (1 << i)))
        continue;
      log_debug("adding terminal feature: %s", tty_feature_names[i]);
      *feat |= (1 << i);
    }
  }
  free(copy);
}

const char *tty_get_features(int feat) {
  static char s[512];
  *s = '\0';
  for (int i = 0; i < tty_nfeatures; i++) {
    if (~feat & (1 << i))
      continue;
    strlcat(s, tty_feature_names[i], sizeof s);
    strlcat(s, ",", sizeof s);
  }
  if (*s != '\0')
    s[strlen(s) - 1] = '\0';
  return s;
}
