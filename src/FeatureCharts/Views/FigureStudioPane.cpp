#include "FeatureCharts/Views/FigureStudioPane.hpp"

#include <algorithm>
#include <cmath>

#include <QFileDialog>
#include <QInputDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "DiduzCharts/Figure/FigureTemplates.hpp"
#include "FeatureCharts/Core/FigureStyles.hpp"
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

double FigureViewState::zoomedIn(double zoom) { return std::clamp(zoom * 1.25, minZoom, maxZoom); }
double FigureViewState::zoomedOut(double zoom) { return std::clamp(zoom / 1.25, minZoom, maxZoom); }

namespace {

// The built-in template whose page the figure still has: its width, columns, gutters and margin.
const DiduzCharts::FigureTemplate* pageTemplate(const FigureSpec& f) {
    auto same = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); };
    for (const auto& t : DiduzCharts::FigureTemplates::all()) {
        const FigureSpec& p = t.figure;
        if (f.cols == p.cols && same(f.width, p.width) && same(f.hGutter, p.hGutter) &&
            same(f.vGutter, p.vGutter) && same(f.margin, p.margin))
            return &t;
    }
    return nullptr;
}

// The template's grid and size, with more rows of the same height where the panels need them.
void shapeLike(FigureSpec& figure, const FigureSpec& page, std::size_t panels) {
    const auto cols = std::max<std::int64_t>(1, page.cols);
    const auto pageRows = std::max<std::int64_t>(1, page.rows);
    const auto rows = std::max(pageRows, (static_cast<std::int64_t>(panels) + cols - 1) / cols);
    figure.cols = cols;
    figure.rows = rows;
    figure.width = page.width;
    figure.height = rows == pageRows
                        ? page.height
                        : page.height * static_cast<double>(rows) / static_cast<double>(pageRows);
}

}  // namespace

void FigureStudioPane::layOut(FigureSpec& figure) {
    const auto n = static_cast<std::int64_t>(figure.panels.size());
    if (const auto* t = pageTemplate(figure)) {
        shapeLike(figure, t->figure, figure.panels.size());
    } else {
        figure.cols = std::max<std::int64_t>(1, std::min<std::int64_t>(n, 2));
        figure.rows = std::max<std::int64_t>(1, (n + figure.cols - 1) / figure.cols);
        figure.width = 300.0 * static_cast<double>(figure.cols);
        figure.height = 220.0 * static_cast<double>(figure.rows);
    }
    for (std::int64_t i = 0; i < n; ++i) {
        auto& p = figure.panels[static_cast<std::size_t>(i)];
        p.row = i / figure.cols, p.col = i % figure.cols, p.rowSpan = 1, p.colSpan = 1;
    }
}

FigureStudioPane::FigureStudioPane(DiduzUI::WorkbookSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("figure-studio");
    (void)FigureViewState::of(session);
    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    title_ = new QLineEdit(this);
    title_->setObjectName("figure-title");
    title_->setPlaceholderText("Figure title");
    title_->setAccessibleName("Figure title");
    format_ = new QComboBox(this);
    format_->setObjectName("figure-export-format");
    format_->setAccessibleName("Export format");
    format_->addItems({"PDF", "PNG", "SVG"});
    auto* saveButton = new QPushButton("&Save Figure", this);
    saveButton->setObjectName("figure-save");
    auto* exportButton = new QPushButton("E&xport\u2026", this);
    exportButton->setObjectName("figure-export");
    // The chart library's page shapes: a template lays the panels out as it does and takes the figure's
    // size, grid and typography; "Two columns" is the studio's own layout.
    template_ = new QComboBox(this);
    template_->setObjectName("figure-template");
    template_->setAccessibleName("Figure template");
    template_->addItem("Two columns", QString());
    for (const auto& t : DiduzCharts::FigureTemplates::all()) {
        template_->addItem(QString::fromStdString(t.name), QString::fromStdString(t.id));
        template_->setItemData(template_->count() - 1, QString::fromStdString(t.summary), Qt::ToolTipRole);
    }
    connect(template_, &QComboBox::activated, this, [this](int i) { applyTemplate(template_->itemData(i).toString().toStdString()); });
    style_ = new QComboBox(this);
    style_->setObjectName("figure-style");
    style_->setAccessibleName("Figure style");
    connect(style_, &QComboBox::activated, this, [this](int i) {
        if (i > 0) applyStyle(style_->itemText(i).toStdString());
    });
    auto* saveStyleButton = new QPushButton("Save Style\u2026", this);
    saveStyleButton->setObjectName("figure-save-style");
    connect(saveStyleButton, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, "Save Figure Style", "Style name:", QLineEdit::Normal,
                                                   QString::fromStdString(FigureViewState::of(session_).styleName), &ok);
        if (ok && !name.trimmed().isEmpty()) saveStyle(name.trimmed().toStdString());
    });
    bar->addWidget(title_, 1);
    bar->addWidget(template_);
    bar->addWidget(style_);
    bar->addWidget(saveStyleButton);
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
    // The preview, its zoom controls and the figure's notes.
    auto* middle = new QVBoxLayout();
    auto* zoomRow = new QHBoxLayout();
    fit_ = new QPushButton("Fit", this);
    fit_->setObjectName("figure-fit");
    fit_->setCheckable(true);
    fit_->setToolTip("Fit the figure to the pane");
    zoomOut_ = new QPushButton(QStringLiteral("−"), this);
    zoomOut_->setObjectName("figure-zoom-out");
    zoomOut_->setAccessibleName("Zoom Out");
    zoomOut_->setToolTip("Zoom Out");
    zoomIn_ = new QPushButton("+", this);
    zoomIn_->setObjectName("figure-zoom-in");
    zoomIn_->setAccessibleName("Zoom In");
    zoomIn_->setToolTip("Zoom In");
    for (auto* b : {zoomOut_, zoomIn_}) b->setFixedWidth(b->fontMetrics().height() * 2);
    zoomLabel_ = new QLabel(this);
    zoomLabel_->setObjectName("figure-zoom");
    zoomLabel_->setMinimumWidth(zoomLabel_->fontMetrics().horizontalAdvance("400%") + 8);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    zoomRow->addStretch(1);
    zoomRow->addWidget(fit_);
    zoomRow->addWidget(zoomOut_);
    zoomRow->addWidget(zoomLabel_);
    zoomRow->addWidget(zoomIn_);
    middle->addLayout(zoomRow);
    preview_ = new QLabel();
    preview_->setObjectName("figure-preview");
    preview_->setAlignment(Qt::AlignCenter);
    previewScroll_ = new QScrollArea(this);
    previewScroll_->setObjectName("figure-preview-scroll");
    previewScroll_->setAlignment(Qt::AlignCenter);
    previewScroll_->setMinimumSize(320, 240);
    previewScroll_->setWidget(preview_);
    middle->addWidget(previewScroll_, 1);
    auto* notesTitle = new QLabel("Notes", this);
    notesTitle->setObjectName("figure-notes-title");
    middle->addWidget(notesTitle);
    notes_ = new QPlainTextEdit(this);
    notes_->setObjectName("figure-notes");
    notes_->setAccessibleName("Figure notes");
    notes_->setPlaceholderText("Notes on this figure: what it shows, where its data comes from, what is left to do.");
    notes_->setTabChangesFocus(true);
    notes_->setFixedHeight(notes_->fontMetrics().lineSpacing() * 4 + 12);
    notes_->setPlainText(QString::fromStdString(FigureViewState::of(session).noteText));
    middle->addWidget(notes_);
    body->addLayout(middle, 1);
    tabs_ = new ChartInspectorTabs(panelTarget(), this);
    // As wide as the inspector's tabs at their default width, narrower when the studio is narrow (beside a
    // wide inspector) so that the column stays inside the pane; the compact tab strip still shows every tab.
    tabs_->setMinimumWidth(268);
    tabs_->setMaximumWidth(320);
    tabs_->setSizePolicy(QSizePolicy::Preferred, tabs_->sizePolicy().verticalPolicy());
    body->addWidget(tabs_);
    column->addLayout(body, 1);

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
    connect(fit_, &QPushButton::clicked, this, [this] { fitPreview(); });
    connect(zoomIn_, &QPushButton::clicked, this, [this] { zoomBy(1); });
    connect(zoomOut_, &QPushButton::clicked, this, [this] { zoomBy(-1); });
    connect(notes_, &QPlainTextEdit::textChanged, this, [this] { FigureViewState::of(session_).noteText = notes_->toPlainText().toStdString(); });
    connect(exportButton, &QPushButton::clicked, this, [this] {
        const QString ext = QString::fromStdString(FigureViewState::of(session_).exportChoiceID);
        const QString path = QFileDialog::getSaveFileName(this, "Export Figure", "Figure." + ext);
        if (!path.isEmpty()) exportTo(path);
    });
    showStyles();
    charts_->setFocus();
    ChartsState& state = ChartsState::of(session);
    auto again = [this](const auto&) { refresh(); };
    watches_.push_back(state.figureDraft.observe(again));
    watches_.push_back(state.figureSelectedPanel.observe(again));
    refresh();
}

void FigureStudioPane::zoomBy(int steps) {
    FigureViewState& view = FigureViewState::of(session_);
    // Leaving fit starts from the scale the preview is shown at, so the first step is from what is seen.
    double zoom = view.fit ? previewScale_ : view.zoom;
    for (int i = 0; i < std::abs(steps); ++i) zoom = steps > 0 ? FigureViewState::zoomedIn(zoom) : FigureViewState::zoomedOut(zoom);
    view.zoom = zoom;
    view.fit = false;
    refresh();
}

void FigureStudioPane::fitPreview() {
    FigureViewState::of(session_).fit = true;
    refresh();
}

void FigureStudioPane::showZoom() {
    const FigureViewState& view = FigureViewState::of(session_);
    const bool any = ChartsState::of(session_).figureDraft.get().has_value();
    fit_->setChecked(view.fit);
    zoomLabel_->setText(QString::number(static_cast<int>(std::lround(previewScale_ * 100))) + "%");
    zoomOut_->setEnabled(any && (view.fit ? previewScale_ : view.zoom) > FigureViewState::minZoom + 1e-9);
    zoomIn_->setEnabled(any && (view.fit ? previewScale_ : view.zoom) < FigureViewState::maxZoom - 1e-9);
    fit_->setEnabled(any);
}

void FigureStudioPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (FigureViewState::of(session_).fit && ChartsState::of(session_).figureDraft.get()) refresh();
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
    t.sheetName = [s] { return s->sheet().name(); };
    t.workbook = [s]() -> const DiduzCore::Workbook* { return &s->workbook(); };
    t.session = s;
    return t;
}

void FigureStudioPane::showStyles() {
    const QSignalBlocker quiet(style_);
    style_->clear();
    style_->addItem("Saved styles");
    try {
        for (const auto& s : FigureStyles::load(session_.workbook())) style_->addItem(QString::fromStdString(s.name));
    } catch (const std::exception&) {
        style_->setItemText(0, "Saved styles cannot be read");
    }
    style_->setCurrentIndex(0);
}

bool FigureStudioPane::saveStyle(const std::string& name) {
    const auto& draft = ChartsState::of(session_).figureDraft.get();
    if (!draft) {
        session_.statusMessage.set(std::string("Add a chart to the figure first."));
        return false;
    }
    try {
        FigureStyles::put(FigureStyle::of(*draft, name), session_.workbook());
    } catch (const std::exception&) {
        session_.statusMessage.set(std::string("The saved figure styles cannot be read, so they were left unchanged."));
        return false;
    }
    session_.onChange()();
    session_.invalidate(false);
    FigureViewState::of(session_).styleName = name;
    showStyles();
    session_.statusMessage.set("Style \u201C" + name + "\u201D saved");
    return true;
}

bool FigureStudioPane::applyStyle(const std::string& name) {
    std::vector<FigureStyle> styles;
    try {
        styles = FigureStyles::load(session_.workbook());
    } catch (const std::exception&) {
        session_.statusMessage.set(std::string("The saved figure styles cannot be read."));
        return false;
    }
    const auto it = std::find_if(styles.begin(), styles.end(), [&](const FigureStyle& s) { return s.name == name; });
    if (it == styles.end()) return false;
    editDraft([&](FigureSpec& f) { it->applyTo(f); });
    FigureViewState::of(session_).styleName = name;
    return true;
}

void FigureStudioPane::applyTemplate(const std::string& id) {
    const auto chosen = DiduzCharts::FigureTemplates::byId(id);
    editDraft([&](FigureSpec& f) {
        if (!chosen) {
            layOut(f);
            return;
        }
        std::vector<ChartSpec> charts;
        for (const auto& p : f.panels) charts.push_back(p.chart);
        // The template's grid may hold fewer panels than the draft: grow its rows so none is dropped.
        DiduzCharts::FigureTemplate shaped = *chosen;
        shapeLike(shaped.figure, chosen->figure, charts.size());
        const Platform::Uuid keep = f.id;
        FigureSpec next = shaped.makeFigure(charts, f.title);
        next.id = keep;
        f = next;
    });
    if (const auto& d = ChartsState::of(session_).figureDraft.get(); d && !d->panels.empty())
        ChartsState::of(session_).figureSelectedPanel.set(d->panels.front().id);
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
        if (auto found = ChartsState::object(*id, session_.workbook()); found && found->sheet == session_.sheetIndex()) {
            DiduzCore::SheetObject updated = found->object;
            const std::string text = draft->encoded();
            updated.payload = DiduzCore::SheetObject::bytes(text);
            updated.width = draft->width, updated.height = draft->height;
            session_.updateObject(updated, "Edit Figure");
            session_.statusMessage.set(std::string("Figure saved"));
            return true;
        }
    FigureSpec figure = *draft;
    figure.id = Platform::Uuid::random();
    const std::string base = figure.title.empty() ? "Figure" : figure.title;
    DiduzCore::SheetObject object = figure.sheetObject(ChartInsertion::uniqueName(base, session_.sheet()), 0, 0);
    // Beside the charts it was made from, never over them.
    const auto [x, y] = ChartInsertion::freeOrigin(session_.suggestedObjectOrigin(), {object.width, object.height},
                                                   session_.sheet().meta().objects);
    object.x = x, object.y = y;
    session_.addObject(object);
    const auto& objects = session_.sheet().meta().objects;
    if (std::none_of(objects.begin(), objects.end(), [&](const auto& o) { return o.id == object.id; })) return false;
    state.figureObjectID.set(object.id);
    state.figureDraft.set(figure);
    session_.statusMessage.set(std::string("Figure saved"));
    return true;
}

bool FigureStudioPane::exportTo(const QString& chosen) {
    const auto& draft = ChartsState::of(session_).figureDraft.get();
    if (!draft) return false;
    const auto choice = exportFormatFromString(FigureViewState::of(session_).exportChoiceID);
    std::string refusal;
    const auto target = ChartExporter::exportTarget(chosen.toStdString(), choice.value_or(ChartExportFormat::pdf), &refusal);
    if (!target) {
        session_.statusMessage.set(refusal);
        return false;
    }
    const QString path = QString::fromStdString(target->path.string());
    const auto format = std::optional(target->format);
    if (const auto why =
            ChartExporter::sizeRefusal(*format, draft->width, draft->height, draft->exportPreset.dpi / 72)) {
        std::string name = draft->title.empty() ? std::string("Figure") : draft->title;
        if (const auto id = ChartsState::of(session_).figureObjectID.get())
            if (const auto found = ChartsState::object(*id, session_.workbook())) name = found->object.name;
        session_.statusMessage.set(ChartExporter::notExported(name, *why));
        return false;
    }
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
        const FigureViewState& view = FigureViewState::of(session_);
        const QSize room = previewScroll_->maximumViewportSize() - QSize(8, 8);
        const double fit = std::min({1.0, room.width() / draft->width, room.height() / draft->height});
        const double s = view.fit ? (fit > 0.1 ? fit : 1.0) : view.zoom;
        previewScale_ = s;
        preview_->setPixmap(QPixmap::fromImage(drawScene(scene, draft->width * s, draft->height * s, devicePixelRatioF())));
    } else {
        preview_->setText("Add charts to build a figure.");
        previewScale_ = 1.0;
    }
    preview_->adjustSize();  // the scroll area centres it while it is smaller than the view
    showZoom();
    tabs_->refresh();
    refreshing_ = false;
}

}  // namespace FeatureCharts
