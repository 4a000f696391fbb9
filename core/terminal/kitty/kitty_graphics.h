#pragma once
// Executing kitty graphics commands against the image storage of the terminal's active screen.
// Each command produces at most one response; failures become fixed response texts. Everything
// runs on the thread that feeds the stream, under the terminal mutex.

#include <optional>

#include "core/terminal/kitty/image_loading.h"
#include "core/terminal/kitty/kitty_command.h"

namespace corvath {

class Terminal;

// The single entry point: disabled state, id rules, dispatch, pending chunked transmissions,
// the quiet filter and the logging of error responses.
std::optional<KittyResponse> kittyGraphicsExecute(Terminal& t, KittyGraphicsCommand& cmd);

KittyResponse kittyTransmit(Terminal& t, KittyGraphicsCommand& cmd);
KittyResponse kittyTransmitFrame(Terminal& t, KittyGraphicsCommand& cmd);
KittyResponse kittyGraphicsPut(Terminal& t, const KittyPutParams& p, KittyAction action);
void kittyGraphicsDelete(Terminal& t, const KittyDeleteTarget& target);
void abandonPendingTransmission(Terminal& t);
KittyResponse kittyCompleteFrame(Terminal& t, LoadingImage& l);
KittyResponse kittyAnimate(Terminal& t, const KittyAnimateParams& p);
KittyResponse kittyCompose(Terminal& t, const KittyComposeParams& p);

// Copies or blends `src` (sw x sh RGBA) onto `dst` (dw x dh RGBA) at (x, y), clipped to `dst`.
void compositeRgbaRect(std::vector<uint8_t>& dst, uint32_t dw, uint32_t dh,
                       const std::vector<uint8_t>& src, uint32_t sw, uint32_t sh, uint32_t x,
                       uint32_t y, bool replace);

}  // namespace corvath
