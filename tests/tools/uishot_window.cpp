#include "tests/tools/uishot_window.h"

#include <glib.h>

#include <iostream>

#include "Kavro/window/fake_window.h"

namespace {

using namespace kavro;
using namespace kavro::window;

struct WindowScene {
  const char* name;
  const char* about;
};

const WindowScene kWindowScenes[] = {
    {"window-left", "the window with three tabs in the sidebar, the first split in three"},
    {"window-top", "the window with three tabs in the strip, the first split in three"},
    {"window-update", "the window with its tabs in the strip and an update ready to install"},
};

}  // namespace

bool isWindowScene(const std::string& name) {
  for (const WindowScene& s : kWindowScenes)
    if (name == s.name) return true;
  return false;
}

void listWindowScenes(std::ostream& out) {
  for (const WindowScene& s : kWindowScenes) out << s.name << "\t" << s.about << "\n";
}

int runWindowScene(const std::string& name, const std::string& out, int width, int height, UishotWritePng write) {
  char* made = g_dir_make_tmp("uishot-window-XXXXXX", nullptr);
  std::string dir = made;
  g_free(made);
  int status = 1;
  {
    FakeWindowWorld world(dir);
    if (name != "window-left") world.defaults.setString(kTabPlacementKey, "top");
    if (name == "window-update") world.updates->setReady(world.updates->makeReady("2.1", [] {}));
    world.defaults.setString(TerminalWindowController::kFrameKey, std::to_string(width) + " " + std::to_string(height));
    world.lines = {"~ % ls", "Documents  Downloads  Music  Pictures  src", "~ % "};
    world.openTab();
    Uuid first = world.tabs->list.tabs[0].id;
    world.tabs->splitPane(first, tabs::Direction::right, std::nullopt, dir);
    world.tabs->splitPane(first, tabs::Direction::down, std::nullopt, dir);
    world.lines = {"~/src % make", "[12/40] Building CXX object", "[13/40] Linking"};
    world.openTab();
    world.tabs->renameTab(world.tabs->list.tabs[1].id, "build");
    world.openTab();
    world.tabs->togglePin(world.tabs->list.tabs[2].id);
    world.tabs->selectTab(first);
    GtkWindow* window = world.controller->window();
    gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!gtk_widget_get_mapped(GTK_WIDGET(window)) && g_get_monotonic_time() < end) settle(20);
    settle(400);
    int w = gtk_widget_get_width(GTK_WIDGET(window)), h = gtk_widget_get_height(GTK_WIDGET(window));
    if (write(GTK_WIDGET(window), w, h, out)) {
      std::cout << name << " " << w << "x" << h << " " << out << "\n";
      status = 0;
    } else {
      std::cerr << "uishot: could not render " << out << "\n";
    }
  }
  std::string rm = "rm -rf '" + dir + "'";
  if (std::system(rm.c_str()) != 0) status = 1;
  return status;
}
