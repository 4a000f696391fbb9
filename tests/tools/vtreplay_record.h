#pragma once
// The --record mode of vtreplay (vtreplay_record.cpp): each byte goes to a VT-event recorder and
// then to the terminal's stream, as the inspector path of the terminal I/O does; the recorded
// events are printed after the screen and the replies.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/terminal/terminal.h"

namespace corvath::search {
class VTEventRecorder;
}

namespace vtreplay {

struct RecordArgs {
  bool on = false;
  size_t capacity = 100;
  std::string filter;
  std::string exclude;  // parser action tags separated by ","
};

bool takeRecordOption(int argc, char** argv, int& i, RecordArgs& args, bool& bad);

// The recorder for the arguments; none (with a message) when --record-exclude names an unknown tag.
std::unique_ptr<corvath::search::VTEventRecorder> makeRecorder(const RecordArgs& args);
// One byte to the recorder, with the terminal as its context.
void recordByte(corvath::search::VTEventRecorder& r, char byte, const corvath::Terminal& t);
// "event SEQ KIND ROW,COL TOP,BOTTOM,LEFT,RIGHT TEXT" and "  KEY=VALUE" lines.
void printEvents(const corvath::search::VTEventRecorder& r);

}  // namespace vtreplay
