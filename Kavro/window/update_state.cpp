/*
 * Works out what the update button shows, in two steps that touch no widget. The service's
 * optional values become one state, and that state becomes texts, symbol, tint and visibility. The
 * numeric helpers turn a download's fraction into a ring share or a spoken percentage, and each
 * brings finite values into 0...1 itself.
 */
#include "Kavro/window/update_state.h"

#include <algorithm>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <cmath>

namespace kavro::window {

UpdateButtonState updateButtonState(const std::optional<Updates::Ready>& ready,
                                    const std::optional<Updates::Download>& download) {
  UpdateButtonState s;
  if (ready) {
    s.kind = UpdateButtonState::Kind::ready;
    s.version = ready->version;
  } else if (download) {
    s.kind = UpdateButtonState::Kind::downloading;
    s.title = download->title;
    s.status = download->status;
    s.fraction = download->fraction;
  }
  return s;
}

UpdateButtonLook updateButtonLook(const UpdateButtonState& state) {
  UpdateButtonLook look;
  look.visible = state.kind == UpdateButtonState::Kind::ready;
  look.enabled = look.visible;
  switch (state.kind) {
    case UpdateButtonState::Kind::ready:
      look.label = "Install Update";
      look.tooltip = "Kavro " + state.version + " is ready to install";
      look.symbol = "arrow.down.circle.fill";
      look.tint = UpdateButtonLook::Tint::green;
      break;
    case UpdateButtonState::Kind::idle:
      look.label = look.tooltip = "Check for Updates…";
      look.symbol = "arrow.triangle.2.circlepath";
      look.tint = UpdateButtonLook::Tint::label;
      break;
    case UpdateButtonState::Kind::downloading: {
      look.label = "Downloading Update";
      look.tooltip = look.label;
      // An empty part adds no dash: an empty title with the status "Paused" gives "Downloading
      // Update — Paused". The symbol stays empty here, which makes the button show its ring.
      for (const std::string* part : {&state.title, &state.status})
        if (!part->empty()) look.tooltip += " — " + *part;
      look.tint = UpdateButtonLook::Tint::none;
      // NaN would pass through std::clamp unchanged, hence the finite check; 1.2 becomes 1.0.
      if (state.fraction && std::isfinite(*state.fraction)) look.percentValue = std::clamp(*state.fraction, 0.0, 1.0);
      break;
    }
  }
  return look;
}

double progressRingValue(std::optional<double> fraction) {
  // An unknown share still gives a visible arc, while a real 0 leaves the track alone.
  if (!fraction || !std::isfinite(*fraction)) return 0.25;
  return std::clamp(*fraction, 0.0, 1.0);
}

std::string localizedPercent(double value) {
  UErrorCode status = U_ZERO_ERROR;
  // The default locale follows the process's locale settings.
  UNumberFormat* format = unum_open(UNUM_PERCENT, nullptr, 0, nullptr, nullptr, &status);
  std::string out;
  if (U_SUCCESS(status)) {
    unum_setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
    UChar buffer[64];
    // The percent style multiplies by 100 itself, so 0.45 goes in as it is. A text longer than the
    // buffer sets a failing status and leads to the fallback below.
    int32_t n = unum_formatDouble(format, std::clamp(value, 0.0, 1.0), buffer, 64, nullptr, &status);
    if (U_SUCCESS(status)) {
      char utf8[256];
      int32_t length = 0;
      // The bytes are taken by length, since a text that just fills the buffer has no terminator.
      u_strToUTF8(utf8, sizeof utf8, &length, buffer, n, &status);
      if (U_SUCCESS(status)) out.assign(utf8, size_t(length));
    }
  }
  if (format) unum_close(format);
  if (out.empty()) out = std::to_string(std::lround(std::clamp(value, 0.0, 1.0) * 100)) + "%";
  return out;
}

}  // namespace kavro::window
