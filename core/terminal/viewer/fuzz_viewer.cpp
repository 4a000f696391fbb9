// Arbitrary control-mode text through the notification parser into a viewer that has already
// followed a session, as a program in a pane would send it. Afterwards the viewer must have kept
// within its bounds: panes, cells, queued commands, cursors on their screens.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/support/log.h"
#include "core/terminal/viewer/control_parser.h"
#include "core/terminal/viewer/viewer.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using corvath::viewer::Viewer;
  corvath::log::setSwitches({false, false});
  std::unique_ptr<Viewer> viewer = Viewer::init();
  require(viewer != nullptr);
  corvath::control::Parser parser(1 << 20);
  auto feed = [&](std::string_view bytes) {
    for (char c : bytes) {
      corvath::control::Parser::Error err = corvath::control::Parser::Error::none;
      if (auto n = parser.put(static_cast<uint8_t>(c), err)) {
        for (const Viewer::Action& a : viewer->handleNotification(*n))
          if (a.tag == Viewer::Action::Tag::command) require(!a.command.empty() && a.command.back() == '\n');
      }
    }
  };
  feed("%begin 1 1 0\n%end 1 1 0\n%session-changed $1 s\n");
  feed(std::string_view(reinterpret_cast<const char*>(data), size));

  require(viewer->panes().size() <= corvath::viewer::kMaxPanes);
  require(viewer->queue().size() <= corvath::viewer::kMaxQueuedCommands);
  uint64_t cells = 0;
  for (const auto& [id, pane] : viewer->panes().entries()) {
    const corvath::Terminal& t = *pane.terminal;
    cells += uint64_t{t.cols} * t.rows;
    require(t.cols <= corvath::viewer::kMaxPaneSide && t.rows <= corvath::viewer::kMaxPaneSide);
    require(t.screen().cursor.x < t.cols && t.screen().cursor.y < t.rows);
  }
  require(cells <= corvath::viewer::kMaxTotalCells);
  return 0;
}
