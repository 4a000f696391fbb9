// Environments: variables by name. A variable without a value is "removed" (it hides an outer
// value from processes); a hidden variable is visible to lookups, formats and commands but is
// never exported to a process.
#pragma once

#include <map>

#include "helper/vesk.h"

#define ENVIRON_HIDDEN 0x1

struct environ_entry {
  char *name;   // owned; also the key of the environment's map
  char *value;  // owned, or none when removed
  int flags;
};

struct environ_name_less {
  bool operator()(const char *a, const char *b) const;
};

struct environ {
  std::map<const char *, struct environ_entry *, environ_name_less> tree;
};

struct environ *environ_create(void);
void environ_free(struct environ *env);
struct environ_entry *environ_first(struct environ *env);
struct environ_entry *environ_next(struct environ *env, struct environ_entry *envent);
void environ_copy(struct environ *srcenv, struct environ *dstenv);
struct environ_entry *environ_find(struct environ *env, const char *name);
void environ_set(struct environ *env, const char *name, int flags, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void environ_clear(struct environ *env, const char *name);
void environ_put(struct environ *env, const char *var, int flags);
void environ_unset(struct environ *env, const char *name);
void environ_update(struct options *oo, struct environ *src, struct environ *dst);
void environ_push(struct environ *env);
// What environ_push would make the process's environment, as an array of "NAME=VALUE" strings
// ending with a null pointer, for a program started with execve; freed with environ_free_exports.
char **environ_exports(struct environ *env);
void environ_free_exports(char **array);
void environ_log(struct environ *env, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
struct environ *environ_for_session(struct session *s, int no_TERM);
