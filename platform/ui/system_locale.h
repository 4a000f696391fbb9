#pragma once
// The system's configured locale, read where a desktop session without "LANG" would find it:
// "/etc/locale.conf", else "/etc/default/locale" ("LANG=..." and "LANGUAGE=..." lines, values
// optionally quoted).

#include <optional>
#include <string>
#include <string_view>

namespace platform::ui {

struct SystemLocale {
  std::optional<std::string> lang;
  std::optional<std::string> language;
};

// The first of the files that names a LANG; `files` replaces the two system paths in tests.
SystemLocale systemLocale();
SystemLocale systemLocaleFrom(std::initializer_list<std::string_view> files);

}  // namespace platform::ui
