/*
 * Turns a key press into GTK's accelerator name and asks the window's application which actions
 * are bound to it. The answer is yes once one of them, found under either keyval, is not disabled;
 * a widget outside a window with an application gets no.
 */
#include "TerminalKit/application_shortcuts.h"

#include <string>
#include <string_view>

namespace terminalkit {

namespace {

// Other state bits, such as Caps Lock, are masked off so that they cannot alter the name looked
// up.
constexpr auto kModifierMasks =
    static_cast<GdkModifierType>(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_ALT_MASK | GDK_SUPER_MASK);

}  // namespace

std::string acceleratorName(guint keyval, GdkModifierType state) {
  if (keyval == 0) return {};
  char* name = gtk_accelerator_name(gdk_keyval_to_lower(keyval), static_cast<GdkModifierType>(state & kModifierMasks));
  std::string accel = name ? name : "";
  g_free(name);
  return accel;
}

bool applicationShortcut(GtkWidget* widget, guint keyval, guint unmodifiedKeyval, GdkModifierType state) {
  GtkRoot* root = widget ? gtk_widget_get_root(widget) : nullptr;
  GtkApplication* app = root && GTK_IS_WINDOW(root) ? gtk_window_get_application(GTK_WINDOW(root)) : nullptr;
  if (app == nullptr) return false;
  auto has = [&](guint k) {
    const std::string accel = acceleratorName(k, state);
    if (accel.empty()) return false;
    bool found = false;
    char** actions = gtk_application_get_actions_for_accel(app, accel.c_str());
    for (char** a = actions; a && *a && !found; ++a) {
      const std::string_view full(*a);
      GActionGroup* group = nullptr;
      if (full.starts_with("app.")) group = G_ACTION_GROUP(app);
      else if (full.starts_with("win.") && GTK_IS_APPLICATION_WINDOW(root)) group = G_ACTION_GROUP(root);
      // "app.quit" is asked for as "quit", past the four-character prefix. An action for which no
      // group was chosen counts as enabled.
      found = group == nullptr || g_action_group_get_action_enabled(group, *a + 4);
    }
    g_strfreev(actions);
    return found;
  };
  return has(keyval) || has(unmodifiedKeyval);
}

}  // namespace terminalkit
