// Links under the pointer (a program's hyperlinks and text matched by the configured patterns),
// and opening URLs and files: offered to the application first; only files the surface wrote
// itself are opened here, with the system opener started directly (no shell) and waited for
// on a short-lived thread that logs what it writes to its standard error.

#include <fcntl.h>
#include <oniguruma.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "core/app/surface/surface.h"
#include "core/app/surface/surface_text.h"
#include "core/renderer/link_search.h"
#include "core/support/log.h"
#include "core/support/utf8.h"

extern char** environ;

namespace corvath::app {

namespace {

// A pattern search gives up after this many backtracking steps, so that a crafted line cannot
// stall the main thread.
constexpr unsigned long kLinkRetryLimit = 100'000;
// The modifiers a pattern can require: shift, control, alt and super.
constexpr uint16_t kBindingMods = CORVATH_MODS_SHIFT | CORVATH_MODS_CTRL | CORVATH_MODS_ALT | CORVATH_MODS_SUPER;
// The opener's standard error is read in pieces of this size; a longer run is one line.
constexpr size_t kStderrBuffer = 256;
constexpr size_t kThreadStack = 16 * 1024 * 1024, kThreadGuard = 16 * 1024;

enum class Search : uint8_t { match, none, error };

// One bounded search from `from`; the library's limit and mismatch results end only this
// pattern, anything else the lookup.
Search boundedSearch(const config::DerivedLink& l, std::string_view text, size_t from, size_t& start, size_t& end,
                     int& error) {
  OnigMatchParam* mp = onig_new_match_param();
  OnigRegion* region = onig_region_new();
  if (mp == nullptr || region == nullptr) {
    if (mp) onig_free_match_param(mp);
    if (region) onig_region_free(region, 1);
    error = ONIGERR_MEMORY;
    return Search::error;
  }
  onig_initialize_match_param(mp);
  onig_set_retry_limit_in_search_of_match_param(mp, kLinkRetryLimit);
  const auto* s = reinterpret_cast<const OnigUChar*>(text.data());
  const int r = onig_search_with_param(l.pattern.get(), s, s + text.size(), s + from, s + text.size(), region,
                                       ONIG_OPTION_NONE, mp);
  Search out = Search::none;
  if (r >= 0) {
    start = static_cast<size_t>(region->beg[0]);
    end = static_cast<size_t>(region->end[0]);
    out = Search::match;
  } else if (r != ONIG_MISMATCH && r != ONIGERR_MATCH_STACK_LIMIT_OVER && r != ONIGERR_RETRY_LIMIT_IN_MATCH_OVER &&
             r != ONIGERR_RETRY_LIMIT_IN_SEARCH_OVER && r != ONIGERR_SUBEXP_CALL_LIMIT_IN_SEARCH_OVER) {
    error = r;
    out = Search::error;
  }
  onig_region_free(region, 1);
  onig_free_match_param(mp);
  return out;
}

// Bytes of a code point that starts with `lead` (1 for a byte that starts none).
size_t codepointLength(uint8_t lead) {
  if (lead < 0xC0) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

struct Opener {
  pid_t pid = -1;
  int stderr_fd = -1;
};

void logStderrLine(std::string_view line) {
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  log::warn("os-open", "open stderr=", log::Escaped{line});
}

void* waitOpener(void* arg) {
  Opener* o = static_cast<Opener*>(arg);
  if (o->stderr_fd >= 0) {
    std::string line;
    char buf[kStderrBuffer];
    for (;;) {
      const ssize_t n = read(o->stderr_fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        line.push_back(buf[i]);
        if (buf[i] == '\n' || line.size() == kStderrBuffer) {
          logStderrLine(line);
          line.clear();
        }
      }
    }
    if (!line.empty()) logStderrLine(line);
    close(o->stderr_fd);
  }
  int status = 0;
  while (waitpid(o->pid, &status, 0) < 0 && errno == EINTR) {
  }
  delete o;
  return nullptr;
}

}  // namespace

LinkResult Surface::linkAtPos(float x, float y, uint16_t mods) {
  Coordinate c;
  c.space = Coordinate::Space::surface;
  c.x = x;
  c.y = y;
  const Coordinate cell = c.convert(Coordinate::Space::grid, size);
  Terminal& t = termio->terminal;
  Screen& screen = t.screen();
  const std::optional<Pin> pin = screen.pages.pin(Point{Point::viewport, cell.column, cell.row});
  if (!pin) {
    log::warn("surface", "failed to get pin for clicked point");
    return {};
  }
  // A shift that only bypasses mouse reporting does not count for links.
  if (t.mouseEvent() != Terminal::MouseEvent::none && (mods & CORVATH_MODS_SHIFT) != 0 && !mouseShiftCapture(false))
    mods &= static_cast<uint16_t>(~CORVATH_MODS_SHIFT);
  mods = linkMods(mods);
  if (config.link_osc8 && (mods & kBindingMods) == CORVATH_MODS_SUPER &&
      pin->node->restorePage().cell(pin->x, pin->y).hyperlink()) {
    Link link;
    link.action = 1;
    link.range.start = *pin;
    link.range.end = *pin;
    return {std::nullopt, link};
  }
  return linkAtPin(*pin, mods, true);
}

LinkResult Surface::linkAtPin(const Pin& pin, uint16_t mods, bool check_mods) {
  if (config.links.empty()) return {};
  Screen& screen = termio->terminal.screen();
  const std::optional<Selection> line = screen.selectLine(pin, std::nullopt, true);
  if (!line) return {};
  search::CellMap map;
  const std::optional<std::string> text = screenSelectionString(screen, *line, false, &map);
  if (!text) return {"OutOfMemory", std::nullopt};
  for (const config::DerivedLink& l : config.links) {
    if (!l.pattern) continue;
    const bool needs_mods =
        l.highlight.kind == renderer::kLinkAlwaysMods || l.highlight.kind == renderer::kLinkHoverMods;
    if (check_mods && needs_mods && (l.highlight.mods & kBindingMods) != (mods & kBindingMods)) continue;
    size_t from = 0;
    while (from <= text->size()) {
      size_t start = 0, end = 0;
      int error = 0;
      const Search r = boundedSearch(l, *text, from, start, end, error);
      if (r == Search::error) {
        return {error == ONIGERR_MEMORY ? std::string_view("OutOfMemory") : std::string_view("RegexError"),
                std::nullopt};
      }
      if (r == Search::none) break;
      if (end > start) {
        const std::optional<Pin> first = map.pin(start), last = map.pin(end - 1);
        if (first && last) {
          Selection range;
          range.start = *first;
          range.end = *last;
          if (range.contains(screen.pages, pin)) return {std::nullopt, Link{l.action, range}};
        }
        from = end;
      } else {
        // An empty match: step over one code point so the search moves on.
        if (start >= text->size()) break;
        from = start + codepointLength(static_cast<uint8_t>((*text)[start]));
      }
      if (from >= text->size()) break;
    }
  }
  return {};
}

SurfaceError Surface::openUrl(uint32_t kind, std::string_view url) {
  if (embedded->send({CORVATH_ACTION_OPEN_URL, action_payload::OpenUrl{kind, url}})) return std::nullopt;
  log::warn("surface", "apprt did not handle open URL action, falling back to default opener");
  // The surface opens only files it wrote itself: text (1) or HTML (2) at an absolute path.
  if ((kind != 1 && kind != 2) || url.empty() || url.front() != '/' || url.find('\0') != std::string_view::npos)
    return "UntrustedLink";

  const std::string path(url);
  int err_pipe[2];
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return "SystemResources";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // Nothing else of this process reaches the opener.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  char arg0[] = "xdg-open";
  char* argv[] = {arg0, const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(err_pipe[0]);
    return rc == ENOENT ? std::string_view("FileNotFound") : std::string_view("Unexpected");
  }
  auto* opener = new (std::nothrow) Opener{pid, err_pipe[0]};
  if (opener == nullptr) {
    ::close(err_pipe[0]);
    return "OutOfMemory";
  }
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, kThreadStack) != 0 ||
      pthread_attr_setguardsize(&attr, kThreadGuard) != 0 ||
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
    ::close(opener->stderr_fd);
    delete opener;
    return "SystemResources";
  }
  pthread_t thread;
  const int tr = pthread_create(&thread, &attr, waitOpener, opener);
  pthread_attr_destroy(&attr);
  if (tr != 0) {
    // The opener keeps running; nobody waits for it.
    ::close(opener->stderr_fd);
    delete opener;
    return tr == EAGAIN ? std::string_view("SystemResources") : std::string_view("Unexpected");
  }
  pthread_setname_np(thread, "os-open");
  return std::nullopt;
}

}  // namespace corvath::app
