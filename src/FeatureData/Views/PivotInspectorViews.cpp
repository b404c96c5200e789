// The pivot inspector: the form that creates a pivot table and the list of the sheet's pivots, with the
// builder of the one chosen.
#include "FeatureData/Views/PivotViews.hpp"
#include "FeatureData/Views/Texts.hpp"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzCore/Formula/Printer.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureData/Pivot/PivotBuilderText.hpp"
#include "FeatureData/Pivot/PivotWriter.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"
#include "FeatureData/Views/StepSymbols.hpp"

namespace FeatureData {

namespace {
namespace T = DiduzUI::ZELK::Tokens;
// A design token's colour, in the appearance the windows draw in, for a style sheet.
QString tokenCss(const DiduzUI::ZELK::Token& t) { return QString("#%1").arg(DiduzUI::drawingHex(t), 6, 16, QChar('0')); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// A click released on a label beside a check box toggles the box.
class ClickToggles : public QObject {
  public:
    ClickToggles(QAbstractButton* button, QObject* parent) : QObject(parent), button_(button) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonRelease || !button_->isEnabled()) return false;
        button_->click();
        return true;
    }

  private:
    QAbstractButton* button_;
};
}  // namespace

// ---- create form ----

PivotCreateForm::PivotCreateForm(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), builder_(PivotBuilderModel::of(session)) {
    setObjectName("pivot-create");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(12, 12, 12, 12);
    const auto section = [&](const QString& title) {
        auto* label = new DiduzUI::HeadingLabel(title, content);
        label->setStyleSheet(QString("font-size: 10pt; font-weight: 600; color: %1;").arg(tokenCss(T::textSecondary)));
        layout->addSpacing(6);
        layout->addWidget(label);
    };
    const auto small = [&](const QString& text, const DiduzUI::ZELK::Token& tint) {
        auto* label = new QLabel(text, content);
        label->setWordWrap(true);
        label->setStyleSheet(QString("font-size: 9pt; color: %1;").arg(tokenCss(tint)));
        return label;
    };
    section(tx("New pivot table"));
    layout->addWidget(small(tx("Choose what to summarize and where to put the result."), T::textSecondary));
    section(tx("Source"));
    sourceKind_ = new QComboBox(content);
    sourceKind_->setObjectName("pivot-source-kind");
    sourceKind_->setAccessibleName(tx("Source"));
    sourceKind_->addItem(tx("Worksheet range"));
    sourceKind_->addItem(tx("Dataset"));
    layout->addWidget(sourceKind_);
    rangeBox_ = new QWidget(content);
    auto* rangeColumn = new QVBoxLayout(rangeBox_);
    rangeColumn->setContentsMargins(0, 0, 0, 0);
    auto* rangeLine = new QHBoxLayout;
    range_ = new QLabel(rangeBox_);
    range_->setObjectName("pivot-source-range");
    range_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont mono = range_->font();
    mono.setWeight(QFont::Medium);
    mono.setStyleHint(QFont::Monospace);
    range_->setFont(mono);
    auto* useSelection = new QPushButton(tx("Use Selection"), rangeBox_);
    useSelection->setObjectName("pivot-use-selection");
    rangeLine->addWidget(range_, 1);
    rangeLine->addWidget(useSelection);
    rangeColumn->addLayout(rangeLine);
    rangeSize_ = new QLabel(rangeBox_);
    rangeSize_->setObjectName("pivot-source-size");
    rangeSize_->setStyleSheet(QString("font-size: 9pt; color: %1;").arg(tokenCss(T::textTertiary)));
    rangeColumn->addWidget(rangeSize_);
    // The box's text wraps under itself at the inspector's narrowest instead of widening the form past
    // its column; a click on the text toggles the box as a click on a checkbox's own text does.
    auto* headerRow = new QWidget(rangeBox_);
    auto* headerLine = new QHBoxLayout(headerRow);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->setSpacing(4);
    const QString headerText = tx("The first row contains the field names");
    header_ = new QCheckBox(headerRow);
    header_->setObjectName("pivot-source-header");
    header_->setAccessibleName(headerText);
    auto* headerLabel = new QLabel(headerText, headerRow);
    headerLabel->setObjectName("pivot-source-header-text");
    headerLabel->setWordWrap(true);
    headerLabel->installEventFilter(new ClickToggles(header_, headerLabel));
    headerLine->addWidget(header_, 0, Qt::AlignTop);
    headerLine->addWidget(headerLabel, 1);
    rangeColumn->addWidget(headerRow);
    layout->addWidget(rangeBox_);
    datasetBox_ = new QWidget(content);
    auto* datasetColumn = new QVBoxLayout(datasetBox_);
    datasetColumn->setContentsMargins(0, 0, 0, 0);
    dataset_ = new QComboBox(datasetBox_);
    dataset_->setObjectName("pivot-dataset");
    dataset_->setAccessibleName(tx("Dataset"));
    datasetRows_ = small({}, T::textTertiary);
    datasetRows_->setParent(datasetBox_);
    datasetColumn->addWidget(dataset_);
    datasetColumn->addWidget(datasetRows_);
    layout->addWidget(datasetBox_);
    noDatasets_ = small(tx("No datasets yet. Import data in Data Studio first."), T::textTertiary);
    layout->addWidget(noDatasets_);
    section(tx("Destination"));
    auto* destination = new QWidget(content);
    destination->setObjectName("pivot-destination");
    destination->setAccessibleName(tx("Destination"));
    auto* destinationColumn = new QVBoxLayout(destination);
    destinationColumn->setContentsMargins(0, 0, 0, 0);
    newSheet_ = new QRadioButton(tx("New sheet"), destination);
    atCell_ = new QRadioButton(destination);
    destinationColumn->addWidget(newSheet_);
    destinationColumn->addWidget(atCell_);
    layout->addWidget(destination);
    auto* targets = new QButtonGroup(this);
    targets->addButton(newSheet_);
    targets->addButton(atCell_);
    error_ = new QLabel(content);
    error_->setObjectName("pivot-create-error");
    error_->setWordWrap(true);
    error_->setStyleSheet(QString("color: %1;").arg(tokenCss(T::danger)));
    layout->addWidget(error_);
    auto* bar = new QHBoxLayout;
    working_ = new QProgressBar(content);
    working_->setRange(0, 0);
    working_->setMaximumWidth(60);
    working_->setTextVisible(false);
    auto* cancel = new QPushButton(tx("Cancel"), content);
    cancel->setObjectName("pivot-create-cancel");
    create_ = new QPushButton(tx("Create"), content);
    create_->setObjectName("pivot-create-button");
    create_->setDefault(true);
    bar->addWidget(working_);
    bar->addStretch(1);
    bar->addWidget(cancel);
    bar->addWidget(create_);
    layout->addLayout(bar);
    layout->addStretch(1);
    const auto edit = [this](const std::function<void(PivotBuilderModel&)>& change) { builder_->update(change); };
    connect(sourceKind_, &QComboBox::activated, this, [edit](int i) {
        edit([&](PivotBuilderModel& m) { m.sourceKind = i == 1 ? PivotBuilderModel::SourceKind::dataset : PivotBuilderModel::SourceKind::range; });
    });
    connect(header_, &QCheckBox::toggled, this, [edit](bool on) { edit([&](PivotBuilderModel& m) { m.hasHeader = on; }); });
    connect(dataset_, &QComboBox::activated, this, [this, edit] {
        const std::string name = dataset_->currentData().toString().toStdString();
        edit([&](PivotBuilderModel& m) { m.dataset = name; });
    });
    for (auto* b : {newSheet_, atCell_})
        connect(b, &QRadioButton::toggled, this, [this, edit](bool on) {
            if (on) edit([&](PivotBuilderModel& m) { m.target = atCell_->isChecked() ? PivotBuilderModel::Target::cell : PivotBuilderModel::Target::newSheet; });
        });
    connect(useSelection, &QPushButton::clicked, this, [this, edit] {
        auto s = session_.lock();
        if (!s) return;
        // The selected block, or the current region around a single cell, trimmed to the cells in use.
        const auto selection = s->selection();
        DiduzCore::RangeRef region = selection.primary();
        if (region.r0 == region.r1 && region.c0 == region.c1) region = s->currentRegion(selection.active);
        DiduzCore::RangeRef chosen = region;
        if (const auto used = s->sheet().cells().usedRange(true)) {
            const std::int64_t r0 = std::max(region.r0, used->r0), c0 = std::max(region.c0, used->c0);
            const std::int64_t r1 = std::min(region.r1, used->r1), c1 = std::min(region.c1, used->c1);
            if (r0 <= r1 && c0 <= c1) chosen = DiduzCore::RangeRef(r0, c0, r1, c1);
        }
        edit([&](PivotBuilderModel& m) { m.range = chosen; });
    });
    connect(create_, &QPushButton::clicked, this, [this] { builder_->create(); });
    connect(cancel, &QPushButton::clicked, this, [this] { builder_->update([](PivotBuilderModel& m) { m.creating = false; }); });
    watch_ = builder_->changed.subscribe([this] { refresh(); });
    watchSelection_ = session.revision.observe([this](const auto&) {
        if (isVisible()) refresh();
    });
    refresh();
}

PivotCreateForm::~PivotCreateForm() {
    watch_.cancel();
    watchSelection_.cancel();
}

void PivotCreateForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        builder_->update([](PivotBuilderModel& m) { m.creating = false; });
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && create_->isEnabled()) {
        builder_->create();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PivotCreateForm::refresh() {
    auto s = session_.lock();
    if (!s) return;
    const QSignalBlocker b1(sourceKind_), b2(dataset_), b3(newSheet_), b4(atCell_), b5(header_);
    const auto& m = *builder_;
    const bool fromDataset = m.sourceKind == PivotBuilderModel::SourceKind::dataset;
    sourceKind_->setCurrentIndex(fromDataset ? 1 : 0);
    const auto ws = builder_->workspace();
    const auto names = ws ? ws->datasetNames() : std::vector<std::string>{};
    rangeBox_->setVisible(!fromDataset);
    datasetBox_->setVisible(fromDataset && !names.empty());
    noDatasets_->setVisible(fromDataset && names.empty());
    range_->setText(q(DiduzCore::FormulaPrinter::qualified(s->sheet().name(), m.range.a1())));  // one cell is E20
    rangeSize_->setText(tx("%@ rows \u00D7 %@ columns", {Fmt::count(m.range.r1 - m.range.r0 + 1), Fmt::count(m.range.c1 - m.range.c0 + 1)}));
    header_->setChecked(m.hasHeader);
    dataset_->clear();
    for (const auto& name : names) dataset_->addItem(q(name), q(name));
    dataset_->setCurrentIndex(dataset_->findData(q(m.dataset)));
    const auto rows = ws && !m.dataset.empty() ? ws->rowCount(m.dataset) : std::nullopt;
    datasetRows_->setText(rows ? tx("%@ rows stay in the data engine; only the summary is written to the sheet.", {Fmt::count(*rows)}) : QString());
    datasetRows_->setVisible(rows.has_value());
    newSheet_->setChecked(m.target == PivotBuilderModel::Target::newSheet);
    const auto active = s->selection().active;
    atCell_->setText(tx("At the active cell (%@)", {Fmt::cell(active.row, active.col)}));
    atCell_->setChecked(m.target == PivotBuilderModel::Target::cell);
    create_->setEnabled(!m.working && !(fromDataset && names.empty()));
    working_->setVisible(m.working);
    error_->setText(q(m.createError.value_or("")));
    error_->setVisible(m.createError.has_value());
}

// ---- inspector ----

PivotInspector::PivotInspector(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent),
      session_(session.weak_from_this()),
      builder_(PivotBuilderModel::of(session)),
      controller_(PivotController::of(session)) {
    setObjectName("pivot-inspector");
    stack_ = new QStackedLayout(this);
    overview_ = new QWidget(this);
    auto* layout = new QVBoxLayout(overview_);
    layout->setContentsMargins(16, 16, 16, 16);
    auto* icon = new QLabel(overview_);
    icon->setPixmap(DiduzUI::symbolIcon("square.grid.3x3.square").pixmap(28, 28));
    icon->setAlignment(Qt::AlignCenter);
    auto* title = new QLabel(tx("No pivot table selected"), overview_);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    title->setStyleSheet(QString("font-weight: 600; color: %1;").arg(tokenCss(T::textPrimary)));
    auto* intro = new QLabel(tx("Summarize a range or a dataset by dragging fields into rows, columns and values. The result is "
                                "written as ordinary cells."),
                             overview_);
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignCenter);
    intro->setStyleSheet(QString("color: %1;").arg(tokenCss(T::textSecondary)));
    auto* add = new QPushButton(tx("Insert Pivot Table"), overview_);
    add->setObjectName("pivot-insert");
    add->setDefault(true);
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(intro);
    layout->addWidget(add, 0, Qt::AlignHCenter);
    listBox_ = new QWidget(overview_);
    auto* listColumn = new QVBoxLayout(listBox_);
    listColumn->setContentsMargins(0, 8, 0, 0);
    auto* listTitle = new QLabel(tx("Pivot tables in this workbook"), listBox_);
    listTitle->setWordWrap(true);
    listTitle->setStyleSheet(QString("font-size: 10pt; font-weight: 600; color: %1;").arg(tokenCss(T::textSecondary)));
    listColumn->addWidget(listTitle);
    list_ = new QVBoxLayout;
    list_->setSpacing(2);
    listColumn->addLayout(list_);
    auto* refreshAll = new QPushButton(tx("Refresh All"), listBox_);
    refreshAll->setObjectName("pivot-refresh-all");
    refreshAll->setIcon(DiduzUI::symbolIcon("arrow.clockwise"));
    listColumn->addSpacing(4);
    listColumn->addWidget(refreshAll, 0, Qt::AlignLeft);
    layout->addWidget(listBox_);
    auto* banner = new Studio::Banner(Studio::Banner::Kind::warning, overview_);
    banner->setObjectName("pivot-notice");
    banner->setDismiss([this] { builder_->update([](PivotBuilderModel& m) { m.notice.reset(); }); });
    notice_ = banner;
    layout->addWidget(banner);
    layout->addStretch(1);
    connect(add, &QPushButton::clicked, this, [this] { builder_->beginCreate(); });
    connect(refreshAll, &QPushButton::clicked, this, [this] {
        if (auto s = session_.lock()) refreshAllPivots(*s, std::nullopt);
    });
    form_ = new PivotCreateForm(session, this);
    stack_->addWidget(overview_);
    stack_->addWidget(form_);
    watchBuilder_ = builder_->changed.subscribe([this] { refresh(); });
    watchSelection_ = session.selectedObjectID.observe([this](const auto&) { refresh(); });
    watchRevision_ = session.revision.observe([this](const auto&) { refresh(); });
    refresh();
}

PivotInspector::~PivotInspector() {
    watchBuilder_.cancel();
    watchSelection_.cancel();
    watchRevision_.cancel();
}

void PivotInspector::listPivots(DiduzUI::WorkbookSession& s) {
    while (auto* item = list_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    const auto& sheets = s.workbook().sheets;
    int shown = 0;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        for (const auto& found : PivotWriter::pivots(*sheets[i])) {
            // A long name and its place wrap onto more lines in a narrow inspector.
            auto* entry = new Studio::WrappingToolButton(listBox_);
            entry->setObjectName(QString("pivot-entry-%1").arg(shown++));
            entry->setIcon(DiduzUI::symbolIcon("square.grid.3x3.square"));
            const auto anchor = found.payload.anchor;
            const std::string where =
                DiduzCore::FormulaPrinter::qualified(sheets[i]->name(), Fmt::cell(anchor.row, anchor.col));
            entry->setText(q(found.object.name) + "    " + q(where));
            entry->setAccessibleName(q(found.object.name));
            const auto index = static_cast<std::int64_t>(i);
            const auto id = found.object.id;
            connect(entry, &QToolButton::clicked, this, [this, index, id, anchor] {
                auto session = session_.lock();
                if (!session) return;
                session->activateSheet(index);
                session->selectedObjectID.set(id);
                session->scrollTarget = anchor;
                session->invalidate(false);
            });
            list_->addWidget(entry);
        }
    }
    listBox_->setVisible(shown > 0);
}

void PivotInspector::refresh() {
    auto s = session_.lock();
    if (!s) return;
    auto* banner = static_cast<Studio::Banner*>(notice_);
    banner->setText(builder_->notice.value_or(""));
    banner->setVisible(builder_->notice.has_value());
    if (builder_->creating) {
        if (stack_->currentWidget() != form_) {
            stack_->setCurrentWidget(form_);
            form_->createButton().setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    // The selected pivot object, else the pivot whose written cells hold the active cell.
    std::optional<Platform::Uuid> focus;
    const auto selected = s->selectedObject();
    if (selected && selected->kind == DiduzData::Pivot::PivotSpec::objectKind) {
        if (controller_->locate(selected->id)) focus = selected->id;
    } else if (const auto found = PivotWriter::pivot(s->selection().active, s->sheet())) {
        focus = found->object.id;
    }
    if (!focus) {
        listPivots(*s);
        stack_->setCurrentWidget(overview_);
        return;
    }
    if (shown_ != focus || !builderView_) {
        if (builderView_) {
            stack_->removeWidget(builderView_);
            builderView_->deleteLater();
        }
        builderView_ = new PivotBuilderView(*s, *focus, this);
        stack_->addWidget(builderView_);
        shown_ = focus;
        stack_->setCurrentWidget(builderView_);
        builderView_->fields().setFocus(Qt::OtherFocusReason);
    } else {
        builderView_->refreshIfChanged();
    }
    stack_->setCurrentWidget(builderView_);
}

}  // namespace FeatureData
