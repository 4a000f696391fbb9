// For the writer tests and benchmarks: a pane's output fed to a screen writer without the full
// parser. Only test and benchmark code includes this.
#pragma once

#include <cstring>
#include <string>

#include "helper/screen/grid.h"
#include "helper/screen/screen_write.h"
#include "helper/base/utf8.h"

// What the pane parser does with output: printable characters are collected (UTF-8 gathered
// first), every other action ends the current run first.
inline void screen_write_feed_bytes(struct screen_write_ctx *ctx, const std::string &bytes) {
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  for (size_t i = 0; i < bytes.size(); i++) {
    auto ch = (unsigned char)bytes[i];
    if (ch >= 0x20 && ch < 0x7f) {
      utf8_set(&gc.data, ch);
      screen_write_collect_add(ctx, &gc);
      continue;
    }
    if (ch >= 0xc2 && utf8_open(&gc.data, ch) == UTF8_RESULT_MORE) {
      enum utf8_result r = UTF8_RESULT_MORE;
      while (r == UTF8_RESULT_MORE && i + 1 < bytes.size())
        r = utf8_append(&gc.data, (unsigned char)bytes[++i]);
      if (r == UTF8_RESULT_DONE)
        screen_write_collect_add(ctx, &gc);
      continue;
    }
    screen_write_collect_end(ctx);
    switch (ch) {
    case '\n':
      screen_write_linefeed(ctx, 0, 8);
      break;
    case '\r':
      screen_write_carriagereturn(ctx);
      break;
    case '\b':
      screen_write_backspace(ctx);
      break;
    }
  }
}
