/*
 * Checks the update button's state, look, ring value and percentage text as plain functions, with
 * no window or running service. Most looks are built by passing sample service values through
 * updateButtonState, so both steps are tested together. Whole looks are compared where possible,
 * which makes a change to any field show up.
 */
#include "Kavro/window_rules/update_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavro::window {
namespace {

using Look = UpdateButtonLook;

TEST(UpdateButton, EachStateHasItsVisibilityTextsSymbolAndTint) {
  UpdateButtonState idle;
  EXPECT_EQ(updateButtonLook(idle), (Look{false, false, "Check for Updates…", "Check for Updates…",
                                          "arrow.triangle.2.circlepath", Look::Tint::label, std::nullopt}));
  // A download is passed along with the ready update to check that ready wins and nothing of the
  // download reaches the look.
  UpdateButtonState ready = updateButtonState(Updates::Ready{"1.4.2", {}, 1}, Updates::Download{"2", "t", 0.5, "s"});
  EXPECT_EQ(updateButtonLook(ready), (Look{true, true, "Install Update", "Kavro 1.4.2 is ready to install",
                                           "arrow.down.circle.fill", Look::Tint::green, std::nullopt}));

  // The rows cover both texts, one or neither, and fractions inside the range, above it, below it,
  // missing and NaN. 1.7 must come out as 1.0 and -0.2 as 0.0.
  struct Case {
    std::string title, status;
    std::optional<double> fraction;
    std::string tooltip;
    std::optional<double> value;
  } cases[] = {
      {"Kavro 2", "12 MB of 40 MB", 0.3, "Downloading Update — Kavro 2 — 12 MB of 40 MB", 0.3},
      {"", "Verifying", 1.7, "Downloading Update — Verifying", 1.0},
      {"", "", -0.2, "Downloading Update", 0.0},
      {"Kavro 2", "", std::nullopt, "Downloading Update — Kavro 2", std::nullopt},
      {"", "", NAN, "Downloading Update", std::nullopt},
  };
  for (const Case& c : cases) {
    Look look = updateButtonLook(updateButtonState(std::nullopt, Updates::Download{"2", c.title, c.fraction, c.status}));
    EXPECT_FALSE(look.visible);
    EXPECT_FALSE(look.enabled);
    EXPECT_EQ(look.label, "Downloading Update");
    EXPECT_EQ(look.tooltip, c.tooltip);
    EXPECT_EQ(look.symbol, "");
    EXPECT_EQ(look.tint, Look::Tint::none);
    EXPECT_EQ(look.percentValue, c.value);
  }
}

TEST(UpdateButton, TheRingAndTheReadOutKeepTheFractionWithinOneWhole) {
  EXPECT_EQ(progressRingValue(1.5), 1.0);
  EXPECT_EQ(progressRingValue(-1), 0.0);
  EXPECT_EQ(progressRingValue(std::nullopt), 0.25);
  // Infinity counts as an unknown fraction and isn't limited to 1.
  EXPECT_EQ(progressRingValue(INFINITY), 0.25);
  EXPECT_EQ(progressRingValue(0.4), 0.4);
  // The test process runs in the C locale.
  EXPECT_EQ(localizedPercent(2.0), "100%");
  EXPECT_EQ(localizedPercent(-1), "0%");
  EXPECT_EQ(localizedPercent(0.456), "46%");
}

}  // namespace
}  // namespace kavro::window
