#pragma once
// The answer to a kitty graphics command and its wire form: ESC "_G", the non-zero ids among
// i, I, p and r, ";", the message, ESC "\". A command that named neither an image id nor an image
// number is never answered.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/support/writer.h"

namespace corvath {

class Terminal;
struct KittyCommand;

struct KittyResponse {
  // "OK" or a fixed error text; not owned.
  std::string_view message;
  uint32_t image_id = 0;      // i
  uint32_t image_number = 0;  // I
  uint32_t placement_id = 0;  // p
  uint32_t r = 0;             // r
};

[[nodiscard]] bool writeKittyGraphicsResponse(const KittyResponse& response, Writer& w);

// Carries out one kitty graphics command on the terminal's active screen (kitty_graphics.cpp):
// the key table becomes a command, which is executed; the answer, when there is one.
std::optional<KittyResponse> kittyGraphicsExecute(Terminal& terminal, const KittyCommand& command);

}  // namespace corvath
