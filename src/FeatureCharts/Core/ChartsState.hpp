#pragma once

// The per-window state of the chart panes, found from the session alone: the inspector's tab, the chart
// the viewer shows, the figure being edited in the figure studio, a hover point the panes share, and the
// chart editors. One instance per class and session lives in the session's attachment table and goes
// with the session. Main thread only.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DiduzCharts/Figure/FigureSpec.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"

namespace FeatureCharts {

// In the order of the inspector's tabs. The settings of the chart's own kind sit in the Style tab, where
// data labels are placed in the Elements tab.
enum class ChartInspectorTab { data, style, axes, elements };
inline constexpr std::array<ChartInspectorTab, 4> allInspectorTabs{ChartInspectorTab::data, ChartInspectorTab::style,
                                                                   ChartInspectorTab::axes, ChartInspectorTab::elements};
std::string_view toString(ChartInspectorTab tab);
std::optional<ChartInspectorTab> inspectorTabFromString(std::string_view raw);

// One instance of T per session: made by `make` on the first request, kept in the session's attachment
// table under T's name.
template <class T, class Make>
std::shared_ptr<T> sessionAssociated(DiduzUI::WorkbookSession& session, const std::string& name, Make make) {
    std::shared_ptr<void>& slot = session.attachment("FeatureCharts." + name);
    if (!slot) slot = std::shared_ptr<T>(make());
    return std::static_pointer_cast<T>(slot);
}

class ChartsState {
  public:
    explicit ChartsState(const std::shared_ptr<DiduzUI::WorkbookSession>& session);
    static ChartsState& of(DiduzUI::WorkbookSession& session);

    DiduzUI::Property<ChartInspectorTab> inspectorTab{ChartInspectorTab::data};
    DiduzUI::Property<std::optional<Platform::Uuid>> viewerObjectID;
    DiduzUI::Property<std::int64_t> viewerSheet{0};
    DiduzUI::Property<std::optional<DiduzCharts::FigureSpec>> figureDraft;
    DiduzUI::Property<std::optional<Platform::Uuid>> figureObjectID;
    DiduzUI::Property<std::optional<Platform::Uuid>> figureSelectedPanel;
    DiduzUI::Property<std::optional<std::pair<double, double>>> previewHover;

    // Null once the session is gone.
    std::shared_ptr<ChartEditor> editor(const Platform::Uuid& id);
    // Flushes every editor's pending edit.
    void flushAll();
    std::shared_ptr<DiduzUI::WorkbookSession> session() const { return session_.lock(); }

    struct Located {
        std::int64_t sheet;
        DiduzCore::SheetObject object;
    };
    struct LocatedChart {
        std::int64_t sheet;
        DiduzCore::SheetObject object;
        ChartValue value;
    };
    static std::optional<Located> object(const Platform::Uuid& id, const DiduzCore::Workbook& workbook);
    static std::vector<LocatedChart> charts(const DiduzCore::Workbook& workbook);

  private:
    std::weak_ptr<DiduzUI::WorkbookSession> session_;
    std::map<Platform::Uuid, std::shared_ptr<ChartEditor>> editors_;
    DiduzUI::Subscription flusher_;
};

}  // namespace FeatureCharts
