// termview: one TerminalKit terminal in a GTK window, driven from the command line.
//
//   termview [--size WxH] [--font-size PT] [--dark] [--cwd DIR] [--type TEXT]... [--wait-for TEXT]
//            [--timeout S] [--font-change bigger|smaller|actual]... [--screenshot OUT.png]
//            [--config-text] [--hidden] [--lifted [--backdrop RRGGBB]] [--] [CMD [ARGS...]]
//
// A window holding one focused view (800x600) runs CMD (/bin/sh) with this environment, at font
// size PT (13), light or --dark, in DIR. Each --type (escapes \n \t \e \\ \xNN) is sent once
// through the surface's send(text:) after CMD started; --wait-for stops when the screen's text
// holds TEXT. Prints "title: T" and "cwd: P" as they come, then the screen's text (trailing
// blanks trimmed), then "exit: N", "exit: none" or "stopped". --screenshot writes the window as
// GTK draws it, as an 8-bit RGBA PNG. --config-text prints the core configuration of the start
// settings for --font-size and --dark. Each --font-change, in order once the text waited for is
// shown, changes the font size as the View menu does, and the next one waits until a frame at
// the new size was shown. --hidden starts the view on a page of the window that is not shown, as
// a tab not selected, and shows it once the text waited for is there, after printing
// "hidden: renderer threads N, frames F" (the process's threads named "renderer" and the frames
// the view was given meanwhile). --lifted lays the terminal over what lies under it (the window's
// own background), as a pane does over its card; --backdrop gives it that colour to be drawn
// over, as a pane over a flat frame has. Past --timeout (20 s): status 124.

#include <dirent.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TerminalKit/corvath_settings.h"
#include "TerminalKit/corvath_terminal_surface.h"
#include "TerminalKit/terminal_engine.h"
#include "platform/ui/surface_widget.h"
#include "platform/ui/testing/xvfb.h"

namespace {

struct Options {
  int width = 800, height = 600;
  double font_size = 13;
  bool dark = false;
  std::optional<std::string> cwd;
  std::vector<std::string> type;
  std::optional<std::string> wait_for;
  double timeout_s = 20;
  std::optional<std::string> screenshot;
  std::vector<terminalkit::TerminalFontSize> font_changes;
  bool config_text = false;
  bool hidden = false;
  bool lifted = false;
  std::optional<terminalkit::TerminalColor> backdrop;
  std::vector<std::string> command;
};

int usage() {
  std::fputs(
      "usage: termview [--size WxH] [--font-size PT] [--dark] [--cwd DIR] [--type TEXT]... [--wait-for TEXT]\n"
      "                [--timeout S] [--font-change bigger|smaller|actual]... [--screenshot OUT.png]\n"
      "                [--config-text] [--hidden] [--lifted [--backdrop RRGGBB]] [--] [CMD [ARGS...]]\n",
      stderr);
  return 2;
}

std::optional<std::string> unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i >= s.size()) return std::nullopt;
    switch (s[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'e': out += '\x1b'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        if (i + 2 >= s.size()) return std::nullopt;
        const std::string hex = s.substr(i + 1, 2);
        if (hex.size() != 2 || !g_ascii_isxdigit(hex[0]) || !g_ascii_isxdigit(hex[1])) return std::nullopt;
        out += static_cast<char>(std::strtol(hex.c_str(), nullptr, 16));
        i += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

bool parse(int argc, char** argv, Options& o) {
  int i = 1;
  auto value = [&](std::string& out) {
    if (i + 1 >= argc) return false;
    out = argv[++i];
    return true;
  };
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    std::string v;
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "--size") {
      if (!value(v) || std::sscanf(v.c_str(), "%dx%d", &o.width, &o.height) != 2 || o.width < 1 || o.height < 1)
        return false;
    } else if (a == "--font-size") {
      if (!value(v)) return false;
      o.font_size = std::atof(v.c_str());
      if (!(o.font_size >= 1 && o.font_size <= 255)) return false;
    } else if (a == "--dark") {
      o.dark = true;
    } else if (a == "--cwd") {
      if (!value(v)) return false;
      o.cwd = v;
    } else if (a == "--type") {
      if (!value(v)) return false;
      std::optional<std::string> t = unescape(v);
      if (!t) return false;
      o.type.push_back(*t);
    } else if (a == "--wait-for") {
      if (!value(v)) return false;
      o.wait_for = v;
    } else if (a == "--timeout") {
      if (!value(v)) return false;
      o.timeout_s = std::atof(v.c_str());
      if (!(o.timeout_s > 0)) return false;
    } else if (a == "--screenshot") {
      if (!value(v)) return false;
      o.screenshot = v;
    } else if (a == "--font-change") {
      if (!value(v)) return false;
      if (v == "bigger") o.font_changes.push_back(terminalkit::TerminalFontSize::bigger);
      else if (v == "smaller") o.font_changes.push_back(terminalkit::TerminalFontSize::smaller);
      else if (v == "actual") o.font_changes.push_back(terminalkit::TerminalFontSize::actual);
      else return false;
    } else if (a == "--config-text") {
      o.config_text = true;
    } else if (a == "--hidden") {
      o.hidden = true;
    } else if (a == "--lifted") {
      o.lifted = true;
    } else if (a == "--backdrop") {
      unsigned r = 0, g = 0, b = 0;
      if (!value(v) || v.size() != 6 || std::sscanf(v.c_str(), "%2x%2x%2x", &r, &g, &b) != 3) return false;
      o.backdrop = terminalkit::TerminalColor{r / 255.0f, g / 255.0f, b / 255.0f, 1};
    } else if (!a.empty() && a[0] == '-') {
      return false;
    } else {
      break;
    }
  }
  for (; i < argc; ++i) o.command.push_back(argv[i]);
  if (o.command.empty()) o.command.push_back("/bin/sh");
  return true;
}

std::string screenText(corvath_surface_t surface) {
  if (surface == nullptr) return {};
  corvath_selection_s sel{};
  sel.top_left = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_TOP_LEFT, 0, 0};
  sel.bottom_right = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_BOTTOM_RIGHT, 0, 0};
  corvath_text_s t{};
  if (!corvath_surface_read_text(surface, sel, &t)) return {};
  std::string text(t.text ? t.text : "", t.text_len);
  corvath_surface_free_text(surface, &t);
  // Trailing blanks of each line, then trailing empty lines.
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    out += line;
    out += '\n';
    start = end + 1;
  }
  while (out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') out.pop_back();
  if (out == "\n") out.clear();
  return out;
}

// How many of this process's threads are named `name`.
int threadsNamed(const char* name) {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++n;
  }
  closedir(d);
  return n;
}

// The window's render node: the widget paintable has none while a redraw it asked for is still
// to come, so the main loop runs until it has one (at most a few seconds).
GskRenderNode* windowNode(GtkWidget* window, int width, int height) {
  GskRenderNode* node = nullptr;
  const gint64 end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!node && g_get_monotonic_time() < end) {
    // A new paintable each time: one keeps the image it took until the next redraw.
    GdkPaintable* paintable = gtk_widget_paintable_new(window);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) {
      const gint64 step = g_get_monotonic_time() + 20000;
      while (g_get_monotonic_time() < step)
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
  }
  return node;
}

bool writePng(GtkWidget* window, const std::string& out) {
  const int width = gtk_widget_get_width(window), height = gtk_widget_get_height(window);
  GskRenderNode* node = windowNode(window, width, height);
  if (!node) return false;
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, float(width), float(height));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
  const bool ok = texture && gdk_texture_save_to_png(texture, out.c_str());
  if (texture) g_object_unref(texture);
  gsk_render_node_unref(node);
  return ok;
}

// Runs the main loop until `done` holds or the deadline passes; false at the deadline.
template <typename F>
bool spinUntil(gint64 deadline, F done) {
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE) || (g_usleep(2000), true);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) return usage();
  if (o.config_text) {
    terminalkit::CorvathSettings s;
    s.fontSize = o.font_size;
    s.isDark = o.dark;
    std::fputs(s.configText().c_str(), stdout);
    return 0;
  }
  platform::ui::testing::keepGlDriverLoaded();
  if (!gtk_init_check()) {
    std::fputs("termview: no display\n", stderr);
    return 1;
  }
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-enable-animations", FALSE, "gtk-application-prefer-dark-theme", o.dark ? TRUE : FALSE,
               nullptr);
  if (!o.dark) {
    // A theme named "...-dark" would make the view dark too.
    char* theme = nullptr;
    g_object_get(settings, "gtk-theme-name", &theme, nullptr);
    if (theme && g_str_has_suffix(theme, "-dark")) g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
    g_free(theme);
  }

  terminalkit::TerminalConfiguration config;
  config.fontSize = o.font_size;
  std::unique_ptr<terminalkit::TerminalSurface> surface = terminalkit::TerminalEngine::makeSurface(config);
  if (!surface) {
    std::fputs("termview: the terminal core did not start\n", stderr);
    return 1;
  }
  auto& corvath = static_cast<terminalkit::CorvathTerminalSurface&>(*surface);
  if (o.lifted) {
    surface->setLifted(true);
    if (o.backdrop) surface->setBackdrop(o.backdrop);
  }

  std::optional<std::optional<int32_t>> exit_status;
  surface->setOnExit([&](std::optional<int32_t> code) { exit_status = code; });
  surface->setOnTitle([](const std::string& t) {
    std::printf("title: %s\n", t.c_str());
    std::fflush(stdout);
  });
  surface->setOnWorkingDirectory([](const std::string& d) {
    std::printf("cwd: %s\n", d.c_str());
    std::fflush(stdout);
  });

  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "termview");
  gtk_window_set_default_size(GTK_WINDOW(window), o.width, o.height);
  // Out of sight: the view is a page of a stack whose shown page is another.
  GtkWidget* stack = nullptr;
  if (o.hidden) {
    stack = gtk_stack_new();
    gtk_stack_add_child(GTK_STACK(stack), gtk_label_new("another page"));
    gtk_stack_add_child(GTK_STACK(stack), surface->view());
    gtk_window_set_child(GTK_WINDOW(window), stack);
  } else {
    gtk_window_set_child(GTK_WINDOW(window), surface->view());
  }
  // The window's one key controller: every key goes to the terminal while it has the focus.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  g_signal_connect(keys, "key-pressed",
                   G_CALLBACK(+[](GtkEventControllerKey* k, guint keyval, guint keycode, GdkModifierType state,
                                  gpointer terminal) -> gboolean {
                     return static_cast<terminalkit::TerminalSurface*>(terminal)->keyPressed(
                         {keyval, keycode, static_cast<uint32_t>(state),
                          gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k))});
                   }),
                   surface.get());
  g_signal_connect(keys, "key-released",
                   G_CALLBACK(+[](GtkEventControllerKey* k, guint keyval, guint keycode, GdkModifierType state,
                                  gpointer terminal) {
                     static_cast<terminalkit::TerminalSurface*>(terminal)->keyReleased(
                         {keyval, keycode, static_cast<uint32_t>(state),
                          gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(k))});
                   }),
                   surface.get());
  gtk_widget_add_controller(window, keys);
  gtk_window_present(GTK_WINDOW(window));
  if (!o.hidden) gtk_widget_grab_focus(surface->view());

  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(o.timeout_s * G_USEC_PER_SEC);
  auto timedOut = [&]() {
    std::printf("%s", screenText(corvath.surfaceView().state().surface()).c_str());
    std::printf("timeout\n");
    std::fflush(stdout);
    return 124;
  };
  // The view gets its size before the program starts, so the program starts at that size.
  GtkWidget* shown_first = o.hidden ? stack : surface->view();
  if (!spinUntil(deadline, [&] { return gtk_widget_get_mapped(shown_first) && gtk_widget_get_width(shown_first) > 1; }))
    return timedOut();

  surface->start(o.command, {}, o.cwd);
  for (const std::string& t : o.type) surface->send(t);

  platform::ui::SurfaceWidget& view = corvath.surfaceView().platformView();
  bool stopped = false;
  const bool done = spinUntil(deadline, [&] {
    if (exit_status) return true;
    if (o.wait_for && screenText(corvath.surfaceView().state().surface()).find(*o.wait_for) != std::string::npos) {
      stopped = true;
      return true;
    }
    return false;
  });
  if (!done) return timedOut();
  if (o.hidden) {
    std::printf("hidden: renderer threads %d, frames %llu\n", threadsNamed("renderer"),
                static_cast<unsigned long long>(view.shownCount()));
    std::fflush(stdout);
    gtk_stack_set_visible_child(GTK_STACK(stack), surface->view());
    gtk_widget_grab_focus(surface->view());
  }

  // A change reaches the screen through the renderer's own thread: the next change waits for a
  // frame drawn after it, or for the frames to stop coming for a while.
  for (const terminalkit::TerminalFontSize change : o.font_changes) {
    const uint64_t before = view.shownCount();
    surface->changeFontSize(change);
    gint64 last_change = g_get_monotonic_time();
    uint64_t last_count = before;
    spinUntil(deadline, [&] {
      const uint64_t now = view.shownCount();
      const gint64 t = g_get_monotonic_time();
      if (now != last_count) {
        last_count = now;
        last_change = t;
      }
      return now >= before + 2 || t - last_change > G_USEC_PER_SEC;
    });
  }

  // The frame that shows what was waited for may still be on its way. Every frame drawn from
  // the terminal's state after this point shows it, and the renderer draws again after every
  // change: so wait for three more frames, or for the frames to stop coming for a while.
  const uint64_t shown = view.shownCount();
  gint64 last_change = g_get_monotonic_time();
  uint64_t last_count = shown;
  spinUntil(deadline, [&] {
    const uint64_t now = view.shownCount();
    const gint64 t = g_get_monotonic_time();
    if (now != last_count) {
      last_count = now;
      last_change = t;
    }
    return now >= shown + 3 || (now > 0 && t - last_change > 2 * G_USEC_PER_SEC);
  });

  std::printf("%s", screenText(corvath.surfaceView().state().surface()).c_str());
  if (stopped) {
    std::printf("stopped\n");
  } else if (*exit_status) {
    std::printf("exit: %d\n", **exit_status);
  } else {
    std::printf("exit: none\n");
  }
  std::fflush(stdout);
  int status = 0;
  if (o.screenshot && !writePng(window, *o.screenshot)) {
    std::fprintf(stderr, "termview: cannot write %s\n", o.screenshot->c_str());
    status = 1;
  }
  surface.reset();
  gtk_window_destroy(GTK_WINDOW(window));
  return status;
}
