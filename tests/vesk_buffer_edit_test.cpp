// Buffer mode's editor round trip with a real editor process: the waiting notice while it runs,
// the final-newline rule when it finishes, and edits that change nothing (empty, failed, or
// finished after the chooser was left).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/key_string.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/mode_tree.h"
#include "helper/mode/window_buffer.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/screen_test_util.h"
#include "helper/session/paste.h"
#include "helper/testing/session_test_util.h"
#include "helper/ipc/spawn.h"
#include "tests/vesk_loop_util.h"

namespace {

class BufferEdit : public ObjectWorld {
 protected:
  void SetUp() override {
    ObjectWorld::SetUp();
    TAILQ_INIT(&clients);
    char tmpl[] = "/tmp/vesk-edit-XXXXXX";
    dir_ = mkdtemp(tmpl);
    s_ = new_session("edit");
    char *cause;
    struct winlink *wl = vesk_test::spawnWindow(s_, {"sleep 30"}, 0, nullptr, &cause);
    ASSERT_NE(wl, nullptr) << (cause != nullptr ? cause : "");
    wp_ = wl->window->active;
    c_ = static_cast<struct client *>(xcalloc(1, sizeof(struct client)));
    c_->session = s_;
    c_->queue = cmdq_new();
    c_->references = 1;
  }
  void TearDown() override {
    while (!wp_->modes.empty())
      window_pane_reset_mode(wp_);
    // Editor panes still waiting are released so they end with the session.
    touch("go");
    while (!paste_is_empty())
      paste_free(paste_walk(nullptr));
    cmdq_free(c_->queue);
    free(c_);
    ObjectWorld::TearDown();
    std::filesystem::remove_all(dir_);
  }

  bool run_until(const std::function<bool()> &done) {
    return vesk_test::runServerUntil(done, server_client_check_panes);
  }

  void touch(const std::string &name) {
    FILE *f = fopen((dir_ + "/" + name).c_str(), "w");
    if (f != nullptr)
      fclose(f);
  }
  // An editor that waits for the file go, then writes the printf format into the file it edits.
  void editor_writes(const std::string &format) {
    std::string editor = "f() { while [ ! -e " + dir_ + "/go ]; do sleep 0.02; done; printf '" +
                         format + "' > \"$1\"; }; f";
    options_set_string(global_options, "editor", 0, "%s", editor.c_str());
  }
  void editor_fails() {
    std::string editor = "f() { while [ ! -e " + dir_ + "/go ]; do sleep 0.02; done; false; }; f";
    options_set_string(global_options, "editor", 0, "%s", editor.c_str());
  }

  static void set(const char *name, const std::string &data) {
    char *copy = static_cast<char *>(xmalloc(data.size()));
    memcpy(copy, data.data(), data.size());
    ASSERT_EQ(paste_set(copy, data.size(), name, nullptr), 0);
  }
  static std::string get(const char *name) {
    struct paste_buffer *pb = paste_get_name(name);
    if (pb == nullptr)
      return "<gone>";
    size_t size;
    const char *data = paste_buffer_data(pb, &size);
    return std::string(data, size);
  }

  void enter() {
    ASSERT_EQ(window_pane_set_mode(wp_, nullptr, &window_buffer_mode, nullptr, nullptr, nullptr),
              0);
  }
  struct window_buffer_modedata *data() {
    for (struct window_mode_entry *wme : wp_->modes) {
      if (wme->mode == &window_buffer_mode)
        return static_cast<struct window_buffer_modedata *>(wme->data);
    }
    return nullptr;
  }
  void press(const char *name) {
    window_pane_key(wp_, c_, s_, s_->curw, key_string_lookup_string(name), nullptr);
  }
  std::string row(unsigned int y) { return screen_rows(wp_->screen)[y]; }

  // Edits buffer b, finishing the editor once the notice has been checked, and waits for the
  // editor pane to go.
  void edit_and_finish() {
    std::filesystem::remove(dir_ + "/go");
    enter();
    press("e");
    ASSERT_NE(data()->editor, nullptr);
    struct window *w = s_->curw->window;
    ASSERT_NE(w->modal, nullptr);
    touch("go");
    ASSERT_TRUE(run_until([&] { return data() == nullptr || data()->editor == nullptr; }));
    ASSERT_TRUE(run_until([&] { return w->modal == nullptr; }));
  }

  std::string dir_;
  struct session *s_ = nullptr;
  struct window_pane *wp_ = nullptr;
  struct client *c_ = nullptr;
};

TEST_F(BufferEdit, WhileTheEditorRunsANoticeShowsAndOnlyLeavingKeysAct) {
  set("a", "first");
  set("b", "second");
  editor_writes("edited");
  enter();
  EXPECT_STREQ(mode_tree_get_current_name(data()->data), "b");
  press("e");
  struct spawn_editor_state *editor = data()->editor;
  ASSERT_NE(editor, nullptr);
  std::string text = "WAITING FOR EDITOR (PID " +
                     std::to_string((long)spawn_get_editor_pid(editor)) + ")";
  // A box of text length + 4 by 3, centred: the text's row is the middle one.
  unsigned int sx = screen_size_x(wp_->screen), sy = screen_size_y(wp_->screen);
  unsigned int x = (sx - (unsigned int)text.size() - 4) / 2, y = (sy - 3) / 2;
  EXPECT_EQ(row(y + 1).substr(x, text.size() + 4), "x " + text + " x");
  EXPECT_EQ(row(y)[x], 'l');

  press("e");  // a second editor is not started
  EXPECT_EQ(data()->editor, editor);
  press("j");  // only redraws
  EXPECT_STREQ(mode_tree_get_current_name(data()->data), "b");
  EXPECT_EQ(row(y + 1).substr(x, text.size() + 4), "x " + text + " x");
  press("d");
  EXPECT_EQ(get("b"), "second");

  touch("go");
  ASSERT_TRUE(run_until([&] { return data()->editor == nullptr; }));
  EXPECT_EQ(get("b"), "edited");
  EXPECT_EQ(row(y + 1).find("WAITING"), std::string::npos);
  EXPECT_NE(row(screen_size_y(wp_->screen) / 2 + 1).find("edited"), std::string::npos)
      << "the preview shows the new text";

  // Leaving the chooser while the editor runs detaches it: its text is never applied.
  std::filesystem::remove(dir_ + "/go");
  ASSERT_TRUE(run_until([&] { return s_->curw->window->modal == nullptr; }));
  editor_writes("late");
  press("e");
  ASSERT_NE(data()->editor, nullptr);
  press("q");
  EXPECT_EQ(data(), nullptr);
  touch("go");
  ASSERT_TRUE(run_until([&] { return s_->curw->window->modal == nullptr; }));
  EXPECT_EQ(get("b"), "edited");
}

TEST_F(BufferEdit, TheFinalNewlineRuleAndEditsThatChangeNothing) {
  struct {
    const char *old_text;
    const char *written;  // printf format; null: the editor fails
    const char *result;
  } cases[] = {
      {"one\ntwo", "one\\ntwo\\n", "one\ntwo"},    // the editor's added newline is dropped
      {"one\ntwo\n", "uno\\ndos\\n", "uno\ndos\n"},  // the buffer had one: kept
      {"one", "one\\n\\n", "one\n"},                  // only the last newline goes
      {"one", "\\n", "one"},                          // nothing left: unchanged
      {"keep", "", "keep"},                           // an empty file
      {"keep", nullptr, "keep"},                      // a failed edit
  };
  for (auto &tc : cases) {
    SCOPED_TRACE(tc.old_text);
    set("b", tc.old_text);
    if (tc.written != nullptr)
      editor_writes(tc.written);
    else
      editor_fails();
    edit_and_finish();
    EXPECT_EQ(get("b"), tc.result);
    window_pane_reset_mode(wp_);
  }

  // A buffer deleted and made again under its name while the editor runs is another buffer.
  set("b", "old");
  editor_writes("new");
  std::filesystem::remove(dir_ + "/go");
  enter();
  press("e");
  ASSERT_NE(data()->editor, nullptr);
  paste_free(paste_get_name("b"));
  set("b", "remade");
  touch("go");
  ASSERT_TRUE(run_until([&] { return data()->editor == nullptr; }));
  EXPECT_EQ(get("b"), "remade");
}

// The chooser covered by another mode when the editor finishes still forgets the editor, whose
// record is gone by then; leaving both modes afterwards touches nothing freed.
TEST_F(BufferEdit, AnEditFinishingUnderAnotherModeIsForgotten) {
  set("b", "before");
  editor_writes("after");
  std::filesystem::remove(dir_ + "/go");
  enter();
  press("e");
  ASSERT_NE(data()->editor, nullptr);
  ASSERT_EQ(window_pane_set_mode(wp_, nullptr, &window_clock_mode, nullptr, nullptr, nullptr), 0);
  touch("go");
  ASSERT_TRUE(run_until([&] { return data()->editor == nullptr; }));
  EXPECT_EQ(data()->editor_data, nullptr);
  EXPECT_EQ(get("b"), "after");
  window_pane_reset_mode(wp_);
  EXPECT_EQ(wp_->modes.front()->mode, &window_buffer_mode);
  ASSERT_TRUE(run_until([&] { return s_->curw->window->modal == nullptr; }));
  press("e");  // a new edit can start
  EXPECT_NE(data()->editor, nullptr);
  window_pane_reset_mode(wp_);
}

}  // namespace
