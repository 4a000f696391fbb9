#include "Kavro/app/inspector_keys.h"

#include <gtk/gtk.h>

#include <cstring>
#include <utility>

namespace kavro {

namespace {

bool developerAsked() {
  const char* debug = g_getenv("GTK_DEBUG");
  return debug && std::strstr(debug, "interactive") != nullptr;
}

// The inspector's keys are a binding of the window class to its "enable-debugging" signal, whose
// class handler, run last, opens the inspector; a handler of each window's own stops the emission
// before it. Each window gets one as it is first shown.
gboolean onMap(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  GObject* object = G_OBJECT(g_value_get_object(&values[0]));
  if (!GTK_IS_WINDOW(object) || g_object_get_data(object, "kavro-inspector-keys")) return TRUE;
  g_object_set_data(object, "kavro-inspector-keys", GINT_TO_POINTER(1));
  g_signal_connect(object, "enable-debugging", G_CALLBACK(+[](GtkWindow* window, gboolean, gpointer) -> gboolean {
                     g_signal_stop_emission_by_name(window, "enable-debugging");
                     return TRUE;
                   }),
                   nullptr);
  return TRUE;
}

}  // namespace

void keepInspectorKeysForDevelopers() {
  static bool done = false;
  if (std::exchange(done, true) || developerAsked()) return;
  // The signal is there once the class is, which no widget may have made yet.
  g_type_class_ref(GTK_TYPE_WINDOW);
  g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onMap, nullptr, nullptr);
}

}  // namespace kavro
