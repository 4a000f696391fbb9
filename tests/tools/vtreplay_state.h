/*
 * Renders terminal state and handler callbacks as text lines for the replay tool. printState reads
 * the terminal and writes to standard output, while recordEvents and answerClipboard install
 * lambdas on the stream handler that append to a caller's string as the stream is processed.
 * Titles, links, names and similar text pass through escaped, so a newline inside a value shows as
 * \x0A and the line stays whole. The lambdas refer to the caller's string, which has to outlive
 * their use, and they see only what is processed after they are installed.
 */
#pragma once
// vtreplay's --state and --events lines: what the OSC commands left in the terminal (title,
// working directory, pointer shape, colours, the cursor's semantic state and link, row marks and
// cell contents, links on cells) and what the handler told its embedder. Quoted values are
// escaped as the replies are.

#include <cstdio>
#include <string>
#include <string_view>

#include "core/terminal/osc/mouse_shape.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace vtreplay {

// ESC as \e, other C0 controls and DEL as \xNN.
inline std::string escaped(std::string_view bytes) {
  std::string out;
  // The unsigned type keeps bytes from 0x80 up out of the control range, so UTF-8 passes through
  // unchanged. BEL becomes \x07.
  for (const unsigned char c : bytes) {
    if (c == 0x1B) {
      out += "\\e";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

inline std::string quoted(std::string_view s) { return "\"" + escaped(s) + "\""; }

inline std::string hexColor(const std::optional<corvath::Rgb>& c) {
  if (!c) return "-";
  // Six digits and the terminator fit; red 255, green 128 and blue 0 give ff8000.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x%02x%02x", c->r, c->g, c->b);
  return buf;
}

// ` "uri"` and ` id="id"` for an explicit id.
inline std::string linkText(std::string_view uri, bool implicit, std::string_view id) {
  std::string out = " " + quoted(uri);
  if (!implicit) out += " id=" + quoted(id);
  return out;
}

inline void printState(const corvath::Terminal& t) {
  using corvath::Rgb;
  const corvath::Screen& s = t.screen();
  std::printf("title: %s\n", quoted(t.title).c_str());
  std::printf("pwd: %s\n", quoted(t.pwd).c_str());
  std::printf("mouse-shape: %s\n",
              std::string(corvath::mouseShapeName(static_cast<corvath::MouseShape>(t.mouse_shape))).c_str());
  // The override wins over the default; with neither, hexColor prints a dash.
  auto inEffect = [](const corvath::DynamicRGB& c) { return c.override_value ? c.override_value : c.default_value; };
  std::printf("colors: foreground=%s background=%s cursor=%s\n", hexColor(inEffect(t.colors[0])).c_str(),
              hexColor(inEffect(t.colors[1])).c_str(), hexColor(inEffect(t.colors[2])).c_str());
  // Only entries with their mask bit set are listed, so with none the line is just the label.
  std::string palette = "palette:";
  for (size_t i = 0; i < 256; ++i)
    if (t.palette.mask[i]) palette += " " + std::to_string(i) + "=" + hexColor(t.palette.current[i]);
  std::printf("%s\n", palette.c_str());
  // Indexed with the low two bits, so the fourth entry keeps every masked value inside the table.
  static constexpr const char* kContent[] = {"output", "input", "prompt", "?"};
  static constexpr const char* kRedraw[] = {"full", "none", "last", "?"};
  const corvath::SemanticClick click = corvath::SemanticClick::fromBits(s.semantic_options);
  std::string click_text = "none";
  if (click.kind == corvath::SemanticClick::Kind::click_events)
    click_text = "click_events:" + std::to_string(click.value);
  else if (click.kind == corvath::SemanticClick::Kind::cl)
    click_text = "cl:" + std::to_string(click.value);
  std::printf("cursor: content=%s eol=%d redraw=%s click=%s\n", kContent[s.cursor.semantic_content & 3],
              s.cursor.semantic_flag ? 1 : 0, kRedraw[static_cast<int>(t.promptRedraw()) & 3],
              click_text.c_str());
  if (const corvath::Hyperlink* h = s.cursor.hyperlink.get())
    std::printf("hyperlink:%s\n", linkText(h->uri, h->implicit, h->explicit_id).c_str());
  else
    std::printf("hyperlink: -\n");

  static constexpr const char* kMarks[] = {"none", "prompt", "continuation", "?"};
  static constexpr char kCells[] = {'o', 'i', 'p', '?'};
  // Link lines are held back so that they follow all the semantic lines.
  std::string links;
  for (uint16_t y = 0; y < t.rows; ++y) {
    const std::optional<corvath::Pin> p = s.activePin(0, y);
    if (!p) continue;
    const corvath::Page& page = p->node->data;
    const corvath::Row& row = p->rowRef();
    const corvath::Cell* cells = page.cells(row);
    // last alone cannot tell content in column 0 from no content, hence any. Cell contents 0, 2,
    // 2, 1, 0 set last to 3 and print as oppi, without the trailing output cell.
    size_t last = 0;
    bool any = false;
    for (size_t x = 0; x < page.cols; ++x)
      if (cells[x].semanticContent() != 0) {
        last = x;
        any = true;
      }
    // A row mark is printed even when no cell has content, then without the letters.
    if (row.semanticPrompt() != 0 || any) {
      std::string line = "semantic: " + std::to_string(y) + " " + kMarks[row.semanticPrompt() & 3];
      if (any) {
        line += ' ';
        for (size_t x = 0; x <= last; ++x) line.push_back(kCells[cells[x].semanticContent() & 3]);
      }
      std::printf("%s\n", line.c_str());
    }
    // Runs of cells with one link.
    for (size_t x = 0; x < page.cols;) {
      // An unlinked cell gives no id, which ends the run after one cell and adds no line. If
      // columns 3 to 7 share an id, end becomes 8, the line says 3-7 and the scan resumes at 8.
      const std::optional<uint16_t> id = cells[x].hyperlink() ? page.lookupHyperlink(cells[x]) : std::nullopt;
      size_t end = x + 1;
      while (end < page.cols && cells[end].hyperlink() && id && page.lookupHyperlink(cells[end]) == id) ++end;
      if (id) {
        // The URI and the id are found by offset from page.memory, and each view takes its length
        // from the entry.
        const corvath::HyperlinkEntry& e = page.hyperlink_set.get(page.memory, *id);
        const std::string_view uri(reinterpret_cast<const char*>(page.memory + e.uri_offset), e.uri_len);
        // id_len_or_number is read as a length only for an explicit id, so an implicit entry gets
        // an empty view.
        const std::string_view explicit_id =
            e.implicit ? std::string_view{}
                       : std::string_view(reinterpret_cast<const char*>(page.memory + e.id_offset),
                                          e.id_len_or_number);
        links += "link: " + std::to_string(y) + " " + std::to_string(x) + "-" + std::to_string(end - 1) +
                 linkText(uri, e.implicit != 0, explicit_id) + "\n";
      }
      x = end;
    }
  }
  // Printed through %s because a URI may contain percent signs.
  std::printf("%s", links.c_str());
}

// Records every title, pwd, semantic-prompt, notification, progress and program-status callback
// as one line.
inline void recordEvents(corvath::TerminalStreamHandler& handler, std::string& out) {
  // out is captured by reference, and each assignment replaces the callback the handler had.
  handler.title_changed = [&out] { out += "event: title-changed\n"; };
  handler.pwd_changed = [&out] { out += "event: pwd-changed\n"; };
  handler.semantic_prompt = [&out](const corvath::SemanticPromptEvent& e) {
    out += "event: semantic-prompt ";
    out += corvath::semanticPromptEventName(e.kind);
    out += " prompt-kind=" + std::to_string(e.prompt_kind);
    out += " exit=" + (e.exit_code ? std::to_string(*e.exit_code) : std::string("-"));
    out += " err=" + quoted(e.error) + " cmdline=" + quoted(e.command_line) + "\n";
  };
  handler.desktop_notification = [&out](std::string_view title, std::string_view body) {
    out += "event: notification title=" + quoted(title) + " body=" + quoted(body) + "\n";
  };
  handler.progress_report = [&out](const corvath::OscCommand::ConemuProgressReport& r) {
    static constexpr const char* kStates[] = {"remove", "set", "error", "indeterminate", "pause"};
    out += "event: progress ";
    // The remainder keeps an unexpected state inside the five names.
    out += kStates[static_cast<size_t>(r.state) % 5];
    out += " progress=" + (r.progress ? std::to_string(*r.progress) : std::string("-")) + "\n";
  };
  handler.dnd = [&out](corvath::KittyDndNotification kind) {
    out += "event: dnd " + std::to_string(static_cast<int>(kind)) + "\n";
  };
  handler.program_status = [&out](const corvath::ProgramStatusReport& r) {
    out += "event: program-status " + std::string(corvath::programStateName(r.state)) +
           " text=" + quoted(r.text) + "\n";
  };
}

inline const char* clipboardKindName(corvath::ClipboardKind k) {
  switch (k) {
    case corvath::ClipboardKind::selection:
      return "selection";
    case corvath::ClipboardKind::primary:
      return "primary";
    // Leaves the switch for the last return, which also covers a value outside the enumerators.
    case corvath::ClipboardKind::standard:
      break;
  }
  return "standard";
}

// --clipboard TEXT (deny = false) or --clipboard-deny: reads answer TEXT as text/plain, writes
// answer done; or both are denied. With `events`, one line per request and per written content.
inline void answerClipboard(corvath::TerminalStreamHandler& handler, const std::string& text, bool deny,
                            std::string* events) {
  using namespace corvath;
  // text is copied into the lambda, but events stays the caller's pointer; null turns the logging
  // off.
  handler.clipboard_read = [text, deny, events](const ClipboardReadRequest& r) {
    if (events) {
      std::string types;
      // A comma is added once types holds something, so two types read a,b.
      for (std::string_view t : r.mime_types) types += (types.empty() ? "" : ",") + std::string(t);
      *events += std::string("event: clipboard-read ") + clipboardKindName(r.kind) + " types=" + types +
                 " list=" + (r.list_types ? "1" : "0") + " granted=" + (r.granted ? "1" : "0") +
                 " password=" + (r.has_password ? "1" : "0") + " name=" + quoted(r.name) + "\n";
    }
    // A denied read sends this result as constructed, with no contents set.
    ClipboardReadResult result;
    // result only points at content, so the reply has to be sent before this lambda returns.
    const ClipboardContent content{"text/plain", text};
    static constexpr std::string_view kAvailable[] = {"text/plain"};
    if (!deny) {
      result.outcome = ClipboardReadResult::Outcome::data;
      result.contents = {&content, 1};
      result.available_types = kAvailable;
    }
    r.reply(r.reply_context, result);
  };
  handler.clipboard_write = [deny, events](const ClipboardWriteRequest& r) {
    if (events) {
      *events += std::string("event: clipboard-write ") + clipboardKindName(r.kind) +
                 " granted=" + (r.granted ? "1" : "0") + " password=" + (r.has_password ? "1" : "0") +
                 " name=" + quoted(r.name) + " contents=" + std::to_string(r.contents.size()) + "\n";
      // Written data is logged but kept nowhere, so a later read still answers text.
      for (const ClipboardContent& c : r.contents)
        *events += "event: content " + quoted(c.mime) + " " + quoted(c.data) + "\n";
    }
    ClipboardWriteResult result;
    result.outcome = deny ? ClipboardWriteResult::Outcome::denied : ClipboardWriteResult::Outcome::done;
    r.reply(r.reply_context, result);
  };
}

}  // namespace vtreplay
