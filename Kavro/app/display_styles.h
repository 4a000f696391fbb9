#pragma once

#include <gtk/gtk.h>

namespace kavro {

// Without a compositing manager a window has no transparent pixels: a popover's soft shadow and
// round corners come out as a black frame around every menu. On such a display popovers are drawn
// flat and square, filling their surface. On every display a menu is as tall as its items.
// Installed once per display; later calls do nothing.
void installDisplayStyles(GdkDisplay* display);

// The CSS the function above adds on a display without compositing (for its test).
const char* flatPopoverCss();
// The CSS it adds on every display: menus as tall as their items.
const char* menuCss();

}  // namespace kavro
