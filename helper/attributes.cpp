#include "helper/attributes.h"

#include <cstring>
#include <strings.h>

#include "helper/compat.h"

static const struct {
  const char *name;
  int attr;
} attributes_table[] = {
    {"acs", GRID_ATTR_CHARSET},
    {"bright", GRID_ATTR_BRIGHT},
    {"bold", GRID_ATTR_BRIGHT},
    {"dim", GRID_ATTR_DIM},
    {"underscore", GRID_ATTR_UNDERSCORE},
    {"blink", GRID_ATTR_BLINK},
    {"reverse", GRID_ATTR_REVERSE},
    {"hidden", GRID_ATTR_HIDDEN},
    {"italics", GRID_ATTR_ITALICS},
    {"strikethrough", GRID_ATTR_STRIKETHROUGH},
    {"double-underscore", GRID_ATTR_UNDERSCORE_2},
    {"curly-underscore", GRID_ATTR_UNDERSCORE_3},
    {"dotted-underscore", GRID_ATTR_UNDERSCORE_4},
    {"dashed-underscore", GRID_ATTR_UNDERSCORE_5},
    {"overline", GRID_ATTR_OVERLINE},
};

const char *attributes_tostring(int attr) {
  static char buf[512];
  if (attr == 0)
    return "none";
  *buf = '\0';
  static const struct {
    const char *name;
    int attr;
  } printed[] = {
      {"acs", GRID_ATTR_CHARSET},
      {"bright", GRID_ATTR_BRIGHT},
      {"dim", GRID_ATTR_DIM},
      {"underscore", GRID_ATTR_UNDERSCORE},
      {"blink", GRID_ATTR_BLINK},
      {"reverse", GRID_ATTR_REVERSE},
      {"hidden", GRID_ATTR_HIDDEN},
      {"italics", GRID_ATTR_ITALICS},
      {"strikethrough", GRID_ATTR_STRIKETHROUGH},
      {"double-underscore", GRID_ATTR_UNDERSCORE_2},
      {"curly-underscore", GRID_ATTR_UNDERSCORE_3},
      {"dotted-underscore", GRID_ATTR_UNDERSCORE_4},
      {"dashed-underscore", GRID_ATTR_UNDERSCORE_5},
      {"overline", GRID_ATTR_OVERLINE},
      {"noattr", GRID_ATTR_NOATTR},
  };
  for (const auto &entry : printed) {
    if (attr & entry.attr) {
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
      if (end == strlen(entry.name) && strncasecmp(str, entry.name, end) == 0) {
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
