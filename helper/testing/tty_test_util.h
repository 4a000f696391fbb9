// Test helper: a client with an opened terminal description but no descriptor, whose output
// collects in the tty's buffer for the test to take. Only the test binaries include this.
#pragma once

#include <event2/buffer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/format/environ.h"
#include "helper/testing/options_test_util.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_draw.h"
#include "helper/tty/tty_keys.h"
#include "helper/tty/tty_term.h"

struct TestTty {
  struct client *c = nullptr;
  struct tty *tty = nullptr;

  // Reads the capabilities of a terminfo entry as the client process does.
  static std::vector<std::string> read_caps(const char *name) {
    char **caps;
    unsigned int ncaps;
    char *cause = nullptr;
    std::vector<std::string> out;
    if (tty_term_read_list(name, -1, &caps, &ncaps, &cause) != 0) {
      ADD_FAILURE() << "terminfo " << name << ": " << cause;
      free(cause);
      return out;
    }
    for (unsigned int i = 0; i < ncaps; i++)
      out.emplace_back(caps[i]);
    tty_term_free_list(caps, ncaps);
    return out;
  }

  // Makes the client; null term on failure, with the cause.
  std::string open_terminal(const char *name, const std::vector<std::string> &caps,
                            unsigned int sx = 80, unsigned int sy = 24, uint64_t flags = CLF_UTF8) {
    c = static_cast<struct client *>(xcalloc(1, sizeof *c));
    c->name = xstrdup("test");
    c->environ = environ_create();
    c->fd = c->out_fd = -1;
    c->flags = flags;
    c->references = 1;  // the test's own: queued items take and drop theirs
    c->term_name = xstrdup(name);
    for (int i = 0; i < 10; i++)
      c->theme_colours[i] = 8;
    c->term_ncaps = (unsigned int)caps.size();
    c->term_caps = static_cast<char **>(xcalloc(caps.size() + 1, sizeof(char *)));
    for (size_t i = 0; i < caps.size(); i++)
      c->term_caps[i] = xstrdup(caps[i].c_str());
    tty = &c->tty;
    tty->client = c;
    tty->ccolour = -1;
    tty->fg = tty->bg = -1;
    tty->sx = sx;
    tty->sy = sy;
    tty->out = evbuffer_new();
    tty->in = evbuffer_new();
    char *cause = nullptr;
    tty->term = tty_term_create(tty, name, c->term_caps, c->term_ncaps, &cause);
    std::string why = cause != nullptr ? cause : "";
    free(cause);
    return why;
  }

  // Marks the terminal started and forgets what it is in, as after start.
  void start() {
    tty->flags |= TTYF_STARTED;
    tty_invalidate(tty);
    take_output();
  }

  std::string take_output() {
    size_t len = evbuffer_get_length(tty->out);
    std::string s(reinterpret_cast<const char *>(evbuffer_pullup(tty->out, -1)), len);
    evbuffer_drain(tty->out, len);
    return s;
  }

  ~TestTty() {
    if (c == nullptr)
      return;
    if (tty->term != nullptr)
      tty_term_free(tty->term);
    tty_keys_free(tty);
    server_client_free_keys(c);
    evbuffer_free(tty->out);
    evbuffer_free(tty->in);
    std::vector<struct visible_range>().swap(tty->r.ranges);
    tty_term_free_list(c->term_caps, c->term_ncaps);
    environ_free(c->environ);
    free(c->term_name);
    free(c->term_type);
    free(c->path);
    free(c->title);
    free(const_cast<char *>(c->name));
    free(c);
  }
};
