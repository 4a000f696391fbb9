/*
 * Turns the recording options into a VT event recorder, feeds it and prints what it kept. Options
 * are gathered into RecordArgs one at a time; makeRecorder then applies the capacity, the filter
 * and the excluded tags, and its result must be checked for null before bytes are passed on.
 * printEvents walks the recorder's ring once the input is done.
 */
#include "tests/tools/vtreplay_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/search/vt_event_recorder.h"
#include "tests/tools/vtreplay_state.h"

namespace vtreplay {

bool takeRecordOption(int argc, char** argv, int& i, RecordArgs& args, bool& bad) {
  const char* a = argv[i];
  if (std::strcmp(a, "--record") == 0) {
    args.on = true;
  } else if (std::strcmp(a, "--record-capacity") == 0) {
    // Yields true with bad set: the option belongs to this mode, but its value is missing.
    if (i + 1 >= argc) return bad = true;
    char* end = nullptr;
    const unsigned long v = std::strtoul(argv[++i], &end, 10);
    // Trailing characters, as in 12x, leave end short of the terminator; an empty value parses as
    // 0 and is refused too.
    if (*end != '\0' || v == 0 || v > corvath::search::VTEventRecorder::max_events) bad = true;
    args.capacity = v;
  } else if (std::strcmp(a, "--record-filter") == 0) {
    if (i + 1 >= argc) return bad = true;
    args.filter = argv[++i];
  } else if (std::strcmp(a, "--record-exclude") == 0) {
    if (i + 1 >= argc) return bad = true;
    args.exclude = argv[++i];
  } else {
    return false;
  }
  return true;
}

std::unique_ptr<corvath::search::VTEventRecorder> makeRecorder(const RecordArgs& args) {
  using corvath::Parser;
  auto r = std::make_unique<corvath::search::VTEventRecorder>(args.capacity);
  r->setFilter(args.filter);
  std::string_view rest = args.exclude;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    // Without a comma, substr takes the whole rest. For "x,y" the name is x, and two characters
    // are then dropped to leave y.
    const std::string_view name = rest.substr(0, comma);
    bool found = false;
    // Tags are compared by name up to apc_end, so a tag with a higher value would not be found.
    for (unsigned t = 0; t <= static_cast<unsigned>(Parser::Action::Tag::apc_end); ++t) {
      const auto tag = static_cast<Parser::Action::Tag>(t);
      if (name == corvath::search::parserActionTagName(tag)) {
        r->excluded_actions |= corvath::search::VTEventRecorder::actionBit(tag);
        found = true;
      }
    }
    if (!found) {
      std::fprintf(stderr, "vtreplay: unknown action tag %.*s\n", static_cast<int>(name.size()),
                   name.data());
      return nullptr;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return r;
}

void recordByte(corvath::search::VTEventRecorder& r, char byte, const corvath::Terminal& t) {
  // The view points at the by-value parameter, so it is valid only during this call.
  r.nextSlice(std::string_view(&byte, 1), &t);
}

void printEvents(const corvath::search::VTEventRecorder& r) {
  const auto& ring = r.events();
  for (size_t i = 0; i < ring.size(); ++i) {
    const corvath::search::VTEvent& e = ring.at(i);
    std::printf("event %llu %s %u,%u %u,%u,%u,%u %s\n", static_cast<unsigned long long>(e.sequence),
                corvath::search::vtEventKindName(e.kind), unsigned{e.cursor.y},
                unsigned{e.cursor.x}, unsigned{e.scroll_region.top},
                unsigned{e.scroll_region.bottom}, unsigned{e.scroll_region.left},
                unsigned{e.scroll_region.right}, escaped(e.text).c_str());
    for (const auto& [k, v] : e.metadata.entries)
      std::printf("  %s=%s\n", escaped(k).c_str(), escaped(v).c_str());
  }
}

}  // namespace vtreplay
