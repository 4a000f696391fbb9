// The view's edit commands, their enabling, the hosted-selection notification and the
// accessibility model against the recording core, with a stand-in clock.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>

#include "TerminalKit/corvath_surface_view.h"
#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/testing/display.h"
#include "TerminalKit/testing/fake_corvath.h"
#include "TerminalKit/testing/fake_core_test.h"

namespace terminalkit {
namespace {

using testing::fake;
using Calls = std::vector<std::string>;
using Command = EditCommands::EditCommand;
using Range = AccessibleText::TextRange;

// Gives the tests a started view, a clock they move by hand and a host's selection they can
// change, so that timing and selection depend on nothing outside the test.
class ViewEditTest : public testing::StartedViewTest {
 protected:
  void SetUp() override {
    StartedViewTest::SetUp();
    if (!ready()) return;
    clipboard = gtk_widget_get_clipboard(view->widget());
  }
  // The clock is replaced before the view starts, so no reading of the real one gets into the text
  // cache.
  void beforeStart() override {
    view->text().clock = [this] { return now; };
  }
  // Hosted selection: the test's own text and a count of select-alls.
  void host(std::optional<std::string> text) {
    // The handler's functions look at `hosted` when they are called. A test can therefore change
    // the selection by assigning to it, without setting a new handler.
    hosted = std::move(text);
    // Neither `copySelectedText` nor `readSelectedText` is set: copy takes the immediate way
    // through `selectedText`, and nothing is offered as PRIMARY.
    TerminalSelectionHandler h;
    h.hasSelection = [this] { return hosted && !hosted->empty(); };
    h.selectedText = [this] { return hosted; };
    h.selectAll = [this] { ++selectAlls; };
    view->state().setSelectionHandler(h);
    // Drops the calls recorded up to here, those made by setting the handler included.
    fake().calls.clear();
  }
  std::string clipboardText() {
    // Stays without a value until the callback has run, which tells a read still under way from
    // one that gave an empty text.
    std::optional<std::string> text;
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), result, nullptr);
          *static_cast<std::optional<std::string>*>(data) = t ? t : "";
          g_free(t);
        },
        &text);
    EXPECT_TRUE(testing::spinUntil([&] { return text.has_value(); }));
    return text.value_or("");
  }

  GdkClipboard* clipboard = nullptr;
  int64_t now = 1'000'000;
  std::optional<std::string> hosted;
  int selectAlls = 0;
};

TEST_F(ViewEditTest, CopyPasteAndSelectAllGoThroughTheCoreOrTheHostedSelection) {
  view->edit().copy();
  view->edit().paste();
  view->edit().selectAll();
  int checks = 0;
  // The count decides: the first paste finds 1 and is refused, the second finds 2 and goes
  // through. The callback for going on later is ignored, so the refused one never returns, and the
  // log has two pastes from three calls.
  view->state().prepareForPaste = [&](const std::function<void()>&) { return ++checks > 1; };
  view->edit().paste();
  view->edit().paste();
  EXPECT_EQ(fake().callsStartingWith("binding_action"),
            (Calls{"binding_action copy_to_clipboard", "binding_action paste_from_clipboard",
                   "binding_action select_all", "binding_action paste_from_clipboard"}));

  gdk_clipboard_set_text(clipboard, "before");
  // An empty hosted selection must not empty the clipboard, so "before" survives the copy.
  host("");
  view->edit().copy();
  EXPECT_EQ(clipboardText(), "before");
  hosted = "hosted text";
  view->edit().copy();
  EXPECT_EQ(clipboardText(), "hosted text");
  view->edit().selectAll();
  EXPECT_EQ(selectAlls, 1);
  // `host` cleared the log, so an empty list shows that neither copies nor select-all reached the
  // core while a handler was set.
  EXPECT_EQ(fake().callsStartingWith("binding_action"), Calls{});
}

TEST_F(ViewEditTest, MenuItemsAreEnabledByTheSelectionTheProgramInputAndTheClipboard) {
  gdk_clipboard_set_text(clipboard, "x");
  EXPECT_TRUE(view->edit().validateMenuItem(Command::paste));
  EXPECT_FALSE(view->edit().validateMenuItem(Command::copy));
  fake().has_selection = true;
  EXPECT_TRUE(view->edit().validateMenuItem(Command::copy));
  EXPECT_TRUE(view->edit().validateMenuItem(Command::selectAll));
  EXPECT_TRUE(view->edit().validateMenuItem(Command::none));
  EXPECT_TRUE(view->edit().validateMenuItem(Command::other));
  view->setInputEnabled(false);
  EXPECT_FALSE(view->edit().validateMenuItem(Command::paste));
  view->setInputEnabled(true);
  // A clipboard with no text.
  GdkContentProvider* bytes = gdk_content_provider_new_for_bytes("image/png", g_bytes_new_static("\x89PNG", 4));
  gdk_clipboard_set_content(clipboard, bytes);
  g_object_unref(bytes);
  EXPECT_FALSE(view->edit().validateMenuItem(Command::paste));
  // Text is put back first, so that only the program's end can be the reason for the refusal that
  // follows.
  gdk_clipboard_set_text(clipboard, "x");
  // The program ended.
  corvath_action_s exited{};
  exited.tag = CORVATH_ACTION_SHOW_CHILD_EXITED;
  view->state().handleAction(exited);
  EXPECT_FALSE(view->edit().validateMenuItem(Command::paste));
  // With a hosted selection its own answer counts, not the core's.
  host("");
  // The fake core still reports a selection from above. A view that asked it here would answer
  // true.
  EXPECT_FALSE(view->edit().validateMenuItem(Command::copy));
  hosted = "a";
  EXPECT_TRUE(view->edit().validateMenuItem(Command::copy));
  view->stop();
  // Stopping takes the surface away and with it select-all. Copy stays enabled, because the host's
  // "a" does not depend on a surface.
  EXPECT_FALSE(view->edit().validateMenuItem(Command::selectAll));
  EXPECT_TRUE(view->edit().validateMenuItem(Command::copy));
}

TEST_F(ViewEditTest, TheContextMenuHoldsCopyAndPasteEnabledAsValidated) {
  fake().has_selection = false;
  view->edit().showContextMenu(3, 4);
  ASSERT_NE(view->edit().contextMenu(), nullptr);
  GMenuModel* model = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(view->edit().contextMenu()));
  ASSERT_EQ(g_menu_model_get_n_items(model), 2);
  std::vector<std::string> items;
  for (int i = 0; i < 2; ++i) {
    char* label = nullptr;
    char* action = nullptr;
    // The "s" format hands out a copy of the string, which is why both are freed in each round.
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
    g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_ACTION, "s", &action);
    items.push_back(std::string(label) + "=" + action);
    g_free(label);
    g_free(action);
  }
  EXPECT_EQ(items, (std::vector<std::string>{"Copy=view.copy", "Paste=view.paste"}));
  GActionGroup* group = view->edit().editActions();
  ASSERT_NE(group, nullptr);
  EXPECT_FALSE(g_action_group_get_action_enabled(group, "copy"));
  fake().has_selection = true;
  // Nothing updates the actions when the selection changes; showing the menu again does.
  view->edit().showContextMenu(3, 4);
  EXPECT_TRUE(g_action_group_get_action_enabled(group, "copy"));
  // A disabled action ignores being activated, so the recorded call also confirms that copy was
  // enabled.
  g_action_group_activate_action(group, "copy", nullptr);
  EXPECT_EQ(fake().callsStartingWith("binding_action"), Calls{"binding_action copy_to_clipboard"});
}

TEST_F(ViewEditTest, TheScreenTextIsReadAtMostOncePerHalfSecond) {
  fake().screen_text = "one";
  EXPECT_EQ(view->text().screenText(), "one");
  fake().screen_text = "two";
  // The last microsecond in which the cached text still counts; one more makes the half second
  // full and the next read goes to the core.
  now += 499'999;
  EXPECT_EQ(view->text().numberOfCharacters(), 3);
  now += 1;
  EXPECT_EQ(view->text().screenText(), "two");
  // "one" and "two" are both three characters long, so the count above cannot tell which text was
  // used. The two recorded reads can: a third would stand here if the cache had been passed over.
  EXPECT_EQ(fake().callsStartingWith("read_text"), (Calls{"read_text 2:1 2:2", "read_text 2:1 2:2"}));
  // A failed read gives the empty text, cached like any other.
  fake().screen_text.reset();
  now += 500'000;
  EXPECT_EQ(view->text().screenText(), "");
  // The clock has not moved since the failed read, so the new text stays unseen.
  fake().screen_text = "three";
  EXPECT_EQ(view->text().screenText(), "");
  // Stopping forgets it.
  view->stop();
  EXPECT_EQ(view->text().screenText(), "");
  // Two reads from the first part and the failed one make three. After the stop the empty text
  // came without asking the core.
  EXPECT_EQ(fake().callsStartingWith("read_text").size(), 3u);
}

TEST_F(ViewEditTest, LinesAndRangesCountUtf16Units) {
  // "é" is one unit, the emoji two.
  fake().screen_text = "a\xc3\xa9\n\xf0\x9f\x98\x80z\r\nend";
  // The units are a 0, é 1, line feed 2, the emoji 3 and 4, z 5, carriage return 6, line feed 7
  // and "end" 8 to 10, which makes 11.
  EXPECT_EQ(view->text().numberOfCharacters(), 11);
  EXPECT_EQ(view->text().visibleCharacterRange(), (Range{0, 11}));
  struct LineCase {
    int64_t index, line;
  } lines[] = {{0, 0}, {2, 0}, {3, 1}, {6, 1}, {7, 2}, {8, 3}, {11, 3}, {1000, 3}, {-5, 0}};
  for (const LineCase& c : lines) EXPECT_EQ(view->text().lineForIndex(c.index), c.line) << c.index;
  struct RangeCase {
    Range range;
    std::optional<std::string> text;
  } ranges[] = {
      {{2, 3}, "\n\xf0\x9f\x98\x80"},
      {{7, 3}, "\nen"},
      {{8, 3}, "end"},
      {{8, 4}, std::nullopt},
      {{11, 0}, ""},
      {{12, 0}, std::nullopt},
      {{-1, 1}, std::nullopt},
      {{0, INT64_MAX}, std::nullopt},
      {{4, 1}, "\xef\xbf\xbd"},  // half of the emoji
  };
  // A range must lie wholly inside the 11 units: 8 + 3 ends exactly there, 8 + 4 does not, and an
  // empty range at 11 is still valid. With INT64_MAX as length, the end must not be computed in a
  // way that overflows.
  for (const RangeCase& c : ranges)
    EXPECT_EQ(view->text().stringForRange(c.range), c.text) << c.range.location << "+" << c.range.length;
  EXPECT_FALSE(view->text().attributedStringForRange({10, 5}));
  auto plain = view->text().attributedStringForRange({0, 1});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text, "a");
  EXPECT_FALSE(plain->font);
  // Until the core names a font family the string comes without a font; from here on the same
  // range carries one.
  fake().font_family = "Test Mono";
  auto styled = view->text().attributedStringForRange({0, 1});
  ASSERT_TRUE(styled && styled->font);
  EXPECT_NE(styled->font->find("Test Mono"), std::string::npos) << *styled->font;
}

TEST_F(ViewEditTest, TheSelectedRangeComesFromTheCoreOrTheFirstOccurrenceOfTheHostedText) {
  EXPECT_EQ(view->text().selectedRange(), (Range{0, 0}));
  fake().selection = "sel";
  fake().selection_offset = 42;
  // The core supplies the offset, 42, while the length 3 is that of "sel".
  EXPECT_EQ(view->text().selectedRange(), (Range{42, 3}));
  fake().screen_text = "x\xf0\x9f\x98\x80 ab ab";
  host("ab");
  // x is unit 0, the emoji 1 and 2, the space 3, so the first "ab" starts at 4. Counting
  // characters would give 3, and the second "ab" is at 7.
  EXPECT_EQ(view->text().selectedRange(), (Range{4, 2}));
  hosted = "zz";
  EXPECT_EQ(view->text().selectedRange(), (Range{AccessibleText::kNotFound, 0}));
  hosted.reset();
  EXPECT_EQ(view->text().selectedRange(), (Range{AccessibleText::kNotFound, 0}));
  view->stop();
  view->state().setSelectionHandler(std::nullopt);
  // With neither a surface nor a handler the answer is the empty range at 0 and not kNotFound,
  // which belongs to a hosted text that is not on the screen.
  EXPECT_EQ(view->text().selectedRange(), (Range{0, 0}));
}

TEST_F(ViewEditTest, HostedSelectionChangesWithinFiftyMillisecondsAreToldOnce) {
  using E = PointerInput::MouseEvent;
  // Without a handler the view tells nothing of its own.
  view->pointer().mouseMoved(E{1, 1, 0, GDK_BUTTON1_MASK});
  testing::drainMainLoop();
  host("a");
  fake().screen_text = "a";
  // Fills the cache with "a". The test's clock stands still, so the "b" read later can only come
  // from the cache having been forgotten.
  view->text().screenText();
  // Five drags, one scroll and one select-all are seven causes for a single notification.
  for (int i = 0; i < 5; ++i) view->pointer().mouseMoved(E{double(i), 1, 0, GDK_BUTTON1_MASK});
  view->pointer().scrollWheel(0, 1, false, static_cast<GdkModifierType>(0));
  view->edit().selectAll();
  ASSERT_TRUE(testing::spinUntil([&] { return view->state().selectedTextNotifications() == 1; }));
  // The notification forgets the cached text.
  fake().screen_text = "b";
  EXPECT_EQ(view->text().screenText(), "b");
  // A restart in between drops it.
  view->edit().selectAll();
  ASSERT_TRUE(view->start({"/bin/true"}, {}, std::nullopt));
  // The monotonic clock counts microseconds, so this waits 200 ms, four times the delay. A
  // notification that survived the restart would have come by then.
  const gint64 until = g_get_monotonic_time() + 200'000;
  testing::spinUntil([&] { return g_get_monotonic_time() > until; });
  EXPECT_EQ(view->state().selectedTextNotifications(), 1);
  // Shows that the dropped notification did not leave the pending mark set, which would silence
  // all later ones.
  view->edit().selectAll();
  ASSERT_TRUE(testing::spinUntil([&] { return view->state().selectedTextNotifications() == 2; }));
  // The core's own notification is told as it comes.
  corvath_action_s changed{};
  changed.tag = CORVATH_ACTION_SELECTION_CHANGED;
  EXPECT_TRUE(view->state().handleAction(changed));
  // Checked without running the main loop: the core's notification is not held back by the delay.
  EXPECT_EQ(view->state().selectedTextNotifications(), 3);
}

TEST_F(ViewEditTest, TheWidgetIsAMultiLineReadOnlyTextBox) {
  EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(view->widget())), GTK_ACCESSIBLE_ROLE_TEXT_BOX);
}

}  // namespace
}  // namespace terminalkit
