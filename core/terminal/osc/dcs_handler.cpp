// The DCS state machine, the DECRQSS replies and the debug form of a DCS record.

#include "core/terminal/osc/dcs_handler.h"

#include <charconv>
#include <new>

#include "core/support/log.h"
#include "core/terminal/terminal.h"

namespace corvath {
namespace {

constexpr std::string_view kDcsScope = "terminal_dcs";

void logHookError() {
  log::info(kDcsScope, "error initializing DCS hook, will ignore hook err=", log::Err{"OutOfMemory"});
}

bool writeNumber(Writer& w, uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return w.write({buf, static_cast<size_t>(r.ptr - buf)});
}

// ";" n for the colours below 16 as the short forms, else the extended form.
bool writeColor(Writer& w, const Style::Color& c, bool background) {
  switch (c.tag) {
    case 1:
      if (c.a < 8) return w.write(background ? ";4" : ";3") && writeNumber(w, c.a);
      if (c.a < 16) return w.write(background ? ";10" : ";9") && writeNumber(w, c.a - 8u);
      return w.write(background ? ";48:5:" : ";38:5:") && writeNumber(w, c.a);
    case 2:
      return w.write(background ? ";48:2::" : ";38:2::") && writeNumber(w, c.a) && w.write(":") &&
             writeNumber(w, c.b) && w.write(":") && writeNumber(w, c.c);
    default:
      return true;
  }
}

}  // namespace

void DcsHandler::fail(std::string_view err) {
  log::info(kDcsScope, "error putting byte into DCS handler err=", log::Err{err});
  std::string().swap(buffer_);
  control_.reset();
  state_ = State::ignore;
}

std::optional<DcsCommand> DcsHandler::hook(const DcsRecord& dcs) {
  state_ = State::ignore;
  if (dcs.intermediates.size() == 1) {
    const uint8_t i = dcs.intermediates[0];
    if (i == '$' && dcs.final == 'q') {
      state_ = State::decrqss;
      decrqss_len_ = 0;
      return std::nullopt;
    }
    if (i == '+' && dcs.final == 'q') {
      try {
        buffer_.clear();
        buffer_.reserve(kInitialBuffer);
      } catch (const std::bad_alloc&) {
        logHookError();
        return std::nullopt;
      }
      state_ = State::xtgettcap;
      return std::nullopt;
    }
  } else if (dcs.intermediates.empty() && dcs.final == 'p' && dcs.params.size() == 1 &&
             dcs.params[0] == 1000) {
    try {
      control_.emplace(static_cast<size_t>(max_bytes));
    } catch (const std::bad_alloc&) {
      logHookError();
      return std::nullopt;
    }
    state_ = State::control;
    DcsCommand c;
    c.tag = DcsCommand::Tag::control;
    c.control.tag = control::Notification::Tag::enter;
    return c;
  }
  std::string text;
  StringWriter w(text);
  (void)formatDcs(w, dcs, 3);
  log::info(kDcsScope, "unknown DCS hook: ", text);
  return std::nullopt;
}

std::optional<DcsCommand> DcsHandler::put(uint8_t byte) {
  switch (state_) {
    case State::inactive:
    case State::ignore:
      return std::nullopt;
    case State::xtgettcap:
      if (buffer_.size() >= max_bytes) {
        fail("OutOfMemory");
        return std::nullopt;
      }
      try {
        buffer_.push_back(static_cast<char>(byte));
      } catch (const std::bad_alloc&) {
        fail("WriteFailed");
      }
      return std::nullopt;
    case State::decrqss:
      if (decrqss_len_ >= 2) {
        fail("OutOfMemory");
        return std::nullopt;
      }
      decrqss_[decrqss_len_++] = byte;
      return std::nullopt;
    case State::control: {
      control::Parser::Error e = control::Parser::Error::none;
      std::optional<control::Notification> n = control_->put(byte, e);
      if (e != control::Parser::Error::none) {
        fail("OutOfMemory");
        return std::nullopt;
      }
      if (!n) return std::nullopt;
      DcsCommand c;
      c.tag = DcsCommand::Tag::control;
      c.control = *n;
      return c;
    }
  }
  return std::nullopt;
}

std::optional<DcsCommand> DcsHandler::put(std::span<const uint8_t> bytes, size_t& used) {
  used = bytes.size();
  switch (state_) {
    case State::inactive:
    case State::ignore:
      return std::nullopt;
    case State::xtgettcap: {
      const size_t room =
          max_bytes > buffer_.size() ? static_cast<size_t>(max_bytes - buffer_.size()) : 0;
      if (bytes.size() > room) {
        fail("OutOfMemory");
        return std::nullopt;
      }
      try {
        buffer_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      } catch (const std::bad_alloc&) {
        fail("WriteFailed");
      }
      return std::nullopt;
    }
    case State::decrqss:
      for (const uint8_t b : bytes)
        if (state_ == State::decrqss) (void)put(b);
      return std::nullopt;
    case State::control: {
      control::Parser::Error e = control::Parser::Error::none;
      std::optional<control::Notification> n = control_->putSlice(bytes, used, e);
      if (e != control::Parser::Error::none) {
        fail("OutOfMemory");
        used = bytes.size();
        return std::nullopt;
      }
      if (!n) return std::nullopt;
      DcsCommand c;
      c.tag = DcsCommand::Tag::control;
      c.control = *n;
      return c;
    }
  }
  return std::nullopt;
}

std::optional<DcsCommand> DcsHandler::unhook() {
  const State s = state_;
  state_ = State::inactive;
  switch (s) {
    case State::inactive:
    case State::ignore:
      return std::nullopt;
    case State::xtgettcap: {
      DcsCommand c;
      c.tag = DcsCommand::Tag::xtgettcap;
      for (char& ch : buffer_)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      c.xtgettcap = std::move(buffer_);
      buffer_ = {};
      return c;
    }
    case State::decrqss: {
      using K = DcsCommand::Decrqss;
      DcsCommand c;
      c.tag = DcsCommand::Tag::decrqss;
      c.decrqss = K::none;
      if (decrqss_len_ == 1) {
        if (decrqss_[0] == 'm') c.decrqss = K::sgr;
        else if (decrqss_[0] == 'r') c.decrqss = K::decstbm;
        else if (decrqss_[0] == 's') c.decrqss = K::decslrm;
      } else if (decrqss_len_ == 2 && decrqss_[0] == ' ' && decrqss_[1] == 'q') {
        c.decrqss = K::decscusr;
      }
      return c;
    }
    case State::control: {
      control_.reset();
      DcsCommand c;
      c.tag = DcsCommand::Tag::control;
      c.control.tag = control::Notification::Tag::exit;
      return c;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> formatDecrqssSgr(DcsCommand::Decrqss kind, const Terminal& t,
                                                 std::span<char, 256> buffer) {
  using K = DcsCommand::Decrqss;
  FixedBufferWriter w(buffer.subspan(5, buffer.size() - 5));
  const Screen& s = t.screen();
  bool ok = true;
  switch (kind) {
    case K::none:
      break;
    case K::sgr: {
      const Style& st = s.cursor.style;
      ok = w.write("0");
      if (st.flags & Style::bold) ok = ok && w.write(";1");
      if (st.flags & Style::faint) ok = ok && w.write(";2");
      if (st.flags & Style::italic) ok = ok && w.write(";3");
      const uint8_t u = st.underline();
      if (u == 1) ok = ok && w.write(";4");
      else if (u >= 2 && u <= 5) ok = ok && w.write(";4:") && writeNumber(w, u);
      if (st.flags & Style::overline) ok = ok && w.write(";53");
      if (st.flags & Style::blink) ok = ok && w.write(";5");
      if (st.flags & Style::inverse) ok = ok && w.write(";7");
      if (st.flags & Style::invisible) ok = ok && w.write(";8");
      if (st.flags & Style::strikethrough) ok = ok && w.write(";9");
      ok = ok && writeColor(w, st.fg, false) && writeColor(w, st.bg, true) && w.write("m");
      break;
    }
    case K::decscusr: {
      uint8_t d = 1;
      switch (s.cursor.shape) {
        case CursorShape::bar:
          d = 5;
          break;
        case CursorShape::underline:
          d = 3;
          break;
        default:
          d = 1;
          break;
      }
      if (!t.modes.get(Mode::cursor_blinking)) ++d;
      ok = writeNumber(w, d) && w.write(" q");
      break;
    }
    case K::decstbm:
      ok = writeNumber(w, t.scrolling_region.top + 1u) && w.write(";") &&
           writeNumber(w, t.scrolling_region.bottom + 1u) && w.write("r");
      break;
    case K::decslrm:
      if (t.modes.get(Mode::left_right_margins))
        ok = writeNumber(w, t.scrolling_region.left + 1u) && w.write(";") &&
             writeNumber(w, t.scrolling_region.right + 1u) && w.write("s");
      break;
  }
  const size_t data = w.written().size();
  if (!ok || 5 + data + 2 > buffer.size()) return std::nullopt;
  buffer[5 + data] = '\x1b';
  buffer[5 + data + 1] = '\\';
  buffer[0] = '\x1b';
  buffer[1] = 'P';
  buffer[2] = data > 0 ? '1' : '0';
  buffer[3] = '$';
  buffer[4] = 'r';
  return std::string_view(buffer.data(), 5 + data + 2);
}

bool formatDcs(Writer& w, const DcsRecord& dcs, int depth) {
  auto list = [&](auto items) {
    if (depth <= 1) return w.write("{ ... }");
    if (!w.write("{ ")) return false;
    for (size_t i = 0; i < items.size(); ++i)
      if ((i > 0 && !w.write(", ")) || !writeNumber(w, items[i])) return false;
    return w.write(" }");
  };
  return w.write(".{ .intermediates = ") && list(dcs.intermediates) && w.write(", .params = ") &&
         list(dcs.params) && w.write(", .final = ") && writeNumber(w, dcs.final) && w.write(" }");
}

}  // namespace corvath
