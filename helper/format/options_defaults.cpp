// The options' defaults: every table entry's default in the global trees its scope names, and the
// defaults that come from the environment.
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

#include "helper/base/osdep.h"
#include "helper/format/options.h"
#include "helper/vesk.h"

// An entry is tested against each scope bit in turn, so one that names several trees gets a
// default in each. The pane bit has no branch because there is no global pane tree: a pane's
// lookup ends in the global window tree.
void options_set_defaults_from_table(void) {
  for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
    if (oe->scope & OPTIONS_TABLE_SERVER)
      options_default(global_options, oe);
    if (oe->scope & OPTIONS_TABLE_SESSION)
      options_default(global_s_options, oe);
    if (oe->scope & OPTIONS_TABLE_WINDOW)
      options_default(global_w_options, oe);
  }
}

void options_set_defaults_from_environment(void) {
  const char *shell = getenv("SHELL");
  // The login shell faces the same check as SHELL.
  if (!checkshell(shell)) {
    struct passwd *pw = getpwuid(getuid());
    shell = pw != nullptr ? pw->pw_shell : nullptr;
    if (!checkshell(shell))
      shell = "/bin/sh";
  }
  options_set_string(global_s_options, "default-shell", 0, "%s", shell);

  const char *editor = getenv("VISUAL");
  if (editor == nullptr)
    editor = getenv("EDITOR");
  // With neither variable set, the table defaults stand for all three options.
  if (editor != nullptr) {
    options_set_string(global_options, "editor", 0, "%s", editor);
    // The search covers just the text after the last slash, so /srv/vista/nano gives 0 and
    // /usr/bin/nvim gives 1.
    const char *last = strrchr(editor, '/');
    last = last != nullptr ? last + 1 : editor;
    int keys = strstr(last, "vi") != nullptr ? 1 : 0;
    options_set_number(global_s_options, "status-keys", keys);
    options_set_number(global_w_options, "mode-keys", keys);
  }
}
