/*
 * Holds the chart panes' state for one session and finds chart objects in a workbook. The
 * session's attachment table owns the state, which points back only weakly, so the two do not keep
 * each other alive. Editors are created on demand, and their pending edits are flushed through a
 * callback registered with the session.
 */
#include "FeatureCharts/Core/ChartsState.hpp"

#include "DiduzCore/Model/Workbook.hpp"

namespace FeatureCharts {

namespace {
// Must match the order of both the enum and allInspectorTabs, since one direction indexes by enum
// value and the other by position.
constexpr std::array<std::string_view, 4> tabNames{"data", "style", "axes", "elements"};
}

std::string_view toString(ChartInspectorTab tab) { return tabNames[static_cast<std::size_t>(tab)]; }
std::optional<ChartInspectorTab> inspectorTabFromString(std::string_view raw) {
    for (std::size_t i = 0; i < tabNames.size(); ++i)
        if (tabNames[i] == raw) return allInspectorTabs[i];
    return std::nullopt;
}

ChartsState::ChartsState(const std::shared_ptr<DiduzUI::WorkbookSession>& session) : session_(session) {
    flusher_ = session->addPendingEditFlusher([this] { flushAll(); });
}

ChartsState& ChartsState::of(DiduzUI::WorkbookSession& session) {
    auto self = session.shared_from_this();
    // The returned reference outlives the temporary pointer because the attachment slot keeps its
    // own share.
    return *sessionAssociated<ChartsState>(session, "ChartsState", [&] { return new ChartsState(self); });
}

std::shared_ptr<ChartEditor> ChartsState::editor(const Platform::Uuid& id) {
    auto s = session_.lock();
    if (!s) return nullptr;
    // Requests for the same id share one editor, and so its pending edit.
    auto& slot = editors_[id];
    if (!slot) slot = ChartEditor::object(id, s);
    return slot;
}

void ChartsState::flushAll() {
    for (auto& [id, e] : editors_) e->flush();
}

std::optional<ChartsState::Located> ChartsState::object(const Platform::Uuid& id, const DiduzCore::Workbook& workbook) {
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i)
        for (const auto& o : workbook.sheets[i]->meta().objects)
            if (o.id == id) return Located{static_cast<std::int64_t>(i), o};
    return std::nullopt;
}

std::vector<ChartsState::LocatedChart> ChartsState::charts(const DiduzCore::Workbook& workbook) {
    std::vector<LocatedChart> out;
    for (std::size_t i = 0; i < workbook.sheets.size(); ++i)
        for (const auto& o : workbook.sheets[i]->meta().objects)
            if (auto v = ChartPayload::chart(o)) out.push_back({static_cast<std::int64_t>(i), o, *v});
    return out;
}

}  // namespace FeatureCharts
