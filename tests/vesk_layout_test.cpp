// The layout and resize commands end to end: the built kavro-vesk on a private socket, presets,
// layout strings and JSON, the previous layout, and pane and window resizes with their messages.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

class VeskLayout : public vesk_test::ServerTest {
 protected:
  VeskLayout() : ServerTest("/tmp/vesk-layout-") {}
};

const char *const kPaneGeometry = "#{pane_index} #{pane_left},#{pane_top} #{pane_width}x#{pane_height}";

TEST_F(VeskLayout, SelectLayoutAppliesPresetsStringsAndThePreviousLayout) {
  const std::string stacked =
      "{\"V\":2,\"L\":{\"t\":\"v\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":["
      "{\"t\":\"p\",\"w\":80,\"h\":12,\"x\":0,\"y\":0,\"a\":true,\"i\":0,\"I\":\"%0\"},"
      "{\"t\":\"p\",\"w\":80,\"h\":11,\"x\":0,\"y\":13,\"i\":1,\"I\":\"%1\"}]}}";
  steps({
      {{"new-session", "-d", "-s", "s", "-x", "80", "-y", "24"}, 0, "", ""},
      {{"split-window", "-d", "-t", "s:0"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", "#{window_layout}"}, 0, stacked + "\n", ""},
      // No argument and no preset applied before: nothing changes.
      {{"select-layout", "-t", "s:0"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 80x12\n1 0,13 80x11\n", ""},
      {{"selectl", "-t", "s:0", "even-h"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 40x24\n1 41,0 39x24\n", ""},
      {{"list-windows", "-t", "s", "-F", "#{window_visible_layout}"}, 0,
       "{\"V\":2,\"L\":{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":["
       "{\"t\":\"p\",\"w\":40,\"h\":24,\"x\":0,\"y\":0,\"a\":true,\"i\":0,\"I\":\"%0\"},"
       "{\"t\":\"p\",\"w\":39,\"h\":24,\"x\":41,\"y\":0,\"i\":1,\"I\":\"%1\"}]}}\n",
       ""},
      // A name that is no preset (here an ambiguous prefix) is read as a layout string.
      {{"select-layout", "-t", "s:0", "main-h"}, 1, "", "malformed layout header: main-h\n"},
      {{"select-layout", "-t", "s:0", "8206,80x24,0,0[80x12,0,0,0,80x11,0,13,1]"}, 1, "",
       "invalid layout checksum: 8206,80x24,0,0[80x12,0,0,0,80x11,0,13,1]\n"},
      // A failed text kept the previous layout: -o goes back to the stacked panes, and again to
      // the side by side ones.
      {{"select-layout", "-o", "-t", "s:0"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 80x12\n1 0,13 80x11\n", ""},
      {{"select-layout", "-o", "-t", "s:0"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 40x24\n1 41,0 39x24\n", ""},
      {{"select-layout", "-t", "s:0", "3b41,80x24,0,0[80x5,0,0,7,80x18,0,6,8]"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 80x5\n1 0,6 80x18\n", ""},
      {{"select-layout", "-t", "s:0", stacked}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 80x12\n1 0,13 80x11\n", ""},
      {{"select-layout", "-t", "s:0", "{\"V\":1,\"L\":{}}"}, 1, "",
       "key \"t\" not found: {\"V\":1,\"L\":{}}\n"},
      // The last preset applied was even-horizontal: next is even-vertical, previous goes back.
      {{"next-layout", "-t", "s:0"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 80x12\n1 0,13 80x11\n", ""},
      {{"prevl", "-t", "s:0"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 40x24\n1 41,0 39x24\n", ""},
      {{"resize-pane", "-t", "s:0.0", "-x", "20"}, 0, "", ""},
      {{"select-layout", "-E", "-t", "s:0.0"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 40x24\n1 41,0 39x24\n", ""},
  });
}

TEST_F(VeskLayout, ResizeCommandsChangeSizesOrSayWhatIsWrong) {
  steps({
      {{"new-session", "-d", "-s", "s", "-x", "80", "-y", "24"}, 0, "", ""},
      {{"split-window", "-d", "-h", "-t", "s:0"}, 0, "", ""},
      {{"resize-pane", "-t", "s:0.0", "-x", "30"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 30x24\n1 31,0 49x24\n", ""},
      {{"resize-pane", "-t", "s:0.0", "-R", "5"}, 0, "", ""},
      {{"resize-pane", "-t", "s:0.1", "-L"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 34x24\n1 35,0 45x24\n", ""},
      {{"resize-pane", "-t", "s:0.0", "-x", "50%"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 40x24\n1 41,0 39x24\n", ""},
      {{"resize-pane", "-t", "s:0.0", "-x", "abc"}, 1, "", "width invalid\n"},
      {{"resize-pane", "-t", "s:0.0", "-y", "10001"}, 1, "", "height too large\n"},
      {{"resize-pane", "-t", "s:0.0", "-U", "x"}, 1, "", "adjustment invalid\n"},
      {{"resize-pane", "-t", "s:0.0", "-D", "2147483648"}, 1, "", "adjustment too large\n"},
      // The most negative adjustment once overflowed when negated.
      {{"resize-pane", "-t", "s:0.0", "-R", "-2147483648"}, 0, "", ""},
      {{"resize-pane", "-t", "s:0.0", "-L", "-2147483648"}, 0, "", ""},
      {{"list-panes", "-t", "s:0", "-F", kPaneGeometry}, 0, "0 0,0 78x24\n1 79,0 1x24\n", ""},
      // -Z toggles zoom; a zoomed window's layout is the one from before zooming.
      {{"resize-pane", "-Z", "-t", "s:0.0"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", "#{window_zoomed_flag} #{window_visible_layout}"}, 0,
       "1 {\"V\":2,\"L\":{\"t\":\"p\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"a\":true,"
       "\"i\":0,\"I\":\"%0\"}}\n",
       ""},
      {{"list-windows", "-t", "s", "-F", "#{window_layout}"}, 0,
       "{\"V\":2,\"L\":{\"t\":\"h\",\"w\":80,\"h\":24,\"x\":0,\"y\":0,\"c\":["
       "{\"t\":\"p\",\"w\":78,\"h\":24,\"x\":0,\"y\":0,\"a\":true,\"i\":0,\"I\":\"%0\"},"
       "{\"t\":\"p\",\"w\":1,\"h\":24,\"x\":79,\"y\":0,\"i\":1,\"I\":\"%1\"}]}}\n",
       ""},
      {{"resize-pane", "-Z", "-t", "s:0.0"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", "#{window_zoomed_flag}"}, 0, "0\n", ""},
      {{"resize-window", "-t", "s:0", "-x", "100", "-y", "30"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", "#{window_width}x#{window_height}"}, 0, "100x30\n", ""},
      {{"show-options", "-w", "-t", "s:0", "window-size"}, 0, "window-size manual\n", ""},
      // Narrowing by more than the width leaves the width alone.
      {{"resize-window", "-t", "s:0", "-L", "1000"}, 0, "", ""},
      {{"resize-window", "-t", "s:0", "-D", "2"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", "#{window_width}x#{window_height}"}, 0, "100x32\n", ""},
      {{"resize-window", "-t", "s:0", "-x", "0"}, 1, "", "width too small\n"},
      {{"resize-window", "-t", "s:0", "-y", "10001"}, 1, "", "height too large\n"},
      {{"resize-window", "-t", "s:0", "0"}, 1, "", "adjustment too small\n"},
      // An adjustment past the largest window stops there.
      {{"resize-window", "-t", "s:0", "-R", "2147483647"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", "#{window_width}"}, 0, "10000\n", ""},
  });
}

// A window of 10000 by 10000 in copy mode held the whole server for seconds on each key: a key
// that redraws the mode's screen touches every cell of the pane. Windows and floating panes hold
// at most 2,000,000 cells however they are asked for, which bounds the work of any one key.
// Fault fixed: a tiled pane asked beside a floating pane that a zoom hid passed the floating check,
// and undoing the zoom then handed the floating cell to the tiled split, which ended the server.
TEST_F(VeskLayout, ATiledPaneBesideAFloatingPaneAZoomHidesIsRefused) {
  steps({
      {{"new-session", "-d", "-s", "s", "-x", "80", "-y", "24", "exec cat"}, 0, "", ""},
      {{"new-pane", "-d", "-t", "s:0", "exec cat"}, 0, "", ""},
      {{"resize-pane", "-Z", "-t", "%0"}, 0, "", ""},
      {{"new-pane", "-L", "-t", "%1", "exec cat"}, 1, "", "can't split a floating pane\n"},
      {{"display-message", "-p", "-t", "s:0", "#{window_panes} #{window_zoomed_flag}"}, 0,
       "2 1\n", ""},
  });
}

TEST_F(VeskLayout, WindowsAndFloatingPanesHoldABoundedNumberOfCells) {
  const char *size = "#{window_width}x#{window_height}";
  steps({
      {{"new-session", "-d", "-s", "s", "-x", "10000", "-y", "10000", "exec cat"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", size}, 0, "10000x200\n", ""},
      {{"resize-window", "-t", "s:0", "-x", "200", "-y", "10000"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", size}, 0, "200x10000\n", ""},
      {{"resize-window", "-t", "s:0", "-x", "10000", "-y", "10000"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", size}, 0, "10000x200\n", ""},
      {{"resize-window", "-t", "s:0", "-U", "2147483647"}, 0, "", ""},
      {{"resize-window", "-t", "s:0", "-D", "2147483647"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", size}, 0, "10000x200\n", ""},
      {{"set-option", "-t", "s", "default-size", "10000x10000"}, 0, "", ""},
      {{"new-window", "-d", "-t", "s:1", "exec cat"}, 0, "", ""},
      {{"list-windows", "-t", "s:1", "-F", size}, 0, "10000x200\n10000x200\n", ""},
      // A floating pane is held to the same number of cells.
      {{"resize-window", "-t", "s:0", "-x", "2000", "-y", "2000"}, 0, "", ""},
      {{"list-windows", "-t", "s", "-F", size}, 0, "2000x1000\n10000x200\n", ""},
      {{"new-pane", "-t", "s:0", "-B", "none", "-x", "10000", "-y", "300", "exec cat"}, 1, "",
       "invalid height\n"},
      {{"new-pane", "-t", "s:0", "-B", "none", "-x", "10000", "-y", "200", "-P", "-F",
        "#{pane_width}x#{pane_height}", "exec cat"},
       0, "10000x200\n", ""},
      {{"resize-pane", "-t", "s:0.1", "-U", "1"}, 1, "", "adjustment change is too big or too small\n"},
      {{"resize-pane", "-t", "s:0.1", "-y", "201"}, 1, "", "size size is too big or too small\n"},
      // At the largest window a key that redraws all of copy mode's screen is answered.
      {{"kill-pane", "-t", "s:0.1"}, 0, "", ""},
      {{"copy-mode", "-t", "s:1"}, 0, "", ""},
      {{"send-keys", "-t", "s:1", "-X", "page-up"}, 0, "", ""},
      {{"send-keys", "-t", "s:1", "-X", "history-bottom"}, 0, "", ""},
      {{"display-message", "-p", "-t", "s:1", "#{pane_mode} #{pane_width}x#{pane_height}"}, 0,
       "copy-mode 10000x200\n", ""},
  });
}

}  // namespace
