// Sessions and session groups (their records are in screen/records.h). A session is a named set of
// winlinks that clients attach to, with its current window, a stack of previous ones, options,
// environment and a lock timer. Sessions of one group show the same windows at the same indexes,
// each keeping its own current window. Everything runs on the server's one thread; a destroyed
// session's record lives until its last reference is dropped and the next loop pass frees it.
#pragma once

#include <map>
#include <termios.h>
#include <vector>

#include "helper/screen/records.h"
#include "helper/vesk.h"

struct sort_state;

// Every live session, in name order; a session leaves it when it is destroyed.
extern std::map<const char *, struct session *, session_name_less> sessions;
extern std::map<const char *, struct session_group *, session_name_less> session_groups;
extern unsigned int next_session_id;

struct session *session_find(const char *name);
struct session *session_find_by_id_str(const char *s);
struct session *session_find_by_id(unsigned int id);
int session_alive(struct session *s);
struct session *session_create(const char *prefix, const char *name, const char *cwd,
                               struct environ *env, struct options *oo, struct termios *tio);
void session_add_ref(struct session *s, const char *from);
void session_remove_ref(struct session *s, const char *from);
void session_destroy(struct session *s, int notify, const char *from);
void session_update_activity(struct session *s, struct timeval *from);
void session_theme_changed(struct session *s);
void session_update_history(struct session *s);

struct winlink *session_attach(struct session *s, struct window *w, int idx, char **cause);
int session_detach(struct session *s, struct winlink *wl);
int session_has(struct session *s, struct window *w);
int session_is_linked(struct session *s, struct window *w);
int session_set_current(struct session *s, struct winlink *wl);
int session_select(struct session *s, int idx);
int session_last(struct session *s);
int session_next(struct session *s, int alert);
int session_previous(struct session *s, int alert);
void session_renumber_windows(struct session *s);
struct session *session_next_session(struct session *s, const struct sort_state *ss);
struct session *session_previous_session(struct session *s, const struct sort_state *ss);

struct session_group *session_group_find(const char *name);
struct session_group *session_group_new(const char *name);
void session_group_add(struct session_group *sg, struct session *s);
struct session_group *session_group_contains(struct session *target);
unsigned int session_group_count(struct session_group *sg);
unsigned int session_group_attached_count(struct session_group *sg);
void session_group_synchronize_to(struct session *s);
void session_group_synchronize_from(struct session *target);

// The winlink at an index of a session's tree, or none.
struct winlink *winlink_find_by_index(struct session *s, int idx);
