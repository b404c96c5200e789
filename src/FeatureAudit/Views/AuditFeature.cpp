/*
 * Plugs the audit feature into a workspace and opens its dialogs. Registration installs the string
 * tables, then the hooks for sessions, cell entry, validation and conditional effects, and last
 * turns two local lists of rows into panes and actions. The rows hold untranslated titles that are
 * translated as they are registered, so the string tables have to be in place by then. Pane
 * factories and action handlers are wrapped so that the session is noted in the shared
 * SessionRegistry before their own code runs. Several actions go through the same dialog ids that
 * outside callers can use.
 */
#include "FeatureAudit/Views/AuditFeature.hpp"

#include <algorithm>

#include <QFile>
#include <QLocale>

#include <nlohmann/json.hpp>

#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAudit/Auditor/AuditorModel.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Rules/ConditionalEffectsAdapter.hpp"
#include "FeatureAudit/Rules/RuleActions.hpp"
#include "FeatureAudit/Tables/TableActions.hpp"
#include "FeatureAudit/Validation/ValidationAdapter.hpp"
#include "FeatureAudit/Views/AuditorPane.hpp"
#include "FeatureAudit/Views/DependencyPane.hpp"
#include "FeatureAudit/Views/FormulaPane.hpp"
#include "FeatureAudit/Views/NamesDialog.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"
#include "FeatureAudit/Views/RuleEditorSheet.hpp"
#include "FeatureAudit/Views/RulesPane.hpp"
#include "FeatureAudit/Views/FilterPopover.hpp"
#include "FeatureAudit/Views/TableDialogs.hpp"
#include "FeatureAudit/Views/TablePane.hpp"
#include "FeatureAudit/Views/ValidationPane.hpp"

// The string tables live in this static library; a resource not referenced by name would be dropped by
// the linker, so it is registered explicitly (outside any namespace, as Qt's macro requires).
static void initAuditResources() { Q_INIT_RESOURCE(strings); }

namespace FeatureAudit::AuditFeature {

using DiduzUI::WorkbookSession;
using DiduzUI::WorkspaceAction;
using DiduzUI::WorkspacePane;
using Placement = WorkspacePane::Placement;
using Group = WorkspaceAction::Group;

namespace {

std::unique_ptr<DiduzUI::PaneView> wrap(QWidget* widget) { return std::make_unique<DiduzUI::WidgetPaneView>(widget); }

void showInspector(WorkbookSession& s, std::string_view id) {
    s.inspectorPane.set(std::string(id));
    s.invalidate(false);
}

// A row's views point at string literals and the ID constants, which last as long as the program,
// so rows can be copied without owning any text. The title is the key given to T, not the text
// shown.
struct PaneRow {
    std::string_view id, title, symbol;
    Placement placement;
    int order;
    std::function<QWidget*(WorkbookSession&)> make;
};

// An empty shortcut means that the action has none. The perform function need not note its
// session, since the loop in registerFeature wraps it in one that does.
struct ActionRow {
    std::string_view id, title, symbol;
    Group group;
    int order;
    std::optional<WorkspaceAction::Shortcut> shortcut;
    std::function<void(WorkbookSession&)> perform;
};

}  // namespace

// Passes the installer a loader and the desktop's languages in Qt's order of preference. The
// loader answers one language tag at a time with a table, or with null when it has none to offer;
// for de-DE it opens :/FeatureAudit/de-DE.json. The resources are registered first, as no such
// path can be opened before that.
void installLocalization() {
    initAuditResources();
    std::vector<std::string> languages;
    for (const QString& l : QLocale::system().uiLanguages()) languages.push_back(l.toStdString());
    AuditLocalization::install(
        [](std::string_view language) -> std::shared_ptr<const AuditLocalization::Table> {
            // A string_view need not end in a zero byte, so its length is passed along with the
            // pointer.
            QFile file(QStringLiteral(":/FeatureAudit/%1.json").arg(QString::fromUtf8(language.data(), static_cast<qsizetype>(language.size()))));
            // A language without an embedded file ends here.
            if (!file.open(QIODevice::ReadOnly)) return nullptr;
            const QByteArray bytes = file.readAll();
            auto table = std::make_shared<AuditLocalization::Table>();
            table->language = std::string(language);
            try {
                const auto j = nlohmann::json::parse(bytes.begin(), bytes.end());
                // Entries whose value is not a string are skipped, so a stray number or nested
                // object costs its own entry and not the table: get would throw on it, and the
                // catch would drop everything read so far.
                for (auto it = j.begin(); it != j.end(); ++it)
                    if (it.value().is_string()) table->strings.emplace(it.key(), it.value().get<std::string>());
            } catch (const nlohmann::json::exception&) {
                return nullptr;  // a damaged table: the keys show instead
            }
            return table;
        },
        languages);
}

// The ids are tried group by group and a match returns at once, so reaching the end means that the
// id is unknown. Except for names, the matching inspector pane is shown before the dialog opens.
void present(std::string_view dialog, WorkbookSession& session) {
    SessionRegistry::shared().note(session);
    if (dialog == "names") return NamesDialog::present(session);
    using Type = RuleEditorModel::RuleType;
    // Each id only chooses the type that a new rule starts with: rule-bar gives dataBar, for
    // example. The empty optional passed below says that no existing rule is being edited.
    const std::pair<std::string_view, Type> editors[] = {
        {"rule", Type::cellValue}, {"rule-scale", Type::colorScale3}, {"rule-icons", Type::iconSet}, {"rule-bar", Type::dataBar}};
    for (const auto& [id, type] : editors)
        if (dialog == id) {
            showInspector(session, ID::rules);
            return RuleEditorSheet::present(session, std::nullopt, type);
        }
    if (dialog == "rule-edit") {
        // The rule under the active cell, first in priority order (then list order); a new rule without one.
        showInspector(session, ID::rules);
        // order yields indices into this list, so the same list must serve both the ordering and
        // the lookup. With the order 2, 0, 1 and the active cell inside rules 2 and 0, rule 2 is
        // taken and the search stops.
        const auto rules = RuleActions::rules(session);
        const auto active = session.selection().active;
        std::optional<DiduzCore::ConditionalFormat> editing;
        for (std::size_t i : RuleActions::order(rules))
            if (std::ranges::any_of(rules[i].ranges, [&](const DiduzCore::RangeRef& r) { return r.contains(active); })) {
                editing = rules[i];
                break;
            }
        return RuleEditorSheet::present(session, editing, Type::cellValue);
    }
    const std::pair<std::string_view, void (*)(WorkbookSession&)> tableDialogs[] = {
        {"table", CreateTableDialog::present},
        {"sort", SortDialog::present},
        {"dedupe", RemoveDuplicatesDialog::present},
        {"filter", FilterPopover::present}};
    for (const auto& [id, open] : tableDialogs)
        if (dialog == id) {
            showInspector(session, ID::table);
            return open(session);
        }
}

// Call this once per workspace: a second call would append a second session observer and register
// the panes and actions again.
void registerFeature(DiduzUI::Workspace& workspace) {
    installLocalization();
    // Every window's session is known to the feature from its start: the grid's effects and drop-downs
    // find their window through it; its tables read from a file are drawn as their switches say.
    workspace.sessionObservers.push_back([](const std::shared_ptr<WorkbookSession>& s) {
        SessionRegistry::shared().note(*s);
        TableActions::adoptFileLooks(s->engine());
    });
    workspace.validator = std::make_shared<ValidationAdapter>();
    // The result is dropped, so the code that enters the text is not told whether a table grew.
    workspace.entryGrowth = [](DiduzCore::CalcEngine& engine, std::int64_t sheet, DiduzCore::CellRef cell, const std::string& text) {
        (void)TableActions::growForEntry(engine, sheet, cell, text);
    };
    workspace.effectsProvider = std::make_shared<ConditionalEffectsAdapter>();
    // The order numbers start afresh in each placement, which is why 40 appears three times. The
    // auditor and the findings are the same class; its flag picks the full or the compact layout.
    const std::vector<PaneRow> panes = {
        {ID::auditor, "Model Auditor", "checklist", Placement::studio, 40,
         [](WorkbookSession& s) -> QWidget* { return new AuditorPane(s, false); }},
        {ID::dependencies, "Dependency Graph", "point.3.connected.trianglepath.dotted", Placement::studio, 41,
         [](WorkbookSession& s) -> QWidget* { return new DependencyPane(s); }},
        {ID::findings, "Audit Findings", "checklist", Placement::bottom, 40,
         [](WorkbookSession& s) -> QWidget* { return new AuditorPane(s, true); }},
        {ID::formula, "Formula Intelligence", "sparkle.magnifyingglass", Placement::inspector, 40,
         [](WorkbookSession& s) -> QWidget* { return new FormulaPane(s); }},
        {ID::rules, "Conditional Formatting", "paintbrush.pointed", Placement::inspector, 41,
         [](WorkbookSession& s) -> QWidget* { return new RulesPane(s); }},
        {ID::validation, "Data Validation", "checkmark.shield", Placement::inspector, 42,
         [](WorkbookSession& s) -> QWidget* { return new ValidationPane(s); }},
        {ID::table, "Table and Data", "tablecells", Placement::inspector, 43,
         [](WorkbookSession& s) -> QWidget* { return new TablePane(s); }},
    };
    // The row list is local and gone when this function returns, so the lambda takes its own copy
    // of make.
    for (const auto& p : panes)
        workspace.registerPane(WorkspacePane::localized(
            std::string(p.id), T(p.title), std::string(p.symbol), p.placement, p.order, [make = p.make](WorkbookSession& s) {
                SessionRegistry::shared().note(s);
                return wrap(make(s));
            }));

    namespace K = DiduzUI::KeyModifier;
    // These helpers build handlers that keep the id as a view, so they may only be given text that
    // lasts as long as the action, such as a literal or an ID constant.
    auto inspector = [](std::string_view id) { return [id](WorkbookSession& s) { showInspector(s, id); }; };
    auto dialog = [](std::string_view id) { return [id](WorkbookSession& s) { present(id, s); }; };
    // A preset is applied at once, with no dialog in between; the rules pane is brought up
    // beforehand.
    auto preset = [](RulePresets::Preset p) {
        return [p](WorkbookSession& s) {
            showInspector(s, ID::rules);
            RuleActions::applyPreset(p, s);
        };
    };
    const std::vector<ActionRow> actions = {
        {"audit.run", "Audit Workbook", "checklist", Group::analyze, 40, WorkspaceAction::Shortcut{"a", K::option},
         [](WorkbookSession& s) {
             s.studioPane.set(std::string(ID::auditor));
             auto model = AuditorModel::model(s);
             // Triggering the action again during a run only brings the pane forward; the run goes
             // on undisturbed.
             if (!model->isRunning()) model->run(s, Audit::AuditOptions());
             s.invalidate(false);
         }},
        {"audit.dependencies", "Dependency Graph", "point.3.connected.trianglepath.dotted", Group::analyze, 41, std::nullopt,
         [](WorkbookSession& s) {
             s.studioPane.set(std::string(ID::dependencies));
             s.invalidate(false);
         }},
        {"audit.formula", "Explain Formula", "sparkle.magnifyingglass", Group::analyze, 42, std::nullopt, inspector(ID::formula)},
        {"audit.table.create", "Convert to Table…", "tablecells", Group::data, 40, WorkspaceAction::Shortcut{"t", 0},
         dialog("table")},
        {"audit.filter", "Filter…", "line.3.horizontal.decrease.circle", Group::data, 41, std::nullopt, dialog("filter")},
        {"audit.filter.clear", "Clear Filters", "line.3.horizontal.decrease.circle.fill", Group::data, 42, std::nullopt,
         [](WorkbookSession& s) { DataActions::clearFilters(s); }},
        {"audit.sort", "Sort…", "arrow.up.arrow.down", Group::data, 43, std::nullopt, dialog("sort")},
        {"audit.duplicates.remove", "Remove Duplicates…", "square.on.square.dashed", Group::data, 44, std::nullopt,
         dialog("dedupe")},
        {"audit.missing", "Find Missing Values", "questionmark.square.dashed", Group::data, 45, std::nullopt,
         inspector(ID::table)},
        {"audit.validation", "Data Validation…", "checkmark.shield", Group::data, 46, std::nullopt, inspector(ID::validation)},
        {"audit.names", "Named Ranges…", "tag", Group::data, 47, WorkspaceAction::Shortcut{"n", K::option},
         [](WorkbookSession& s) { NamesDialog::present(s); }},
        {"audit.cf.duplicates", "Highlight Duplicates", "square.on.square", Group::data, 50, std::nullopt, preset(RulePresets::Preset::duplicates)},
        {"audit.cf.colorScale", "Colour Scale", "paintpalette", Group::data, 51, std::nullopt, preset(RulePresets::Preset::colorScale)},
        {"audit.cf.dataBars", "Data Bars", "chart.bar.fill", Group::data, 52, std::nullopt, preset(RulePresets::Preset::dataBars)},
        {"audit.cf.top10", "Top 10", "trophy", Group::data, 53, std::nullopt, preset(RulePresets::Preset::top10)},
        {"audit.cf.new", "New Conditional Format…", "paintbrush.pointed", Group::data, 54, std::nullopt,
         [](WorkbookSession& s) { present("rule", s); }},
        {"audit.cf.manage", "Manage Conditional Formats", "list.bullet.rectangle", Group::data, 55, std::nullopt,
         inspector(ID::rules)},
    };
    for (const auto& a : actions) {
        WorkspaceAction action;
        action.id = std::string(a.id);
        action.title = T(a.title);
        action.systemImage = std::string(a.symbol);
        action.group = a.group;
        action.order = a.order;
        action.shortcut = a.shortcut;
        action.perform = [perform = a.perform](WorkbookSession& s) {
            SessionRegistry::shared().note(s);
            perform(s);
        };
        workspace.registerAction(std::move(action));
    }
}

}  // namespace FeatureAudit::AuditFeature
