/*
 * Manages the state that describes a command's target, and looks up clients. cmd_find_target
 * resets the state before it reports anything, so callers get it back empty. The client lookups
 * walk the shared clients list and pass over clients without a session. Errors are sent to the
 * queue item unless the caller asked for quiet.
 */
#include "helper/cmd_find.h"

#include <cstdlib>
#include <cstring>

#include "helper/cmd_queue.h"
#include "helper/server_client.h"
#include "helper/xmalloc.h"

void cmd_find_clear_state(struct cmd_find_state *fs, int flags) {
  memset(fs, 0, sizeof *fs);
  fs->flags = flags;
  // Zeroing alone would leave index 0, so -1 is set to mean that there is none.
  fs->idx = -1;
}

int cmd_find_empty_state(struct cmd_find_state *fs) {
  return fs->s == nullptr && fs->wl == nullptr && fs->w == nullptr && fs->wp == nullptr;
}

// No session can be alive while the server keeps no sessions, so no state is valid yet.
int cmd_find_valid_state(struct cmd_find_state *fs) {
  return fs->s != nullptr && fs->wl != nullptr && fs->w != nullptr && fs->wp != nullptr;
}

// The flags are not copied: dst keeps its own, so it must have been cleared or filled beforehand.
void cmd_find_copy_state(struct cmd_find_state *dst, struct cmd_find_state *src) {
  dst->s = src->s;
  dst->wl = src->wl;
  dst->idx = src->idx;
  dst->w = src->w;
  dst->wp = src->wp;
}

void cmd_find_from_client(struct cmd_find_state *fs, struct client *, int flags) {
  cmd_find_clear_state(fs, flags);
}

// Reports that a target cannot be found. While the server keeps no sessions, every target fails:
// the session part of the text (before a ":") names the session that is missing.
int cmd_find_target(struct cmd_find_state *fs, struct cmdq_item *item, const char *target,
                    enum cmd_find_type type, int flags) {
  // A caller that allows failure gets 0 and no message, and has to look at the state to see that
  // nothing was found.
  if (flags & CMD_FIND_CANFAIL)
    flags |= CMD_FIND_QUIET;
  cmd_find_clear_state(fs, flags);

  if (!(flags & CMD_FIND_QUIET)) {
    if (target == nullptr)
      cmdq_error(item, "no current target");
    else {
      // The text is cut at the colon below, so this works on a copy; name moves along it while
      // copy stays put for the free.
      char *copy = xstrdup(target);
      char *name = copy;
      if (*name == '=')
        name++;
      char *colon = strchr(name, ':');
      // "=work:1" reports session "work". ":1" has no session part, so "1" is reported according
      // to the type.
      if (colon != nullptr && colon != name) {
        *colon = '\0';
        cmdq_error(item, "can't find session: %s", name);
      } else {
        if (colon != nullptr)
          name = colon + 1;
        switch (type) {
        case CMD_FIND_SESSION:
          cmdq_error(item, "can't find session: %s", name);
          break;
        case CMD_FIND_WINDOW:
          cmdq_error(item, "can't find window: %s", name);
          break;
        case CMD_FIND_PANE:
          cmdq_error(item, "can't find pane: %s", name);
          break;
        }
      }
      free(copy);
    }
  }
  return (flags & CMD_FIND_CANFAIL) ? 0 : -1;
}

struct client *cmd_find_best_client(struct session *s) {
  struct client *c, *best = nullptr;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session == nullptr || c->session != s)
      continue;
    // The comparison is strict, so on equal times the client earlier in the list is kept.
    if (best == nullptr || timercmp(&c->activity_time, &best->activity_time, >))
      best = c;
  }
  return best;
}

struct client *cmd_find_client(struct cmdq_item *item, const char *target, int quiet) {
  if (target == nullptr) {
    struct client *c = item != nullptr ? cmdq_get_client(item) : nullptr;
    if (c != nullptr && c->session != nullptr)
      return c;
    if (!quiet && item != nullptr)
      cmdq_error(item, "no current client");
    return nullptr;
  }

  char *copy = xstrdup(target);
  size_t size = strlen(copy);
  // One trailing colon is dropped, so "name:" finds the client "name".
  if (size != 0 && copy[size - 1] == ':')
    copy[size - 1] = '\0';
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session == nullptr)
      continue;
    if (strcmp(copy, c->name) == 0)
      break;
    if (c->ttyname == nullptr || *c->ttyname == '\0')
      continue;
    if (strcmp(copy, c->ttyname) == 0)
      break;
    // A terminal also matches without its directory: "pts/3" finds "/dev/pts/3".
    if (strncmp(c->ttyname, "/dev/", 5) == 0 && strcmp(copy, c->ttyname + 5) == 0)
      break;
  }
  // The loop leaves c null when it runs out without a match.
  if (c == nullptr && !quiet && item != nullptr)
    cmdq_error(item, "can't find client: %s", copy);
  free(copy);
  return c;
}
