// The command queue on the global queue (no client): order, groups dropped after a failure,
// waiting items, empty lists, and the server message log that records what ran.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/options.h"
#include "helper/ipc/server.h"

namespace {

// Runs the command queue with no client, so commands and callbacks go onto the global queue and
// the server message log shows what ran and what failed. The fixture builds a fresh global option
// tree for each test and empties the log before and after it. Tests parse text into a command
// list, turn that into queue items, append them and call cmdq_next, whose return value counts the
// items that finished in that call. Later tests stop short of running the item and use it as
// context for building deferred commands from its arguments.
class CommandQueue : public testing::Test {
 protected:
  void SetUp() override {
    global_options = options_create(nullptr);
    // The table ends at an entry with a null name. Just the server-scope options get their
    // defaults here.
    for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
      if (oe->scope & OPTIONS_TABLE_SERVER)
        options_default(global_options, oe);
    }
    cfg_finished = 1;
    clearLog();
  }
  void TearDown() override {
    // Drain the queue while the options still exist, because a command left in it may read them
    // when it runs. The log is cleared afterwards since running commands adds to it.
    while (cmdq_next(nullptr) != 0)
      ;
    clearLog();
    options_free(global_options);
    global_options = nullptr;
    cfg_finished = 0;
  }

  static void clearLog() {
    struct message_entry *m;
    // Take the head again on each pass: the entry just freed can no longer supply a next pointer.
    while ((m = TAILQ_FIRST(&message_log)) != nullptr) {
      TAILQ_REMOVE(&message_log, m, entry);
      free(m->msg);
      free(m);
    }
  }
  static std::vector<std::string> log() {
    std::vector<std::string> out;
    struct message_entry *m;
    TAILQ_FOREACH(m, &message_log, entry)
      out.push_back(m->msg);
    return out;
  }
  // Static, so its value carries over from one test to the next and a test that uses it must reset
  // it first.
  static int calls_;
  static enum cmd_retval count(struct cmdq_item *, void *) {
    calls_++;
    return CMD_RETURN_NORMAL;
  }
  // Parsing from a buffer lets a newline start a new group. A failed ASSERT returns from this
  // helper alone, so the calling test carries on.
  static void append(const char *text, bool as_string) {
    std::string s = text;
    struct cmd_parse_result *pr = as_string ? cmd_parse_from_string(text, nullptr)
                                            : cmd_parse_from_buffer(s.data(), s.size(), nullptr);
    ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS);
    cmdq_append(nullptr, cmdq_get_command(pr->cmdlist, nullptr));
    // The list is released while its items are still queued, so the queue must hold the list
    // itself until they have run.
    cmd_list_free(pr->cmdlist);
  }
};

int CommandQueue::calls_ = 0;

TEST_F(CommandQueue, AFailureDropsTheRestOfItsGroupOnly) {
  append("delete-buffer ; start-server\nstart-server", false);
  // Three commands are queued but two are counted: delete-buffer fails and takes the start-server
  // after ";" with it, while the one on the next line is in another group and runs.
  EXPECT_EQ(cmdq_next(nullptr), 2u);
  EXPECT_EQ(log(), (std::vector<std::string>{"command: delete-buffer",
                                              "no buffer",
                                              "command: start-server"}));
}

// The rest of a failed group is found through the group's own list: an item inserted between its
// members still runs, and a second run of the same list, which shares its group, goes too.
TEST_F(CommandQueue, AFailureDropsItsGroupAcrossInsertedItems) {
  calls_ = 0;
  struct cmd_parse_result *pr = cmd_parse_from_string("delete-buffer ; start-server", nullptr);
  ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS);
  struct cmdq_item *first = cmdq_get_command(pr->cmdlist, nullptr);
  cmdq_append(nullptr, first);
  // The callback goes directly behind the first delete-buffer, ahead of the start-server from the
  // same list.
  cmdq_insert_after(first, cmdq_get_callback(count, nullptr));
  cmdq_append(nullptr, cmdq_get_command(pr->cmdlist, nullptr));
  cmdq_append(nullptr, cmdq_get_callback(count, nullptr));
  cmd_list_free(pr->cmdlist);
  // Of six queued items three run: the first delete-buffer and both callbacks. Its failure drops
  // both start-server items and the second delete-buffer, so that one never reaches the log.
  EXPECT_EQ(cmdq_next(nullptr), 3u);
  EXPECT_EQ(calls_, 2);
  EXPECT_EQ(log(), (std::vector<std::string>{"command: delete-buffer",
                                              "no buffer"}));
}

TEST_F(CommandQueue, TargetErrorsStopTheCommandBeforeItRuns) {
  append("has-session -t nosuch", true);
  cmdq_next(nullptr);
  // The command is logged before its target is resolved, so the log holds both the command and the
  // error.
  EXPECT_EQ(log(), (std::vector<std::string>{"command: has-session -t nosuch",
                                              "no current target"}));
}

int calls;
// The data pointer leads to an int that picks the result: nonzero waits, zero finishes. The int
// must outlive the queued item.
enum cmd_retval waiter(struct cmdq_item *, void *data) {
  calls++;
  return *static_cast<int *>(data) ? CMD_RETURN_WAIT : CMD_RETURN_NORMAL;
}

TEST_F(CommandQueue, AWaitingItemHoldsBackTheItemsBehindIt) {
  calls = 0;
  int wait = 1, nowait = 0;
  struct cmdq_item *first = cmdq_get_callback(waiter, &wait);
  cmdq_append(nullptr, first);
  cmdq_append(nullptr, cmdq_get_callback(waiter, &nowait));
  // The callback has run once, yet the result is 0, because an item that returns CMD_RETURN_WAIT
  // is not counted.
  EXPECT_EQ(cmdq_next(nullptr), 0u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cmdq_next(nullptr), 0u);  // still waiting: nothing runs
  EXPECT_EQ(calls, 1);
  cmdq_continue(first);
  // Continuing lets the first item leave the queue without calling its callback again, so the
  // count of 1 is the second item.
  EXPECT_EQ(cmdq_next(nullptr), 1u);
  EXPECT_EQ(calls, 2);
}

TEST_F(CommandQueue, EmptyListStillMakesOneItem) {
  append("", true);
  // Empty text still yields an item that can be appended and counted, so callers need no special
  // case for it.
  EXPECT_EQ(cmdq_next(nullptr), 1u);
  EXPECT_TRUE(log().empty());
}

TEST_F(CommandQueue, MessageLogKeepsTheNewestEntries) {
  // With a limit of 2, adding m0 to m4 leaves m3 and m4, oldest first.
  options_set_number(global_options, "message-limit", 2);
  for (int i = 0; i < 5; i++)
    server_add_message("m%d", i);
  std::vector<std::string> got = log();
  EXPECT_EQ(got, (std::vector<std::string>{"m3", "m4"}));
}

TEST_F(CommandQueue, DeferredCommandsFromBlocksAndTemplates) {
  struct cmd_parse_result *pr =
      cmd_parse_from_string("if-shell -F 1 { display-message a } \"display-message '%1-%%'\"", nullptr);
  ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS);
  struct cmdq_item *item = cmdq_get_command(pr->cmdlist, nullptr);
  cmd_list_free(pr->cmdlist);
  cmdq_append(nullptr, item);
  struct cmd *self = cmdq_get_cmd(item);

  // Argument 0 is the "1" after -F, argument 1 the braced block and argument 2 the quoted
  // template. The command belongs to the queued item, so all this work must come before cmdq_next.
  struct args_command_state *block = args_make_commands_prepare(self, item, 1, nullptr, 0, 0);
  char *name = args_make_commands_get_command(block);
  EXPECT_STREQ(name, "display-message");
  free(name);
  char *error = nullptr;
  struct cmd_list *list = args_make_commands(block, 0, nullptr, &error);
  ASSERT_NE(list, nullptr);
  char *printed = cmd_list_print(list, 0);
  EXPECT_STREQ(printed, "display-message a");
  free(printed);
  cmd_list_free(list);
  args_make_commands_free(block);

  struct args_command_state *text = args_make_commands_prepare(self, item, 2, nullptr, 0, 0);
  // Both %1 and %% take the first value, so '%1-%%' becomes "x y-x y" and remains one argument
  // despite the spaces.
  char *argv[] = {const_cast<char *>("x y")};
  list = args_make_commands(text, 1, argv, &error);
  ASSERT_NE(list, nullptr);
  printed = cmd_list_print(list, 0);
  EXPECT_STREQ(printed, "display-message \"x y-x y\"");
  free(printed);
  cmd_list_free(list);
  args_make_commands_free(text);

  // A default applies beyond the arguments.
  struct args_command_state *fallback =
      args_make_commands_prepare(self, item, 7, "bogus", 0, 0);
  // Index 7 is past the last argument, so the default "bogus" is parsed instead. Failure gives a
  // null list and an error string that the caller frees.
  EXPECT_EQ(args_make_commands(fallback, 0, nullptr, &error), nullptr);
  EXPECT_STREQ(error, "unknown command: bogus");
  free(error);
  args_make_commands_free(fallback);
  cmdq_next(nullptr);
}

// A -F template spliced variable values into command text: a value holding quotes or ";" could
// add commands or arguments.
TEST_F(CommandQueue, ExpandedTemplateValuesStayOneArgumentEach) {
  struct cmd_parse_result *pr = cmd_parse_from_string(
      "if-shell -F 1 x \"display-menu -- '<#{evil}>' #{evil} \\\"#{evil}\\\" '##{evil}'\"",
      nullptr);
  ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS);
  struct cmdq_item *item = cmdq_get_command(pr->cmdlist, nullptr);
  cmd_list_free(pr->cmdlist);
  cmdq_append(nullptr, item);
  const char *evil = "a'b\"; kill-server $HOME \\ #{host}";
  // The value is added to the item's own state, where the template expansion finds it. Passing it
  // through "%s" keeps it from being read as a format string.
  cmdq_add_format(cmdq_get_state(item), "evil", "%s", evil);

  // The final 1 turns on format expansion of the template, which the previous test leaves off.
  struct args_command_state *state = args_make_commands_prepare(cmdq_get_cmd(item), item, 2,
                                                                nullptr, 0, 1);
  char *error = nullptr;
  struct cmd_list *list = args_make_commands(state, 0, nullptr, &error);
  ASSERT_NE(list, nullptr) << error;
  struct cmd *first = cmd_list_first(list);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(cmd_get_entry(first)->name, "display-menu");
  // No second command means the ";" inside the value did not end display-menu.
  EXPECT_EQ(cmd_list_next(first), nullptr);
  struct args *args = cmd_get_args(first);
  ASSERT_EQ(args_count(args), 4u);
  // The value's #{host} comes out as ##{host}, so a later expansion of the argument yields the
  // literal text rather than a host name.
  const std::string doubled = "a'b\"; kill-server $HOME \\ ##{host}";
  EXPECT_EQ(args_string(args, 0), "<" + doubled + ">");
  EXPECT_EQ(args_string(args, 1), doubled);
  EXPECT_EQ(args_string(args, 2), doubled);
  EXPECT_STREQ(args_string(args, 3), "#{evil}");  // the template's own escape is kept
  cmd_list_free(list);
  args_make_commands_free(state);
  cmdq_next(nullptr);
}

}  // namespace
