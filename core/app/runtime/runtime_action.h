#pragma once
// `RuntimeAction`: the core's requests and notifications to the embedding application, the
// conversion of each to the C record of the embedding interface, and the runtime record that
// sends them through the application's action callback.
//
// Threads: built, converted and sent within one call; the callback runs on the calling thread
// (the main thread, but for open_url). Strings in an action are borrowed for that call.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/include/corvath.h"

namespace corvath::app {

namespace action_payload {
struct None {};
struct Unsigned {
  uint32_t value = 0;
};
struct Signed {
  int64_t value = 0;  // move_tab (64 bits), goto_tab (32 bits)
};
struct Boolean {
  bool value = false;
};
struct Text {
  std::string_view text;  // NUL-terminated where the C form is a C string
};
struct SizeLimit {
  uint32_t min_width = 0, min_height = 0, max_width = 0, max_height = 0;
};
struct Size {
  uint32_t width = 0, height = 0;
};
struct Scrollbar {
  uint64_t total = 0, offset = 0, len = 0;
};
struct Notification {
  std::string_view title, body;  // both NUL-terminated
};
struct ResizeSplit {
  uint16_t amount = 0;
  uint32_t direction = 0;
};
// A key sequence step (the trigger) or its end (none).
struct KeySequence {
  struct Trigger {
    uint32_t kind = 0;
    uint32_t key = 0;
    uint16_t mods = 0;
  };
  std::optional<Trigger> trigger;
  // The trigger kind whose key is a code point (masked to 21 bits).
  static constexpr uint32_t kCodepointKind = 1;
};
struct KeyTable {
  uint32_t kind = 0;  // 0 activate, 2 deactivate all, anything else deactivate
  std::string_view name;
};
struct ColorChange {
  int32_t which = 0;
  uint8_t r = 0, g = 0, b = 0;
};
struct ConfigChange {
  corvath_config_t config = nullptr;
};
struct OpenUrl {
  uint32_t kind = 0;
  std::string_view url;
};
struct ChildExited {
  uint32_t exit_code = 0;
  uint64_t runtime_ms = 0;
};
struct Progress {
  uint8_t state = 0;
  std::optional<uint8_t> percent;
};
struct CommandFinished {
  std::optional<int16_t> exit_code;
  uint64_t duration_ns = 0;
};
struct OptionalCount {
  std::optional<uint64_t> value;
};
struct Reserved {
  uint64_t a = 0, b = 0;
};
}  // namespace action_payload

struct RuntimeAction {
  using Payload =
      std::variant<action_payload::None, action_payload::Unsigned, action_payload::Signed, action_payload::Boolean,
                   action_payload::Text, action_payload::SizeLimit, action_payload::Size, action_payload::Scrollbar,
                   action_payload::Notification, action_payload::ResizeSplit, action_payload::KeySequence,
                   action_payload::KeyTable, action_payload::ColorChange, action_payload::ConfigChange,
                   action_payload::OpenUrl, action_payload::ChildExited, action_payload::Progress,
                   action_payload::CommandFinished, action_payload::OptionalCount, action_payload::Reserved>;
  corvath_action_tag_e tag = CORVATH_ACTION_QUIT;
  Payload payload;
};

// Whether the tag's C payload is one unsigned word (a mode, direction, shape or boolean).
bool carriesWord(uint32_t tag);

// The C form. Total over tags 0-70; a payload of another family than its tag's leaves the C
// payload zero.
corvath_action_s runtimeActionToC(const RuntimeAction& action);

// What the application gave `corvath_app_new`, and the way actions reach it.
struct Runtime {
  corvath_runtime_config_s config{};
  corvath_app_t app = nullptr;

  // Sends to the application; false when it did not handle the action (or has no callback).
  bool send(corvath_surface_t target, const RuntimeAction& action) const;
  void wakeup() const {
    if (config.wakeup_cb) config.wakeup_cb(config.userdata);
  }
};

}  // namespace corvath::app
