// vesk_inputreplay [--cols N] [--rows N] [--history N] [--slice N] [--set NAME=VALUE]... [--codes]
//                  [--key NAME]... [FILE]
//
// Feeds a file (or standard input) in slices through the session helper's pane parser into one
// pane that has no program and no client (its pty a socket pair), then types each --key into it.
// Prints every visible row as the pane's text extraction with trailing blanks trimmed (with
// --codes, with the escape sequences of each row's renditions, each row starting from the
// default cell); then, only when they apply, "history: N", "title: T", "replies: BYTES" and
// "keys: BYTES". ESC shows as \e and other control bytes as \xNN. Options are set in the global
// trees before the input, names starting with "@" as window user options. A developer tool; tests
// use it to look at the parser from the outside.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "helper/base/colour.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/format/key_string.h"
#include "helper/format/options.h"
#include "helper/ipc/options_push.h"
#include "helper/ipc/server_services.h"
#include "helper/screen/grid.h"
#include "helper/screen/input.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/window.h"
#include "helper/vesk.h"
#include "helper/vesk_main.h"

namespace {

// Largest pane and history this tool makes: as large as any terminal window a person would use.
constexpr unsigned long kMaxSize = 10000;
constexpr unsigned long kMaxHistory = 1000000;
constexpr unsigned long kMaxSlice = 1 << 24;

int usage() {
  std::fprintf(stderr,
               "usage: vesk_inputreplay [--cols N] [--rows N] [--history N] [--slice N] "
               "[--set NAME=VALUE]... [--codes] [--key NAME]... [FILE]\n");
  return 2;
}

bool parse_number(const char *text, unsigned long min, unsigned long max, unsigned long &out) {
  char *end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < min || v > max || *text == '-')
    return false;
  out = v;
  return true;
}

std::string show(const std::string &bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "\\e";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Sets one option as the configuration would; false with a message when it cannot be set.
bool set_option(const std::string &assignment) {
  size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    std::fprintf(stderr, "vesk_inputreplay: bad --set %s\n", assignment.c_str());
    return false;
  }
  std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
  if (name[0] == '@') {
    options_set_string(global_w_options, name.c_str(), 0, "%s", value.c_str());
    return true;
  }
  const struct options_table_entry *oe = options_search(name.c_str());
  if (oe == nullptr) {
    std::fprintf(stderr, "vesk_inputreplay: unknown option %s\n", name.c_str());
    return false;
  }
  struct options *oo = global_w_options;
  if (oe->scope & OPTIONS_TABLE_SERVER)
    oo = global_options;
  else if (oe->scope & OPTIONS_TABLE_SESSION)
    oo = global_s_options;
  char *cause = nullptr;
  if (options_from_string(oo, oe, name.c_str(), value.c_str(), 0, &cause) != 0) {
    std::fprintf(stderr, "vesk_inputreplay: %s\n", cause != nullptr ? cause : name.c_str());
    free(cause);
    return false;
  }
  options_push_changes(name.c_str());
  return true;
}

// What the pane wrote toward its program: flushed through the event loop and read back from the
// other end of the socket pair.
std::string drain(struct event_base *base, struct bufferevent *bev, int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    event_base_loop(base, EVLOOP_NONBLOCK | EVLOOP_ONCE);
    ssize_t n;
    bool got = false;
    while ((n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
      out.append(buf, static_cast<size_t>(n));
      got = true;
    }
    if (!got && evbuffer_get_length(bufferevent_get_output(bev)) == 0)
      break;
  }
  return out;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned long cols = 80, rows = 24, history = 2000, slice = 4096;
  bool codes = false;
  const char *path = nullptr;
  std::vector<std::string> sets, keys;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    bool more = i + 1 < argc;
    if (std::strcmp(arg, "--cols") == 0 && more) {
      if (!parse_number(argv[++i], 1, kMaxSize, cols))
        return usage();
    } else if (std::strcmp(arg, "--rows") == 0 && more) {
      if (!parse_number(argv[++i], 1, kMaxSize, rows))
        return usage();
    } else if (std::strcmp(arg, "--history") == 0 && more) {
      if (!parse_number(argv[++i], 0, kMaxHistory, history))
        return usage();
    } else if (std::strcmp(arg, "--slice") == 0 && more) {
      if (!parse_number(argv[++i], 1, kMaxSlice, slice))
        return usage();
    } else if (std::strcmp(arg, "--set") == 0 && more) {
      sets.emplace_back(argv[++i]);
    } else if (std::strcmp(arg, "--key") == 0 && more) {
      keys.emplace_back(argv[++i]);
    } else if (std::strcmp(arg, "--codes") == 0) {
      codes = true;
    } else if (arg[0] == '-' && arg[1] != '\0') {
      return usage();
    } else if (path == nullptr) {
      path = arg;
    } else {
      return usage();
    }
  }

  if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
    setlocale(LC_CTYPE, "");
  struct event_base *base = osdep_event_init();
  global_options = options_create(nullptr);
  global_s_options = options_create(nullptr);
  global_w_options = options_create(nullptr);
  options_set_defaults_from_table();
  for (const std::string &s : sets) {
    if (!set_option(s))
      return usage();
  }
  std::vector<key_code> key_codes;
  for (const std::string &k : keys) {
    key_code key = key_string_lookup_string(k.c_str());
    if (key == KEYC_UNKNOWN || key == KEYC_NONE) {
      std::fprintf(stderr, "vesk_inputreplay: unknown key %s\n", k.c_str());
      return usage();
    }
    key_codes.push_back(key);
  }
  input_key_build();

  FILE *in = path != nullptr ? std::fopen(path, "rb") : stdin;
  if (in == nullptr) {
    std::perror(path);
    return 1;
  }

  struct window w = {};
  w.id = 0;
  w.sx = (unsigned int)cols;
  w.sy = (unsigned int)rows;
  // The cell size a window has until a client says otherwise, so that window size reports
  // answer as the real server's do.
  w.xpixel = DEFAULT_XPIXEL;
  w.ypixel = DEFAULT_YPIXEL;
  w.options = options_create(global_w_options);
  struct window_pane wp = {};
  // Held here: events that reference and release the records must not free them.
  w.references = 1;
  wp.references = 1;
  wp.id = 0;
  wp.window = &w;
  wp.sx = w.sx;
  wp.sy = w.sy;
  wp.fd = -1;
  wp.command_status = -1;
  wp.references = 1;  // owned here: events that hold the pane must never free it
  wp.options = options_create(w.options);
  colour_palette_init(&wp.palette);
  colour_palette_from_option(&wp.palette, wp.options);
  screen_init(&wp.base, w.sx, w.sy, (unsigned int)history);
  wp.screen = &wp.base;
  w.active = &wp;
  w.panes.push_back(&wp);
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    std::perror("socketpair");
    return 1;
  }
  setblocking(fds[0], 0);
  wp.event = bufferevent_socket_new(base, fds[0], 0);
  // The pane reaches its window and the paste buffers as in the server.
  server_services_install();
  wp.ictx = input_init(&wp, wp.event, &wp.palette, nullptr);
  free(wp.base.title);
  wp.base.title = xstrdup("");

  std::string replies;
  std::vector<unsigned char> buf(slice);
  for (;;) {
    size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n == 0)
      break;
    input_parse_buffer(&wp, buf.data(), n);
    replies += drain(base, wp.event, fds[1]);
  }
  bool failed = std::ferror(in) != 0;
  if (path != nullptr)
    std::fclose(in);
  if (failed) {
    std::fprintf(stderr, "vesk_inputreplay: read error\n");
    return 1;
  }

  std::string typed;
  for (key_code key : key_codes) {
    input_key_pane(&wp, key, nullptr);
    typed += drain(base, wp.event, fds[1]);
  }

  struct grid *gd = wp.base.grid;
  int flags = GRID_STRING_TRIM | (codes ? GRID_STRING_CODES : 0);
  for (unsigned int y = 0; y < gd->sy; y++) {
    struct grid_cell *last = nullptr;
    char *line = grid_string_cells(gd, 0, gd->hsize + y, gd->sx, &last, flags, &wp.base);
    std::printf("%s\n", show(line).c_str());
    free(line);
  }
  if (gd->hsize != 0)
    std::printf("history: %u\n", gd->hsize);
  if (wp.base.title != nullptr && *wp.base.title != '\0')
    std::printf("title: %s\n", show(wp.base.title).c_str());
  if (!replies.empty())
    std::printf("replies: %s\n", show(replies).c_str());
  if (!key_codes.empty())
    std::printf("keys: %s\n", show(typed).c_str());
  std::fflush(stdout);

  input_free(wp.ictx);
  bufferevent_free(wp.event);
  close(fds[0]);
  close(fds[1]);
  screen_write_clear_dirty(&wp);
  screen_free(&wp.base);
  colour_palette_free(&wp.palette);
  options_free(wp.options);
  options_free(w.options);
  options_free(global_options);
  options_free(global_s_options);
  options_free(global_w_options);
  event_base_free(base);
  return 0;
}
