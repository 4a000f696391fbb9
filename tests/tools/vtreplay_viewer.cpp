/*
 * Feeds a stream of terminal actions to a control-mode viewer and turns what the viewer does into
 * text. DCS bytes pass through this host's own parser; control commands it completes drive the
 * viewer, while its other commands and the non-DCS actions go on to the wrapped handler. The
 * viewer's actions collect as text beside the report, and their commands are appended to the
 * replies. Both the exit notification and the end of input write the report while the viewer still
 * exists, then free it.
 */
#include "tests/tools/vtreplay_viewer.h"

#include "core/support/log.h"
#include "core/support/utf8.h"
#include "core/terminal/testing/screen_text.h"
#include "tests/tools/vtreplay_state.h"

namespace vtreplay {
namespace {

constexpr std::string_view kScope = "io_handler";

template <typename T>
std::string form(const T& value) {
  std::string s;
  corvath::StringWriter w(s);
  (void)value.format(w);
  return s;
}

const char* stateName(corvath::viewer::Viewer::State s) {
  using State = corvath::viewer::Viewer::State;
  switch (s) {
    case State::startup_block:
      return "startup_block";
    case State::startup_session:
      return "startup_session";
    case State::defunct:
      return "defunct";
    case State::command_queue:
      return "command_queue";
  }
  return "?";
}

// A row of the screen's whole page list (scrollback first), trimmed.
std::string rowAt(const corvath::Screen& s, uint32_t y) {
  std::optional<corvath::Pin> p = s.pages.pin(corvath::Point{corvath::Point::screen, 0, y});
  if (!p) return "?";
  const corvath::Page& page = p->node->data;
  const corvath::Cell* cells = page.cells(p->rowRef());
  std::string line;
  for (size_t x = 0; x < page.cols; ++x) {
    const corvath::Cell& c = cells[x];
    // A wide character fills two cells and its text is in the first, so the tail is skipped to
    // avoid a blank after it.
    if (c.wide() == corvath::Cell::Wide::spacer_tail) continue;
    if (!c.hasText() || c.wide() == corvath::Cell::Wide::spacer_head) {
      line.push_back(' ');
      continue;
    }
    corvath::utf8::append(line, c.codepoint());
    // Further code points of the same cell, such as combining marks, follow its base one.
    if (auto extra = page.lookupGrapheme(c))
      for (uint32_t cp : *extra) corvath::utf8::append(line, cp);
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

void ViewerHost::handle(const corvath::StreamAction& a) {
  using Tag = corvath::StreamAction::Tag;
  std::optional<corvath::DcsCommand> command;
  switch (a.tag) {
    case Tag::dcs_hook: {
      const auto& h = a.p.dcs_hook;
      command = dcs_.hook(corvath::DcsRecord{h.intermediates, h.params, h.final});
      break;
    }
    case Tag::dcs_put:
      command = dcs_.put(a.p.byte);
      break;
    case Tag::dcs_put_slice: {
      std::span<const uint8_t> rest = a.p.bytes;
      // One slice can complete several commands. put says in used how far it read, and the command
      // must be dispatched before the next turn, which overwrites it.
      while (!rest.empty()) {
        size_t used = 0;
        command = dcs_.put(rest, used);
        rest = rest.subspan(used);
        if (command) dcsCommand(*command);
      }
      return;
    }
    case Tag::dcs_unhook:
      command = dcs_.unhook();
      break;
    default:
      inner_.handle(a);
      return;
  }
  if (command) dcsCommand(*command);
}

void ViewerHost::dcsCommand(corvath::DcsCommand& command) {
  if (command.tag == corvath::DcsCommand::Tag::control)
    control(command.control);
  else
    (void)inner_.handleDcsCommand(command);
}

void ViewerHost::control(const corvath::control::Notification& n) {
  using Tag = corvath::control::Notification::Tag;
  corvath::log::info(kScope, "vesk control mode event cmd=", corvath::log::Escaped{form(n)});
  if (n.tag == Tag::enter) {
    // A second enter keeps the present viewer and its state.
    if (viewer_) return;
    viewer_ = corvath::viewer::Viewer::init();
    return;
  }
  if (n.tag == Tag::exit) {
    if (!viewer_) return;
    describe();
    viewer_.reset();
    return;
  }
  if (!viewer_) {
    corvath::log::info(kScope, "received vesk control mode command without viewer: ",
                       corvath::log::Escaped{form(n)});
    return;
  }
  // Actions are logged and recorded in the order the viewer returns them; a command's own text
  // goes to the replies, not its formatted form.
  for (const corvath::viewer::Viewer::Action& action : viewer_->handleNotification(n)) {
    const std::string f = form(action);
    corvath::log::info(kScope, "vesk viewer action=", corvath::log::Escaped{f});
    actions_ += "action: " + f + "\n";
    if (action.tag == corvath::viewer::Viewer::Action::Tag::command) replies_.append(action.command);
  }
}

void ViewerHost::finish() {
  // After an exit notification the viewer is already gone, so the report is not written twice.
  if (!viewer_) return;
  describe();
  viewer_.reset();
}

void ViewerHost::describe() {
  const corvath::viewer::Viewer& v = *viewer_;
  report_ += actions_;
  // Emptied so that a later viewer in the same input does not report these actions again.
  actions_.clear();
  report_ += std::string("viewer: ") + stateName(v.state()) + " session=" + std::to_string(v.sessionId()) +
             " version=" + quoted(v.version()) + " windows=" + std::to_string(v.windows().size()) +
             " panes=" + std::to_string(v.panes().size()) + "\n";
  for (const corvath::viewer::Window& w : v.windows())
    report_ += "window @" + std::to_string(w.id) + " " + std::to_string(w.width) + "x" +
               std::to_string(w.height) + "\n";
  for (const auto& [id, pane] : v.panes().entries()) {
    const corvath::Terminal& t = *pane.terminal;
    const corvath::Screen& s = t.screen();
    // Rows above the active screen: 30 rows in total on a 24-row terminal give 6 of history, and
    // the loop below then prints y 0 to 29, oldest first.
    const uint64_t history = s.pages.totalRows() - t.rows;
    report_ += "pane %" + std::to_string(id) + " " + std::to_string(t.cols) + "x" + std::to_string(t.rows) +
               (t.activeKey() == corvath::Terminal::ScreenKey::alternate ? " alternate" : " primary") +
               " cursor=" + std::to_string(s.cursor.x) + "," + std::to_string(s.cursor.y) +
               " history=" + std::to_string(history) + "\n";
    for (uint64_t y = 0; y < history + t.rows; ++y)
      report_ += "|" + rowAt(s, static_cast<uint32_t>(y)) + "\n";
  }
}

}  // namespace vtreplay
