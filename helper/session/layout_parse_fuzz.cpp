// Arbitrary layout text applied to a window with two tiled panes and one floating pane. A refused
// text must leave the window exactly as it was; an accepted one must leave a tree that holds
// together, whose own dumps (both forms) apply again, the JSON to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <event2/event.h>

#include "helper/base/osdep.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/session/layout.h"
#include "helper/session/layout_fuzz_world.h"
#include "helper/session/window.h"

namespace {

// Longer texts add nothing the cell and nesting caps do not already bound.
constexpr size_t FUZZ_TEXT_MAX = 65536;

void check_cell(struct layout_cell *lc) {
  if (lc->type == LAYOUT_WINDOWPANE) {
    if (lc->wp == nullptr || lc->wp->layout_cell != lc || !lc->cells.empty())
      abort();
    return;
  }
  unsigned int sum = 0, n = 0;
  for (struct layout_cell *child : lc->cells) {
    if (child->parent != lc)
      abort();
    check_cell(child);
    if (!layout_cell_has_tiled_child(child))
      continue;
    if (lc->type == LAYOUT_LEFTRIGHT) {
      if (child->sy != lc->sy)
        abort();
      sum += child->sx;
    } else {
      if (child->sx != lc->sx)
        abort();
      sum += child->sy;
    }
    n++;
  }
  if (n != 0 && sum + n - 1 != (lc->type == LAYOUT_LEFTRIGHT ? lc->sx : lc->sy))
    abort();
}

void check_parsed_layout(struct window *w) {
  if (w->layout_root == nullptr || w->layout_root->parent != nullptr)
    abort();
  check_cell(w->layout_root);
  if (w->sx > WINDOW_MAXIMUM || w->sy > WINDOW_MAXIMUM)
    abort();
  for (struct window_pane *wp : w->panes) {
    if (wp->layout_cell == nullptr || wp->layout_cell->wp != wp)
      abort();
  }
  if (w->z_order.size() != w->panes.size())
    abort();
}

std::string dump(struct window *w, int flags) {
  char *s = layout_dump(w, w->layout_root, flags);
  std::string out = s != nullptr ? s : "";
  free(s);
  return out;
}

void reapply(struct window *w, const std::string &text) {
  char *cause = nullptr;
  if (layout_parse(w, text.c_str(), &cause) != 0)
    abort();
  check_parsed_layout(w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  layout_fuzz_world_init();
  if (size > FUZZ_TEXT_MAX)
    return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  text.resize(strlen(text.c_str()));
  // A leading "#" asks for the right checksum, so that the cell parser is reached by more than the
  // one text in 65536 whose checksum happens to match.
  if (!text.empty() && text[0] == '#') {
    char head[8];
    snprintf(head, sizeof head, "%04hx,", layout_checksum(text.c_str() + 1));
    text = head + text.substr(1);
  }

  struct window *w = window_create(80, 24, 0, 0);
  window_add_ref(w, "fuzz");
  struct window_pane *first = window_add_pane(w, nullptr, 0, 0);
  layout_init(w, first);
  w->active = first;
  struct layout_cell *lc = layout_split_pane(first, LAYOUT_LEFTRIGHT, -1, 0);
  layout_assign_pane(lc, window_add_pane(w, first, 0, 0), 0);
  layout_fix_offsets(w);
  layout_fix_panes(w, nullptr);
  char *cause = nullptr;
  lc = layout_get_floating_cell(nullptr, nullptr, 0, w, first, SPAWN_FLOATING, &cause);
  free(cause);
  cause = nullptr;
  if (lc != nullptr)
    layout_assign_pane(lc, window_add_pane(w, first, 0, SPAWN_FLOATING), 0);

  std::string before = dump(w, 0);
  if (layout_parse(w, text.c_str(), &cause) != 0) {
    if (cause == nullptr || dump(w, 0) != before)
      abort();
    free(cause);
  } else {
    check_parsed_layout(w);
    std::string js = dump(w, 0), classic = dump(w, LAYOUT_DUMP_CLASSIC);
    reapply(w, js);
    if (dump(w, 0) != js)
      abort();
    // Panes take classic cells in tree order, which the JSON's indexes may have changed: only the
    // tree's soundness is the same.
    reapply(w, classic);
  }

  window_remove_ref(w, "fuzz");
  // Work deferred to the next loop pass (alerts, frees) is done before the next input.
  event_base_loop(osdep_event_base(), EVLOOP_NONBLOCK);
  return 0;
}
