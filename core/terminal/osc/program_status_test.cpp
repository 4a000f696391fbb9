// OSC 7501: queries, the report grammar's limits and errors, and the base64 texts.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/osc/osc_parser.h"
#include "core/terminal/osc/program_status.h"

namespace corvath {
namespace {

using Lines = std::vector<std::string>;

std::string statusB64(std::string_view s, bool pad) {
  static constexpr char kAlpha[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= s.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(s[i])) << 16 | uint32_t(uint8_t(s[i + 1])) << 8 | uint8_t(s[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out.push_back(kAlpha[(v >> k) & 63]);
  }
  const size_t r = s.size() - i;
  if (r == 1) {
    const uint32_t v = uint32_t(uint8_t(s[i])) << 16;
    out += {kAlpha[v >> 18], kAlpha[(v >> 12) & 63]};
    if (pad) out += "==";
  } else if (r == 2) {
    const uint32_t v = uint32_t(uint8_t(s[i])) << 16 | uint32_t(uint8_t(s[i + 1])) << 8;
    out += {kAlpha[v >> 18], kAlpha[(v >> 12) & 63], kAlpha[(v >> 6) & 63]};
    if (pad) out += "=";
  }
  return out;
}

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

std::string invalid(std::string_view err) {
  return "warning(osc_program_status): invalid OSC 7501 report err=error." + std::string(err);
}

TEST(ProgramStatusParser, ReportsAndErrors) {
  const std::string nine = "a/b/c/d/e/f/g/h/i";
  struct Case {
    std::string payload;
    std::optional<ProgramState> state;
    Lines log;
  } cases[] = {
      {"state=working", ProgramState::working, {}},
      {"state=Working", std::nullopt, {invalid("InvalidState")}},
      {"state=clear", ProgramState::clear, {}},
      {"state=idle:state=done", ProgramState::done, {}},
      {"state=idle:state=done!", ProgramState::idle, {}},
      {"app=x", std::nullopt, {invalid("InvalidState")}},
      {"?:x", std::nullopt, {invalid("InvalidState")}},
      {std::string(17, 'k') + "=1:state=idle", std::nullopt, {invalid("TooLong")}},
      {std::string(16, 'k') + "=1:state=idle", ProgramState::idle, {}},
      {"id=a/b.c_d+e-f:state=idle", ProgramState::idle, {}},
      {"id= a/b :state=idle", ProgramState::idle, {}},
      {"id=a//b:state=idle", std::nullopt, {invalid("InvalidId")}},
      {"id=:state=idle", std::nullopt, {invalid("InvalidId")}},
      {"id=/a:state=idle", std::nullopt, {invalid("InvalidId")}},
      {"id=a b:state=idle", std::nullopt, {invalid("InvalidId")}},
      {"id=" + nine + ":state=idle", std::nullopt, {invalid("TooLong")}},
      {"id=" + std::string(33, 'a') + ":state=idle", std::nullopt, {invalid("TooLong")}},
      {"app=" + std::string(33, 'a') + ":state=idle", std::nullopt, {invalid("TooLong")}},
      {"title=" + std::string(257, 'A') + ":state=idle", std::nullopt, {invalid("TooLong")}},
      {"title=" + statusB64("Build", true) + ":state=done", ProgramState::done, {}},
      {"title=" + statusB64("Build", false) + ":state=done", ProgramState::done, {}},
      {"title=" + statusB64(std::string(192, 'x'), true) + ":state=done", ProgramState::done, {}},
      {"title=" + statusB64(std::string(193, 'x'), true) + ":state=done", std::nullopt, {invalid("TooLong")}},
      {"title=" + statusB64("a\x07", true) + ":state=done", std::nullopt, {invalid("InvalidText")}},
      {"title=" + statusB64("\xFF", true) + ":state=done", std::nullopt, {invalid("InvalidText")}},
      {"title=abc!:state=done", ProgramState::done, {}},
      {"title=A:state=done", std::nullopt, {invalid("InvalidText")}},
      {"title=A=BC:state=done", std::nullopt, {invalid("InvalidText")}},
      // 2732 characters: 2049 bytes unpadded, 2047 with two padding characters.
      {"msg=" + repeat("YWFh", 683) + ":state=idle", std::nullopt, {invalid("TooLong")}},
      {"msg=" + repeat("YWFh", 682) + "YQ==:state=idle", ProgramState::idle, {}},
      {"msg=" + std::string(2733, 'Q') + ":state=idle", std::nullopt, {invalid("TooLong")}},
      {"noeq:state=error", ProgramState::error, {}},
  };
  OscParser p;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 60));
    testing::LogCapture log({true, false});
    p.reset();
    p.nextSlice("7501;" + c.payload);
    OscCommand* cmd = p.end(0x07);
    EXPECT_EQ(log.stderrLines(), c.log);
    if (!c.state) {
      EXPECT_EQ(cmd, nullptr);
      continue;
    }
    ASSERT_NE(cmd, nullptr);
    ASSERT_EQ(cmd->tag, OscCommand::Tag::program_status);
    EXPECT_FALSE(cmd->program_status.query);
    EXPECT_EQ(cmd->program_status.report.state, *c.state);
    EXPECT_EQ(cmd->program_status.report.text, c.payload);
  }
}

TEST(ProgramStatusParser, QueryAndPayloadLimit) {
  OscParser p;
  for (const uint8_t t : {uint8_t{0x07}, uint8_t{0x1B}}) {
    p.reset();
    p.nextSlice("7501;?");
    OscCommand* cmd = p.end(t);
    ASSERT_NE(cmd, nullptr);
    EXPECT_TRUE(cmd->program_status.query);
    EXPECT_EQ(cmd->program_status.terminator, t == 0x07 ? Terminator::bel : Terminator::st);
  }
  p.reset();
  p.nextSlice("7501");
  EXPECT_EQ(p.end(0x07), nullptr);

  // 4087 bytes are parsed; 4088 are too long.
  const std::string ok = "state=idle:x=" + std::string(4087 - 13, 'a');
  p.reset();
  p.nextSlice("7501;" + ok);
  ASSERT_NE(p.end(0x07), nullptr);
  testing::LogCapture log({true, false});
  p.reset();
  p.nextSlice("7501;" + ok + "a");
  EXPECT_EQ(p.end(0x07), nullptr);
  EXPECT_EQ(log.stderrLines(), Lines{"warning(osc_program_status): OSC 7501 sequence too long len=4088"});
}

TEST(ProgramStatusText, SizesAndPadding) {
  std::array<uint8_t, kProgramStatusTextMax> buf;
  struct Case {
    std::string text;
    std::optional<std::string> out;
    ProgramStatusError error;
  } cases[] = {
      {"", "", {}},
      {"aGk=", "hi", {}},
      {"aGk", "hi", {}},
      {"aA==", "h", {}},
      {"aA", "h", {}},
      {"a", std::nullopt, ProgramStatusError::InvalidText},
      {"aGk==", std::nullopt, ProgramStatusError::InvalidText},
      {"aG=k", std::nullopt, ProgramStatusError::InvalidText},
      {"aG k", std::nullopt, ProgramStatusError::InvalidText},
      {std::string(2732, 'Q'), std::nullopt, ProgramStatusError::TooLong},
      {std::string(2732, 'Q') + "QQ==", std::nullopt, ProgramStatusError::TooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    const DecodedText d = decodeProgramStatusText(c.text, buf);
    EXPECT_EQ(d.ok, c.out.has_value());
    if (c.out)
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(buf.data()), d.len), *c.out);
    else
      EXPECT_EQ(d.error, c.error);
  }
}

}  // namespace
}  // namespace corvath
