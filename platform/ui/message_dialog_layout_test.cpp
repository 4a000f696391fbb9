#include "platform/ui/message_dialog_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::ui {
namespace {

TEST(MessageDialogLayout, OnlyWordsLongerThanALineCanHoldGetPlacesWhereALineMayEnd) {
  const std::string z = "\xE2\x80\x8B";
  const std::string word24(24, 'a'), word25 = std::string(25, 'b');
  const struct {
    std::string text, broken;
  } cases[] = {
      {"No application could open it: Operation not supported",
       "No application could open it: Operation not supported"},
      {"", ""},
      {word24, word24},
      {word25, "bbbbbbbb" + z + "bbbbbbbb" + z + "bbbbbbbb" + z + "b"},
      // Characters, not bytes, and each word on its own: a space or a line end starts a new one.
      {"\"" + std::string(12, 'x') + "\xc3\xa9\xc3\xa9" + std::string(12, 'y') + "\"\nok " + word24,
       "\"xxxxxxx" + z + "xxxxx\xc3\xa9\xc3\xa9y" + z + "yyyyyyyy" + z + "yyy\"\nok " + word24},
      // A zero-width space already there ends the word as a space does.
      {std::string(20, 'c') + z + std::string(20, 'd'), std::string(20, 'c') + z + std::string(20, 'd')},
  };
  for (const auto& c : cases) EXPECT_EQ(withBreaksInLongWords(c.text), c.broken) << c.text;
}

}  // namespace
}  // namespace platform::ui
