#include "core/terminal/osc/color_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

using Lines = std::vector<std::string>;

// A request as text: "set p1 ff0000", "query d10", "reset s2", "reset_palette".
std::string describeRequest(const ColorRequest& r) {
  static constexpr const char* kKinds[] = {"set", "query", "reset", "reset_palette", "reset_special"};
  std::string out = kKinds[static_cast<int>(r.kind)];
  if (r.kind == ColorRequest::Kind::reset_palette || r.kind == ColorRequest::Kind::reset_special)
    return out;
  static constexpr char kTargets[] = {'p', 's', 'd'};
  out += ' ';
  out += kTargets[static_cast<int>(r.target.kind)];
  out += std::to_string(r.target.value);
  if (r.kind == ColorRequest::Kind::set) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x%02x%02x", r.color.r, r.color.g, r.color.b);
    out += ' ';
    out += buf;
  }
  return out;
}

Lines parseColorRequest(OscParser& p, const std::string& body) {
  p.reset();
  p.nextSlice(body);
  OscCommand* cmd = p.end(0x07);
  if (!cmd) return {"none"};
  EXPECT_EQ(cmd->tag, OscCommand::Tag::color_operation);
  Lines out;
  for (size_t i = 0; i < cmd->color_operation.requests.size(); ++i)
    out.push_back(describeRequest(cmd->color_operation.requests.at(i)));
  return out;
}

TEST(ColorRequests, EachNumberReadsItsTokens) {
  struct Case {
    std::string body;
    Lines want;
  } cases[] = {
      {"4;1;?;2;?", {"query p1", "query p2"}},
      {"4;1;rgb:ff/00/00;2", {"set p1 ff0000"}},
      {"4;1;notacolour;2;?", {}},
      {"4;;;1;;red;;", {"set p1 ff0000"}},
      {"4;257;?", {"query s1"}},
      {"4;260;#010203", {"set s4 010203"}},
      {"4;261;red;1;?", {}},
      {"4;512;red", {}},
      {"4;x;red", {}},
      {"4;255; blue ", {"set p255 0000ff"}},
      {"4", {}},
      {"5;0;?;4;red;5;?", {"query s0", "set s4 ff0000"}},
      {"10;?;?", {"query d10", "query d11"}},
      {"10;;?", {"query d10"}},
      {"12;?", {"query d12"}},
      {"19;?;?", {"query d19"}},
      {"17;red;?;blue", {"set d17 ff0000", "query d18", "set d19 0000ff"}},
      {"10;red;zz;?", {"set d10 ff0000"}},
      {"104", {"reset_palette"}},
      {"104;", {"reset_palette"}},
      {"104;x", {"reset_palette"}},
      {"104;1;x;2;258;999", {"reset p1", "reset p2", "reset s2"}},
      {"105", {"reset_special"}},
      {"105;1;9;4", {"reset s1", "reset s4"}},
      {"105;9", {"reset_special"}},
      {"110", {"reset d10"}},
      {"110;", {"reset d10"}},
      {"110;;;", {"reset d10"}},
      {"112;x", {}},
      {"119", {"reset d19"}},
  };
  OscParser p;
  for (const auto& c : cases) EXPECT_EQ(parseColorRequest(p, c.body), c.want) << c.body;
}

TEST(ColorRequests, ListsPastTheInlineRequestsKeepTheirOrder) {
  OscParser p;
  std::string body = "104";
  Lines want;
  for (int i = 0; i < 200; ++i) {
    body += ";" + std::to_string(i);
    want.push_back("reset p" + std::to_string(i));
  }
  EXPECT_EQ(parseColorRequest(p, body), want);
}

// Fails every allocation after the first `ok` ones.
class FailingAllocator : public Allocator {
 public:
  explicit FailingAllocator(int ok) : ok_(ok) {}
  void* alloc(size_t len, size_t align) override {
    if (ok_-- <= 0) return nullptr;
    return generalAllocator().alloc(len, align);
  }
  void free(void* p, size_t len, size_t align) override { generalAllocator().free(p, len, align); }

 private:
  int ok_;
};

TEST(ColorRequests, AnAllocationFailureGivesAnEmptyListAndAnInfoLine) {
  testing::LogCapture log({true, false});
  FailingAllocator a(0);
  OscParser::Options o;
  o.allocator = &a;
  OscParser p(o);
  EXPECT_EQ(parseColorRequest(p, "4;1;?;2;?"), (Lines{"query p1", "query p2"}));
  EXPECT_EQ(parseColorRequest(p, "4;1;?;2;?;3;?"), Lines{});
  EXPECT_EQ(log.stderrLines(),
            (Lines{"info(osc_color): failed to parse OSC 4 color request err=error.OutOfMemory "
                   "data=1;?;2;?;3;?"}));
}

TEST(ColorRequests, ReportFormRepeatsEachChannel) {
  std::string out;
  StringWriter w(out);
  ASSERT_TRUE(writeRgbReport(Rgb{0x12, 0xAB, 0x00}, w));
  EXPECT_EQ(out, "rgb:1212/abab/0000");
}

}  // namespace
}  // namespace corvath
