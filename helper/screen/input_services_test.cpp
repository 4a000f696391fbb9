#include "helper/screen/input_services.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "helper/format/options.h"
#include "helper/testing/input_test_util.h"
#include "helper/session/paste.h"

namespace {

// What the parser asked of its services, as the fakes below record it.
struct ServicesAsked {
  std::vector<std::string> calls;
  std::string pasted;
  std::string name;
  std::string top = "yo";
  std::string unread;
  size_t used = 0;
  int theme = 0;
};
ServicesAsked *services_asked;

struct paste_buffer *fake_top(const char **) {
  services_asked->calls.push_back("paste_get_top");
  return reinterpret_cast<struct paste_buffer *>(services_asked);
}
const char *fake_data(struct paste_buffer *, size_t *size) {
  *size = services_asked->top.size();
  return services_asked->top.data();
}
void fake_add(const char *, char *data, size_t size) {
  services_asked->calls.push_back("paste_add");
  services_asked->pasted.assign(data, size);
  free(data);
}
void fake_alert(struct window *, int flags) {
  services_asked->calls.push_back("alerts_queue " + std::to_string(flags));
}
void fake_name(struct window *, const char *name) {
  services_asked->calls.push_back("window_set_name");
  services_asked->name = name;
}
int fake_theme(struct window_pane *) { return services_asked->theme; }
void fake_activity(struct window *) { services_asked->calls.push_back("window_update_activity"); }
void *fake_new_data(struct window_pane *, size_t *size) {
  *size = services_asked->unread.size();
  return services_asked->unread.data();
}
void fake_used(struct window_pane *, size_t size) { services_asked->used = size; }

// A pane whose parser has only the table to reach the rest of the program: the fakes, or with
// `stand_ins` the table as it is before any server fills it.
class PaneServices : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = pane_services;
    services_asked = &asked_;
    pane_services = pane_services_stand_ins;
  }
  void TearDown() override {
    pane_services = saved_;
    services_asked = nullptr;
  }
  void fake() {
    pane_services.paste_top = fake_top;
    pane_services.paste_data = fake_data;
    pane_services.paste_push = fake_add;
    pane_services.queue_alert = fake_alert;
    pane_services.window_rename = fake_name;
    pane_services.pane_theme = fake_theme;
    pane_services.window_note_activity = fake_activity;
    pane_services.pane_new_data = fake_new_data;
    pane_services.pane_mark_data_used = fake_used;
  }
  struct pane_services saved_ = {};
  ServicesAsked asked_;
};

TEST_F(PaneServices, TheParserReachesWindowsAlertsAndBuffersOnlyThroughTheTable) {
  InputPane pane;
  fake();
  options_set_number(pane.pane()->options, "allow-rename", 1);
  options_set_number(global_options, "set-clipboard", 2);
  options_set_number(global_options, "get-clipboard", 1);
  asked_.theme = 2;

  pane.feed("\007");
  pane.feed("\033kbuild\033\\");
  pane.feed("\033]52;c;aGk=\007");
  pane.feed("\033]52;c;?\007");
  pane.feed("\033[?996n");

  EXPECT_EQ(asked_.calls, (std::vector<std::string>{
                              "window_update_activity", "alerts_queue 1",
                              "window_update_activity", "window_set_name",
                              "window_update_activity", "paste_add",
                              "window_update_activity", "paste_get_top",
                              "window_update_activity"}));
  EXPECT_EQ(asked_.name, "build");
  EXPECT_EQ(asked_.pasted, "hi");
  // The buffer the table handed over is read back base64-encoded; the theme is the table's.
  std::string replies = pane.replies();
  EXPECT_NE(replies.find("\033]52;c;eW8=\007"), std::string::npos) << replies;
  EXPECT_NE(replies.find("\033[?997;1n"), std::string::npos) << replies;
  // Nothing reached the real records behind the table's back.
  EXPECT_EQ(pane.host_window()->name, nullptr);
  EXPECT_EQ(paste_get_top(nullptr), nullptr);
}

TEST_F(PaneServices, APaneReadsItsOutputThroughTheTable) {
  InputPane pane;
  fake();
  asked_.unread = "abc";
  input_parse_pane(pane.pane());
  EXPECT_EQ(pane.row(0).substr(0, 3), "abc");
  EXPECT_EQ(asked_.used, 3u);

  // Nothing unread: nothing is parsed, and nothing is used up.
  asked_.unread.clear();
  asked_.calls.clear();
  input_parse_pane(pane.pane());
  EXPECT_TRUE(asked_.calls.empty());
  EXPECT_EQ(asked_.used, 0u);
}

// Before a server fills the table a pane acts as one nobody watches: a bell, a title, a copy
// (whose data the stand-in must free), a paste query and a theme query do nothing and reply
// nothing.
TEST_F(PaneServices, TheStandInsDoTheLeast) {
  InputPane pane;
  pane_services = pane_services_stand_ins;
  options_set_number(pane.pane()->options, "allow-rename", 1);
  options_set_number(global_options, "set-clipboard", 2);
  options_set_number(global_options, "get-clipboard", 1);
  pane.feed("\007\033kbuild\033\\\033]52;c;aGk=\007\033]52;c;?\007\033[?996n");
  EXPECT_EQ(pane.replies(), "");
  EXPECT_EQ(pane.host_window()->name, nullptr);
  EXPECT_EQ(paste_get_top(nullptr), nullptr);
  input_parse_pane(pane.pane());
  EXPECT_EQ(pane.row(0).substr(0, 3), "   ");
}

}  // namespace
