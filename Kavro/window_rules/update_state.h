#pragma once
// What the update button shows for each state of the update service: its visibility, texts,
// symbol and tint, the progress ring's value and the read-out percentage, as plain functions of the
// service's `ready` and `download`.

#include <optional>
#include <string>

#include "Kavro/update/updates.h"

namespace kavro::window {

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
