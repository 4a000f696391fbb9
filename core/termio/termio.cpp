/*
 * Feeds program output into the terminal and applies the configuration to it. Construction ties
 * the stream to the handler and the handler to the terminal, the size and the mailboxes; init then
 * has to run, since it fills in the size and configuration that later steps read. After that,
 * processOutput takes batches of bytes, nudges the renderer, parses the bytes and passes on word
 * of queued messages. The renderer's wakeup and mailbox are atomic pointers that may be null, in
 * which case those steps are skipped.
 */
#include "core/termio/termio.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "core/config/values.h"
#include "core/support/log.h"
#include "core/support/utf8.h"

namespace corvath::termio {
namespace {

// A cursor-blink reset is asked of the renderer at most this often while output flows.
constexpr int64_t kBlinkResetIntervalMs = 500;

CursorShape shapeOf(config::CursorStyle s) {
  switch (s) {
    case config::CursorStyle::bar: return CursorShape::bar;
    case config::CursorStyle::block: return CursorShape::block;
    case config::CursorStyle::underline: return CursorShape::underline;
    case config::CursorStyle::block_hollow: return CursorShape::block_hollow;
  }
  return CursorShape::block;
}

Rgb rgbOf(const config::Rgb& c) { return Rgb{c.r, c.g, c.b}; }

}  // namespace

Termio::Termio(RendererState& state, SurfaceMailbox surface)
    : renderer_state(state),
      surface_mailbox(surface),
      handler(terminal, size, mailbox, surface, state),
      stream(handler) {
  // The callback captures `this`, so the object must stay at its address for as long as the
  // handler may call it.
  handler.set_pty_size = [this](uint16_t cols, uint16_t rows) { setPtySize(cols, rows); };
}

// Does nothing while there is no open pty. A failed ioctl is only logged, so callers do not learn
// of it.
void Termio::setPtySize(uint16_t cols, uint16_t rows) {
  if (!exec.pty || exec.pty->master < 0) return;
  // The winsize pixel fields are 16 bits wide, so a large product is clamped instead of wrapping:
  // 1000 columns of 100 pixels give 65535, not 34464.
  const auto narrow = [](uint32_t v) { return static_cast<uint16_t>(v > 65535 ? 65535 : v); };
  winsize ws{};
  ws.ws_col = cols;
  ws.ws_row = rows;
  ws.ws_xpixel = narrow(uint32_t{cols} * size.cell_width);
  ws.ws_ypixel = narrow(uint32_t{rows} * size.cell_height);
  if (ioctl(exec.pty->master, TIOCSWINSZ, &ws) != 0)
    log::warn("io_handler", "error setting the pty size err=", log::Err{strerrorname_np(errno)});
}

// Stops at the first failure, leaving the later steps undone. Any failure to set up the wakeup is
// reported as OutOfMemory.
Terminal::InitError Termio::init(const Terminal::Options& terminal_options,
                                 config::TermioDerivedConfig cfg, const SizeRecord& sz) {
  if (mailbox_wakeup.init() != 0) return Terminal::InitError::OutOfMemory;
  size = sz;
  config = std::move(cfg);
  const Terminal::InitError e = terminal.init(terminal_options);
  if (e != Terminal::InitError::none) return e;
  // applyConfig takes no lock itself, yet changes terminal state, so the renderer state's mutex is
  // taken around it.
  FutexLock lock(renderer_state.mutex);
  applyConfig();
  return Terminal::InitError::none;
}

void Termio::applyConfig() {
  const config::TermioDerivedConfig& c = config;
  handler.osc_color_report_format = c.osc_color_report_format;
  handler.clipboard_write_access = c.clipboard_write;
  handler.xt_checksum_report = c.vt_xt_checksum_report;
  handler.checksum_report = c.vt_xt_checksum_report;
  handler.clipboard_write_limit = c.clipboard_write_limit_bytes;
  handler.enquiry_response = c.enquiry_response;

  Terminal& t = terminal;
  // Touches the current screen's cursor only while cursor_style_default is set. An unset blink
  // default counts as blinking; only an explicit false turns it off.
  auto follow_default = [&] {
    if (!t.cursor_style_default) return;
    t.screen().cursor.shape = t.default_cursor_shape;
    t.modes.set(Mode::cursor_blinking,
                !(t.default_cursor_blink.has_value() && !*t.default_cursor_blink));
  };
  t.default_cursor_shape = shapeOf(c.cursor_style);
  follow_default();
  t.default_cursor_blink = c.cursor_style_blink;
  follow_default();

  t.default_checksum_extension = c.vt_xt_checksum_extension;
  t.setChecksumExtension(c.vt_xt_checksum_extension);

  PaletteTable table;
  for (size_t i = 0; i < 256; ++i) {
    const uint32_t v = c.palette[i];
    // Palette entries hold red in the lowest byte: 0x332211 becomes r 0x11, g 0x22, b 0x33.
    table[i] = Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  }
  t.palette.changeDefault(table);
  t.flags |= Terminal::dirty_palette;

  // Slots 0, 1 and 2 are foreground, background and cursor. A cursor setting that is not a plain
  // colour clears slot 2, so no colour from an earlier configuration stays behind.
  t.colors[0].default_value = rgbOf(c.foreground);
  t.colors[1].default_value = rgbOf(c.background);
  if (c.cursor_color && c.cursor_color->kind == config::TerminalColor::Kind::color)
    t.colors[2].default_value = rgbOf(c.cursor_color->rgb);
  else
    t.colors[2].default_value.reset();

  for (Screen* s : {t.primary(), t.alternate()})
    if (s != nullptr) s->images.setLimit(s->pages, c.image_storage_limit);
}

void Termio::processOutput(std::span<const uint8_t> bytes) {
  if (platform::evloop::Async* wakeup = renderer_wakeup.load(std::memory_order_acquire)) (void)wakeup->notify();
  const int64_t now = platform::evloop::nowNs();
  // The first output always asks for a reset. Whole milliseconds are compared, so 500.9 ms counts
  // as 500 and is still too early.
  if (!last_cursor_blink_reset || (now - *last_cursor_blink_reset) / 1000000 > kBlinkResetIntervalMs) {
    // Recorded before the push, whose result is ignored: a reset that could not be queued is not
    // retried until the interval has passed again.
    last_cursor_blink_reset = now;
    if (RendererMailbox* mailbox = renderer_mailbox.load(std::memory_order_acquire)) {
      RendererMessage m{RendererMessage::Kind::reset_cursor_blink, {}};
      (void)mailbox->push(m, Timeout::instant());
    }
  }
  if (OutputInspector* inspector = renderer_state.inspector) {
    // The inspector's parser sees each byte before the terminal has applied it.
    for (const uint8_t b : bytes) {
      inspector->inspectByte(b, terminal);
      stream.nextSlice(std::span<const uint8_t>(&b, 1));
    }
  } else {
    stream.nextSlice(bytes);
  }
  // Checked once after the whole batch, so several messages raised while parsing cost a single
  // notify.
  if (handler.termio_messaged) {
    handler.termio_messaged = false;
    mailbox.notify();
  }
}

// The text is validated as a whole first, so invalid input prints nothing. A failure while
// printing returns at once and leaves the earlier characters on the screen.
IoError printMessageToTerminal(Terminal& t, std::string_view text) {
  if (!config::isValidUtf8(text)) return IoError::InvalidUtf8;
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = 0;
    const size_t n = config::decodeUtf8(text, i, cp);
    // Advances by at least one byte, so the loop ends even if nothing was decoded.
    i += n == 0 ? 1 : n;
    if (cp == '\n') {
      // A bare newline also returns to the first column, so message lines do not start where the
      // previous one ended.
      t.carriageReturn();
      if (t.index() != PageError::none) return IoError::OutOfMemory;
      if (t.modes.get(Mode::linefeed)) t.carriageReturn();
      continue;
    }
    if (t.print(cp) != PageError::none) return IoError::OutOfMemory;
  }
  return IoError::none;
}

}  // namespace corvath::termio
