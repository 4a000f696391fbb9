/*
 * Checks the conversion of actions to C records and their way through the callback. The helper c()
 * builds and converts an action in one step, and the tests compare the union member that belongs
 * to the tag. Some fields are read back through functions with C linkage as well. Since a record
 * only borrows its texts, the strings behind them are named locals that outlive it.
 */
#include "core/app/runtime/runtime_action.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

extern "C" {
// These take the whole record by value, so a field that comes back right shows that both sides
// agree on its layout and on how it is passed.
uint32_t corvath_c_child_exit_code(corvath_action_s a);
uint64_t corvath_c_child_runtime(corvath_action_s a);
uint16_t corvath_c_key_sequence_mods(corvath_action_s a);
uint32_t corvath_c_key_sequence_key(corvath_action_s a);
int8_t corvath_c_progress(corvath_action_s a);
size_t corvath_c_url_len(corvath_action_s a);
}

namespace corvath::app {
namespace {

namespace p = action_payload;

// The payload defaults to none, so a tag can also be converted on its own.
corvath_action_s c(corvath_action_tag_e tag, RuntimeAction::Payload payload = p::None{}) {
  return runtimeActionToC({tag, std::move(payload)});
}

TEST(RuntimeActionToC, OneWordFamilies) {
  struct Case {
    corvath_action_tag_e tag;
    RuntimeAction::Payload payload;
    int64_t want;
  };
  // The tab targets are negative constants and must keep their sign in a 32-bit field; the other
  // rows arrive as one unsigned word, a boolean as 1.
  const Case cases[] = {
      {CORVATH_ACTION_GOTO_TAB, p::Signed{CORVATH_GOTO_TAB_PREVIOUS}, -1},
      {CORVATH_ACTION_GOTO_TAB, p::Signed{CORVATH_GOTO_TAB_NEXT}, -2},
      {CORVATH_ACTION_GOTO_TAB, p::Signed{CORVATH_GOTO_TAB_LAST}, -3},
      {CORVATH_ACTION_QUIT_TIMER, p::Unsigned{1}, 1},
      {CORVATH_ACTION_READONLY, p::Boolean{true}, 1},
      {CORVATH_ACTION_MOUSE_SHAPE, p::Unsigned{8}, 8},
  };
  for (const Case& k : cases) {
    const corvath_action_s a = c(k.tag, k.payload);
    EXPECT_EQ(a.tag, static_cast<uint32_t>(k.tag));
    if (k.tag == CORVATH_ACTION_GOTO_TAB)
      EXPECT_EQ(a.action.i32, k.want);
    else
      EXPECT_EQ(a.action.u32, static_cast<uint32_t>(k.want)) << k.tag;
  }
  // Below the 32-bit minimum of -2147483648, so it survives only if all 64 bits are carried.
  EXPECT_EQ(c(CORVATH_ACTION_MOVE_TAB, p::Signed{-5000000000LL}).action.i64, -5000000000LL);
}

TEST(RuntimeActionToC, OptionalValuesBecomeMinusOne) {
  // 150 percent is capped at 100, not refused.
  EXPECT_EQ(c(CORVATH_ACTION_PROGRESS_REPORT, p::Progress{1, 150}).action.progress_report.progress, 100);
  EXPECT_EQ(c(CORVATH_ACTION_PROGRESS_REPORT, p::Progress{1, std::nullopt}).action.progress_report.progress, -1);
  // 0xF has four bits set and the record keeps three, hence 7.
  EXPECT_EQ(c(CORVATH_ACTION_PROGRESS_REPORT, p::Progress{0xF, 3}).action.progress_report.state, 7u);
  EXPECT_EQ(c(CORVATH_ACTION_COMMAND_FINISHED, p::CommandFinished{std::nullopt, 9}).action.command_finished.exit_code,
            -1);
  EXPECT_EQ(c(CORVATH_ACTION_COMMAND_FINISHED, p::CommandFinished{int16_t{3}, 9}).action.command_finished.duration,
            9u);
  EXPECT_EQ(c(CORVATH_ACTION_SEARCH_TOTAL, p::OptionalCount{}).action.search_total.total, -1);
  EXPECT_EQ(c(CORVATH_ACTION_SEARCH_SELECTED, p::OptionalCount{uint64_t{4}}).action.search_selected.selected, 4);
}

TEST(RuntimeActionToC, KeySequenceAndKeyTable) {
  const corvath_action_s end = c(CORVATH_ACTION_KEY_SEQUENCE, p::KeySequence{});
  EXPECT_FALSE(end.action.key_sequence.active);
  EXPECT_EQ(end.action.key_sequence.key, 0u);
  // All bits above the 21 of a code point are set here; masking 0xFFE00061 has to leave 0x61.
  const corvath_action_s step = c(CORVATH_ACTION_KEY_SEQUENCE,
                                  p::KeySequence{p::KeySequence::Trigger{p::KeySequence::kCodepointKind, 0xFFE00061, 3}});
  EXPECT_TRUE(step.action.key_sequence.active);
  EXPECT_EQ(step.action.key_sequence.key, 0x61u);
  EXPECT_EQ(corvath_c_key_sequence_key(step), 0x61u);
  EXPECT_EQ(corvath_c_key_sequence_mods(step), 3);

  const std::string name = "resize";
  const corvath_action_s on = c(CORVATH_ACTION_KEY_TABLE, p::KeyTable{0, name});
  EXPECT_EQ(on.action.key_table.kind, static_cast<uint32_t>(CORVATH_KEY_TABLE_ACTIVATE));
  // Built from pointer and length, the pair the record carries, without relying on a final NUL.
  EXPECT_EQ(std::string(on.action.key_table.name, on.action.key_table.len), "resize");
  EXPECT_EQ(c(CORVATH_ACTION_KEY_TABLE, p::KeyTable{2, {}}).action.key_table.kind,
            static_cast<uint32_t>(CORVATH_KEY_TABLE_DEACTIVATE_ALL));
  // 7 is neither 0 nor 2, so it falls to the plain deactivation even though a name is given.
  EXPECT_EQ(c(CORVATH_ACTION_KEY_TABLE, p::KeyTable{7, name}).action.key_table.kind,
            static_cast<uint32_t>(CORVATH_KEY_TABLE_DEACTIVATE));
}

TEST(RuntimeActionToC, TextsAndRecords) {
  // Named locals, because the records below keep pointers into them.
  const std::string title = "t", body = "b", url = "https://x";
  const corvath_action_s n = c(CORVATH_ACTION_DESKTOP_NOTIFICATION, p::Notification{title, body});
  EXPECT_STREQ(n.action.desktop_notification.title, "t");
  EXPECT_STREQ(n.action.desktop_notification.body, "b");
  const corvath_action_s o = c(CORVATH_ACTION_OPEN_URL, p::OpenUrl{1, url});
  EXPECT_EQ(o.action.open_url.kind, 1u);
  EXPECT_EQ(corvath_c_url_len(o), url.size());
  const corvath_action_s cc = c(CORVATH_ACTION_COLOR_CHANGE, p::ColorChange{CORVATH_COLOR_KIND_CURSOR, 1, 2, 3});
  // The cursor's kind is a negative constant, so the field must be signed.
  EXPECT_EQ(cc.action.color_change.which, -3);
  EXPECT_EQ(cc.action.color_change.b, 3);
  // 1 << 40 does not fit in 32 bits; a runtime cut to that width would come back as 0.
  const corvath_action_s e = c(CORVATH_ACTION_SHOW_CHILD_EXITED, p::ChildExited{137, 1ULL << 40});
  EXPECT_EQ(corvath_c_child_exit_code(e), 137u);
  EXPECT_EQ(corvath_c_child_runtime(e), 1ULL << 40);
  EXPECT_EQ(corvath_c_progress(c(CORVATH_ACTION_PROGRESS_REPORT, p::Progress{1, std::nullopt})), -1);
  const corvath_action_s link = c(CORVATH_ACTION_MOUSE_OVER_LINK, p::Text{});
  EXPECT_EQ(link.action.mouse_over_link.url, nullptr);
}

TEST(RuntimeActionToC, MismatchedPayloadLeavesZero) {
  // A cell size needs a width and a height; the lone 7 must not end up in either.
  const corvath_action_s a = c(CORVATH_ACTION_CELL_SIZE, p::Unsigned{7});
  corvath_action_u zero;
  std::memset(&zero, 0, sizeof zero);
  // Compares every byte of the union, not just the size member, so it relies on the record being
  // cleared before it is filled.
  EXPECT_EQ(std::memcmp(&a.action, &zero, sizeof zero), 0);
}

TEST(Runtime, SendTargetsAndAnswers) {
  // Static because the callback is a plain function pointer and its lambda cannot capture.
  static corvath_target_s seen{};
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s t, corvath_action_s a) {
    seen = t;
    return a.tag == CORVATH_ACTION_RING_BELL;
  };
  Runtime rt{rc, nullptr};
  // Any non-null address will do: it is only passed along and compared, never read through.
  const auto surface = reinterpret_cast<corvath_surface_t>(&rt);
  EXPECT_TRUE(rt.send(surface, {CORVATH_ACTION_RING_BELL, {}}));
  EXPECT_EQ(seen.tag, CORVATH_TARGET_SURFACE);
  EXPECT_EQ(seen.surface, surface);
  // False here is the callback's own answer; the target it recorded, checked next, shows that it
  // was called.
  EXPECT_FALSE(rt.send(nullptr, {CORVATH_ACTION_QUIT, {}}));
  EXPECT_EQ(seen.tag, CORVATH_TARGET_APP);
  // Without a callback the answer is false, even for the tag that was accepted above.
  Runtime none{};
  EXPECT_FALSE(none.send(nullptr, {CORVATH_ACTION_RING_BELL, {}}));
}

}  // namespace
}  // namespace corvath::app
