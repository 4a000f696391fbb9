// The modes' entries in the server's table of them, put in place as the program loads.
#include "helper/mode/window_mode.h"
#include "helper/session/mode_services.h"

namespace {

// Before `main` runs, so before any pane can be put in a mode.
[[maybe_unused]] const bool mode_services_installed = [] {
  mode_services.copy_mode_table = &window_copy_mode;
  mode_services.view_mode_table = &window_view_mode;
  mode_services.tree_mode_table = &window_tree_mode;
  mode_services.view_add_line = window_copy_add;
  mode_services.copy_word_at = window_copy_get_word;
  mode_services.copy_line_at = window_copy_get_line;
  mode_services.copy_hyperlink_at = window_copy_get_hyperlink;
  mode_services.copy_offset = window_copy_get_current_offset;
  return true;
}();

}  // namespace
