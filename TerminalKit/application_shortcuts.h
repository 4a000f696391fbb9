#pragma once
// Whether the application a widget's window belongs to has an enabled shortcut for a key: a key
// with Control or Super that a terminal view declines goes on to that shortcut. Main thread only.

#include <gtk/gtk.h>

#include <string>

namespace terminalkit {

// The accelerator may name the key as it types (`keyval`) or by its unshifted key
// (`unmodifiedKeyval`: Control-Shift-bracketleft for a key that types a brace with Shift), as the
// window's shortcuts match it. A disabled action's shortcut does nothing: it counts as none.
bool applicationShortcut(GtkWidget* widget, guint keyval, guint unmodifiedKeyval, GdkModifierType state);

// The accelerator name GTK gives the key with the modifiers of `state` (Shift, Control, Alt and
// Super), the key lowered; empty for no key.
std::string acceleratorName(guint keyval, GdkModifierType state);

}  // namespace terminalkit
