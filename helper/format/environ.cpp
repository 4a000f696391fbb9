#include "helper/format/environ.h"

#include <cstdlib>
#include <cstring>
#include <fnmatch.h>
#include <unistd.h>

#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/base/osdep.h"
#include "helper/screen/records.h"
#include "helper/base/xmalloc.h"

bool environ_name_less::operator()(const char *a, const char *b) const {
  return strcmp(a, b) < 0;
}

struct environ *environ_create(void) {
  return new struct environ;
}

void environ_free(struct environ *env) {
  if (env == nullptr)
    return;
  for (auto &[name, envent] : env->tree) {
    free(envent->name);
    free(envent->value);
    delete envent;
  }
  delete env;
}

struct environ_entry *environ_first(struct environ *env) {
  auto it = env->tree.begin();
  return it == env->tree.end() ? nullptr : it->second;
}

struct environ_entry *environ_next(struct environ *env, struct environ_entry *envent) {
  auto it = env->tree.upper_bound(envent->name);
  return it == env->tree.end() ? nullptr : it->second;
}

void environ_copy(struct environ *srcenv, struct environ *dstenv) {
  for (auto &[name, envent] : srcenv->tree) {
    if (envent->value == nullptr)
      environ_clear(dstenv, envent->name);
    else
      environ_set(dstenv, envent->name, envent->flags, "%s", envent->value);
  }
}

struct environ_entry *environ_find(struct environ *env, const char *name) {
  auto it = env->tree.find(name);
  return it == env->tree.end() ? nullptr : it->second;
}

static struct environ_entry *environ_add(struct environ *env, const char *name, char *value,
                                         int flags) {
  auto *envent = new environ_entry;
  envent->name = xstrdup(name);
  envent->value = value;
  envent->flags = flags;
  env->tree.emplace(envent->name, envent);
  return envent;
}

void environ_set(struct environ *env, const char *name, int flags, const char *fmt, ...) {
  va_list ap;
  char *value;
  va_start(ap, fmt);
  xvasprintf(&value, fmt, ap);
  va_end(ap);

  struct environ_entry *envent = environ_find(env, name);
  if (envent != nullptr) {
    envent->flags = flags;
    free(envent->value);
    envent->value = value;
  } else {
    environ_add(env, name, value, flags);
  }
}

void environ_clear(struct environ *env, const char *name) {
  struct environ_entry *envent = environ_find(env, name);
  if (envent != nullptr) {
    free(envent->value);
    envent->value = nullptr;
  } else {
    environ_add(env, name, nullptr, 0);
  }
}

void environ_put(struct environ *env, const char *var, int flags) {
  const char *value = strchr(var, '=');
  if (value == nullptr)
    return;
  char *name = xstrndup(var, (size_t)(value - var));
  environ_set(env, name, flags, "%s", value + 1);
  free(name);
}

void environ_unset(struct environ *env, const char *name) {
  auto it = env->tree.find(name);
  if (it == env->tree.end())
    return;
  struct environ_entry *envent = it->second;
  env->tree.erase(it);
  free(envent->name);
  free(envent->value);
  delete envent;
}

void environ_update(struct options *oo, struct environ *src, struct environ *dst) {
  struct options_entry *o = options_get(oo, "update-environment");
  if (o == nullptr)
    return;
  for (struct options_array_item *a = options_array_first(o); a != nullptr;
       a = options_array_next(a)) {
    const char *pattern = options_array_item_value(a)->string;
    bool found = false;
    for (auto &[name, envent] : src->tree) {
      if (fnmatch(pattern, envent->name, 0) == 0) {
        if (envent->value != nullptr)
          environ_set(dst, envent->name, 0, "%s", envent->value);
        else
          environ_clear(dst, envent->name);
        found = true;
      }
    }
    if (!found)
      environ_clear(dst, pattern);
  }
}

// Whether a variable reaches a process: setenv refuses an empty name or one with '='.
static bool environ_exported(const struct environ_entry *envent) {
  return envent->value != nullptr && *envent->name != '\0' &&
         strchr(envent->name, '=') == nullptr && !(envent->flags & ENVIRON_HIDDEN);
}

void environ_push(struct environ *env) {
  clearenv();
  for (auto &[name, envent] : env->tree) {
    if (environ_exported(envent))
      setenv(envent->name, envent->value, 1);
  }
}

char **environ_exports(struct environ *env) {
  size_t n = 0;
  for (auto &[name, envent] : env->tree)
    n += environ_exported(envent);
  char **array = static_cast<char **>(xreallocarray(nullptr, n + 1, sizeof *array));
  n = 0;
  for (auto &[name, envent] : env->tree) {
    if (environ_exported(envent))
      xasprintf(&array[n++], "%s=%s", envent->name, envent->value);
  }
  array[n] = nullptr;
  return array;
}

void environ_free_exports(char **array) {
  for (char **e = array; *e != nullptr; e++)
    free(*e);
  free(array);
}

void environ_log(struct environ *env, const char *fmt, ...) {
  va_list ap;
  char *prefix;
  va_start(ap, fmt);
  xvasprintf(&prefix, fmt, ap);
  va_end(ap);
  for (auto &[name, envent] : env->tree) {
    if (envent->value != nullptr && *envent->name != '\0')
      log_debug("%s%s=%s", prefix, envent->name, envent->value);
  }
  free(prefix);
}

struct environ *environ_for_session(struct session *s, int no_TERM) {
  struct environ *env = environ_create();
  environ_copy(global_environ, env);
  if (s != nullptr)
    environ_copy(s->environ, env);

  if (!no_TERM) {
    environ_set(env, "TERM", 0, "%s", options_get_string(global_options, "default-terminal"));
    environ_set(env, "TERM_PROGRAM", 0, "%s", "vesk");
    environ_set(env, "TERM_PROGRAM_VERSION", 0, "%s", getversion());
    environ_set(env, "COLORTERM", 0, "truecolor");
  }

  int idx = s != nullptr ? (int)s->id : -1;
  environ_set(env, "VESK", 0, "%s,%ld,%d", socket_path, (long)getpid(), idx);
  return env;
}
