#pragma once
// The core's configuration record: one field per configuration key (213 keys, config_keys.h),
// followed by the private fields that are never set from text: the diagnostics, the conditional
// state, the set of conditions the values depend on, the recorded parse steps and a flag set by
// code.
//
// Every text, list and binding set is owned by the record itself, so a copy (`clone`) shares
// nothing with its source and can outlive it. A `Config` is used by one thread at a time; each
// consumer on another thread keeps its own derived copy (derived.h).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/config/binding.h"
#include "core/config/compound.h"
#include "core/config/config_keys.h"
#include "core/config/enums.h"
#include "core/config/errors.h"
#include "core/config/values.h"

namespace corvath::config {

using OptText = std::optional<std::string>;
using OptMetric = std::optional<MetricModifier>;

struct Link {
  struct Highlight {
    uint8_t kind = 0;
    uint16_t mods = 0;
    bool operator==(const Highlight&) const = default;
  };
  std::string regex;
  uint8_t action = 0;
  Highlight highlight;
  bool operator==(const Link&) const = default;
};
struct LinkList {
  std::vector<Link> links;
  bool operator==(const LinkList&) const = default;
};
// The built-in URL and path matcher (Oniguruma syntax).
extern const std::string_view kDefaultLinkRegex;

struct ConditionalState {
  enum class Theme : uint8_t { light = 0, dark = 1 };
  Theme theme = Theme::light;
  uint8_t os = 0;  // the operating-system identifier
  bool operator==(const ConditionalState&) const = default;
};
// The operating system's name in replay conditions.
std::string_view osName(uint8_t os);
inline constexpr uint8_t kConditionTheme = 1 << 0;
inline constexpr uint8_t kConditionOs = 1 << 1;

struct Diagnostic {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Cli {
    uint64_t index = 0;
    bool operator==(const Cli&) const = default;
  };
  struct File {
    std::string path;
    uint64_t line = 0;
    bool operator==(const File&) const = default;
  };
  std::variant<None, Cli, File> location;
  std::string key;
  std::string message;

  // "path:line:key: message", "cli:index:key: message", "key: message" or the message alone.
  std::string format() const;
  bool operator==(const Diagnostic&) const = default;
};

// The diagnostics with their finished texts, index for index.
class DiagnosticList {
 public:
  void append(Diagnostic d);
  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const Diagnostic& at(size_t i) const { return records_[i]; }
  const std::string& text(size_t i) const { return texts_[i]; }
  const std::vector<Diagnostic>& records() const { return records_; }
  const std::vector<std::string>& texts() const { return texts_; }
  bool operator==(const DiagnosticList&) const = default;

 private:
  std::vector<Diagnostic> records_;
  std::vector<std::string> texts_;
};

struct ReplayCondition {
  enum class Key : uint8_t { theme, os };
  enum class Compare : uint8_t { equal, not_equal };
  Key key = Key::theme;
  Compare compare = Compare::equal;
  std::string value;
  bool operator==(const ReplayCondition&) const = default;
};

struct ReplayStep {
  struct Arg {
    std::string text;
    bool operator==(const Arg&) const = default;
  };
  struct Expand {
    std::string base;  // empty when there was none
    bool operator==(const Expand&) const = default;
  };
  struct ConditionalArg {
    std::vector<ReplayCondition> conditions;
    std::string text;
    bool operator==(const ConditionalArg&) const = default;
  };
  struct DiagnosticStep {
    Diagnostic diagnostic;
    bool operator==(const DiagnosticStep&) const = default;
  };
  struct ExecMarker {
    bool operator==(const ExecMarker&) const = default;
  };
  std::variant<Arg, Expand, ConditionalArg, DiagnosticStep, ExecMarker> step;
  bool operator==(const ReplayStep&) const = default;
};

class ArgSource;

enum class LoadMode : uint8_t {
  user,
  // A theme file: only appearance keys are taken; any other key becomes a diagnostic, so a
  // downloaded theme cannot change what a pane runs or what is fed to it.
  theme,
};

struct Config {
#define CORVATH_CONFIG_FIELD(field, key, Type, def) Type field = def;
  CORVATH_CONFIG_KEYS(CORVATH_CONFIG_FIELD)
#undef CORVATH_CONFIG_FIELD

  DiagnosticList _diagnostics;
  ConditionalState _conditional_state;
  uint8_t _conditional_set = 0;
  std::vector<ReplayStep> _replay_steps;
  bool _xdg_terminal_exec = false;

  // Every key at its declared default, with the default key bindings, palette entries and link.
  static Config makeDefault();

  // The argument loop: every argument is applied and recorded as a replay step; configuration
  // problems become diagnostics. Errors: OutOfMemory only.
  [[nodiscard]] Error loadIter(ArgSource& source, LoadMode mode = LoadMode::user);
  // Reads an open configuration file, then expands relative paths against its directory.
  [[nodiscard]] Error loadFile(int fd, std::string_view path);
  // Skips (with a warning) a path that is not a regular file; other open errors are returned.
  [[nodiscard]] Error loadOptionalFile(std::string_view path);
  // Resolves the relative and "~/" paths of the path-valued keys against base, and records the
  // step. Errors: only failing to open the base directory.
  [[nodiscard]] Error expandRelativePaths(std::optional<std::string_view> base);
  // Completes a loaded configuration (finalize.h).
  [[nodiscard]] Error finalize();

  // A deep copy; nothing is shared with the source.
  Config clone() const;

  // Rebuilds the configuration for a new state into out, or leaves out empty when no condition
  // the values depend on changed. Errors of loading and finalisation are returned.
  [[nodiscard]] Error changeConditionalState(ConditionalState state, std::optional<Config>& out) const;

  bool operator==(const Config&) const = default;
};

// Applies one key and value (none: the argument had no "="). On failure the field keeps its value.
[[nodiscard]] Error parseIntoField(Config& config, std::string_view key,
                                   std::optional<std::string_view> value);

// The number of keys, and their names in declaration order.
size_t configKeyCount();
std::string_view configKeyName(size_t index);

// For a key of a non-optional enumeration: ", valid values are: " and its names.
void writeValidValues(std::string_view key, std::string& out);

}  // namespace corvath::config
