// Test helper: one pane with its parser, a window, option trees and a socket pair standing in for
// the pty, so that tests feed program output and read back the screen and the replies. Only the
// test binaries and the split fuzz target include this.
#pragma once

#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "helper/base/colour.h"
#include "helper/base/osdep.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/ipc/server_services.h"
#include "helper/screen/input.h"
#include "helper/screen/screen_test_util.h"
#include "helper/session/alerts.h"
#include "helper/session/window.h"

class InputPane {
 public:
  explicit InputPane(unsigned int sx = 20, unsigned int sy = 5, unsigned int hlimit = 100) {
    // The process's loop is made once and kept: the helper's modules reach it through
    // osdep_event_base, so a freed one would be left dangling for later tests.
    if (osdep_event_base() == nullptr)
      osdep_event_init();
    base_ = osdep_event_base();
    if (live_++ == 0)
      test_global_options_create();
    // The parser reaches the windows, alerts and paste buffers as in the server.
    server_services_install();
    w_.id = 1;
    w_.sx = sx;
    w_.sy = sy;
    w_.options = options_create(global_w_options);
    // Held by the pane itself, as the windows module gives every object: events that reference
    // and release them must not free what lives here.
    w_.references = 1;
    wp_.references = 1;
    wp_.id = 7;
    wp_.window = &w_;
    wp_.sx = sx;
    wp_.sy = sy;
    wp_.fd = -1;
    wp_.command_status = -1;
    wp_.options = options_create(w_.options);
    colour_palette_init(&wp_.palette);
    screen_init(&wp_.base, sx, sy, hlimit);
    wp_.screen = &wp_.base;
    w_.active = &wp_;
    w_.panes.push_back(&wp_);
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0)
      abort();
    wp_.event = bufferevent_socket_new(base_, fds_[0], 0);
    wp_.ictx = input_init(&wp_, wp_.event, &wp_.palette, nullptr);
  }
  ~InputPane() {
    // A bell queued an alerts check holding the window: run it before the window goes.
    alerts_run_pending();
    alerts_window_free(&w_);
    input_free(wp_.ictx);
    bufferevent_free(wp_.event);
    close(fds_[0]);
    close(fds_[1]);
    screen_write_clear_dirty(&wp_);
    screen_free(&wp_.base);
    colour_palette_free(&wp_.palette);
    options_free(wp_.options);
    options_free(w_.options);
    free(w_.name);
    if (--live_ == 0)
      test_global_options_free();
  }
  InputPane(const InputPane &) = delete;
  InputPane &operator=(const InputPane &) = delete;

  void feed(const std::string &bytes) {
    input_parse_buffer(&wp_, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
  }
  // The same bytes handed over one at a time, as a pty read that returns each as it comes would:
  // the way every other split is compared with.
  void feed_each_byte(const std::string &bytes) {
    for (char c : bytes)
      feed(std::string(1, c));
  }
  // What the parser wrote toward the program since the last call, read from the other end of
  // the socket pair once the event loop has written it out.
  std::string replies() {
    struct evbuffer *out = bufferevent_get_output(wp_.event);
    for (int i = 0; i < 100 && evbuffer_get_length(out) != 0; i++)
      event_base_loop(base_, EVLOOP_NONBLOCK | EVLOOP_ONCE);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fds_[1], buf, sizeof buf, MSG_DONTWAIT)) > 0)
      text.append(buf, (size_t)n);
    return text;
  }
  std::vector<std::string> rows() { return screen_rows(&wp_.base); }
  std::string row(unsigned int y) { return rows().at(y); }
  std::string pending() {
    struct evbuffer *evb = input_pending(wp_.ictx);
    return std::string(reinterpret_cast<const char *>(evbuffer_pullup(evb, -1)),
                       evbuffer_get_length(evb));
  }
  struct grid_cell cell(unsigned int x, unsigned int y) {
    struct grid_cell gc;
    grid_view_get_cell(wp_.base.grid, x, y, &gc);
    return gc;
  }
  struct screen *base_screen() {
    return &wp_.base;
  }
  struct input_ctx *ictx() { return wp_.ictx; }
  struct window_pane *pane() { return &wp_; }
  struct window *host_window() {
    return &w_;
  }
  struct event_base *base() { return base_; }

 private:
  // Panes alive at once share the event base and the global option trees.
  static inline int live_ = 0;
  struct event_base *base_ = nullptr;
  struct window w_ = {};
  struct window_pane wp_ = {};
  int fds_[2] = {-1, -1};
};
