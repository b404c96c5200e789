#include "FeatureCharts/Views/ChartInspectorPane.hpp"

#include <QPushButton>
#include <QVBoxLayout>

#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Render/ChartRenderCache.hpp"
#include "FeatureCharts/Views/ChartPickerDialog.hpp"

namespace FeatureCharts {

namespace {
std::shared_ptr<ChartEditor> selectedEditor(DiduzUI::WorkbookSession& s) {
    auto o = s.selectedObject();
    if (!o || o->kind != ChartSpec::objectKind) return nullptr;
    return ChartsState::of(s).editor(o->id);
}
}  // namespace

SpecTarget ChartInspectorPane::editorTarget(DiduzUI::WorkbookSession& session) {
    DiduzUI::WorkbookSession* s = &session;
    SpecTarget t;
    t.spec = [s]() -> std::optional<ChartSpec> {
        auto e = selectedEditor(*s);
        if (!e || !e->value()) return std::nullopt;
        return e->spec();
    };
    t.apply = [s](const std::string& label, const SpecTarget::Mutation& m) {
        if (auto e = selectedEditor(*s)) e->apply(label, m);
    };
    t.live = [s](const std::string& label, const SpecTarget::Mutation& m) {
        if (auto e = selectedEditor(*s)) e->live(label, m);
    };
    t.pinned = [s] {
        auto e = selectedEditor(*s);
        return e && e->pinTheme();
    };
    t.setPinned = [s](bool on) {
        if (auto e = selectedEditor(*s)) e->applyValue("Pin Theme", [on](ChartValue& v) { v.pinTheme = on; });
    };
    t.sheetName = [s] { return s->diduz().name(); };
    t.workbook = [s]() -> const DiduzCore::Workbook* { return &s->workbook(); };
    return t;
}

ChartInspectorPane::ChartInspectorPane(DiduzUI::WorkbookSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("chart-inspector");
    auto* column = new QVBoxLayout(this);
    name_ = new QLabel(this);
    name_->setObjectName("chart-inspector-name");
    QFont f = name_->font();
    f.setBold(true);
    name_->setFont(f);
    column->addWidget(name_);
    auto* picker = new QPushButton("Insert Chart\u2026", this);
    picker->setObjectName("chart-inspector-picker");
    connect(picker, &QPushButton::clicked, this, [this] { ChartPickerDialog::present(session_); });
    column->addWidget(picker);
    empty_ = new QLabel("Select a chart to edit it.", this);
    column->addWidget(empty_);
    tabs_ = new ChartInspectorTabs(editorTarget(session), this);
    column->addWidget(tabs_, 1);
    ChartsState& state = ChartsState::of(session);
    tabs_->setCurrentIndex(static_cast<int>(state.inspectorTab.get()));
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
        if (i >= 0 && i < 4) ChartsState::of(session_).inspectorTab.set(allInspectorTabs[static_cast<std::size_t>(i)]);
    });
    watches_.push_back(session.selectedObjectID.observe([this](const auto&) { refresh(); }));
    watches_.push_back(session.addListener([this] { refresh(); }));
    refresh();
}

void ChartInspectorPane::refresh() {
    auto o = session_.selectedObject();
    const bool chart = o && o->kind == ChartSpec::objectKind;
    name_->setText(chart ? QString::fromStdString(o->name) : QString("Chart"));
    name_->setToolTip(chart ? QString::fromStdString(ChartRenderCache::shared().accessibilityDescription(*o, session_)) : QString());
    empty_->setVisible(!chart);
    tabs_->setVisible(chart);
    if (chart) tabs_->refresh();
}

}  // namespace FeatureCharts
