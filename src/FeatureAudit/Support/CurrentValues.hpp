#pragma once

// How the feature's panes read a workbook that a background pass may be calculating: `fn` runs inside the
// engine's read section when no pass is in flight, and nothing runs (the pane keeps its last result and
// shows it as "Calculating…") while one is; the session's invalidation after the pass publishes makes the
// pane ask again. Nothing here recalculates or waits for a pass, so a pane never freezes the window, and a
// volatile formula (which keeps the engine pending for ever) does not turn every rebuild into a pass.
// Main thread.

#include <optional>
#include <type_traits>

#include "DiduzUI/Session/WorkbookSession.hpp"

namespace FeatureAudit {

template <class F>
auto withCurrentValues(DiduzUI::WorkbookSession& session, F&& fn) -> std::optional<std::invoke_result_t<F&>> {
    if (session.isCalculating.get()) return std::nullopt;
    return session.read(fn);
}

}  // namespace FeatureAudit
