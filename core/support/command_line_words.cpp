/*
 * Copies one word per call from the input into the caller's buffer, resolving quotes and
 * backslashes; the iterator's offsets carry the position from call to call.
 */
#include "core/support/command_line_words.h"

namespace corvath {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::string_view> CommandLineIterator::next() {
  const size_t n = input.size();
  while (index < n && isSpace(input[index])) ++index;
  if (index >= n || input[index] == '\0') return std::nullopt;

  // Held back until the next character is known, because only a double quote halves them.
  size_t backslashes = 0;
  bool quoted = false;
  auto flush = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) buffer[end++] = '\\';
  };
  while (index < n) {
    const char c = input[index];
    if (c == '\0') break;
    ++index;
    if (isSpace(c)) {
      flush(backslashes);
      backslashes = 0;
      if (!quoted) break;
      buffer[end++] = c;
    } else if (c == '"') {
      flush(backslashes / 2);
      // Three backslashes and a quote give one backslash and a literal quote; two give one
      // backslash and a quote that toggles grouping.
      if (backslashes % 2 == 1) buffer[end++] = '"';
      else quoted = !quoted;
      backslashes = 0;
    } else if (c == '\\') {
      ++backslashes;
    } else {
      flush(backslashes);
      backslashes = 0;
      buffer[end++] = c;
    }
  }
  flush(backslashes);
  buffer[end] = '\0';
  std::string_view word(buffer + start, end - start);
  ++end;
  start = end;
  return word;
}

}  // namespace corvath
