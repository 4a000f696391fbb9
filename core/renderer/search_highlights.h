#pragma once
// Search matches in the viewport: the search thread reports matches as page rows and columns;
// here they become each viewport row's highlighted column ranges, the selected match (kind 1)
// ahead of the others (kind 0) so that it wins where they overlap.
//
// Threads: the renderer thread, on its snapshot.

#include <optional>
#include <vector>

#include "core/search/sliding_window.h"
#include "core/terminal/render/render_state.h"

namespace corvath::renderer {

// Replaces every row's highlights. Rows whose highlights change are marked dirty; true when any
// did.
bool applySearchHighlights(RenderState& state, const std::vector<search::Highlight>& matches,
                           const std::optional<search::Highlight>& selected);

}  // namespace corvath::renderer
