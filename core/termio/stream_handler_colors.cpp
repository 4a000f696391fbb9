// OSC 4, 5, 10-19, 104, 105 and 110-119 on a live terminal: the changes, one colour-change message
// to the surface per change, and the queries answered in the configured report format, all answers
// of one sequence in one write with the request's terminator.

#include <array>
#include <cstdio>

#include "core/support/log.h"
#include "core/termio/stream_handler.h"
#include "core/terminal/vt/reply_buffer.h"

namespace corvath::termio {
namespace {

// Walks the colour requests of one OSC sequence in order and changes the terminal's palette and
// its dynamic colours 10 to 12, passing new values to the surface through colorChange. Answers to
// queries gather in a ReplyBuffer on the way and are queued once the loop has ended, so a query
// sees what earlier requests in the same sequence changed. The kitty colour protocol has its own
// entry point, which leaves the work to applyKittyColorRequests and adds only the terminator and
// the error handling.
constexpr std::string_view kColorsScope = "io_handler";
// Indexed by OSC number minus 10, so the order matters: 12 gives index 2, "cursor", and 19 gives
// index 9, "highlight_foreground".
constexpr std::array<std::string_view, 10> kDynamicNames = {
    "foreground",           "background",           "cursor",
    "pointer_foreground",   "pointer_background",   "tektronix_foreground",
    "tektronix_background", "highlight_background", "tektronix_cursor",
    "highlight_foreground"};

using Target = SurfaceMessage::ColorChange::Target;

// An override wins over the default; the result is empty when neither is set, and callers must
// allow for that.
std::optional<Rgb> inEffect(const DynamicRGB& c) {
  return c.override_value ? c.override_value : c.default_value;
}

}  // namespace

void StreamHandler::colorChange(Target target, uint16_t index, Rgb c) {
  SurfaceMessage::ColorChange m;
  m.target = target;
  m.index = index;
  m.r = c.r;
  m.g = c.g;
  m.b = c.b;
  SurfaceMessage message{m};
  // The message is moved only after the instant push has refused it, so it goes out by one path or
  // the other, not both.
  if (surface_mailbox.pushInstant(message)) return;
  tellSurface(std::move(message));
}

void StreamHandler::liveColorOperation(const OscCommand::ColorOperation& command) {
  using Kind = ColorRequest::Kind;
  using TKind = ColorTarget::Kind;
  const ColorRequestList& list = command.requests;
  if (list.size() == 0) return;
  Terminal& t = *terminal;
  ReplyBuffer reply;
  const std::string_view term = terminatorText(command.terminator);
  const config::OscColorReportFormat format = osc_color_report_format;
  // Copies the default back before sending, so the surface receives the restored colour and not
  // the override. Clearing the mask bit marks the entry as no longer overridden, which makes a
  // later whole-palette reset skip it.
  auto restorePalette = [&](uint8_t i) {
    t.palette.current[i] = (*t.palette.defaults)[i];
    t.palette.mask.reset(i);
    t.flags |= Terminal::dirty_palette;
    colorChange(Target::palette, i, t.palette.current[i]);
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const ColorRequest r = list.at(i);
    const uint8_t v = r.target.value;
    // Only 10, 11 and 12 have a slot in t.colors, at index v - 10. The other dynamic numbers are
    // logged.
    const bool handled = r.target.kind == TKind::dynamic && v >= 10 && v <= 12;
    // The upper bound keeps the index inside the ten names. The name is used only in log texts.
    const std::string_view name =
        r.target.kind == TKind::dynamic && v >= 10 && v <= 19 ? kDynamicNames[v - 10] : "";
    switch (r.kind) {
      case Kind::set:
        if (r.target.kind == TKind::palette) {
          t.palette.current[v] = r.color;
          t.palette.mask.set(v);
          t.flags |= Terminal::dirty_palette;
          colorChange(Target::palette, v, r.color);
        } else if (handled) {
          t.colors[v - 10].override_value = r.color;
          colorChange(Target::dynamic, v, r.color);
        } else if (r.target.kind == TKind::dynamic) {
          log::info(kColorsScope, "setting dynamic color ", name, " not implemented");
          // The terminal stores nothing for this colour, but the surface is still told of the
          // request.
          colorChange(Target::dynamic, v, r.color);
        } else {
          log::info(kColorsScope, "setting special colors not implemented");
          colorChange(Target::special, v, r.color);
        }
        break;
      case Kind::reset:
        if (r.target.kind == TKind::palette) {
          restorePalette(v);
        } else if (handled) {
          DynamicRGB& c = t.colors[v - 10];
          c.override_value.reset();
          // Without a default there is no colour to report, so the override is dropped and no
          // message is sent.
          if (c.default_value) colorChange(Target::dynamic, v, *c.default_value);
        } else if (r.target.kind == TKind::dynamic) {
          log::warn(kColorsScope, "resetting dynamic color ", name, " not implemented");
        } else {
          log::info(kColorsScope, "resetting special colors not implemented");
        }
        break;
      case Kind::reset_palette:
        // Only overridden entries are restored, so an untouched palette sends no messages. The
        // counter is wider than a byte because a uint8_t would wrap at 255 and never reach 256.
        for (size_t k = 0; k < 256; ++k)
          if (t.palette.mask[k]) restorePalette(static_cast<uint8_t>(k));
        break;
      case Kind::reset_special:
        log::warn(kColorsScope, "resetting all special colors not implemented");
        break;
      case Kind::query: {
        // Leaves the switch, not the loop: later sets and resets in the sequence still take
        // effect.
        if (format == config::OscColorReportFormat::none_) break;
        std::optional<Rgb> color;
        // The longest prefix, for palette entry 255, is 8 bytes and a NUL, so snprintf never
        // truncates and n is the true length.
        char prefix[16];
        int n = 0;
        if (r.target.kind == TKind::palette) {
          color = t.palette.current[v];
          n = std::snprintf(prefix, sizeof prefix, "\x1b]4;%u;", v);
        } else if (handled) {
          color = inEffect(t.colors[v - 10]);
          // A cursor with no colour of its own reports the foreground.
          if (v == 12 && !color) color = inEffect(t.colors[0]);
          n = std::snprintf(prefix, sizeof prefix, "\x1b]%u;", v);
        } else if (r.target.kind == TKind::dynamic) {
          log::info(kColorsScope, "reporting dynamic color ", name, " not implemented");
        } else {
          log::info(kColorsScope, "reporting special colors not implemented");
        }
        // No known colour means no answer at all, rather than an empty one.
        if (!color) break;
        char rgb[32];
        // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 0xcd is 205, 205
        // * 257 is 52685, and that prints as cdcd.
        const int m = format == config::OscColorReportFormat::bits_16_bit
                          ? std::snprintf(rgb, sizeof rgb, "rgb:%04x/%04x/%04x", color->r * 257,
                                          color->g * 257, color->b * 257)
                          : std::snprintf(rgb, sizeof rgb, "rgb:%02x/%02x/%02x", color->r,
                                          color->g, color->b);
        (void)(reply.write({prefix, static_cast<size_t>(n)}) &&
               reply.write({rgb, static_cast<size_t>(m)}) && reply.write(term));
        break;
      }
    }
  }
  // One failed write drops the answers of the whole sequence, so the program never gets a partial
  // reply. Colour changes already made stay in place.
  if (reply.failed()) {
    log::warn(kColorsScope, "error handling VT action action=color_operation err=",
              log::Err{"OutOfMemory"});
    return;
  }
  if (!reply.empty()) queueReply(reply.view());
}

}  // namespace corvath::termio

namespace corvath::termio {

void StreamHandler::liveKittyColor(const OscCommand::KittyColorProtocol& command) {
  ReplyBuffer reply;
  KittyColorOptions options;
  // Lets a query open the reply even when its key has no answer: "cursor_text=?" yields a bare
  // "\x1b]21" and the terminator.
  options.start_on_any_query = true;
  options.unsupported = [](const KittyColorKey& k) {
    std::string name;
    StringWriter w(name);
    (void)kittyColorKeyName(w, k);
    log::warn(kColorsScope, "ignoring unsupported kitty color protocol key: ", name);
  };
  const bool ok = applyKittyColorRequests(*terminal, command.list, reply, options);
  // A list that only sets colours leaves the reply empty; returning here avoids sending a lone
  // terminator.
  if (ok && reply.empty()) return;
  if (!ok || !reply.write(terminatorText(command.terminator)) || reply.failed()) {
    log::warn(kColorsScope, "error handling VT action action=kitty_color_report err=",
              log::Err{"OutOfMemory"});
    return;
  }
  queueReply(reply.view());
}

}  // namespace corvath::termio
