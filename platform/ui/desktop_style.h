#pragma once
// The desktop's light or dark style as the settings portal tells it: its
// "org.freedesktop.appearance" "color-scheme" (1 = prefer dark). GTK of this age does not read the
// portal itself, so its own widgets and every view of the application learn the answer through
// GtkSettings' prefer-dark setting, which they already follow. GTK 4, main thread only.

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace platform::ui {

// Asks the portal on `bus` for the colour scheme, without waiting for the answer, and follows its
// changes for the rest of the process: a scheme that prefers dark turns `settings`' prefer-dark
// on; any other scheme afterwards puts back the value the setting had before. Nothing happens
// when `bus` or `settings` is null or no portal answers. Once per settings object.
void followDesktopColorScheme(GtkSettings* settings, GDBusConnection* bus);

}  // namespace platform::ui
