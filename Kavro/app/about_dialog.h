#pragma once
// Help > About Kavro: the toolkit's about dialog with the application's name, version and credits,
// over the window it was asked from. GTK 4, main thread only.

#include <gtk/gtk.h>

namespace kavro {

extern const char* const kAboutCredits;

// The dialog over `parent` (when given), not yet shown; the caller presents it.
GtkWidget* aboutDialog(GtkWindow* parent);

}  // namespace kavro
