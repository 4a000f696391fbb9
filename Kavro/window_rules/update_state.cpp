/*
 * Turns the update service's ready and download values into what the button and its progress ring
 * show. updateButtonState reduces them to one state, and updateButtonLook derives the texts,
 * symbol and tint from that state alone. The percentage text comes from ICU, loaded on first use
 * and shared by later calls, with a plain fallback when it can't be used.
 */
#include "Kavro/window_rules/update_state.h"

#include <dlfcn.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kavro::window {

UpdateButtonState updateButtonState(const std::optional<Updates::Ready>& ready,
                                    const std::optional<Updates::Download>& download) {
  UpdateButtonState s;
  // When both values are present the download is ignored, and none of its fields are copied. With
  // neither, the state stays idle.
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
      // Empty parts are left out together with their dash, so a download with only the status
      // "Verifying" reads "Downloading Update — Verifying".
      for (const std::string* part : {&state.title, &state.status})
        if (!part->empty()) look.tooltip += " — " + *part;
      look.tint = UpdateButtonLook::Tint::none;
      // A fraction that is missing or not finite leaves percentValue empty, so nothing is read
      // out, although progressRingValue still gives the ring 0.25.
      if (state.fraction && std::isfinite(*state.fraction)) look.percentValue = std::clamp(*state.fraction, 0.0, 1.0);
      break;
    }
  }
  return look;
}

double progressRingValue(std::optional<double> fraction) {
  if (!fraction || !std::isfinite(*fraction)) return 0.25;
  return std::clamp(*fraction, 0.0, 1.0);
}

namespace {

// ICU is opened when a percentage is first shown, not when the program starts: it is large, and
// only a download's progress needs it. Its functions carry the version of the headers in their
// names, as the headers spell them; the library is the one of the same major version.
#define KAVRO_ICU_STRING(x) #x
// The second macro is needed because # doesn't expand its argument: going through it first turns
// unum_open into the versioned name ICU's headers define, and only then into a string.
#define KAVRO_ICU_NAME(x) KAVRO_ICU_STRING(x)

// decltype takes only the types from the headers, so the program needs no link to ICU.
struct Icu {
  decltype(&unum_open) open = nullptr;
  decltype(&unum_setAttribute) setAttribute = nullptr;
  decltype(&unum_formatDouble) formatDouble = nullptr;
  decltype(&unum_close) close = nullptr;
  decltype(&u_strToUTF8) toUTF8 = nullptr;
  // All five pointers are needed: if one symbol is missing, localizedPercent doesn't use ICU at
  // all.
  bool loaded() const { return open && setAttribute && formatDouble && close && toUTF8; }
};

const Icu& icu() {
  static Icu functions;
  static std::once_flag once;
  // call_once makes the load happen once even when threads race here. A failed load isn't tried
  // again. The library is never closed, so the pointers stay valid.
  std::call_once(once, [] {
    void* library = dlopen("libicui18n.so." KAVRO_ICU_NAME(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    auto find = [library](const char* name) { return dlsym(library, name); };
    functions.open = reinterpret_cast<decltype(&unum_open)>(find(KAVRO_ICU_NAME(unum_open)));
    functions.setAttribute = reinterpret_cast<decltype(&unum_setAttribute)>(find(KAVRO_ICU_NAME(unum_setAttribute)));
    functions.formatDouble = reinterpret_cast<decltype(&unum_formatDouble)>(find(KAVRO_ICU_NAME(unum_formatDouble)));
    functions.close = reinterpret_cast<decltype(&unum_close)>(find(KAVRO_ICU_NAME(unum_close)));
    functions.toUTF8 = reinterpret_cast<decltype(&u_strToUTF8)>(find(KAVRO_ICU_NAME(u_strToUTF8)));
  });
  return functions;
}

#undef KAVRO_ICU_NAME
#undef KAVRO_ICU_STRING

}  // namespace

std::string localizedPercent(double value) {
  std::string out;
  if (const Icu& f = icu(); f.loaded()) {
    UErrorCode status = U_ZERO_ERROR;
    // The default locale follows the process's locale settings.
    UNumberFormat* format = f.open(UNUM_PERCENT, nullptr, 0, nullptr, nullptr, &status);
    if (U_SUCCESS(status)) {
      f.setAttribute(format, UNUM_MAX_FRACTION_DIGITS, 0);
      UChar buffer[64];
      int32_t n = f.formatDouble(format, std::clamp(value, 0.0, 1.0), buffer, 64, nullptr, &status);
      if (U_SUCCESS(status)) {
        // 64 UTF-16 units take at most 192 bytes in UTF-8, so this buffer holds whatever the first
        // one can.
        char utf8[256];
        int32_t length = 0;
        f.toUTF8(utf8, sizeof utf8, &length, buffer, n, &status);
        if (U_SUCCESS(status)) out.assign(utf8, size_t(length));
      }
    }
    if (format) f.close(format);
  }
  // Reached with an empty text when ICU is not loaded or one of its steps failed. 0.456 becomes
  // 45.6, rounds to 46 and gives "46%".
  if (out.empty()) out = std::to_string(std::lround(std::clamp(value, 0.0, 1.0) * 100)) + "%";
  return out;
}

}  // namespace kavro::window
