#include "platform/ui/system_locale.h"

#include <fstream>

namespace platform::ui {

namespace {

std::string unquote(std::string v) {
  while (!v.empty() && (v.back() == '\r' || v.back() == ' ' || v.back() == '\t')) v.pop_back();
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  return v;
}

}  // namespace

SystemLocale systemLocaleFrom(std::initializer_list<std::string_view> files) {
  for (std::string_view path : files) {
    std::ifstream in{std::string(path)};
    if (!in) continue;
    SystemLocale out;
    std::string line;
    while (std::getline(in, line)) {
      const size_t start = line.find_first_not_of(" \t");
      if (start == std::string::npos || line[start] == '#') continue;
      line.erase(0, start);
      if (line.rfind("export ", 0) == 0) line.erase(0, 7);
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string name = line.substr(0, eq);
      std::string value = unquote(line.substr(eq + 1));
      if (value.empty()) continue;
      if (name == "LANG") out.lang = value;
      if (name == "LANGUAGE") out.language = value;
    }
    if (out.lang) return out;
  }
  return {};
}

SystemLocale systemLocale() { return systemLocaleFrom({"/etc/locale.conf", "/etc/default/locale"}); }

}  // namespace platform::ui
