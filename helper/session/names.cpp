#include "helper/session/names.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd.h"
#include "helper/session/window.h"

char *default_window_name(struct window *w) {
  struct window_pane *wp = w->active;
  if (wp == nullptr)
    return xstrdup("");
  char *cmd = cmd_stringify_argv(wp->argc, wp->argv);
  char *s;
  if (*cmd != '\0' || wp->shell == nullptr)
    s = parse_window_name(cmd);
  else
    s = parse_window_name(wp->shell);
  free(cmd);
  return s;
}

char *parse_window_name(const char *in) {
  char *copy = xstrdup(in);
  char *name = copy;

  if (*name == '"') {
    name++;
    name[strcspn(name, "\"")] = '\0';
  }
  if (strncmp(name, "exec ", 5) == 0)
    name += 5;
  while (*name == ' ' || *name == '-')
    name++;
  char *space = strchr(name, ' ');
  if (space != nullptr)
    *space = '\0';

  if (*name != '\0' && name[1] != '\0') {
    char *ptr = name + strlen(name) - 1;
    while (ptr > name && !isalnum((unsigned char)*ptr) && !ispunct((unsigned char)*ptr))
      *ptr-- = '\0';
  }
  if (*name == '/') {
    char *slash = strrchr(name, '/');
    if (slash[1] != '\0')
      name = slash + 1;
  }

  char *cleaned = clean_name(name, 0);
  free(copy);
  return cleaned != nullptr ? cleaned : xstrdup("");
}
