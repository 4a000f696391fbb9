#include "helper/tty/tty.h"

static tty_write_sink tty_sink;
static void *tty_sink_data;

void tty_write_set_sink(tty_write_sink sink, void *data) {
  tty_sink = sink;
  tty_sink_data = data;
}

void tty_write(tty_cmd_fn cmdfn, struct tty_ctx *ctx) {
  if (tty_sink != nullptr)
    tty_sink(cmdfn, ctx, tty_sink_data);
}

// The commands draw on a client's terminal; tty_write only calls them once a client's terminal
// is attached, which the terminal output brings.
void tty_cmd_alignmenttest(struct tty *, const struct tty_ctx *) {}
void tty_cmd_cell(struct tty *, const struct tty_ctx *) {}
void tty_cmd_cells(struct tty *, const struct tty_ctx *) {}
void tty_cmd_clearcharacter(struct tty *, const struct tty_ctx *) {}
void tty_cmd_clearendofscreen(struct tty *, const struct tty_ctx *) {}
void tty_cmd_clearscreen(struct tty *, const struct tty_ctx *) {}
void tty_cmd_clearstartofscreen(struct tty *, const struct tty_ctx *) {}
void tty_cmd_deletecharacter(struct tty *, const struct tty_ctx *) {}
void tty_cmd_deleteline(struct tty *, const struct tty_ctx *) {}
void tty_cmd_insertcharacter(struct tty *, const struct tty_ctx *) {}
void tty_cmd_insertline(struct tty *, const struct tty_ctx *) {}
void tty_cmd_rawstring(struct tty *, const struct tty_ctx *) {}
void tty_cmd_redrawline(struct tty *, const struct tty_ctx *) {}
void tty_cmd_reverseindex(struct tty *, const struct tty_ctx *) {}
void tty_cmd_scrolldown(struct tty *, const struct tty_ctx *) {}
void tty_cmd_scrollup(struct tty *, const struct tty_ctx *) {}
void tty_cmd_setselection(struct tty *, const struct tty_ctx *) {}
void tty_cmd_syncstart(struct tty *, const struct tty_ctx *) {}
