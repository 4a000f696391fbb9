#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "helper/format/environ.h"
#include "helper/base/client_flags.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/vesk.h"
#include "helper/vesk_main.h"
#include "helper/base/xmalloc.h"

void print_usage(int status) {
  FILE *f = status == 0 ? stdout : stderr;
  fprintf(f,
          "usage: %s [-2CDhlNuVv] [-c shell-command] [-f file] [-L socket-name]\n"
          "            [-S socket-path] [-T features] [command [flags]]\n",
          vesk_invoked_name);
  exit(status);
}

const char *vesk_invoked_name = "kavro-vesk";

void expand_paths(const char *s, char ***paths, unsigned int *npaths, int no_resolve) {
  const char *home = find_home();
  *paths = nullptr;
  *npaths = 0;

  char *copy = xstrdup(s);
  char *rest = copy;
  char *next;
  while ((next = strsep(&rest, ":")) != nullptr) {
    char *expanded = expand_path(next, home);
    if (expanded == nullptr) {
      log_debug("%s: invalid path: %s", __func__, next);
      continue;
    }
    char *path = expanded;
    if (!no_resolve) {
      char resolved[PATH_MAX];
      if (realpath(expanded, resolved) == nullptr) {
        log_debug("%s: realpath(\"%s\") failed: %s", __func__, expanded, strerror(errno));
        free(expanded);
        continue;
      }
      path = xstrdup(resolved);
      free(expanded);
    }
    bool duplicate = false;
    for (unsigned int i = 0; i < *npaths; i++) {
      if (strcmp(path, (*paths)[i]) == 0) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) {
      log_debug("%s: duplicate path: %s", __func__, path);
      free(path);
      continue;
    }
    *paths = static_cast<char **>(xreallocarray(*paths, *npaths + 1, sizeof **paths));
    (*paths)[(*npaths)++] = path;
  }
  free(copy);
}

char *expand_path(const char *path, const char *home) {
  if (*path == '$') {
    const char *end = strchr(path, '/');
    char *name = end == nullptr ? xstrdup(path + 1) : xstrndup(path + 1, (size_t)(end - path - 1));
    struct environ_entry *value =
        global_environ != nullptr ? environ_find(global_environ, name) : nullptr;
    free(name);
    if (value == nullptr || value->value == nullptr)
      return nullptr;
    char *expanded;
    if (end == nullptr)
      end = "";
    xasprintf(&expanded, "%s%s", value->value, end);
    return expanded;
  }
  if (strncmp(path, "~/", 2) == 0) {
    if (home == nullptr)
      return nullptr;
    char *expanded;
    xasprintf(&expanded, "%s%s", home, path + 1);
    return expanded;
  }
  return xstrdup(path);
}

char *socket_path_choose(const char *path, const char *label, uint64_t *flags, char **cause) {
  *cause = nullptr;
  if (path != nullptr) {
    // An empty path would bind an unnamed socket that no client can ever reach.
    if (*path == '\0') {
      xasprintf(cause, "empty socket path");
      return nullptr;
    }
    return xstrdup(path);
  }

  if (label == nullptr) {
    const char *vesk = getenv("VESK");
    if (vesk != nullptr && *vesk != '\0' && *vesk != ',') {
      const char *comma = strchr(vesk, ',');
      return comma == nullptr ? xstrdup(vesk) : xstrndup(vesk, (size_t)(comma - vesk));
    }
  }

  char **paths;
  unsigned int npaths;
  expand_paths(VESK_SOCK, &paths, &npaths, 0);
  if (npaths == 0) {
    xasprintf(cause, "no suitable socket path");
    return nullptr;
  }
  char *base = paths[0];
  for (unsigned int i = 1; i < npaths; i++)
    free(paths[i]);
  free(paths);

  char *dir;
  xasprintf(&dir, "%s/vesk-%ld", base, (long)getuid());
  free(base);

  char *result = nullptr;
  struct stat sb;
  if (mkdir(dir, S_IRWXU) != 0 && errno != EEXIST)
    xasprintf(cause, "couldn't create directory %s (%s)", dir, strerror(errno));
  else if (lstat(dir, &sb) != 0)
    xasprintf(cause, "couldn't read directory %s (%s)", dir, strerror(errno));
  else if (!S_ISDIR(sb.st_mode))
    xasprintf(cause, "%s is not a directory", dir);
  else if (sb.st_uid != getuid() || (sb.st_mode & S_IRWXO) != 0)
    xasprintf(cause, "directory %s has unsafe permissions", dir);
  else {
    xasprintf(&result, "%s/%s", dir, label == nullptr ? "default" : label);
    *flags |= CLF_DEFAULT_SOCKET;
  }
  free(dir);
  return result;
}

