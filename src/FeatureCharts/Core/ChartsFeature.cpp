/*
 * Connects charts and figures to the workspace and routes the user's open, insert and export
 * requests. Registration runs once per workspace and hands it closures that receive the session on
 * each call, so no session is captured here. The open functions pass their target through the
 * session's shared chart state and then name the studio pane to show. Most routes first make sure
 * that the structure observer is on the session's engine.
 */
#include "FeatureCharts/Core/ChartsFeature.hpp"

#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureCharts/Core/ChartBuilder.hpp"
#include "FeatureCharts/Core/ChartStructure.hpp"
#include "FeatureCharts/Core/ChartXLSX.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Render/ChartExporter.hpp"
#include "FeatureCharts/Render/ChartRenderCache.hpp"

namespace FeatureCharts::ChartsFeature {

using DiduzUI::WorkbookSession;
using DiduzUI::WorkspaceAction;
using DiduzUI::WorkspacePane;

// Cheap to repeat, because the install step returns at once when its key is present; the entry
// points below rely on that.
void attach(WorkbookSession& session) { ChartStructure::install(session.engine()); }

void openViewer(const DiduzCore::SheetObject& object, WorkbookSession& session) {
    attach(session);
    ChartsState& state = ChartsState::of(session);
    state.viewerObjectID.set(object.id);
    const auto found = ChartsState::object(object.id, session.workbook());
    // An object no longer found in the workbook falls back to the sheet the session is on.
    state.viewerSheet.set(found ? found->sheet : session.sheetIndex());
    // Set last, so that the object and sheet are already in place when the pane changes.
    session.studioPane.set(std::string(viewerPaneID));
}

void openFigureStudio(const std::optional<DiduzCore::SheetObject>& object, WorkbookSession& session) {
    attach(session);
    ChartsState& state = ChartsState::of(session);
    std::optional<DiduzCharts::FigureSpec> figure = object ? DiduzCharts::FigureSpec::fromSheetObject(*object) : std::nullopt;
    // A readable figure becomes the draft, together with the id of its object. Without one, a
    // draft that has no object id is kept, so reopening the studio does not discard a figure not
    // yet tied to an object. A draft that does have an id is cleared along with it.
    if (figure) {
        state.figureDraft.set(figure);
        state.figureObjectID.set(object->id);
    } else if (!(state.figureDraft.get() && !state.figureObjectID.get())) {
        state.figureDraft.set(std::nullopt);
        state.figureObjectID.set(std::nullopt);
    }
    // Cleared in every case, since the selected panel may belong to the figure edited before.
    state.figureSelectedPanel.set(std::nullopt);
    session.studioPane.set(std::string(figurePaneID));
}

void registerAll(DiduzUI::Workspace& workspace, Builders b) {
    ChartXLSX::install();
    auto draw = [](const DiduzCore::SheetObject& o, WorkbookSession& s, cairo_t* cr, double w, double h, bool dark) {
        ChartRenderCache::shared().draw(o, s, cr, w, h, dark);
    };
    workspace.registerRenderer(std::string(ChartSpec::objectKind), {draw, openViewer});
    workspace.registerRenderer(std::string(FigureSpec::objectKind),
                               {draw, [](const DiduzCore::SheetObject& o, WorkbookSession& s) { openFigureStudio(o, s); }});
    // Wraps a pane builder so that the observer is installed before the pane is built. An unset
    // builder gives a null pane, because calling an empty std::function would throw. The builder
    // is captured by value, as the closure outlives this function.
    auto attached = [](auto builder) {
        return [builder](WorkbookSession& s) -> std::unique_ptr<DiduzUI::PaneView> {
            attach(s);
            return builder ? builder(s) : nullptr;
        };
    };
    using P = WorkspacePane::Placement;
    workspace.registerPane(WorkspacePane::make(std::string(inspectorPaneID), "Chart", "chart.bar.xaxis", P::inspector, 20,
                                               attached(b.inspector)));
    workspace.registerPane(WorkspacePane::make(std::string(viewerPaneID), "Chart Viewer", "chart.xyaxis.line", P::studio, 20,
                                               attached(b.viewer)));
    workspace.registerPane(WorkspacePane::make(std::string(figurePaneID), "Zelk Figure Studio", "rectangle.3.group", P::studio,
                                               21, attached(b.figure)));
    namespace K = DiduzUI::KeyModifier;
    // Copied out of the parameter, which is gone once this function returns, while the action
    // keeps its closure.
    auto picker = b.presentPicker;
    workspace.registerAction({"charts.insert", "Chart\u2026", "chart.bar.xaxis", WorkspaceAction::Group::insert, 20,
                              WorkspaceAction::Shortcut{"k", K::option}, [picker](WorkbookSession& s) {
                                  attach(s);
                                  if (picker) picker(s);
                              }});
    int position = 0;
    for (const auto& q : ChartBuilder::quickKinds) {
        // The action id uses the enum's raw name and the title uses the display name, so rewording
        // a title leaves the id alone. Positions start at 21, right after the picker's 20, which
        // puts the third quick kind at 23.
        const std::string raw(DiduzCharts::EnumNames<ChartKind>::names[static_cast<std::size_t>(q.kind)]);
        workspace.registerAction({"charts.insert." + raw, std::string(ChartPayload::kindName(q.kind)) + " Chart",
                                  std::string(ChartPayload::kindSymbol(q.kind)), WorkspaceAction::Group::insert,
                                  21 + position++, WorkspaceAction::Shortcut{std::string(q.key), K::option},
                                  [kind = q.kind](WorkbookSession& s) {
                                      attach(s);
                                      (void)ChartInsertion::quickInsert(kind, s);
                                  }});
    }
    workspace.registerAction({"charts.figure", "Figure\u2026", "rectangle.3.group", WorkspaceAction::Group::insert, 28,
                              std::nullopt, [](WorkbookSession& s) { openFigureStudio(std::nullopt, s); }});
    auto exportAll = b.exportAllPanel;
    workspace.registerAction({"charts.exportAll", "Export All Charts\u2026", "square.and.arrow.up.on.square",
                              WorkspaceAction::Group::tools, 40, std::nullopt, [exportAll](WorkbookSession& s) {
                                  // Tested before the panel opens, so a workbook without charts
                                  // gets a status message instead of a dialog with nothing to
                                  // export.
                                  if (!ChartExporter::hasCharts(s.workbook())) {
                                      s.statusMessage.set(std::string(ChartExporter::noCharts));
                                      return;
                                  }
                                  if (exportAll) exportAll(s);
                              }});
    // Covers sessions in which no chart pane or action is ever used: charts already in their
    // workbooks still follow row, column and sheet edits.
    workspace.sessionObservers.push_back([](const std::shared_ptr<WorkbookSession>& s) { attach(*s); });
}

}  // namespace FeatureCharts::ChartsFeature
