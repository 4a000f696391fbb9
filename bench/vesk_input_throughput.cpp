// vesk_input_throughput FILE...
//
// Feeds each file through the session helper's pane parser into an 80x24 pane with 2000 lines of
// history and no client, in 4 KiB slices as the pty reader hands them over, and prints
// "<file> <MB/s>" (MB of 10^6 bytes). Inputs come from vt_gen.
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <fstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "helper/base/colour.h"
#include "helper/base/osdep.h"
#include "helper/format/options.h"
#include "helper/ipc/server_services.h"
#include "helper/screen/input.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/window.h"
#include "helper/vesk.h"
#include "helper/vesk_main.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vesk_input_throughput FILE...\n");
    return 2;
  }
  setlocale(LC_CTYPE, "C.UTF-8");
  struct event_base *base = osdep_event_init();
  global_options = options_create(nullptr);
  global_s_options = options_create(nullptr);
  global_w_options = options_create(nullptr);
  options_set_defaults_from_table();
  constexpr size_t kSlice = 4096;

  for (int i = 1; i < argc; ++i) {
    std::ifstream f(argv[i], std::ios::binary);
    if (!f) {
      std::perror(argv[i]);
      return 1;
    }
    std::string data;
    f.seekg(0, std::ios::end);
    data.resize(static_cast<size_t>(f.tellg()));
    f.seekg(0);
    if (!f.read(data.data(), static_cast<std::streamsize>(data.size()))) {
      std::fprintf(stderr, "vesk_input_throughput: cannot read %s\n", argv[i]);
      return 1;
    }

    struct window w = {};
    w.sx = 80;
    w.sy = 24;
    w.options = options_create(global_w_options);
    struct window_pane wp = {};
    // Held here: events that reference and release the records must not free them.
    w.references = 1;
    wp.references = 1;
    wp.window = &w;
    wp.sx = 80;
    wp.sy = 24;
    wp.fd = -1;
    wp.command_status = -1;
    wp.references = 1;  // owned here: events that hold the pane must never free it
    wp.options = options_create(w.options);
    colour_palette_init(&wp.palette);
    screen_init(&wp.base, 80, 24, 2000);
    wp.screen = &wp.base;
    w.active = &wp;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
      std::perror("socketpair");
      return 1;
    }
    wp.event = bufferevent_socket_new(base, fds[0], 0);
    // The pane reaches its window and the paste buffers as in the server.
    server_services_install();
    wp.ictx = input_init(&wp, wp.event, &wp.palette, nullptr);

    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    const auto start = std::chrono::steady_clock::now();
    for (size_t off = 0; off < data.size(); off += kSlice)
      input_parse_buffer(&wp, bytes + off, std::min(kSlice, data.size() - off));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("%s %.1f\n", argv[i], static_cast<double>(data.size()) / 1e6 / elapsed.count());

    input_free(wp.ictx);
    bufferevent_free(wp.event);
    close(fds[0]);
    close(fds[1]);
    screen_write_clear_dirty(&wp);
    screen_free(&wp.base);
    colour_palette_free(&wp.palette);
    options_free(wp.options);
    options_free(w.options);
  }
  return 0;
}
