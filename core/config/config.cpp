#include "core/config/config.h"

#include <type_traits>

namespace corvath::config {

const std::string_view kDefaultLinkRegex =
    R"((?:https?://|mailto:|ftp://|file:|ssh:|git://|ssh://|tel:|magnet:|ipfs://|ipns://|gemini://|gopher://|news:)(?:(?:\[[:0-9a-fA-F]+(?:[:0-9a-fA-F]*)+\](?::[0-9]+)?)|[\w\-.~:/?#@!$&*+,;=%]+(?:[\(\[]\w*[\)\]])?)+(?<![,.])|(?:\.\.\/|\.\/|(?<!\w)~\/|(?:[\w][\w\-.]*\/)*(?<!\w)\$[A-Za-z_]\w*\/|\.[\w][\w\-.]*\/|(?<![\w~\/])\/(?!\/))(?:(?=[\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]*[\/.])*(?<!:)|(?![\w\-.~:\/?#@!$&*+;=%]*\.)[\w\-.~:\/?#@!$&*+;=%]+(?:(?<!:) (?!\w+:\/\/)(?!\.{0,2}\/)(?!~\/)[\w\-.~:\/?#@!$&*+;=%]+)*(?<!:))|(?=[\w\-.~:\/?#@!$&*+;=%]*\.)(?<!\$\d*)(?<!\w)[\w][\w\-.]*\/[\w\-.~:\/?#@!$&*+;=%]+(?<!:))";

std::string_view osName(uint8_t os) {
  // Identifier 0 is this platform; nothing in the program records another.
  return os == 0 ? "linux" : "unknown";
}

std::string Diagnostic::format() const {
  std::string out;
  bool located = false;
  if (const auto* f = std::get_if<File>(&location)) {
    out += f->path;
    out += ':';
    out += std::to_string(f->line);
    out += ':';
    located = true;
  } else if (const auto* c = std::get_if<Cli>(&location)) {
    out += "cli:";
    out += std::to_string(c->index);
    out += ':';
    located = true;
  }
  if (!key.empty()) {
    out += key;
    out += ": ";
  } else if (located) {
    out += ' ';
  }
  out += message;
  return out;
}

void DiagnosticList::append(Diagnostic d) {
  texts_.push_back(d.format());
  records_.push_back(std::move(d));
}

Config Config::makeDefault() {
  Config c;
  c.keybind.setDefaults();
  c.command_palette_entry.setDefaults();
  c.link.links.push_back({std::string(kDefaultLinkRegex), 0, {3, mods::super_}});
  return c;
}

Config Config::clone() const { return *this; }

namespace {

const Config& defaultConfig() {
  static const Config c = Config::makeDefault();
  return c;
}

template <typename T>
concept NamedEnum = std::is_enum_v<T> && requires { EnumNames<T>::names; };

// --- No value at all (the argument had no "=").
template <typename T>
Error applyNoValue(T&) {
  return Error::ValueRequired;
}
Error applyNoValue(bool& f) {
  f = true;
  return Error::None;
}
Error applyNoValue(std::optional<bool>& f) {
  f = true;
  return Error::None;
}
Error applyNoValue(WindowDecoration& f) {
  f = WindowDecoration::auto_;
  return Error::None;
}
Error applyNoValue(BackgroundBlur& f) {
  f = {BackgroundBlur::Kind::on, 0};
  return Error::None;
}
Error applyNoValue(KeyRemapSet& f) {
  f.clear();
  return Error::None;
}
Error applyNoValue(Keybinds& f) { return f.parseCLI(std::nullopt); }
Error applyNoValue(CommandPaletteEntries& f) { return f.parseCLI(std::nullopt); }
Error applyNoValue(LinkList&) { return Error::NotImplemented; }
Error applyNoValue(std::optional<ConfigPath>&) { return Error::None; }

// --- A non-empty value.
Error applyValue(bool& f, std::string_view v) { return parseBool(v, f); }
Error applyValue(float& f, std::string_view v) { return parseFloat(v, f); }
Error applyValue(double& f, std::string_view v) { return parseDouble(v, f); }
template <typename T>
  requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
Error applyValue(T& f, std::string_view v) {
  return parseInt(v, f) == Error::None ? Error::None : Error::InvalidValue;
}
Error applyValue(std::string& f, std::string_view v) {
  f = std::string(v);
  return Error::None;
}
template <NamedEnum E>
Error applyValue(E& f, std::string_view v) {
  auto e = enumFromName<E>(v);
  if (!e) return Error::InvalidValue;
  f = *e;
  return Error::None;
}
template <typename Spec>
Error applyValue(FlagSet<Spec>& f, std::string_view v) {
  return parseFlagSet(v, f);
}
Error applyValue(RepeatableString& f, std::string_view v) { return parseRepeatableString(v, f); }
Error applyValue(FontStyle& f, std::string_view v) { return parseFontStyle(v, f); }
Error applyValue(RepeatableFontVariation& f, std::string_view v) { return parseFontVariation(v, f); }
Error applyValue(FontCodepointMap& f, std::string_view v) { return parseFontCodepointMap(v, f); }
Error applyValue(ClipboardCodepointMap& f, std::string_view v) { return parseClipboardCodepointMap(v, f); }
Error applyValue(MetricModifier& f, std::string_view v) { return parseMetricModifier(v, f); }
Error applyValue(Theme& f, std::string_view v) { return parseTheme(v, f); }
Error applyValue(Rgb& f, std::string_view v) {
  return parseColor(v, f) ? Error::None : Error::InvalidValue;
}
Error applyValue(TerminalColor& f, std::string_view v) { return parseTerminalColor(v, f); }
Error applyValue(BoldColor& f, std::string_view v) { return parseBoldColor(v, f); }
Error applyValue(SelectionWordChars& f, std::string_view v) { return parseSelectionWordChars(v, f); }
Error applyValue(Palette& f, std::string_view v) { return parsePaletteEntry(v, f); }
Error applyValue(MouseScrollMultiplier& f, std::string_view v) { return parseMouseScrollMultiplier(v, f); }
Error applyValue(BackgroundBlur& f, std::string_view v) { return parseBackgroundBlur(v, f); }
Error applyValue(Command& f, std::string_view v) { return parseCommand(v, f); }
Error applyValue(Duration& f, std::string_view v) { return parseDuration(v, f); }
Error applyValue(EnvMap& f, std::string_view v) { return parseEnvEntry(v, f); }
Error applyValue(RepeatableInput& f, std::string_view v) { return parseInput(v, f); }
Error applyValue(CountLimit& f, std::string_view v) { return parseCountLimit(v, f); }
Error applyValue(LinkList&, std::string_view) { return Error::NotImplemented; }
Error applyValue(WorkingDirectory& f, std::string_view v) { return parseWorkingDirectory(v, f); }
Error applyValue(Keybinds& f, std::string_view v) { return f.parseCLI(v); }
Error applyValue(KeyRemapSet& f, std::string_view v) { return parseKeyRemap(v, f); }
Error applyValue(WindowPadding& f, std::string_view v) { return parseWindowPadding(v, f); }
Error applyValue(WindowDecoration& f, std::string_view v) { return parseWindowDecoration(v, f); }
Error applyValue(QuickTerminalSize& f, std::string_view v) { return parseQuickTerminalSize(v, f); }
Error applyValue(RepeatablePath& f, std::string_view v) {
  parseRepeatablePath(v, f);
  return Error::None;
}
Error applyValue(CommandPaletteEntries& f, std::string_view v) { return f.parseCLI(v); }
Error applyValue(ColorList& f, std::string_view v) { return parseColorList(v, f); }
Error applyValue(std::optional<ConfigPath>& f, std::string_view v) {
  ConfigPath p;
  if (parseConfigPath(v, p)) f = std::move(p);
  return Error::None;
}
// Optional keys: an optional that holds a value is updated in place.
template <typename T>
Error applyValue(std::optional<T>& f, std::string_view v) {
  if (f) return applyValue(*f, v);
  T tmp{};
  Error e = applyValue(tmp, v);
  if (e == Error::None) f = std::move(tmp);
  return e;
}

// --- An empty value: the declared default (unset, empty, the default bindings and entries).
template <typename T>
void applyEmpty(T& f, const T& def) {
  f = def;
}
void applyEmpty(LinkList& f, const LinkList&) { f.links.clear(); }

template <typename T>
Error applyField(T& field, const T& def, std::optional<std::string_view> value) {
  if (!value) return applyNoValue(field);
  if (value->empty()) {
    applyEmpty(field, def);
    return Error::None;
  }
  return applyValue(field, *value);
}

template <typename T>
void validValuesFor(std::string& out) {
  std::span<const std::string_view> names;
  if constexpr (NamedEnum<T>) {
    names = enumNameList<T>();
  } else if constexpr (std::is_same_v<T, WindowDecoration>) {
    static constexpr std::string_view decoration[] = {"auto", "client", "server", "none"};
    names = decoration;
  } else {
    return;
  }
  out += ", valid values are: ";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
}

struct KeyEntry {
  std::string_view key;
  Error (*apply)(Config&, std::optional<std::string_view>);
  void (*validValues)(std::string&);
};

#define CORVATH_CONFIG_ENTRY(field, key, Type, def)                                      \
  KeyEntry{key,                                                                          \
           [](Config& c, std::optional<std::string_view> v) {                            \
             return applyField(c.field, defaultConfig().field, v);                      \
           },                                                                            \
           &validValuesFor<Type>},
const KeyEntry kKeys[] = {CORVATH_CONFIG_KEYS(CORVATH_CONFIG_ENTRY)};
#undef CORVATH_CONFIG_ENTRY

}  // namespace

size_t configKeyCount() { return std::size(kKeys); }
std::string_view configKeyName(size_t index) { return kKeys[index].key; }

Error parseIntoField(Config& config, std::string_view key, std::optional<std::string_view> value) {
  for (const auto& k : kKeys)
    if (k.key.size() == key.size() && k.key == key) return k.apply(config, value);
  return Error::InvalidField;
}

void writeValidValues(std::string_view key, std::string& out) {
  for (const auto& k : kKeys) {
    if (k.key == key) {
      k.validValues(out);
      return;
    }
  }
}

}  // namespace corvath::config
