// Panes: creation and destruction, ids and references, the path of a program's output from the
// pty to the pane parser, the end of a program, queued size changes and the mode stack.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helper/base/compat.h"
#include "helper/base/key_trace.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/format/options.h"
#include "helper/tty/client_record.h"
#include "helper/session/mode_services.h"
#include "helper/screen/input.h"
#include "helper/screen/screen_write.h"
#include "helper/session/layout.h"
#include "helper/session/pane_reader.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"
#include "helper/format/style.h"

std::map<unsigned int, struct window_pane *> all_window_panes;
static unsigned int next_window_pane_id;

// The most a pane's output read in one turn of the loop holds.
#define WINDOW_PANE_READ_BATCH (256 * 1024)
// The most one read of a pane's pty asks for.
#define WINDOW_PANE_READ_CHUNK (64 * 1024)
// Output read in one turn past which the pane's reader thread takes over the pty: the line
// discipline hands out 4 KiB a read, so this many means that the program writes faster than
// single reads take it.
#define WINDOW_PANE_THREAD_AFTER (16 * 1024)
// The fewest processors on which a flood is read on a thread of its own.
#define WINDOW_PANE_READER_PROCESSORS 4
// How long a parked reader is kept for the pane's next flood. Then it goes, with its thread and
// its four descriptors: many panes that each flooded once would otherwise hold one each for as
// long as they live, and their descriptors count against the server's limit. The next flood
// makes a new one, which takes well under a millisecond.
#define WINDOW_PANE_READER_IDLE_SECONDS 5

static void window_pane_destroy(struct window_pane *wp);
static void window_pane_read_callback(struct bufferevent *bufev, void *data);
static void window_pane_reader_callback(evutil_socket_t fd, short events, void *data);
static void window_pane_parked_callback(evutil_socket_t fd, short events, void *data);
static void window_pane_reader_idle_callback(evutil_socket_t fd, short events, void *data);
static void window_pane_error_callback(struct bufferevent *bufev, short what, void *data);

static struct window_pane *window_pane_create(struct window *w, unsigned int sx, unsigned int sy,
                                              unsigned int hlimit) {
  struct window_pane *wp = new window_pane();
  wp->window = w;
  wp->options = options_create(w->options);
  wp->flags = PANE_STYLECHANGED;
  wp->id = next_window_pane_id++;
  all_window_panes[wp->id] = wp;
  wp->references = 1;
  wp->sx = sx;
  wp->sy = sy;

  wp->fd = -1;
  wp->pipe_fd = -1;
  wp->command_status = -1;
  wp->control_fg = -1;
  wp->control_bg = -1;
  colour_palette_init(&wp->palette);
  colour_palette_from_option(&wp->palette, wp->options);

  screen_init(&wp->base, sx, sy, hlimit);
  wp->screen = &wp->base;
  window_pane_default_cursor(wp);
  screen_init(&wp->status_screen, 1, 1, 0);
  style_set_scrollbar_style_from_option(&wp->scrollbar_style, wp->options);

  char host[256];
  if (gethostname(host, sizeof host) == 0) {
    host[sizeof host - 1] = '\0';
    screen_set_title(&wp->base, host, 0);
  }
  return wp;
}

struct window_pane *window_add_pane(struct window *w, struct window_pane *other,
                                    unsigned int hlimit, int flags) {
  if (other == nullptr)
    other = w->active;
  struct window_pane *wp = window_pane_create(w, w->sx, w->sy, hlimit);

  auto &panes = w->panes;
  if (panes.empty()) {
    log_debug("%s: @%u at start", __func__, w->id);
    panes.push_back(wp);
  } else if (flags & SPAWN_BEFORE) {
    log_debug("%s: @%u before %%%u", __func__, w->id, wp->id);
    if (flags & SPAWN_FULLSIZE)
      panes.insert(panes.begin(), wp);
    else
      panes.insert(std::find(panes.begin(), panes.end(), other), wp);
  } else {
    log_debug("%s: @%u after %%%u", __func__, w->id, wp->id);
    auto it = std::find(panes.begin(), panes.end(), other);
    if ((flags & (SPAWN_FULLSIZE | SPAWN_FLOATING)) || it == panes.end())
      panes.push_back(wp);
    else
      panes.insert(it + 1, wp);
  }

  auto &z = w->z_order;
  if (flags & SPAWN_FLOATING) {
    auto it = w->modal != nullptr ? std::find(z.begin(), z.end(), w->modal) : z.end();
    if (it != z.end())
      z.insert(it + 1, wp);
    else
      z.insert(z.begin(), wp);
  } else
    z.push_back(wp);
  return wp;
}

void window_remove_pane(struct window *w, struct window_pane *wp) {
  window_lost_pane(w, wp);
  auto &panes = w->panes;
  panes.erase(std::find(panes.begin(), panes.end(), wp));
  auto &z = w->z_order;
  z.erase(std::find(z.begin(), z.end(), wp));
  window_pane_destroy(wp);
}

void window_destroy_panes(struct window *w) {
  while (!w->last_panes.empty())
    window_pane_stack_remove(w->last_panes, w->last_panes.front());
  while (!w->panes.empty()) {
    struct window_pane *wp = w->panes.front();
    w->panes.erase(w->panes.begin());
    auto &z = w->z_order;
    auto it = std::find(z.begin(), z.end(), wp);
    if (it != z.end())
      z.erase(it);
    window_pane_destroy(wp);
  }
}

static void window_pane_free(struct window_pane *wp) {
  log_debug("pane %%%u freed (%d references)", wp->id, wp->references);
  screen_free(&wp->status_screen);
  free(wp->status_text);
  free(wp->searchstr);
  screen_free(&wp->base);
  options_free(wp->options);
  free(wp->cwd);
  free(wp->shell);
  records_services.argv_free(wp->argc, wp->argv);
  colour_palette_free(&wp->palette);
  delete wp;
}

void window_pane_add_ref(struct window_pane *wp, const char *from) {
  wp->references++;
  log_debug("%s: %%%u %s, now %d", __func__, wp->id, from, wp->references);
}

void window_pane_remove_ref(struct window_pane *wp, const char *from) {
  wp->references--;
  log_debug("%s: %%%u %s, now %d", __func__, wp->id, from, wp->references);
  if (wp->references == 0)
    window_pane_free(wp);
}

// Stops the pane's reader thread, if it has one, and frees what belongs to it.
static void window_pane_release_reader(struct window_pane *wp) {
  for (struct event **ev : {&wp->read_event, &wp->parked_event, &wp->reader_idle_event}) {
    if (*ev != nullptr) {
      event_free(*ev);
      *ev = nullptr;
    }
  }
  if (wp->reader != nullptr) {
    pane_reader_stop(wp->reader);
    wp->reader = nullptr;
  }
}

// Closes the pty and its buffered events; the pane keeps its screen.
void window_pane_close_pty(struct window_pane *wp) {
  // The reader thread reads the pty: it stops before the pty is closed.
  window_pane_release_reader(wp);
  wp->read_threaded = wp->reader_parked = wp->read_ended = wp->read_on = 0;
  if (wp->event != nullptr) {
    bufferevent_free(wp->event);
    wp->event = nullptr;
  }
  if (wp->fd != -1) {
    close(wp->fd);
    wp->fd = -1;
  }
  if (wp->ictx != nullptr) {
    input_free(wp->ictx);
    wp->ictx = nullptr;
  }
}

void window_pane_close_pipe(struct window_pane *wp) {
  if (wp->pipe_event != nullptr) {
    bufferevent_free(wp->pipe_event);
    wp->pipe_event = nullptr;
  }
  if (wp->pipe_fd != -1) {
    close(wp->pipe_fd);
    wp->pipe_fd = -1;
  }
}

static void window_pane_destroy(struct window_pane *wp) {
  if (wp->wait_item != nullptr)
    window_pane_wait_finish(wp);
  records_services.editor_finished(wp);

  all_window_panes.erase(wp->id);
  wp->flags |= PANE_DESTROYING;
  records_services.pane_clear_prompt(wp);

  while (!wp->modes.empty()) {
    struct window_mode_entry *wme = wp->modes.front();
    wp->modes.erase(wp->modes.begin());
    wme->mode->free(wme);
    free(wme);
  }
  wp->screen = &wp->base;
  screen_write_clear_dirty(wp);

  window_pane_close_pty(wp);
  window_pane_close_pipe(wp);
  if (wp->resize_timer_set) {
    evtimer_del(&wp->resize_timer);
    wp->resize_timer_set = 0;
  }
  if (wp->sync_timer_set) {
    evtimer_del(&wp->sync_timer);
    wp->sync_timer_set = 0;
  }
  if (wp->sb_timer_set) {
    evtimer_del(&wp->sb_timer);
    wp->sb_timer_set = 0;
  }
  wp->resize_queue.clear();

  window_pane_remove_ref(wp, __func__);
}

struct window_pane *window_pane_find_by_id(unsigned int id) {
  auto it = all_window_panes.find(id);
  return it == all_window_panes.end() ? nullptr : it->second;
}

struct window_pane *window_pane_find_by_id_str(const char *s) {
  if (*s != '%')
    return nullptr;
  const char *errstr;
  unsigned int id = (unsigned int)strtonum(s + 1, 0, UINT_MAX, &errstr);
  if (errstr != nullptr)
    return nullptr;
  return window_pane_find_by_id(id);
}

// Output.

void window_pane_set_event(struct window_pane *wp) {
  if (wp->fd != -1)
    setblocking(wp->fd, 0);
  wp->event = bufferevent_socket_new(proc_event_base, wp->fd, 0);
  if (wp->event == nullptr)
    fatalx("out of memory");
  bufferevent_setcb(wp->event, window_pane_read_callback, nullptr, window_pane_error_callback, wp);
  wp->ictx = input_init(wp, wp->event, &wp->palette, nullptr);
  bufferevent_enable(wp->event, EV_WRITE);
  window_pane_set_reading(wp, 1);
}

void window_pane_set_reading(struct window_pane *wp, int on) {
  if (wp->event == nullptr)
    return;
  wp->read_on = on;
  if (!wp->read_threaded) {
    if (on)
      bufferevent_enable(wp->event, EV_READ);
    else
      bufferevent_disable(wp->event, EV_READ);
    return;
  }
  // After its end of file the pipe stays readable and has nothing more to give.
  if (on && !wp->read_ended) {
    if (!event_pending(wp->read_event, EV_READ, nullptr))
      event_add(wp->read_event, nullptr);
  } else if (event_pending(wp->read_event, EV_READ, nullptr))
    event_del(wp->read_event);
}

// Whether a reader thread can run beside the loop and the flooding program. On fewer processors
// the three take turns, and the thread's handing over through the pipe only adds to the work: a
// 24-bit colour flood on two processors took 380 instead of 300 ms of the server's time (four:
// 340 instead of 400 ms to the end).
static bool window_pane_reader_helps(void) {
  static int processors = 0;
  if (processors == 0) {
    cpu_set_t set;
    processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  }
  return processors >= WINDOW_PANE_READER_PROCESSORS;
}

// Output comes faster than the loop's reads take it: the loop stops reading the pty and lets the
// reader thread run. A pane gets its thread (and the four descriptors it needs) with its first
// flood, so that panes that never flood cost neither; one whose reader cannot start (out of
// threads or descriptors) is read by the loop, only more slowly.
static void window_pane_start_reader(struct window_pane *wp) {
  if (wp->reader == nullptr) {
    wp->reader = pane_reader_start(wp->fd);
    if (wp->reader == nullptr) {
      log_debug("%%%u has no reader: %s", wp->id, strerror(errno));
      return;
    }
    wp->read_event = event_new(proc_event_base, pane_reader_fd(wp->reader), EV_READ | EV_PERSIST,
                               window_pane_reader_callback, wp);
    wp->parked_event = event_new(proc_event_base, pane_reader_parked_fd(wp->reader),
                                 EV_READ | EV_PERSIST, window_pane_parked_callback, wp);
    wp->reader_idle_event = evtimer_new(proc_event_base, window_pane_reader_idle_callback, wp);
    if (wp->read_event == nullptr || wp->parked_event == nullptr ||
        wp->reader_idle_event == nullptr)
      fatalx("out of memory");
  }
  evtimer_del(wp->reader_idle_event);
  bufferevent_disable(wp->event, EV_READ);
  wp->read_threaded = 1;
  wp->reader_parked = 0;
  event_add(wp->parked_event, nullptr);
  pane_reader_run(wp->reader);
  window_pane_set_reading(wp, wp->read_on);
  log_debug("%%%u reader runs", wp->id);
}

// Once the reader has parked and its pipe is read to the end, the loop reads the pty again.
// Returns whether it does so now.
static bool window_pane_check_parked(struct window_pane *wp) {
  int n;
  if (!wp->read_threaded || !wp->reader_parked ||
      (ioctl(pane_reader_fd(wp->reader), FIONREAD, &n) != -1 && n > 0))
    return false;
  event_del(wp->parked_event);
  event_del(wp->read_event);
  wp->read_threaded = 0;
  wp->reader_parked = 0;
  window_pane_set_reading(wp, wp->read_on);
  struct timeval idle = {WINDOW_PANE_READER_IDLE_SECONDS, 0};
  evtimer_add(wp->reader_idle_event, &idle);
  log_debug("%%%u reader parked", wp->id);
  return true;
}

// The pane has not flooded since its reader parked: the reader goes.
static void window_pane_reader_idle_callback(evutil_socket_t, short, void *data) {
  struct window_pane *wp = static_cast<struct window_pane *>(data);
  if (wp->read_threaded)
    return;
  window_pane_release_reader(wp);
  log_debug("%%%u reader released", wp->id);
}

// A program that ended while its reader was between a read and the pipe found output on its way;
// once the reader has parked with nothing more, the pane goes as it would have then. Last thing
// its caller does: the pane may be gone after it.
static void window_pane_check_exited(struct window_pane *wp) {
  if ((wp->flags & PANE_EXITED) && window_pane_destroy_ready(wp))
    records_services.pane_exited(wp, 1);
}

static void window_pane_parked_callback(evutil_socket_t, short, void *data) {
  struct window_pane *wp = static_cast<struct window_pane *>(data);
  if (!pane_reader_take_parked(wp->reader))
    return;
  wp->reader_parked = 1;
  if (window_pane_check_parked(wp))
    window_pane_check_exited(wp);
}

// Reads what the pty holds into the pane's input, up to WINDOW_PANE_READ_CHUNK bytes, without
// first asking how much it holds (which would be one more call for every few KiB of a flood).
static ssize_t window_pane_read_more(struct window_pane *wp, struct evbuffer *evb) {
  struct evbuffer_iovec v;
  // The bufferevent keeps the end of its input buffer frozen outside its own reads.
  evbuffer_unfreeze(evb, 0);
  ssize_t n = -1;
  if (evbuffer_reserve_space(evb, WINDOW_PANE_READ_CHUNK, &v, 1) == 1) {
    int fd = wp->read_threaded ? pane_reader_fd(wp->reader) : wp->fd;
    do
      n = read(fd, v.iov_base, std::min(v.iov_len, (size_t)WINDOW_PANE_READ_CHUNK));
    while (n < 0 && errno == EINTR);
    v.iov_len = n > 0 ? (size_t)n : 0;
    evbuffer_commit_space(evb, &v, 1);
  }
  evbuffer_freeze(evb, 0);
  return n;
}

// Hands what is new in the pane's input to those who take its raw output: a pipe that only feeds
// the pane (pipe-pane -I) passes over it all the same, so that it is not kept for the pipe, and
// control clients write it out.
static void window_pane_pass_output(struct window_pane *wp) {
  if (wp->pipe_fd != -1 && wp->pipe_event != nullptr) {
    size_t new_size;
    void *new_data = window_pane_get_new_data(wp, &wp->pipe_offset, &new_size);
    if (new_size > 0) {
      if (bufferevent_get_enabled(wp->pipe_event) & EV_WRITE)
        bufferevent_write(wp->pipe_event, new_data, new_size);
      window_pane_update_used_data(wp, &wp->pipe_offset, new_size);
    }
  }
  struct client *c;
  TAILQ_FOREACH(c, records_services.client_list(), entry) {
    if (c->session != nullptr && (c->flags & CLF_CONTROL))
      records_services.control_pane_output(c, wp);
  }
}

// Parses what the pane's input holds, reading on while more is waiting.
static void window_pane_take_output(struct window_pane *wp) {
  struct evbuffer *evb = bufferevent_get_input(wp->event);

  // A program that floods its pane has more waiting than the one block the bufferevent read.
  // Each block is parsed as soon as it is read and the next read follows at once, so the pty
  // refills while the server parses instead of the program waiting for a whole batch to be
  // parsed; up to a bound that leaves other panes and clients their turn. All blocks of one turn
  // are written between one start and one stop, so clients see one redraw for them. A
  // keystroke's echo finds nothing after it and is drawn at once as before.
  size_t taken = 0;
  bool parsing = false, handed = false;
  for (;;) {
    log_debug("%%%u has %zu bytes", wp->id, evbuffer_get_length(evb));
    window_pane_pass_output(wp);
    size_t new_size;
    void *new_data = window_pane_get_new_data(wp, &new_size);
    if (new_size != 0) {
      if (!parsing) {
        input_parse_start(wp);
        parsing = true;
      }
      wp->last_output_time = time(nullptr);
      input_parse_more(wp, static_cast<const unsigned char *>(new_data), new_size);
    }
    window_pane_update_used_data(wp, new_size);

    if (wp->fd == -1 || taken >= WINDOW_PANE_READ_BATCH ||
        records_services.pane_drain_for_clients(wp))
      break;
    ssize_t n = window_pane_read_more(wp, evb);
    if (n <= 0)
      break;
    taken += (size_t)n;
    if (!handed && !wp->read_threaded && wp->fd != -1 && taken >= WINDOW_PANE_THREAD_AFTER &&
        window_pane_reader_helps()) {
      // Once a turn: a reader that cannot start (out of descriptors) is not tried again for
      // every block of the same flood.
      handed = true;
      window_pane_start_reader(wp);
    }
  }
  if (parsing)
    input_parse_stop(wp);
  bool parked = window_pane_check_parked(wp);

  // Reading stays off until the server loop has let every reader catch up.
  window_pane_set_reading(wp, 0);
  if (parked)
    window_pane_check_exited(wp);
}

static void window_pane_read_callback(struct bufferevent *, void *data) {
  key_trace("helper-pane-output");
  window_pane_take_output(static_cast<struct window_pane *>(data));
}

// The reader's pipe has output or its end: the first block is read here, the rest as the loop
// reads on.
static void window_pane_reader_callback(evutil_socket_t, short, void *data) {
  struct window_pane *wp = static_cast<struct window_pane *>(data);
  ssize_t n = window_pane_read_more(wp, bufferevent_get_input(wp->event));
  if (n > 0) {
    window_pane_take_output(wp);
    return;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
    if (window_pane_check_parked(wp))
      window_pane_check_exited(wp);
    return;
  }
  wp->read_ended = 1;
  window_pane_set_reading(wp, 0);
  window_pane_error_callback(nullptr, 0, wp);
}

static void window_pane_error_callback(struct bufferevent *, short, void *data) {
  struct window_pane *wp = static_cast<struct window_pane *>(data);
  log_debug("%%%u error", wp->id);
  wp->flags |= PANE_EXITED;
  if (window_pane_destroy_ready(wp))
    records_services.pane_exited(wp, 1);
}

void *window_pane_get_new_data(struct window_pane *wp, struct window_pane_offset *wpo,
                               size_t *size) {
  struct evbuffer *evb = bufferevent_get_input(wp->event);
  size_t used = wpo->used - wp->base_offset;
  size_t length = evbuffer_get_length(evb);
  if (used > length)
    used = length;
  *size = length - used;
  if (*size == 0)
    return nullptr;
  return evbuffer_pullup(evb, -1) + used;
}

void window_pane_update_used_data(struct window_pane *wp, struct window_pane_offset *wpo,
                                  size_t size) {
  struct evbuffer *evb = bufferevent_get_input(wp->event);
  size_t used = wpo->used - wp->base_offset;
  size_t length = evbuffer_get_length(evb);
  if (size > length - std::min(used, length))
    size = length - std::min(used, length);
  wpo->used += size;
}

// The parser's own position in the output.
void *window_pane_get_new_data(struct window_pane *wp, size_t *size) {
  if (wp->event == nullptr) {
    *size = 0;
    return nullptr;
  }
  return window_pane_get_new_data(wp, &wp->offset, size);
}

void window_pane_update_used_data(struct window_pane *wp, size_t size) {
  if (wp->event != nullptr)
    window_pane_update_used_data(wp, &wp->offset, size);
}

int window_pane_destroy_ready(struct window_pane *wp) {
  if (wp->pipe_fd != -1 && wp->pipe_event != nullptr &&
      evbuffer_get_length(bufferevent_get_output(wp->pipe_event)) != 0)
    return 0;
  if (wp->reader != nullptr) {
    if (!pane_reader_drained(wp->reader))
      return 0;
  } else {
    int n;
    if (wp->fd != -1 && ioctl(wp->fd, FIONREAD, &n) != -1 && n > 0)
      return 0;
  }
  if (!(wp->flags & PANE_EXITED))
    return 0;
  if (!(wp->flags & PANE_STATUSREADY) && wp->wait_item != nullptr)
    return 0;
  if (!(wp->flags & PANE_STATUSREADY) && wp->editor != nullptr)
    return 0;
  return 1;
}

int window_pane_exited(struct window_pane *wp) {
  return wp->fd == -1 || (wp->flags & PANE_EXITED);
}

int window_pane_exit_value(struct window_pane *wp) {
  if (!(wp->flags & PANE_STATUSREADY))
    return 129;
  if (WIFSTOPPED(wp->status))
    return 129;
  if (WIFSIGNALED(wp->status))
    return 128 + WTERMSIG(wp->status);
  return WEXITSTATUS(wp->status);
}

void window_pane_wait_finish(struct window_pane *wp) {
  struct cmdq_item *item = wp->wait_item;
  if (item == nullptr)
    return;
  int retval = window_pane_exit_value(wp);
  struct client *c = records_services.item_client(item);
  if (c != nullptr && c->session == nullptr)
    c->retval = retval;
  wp->wait_item = nullptr;
  records_services.item_resume(item);
}

// Modes.

static void window_pane_fire_mode_event(struct window_pane *wp, const char *name,
                                        const char *previous, int entered) {
  struct event_payload *ep = records_pane_payload(wp);
  records_services.payload_window(ep, "window", wp->window);
  if (!wp->modes.empty())
    records_services.payload_string(ep, "current_mode", "%s", wp->modes.front()->mode->name);
  if (previous != nullptr)
    records_services.payload_string(ep, "previous_mode", "%s", previous);
  records_services.payload_int(ep, "mode_entered", entered);
  records_services.fire_event(name, ep);
}

static void window_pane_mode_changed(struct window_pane *wp) {
  wp->flags |= PANE_REDRAW | PANE_CHANGED | PANE_REDRAWSCROLLBAR;
  layout_fix_panes(wp->window, nullptr);
  records_services.redraw_borders(wp->window);
  records_services.redraw_window_status(wp->window);
}

static int window_pane_leave_mode(struct window_pane *wp);
static void window_pane_kill_later(struct window_pane *wp);

int window_pane_set_mode(struct window_pane *wp, struct window_pane *swp,
                         const struct window_mode *mode, struct cmdq_item *item,
                         struct cmd_find_state *fs, struct args *args) {
  if (!wp->modes.empty() && wp->modes.front()->mode == mode)
    return 1;
  if (!wp->modes.empty() && (wp->modes.front()->mode->flags & WINDOW_MODE_TRANSIENT) &&
      window_pane_leave_mode(wp))
    window_pane_kill_later(wp);
  const char *previous = wp->modes.empty() ? nullptr : wp->modes.front()->mode->name;

  struct window_mode_entry *wme = nullptr;
  for (auto it = wp->modes.begin(); it != wp->modes.end(); ++it) {
    if ((*it)->mode == mode) {
      wme = *it;
      wp->modes.erase(it);
      wp->modes.insert(wp->modes.begin(), wme);
      // Only the top mode follows the pane's size: this one may have been made for another.
      if (wme->mode->resize != nullptr)
        wme->mode->resize(wme, wp->sx, wp->sy);
      break;
    }
  }
  if (wme == nullptr) {
    wme = static_cast<struct window_mode_entry *>(xcalloc(1, sizeof *wme));
    wme->wp = wp;
    wme->swp = swp;
    wme->mode = mode;
    wme->prefix = 1;
    wp->modes.insert(wp->modes.begin(), wme);
    wme->screen = wme->mode->init(wme, item, fs, args);
    if (wme->screen == nullptr) {
      wp->modes.erase(wp->modes.begin());
      free(wme);
      return 1;
    }
  }
  wme->kill = args != nullptr && records_services.arg_given(args, 'k');
  wp->screen = wme->screen;
  window_pane_mode_changed(wp);
  window_pane_fire_mode_event(wp, "pane-mode-entered", previous, 1);
  window_pane_fire_mode_event(wp, "pane-mode-changed", previous, 1);
  return 0;
}

// Leaves the current mode; returns whether that mode owned the pane's life. Such a pane is never
// killed here: every caller, down to a mode's own key handler, goes on using it.
static int window_pane_leave_mode(struct window_pane *wp) {
  struct window_mode_entry *wme = wp->modes.front();
  const char *previous = wme->mode->name;
  int kill = wme->kill;
  wp->modes.erase(wp->modes.begin());
  wme->mode->free(wme);
  free(wme);

  if (!wp->modes.empty()) {
    struct window_mode_entry *next = wp->modes.front();
    log_debug("%s: next mode is %s", __func__, next->mode->name);
    wp->screen = next->screen;
    if (next->mode->resize != nullptr)
      next->mode->resize(next, wp->sx, wp->sy);
  } else {
    wp->flags &= ~PANE_UNSEENCHANGES;
    log_debug("%s: no next mode", __func__);
    wp->screen = &wp->base;
  }
  window_pane_mode_changed(wp);
  window_pane_fire_mode_event(wp, "pane-mode-exited", previous, 0);
  window_pane_fire_mode_event(wp, "pane-mode-changed", previous, 0);
  return kill;
}

// Panes whose mode owned their life and has been left, by id: they are killed once whoever left
// the mode is done with them (a key handler, the rest of a command's keys, a respawn).
static std::vector<unsigned int> window_pane_doomed;

unsigned int window_pane_kill_doomed(void) {
  unsigned int killed = 0;
  while (!window_pane_doomed.empty()) {
    std::vector<unsigned int> ids;
    ids.swap(window_pane_doomed);
    for (unsigned int id : ids) {
      struct window_pane *wp = window_pane_find_by_id(id);
      if (wp != nullptr && wp->window != nullptr) {
        records_services.pane_kill(wp);
        killed++;
      }
    }
  }
  return killed;
}

static void window_pane_kill_doomed_callback(int, short, void *) {
  window_pane_kill_doomed();
}

// The server's loop kills the pane once the commands it is running are done, before anything is
// drawn; the event wakes a loop that has nothing else to do, and kills the pane where no server
// loop runs.
static void window_pane_kill_later(struct window_pane *wp) {
  if (std::find(window_pane_doomed.begin(), window_pane_doomed.end(), wp->id) !=
      window_pane_doomed.end())
    return;
  window_pane_doomed.push_back(wp->id);
  struct event_base *base = proc_event_base != nullptr ? proc_event_base : osdep_event_base();
  if (base != nullptr)
    event_base_once(base, -1, EV_TIMEOUT, window_pane_kill_doomed_callback, nullptr, nullptr);
}

void window_pane_reset_mode(struct window_pane *wp) {
  if (wp->modes.empty())
    return;
  if (window_pane_leave_mode(wp))
    window_pane_kill_later(wp);
}

void window_pane_reset_mode_all(struct window_pane *wp) {
  int kill = 0;
  while (!wp->modes.empty())
    kill |= window_pane_leave_mode(wp);
  if (kill)
    window_pane_kill_later(wp);
}

void window_pane_default_cursor(struct window_pane *wp) {
  screen_set_default_cursor(wp->screen, wp->options);
}

// A client's standard input read into an empty pane, as if a program had written it.

struct window_pane_input_data {
  struct cmdq_item *item;
  unsigned int wp;
  struct client_file *file;
};

static void window_pane_input_callback(struct client *c, const char *, int error, int closed,
                                       struct evbuffer *buffer, void *data) {
  auto *cdata = static_cast<struct window_pane_input_data *>(data);
  struct window_pane *wp = window_pane_find_by_id(cdata->wp);
  size_t len = evbuffer_get_length(buffer);

  // The end of the stream always releases what the read holds, whether the pane or the client
  // went away first: a cancelled read ends here too, once the client has answered.
  if (!closed && cdata->file != nullptr && (wp == nullptr || (c->flags & CLF_DEAD))) {
    if (wp == nullptr) {
      c->retval = 1;
      c->flags |= CLF_EXIT;
    }
    records_services.cancel_client_file(cdata->file);
  } else if (cdata->file == nullptr || closed || error != 0) {
    if (wp == nullptr && !(c->flags & CLF_DEAD)) {
      c->retval = 1;
      c->flags |= CLF_EXIT;
    }
    records_services.item_resume(cdata->item);
    records_services.release_client(c);
    free(cdata);
  } else if (len != 0)
    input_parse_buffer(wp, static_cast<const unsigned char *>(evbuffer_pullup(buffer, -1)), len);
  evbuffer_drain(buffer, len);
}

int window_pane_start_input(struct window_pane *wp, struct cmdq_item *item, char **cause) {
  if (!(wp->flags & PANE_EMPTY)) {
    *cause = xstrdup("pane is not empty");
    return -1;
  }
  struct client *c = records_services.item_client(item);
  if (c == nullptr || c->session != nullptr || (c->flags & (CLF_EXITED | CLF_DEAD)))
    return 1;

  struct window_pane_input_data *cdata =
      static_cast<struct window_pane_input_data *>(xcalloc(1, sizeof *cdata));
  cdata->item = item;
  cdata->wp = wp->id;
  c->references++;
  cdata->file = records_services.read_client_file(c, "-", window_pane_input_callback, cdata);
  return 0;
}
