#include "core/terminal/osc/semantic_prompt.h"

#include <cstring>
#include <limits>

#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shell text: a backslash and the byte after it become one byte; nothing else is special.
size_t decodeShell(std::string_view s, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out[n++] = s[i];
      continue;
    }
    if (++i == s.size()) return 0;
    char c;
    switch (s[i]) {
      case 't':
        c = '\t';
        break;
      case 'n':
        c = '\n';
        break;
      case 'v':
        c = '\v';
        break;
      case 'r':
        c = '\r';
        break;
      case 'e':
        c = '\x1b';
        break;
      case ' ':
      case '"':
      case '$':
      case '\'':
      case '\\':
        c = s[i];
        break;
      default:
        return 0;
    }
    out[n++] = c;
  }
  return n;
}

size_t decodePercent(std::string_view s, char* out) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out[n++] = s[i];
      continue;
    }
    if (i + 2 >= s.size()) return 0;
    const int hi = hexDigit(s[i + 1]);
    const int lo = hexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return 0;
    out[n++] = static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return n;
}

}  // namespace

std::optional<std::string_view> semanticPromptOption(std::string_view options,
                                                     std::string_view key) noexcept {
  while (!options.empty()) {
    const size_t semi = options.find(';');
    const std::string_view item = options.substr(0, semi);
    const size_t eq = item.find('=');
    if (eq != std::string_view::npos && item.substr(0, eq) == key) return item.substr(eq + 1);
    if (semi == std::string_view::npos) break;
    options.remove_prefix(semi + 1);
  }
  return std::nullopt;
}

std::optional<PromptKind> semanticPromptKind(std::string_view options) noexcept {
  const std::optional<std::string_view> k = semanticPromptOption(options, "k");
  if (!k || k->size() != 1) return std::nullopt;
  switch ((*k)[0]) {
    case 'i':
      return PromptKind::initial;
    case 'r':
      return PromptKind::right;
    case 'c':
      return PromptKind::continuation;
    case 's':
      return PromptKind::secondary;
    default:
      return std::nullopt;
  }
}

std::optional<int32_t> semanticPromptExitCode(std::string_view options) noexcept {
  std::string_view s = options.substr(0, options.find(';'));
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(v);
}

size_t decodeSemanticPromptCommandLine(std::string_view options, char* out) noexcept {
  if (std::optional<std::string_view> v = semanticPromptOption(options, "cmdline")) {
    std::string_view s = *v;
    if (s.size() >= 2 && s[0] == '$' && s[1] == '\'') {
      if (s.size() <= 2 || s.back() != '\'') return 0;
      return decodeShell(s.substr(2, s.size() - 3), out);
    }
    if (!s.empty() && s[0] == '\'') {
      if (s.size() < 2 || s.back() != '\'') return 0;
      return decodeShell(s.substr(1, s.size() - 2), out);
    }
    return decodeShell(s, out);
  }
  if (std::optional<std::string_view> v = semanticPromptOption(options, "cmdline_url"))
    return decodePercent(*v, out);
  return 0;
}

OscCommand* OscParser::parseSemanticPrompt() noexcept {
  if (!capturing_) return invalidate();
  const std::string_view p = payload();
  if (p.empty()) return invalidate();
  SemanticPromptAction action;
  switch (p[0]) {
    case 'L':
      if (p.size() != 1) return invalidate();
      action = SemanticPromptAction::fresh_line;
      break;
    case 'A':
      action = SemanticPromptAction::fresh_line_new_prompt;
      break;
    case 'N':
      action = SemanticPromptAction::new_command;
      break;
    case 'P':
      action = SemanticPromptAction::prompt_start;
      break;
    case 'B':
      action = SemanticPromptAction::end_prompt_start_input;
      break;
    case 'I':
      action = SemanticPromptAction::end_prompt_start_input_terminate_eol;
      break;
    case 'C':
      action = SemanticPromptAction::end_input_start_output;
      break;
    case 'D':
      action = SemanticPromptAction::end_command;
      break;
    default:
      return invalidate();
  }
  std::string_view options;
  if (p.size() > 1) {
    if (p[1] != ';') return invalidate();
    options = p.substr(2);
  }
  command_.tag = OscCommand::Tag::semantic_prompt;
  command_.semantic_prompt = {action, options};
  return &command_;
}

}  // namespace corvath

namespace corvath {

std::string_view semanticPromptEventName(SemanticPromptEvent::Kind kind) noexcept {
  switch (kind) {
    case SemanticPromptEvent::Kind::prompt_start:
      return "prompt_start";
    case SemanticPromptEvent::Kind::end_prompt_start_input:
      return "end_prompt_start_input";
    case SemanticPromptEvent::Kind::end_input_start_output:
      return "end_input_start_output";
    case SemanticPromptEvent::Kind::end_command:
      return "end_command";
  }
  return "?";
}

}  // namespace corvath
