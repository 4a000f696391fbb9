// uishot: renders a named scene of the window's views, with fake sessions, under the current
// display to a PNG.
//
//   uishot SCENE OUT.png [--size WxH] [--dark]     prints "SCENE WxH OUT.png"
//   uishot --list                                  names the scenes

#include <gtk/gtk.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Kavro/window/fake_session.h"
#include "Kavro/window/tab_view.h"
#include "tests/tools/uishot_tabs.h"
#include "tests/tools/uishot_window.h"
#include "platform/testing/leak_checker.h"

KAVRO_LEAK_CHECKER_HOOKS()

namespace {

using namespace kavro;
using namespace kavro::window;

struct Scene {
  const char* name;
  const char* about;
};

// A name is accepted because it is listed here or belongs to the tab bar or window scenes. main
// compares these names as text, and one without a branch of its own, such as "three", renders as
// three plain panes.
const Scene kScenes[] = {
    {"single", "one connected pane"},
    {"three", "three connected panes: one left, two stacked right"},
    {"zoomed", "three panes with the top right one zoomed"},
    {"starting", "one pane whose session is starting"},
    {"failed", "one pane whose session could not start"},
    {"failed-split", "three panes, the top right one could not start"},
    {"ended", "three panes, the bottom right one ended"},
    {"drag", "three panes, the left one dragged onto the bottom of the bottom right one"},
    {"hover", "three panes, the pointer on a corner of the left one"},
};

// Returns nothing at the time limit, so callers carry on whether or not the condition came true.
// The iteration doesn't block, so the condition is checked again even when no events arrive.
void spin(const std::function<bool()>& done, int maxMillis) {
  gint64 end = g_get_monotonic_time() + gint64(maxMillis) * 1000;
  while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

// sessions, views and ids run in parallel: index i is the same pane in each, and addPane appends
// to all three. The tab is handed raw pointers to the views, so it is declared after them and
// destroyed before them.
struct World {
  MemoryDefaults defaults;
  std::vector<std::shared_ptr<TerminalSession>> sessions;
  std::vector<std::unique_ptr<PaneView>> views;
  std::unique_ptr<TabView> tab;
  std::vector<Uuid> ids;

  void addPane(const std::string& title, const std::string& symbol, std::vector<std::string> lines, bool starts = true) {
    auto session = makeFakeSession(defaults, title, symbol, std::move(lines), starts);
    sessions.push_back(session);
    views.push_back(std::make_unique<PaneView>(session));
    ids.push_back(Uuid::random());
  }
};

// Needs one id or at least three. With three, ids[0] takes the left half, ids[1] the top right
// quarter and ids[2] the bottom right, which is why the scenes address panes by index. Each call
// makes a new tab id.
TerminalTabList::Tab makeTab(const World& w) {
  TerminalTabList::Tab tab;
  tab.id = Uuid::random();
  using tabs::Layout;
  if (w.ids.size() == 1) {
    tab.layout = Layout::leaf({w.ids[0], 1});
  } else {
    tab.layout = Layout::split(tabs::Direction::right, 0.5, Layout::leaf({w.ids[0], 1}),
                               Layout::split(tabs::Direction::down, 0.5, Layout::leaf({w.ids[1], 2}),
                                             Layout::leaf({w.ids[2], 3})));
  }
  tab.focused = w.ids[0];
  return tab;
}

// Also passed to the tab bar and window scene runners. The window must be realized already, since
// its own renderer draws the node.
bool writePng(GtkWidget* window, int width, int height, const std::string& out) {
  GdkPaintable* paintable = gtk_widget_paintable_new(window);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  bool ok = false;
  // A snapshot with nothing drawn yields no node, and that counts as a failure instead of writing
  // an empty picture.
  if (node) {
    GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    ok = texture && gdk_texture_save_to_png(texture, out.c_str());
    if (texture) g_object_unref(texture);
    gsk_render_node_unref(node);
  }
  g_object_unref(paintable);
  return ok;
}

int usage() {
  std::fputs("usage: uishot SCENE OUT.png [--size WxH] [--dark]\n       uishot --list\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Answered before GTK starts, so listing needs no display.
  if (args.size() == 1 && args[0] == "--list") {
    for (const Scene& s : kScenes) std::cout << s.name << "\t" << s.about << "\n";
    listTabBarScenes(std::cout);
    listWindowScenes(std::cout);
    return 0;
  }
  std::string scene, out;
  int width = 900, height = 600;
  bool dark = false;
  // Words that are not options fill scene first, then out, and a third is an error. A trailing
  // --size without a value is treated as such a word, so "single out.png --size" ends in the usage
  // text.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dark") {
      dark = true;
    } else if (args[i] == "--size" && i + 1 < args.size()) {
      // "900x600" converts two numbers and passes, while "900" converts one and is refused. Each
      // side must lie in 1 to 8192.
      if (std::sscanf(args[++i].c_str(), "%dx%d", &width, &height) != 2 || width < 1 || height < 1 ||
          width > 8192 || height > 8192)
        return usage();
    } else if (scene.empty()) {
      scene = args[i];
    } else if (out.empty()) {
      out = args[i];
    } else {
      return usage();
    }
  }
  if (scene.empty() || out.empty()) return usage();
  // Checked before the display is opened, so an unknown scene gives status 2 even where a missing
  // display would give 1.
  bool known = isTabBarScene(scene) || isWindowScene(scene);
  for (const Scene& s : kScenes) known = known || scene == s.name;
  if (!known) {
    std::cerr << "uishot: no scene named " << scene << " (see --list)\n";
    return 2;
  }
  if (!gtk_init_check()) {
    std::cerr << "uishot: cannot open the display\n";
    return 1;
  }
  // Animations are off so that the picture can't catch a transition halfway.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, "gtk-enable-animations",
               FALSE, nullptr);
  if (isTabBarScene(scene)) return runTabBarScene(scene, out, width, height, writePng);
  if (isWindowScene(scene)) return runWindowScene(scene, out, width, height, writePng);

  World w;
  const std::vector<std::string> shell = {"~ % ls", "Documents  Downloads  Music  Pictures  src", "~ % "};
  if (scene == "single" || scene == "starting" || scene == "failed") {
    // The last argument is false for "failed" alone; "starting" begins like "single" and has its
    // phase changed later.
    w.addPane("zsh", "terminal", shell, scene != "failed");
  } else {
    w.addPane("zsh", "terminal", shell);
    // The second pane is the top right one, the pane that "failed-split" and "zoomed" are about.
    w.addPane("top", "utilities-system-monitor", {"PID  COMMAND  %CPU", "412  kavro    3.1", "97   Xvfb     0.4"},
              scene != "failed-split");
    w.addPane("make", "applications-engineering", {"[12/40] Building CXX object", "[13/40] Linking"});
  }
  w.tab = std::make_unique<TabView>(makeTab(w));
  // Each view is registered under the id its leaf has in the layout; both come from w.ids, so the
  // order of the addPane calls above decides the placement.
  for (size_t i = 0; i < w.views.size(); ++i) w.tab->addPane(w.views[i].get(), w.ids[i]);
  TerminalTabList::Tab tab = makeTab(w);
  // makeTab gave this copy a fresh id, so the existing one is put back to make the update refer to
  // the same tab. The pane ids are unchanged, and the zoom is the only intended difference.
  tab.id = w.tab->tab().id;
  if (scene == "zoomed") tab.zoomed = w.ids[1];
  w.tab->updateTab(tab);

  GtkWidget* window = gtk_window_new();
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_child(GTK_WINDOW(window), w.tab->widget());
  gtk_window_present(GTK_WINDOW(window));
  // Waits for the real layout, because the pointer positions below are computed from the content
  // rectangle. After 10 seconds it goes on regardless.
  spin([&] { return gtk_widget_get_mapped(window) && gtk_widget_get_width(w.tab->widget()) == width; }, 10000);

  if (scene == "starting") w.sessions[0]->phase.set(TerminalSession::Phase::waiting);
  if (scene == "ended") w.sessions[2]->phase.set(TerminalSession::Phase::ended);
  settle(150);
  Rect a = w.tab->contentRect();
  if (scene == "drag") {
    std::vector<tabs::Divider> d = w.tab->dividers();
    // Presses near the left pane's top left corner, moves a little, then moves to the target. For
    // a content rectangle of 900x600 at the origin the last point is (700, 590): right of the
    // middle and close to the bottom edge, so over the bottom right pane. No release follows, so
    // the picture shows the drag still under way.
    w.tab->pointerDown({a.x + 2, a.y + 2}, 1);
    w.tab->pointerDragged({a.x + 40, a.y + 40});
    w.tab->pointerDragged({a.maxX() - 200, a.maxY() - 10});
  }
  if (scene == "hover") w.tab->pointerMoved({a.x + 2, a.y + 2});
  settle(150);

  if (!writePng(window, width, height, out)) {
    std::cerr << "uishot: could not render " << out << "\n";
    return 1;
  }
  std::cout << scene << " " << width << "x" << height << " " << out << "\n";
  // Ends the drag left open above before the window goes away; it is called for every scene,
  // dragged or not.
  w.tab->cancelPaneDrag();
  gtk_window_destroy(GTK_WINDOW(window));
  return 0;
}
