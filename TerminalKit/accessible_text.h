#pragma once
// AccessibleText: the accessibility model of one view: the terminal's whole text (read at most
// once per half second) and the answers about it, in UTF-16 units. GTK 4.8 has no accessible text
// interface to hand them to; the widget says it is a multi-line, read-only text box. It reads the
// surface through its `SurfaceState`. Main thread only.

#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace terminalkit {

class SurfaceState;

class AccessibleText {
 public:
  explicit AccessibleText(SurfaceState& state) : state_(state) {}
  AccessibleText(const AccessibleText&) = delete;
  AccessibleText& operator=(const AccessibleText&) = delete;

  struct TextRange {
    int64_t location = 0;
    int64_t length = 0;
    bool operator==(const TextRange&) const = default;
  };
  static constexpr int64_t kNotFound = INT64_MAX;
  struct AttributedText {
    std::string text;
    std::optional<std::string> font;  // fontconfig's name of the terminal's font
  };
  std::string screenText();
  TextRange selectedRange();
  int64_t numberOfCharacters();
  TextRange visibleCharacterRange();
  int64_t lineForIndex(int64_t index);
  std::optional<std::string> stringForRange(TextRange range);
  std::optional<AttributedText> attributedStringForRange(TextRange range);
  // Forgets the text read last: the next question reads it again.
  void forget() { screenText_.reset(); }
  // Stand-in for tests: the monotonic clock in microseconds.
  std::function<int64_t()> clock;

 private:
  int64_t nowUs() const;

  SurfaceState& state_;
  struct ScreenText {
    std::string text;
    int64_t readAt = 0;
  };
  std::optional<ScreenText> screenText_;
};

}  // namespace terminalkit
