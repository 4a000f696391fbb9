// The terminal state that OSC sequences change: the title and working directory (OSC 0, 2, 7)
// and the shell's semantic prompt marks (OSC 133).

#include <new>

#include "core/terminal/terminal.h"

namespace corvath {
namespace {

PageError storeText(std::string& field, std::string_view text) {
  if (text.empty()) {
    field.clear();
    return PageError::none;
  }
  try {
    // Room for the text and a terminating zero, with slack so that a title updated on every
    // prompt does not reallocate each time.
    const size_t need = text.size() + 1;
    if (field.capacity() < need) field.reserve(need + need / 2 + 128);
    field.assign(text);
  } catch (const std::bad_alloc&) {
    return PageError::OutOfMemory;
  }
  return PageError::none;
}

}  // namespace

PageError Terminal::setTitle(std::string_view text) { return storeText(title, text); }

PageError Terminal::setPwd(std::string_view text) { return storeText(pwd, text); }

PageError Terminal::semanticPrompt(SemanticPromptAction action, std::string_view options) {
  using A = SemanticPromptAction;
  Screen& s = screen();
  Cursor& c = s.cursor;
  auto freshLine = [&]() -> PageError {
    const uint16_t left = scrolling_region.left;
    const bool at_start = c.x < left ? c.x == 0 : c.x == left;
    if (at_start) return PageError::none;
    c.pending_wrap = false;
    carriageReturn();
    // A fresh line only moves the cursor. The line feed a program prints inside a prompt marks
    // the row it reaches as the prompt's continuation; the shell's fresh line must not, or the
    // row would stay marked until the next prompt even when output lands there. The content
    // that ends at the end of the line still ends.
    const uint8_t content = c.semantic_content;
    const bool ends_at_eol = c.semantic_flag;
    c.semantic_content = 0;
    const PageError e = index();
    c.semantic_content = ends_at_eol ? 0 : content;
    c.semantic_flag = false;
    return e;
  };
  auto promptStart = [&] {
    const std::optional<PromptKind> kind = semanticPromptKind(options);
    s.semantic_prompts_seen = true;
    c.semantic_content = static_cast<uint8_t>(SemanticContent::prompt);
    c.semantic_flag = false;
    const bool continuation = kind == PromptKind::continuation || kind == PromptKind::secondary;
    c.row().setSemanticPrompt(static_cast<uint8_t>(continuation ? RowSemanticPrompt::prompt_continuation
                                                                : RowSemanticPrompt::prompt));
  };
  auto settings = [&] {
    if (options.empty()) return;
    if (const auto redraw = semanticPromptOption(options, "redraw")) {
      if (*redraw == "1")
        setPromptRedraw(PromptRedraw::whole);
      else if (*redraw == "0")
        setPromptRedraw(PromptRedraw::none);
      else if (*redraw == "last")
        setPromptRedraw(PromptRedraw::last);
    }
    const auto events = semanticPromptOption(options, "click_events");
    if (events == "1" || events == "2") {
      s.semantic_options =
          SemanticClick{SemanticClick::Kind::click_events, static_cast<uint8_t>(*events == "1" ? 0 : 1)}
              .bits();
      return;
    }
    if (const auto cl = semanticPromptOption(options, "cl")) {
      static constexpr std::string_view kMotions[] = {"line", "m", "v", "w"};
      for (uint8_t v = 0; v < 4; ++v)
        if (*cl == kMotions[v]) s.semantic_options = SemanticClick{SemanticClick::Kind::cl, v}.bits();
    }
  };
  auto setContent = [&](SemanticContent content, bool eol) {
    c.semantic_content = static_cast<uint8_t>(content);
    c.semantic_flag = eol;
  };
  switch (action) {
    case A::fresh_line:
      return freshLine();
    case A::fresh_line_new_prompt:
    case A::new_command:
      if (const PageError e = freshLine(); e != PageError::none) return e;
      promptStart();
      settings();
      return PageError::none;
    case A::prompt_start:
      promptStart();
      return PageError::none;
    case A::end_prompt_start_input:
      s.semantic_prompts_seen = true;
      setContent(SemanticContent::input, false);
      return PageError::none;
    case A::end_prompt_start_input_terminate_eol:
      s.semantic_prompts_seen = true;
      setContent(SemanticContent::input, true);
      return PageError::none;
    case A::end_input_start_output: {
      setContent(SemanticContent::output, false);
      Row& row = c.row();
      if (row.semanticPrompt() != static_cast<uint8_t>(RowSemanticPrompt::none) && c.x == 0)
        row.setSemanticPrompt(static_cast<uint8_t>(RowSemanticPrompt::none));
      return PageError::none;
    }
    case A::end_command:
      setContent(SemanticContent::output, false);
      return PageError::none;
  }
  return PageError::none;
}

}  // namespace corvath
