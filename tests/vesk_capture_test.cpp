
namespace {

// Wide characters, tabs and backslashes read the same through the plain text and -C.
TEST_F(VeskCapture, WideTabsAndBackslashes) {
  pane("u", 20, 3, "printf 'a\\tb\\n\\346\\227\\245x\\\\y'", "x");
  steps({
      {{"capture-pane", "-p", "-t", "u", "-S", "0", "-E", "1"}, 0, "a\tb\n\346\227\245x\\y\n",
       ""},
      {{"capture-pane", "-p", "-t", "u", "-C", "-S", "1", "-E", "1"}, 0, "\346\227\245x\\\\y\n",
       ""},
  });
}

}  // namespace
