#pragma once
// The pictures of the window's symbols (the theme icons tab_symbols names). Each is drawn at build
// time from the icon theme's scalable picture at the pixel sizes the window asks for (see
// symbol_pictures.cmake) and read here as a PNG file, shown in the colour a symbolic icon takes: a
// scalable picture GTK would draw through the SVG library, which then stays loaded with the
// program. A size that was not drawn is the next larger picture made smaller; a program built
// without the pictures asks the icon theme.

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace kavro::window {

// A new reference to a symbolic paintable (GtkSymbolicPaintable) of `iconName` at `pixelSize` points and `scale`, or
// null when neither the built pictures nor the theme hold the icon.
GdkPaintable* symbolPicture(GtkWidget* widget, const std::string& iconName, int pixelSize, int scale);

// Shows `iconName` in `image` at `pixelSize` (nothing for none), drawn again for the widget's scale
// whenever that changes.
void setSymbolPicture(GtkImage* image, const std::optional<std::string>& iconName, int pixelSize);

// Turns `spinner` with the built picture of the theme's spinner symbol.
void useSymbolSpinner(GtkWidget* spinner);

}  // namespace kavro::window
