#pragma once

#include <string_view>

namespace corvath {

// Valid UTF-8 without C0 controls, DEL or C1 controls, so that showing the text can never drive
// a terminal. The empty text passes.
bool isEscapeCodeSafeUtf8(std::string_view text) noexcept;

}  // namespace corvath
