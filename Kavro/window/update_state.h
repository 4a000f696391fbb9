#pragma once
// The update service as far as the window sees it, and what the update button shows for each of
// its states. `Updates` here is the least service, kept in the window's namespace until the real
// service takes its place: nothing is ever ready or downloading, so the button stays idle (hidden)
// and installing does nothing. The button's texts, symbol, tint and the progress ring's value are
// plain functions of the state. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "Kavro/support/observation.h"

namespace kavro::window {

class Updates {
 public:
  struct Ready {
    std::string version;
    bool operator==(const Ready&) const = default;
  };
  struct Download {
    std::string title, status;
    std::optional<double> fraction;
    bool operator==(const Download&) const = default;
  };

  static Updates& shared();

  Observable<std::optional<Ready>> ready;
  Observable<std::optional<Download>> download;
  // Installs the ready update; without one it does nothing.
  void installReadyUpdate() {}
};

struct UpdateButtonState {
  enum class Kind { idle, downloading, ready };
  Kind kind = Kind::idle;
  std::string title, status;       // downloading
  std::optional<double> fraction;  // downloading
  std::string version;             // ready
  bool operator==(const UpdateButtonState&) const = default;
};

// The state the button shows for the service: ready before downloading before idle.
UpdateButtonState updateButtonState(const std::optional<Updates::Ready>& ready,
                                    const std::optional<Updates::Download>& download);

struct UpdateButtonLook {
  enum class Tint { none, label, green };
  bool visible = false;
  bool enabled = false;
  std::string label;    // the accessible label
  std::string tooltip;  // plain text
  std::string symbol;   // empty: the progress ring
  Tint tint = Tint::none;
  std::optional<double> percentValue;  // 0...1, read out as a percentage
  bool operator==(const UpdateButtonLook&) const = default;
};
UpdateButtonLook updateButtonLook(const UpdateButtonState& state);

// The ring's filled share: the fraction within 0...1; 0.25 with none or one that is not finite.
double progressRingValue(std::optional<double> fraction);
// A value 0...1 as a whole percentage in the user's locale (e.g. "45%" or "45 %").
std::string localizedPercent(double value);

}  // namespace kavro::window
