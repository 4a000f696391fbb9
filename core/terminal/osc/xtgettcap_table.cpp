// The capabilities XTGETTCAP answers, and their replies: ESC "P1+r", the name in upper-case hex,
// "=" and the value in upper-case hex for strings and numbers, ESC "\". Answers come only from
// this constant table, never from terminfo or the environment.

#include "core/terminal/osc/xtgettcap.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace corvath {
namespace {

#define ESC "\x1b"

struct Cap {
  std::string_view name;
  std::string_view value;
  bool boolean = false;
};

// Booleans, numbers, the name and the strings other than the function and cursor keys.
constexpr Cap kCaps[] = {
    {"am", "", true}, {"hs", "", true}, {"km", "", true}, {"AX", "", true}, {"Tc", "", true},
    {"Su", "", true}, {"XT", "", true}, {"npc", "", true}, {"mir", "", true}, {"ccc", "", true},
    {"bce", "", true}, {"mc5i", "", true}, {"msgr", "", true}, {"xenl", "", true},
    {"fullkbd", "", true},
    {"it", "8"}, {"Co", "256"}, {"colors", "256"}, {"RGB", "8"}, {"cols", "80"}, {"lines", "24"},
    {"pairs", "32767"},
    {"TN", "xterm-corvath"},
    {"cr", "\\r"}, {"rc", ESC "8"},
    {"op", ESC "[39;49m"}, {"oc", ESC "]104\\007"},
    {"il", "\\E[%p1%dL"}, {"ht", "\t"},
    {"sc", ESC "7"}, {"el", ESC "[K"},
    {"ed", ESC "[J"}, {"dl", "\\E[%p1%dM"},
    {"ri", ESC "M"}, {"u6", "\\E[%i%d;%dR"},
    {"u7", ESC "[6n"}, {"Sync", "\\E[?2026%?%p1%{1}%-%tl%eh%;"},
    {"u8", "\\E[?%[;0123456789]c"}, {"u9", ESC "[c"},
    {"fd", ESC "[?1004l"}, {"fe", ESC "[?1004h"},
    {"Ss", "\\E[%p1%d q"}, {"Se", ESC "[0 q"},
    {"Ms", "\\E]52;%p1%s;%p2%s\\007"}, {"E3", ESC "[3J"},
    {"BD", ESC "[?2004l"}, {"BE", ESC "[?2004h"},
    {"PS", ESC "[200~"}, {"PE", ESC "[201~"},
    {"XM", "\\E[?1006;1000%?%p1%{1}%=%th%el%;"}, {"xm", "\\E[<%i%p3%d;%p1%d;%p2%d;%?%p4%tM%em%;"},
    {"RV", ESC "[>c"}, {"rv", ESC "\\[[0-9]+;[0-9]+;[0-9]+c"},
    {"XR", ESC "[>0q"}, {"Cmg", "\\E[%i%p1%d;%p2%ds"},
    {"cup", "\\E[%i%p1%d;%p2%dH"}, {"rev", ESC "[7m"},
    {"bel", "\x07"}, {"vpa", "\\E[%i%p1%dd"},
    {"cbt", ESC "[Z"}, {"csr", "\\E[%i%p1%d;%p2%dr"},
    {"cub", "\\E[%p1%dD"}, {"cud", "\\E[%p1%dB"},
    {"tsl", ESC "]2;"}, {"cuf", "\\E[%p1%dC"},
    {"tbc", ESC "[3g"}, {"cuu", "\\E[%p1%dA"},
    {"rin", "\\E[%p1%dT"}, {"dch", "\\E[%p1%dP"},
    {"dim", ESC "[2m"}, {"dl1", ESC "[M"},
    {"dsl", ESC "]2;\\007"}, {"ech", "\\E[%p1%dX"},
    {"rs1", ESC "]" ESC "\\" ESC "c"}, {"el1", ESC "[1K"},
    {"fsl", "\x07"}, {"hpa", "\\E[%i%p1%dG"},
    {"hts", ESC "H"}, {"ich", "\\E[%p1%d@"},
    {"il1", ESC "[L"}, {"ind", "\\n"},
    {"rep", "%p1%c\\E[%p2%{1}%-%db"}, {"home", ESC "[H"},
    {"ich1", ESC "[@"}, {"indn", "\\E[%p1%dS"},
    {"dch1", ESC "[P"}, {"ritm", ESC "[23m"},
    {"rmam", ESC "[?7l"}, {"rmir", ESC "[4l"},
    {"rmkx", ESC "[?1l" ESC ">"}, {"rmso", ESC "[27m"},
    {"rmul", ESC "[24m"}, {"rmxx", ESC "[29m"},
    {"cuu1", ESC "[A"}, {"sgr0", ESC "(B" ESC "[m"},
    {"sitm", ESC "[3m"}, {"smam", ESC "[?7h"},
    {"smir", ESC "[4h"}, {"smkx", ESC "[?1h" ESC "="},
    {"smso", ESC "[7m"}, {"smul", ESC "[4m"},
    {"smxx", ESC "[9m"}, {"cuf1", ESC "[C"},
    {"cud1", "\n"}, {"cub1", "\b"},
    {"bold", ESC "[1m"}, {"Clmg", ESC "[s"},
    {"Smol", ESC "[53m"}, {"Rmol", ESC "[55m"},
    {"Dsmg", ESC "[?69l"}, {"Enmg", ESC "[?69h"},
    {"invis", ESC "[8m"}, {"flash", ESC "[?5h$<100/>" ESC "[?5l"},
    {"Smulx", "\\E[4:%p1%dm"}, {"clear", ESC "[H" ESC "[2J"},
    {"blink", ESC "[5m"}, {"civis", ESC "[?25l"},
    {"cnorm", ESC "[?12l" ESC "[?25h"}, {"smcup", ESC "[?1049h"},
    {"smacs", ESC "(0"}, {"cvvis", ESC "[?12;25h"},
    {"rmcup", ESC "[?1049l"}, {"rmacs", ESC "(B"},
    {"setrgbb", "\\E[48:2:%p1%d:%p2%d:%p3%dm"}, {"setrgbf", "\\E[38:2:%p1%d:%p2%d:%p3%dm"},
    {"xr", ESC "P>\\|[ -~]+a" ESC "\\"},
    {"acsc", "++\\,\\,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"},
    {"sgr", "%?%p9%t\\E(0%e\\E(B%;\\E[0%?%p6%t;1%;%?%p5%t;2%;%?%p2%t;4%;%?%p1%p3%|%t;7%;%?%p4%t;5%;%?%p7%t;8%;m"},
    {"setaf", "\\E[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"},
    {"setab", "\\E[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"},
    {"initc", "\\E]4;%p1%d;rgb\\:%p2%{255}%*%{1000}%/%2.2X/%p3%{255}%*%{1000}%/%2.2X/%p4%{255}%*%{1000}%/%2.2X\\E\\\\"},
    {"Setulc", "\\E[58:2::%p1%{65536}%/%d:%p1%{256}%/%{255}%&%d:%p1%{255}%&%d%;m"},
    {"kcuu1", ESC "OA"}, {"kcud1", ESC "OB"}, {"kcuf1", ESC "OC"}, {"kcub1", ESC "OD"},
    {"khome", ESC "OH"}, {"kend", ESC "OF"}, {"kent", ESC "OM"}, {"kich1", ESC "[2~"},
    {"kdch1", ESC "[3~"}, {"knp", ESC "[6~"}, {"kpp", ESC "[5~"}, {"kbs", "\x7f"},
    {"kcbt", ESC "[Z"}, {"kmous", ESC "[<"}, {"kxIN", ESC "[I"}, {"kxOUT", ESC "[O"},
    {"kind", ESC "[1;2B"}, {"kri", ESC "[1;2A"},
};

#undef ESC

constexpr char kHex[] = "0123456789ABCDEF";

void appendHex(std::string& out, std::string_view bytes) {
  for (const unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
}

struct CapabilityEntry {
  std::string hex_name;
  std::string reply;
};

void add(std::vector<CapabilityEntry>& out, std::string_view name, std::string_view value, bool boolean) {
  CapabilityEntry e;
  appendHex(e.hex_name, name);
  e.reply = "\x1bP1+r" + e.hex_name;
  if (!boolean) {
    e.reply += '=';
    appendHex(e.reply, value);
  }
  e.reply += "\x1b\\";
  out.push_back(std::move(e));
}

std::vector<CapabilityEntry> build() {
  std::vector<CapabilityEntry> t;
  for (const Cap& c : kCaps) add(t, c.name, c.value, c.boolean);
  // The function keys: F1-F12 plain, then with shift, control, control+shift, alt, alt+shift.
  static constexpr std::array<std::string_view, 8> kFCodes = {"15", "17", "18", "19", "20", "21", "23", "24"};
  static constexpr std::array<char, 4> kFLetters = {'P', 'Q', 'R', 'S'};
  static constexpr std::array<char, 5> kGroups = {0, '2', '5', '6', '3'};
  for (int n = 1; n <= 63; ++n) {
    const int group = (n - 1) / 12;
    const int key = (n - 1) % 12;  // F1 is 0
    const char m = group < 5 ? kGroups[static_cast<size_t>(group)] : '4';
    std::string v;
    if (key < 4) {
      v = m == 0 ? std::string("\x1bO") + kFLetters[static_cast<size_t>(key)]
                 : std::string("\x1b[1;") + m + kFLetters[static_cast<size_t>(key)];
    } else {
      v = "\x1b[" + std::string(kFCodes[static_cast<size_t>(key - 4)]);
      if (m != 0) v += std::string(";") + m;
      v += '~';
    }
    add(t, "kf" + std::to_string(n), v, false);
  }
  // Cursor and editing keys with a modifier: the bare name is shift, a digit suffix the modifier.
  static constexpr std::array<std::pair<std::string_view, char>, 6> kArrows = {
      {{"kUP", 'A'}, {"kDN", 'B'}, {"kRIT", 'C'}, {"kLFT", 'D'}, {"kHOM", 'H'}, {"kEND", 'F'}}};
  static constexpr std::array<std::pair<std::string_view, char>, 4> kEdit = {
      {{"kIC", '2'}, {"kDC", '3'}, {"kNXT", '6'}, {"kPRV", '5'}}};
  for (char m = '2'; m <= '7'; ++m) {
    const std::string suffix = m == '2' ? "" : std::string(1, m);
    for (const auto& [name, letter] : kArrows)
      add(t, std::string(name) + suffix, std::string("\x1b[1;") + m + letter, false);
    for (const auto& [name, code] : kEdit)
      add(t, std::string(name) + suffix, std::string("\x1b[") + code + ";" + m + "~", false);
  }
  std::sort(t.begin(), t.end(), [](const CapabilityEntry& a, const CapabilityEntry& b) {
    return a.hex_name.size() != b.hex_name.size() ? a.hex_name.size() < b.hex_name.size()
                                                  : a.hex_name < b.hex_name;
  });
  return t;
}

const std::vector<CapabilityEntry>& table() {
  static const std::vector<CapabilityEntry> t = build();
  return t;
}

}  // namespace

size_t xtgettcapTableSize() { return table().size(); }

std::optional<std::string_view> xtgettcapReply(std::string_view hex_name) {
  if (hex_name.size() < 4 || hex_name.size() > 14) return std::nullopt;
  const std::vector<CapabilityEntry>& t = table();
  const auto it = std::lower_bound(t.begin(), t.end(), hex_name, [](const CapabilityEntry& e, std::string_view n) {
    return e.hex_name.size() != n.size() ? e.hex_name.size() < n.size() : e.hex_name < n;
  });
  if (it == t.end() || it->hex_name != hex_name) return std::nullopt;
  return it->reply;
}

bool writeXtgettcapName(Writer& w, std::string_view name) {
  std::string out = "\x1bP1+r544E=";
  appendHex(out, name);
  out += "\x1b\\";
  return w.write(out);
}

}  // namespace corvath
