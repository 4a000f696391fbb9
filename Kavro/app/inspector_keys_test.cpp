// The inspector's keys typed in a window of Kavro's open nothing.
#include "Kavro/app/inspector_keys.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

namespace kavro {
namespace {

using window::testing::Child;
using window::testing::inChildProcessWith;
using window::testing::spinUntil;
using window::testing::TestDisplay;

// Control-Shift-D in the About window opened GTK's interactive inspector over Kavro.
TEST(InspectorKeys, ControlShiftDOrIInADialogOpensNoInspector) {
  KAVRO_NEEDS(TestDisplay::ready, TestDisplay::missing);
  KAVRO_NEEDS(window::testing::hasXdotool(), "xdotool (not found on PATH)");
  // Settings at their defaults, which let the keys open the inspector, whatever the machine says.
  if (inChildProcessWith({{"GSETTINGS_BACKEND", "memory"}}) != Child::here) return;
  keepInspectorKeysForDevelopers();
  GtkWidget* dialog = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(dialog), "kavro-inspector-keys");
  gtk_window_set_default_size(GTK_WINDOW(dialog), 300, 200);
  std::vector<guint> keys;
  GtkEventController* seen = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(seen, GTK_PHASE_CAPTURE);
  g_signal_connect(seen, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer keys) -> gboolean {
                     static_cast<std::vector<guint>*>(keys)->push_back(keyval);
                     return FALSE;
                   }),
                   &keys);
  gtk_widget_add_controller(dialog, seen);
  gtk_window_present(GTK_WINDOW(dialog));
  ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(dialog); }));

  // The last key arrives after the window has done whatever it does with the first two.
  ASSERT_TRUE(window::testing::typeKeys("kavro-inspector-keys", {"ctrl+shift+d", "ctrl+shift+i", "x"}));
  auto others = [&] {
    std::string names;
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
      auto* w = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
      if (w != dialog) names += std::string(G_OBJECT_TYPE_NAME(w)) + " ";
      g_object_unref(w);
    }
    return names;
  };
  EXPECT_TRUE(spinUntil([&] { return !keys.empty() && keys.back() == GDK_KEY_x; })) << "windows: " << others();
  EXPECT_EQ(others(), "");
  gtk_window_destroy(GTK_WINDOW(dialog));
}

}  // namespace
}  // namespace kavro
