#include "platform/ui/window_visual.h"

#include <glib.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace platform::ui {

namespace {

constexpr const char* kSkipArgb = "XLIB_SKIP_ARGB_VISUALS";
// How long GTK's start waits for the probe. On a working display the answer takes a millisecond
// and is in long before GTK starts; a display that does not answer in this time would hold GTK's
// own start as well, and the windows then keep the visual GDK gives them by default.
constexpr std::chrono::milliseconds kProbeLimit{100};

enum class Compositing { unknown, running, absent };

// Shared with the probe's thread, which is never joined: a hung display must not hold the start.
struct Probe {
  std::mutex mu;
  std::condition_variable answered;
  bool done = false;
  Compositing answer = Compositing::unknown;
  // The probe's connection, kept open until GTK has opened its own: an X server resets when its
  // last client leaves (unless started with -noreset), and where the probe was its only client
  // GTK's connection would wait out that reset. Whichever side comes last closes it.
  xcb_connection_t* connection = nullptr;
  bool gtkConnected = false;
};

// Main thread.
std::shared_ptr<Probe> g_probe;
bool g_set_skip_argb = false;
bool g_taken_away = false;

bool set(const char* name) {
  const char* value = g_getenv(name);
  return value && *value;
}

// Whether GDK will open an X display: the backend the user named first, or, with none named, X
// where no Wayland compositor is found (GDK tries Wayland first, at the socket libwayland would
// take). The socket is looked for on the probe's thread.
enum class Backend { none, x11, x11UnlessWaylandSocket };

Backend gdkBackend() {
  if (!set("DISPLAY")) return Backend::none;
  const char* named = g_getenv("GDK_BACKEND");
  if (named && *named) {
    const std::string list = named;
    const std::string first = list.substr(0, list.find(','));
    if (first == "x11") return Backend::x11;
    if (first != "*") return Backend::none;
  }
  if (set("WAYLAND_DISPLAY") || set("WAYLAND_SOCKET")) return Backend::none;
  return Backend::x11UnlessWaylandSocket;
}

bool waylandSocketExists(const std::string& runtimeDir) {
  struct stat st {};
  return !runtimeDir.empty() && stat((runtimeDir + "/wayland-0").c_str(), &st) == 0;
}

// Whether the display named by DISPLAY has an owner of the compositing manager's selection for the
// screen it names; unknown when it cannot be asked. `connection` is left open for the caller.
Compositing askDisplay(xcb_connection_t*& connection) {
  int screen = 0;
  connection = xcb_connect(nullptr, &screen);
  Compositing answer = Compositing::unknown;
  if (!xcb_connection_has_error(connection)) {
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    if (atom && atom->atom == XCB_ATOM_NONE) {
      // No client ever named the selection: nobody owns it.
      answer = Compositing::absent;
    } else if (atom) {
      xcb_get_selection_owner_reply_t* owner =
          xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
      if (owner) answer = owner->owner == XCB_NONE ? Compositing::absent : Compositing::running;
      free(owner);
    }
    free(atom);
  }
  return answer;
}

}  // namespace

void probeWindowCompositing() {
  if (g_probe) return;
  g_probe = std::make_shared<Probe>();
  // libX11 leaves the visuals out whenever the variable is there, empty too.
  const Backend backend = g_getenv(kSkipArgb) ? Backend::none : gdkBackend();
  if (backend == Backend::none) {
    g_probe->done = true;
    return;
  }
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::thread([probe = g_probe, backend, runtimeDir = std::string(runtime ? runtime : "")] {
    Compositing answer = Compositing::unknown;
    xcb_connection_t* connection = nullptr;
    if (backend == Backend::x11 || !waylandSocketExists(runtimeDir)) answer = askDisplay(connection);
    std::lock_guard<std::mutex> lock(probe->mu);
    probe->answer = answer;
    probe->done = true;
    if (probe->gtkConnected) {
      if (connection) xcb_disconnect(connection);
    } else {
      probe->connection = connection;
    }
    probe->answered.notify_all();
  }).detach();
}

void prepareWindowVisual() {
  probeWindowCompositing();
  Compositing answer;
  {
    std::unique_lock<std::mutex> lock(g_probe->mu);
    g_probe->answered.wait_for(lock, kProbeLimit, [] { return g_probe->done; });
    answer = g_probe->answer;
  }
  // The user's own setting, made after the probe began, is theirs all the same.
  if (answer != Compositing::absent || g_getenv(kSkipArgb)) return;
  g_setenv(kSkipArgb, "1", TRUE);
  g_set_skip_argb = true;
}

void windowVisualChosen() {
  if (g_probe) {
    xcb_connection_t* connection = nullptr;
    {
      std::lock_guard<std::mutex> lock(g_probe->mu);
      g_probe->gtkConnected = true;
      std::swap(connection, g_probe->connection);
    }
    if (connection) xcb_disconnect(connection);
  }
  if (!g_set_skip_argb || g_taken_away) return;
  g_unsetenv(kSkipArgb);
  g_taken_away = true;
}

bool windowsLeaveOutAlpha() { return g_set_skip_argb; }

}  // namespace platform::ui
