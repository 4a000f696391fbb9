#include "helper/base/attributes.h"

#include <cstring>
#include <strings.h>

#include "helper/base/compat.h"

// Which way a name is used: read from text, written to text, or both.
#define ATTRIBUTES_READ 0x1
#define ATTRIBUTES_WRITE 0x2
#define ATTRIBUTES_BOTH (ATTRIBUTES_READ | ATTRIBUTES_WRITE)

// The attribute names, in the order they are written.
static const struct {
  const char *name;
  int attr;
  int use;
} attributes_table[] = {
    {"acs", GRID_ATTR_CHARSET, ATTRIBUTES_BOTH},
    {"bright", GRID_ATTR_BRIGHT, ATTRIBUTES_BOTH},
    {"bold", GRID_ATTR_BRIGHT, ATTRIBUTES_READ},
    {"dim", GRID_ATTR_DIM, ATTRIBUTES_BOTH},
    {"underscore", GRID_ATTR_UNDERSCORE, ATTRIBUTES_BOTH},
    {"blink", GRID_ATTR_BLINK, ATTRIBUTES_BOTH},
    {"reverse", GRID_ATTR_REVERSE, ATTRIBUTES_BOTH},
    {"hidden", GRID_ATTR_HIDDEN, ATTRIBUTES_BOTH},
    {"italics", GRID_ATTR_ITALICS, ATTRIBUTES_BOTH},
    {"strikethrough", GRID_ATTR_STRIKETHROUGH, ATTRIBUTES_BOTH},
    {"double-underscore", GRID_ATTR_UNDERSCORE_2, ATTRIBUTES_BOTH},
    {"curly-underscore", GRID_ATTR_UNDERSCORE_3, ATTRIBUTES_BOTH},
    {"dotted-underscore", GRID_ATTR_UNDERSCORE_4, ATTRIBUTES_BOTH},
    {"dashed-underscore", GRID_ATTR_UNDERSCORE_5, ATTRIBUTES_BOTH},
    {"overline", GRID_ATTR_OVERLINE, ATTRIBUTES_BOTH},
    {"noattr", GRID_ATTR_NOATTR, ATTRIBUTES_WRITE},
};

const char *attributes_tostring(int attr) {
  static char buf[512];
  if (attr == 0)
    return "none";
  *buf = '\0';
  for (const auto &entry : attributes_table) {
    if ((entry.use & ATTRIBUTES_WRITE) && (attr & entry.attr)) {
      if (*buf != '\0')
        strlcat(buf, ",", sizeof buf);
      strlcat(buf, entry.name, sizeof buf);
    }
  }
  return buf;
}

int attributes_fromstring(const char *str) {
  const char delimiters[] = " ,|";
  if (*str == '\0' || strcspn(str, delimiters) == 0)
    return -1;
  if (strchr(delimiters, str[strlen(str) - 1]) != nullptr)
    return -1;
  if (strcasecmp(str, "default") == 0 || strcasecmp(str, "none") == 0)
    return 0;

  int attr = 0;
  do {
    size_t end = strcspn(str, delimiters);
    bool found = false;
    for (const auto &entry : attributes_table) {
      if ((entry.use & ATTRIBUTES_READ) && end == strlen(entry.name) &&
          strncasecmp(str, entry.name, end) == 0) {
        attr |= entry.attr;
        found = true;
        break;
      }
    }
    if (!found)
      return -1;
    str += end + strspn(str + end, delimiters);
  } while (*str != '\0');
  return attr;
}
