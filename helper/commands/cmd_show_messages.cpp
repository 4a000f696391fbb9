// show-messages: the server's message log, newest first; with -T the terminal descriptions in
// use and their capabilities, with -J the running jobs.
#include <cstdlib>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/job.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_client.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_term.h"

#define SHOW_MESSAGES_TEMPLATE "#{t/p:message_time}: #{message_text}"

static enum cmd_retval cmd_show_messages_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_show_messages_entry = {
    .name = "show-messages",
    .alias = "showmsgs",
    .args = {"JTt:", 0, 0, nullptr},
    .usage = "[-JT] [-t target-client]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_T | ENTRY_CLIENT_CANFAIL,
    .exec = cmd_show_messages_exec,
};

// Every terminal description in use (only the client's with -t); whether anything was printed.
static int cmd_show_messages_terminals(struct cmd *self, struct cmdq_item *item, int blank) {
  struct client *tc = cmdq_get_target_client(item);
  int printed = 0;
  unsigned int n = 0;
  struct tty_term *term;
  LIST_FOREACH(term, &tty_terms, entry) {
    if (args_has(cmd_get_args(self), 't') && (tc == nullptr || term != tc->tty.term))
      continue;
    if (blank) {
      cmdq_print(item, "%s", "");
      blank = 0;
    }
    struct client *c = term->tty != nullptr ? term->tty->client : nullptr;
    cmdq_print(item, "Terminal %u: %s for %s, flags=0x%x:", n, term->name,
               c != nullptr && c->name != nullptr ? c->name : "", term->flags);
    n++;
    for (unsigned int i = 0; i < tty_term_ncodes(); i++)
      cmdq_print(item, "%s", tty_term_describe(term, (int)i));
    printed = 1;
  }
  return printed;
}

static enum cmd_retval cmd_show_messages_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  if (args_has(args, 'T') || args_has(args, 'J')) {
    int blank = 0;
    if (args_has(args, 'T'))
      blank = cmd_show_messages_terminals(self, item, blank);
    if (args_has(args, 'J'))
      job_print_summary(item, blank);
    return CMD_RETURN_NORMAL;
  }

  struct message_entry *msg;
  TAILQ_FOREACH_REVERSE(msg, &message_log, message_list, entry) {
    struct format_tree *ft = format_create_defaults(item, cmdq_get_client(item), nullptr,
                                                    nullptr, nullptr);
    format_add(ft, "message_text", "%s", msg->msg);
    format_add(ft, "message_number", "%u", msg->msg_num);
    format_add_tv(ft, "message_time", &msg->msg_time);
    char *line = format_expand(ft, SHOW_MESSAGES_TEMPLATE);
    cmdq_print(item, "%s", line);
    free(line);
    format_free(ft);
  }
  return CMD_RETURN_NORMAL;
}
