#pragma once
// uishot's scenes of the tab strip, the pills, the sidebar and its rows.

#include <gtk/gtk.h>

#include <ostream>
#include <string>

using UishotWritePng = bool (*)(GtkWidget* window, int width, int height, const std::string& out);

// Runs the main loop's pending work for `millis` milliseconds, so that windows map and draw and
// animations advance.
void settle(int millis);

bool isTabBarScene(const std::string& name);
void listTabBarScenes(std::ostream& out);
// Builds the scene in a window of the size, renders it to OUT and prints the line uishot prints.
int runTabBarScene(const std::string& name, const std::string& out, int width, int height, UishotWritePng write);
