// Key tables: the defaults every server has from the first use of a binding, bind-key and
// unbind-key run through the queue, and adding, removing and resetting bindings against the
// defaults.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "helper/base/log.h"
#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/format/key_string.h"
#include "helper/format/options.h"

namespace {

class KeyBindings : public testing::Test {
 protected:
  void SetUp() override {
    global_options = options_create(nullptr);
    for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
      if (oe->scope & OPTIONS_TABLE_SERVER)
        options_default(global_options, oe);
    }
    cfg_finished = 1;
    key_bindings_init();
    drain();
  }
  void TearDown() override {
    remove_all();
    drain();
    options_free(global_options);
    global_options = nullptr;
    cfg_finished = 0;
  }
  static void remove_all() {
    for (const char *name : {"prefix", "root", "move", "copy-mode", "copy-mode-vi", "mine"}) {
      struct key_table *table = key_bindings_get_table(name, 0);
      if (table != nullptr)
        key_bindings_remove_table(name);
    }
  }
  static void drain() {
    while (cmdq_next(nullptr) != 0)
      ;
  }
  static void run(const char *text) {
    struct cmd_parse_result *pr = cmd_parse_from_string(text, nullptr);
    ASSERT_EQ(pr->status, CMD_PARSE_SUCCESS) << text;
    cmdq_append(nullptr, cmdq_get_command(pr->cmdlist, nullptr));
    cmd_list_free(pr->cmdlist);
    drain();
  }
  // Bindings are keyed without the flag bits that a key name may carry.
  static key_code code(const char *key) { return key_string_lookup_string(key) & ~KEYC_MASK_FLAGS; }
  static unsigned int count(const char *name) {
    struct key_table *table = key_bindings_get_table(name, 0);
    if (table == nullptr)
      return 0;
    unsigned int n = 0;
    for (struct key_binding *bd = key_bindings_first(table); bd != nullptr;
         bd = key_bindings_next(table, bd))
      n++;
    return n;
  }
  // The printed commands of a binding, or "" when the key is not bound.
  static std::string bound(const char *name, const char *key) {
    struct key_table *table = key_bindings_get_table(name, 0);
    if (table == nullptr)
      return "";
    struct key_binding *bd = key_bindings_get(table, code(key));
    if (bd == nullptr)
      return "";
    char *s = cmd_list_print(bd->cmdlist, 0);
    std::string out = s;
    free(s);
    return out;
  }
  static std::string note(const char *name, const char *key) {
    struct key_binding *bd =
        key_bindings_get(key_bindings_get_table(name, 0), code(key));
    return bd != nullptr && bd->note != nullptr ? bd->note : "";
  }
};

TEST_F(KeyBindings, TheDefaultsFillTheirTables) {
  EXPECT_EQ(key_bindings_default_count, 308u);
  EXPECT_EQ(count("prefix"), 93u);
  EXPECT_EQ(count("move"), 19u);
  EXPECT_EQ(count("root"), 30u);
  EXPECT_EQ(count("copy-mode"), 78u);
  EXPECT_EQ(count("copy-mode-vi"), 88u);
  EXPECT_EQ(bound("prefix", "%"), "split-window -h");
  EXPECT_EQ(bound("prefix", "c"), "new-window");
  EXPECT_EQ(bound("copy-mode-vi", "v"), "send-keys -X rectangle-toggle");
  EXPECT_EQ(note("prefix", "*"), "New floating pane");
  EXPECT_EQ(note("move", "0"), "Move pane to fill the window");
  struct key_binding *up =
      key_bindings_get(key_bindings_get_table("prefix", 0), code("Up"));
  ASSERT_NE(up, nullptr);
  EXPECT_TRUE(up->flags & KEY_BINDING_REPEAT);
  // Every default also became a default binding, so resets can restore it.
  struct key_table *prefix = key_bindings_get_table("prefix", 0);
  EXPECT_NE(key_bindings_get_default(prefix, code("c")), nullptr);
}

// The defaults are made on the first read or change of any kind, whatever came before it.
TEST_F(KeyBindings, TheFirstUseOfAnyKindFindsTheDefaults) {
  auto fresh = [] {
    remove_all();
    key_bindings_init();
  };
  // A client takes its table, to be made if missing, before anything reads a binding: the
  // defaults go into that same table.
  fresh();
  struct key_table *root = key_bindings_get_table("root", 1);
  root->references++;
  EXPECT_NE(key_bindings_get(root, code("MouseDown1Pane")), nullptr);
  EXPECT_EQ(key_bindings_get_table("root", 0), root);
  EXPECT_EQ(count("root"), 30u);
  key_bindings_unref_table(root);

  fresh();
  std::string names;
  for (struct key_table *t = key_bindings_first_table(); t != nullptr;
       t = key_bindings_next_table(t))
    names += std::string(t->name) + " ";
  EXPECT_EQ(names, "copy-mode copy-mode-vi move prefix root ");

  // A binding made before any was read replaces the default, which resets still restore.
  fresh();
  run("bind c kill-window");
  EXPECT_EQ(bound("prefix", "c"), "kill-window");
  struct key_binding *dd =
      key_bindings_get_default(key_bindings_get_table("prefix", 0), code("c"));
  ASSERT_NE(dd, nullptr);
  char *printed = cmd_list_print(dd->cmdlist, 0);
  EXPECT_STREQ(printed, "new-window");
  free(printed);
  EXPECT_EQ(count("prefix"), 93u);

  fresh();
  run("unbind -a -T copy-mode-vi");
  EXPECT_EQ(key_bindings_get_table("copy-mode-vi", 0), nullptr);
  EXPECT_EQ(count("copy-mode"), 78u);
}

TEST_F(KeyBindings, BindReplacesAndANoteAloneChangesOnlyAnExistingBinding) {
  run("bind c kill-window");
  EXPECT_EQ(bound("prefix", "c"), "kill-window");
  run("bind -N 'A note' c");
  EXPECT_EQ(bound("prefix", "c"), "kill-window");
  EXPECT_EQ(note("prefix", "c"), "A note");
  run("bind -N 'Nothing' F12");
  EXPECT_EQ(bound("prefix", "F12"), "");
  run("bind -n C-a { new-window; split-window }");
  EXPECT_EQ(bound("root", "C-a"), "new-window ; split-window");
  run("bind -T mine x new-window -d");
  EXPECT_EQ(bound("mine", "x"), "new-window -d");
}

TEST_F(KeyBindings, UnbindingTheLastKeyOfAUserTableRemovesIt) {
  run("bind -T mine x new-window");
  ASSERT_NE(key_bindings_get_table("mine", 0), nullptr);
  run("unbind -T mine x");
  EXPECT_EQ(key_bindings_get_table("mine", 0), nullptr);
  // A default table stays while it has default bindings.
  run("unbind -a -T move");
  EXPECT_EQ(key_bindings_get_table("move", 0), nullptr);
}

TEST_F(KeyBindings, ResettingATableRestoresDefaultsOfKeysStillBound) {
  run("bind c kill-window");
  run("unbind n");
  run("bind F12 new-window");
  key_bindings_reset_table("prefix");
  EXPECT_EQ(bound("prefix", "c"), "new-window");
  EXPECT_EQ(bound("prefix", "n"), "");  // removed since the defaults: stays removed
  EXPECT_EQ(bound("prefix", "F12"), "");  // no default: removed
  EXPECT_EQ(count("prefix"), 92u);
}

// A binding's commands are printed for the debug log only when it is on, but then in full.
TEST_F(KeyBindings, ABindingIsLoggedWithItsCommandsWhenTheLogIsOn) {
  char tmpl[] = "/tmp/vesk-keys-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::filesystem::path dir = tmpl, cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  run("bind -T mine y new-window -d");
  log_add_level();
  log_open("keys");
  run("bind -T mine x { new-window -d; split-window -h }");
  log_toggle("keys");
  std::filesystem::current_path(cwd);

  char *name = log_file_name("keys", (long)getpid());
  std::ifstream in(dir / name);
  free(name);
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  EXPECT_NE(log.find("mine: 0x78 x = new-window -d ; split-window -h\n"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("mine: 0x79"), std::string::npos) << log;
}

}  // namespace
