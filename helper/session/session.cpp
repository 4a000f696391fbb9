#include "helper/session/session.h"

#include <cstring>

#include "helper/base/log.h"

bool session_name_less::operator()(const char *a, const char *b) const {
  return strcmp(a, b) < 0;
}

std::map<const char *, struct session *, session_name_less> sessions;
unsigned int next_session_id;

struct session *session_find(const char *name) {
  auto it = sessions.find(name);
  return it == sessions.end() ? nullptr : it->second;
}

struct session *session_find_by_id(unsigned int id) {
  for (auto &it : sessions) {
    if (it.second->id == id)
      return it.second;
  }
  return nullptr;
}

int session_alive(struct session *s) {
  for (auto &it : sessions) {
    if (it.second == s)
      return 1;
  }
  return 0;
}

// References keep a destroyed session's record readable by whoever still holds it (an event
// payload, a monitor set); freeing the last one belongs to the sessions module.
void session_add_ref(struct session *s, const char *from) {
  s->references++;
  log_debug("%s: %s %s, now %d", __func__, s->name, from, s->references);
}

void session_remove_ref(struct session *s, const char *from) {
  s->references--;
  log_debug("%s: %s %s, now %d", __func__, s->name, from, s->references);
}

struct winlink *winlink_find_by_index(struct session *s, int idx) {
  auto it = s->windows.find(idx);
  return it == s->windows.end() ? nullptr : it->second;
}
