#pragma once
// What the update popup shows, and the interface through which the user driver holds the popup,
// so the driver's steps are tested against a recording popup. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kavro {

struct UpdatePopupProgress {
  enum class Kind { fraction, none, indeterminate };
  Kind kind = Kind::none;
  double fraction = 0;  // with `fraction`, 0...1
  static UpdatePopupProgress none() { return {}; }
  static UpdatePopupProgress indeterminate() { return {Kind::indeterminate, 0}; }
  static UpdatePopupProgress value(double f) { return {Kind::fraction, f}; }
  bool operator==(const UpdatePopupProgress&) const = default;
};

struct UpdatePopupContent {
  struct Button {
    std::string title;
    std::function<void()> action;
  };
  std::string title;
  std::string message;
  std::optional<std::string> whatsNewURL;
  UpdatePopupProgress progress;
  std::vector<Button> buttons;  // the first is the main one, shown rightmost
  std::optional<size_t> returnButton;
  std::optional<size_t> escapeButton;
  std::function<void()> close;
};

// The address "What's New" and "Learn More…" open: http or https with a host, else none.
std::optional<std::string> checkedLink(const std::optional<std::string>& address);

class UpdatePopupPresenting {
 public:
  virtual ~UpdatePopupPresenting() = default;
  virtual void show(const UpdatePopupContent& content) = 0;
  // Answers whether the message's or the bar's visibility changed.
  virtual bool setProgress(const UpdatePopupProgress& progress, const std::string& message) = 0;
  virtual void fitWindow() = 0;
  // Drops `close` without running it.
  virtual void clearClose() = 0;
  virtual bool windowExists() const = 0;
  virtual bool isVisible() const = 0;
  virtual void center() = 0;
  // On screen without taking the keyboard focus.
  virtual void orderFront() = 0;
  // On screen as the key window (the application is activated first by the caller).
  virtual void makeKeyAndOrderFront() = 0;
  virtual void hide() = 0;
};

}  // namespace kavro
