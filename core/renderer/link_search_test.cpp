#include "core/renderer/link_search.h"

#include <gtest/gtest.h>

#include "core/config/config.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::renderer {
namespace {

struct Harness {
  explicit Harness(std::string_view text) {
    Terminal::Options o;
    o.cols = 20;
    o.rows = 3;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    stream.nextSlice(text);
    EXPECT_EQ(state.update(terminal), RenderState::Error::none);
    state.applyPendingRanges();
    config::Config cfg = config::Config::makeDefault();
    EXPECT_EQ(cfg.finalize(), config::Error::None);
    EXPECT_EQ(config::RendererDerivedConfig::init(cfg, derived), config::Error::None);
  }
  ~Harness() { state.deinit(); }
  // The linked cells of `row` as a string of '^' and ' '.
  std::string marks(const PointerState& p, uint16_t row = 0) {
    LinkCellSet set;
    EXPECT_TRUE(addRegexLinks(derived.links, state, p, set));
    std::string out;
    for (uint16_t x = 0; x < 20; ++x) out += set.contains(x, row) ? '^' : ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  RenderState state;
  config::RendererDerivedConfig derived;
};

TEST(LinkSearch, HoverWithModifiersAndAlways) {
  Harness h("go http://a.io now\r\nhttp://b.io");
  ASSERT_FALSE(h.derived.links.empty());
  const uint16_t super = 0x8;
  // The default entry shows the link under the pointer while exactly super is held.
  EXPECT_EQ(h.marks({std::pair<uint16_t, uint16_t>{5, 0}, super}), "   ^^^^^^^^^^^");
  EXPECT_EQ(h.marks({std::pair<uint16_t, uint16_t>{5, 0}, super}, 1), "");
  EXPECT_EQ(h.marks({std::pair<uint16_t, uint16_t>{5, 0}, 0}), "");
  EXPECT_EQ(h.marks({std::pair<uint16_t, uint16_t>{5, 0}, super | 0x1}), "");
  EXPECT_EQ(h.marks({std::pair<uint16_t, uint16_t>{1, 0}, super}), "");
  EXPECT_EQ(h.marks({std::nullopt, super}), "");
  // An always entry marks every match wherever the pointer is.
  h.derived.links[0].highlight.kind = kLinkAlways;
  EXPECT_EQ(h.marks({std::nullopt, 0}), "   ^^^^^^^^^^^");
  EXPECT_EQ(h.marks({std::nullopt, 0}, 1), "^^^^^^^^^^^");
}

TEST(LinkSearch, CatastrophicPatternFailsInsteadOfStalling) {
  Harness h("aaaaaaaaaaaaaaaaaaa\r\naaaaaaaaaaaaaaaaaaa\r\naaaaaaaaaaaaaaaaaab");
  // Nested repetition against a long run with no match: exponential backtracking.
  config::Config cfg = config::Config::makeDefault();
  cfg.link.links = {{"(a|a)+$", 0, {kLinkAlways, 0}}};
  ASSERT_EQ(cfg.finalize(), config::Error::None);
  config::RendererDerivedConfig d;
  ASSERT_EQ(config::RendererDerivedConfig::init(cfg, d), config::Error::None);
  LinkCellSet set;
  EXPECT_FALSE(addRegexLinks(d.links, h.state, {std::nullopt, 0}, set));
}

TEST(LinkSearch, ViewportTextFollowsWrapsAndGraphemes) {
  // Twenty-two characters wrap onto the next row; the e with its combining accent is one cell.
  Harness h("abcdefghijklmnopqrstuv\r\ne\xcc\x81x");
  const ViewportText v = viewportText(h.state);
  ASSERT_EQ(v.text.size(), v.cells.size());
  const size_t second = v.text.find("uv");
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(v.text.substr(19, 2), "tu");  // no newline after the wrapped row
  EXPECT_EQ(v.cells[second], (std::pair<uint16_t, uint16_t>{0, 1}));
  const size_t accent = v.text.find("e\xcc\x81x");
  ASSERT_NE(accent, std::string::npos);
  EXPECT_EQ(v.cells[accent + 2], (std::pair<uint16_t, uint16_t>{0, 2}));
  EXPECT_EQ(v.cells[accent + 3], (std::pair<uint16_t, uint16_t>{1, 2}));
}

}  // namespace
}  // namespace corvath::renderer
