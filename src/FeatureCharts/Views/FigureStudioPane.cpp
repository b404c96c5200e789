#include "FeatureCharts/Views/FigureStudioPane.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "DiduzCharts/Figure/FigureRenderer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "FeatureCharts/Core/ChartStructure.hpp"
#include "FeatureCharts/Core/ChartsState.hpp"
#include "FeatureCharts/Render/ChartExporter.hpp"
#include "FeatureCharts/Views/ChartImage.hpp"
#include "Platform/AtomicFile.hpp"

namespace FeatureCharts {

using DiduzCharts::FigureSpec;

FigureViewState& FigureViewState::of(DiduzUI::WorkbookSession& session) {
    return *sessionAssociated<FigureViewState>(session, "FigureViewState", [] { return new FigureViewState(); });
}

void FigureStudioPane::layOut(FigureSpec& figure) {
    const auto n = static_cast<std::int64_t>(figure.panels.size());
    figure.cols = std::max<std::int64_t>(1, std::min<std::int64_t>(n, 2));
    figure.rows = std::max<std::int64_t>(1, (n + figure.cols - 1) / figure.cols);
    for (std::int64_t i = 0; i < n; ++i) {
        auto& p = figure.panels[static_cast<std::size_t>(i)];
        p.row = i / figure.cols, p.col = i % figure.cols, p.rowSpan = 1, p.colSpan = 1;
    }
    figure.width = 300.0 * static_cast<double>(figure.cols);
    figure.height = 220.0 * static_cast<double>(figure.rows);
}

FigureStudioPane::FigureStudioPane(DiduzUI::WorkbookSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("figure-studio");
    (void)FigureViewState::of(session);
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    auto* back = new QPushButton("Back to Sheet", this);
    title_ = new QLineEdit(this);
    title_->setObjectName("figure-title");
    title_->setPlaceholderText("Figure title");
    format_ = new QComboBox(this);
    format_->setObjectName("figure-export-format");
    format_->addItems({"PDF", "PNG", "SVG"});
    auto* saveButton = new QPushButton("&Save Figure", this);
    saveButton->setObjectName("figure-save");
    auto* exportButton = new QPushButton("E&xport\u2026", this);
    exportButton->setObjectName("figure-export");
    bar->addWidget(back);
    bar->addWidget(title_, 1);
    bar->addWidget(format_);
    bar->addWidget(exportButton);
    bar->addWidget(saveButton);
    column->addLayout(bar);
    auto* body = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    charts_ = new QComboBox(this);
    charts_->setObjectName("figure-chart-choice");
    auto* add = new QPushButton("&Add Panel", this);
    add->setObjectName("figure-add-panel");
    panels_ = new QListWidget(this);
    panels_->setObjectName("figure-panels");
    auto* remove = new QPushButton("&Remove", this);
    auto* up = new QPushButton("Up", this);
    auto* down = new QPushButton("Down", this);
    left->addWidget(charts_);
    left->addWidget(add);
    left->addWidget(panels_, 1);
    auto* order = new QHBoxLayout();
    order->addWidget(remove);
    order->addWidget(up);
    order->addWidget(down);
    left->addLayout(order);
    body->addLayout(left);
    preview_ = new QLabel(this);
    preview_->setObjectName("figure-preview");
    preview_->setAlignment(Qt::AlignCenter);
    preview_->setMinimumSize(320, 240);
    body->addWidget(preview_, 1);
    tabs_ = new ChartInspectorTabs(panelTarget(), this);
    tabs_->setFixedWidth(320);
    body->addWidget(tabs_);
    column->addLayout(body, 1);

    connect(back, &QPushButton::clicked, this, [this] { session_.studioPane.set(std::nullopt); });
    connect(add, &QPushButton::clicked, this, [this] {
        const QString id = charts_->currentData().toString();
        if (auto uuid = Platform::Uuid::fromString(id.toStdString())) addPanel(*uuid);
    });
    connect(remove, &QPushButton::clicked, this, [this] { removeSelectedPanel(); });
    connect(up, &QPushButton::clicked, this, [this] { moveSelectedPanel(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveSelectedPanel(1); });
    connect(panels_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (refreshing_) return;
        auto& draft = ChartsState::of(session_).figureDraft.get();
        if (draft && row >= 0 && row < static_cast<int>(draft->panels.size()))
            ChartsState::of(session_).figureSelectedPanel.set(draft->panels[static_cast<std::size_t>(row)].id);
    });
    connect(title_, &QLineEdit::editingFinished, this, [this] {
        const std::string t = title_->text().toStdString();
        editDraft([&](FigureSpec& f) { f.title = t; });
    });
    connect(format_, &QComboBox::currentIndexChanged, this, [this](int i) {
        FigureViewState::of(session_).exportChoiceID = i == 0 ? "pdf" : i == 1 ? "png" : "svg";
    });
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString ext = QString::fromStdString(FigureViewState::of(session_).exportChoiceID);
        const QString path = QFileDialog::getSaveFileName(this, "Export Figure", "Figure." + ext);
        if (!path.isEmpty()) exportTo(path);
    });
    charts_->setFocus();
    ChartsState& state = ChartsState::of(session);
    auto again = [this](const auto&) { refresh(); };
    watches_.push_back(state.figureDraft.observe(again));
    watches_.push_back(state.figureSelectedPanel.observe(again));
    refresh();
}

void FigureStudioPane::editDraft(const std::function<void(FigureSpec&)>& f) {
    ChartsState& state = ChartsState::of(session_);
    FigureSpec draft = state.figureDraft.get().value_or(FigureSpec{});
    f(draft);
    state.figureDraft.set(draft);
}

SpecTarget FigureStudioPane::panelTarget() {
    DiduzUI::WorkbookSession* s = &session_;
    auto selected = [s]() -> std::optional<std::size_t> {
        ChartsState& state = ChartsState::of(*s);
        const auto& d = state.figureDraft.get();
        const auto& id = state.figureSelectedPanel.get();
        if (!d || !id) return std::nullopt;
        for (std::size_t i = 0; i < d->panels.size(); ++i)
            if (d->panels[i].id == *id) return i;
        return std::nullopt;
    };
    SpecTarget t;
    t.spec = [s, selected]() -> std::optional<ChartSpec> {
        auto i = selected();
        if (!i) return std::nullopt;
        return ChartsState::of(*s).figureDraft.get()->panels[*i].chart;
    };
    auto edit = [this, selected](const std::string&, const SpecTarget::Mutation& m) {
        auto i = selected();
        if (!i) return;
        editDraft([&](FigureSpec& f) { m(f.panels[*i].chart); });
    };
    t.apply = edit;
    t.live = edit;
    t.sheetName = [s] { return s->diduz().name(); };
    t.workbook = [s]() -> const DiduzCore::Workbook* { return &s->workbook(); };
    return t;
}

bool FigureStudioPane::addPanel(const Platform::Uuid& chartObject) {
    auto found = ChartsState::object(chartObject, session_.workbook());
    if (!found) return false;
    auto value = ChartPayload::chart(found->object);
    if (!value) return false;
    DiduzCharts::FigurePanel panel;
    panel.chart = value->spec;
    const Platform::Uuid id = panel.id;
    editDraft([&](FigureSpec& f) {
        f.panels.push_back(panel);
        layOut(f);
    });
    ChartsState::of(session_).figureSelectedPanel.set(id);
    return true;
}

void FigureStudioPane::removeSelectedPanel() {
    const auto id = ChartsState::of(session_).figureSelectedPanel.get();
    if (!id) return;
    editDraft([&](FigureSpec& f) {
        std::erase_if(f.panels, [&](const auto& p) { return p.id == *id; });
        layOut(f);
    });
    ChartsState::of(session_).figureSelectedPanel.set(std::nullopt);
}

void FigureStudioPane::moveSelectedPanel(int offset) {
    const auto id = ChartsState::of(session_).figureSelectedPanel.get();
    if (!id) return;
    editDraft([&](FigureSpec& f) {
        for (std::size_t i = 0; i < f.panels.size(); ++i)
            if (f.panels[i].id == *id) {
                const auto j = static_cast<std::int64_t>(i) + offset;
                if (j < 0 || j >= static_cast<std::int64_t>(f.panels.size())) return;
                std::swap(f.panels[i], f.panels[static_cast<std::size_t>(j)]);
                break;
            }
        layOut(f);
    });
}

bool FigureStudioPane::save() {
    ChartsState& state = ChartsState::of(session_);
    const auto& draft = state.figureDraft.get();
    if (!draft || draft->panels.empty()) {
        session_.statusMessage.set(std::string("Add a chart to the figure first."));
        return false;
    }
    ChartStructure::install(session_.engine());
    if (const auto id = state.figureObjectID.get())
        if (auto found = ChartsState::object(*id, session_.workbook()); found && found->diduz == session_.diduzIndex()) {
            DiduzCore::DiduzObject updated = found->object;
            const std::string text = draft->encoded();
            updated.payload = DiduzCore::DiduzObject::bytes(text);
            updated.width = draft->width, updated.height = draft->height;
            session_.updateObject(updated, "Edit Figure");
            session_.statusMessage.set(std::string("Figure saved"));
            return true;
        }
    FigureSpec figure = *draft;
    figure.id = Platform::Uuid::random();
    const auto [x, y] = session_.suggestedObjectOrigin();
    const std::string base = figure.title.empty() ? "Figure" : figure.title;
    DiduzCore::DiduzObject object = figure.diduzObject(ChartInsertion::uniqueName(base, session_.diduz()), x, y);
    session_.addObject(object);
    const auto& objects = session_.diduz().meta().objects;
    if (std::none_of(objects.begin(), objects.end(), [&](const auto& o) { return o.id == object.id; })) return false;
    state.figureObjectID.set(object.id);
    state.figureDraft.set(figure);
    session_.statusMessage.set(std::string("Figure saved"));
    return true;
}

bool FigureStudioPane::exportTo(const QString& path) {
    const auto& draft = ChartsState::of(session_).figureDraft.get();
    const auto format = exportFormatFromString(QFileInfo(path).suffix().toLower().toStdString());
    if (!draft || !format) return false;
    std::vector<ChartSpec> specs;
    for (const auto& p : draft->panels) specs.push_back(p.chart);
    const ChartSnapshot snap = ChartSnapshot::captureLocked(specs, session_.workbook(), session_.engine().lock());
    auto bytes = ChartExporter::data(*draft, snap, *format, draft->exportPreset.dpi,
                                     ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), snap.date1904()));
    if (!bytes || bytes->empty()) {
        session_.statusMessage.set(std::string("Nothing to export."));
        return false;
    }
    try {
        Platform::writeFileAtomically(path.toStdString(), std::span<const std::uint8_t>(*bytes));
        session_.statusMessage.set("Exported " + QFileInfo(path).fileName().toStdString());
        return true;
    } catch (const std::exception& e) {
        session_.statusMessage.set(std::string("Export failed: ") + e.what());
        return false;
    }
}

void FigureStudioPane::refresh() {
    refreshing_ = true;
    ChartsState& state = ChartsState::of(session_);
    const QString keep = charts_->currentData().toString();
    charts_->clear();
    for (const auto& c : ChartsState::charts(session_.workbook()))
        charts_->addItem(QString::fromStdString(c.object.name), QString::fromStdString(c.object.id.string()));
    if (const int i = charts_->findData(keep); i >= 0) charts_->setCurrentIndex(i);
    panels_->clear();
    const auto& draft = state.figureDraft.get();
    if (draft) {
        if (!title_->hasFocus()) title_->setText(QString::fromStdString(draft->title));
        for (std::size_t i = 0; i < draft->panels.size(); ++i) {
            const auto& p = draft->panels[i];
            const std::string label = DiduzCharts::panelLabel(draft->panelLabelStyle, static_cast<std::int64_t>(i));
            panels_->addItem(QString::fromStdString(label + " " + ChartPayload::name(p.chart)));
            if (state.figureSelectedPanel.get() == std::optional(p.id)) panels_->setCurrentRow(static_cast<int>(i));
        }
        std::vector<ChartSpec> specs;
        for (const auto& p : draft->panels) specs.push_back(p.chart);
        auto snap = std::make_shared<const ChartSnapshot>(
            ChartSnapshot::captureLocked(specs, session_.workbook(), session_.engine().lock()));
        RenderJob job{*draft, snap, ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), snap->date1904())};
        const auto scene = job.scene({draft->width, draft->height});
        const double fit = std::min({1.0, (preview_->width() - 8) / draft->width, (preview_->height() - 8) / draft->height});
        const double s = fit > 0.1 ? fit : 1.0;
        preview_->setPixmap(QPixmap::fromImage(drawScene(scene, draft->width * s, draft->height * s, devicePixelRatioF())));
    } else {
        preview_->setText("Add charts to build a figure.");
    }
    tabs_->refresh();
    refreshing_ = false;
}

}  // namespace FeatureCharts
