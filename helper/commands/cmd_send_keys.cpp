// send-keys and send-prefix: type keys into a pane (or through a client's key bindings with -K),
// run a command of the pane's mode with -X, or reset the pane with -R.
#include <cstdlib>
#include <cstring>

#include "helper/base/colour.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/key_string.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/screen/input.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/tty_services.h"

// The most keys one send-keys may send, repeat count included: a bound on what one command can
// make the server queue for a pane.
#define SEND_KEYS_MAX 1048576

static enum cmd_retval cmd_send_keys_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_send_keys_entry = {
    .name = "send-keys",
    .alias = "send",
    .args = {"c:FHKlMN:Rt:X", 0, -1, nullptr},
    .usage = "[-FHKlMRX] [-c target-client] [-N repeat-count] [-t target-pane] [key ...]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_READ_ONLY | ENTRY_AFTER_HOOK | ENTRY_CLIENT_C | ENTRY_CLIENT_CANFAIL,
    .exec = cmd_send_keys_exec,
};

const struct cmd_entry cmd_send_prefix_entry = {
    .name = "send-prefix",
    .alias = nullptr,
    .args = {"2t:", 0, 0, nullptr},
    .usage = "[-2] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_send_keys_exec,
};

// Whether the pane's current mode runs mode commands (copy and view mode do).
static int cmd_send_keys_mode_accepts_commands(struct window_pane *wp) {
  return !wp->modes.empty() && wp->modes.front()->mode->command != nullptr;
}

// Sends one key: through the client's key handling with -K (bindings apply), else to the pane.
// A key sent with -K is queued after *after (the send-keys item, then the key before it), so that
// each key's commands run before the next key and before whatever follows send-keys; *after
// moves to the key's item. Returns 0, or -1 when the pane refused the key.
static int cmd_send_keys_inject_key(struct cmdq_item *item, struct cmdq_item **after,
                                    struct args *args, key_code key) {
  struct cmd_find_state *target = cmdq_get_target(item);
  if (args != nullptr && args_has(args, 'K')) {
    struct client *tc = cmdq_get_target_client(item);
    if (tc == nullptr)
      return 0;
    struct key_event *event = (struct key_event *)xcalloc(1, sizeof *event);
    event->key = key | KEYC_SENT;
    memset(&event->m, 0, sizeof event->m);
    struct cmdq_item *queued = nullptr;
    int handled = *after != nullptr ? server_client_handle_key_after(tc, event, *after, &queued)
                                    : server_client_handle_key(tc, event);
    if (!handled) {
      free(event->buf);
      free(event);
    } else if (queued != nullptr) {
      *after = queued;
    }
    return 0;
  }
  struct window_pane *wp = target->wp;
  // A mode with a key table (copy and view mode) is driven by its bindings, as if the key were
  // typed in the pane; a key the table does not bind does nothing.
  struct window_mode_entry *wme = wp->modes.empty() ? nullptr : wp->modes.front();
  if (wme != nullptr && wme->mode->key_table != nullptr) {
    struct key_table *table = key_bindings_get_table(wme->mode->key_table(wme), 1);
    struct key_binding *bd = key_bindings_get(table, key & ~KEYC_MASK_FLAGS);
    if (bd != nullptr) {
      table->references++;
      *after = key_bindings_dispatch(bd, *after, cmdq_get_target_client(item), nullptr, target);
      key_bindings_unref_table(table);
    }
    return 0;
  }
  if (window_pane_key(wp, cmdq_get_target_client(item), target->s, target->wl, key, nullptr) != 0)
    return -1;
  return 0;
}

// Sends every character of s as its own key; invalid characters are skipped.
static void cmd_send_keys_inject_string_literal(struct cmdq_item *item, struct cmdq_item **after,
                                               struct args *args, const char *s) {
  const unsigned char *cp = (const unsigned char *)s;
  while (*cp != '\0') {
    if (*cp < 0x80) {
      cmd_send_keys_inject_key(item, after, args, *cp++);
      continue;
    }
    struct utf8_data ud;
    enum utf8_result more = utf8_open(&ud, *cp++);
    if (more != UTF8_RESULT_MORE)
      continue;
    while (*cp != '\0' && more == UTF8_RESULT_MORE)
      more = utf8_append(&ud, *cp++);
    utf8_char uc;
    if (more == UTF8_RESULT_DONE && utf8_from_data(&ud, &uc) == UTF8_RESULT_DONE)
      cmd_send_keys_inject_key(item, after, args, (key_code)uc);
  }
}

static void cmd_send_keys_inject_string(struct cmdq_item *item, struct cmdq_item **after,
                                        struct args *args, const char *s) {
  if (args_has(args, 'H')) {
    if (*s == '\0')
      return;
    char *endptr;
    long n = strtol(s, &endptr, 16);
    if (*endptr != '\0' || n < 0 || n > 0xff)
      return;
    cmd_send_keys_inject_key(item, after, args, KEYC_LITERAL | (key_code)n);
    return;
  }
  if (!args_has(args, 'l')) {
    key_code key = key_string_lookup_string(s);
    if (key != KEYC_NONE && key != KEYC_UNKNOWN) {
      if (cmd_send_keys_inject_key(item, after, args, key) == 0)
        return;
    }
  }
  cmd_send_keys_inject_string_literal(item, after, args, s);
}

// How many keys the arguments can make at most: one per byte.
static size_t cmd_send_keys_count(struct args *args) {
  size_t n = 0;
  for (unsigned int i = 0; i < args_count(args); i++) {
    size_t len = strlen(args_string(args, i));
    n += len != 0 ? len : 1;
  }
  return n;
}

static enum cmd_retval cmd_send_keys_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *tc = cmdq_get_target_client(item);
  struct session *s = target->s;
  struct window_pane *wp = target->wp;
  struct key_event *event = cmdq_get_event(item);
  unsigned int count = args_count(args);
  struct cmdq_item *after = item;

  if (tc != nullptr && (tc->flags & CLF_READ_ONLY) && !args_has(args, 'X')) {
    cmdq_error(item, "client is read-only");
    return CMD_RETURN_ERROR;
  }

  unsigned int np = 1;
  if (args_has(args, 'N')) {
    char *cause;
    np = (unsigned int)args_strtonum_and_expand(args, 'N', 1, 4294967295LL, item, &cause);
    if (cause != nullptr) {
      cmdq_error(item, "repeat count %s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
    // Refused before anything is sent, so that a count cannot flood the pane.
    if (!args_has(args, 'X') && (unsigned long long)np * cmd_send_keys_count(args) > SEND_KEYS_MAX) {
      cmdq_error(item, "repeat count %s", "too large");
      return CMD_RETURN_ERROR;
    }
    if (wp->modes.empty()) {
      if (args_has(args, 'X')) {
        cmdq_error(item, "not in a mode");
        return CMD_RETURN_ERROR;
      }
    } else if (args_has(args, 'X') || count == 0) {
      if (!cmd_send_keys_mode_accepts_commands(wp)) {
        cmdq_error(item, "not in a mode");
        return CMD_RETURN_ERROR;
      }
      wp->modes.front()->prefix = np;
    }
  }

  if (args_has(args, 'X')) {
    if (wp->modes.empty() || !cmd_send_keys_mode_accepts_commands(wp)) {
      cmdq_error(item, "not in a mode");
      return CMD_RETURN_ERROR;
    }
    struct window_mode_entry *wme = wp->modes.front();
    struct mouse_event *m = event != nullptr && event->m.valid ? &event->m : nullptr;
    wme->mode->command(wme, tc, s, target->wl, args, m);
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'M')) {
    struct mouse_event *m = &event->m;
    struct window_pane *mwp = m->valid && m->wp != -1 ? window_pane_find_by_id(m->wp) : nullptr;
    if (mwp == nullptr) {
      cmdq_error(item, "no mouse target");
      return CMD_RETURN_ERROR;
    }
    window_pane_key(mwp, tc, s, target->wl, m->key, m);
    return CMD_RETURN_NORMAL;
  }

  if (cmd_get_entry(self) == &cmd_send_prefix_entry) {
    key_code key = (key_code)options_get_number(s->options, args_has(args, '2') ? "prefix2"
                                                                                : "prefix");
    cmd_send_keys_inject_key(item, &after, nullptr, key);
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'R')) {
    colour_palette_clear(&wp->palette);
    if (wp->ictx != nullptr)
      input_reset(wp->ictx, 1);
    wp->flags |= PANE_REDRAW;
  }

  if (count == 0) {
    if (args_has(args, 'N') || args_has(args, 'R'))
      return CMD_RETURN_NORMAL;
    // Run from a key binding: that key. From a command line there is no key to send.
    if ((event->key & KEYC_MASK_KEY) == KEYC_NONE)
      return CMD_RETURN_NORMAL;
    for (; np != 0; np--)
      cmd_send_keys_inject_key(item, &after, nullptr, event->key);
    return CMD_RETURN_NORMAL;
  }

  for (; np != 0; np--) {
    for (unsigned int i = 0; i < count; i++) {
      if (args_has(args, 'F')) {
        char *expanded = format_single(item, args_string(args, i), tc, s, target->wl, wp);
        cmd_send_keys_inject_string(item, &after, args, expanded);
        free(expanded);
      } else {
        cmd_send_keys_inject_string(item, &after, args, args_string(args, i));
      }
    }
  }
  return CMD_RETURN_NORMAL;
}
