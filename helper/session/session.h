// Sessions. The record grows with the sessions module; what exists so far is what environments,
// options, formats, events and monitors read of it.
#pragma once

#include <map>
#include <sys/time.h>
#include <vector>

#include "helper/vesk.h"

struct session_name_less {
  bool operator()(const char *a, const char *b) const;
};

struct session {
  unsigned int id;
  char *name;
  char *cwd;
  struct timeval creation_time;
  struct timeval activity_time;
  struct timeval last_attached_time;

  struct options *options;  // parent: global_s_options
  struct environ *environ;

  struct winlink *curw;
  std::vector<struct winlink *> lastw;   // previously current winlinks, most recent first
  std::map<int, struct winlink *> windows;  // winlinks by index

  unsigned int attached;
  int references;
};

// Every live session, in name order; a session leaves it when it is destroyed.
extern std::map<const char *, struct session *, session_name_less> sessions;
extern unsigned int next_session_id;

struct session *session_find(const char *name);
struct session *session_find_by_id(unsigned int id);
int session_alive(struct session *s);
void session_add_ref(struct session *s, const char *from);
void session_remove_ref(struct session *s, const char *from);
struct winlink *winlink_find_by_index(struct session *s, int idx);
