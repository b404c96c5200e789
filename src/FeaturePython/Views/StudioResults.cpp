#include "FeaturePython/Views/StudioResults.hpp"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <thread>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeaturePython/Localization.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "FeaturePython/Views/ConsoleView.hpp"
#include "FeaturePython/Views/StudioLayout.hpp"

namespace FeaturePython::Views {

namespace Z = DiduzUI::ZELK::Tokens;
namespace S = PythonStrings;

void decodeFigure(QObject* context, std::string png, std::function<void(QImage)> done) {
    QPointer<QObject> guard(context);
    std::thread([guard, png = std::move(png), done = std::move(done)] {
        QImage image;
        image.loadFromData(reinterpret_cast<const uchar*>(png.data()), static_cast<int>(png.size()), "PNG");
        if (!guard) return;
        QMetaObject::invokeMethod(
            guard.data(),
            [guard, image, done] {
                if (guard) done(image);
            },
            Qt::QueuedConnection);
    }).detach();
}

int tablePreviewHeight(int rows) {
    return std::min(260, 27 + 25 * rows);
}

std::string runningText(std::optional<double> started, double now) {
    const double elapsed = started ? std::max(0.0, now - *started) : 0.0;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f s", elapsed);
    return S::format("Running %@", {std::string(seconds)});
}

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

struct StatusLook {
    QString text;
    DiduzUI::ZELK::Token tint;
};

StatusLook statusLook(const StudioRunStatus& status, std::optional<double> started) {
    return std::visit(
        [started](const auto& s) -> StatusLook {
            using T = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<T, StudioRunStatus::Idle>) return {QString(), Z::textSecondary};
            if constexpr (std::is_same_v<T, StudioRunStatus::Running>)
                return {q(runningText(started, steadyNow())), Z::textSecondary};
            if constexpr (std::is_same_v<T, StudioRunStatus::Succeeded>) {
                QString text = q(S::duration(s.duration));
                if (s.writes > 0) text += " \u00B7 " + q(S::format("%d write(s)", {s.writes}));
                return {text, Z::success};
            }
            if constexpr (std::is_same_v<T, StudioRunStatus::Failed>)
                return {s.message.empty() ? q(S::text("Failed")) : q(s.message), Z::danger};
            return {q(S::text("Stopped")), Z::warning};
        },
        status.value);
}

QString outcomeText(DiduzPython::PythonAuditEntry::Outcome outcome) {
    using O = DiduzPython::PythonAuditEntry::Outcome;
    switch (outcome) {
        case O::ok: return q(S::text("Succeeded"));
        case O::error: return q(S::text("Failed"));
        case O::timeout: return q(S::text("Timed out"));
        case O::cancelled: return q(S::text("Stopped"));
        case O::killed: return q(S::text("Stopped by a limit"));
        case O::refused: return q(S::text("Not started"));
    }
    return {};
}

QWidget* tableCard(const DiduzPython::PythonTablePreview& table, std::function<void()> insert, QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName("python-table-card");
    const auto canvas = DiduzUI::drawingHex(Z::canvas);
    card->setStyleSheet(QString("#python-table-card { border: 1px solid %1; border-radius: 8px; background: "
                                "rgba(%2, %3, %4, 153); }")
                            .arg(color(Z::hairline))
                            .arg((canvas >> 16) & 0xFF)
                            .arg((canvas >> 8) & 0xFF)
                            .arg(canvas & 0xFF));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // Its name, the size of the whole result (not of the preview), its kind, and the insert button.
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* name =
        textLabel(q(table.name), card,
                  QString("font-size: 13px; font-weight: 600; color: %1;").arg(color(Z::textPrimary)));
    name->setObjectName("python-table-name");
    head->addWidget(name);
    auto* size = badge(QString("%1 \u00D7 %2").arg(table.rowCount).arg(table.columnCount), Z::accent, card);
    size->setObjectName("python-table-size");
    head->addWidget(size);
    if (!table.kind.empty()) {
        auto* kind = textLabel(q(table.kind), card,
                               QString("font-size: 11px; color: %1;").arg(color(Z::textTertiary)));
        kind->setObjectName("python-table-kind");
        head->addWidget(kind);
    }
    head->addStretch(1);
    auto* button =
        new QPushButton(DiduzUI::symbolIcon("arrow.down.to.line"), q(S::text("Insert at selection")), card);
    button->setObjectName("python-insert-table");
    button->setToolTip(
        q(S::text("Writes the previewed rows at the active cell. To write all the data, call .write() in the "
                  "script.")));
    QObject::connect(button, &QPushButton::clicked, card, [insert] { insert(); });
    head->addWidget(button);
    column->addLayout(head);
    // The first rows as the script sent them, under one header row of names and dtypes.
    const int shown = static_cast<int>(std::min<std::size_t>(table.rows.size(), tablePreviewRows));
    auto* grid = new QTableWidget(shown, static_cast<int>(table.columns.size()), card);
    grid->setObjectName("python-table-preview");
    QStringList headers;
    for (const auto& c : table.columns)
        headers << q(c.name) + (c.dtype.empty() || c.dtype == "index"
                                    ? QString()
                                    : QStringLiteral("  \u00B7  ") + q(c.dtype));
    grid->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < shown; ++r) {
        const auto& row = table.rows[static_cast<std::size_t>(r)];
        for (std::size_t c = 0; c < row.size() && c < table.columns.size(); ++c)
            grid->setItem(r, static_cast<int>(c), new QTableWidgetItem(q(row[c])));
    }
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setFrameShape(QFrame::NoFrame);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setMinimumSectionSize(25);
    grid->verticalHeader()->setDefaultSectionSize(25);
    grid->horizontalHeader()->setFixedHeight(27);
    grid->setFixedHeight(tablePreviewHeight(shown));
    // Each column as wide as its header and its shown texts, so that no dtype is cut.
    grid->resizeColumnsToContents();
    column->addWidget(grid);
    if (table.truncated || table.rows.size() > tablePreviewRows) {
        auto* note = textLabel(q(S::format("Preview of the first %d of %d rows. To put the whole result in "
                                           "the sheet, call .write() in the script.",
                                           {std::int64_t{shown}, table.rowCount})),
                               card, QString("font-size: 11px; color: %1;").arg(color(Z::textTertiary)));
        note->setObjectName("python-table-footnote");
        note->setWordWrap(true);
        column->addWidget(note);
    }
    return card;
}

// A tab's empty state: its symbol, a title and what would appear there, centred in the content area.
QWidget* placeholder(const char* symbol, const char* title, const char* message, const char* name, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* icon = new QLabel(box);
    icon->setPixmap(DiduzUI::symbolIcon(symbol).pixmap(26, 26));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* heading = textLabel(q(S::text(title)), box, QString("font-weight: 600; font-size: 14px; color: %1;").arg(color(Z::textPrimary)));
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    QFont font = box->font();
    font.setPixelSize(12);
    column->addWidget(new DiduzUI::EmptyStateText(q(S::text(message)), font, QColor(color(Z::textSecondary)), 380, box));
    column->addStretch(1);
    return box;
}

// A change row: what was written where, how big, whether it was applied, and Show for an applied block.
QWidget* changeRow(const StudioChange& change, std::function<void()> show, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("python-change-row");
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 7, 12, 7);
    line->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(18);
    icon->setPixmap(DiduzUI::symbolIcon(change.target.formulas ? "function" : "tablecells").pixmap(14, 14));
    line->addWidget(icon);
    auto* where = textLabel(q(change.target.sheetName) + "!" + q(change.target.range.a1()), row,
                            QString("font-family: monospace; color: %1;").arg(color(Z::textPrimary)));
    where->setObjectName("python-change-location");
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(where);
    const auto& r = change.target.range;
    line->addWidget(textLabel(q(S::format("%d × %d cells", {std::int64_t{r.r1 - r.r0 + 1}, std::int64_t{r.c1 - r.c0 + 1}})), row,
                              QString("font-size: 11px; color: %1;").arg(color(Z::textSecondary))));
    if (change.target.formulas) line->addWidget(badge(q(S::text("formulas")), Z::accentSecondary, row));
    line->addStretch(1);
    line->addWidget(badge(q(S::text(change.applied ? "Applied" : "Not applied")), change.applied ? Z::success : Z::warning, row));
    if (change.applied) {
        auto* button = new QPushButton(q(S::text("Show")), row);
        button->setObjectName("python-change-show");
        QObject::connect(button, &QPushButton::clicked, row, [show] { show(); });
        line->addWidget(button);
    }
    return row;
}

}  // namespace

StudioResultsView::StudioResultsView(std::shared_ptr<PythonStudioModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 4);
    tabs_ = new QTabBar(this);
    tabs_->setDrawBase(false);
    // The icon theme has no pencil-on-square or clock-with-arrow picture: a text page and the circling arrow
    // stand in for them.
    static constexpr const char* symbols[] = {"text.alignleft", "tablecells", "chart.xyaxis.line", "doc.text", "arrow.clockwise"};
    for (auto tab : allStudioTabs) {
        const int index = tabs_->addTab(DiduzUI::symbolIcon(symbols[static_cast<int>(tab)]), q(tabTitle(tab)));
        tabs_->setAccessibleTabName(index, q(tabTitle(tab)));
        tabs_->setTabData(index, q(std::string(tabID(tab))));
        tabs_->setTabToolTip(index, q(tabTitle(tab)));
    }
    tabs_->setAccessibleName("Results");
    for (int i = 0; i < tabs_->count(); ++i) {
        // The count badge sits in the tab, right of its title; hidden while the tab has nothing.
        auto* count = new QLabel(tabs_);
        count->setObjectName(q("python-tab-count-" + std::string(tabID(allStudioTabs[i]))));
        count->setStyleSheet(QString("QLabel { font-size: 10px; font-weight: 600; padding: 1px 5px; border-radius: 7px; background: %1; }")
                                 .arg(color(Z::hairline)));
        count->hide();
        countBadges_.push_back(count);
    }
    // Every tab shows its whole title and badge; the bar scrolls its tabs only where even the compact row
    // does not fit.
    tabs_->setUsesScrollButtons(false);
    tabs_->setElideMode(Qt::ElideNone);
    bar->addWidget(tabs_);
    bar->addStretch(1);
    // The running chip's spinning indicator, 70 % of its 14-point frame.
    spinner_ = new QProgressBar(this);
    spinner_->setObjectName("python-status-spinner");
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(10, 10);
    spinner_->setAccessibleName(q(S::text("Running")));
    spinner_->hide();
    bar->addWidget(spinner_);
    bar->addSpacing(2);
    runningTimer_ = new QTimer(this);
    runningTimer_->setInterval(100);
    connect(runningTimer_, &QTimer::timeout, this, [this] { updateChip(); });
    chip_ = new QLabel(this);
    chip_->setObjectName("python-status");
    // The chip's text is cut to the room the tabs leave (updateTabBar), so the area never asks for more.
    chip_->setMinimumWidth(60);
    bar->addWidget(chip_);
    auto tool = [this, bar](const char* symbol, const char* help, const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(DiduzUI::symbolIcon(symbol));
        b->setAutoRaise(true);
        b->setToolTip(q(S::text(help)));
        b->setAccessibleName(b->toolTip());
        bar->addWidget(b);
        return b;
    };
    clearConsole_ = tool("trash", "Clear console", "python-clear-console");
    copyConsole_ = tool("doc.on.doc", "Copy console output", "python-copy-console");
    connect(clearConsole_, &QToolButton::clicked, this, [this] { model_->clearConsole(); });
    connect(copyConsole_, &QToolButton::clicked, this, [this] { copyConsole(); });
    column->addLayout(bar);

    pages_ = new QStackedWidget(this);
    // The pages never widen the area past the pane it is given: at the narrowest a page scrolls or is cut
    // at its right edge, while the tab bar above stays whole.
    pages_->setMinimumWidth(120);
    consolePage_ = new QStackedWidget(pages_);
    console_ = new ConsoleView(model_, consolePage_);
    consolePage_->addWidget(console_);
    consolePage_->addWidget(placeholder("text.alignleft", "No output yet",
                                        "Press Run (Ctrl+Return) to execute the script. What it prints appears here as it runs.",
                                        "python-console-empty", consolePage_));
    pages_->addWidget(consolePage_);

    auto* tablesScroll = new QScrollArea(pages_);
    tablesScroll->setWidgetResizable(true);
    tablesPage_ = new QWidget(tablesScroll);
    tablesList_ = new QVBoxLayout(tablesPage_);
    tablesList_->setContentsMargins(10, 10, 10, 10);
    tablesScroll->setWidget(tablesPage_);
    pages_->addWidget(tablesScroll);

    auto* plots = new QWidget(pages_);
    auto* plotsRow = new QHBoxLayout(plots);
    figureList_ = new QListWidget(plots);
    figureList_->setAccessibleName(q(S::text("Plots")));
    figureList_->setMaximumWidth(180);
    auto* figureColumn = new QVBoxLayout;
    figureScroll_ = new QScrollArea(plots);
    figureScroll_->setObjectName("python-figure-scroll");
    figureScroll_->setAlignment(Qt::AlignCenter);
    figureScroll_->setFrameShape(QFrame::NoFrame);
    figureView_ = new QLabel(figureScroll_);
    figureView_->setAlignment(Qt::AlignCenter);
    figureView_->setObjectName("python-figure");
    figureView_->setContentsMargins(12, 12, 12, 12);
    figureScroll_->setWidget(figureView_);
    figureScroll_->setWidgetResizable(true);
    auto* figureButtons = new QHBoxLayout;
    figureSize_ = new QLabel(plots);
    figureSize_->setObjectName("python-figure-size");
    actualSizeButton_ = new QToolButton(plots);
    actualSizeButton_->setObjectName("python-figure-actual-size");
    actualSizeButton_->setCheckable(true);
    auto* copy = new QPushButton(q(S::text("Copy")), plots);
    auto* save = new QPushButton(q(S::text("Save as PNG…")), plots);
    figureButtons->addWidget(figureSize_);
    figureButtons->addStretch(1);
    figureButtons->addWidget(actualSizeButton_);
    figureButtons->addWidget(copy);
    figureButtons->addWidget(save);
    figureColumn->addWidget(figureScroll_, 1);
    figureColumn->addLayout(figureButtons);
    connect(actualSizeButton_, &QToolButton::toggled, this, [this](bool on) { setActualSize(on); });
    setActualSize(false);
    plotsRow->addWidget(figureList_);
    plotsRow->addLayout(figureColumn, 1);
    pages_->addWidget(plots);
    connect(figureList_, &QListWidget::currentRowChanged, this, [this](int row) { showFigure(row); });
    connect(copy, &QPushButton::clicked, this, [this] { copyFigure(); });
    save->setObjectName("python-save-figure");
    connect(save, &QPushButton::clicked, this, [this] { saveFigureAs(); });

    changesPage_ = new QStackedWidget(pages_);
    auto* changes = new QWidget(changesPage_);
    auto* changesColumn = new QVBoxLayout(changes);
    changesColumn->setContentsMargins(0, 0, 0, 0);
    changesColumn->setSpacing(0);
    // The note banner: how the run's writes went, its symbol saying whether they were applied.
    changesBanner_ = new QWidget(changes);
    changesBanner_->setObjectName("python-changes-banner");
    auto* changesHead = new QHBoxLayout(changesBanner_);
    changesHead->setContentsMargins(12, 12, 12, 12);
    changesHead->setSpacing(8);
    changesNoteIcon_ = new QLabel(changesBanner_);
    changesNoteIcon_->setObjectName("python-changes-note-icon");
    changesNote_ = textLabel({}, changesBanner_, QString("color: %1;").arg(color(Z::textSecondary)));
    changesNote_->setWordWrap(true);
    undo_ = new QPushButton(q(S::text("Undo")), changesBanner_);
    undo_->setObjectName("python-undo-run");
    changesHead->addWidget(changesNoteIcon_, 0, Qt::AlignVCenter);
    changesHead->addWidget(changesNote_, 1);
    changesHead->addWidget(undo_);
    changesList_ = new QListWidget(changes);
    changesList_->setAccessibleName(q(S::text("Changes")));
    changesList_->setObjectName("python-changes");
    changesList_->setSelectionMode(QAbstractItemView::NoSelection);
    changesColumn->addWidget(changesBanner_);
    changesColumn->addWidget(changesList_, 1);
    changesPage_->addWidget(changes);
    changesPage_->addWidget(placeholder("doc.text", "No changes",
                                        "Writes made with .write() are buffered during the run and applied together, as one "
                                        "undoable step, only when the script succeeds.",
                                        "python-changes-empty", changesPage_));
    pages_->addWidget(changesPage_);
    connect(undo_, &QPushButton::clicked, this, [this] { model_->undoRun(); });

    historyPage_ = new QStackedWidget(pages_);
    historyList_ = new QListWidget(historyPage_);
    historyList_->setAccessibleName(q(S::text("History")));
    historyList_->setObjectName("python-history");
    historyPage_->addWidget(historyList_);
    historyPage_->addWidget(placeholder("arrow.clockwise", "No runs recorded",
                                        "Every run is recorded on this computer with its date, script, code fingerprint, "
                                        "interpreter, mode and result.",
                                        "python-history-empty", historyPage_));
    pages_->addWidget(historyPage_);
    column->addWidget(pages_, 1);

    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0) model_->setTab(allStudioTabs[index]);
    });
    // History is read again on every click of its tab, also when it is the one shown.
    connect(tabs_, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0 && allStudioTabs[index] == StudioTab::history && model_->tab() == StudioTab::history) model_->refreshHistory();
    });
    subscription_ = model_->changed.subscribe([this] { refresh(); });
    // Queued, so that the palette has closed and the plot is shown before the panel opens.
    saveSubscription_ = model_->saveFigureRequested.subscribe(
        [this] { QMetaObject::invokeMethod(this, [this] { saveFigureAs(); }, Qt::QueuedConnection); });
    // Output and clearing reach the console without a full refresh: only its empty state follows here.
    consoleSubscription_ = model_->consoleChanged.subscribe(
        [this](const StudioConsole::Change&) { consolePage_->setCurrentIndex(model_->console().segments().empty() ? 1 : 0); });
    refresh();
}

void StudioResultsView::refresh() {
    const int tab = static_cast<int>(model_->tab());
    if (tabs_->currentIndex() != tab) {
        QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(tab);
    }
    pages_->setCurrentIndex(tab);
    consolePage_->setCurrentIndex(model_->console().segments().empty() ? 1 : 0);
    const bool onConsole = model_->tab() == StudioTab::console;
    clearConsole_->setVisible(onConsole);
    copyConsole_->setVisible(onConsole);
    updateChip();
    rebuildTables();
    rebuildPlots();
    rebuildChanges();
    rebuildHistory();
}

void StudioResultsView::updateChip() {
    const bool running = std::holds_alternative<StudioRunStatus::Running>(model_->status().value);
    // While a run goes on, the chip counts its seconds, redrawn every tenth of a second.
    if (running && !runningTimer_->isActive()) runningTimer_->start();
    if (!running) runningTimer_->stop();
    spinner_->setVisible(running);
    const auto look = statusLook(model_->status(), model_->runStarted());
    // Nothing is shown before a run; a long message is cut at its end, the whole of it in the tip.
    chip_->setVisible(!look.text.isEmpty());
    chip_->setToolTip(look.text);
    chipText_ = look.text;
    const auto hex = DiduzUI::drawingHex(look.tint);
    chip_->setStyleSheet(QString("QLabel { color: %1; background: rgba(%2, %3, %4, 36); border-radius: 9px; padding: 2px 9px;"
                                 " font-weight: 600; }")
                             .arg(color(look.tint))
                             .arg((hex >> 16) & 0xFF)
                             .arg((hex >> 8) & 0xFF)
                             .arg(hex & 0xFF));
    updateTabBar();
}

int StudioResultsView::count(StudioTab tab) const {
    switch (tab) {
        case StudioTab::tables: return static_cast<int>(model_->tables().size());
        case StudioTab::plots: return static_cast<int>(model_->figures().size());
        case StudioTab::changes: return static_cast<int>(model_->changes().size());
        case StudioTab::console:
        case StudioTab::history: return 0;
    }
    return 0;
}

void StudioResultsView::updateTabBar() {
    // The full row when it fits beside the status chip and the console's buttons; otherwise the compact
    // row, in which only the selected tab keeps its title (the others show their symbol and count).
    for (int i = 0; i < tabs_->count(); ++i) tabs_->setTabText(i, q(tabTitle(allStudioTabs[i])));
    for (std::size_t i = 0; i < countBadges_.size(); ++i) {
        const int n = count(allStudioTabs[i]);
        auto* label = countBadges_[i];
        const bool selected = static_cast<int>(i) == tabs_->currentIndex();
        const auto hex = DiduzUI::drawingHex(DiduzUI::ZELK::Tokens::accent);
        label->setStyleSheet(QString("QLabel { font-size: 10px; font-weight: 600; padding: 1px 5px; border-radius: 7px; background: %1; }")
                                 .arg(selected ? QString("rgba(%1, %2, %3, 56)").arg((hex >> 16) & 0xFF).arg((hex >> 8) & 0xFF).arg(hex & 0xFF)
                                               : color(Z::hairline)));
        label->setText(QString::number(n));
        label->adjustSize();
        // Set or taken out (not only shown or hidden), so that the bar lays its tabs out again.
        QWidget* wanted = n >= 1 ? label : nullptr;
        if (tabs_->tabButton(static_cast<int>(i), QTabBar::RightSide) != wanted) {
            label->setVisible(n >= 1);
            tabs_->setTabButton(static_cast<int>(i), QTabBar::RightSide, wanted);
        }
    }
    // Room for the tabs: the bar less its insets, the console's buttons, the chip (its text at most 320
    // points, plus its padding) and the 8-point gap before it.
    const bool chipShown = !chipText_.isEmpty();
    const QFontMetrics metrics(chip_->font());
    const int chipPadding = 18;
    const int tools = clearConsole_->isVisibleTo(this) ? 2 * (clearConsole_->sizeHint().width() + 2) : 0;
    const int fixed = 16 + tools + 8 + 2 + (spinner_->isVisibleTo(this) ? spinner_->width() + 4 : 0);
    const int chipWanted =
        chipShown ? std::min(metrics.horizontalAdvance(chipText_), 320) + chipPadding + 2 : 0;
    const int room = width() - fixed - chipWanted;
    compact_ = tabs_->sizeHint().width() > room;
    if (compact_)
        for (int i = 0; i < tabs_->count(); ++i)
            if (i != tabs_->currentIndex()) tabs_->setTabText(i, {});
    // Narrower still, the bar scrolls its tabs (the selected one kept in view) and the chip's text is cut
    // shorter, down to a chip 60 points wide, so that nothing is pushed out of the area beyond reach.
    const bool scrolls = compact_ && tabs_->sizeHint().width() > room;
    if (tabs_->usesScrollButtons() != scrolls) tabs_->setUsesScrollButtons(scrolls);
    const int tabsTaken = scrolls ? tabs_->minimumSizeHint().width() : tabs_->sizeHint().width();
    const int chipRoom = std::clamp(width() - fixed - tabsTaken - chipPadding - 2, 60 - chipPadding, 320);
    chip_->setText(metrics.elidedText(chipText_, Qt::ElideRight, chipRoom));
}

void StudioResultsView::copyConsole() const { QApplication::clipboard()->setText(q(model_->consoleText())); }

void StudioResultsView::showChange(const StudioChange& change) {
    const auto session = model_->session();
    if (!session) return;
    const auto& r = change.target.range;
    const DiduzCore::CellRef corner{r.r0, r.c0};
    session->select(r, corner, change.target.sheetIndex);
    // The grid is back in place before it is told where to scroll, so that it scrolls at its own size.
    session->studioPane.set(std::nullopt);
    session->scrollTarget = corner;
    session->invalidate(false);
}

void StudioResultsView::rebuildTables() {
    const auto& tables = model_->tables();
    if (tablesShown_ == model_->resultsRevision()) return;
    tablesShown_ = model_->resultsRevision();
    while (auto* item = tablesList_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (tables.empty())
        tablesList_->addWidget(placeholder("tablecells", "No table previews", "Call zelk.show(df) in the script to preview a DataFrame here.",
                                           "python-tables-empty", tablesPage_),
                               1);
    for (const auto& table : tables) {
        auto copy = table;
        tablesList_->addWidget(tableCard(table, [this, copy] { model_->insertTable(copy); }, tablesPage_));
    }
    tablesList_->addStretch(1);
}

void StudioResultsView::rebuildPlots() {
    if (figuresShown_ == model_->resultsRevision()) return;
    figuresShown_ = model_->resultsRevision();
    QSignalBlocker block(figureList_);
    figureList_->clear();
    for (const auto& f : model_->figures()) figureList_->addItem(q(f.title.empty() ? S::text("Figure") : f.title));
    shown_ = {};
    shownIndex_ = -1;
    figureView_->setAccessibleName({});
    figureView_->setText(model_->figures().empty() ? q(S::text("Figures that are still open when a script ends appear here.")) : QString());
    if (!model_->figures().empty()) {
        figureList_->setCurrentRow(0);
        showFigure(0);
    }
}

void StudioResultsView::showFigure(int index) {
    const auto& figures = model_->figures();
    if (index < 0 || index >= static_cast<int>(figures.size())) return;
    shownIndex_ = index;
    const std::string id = figures[static_cast<std::size_t>(index)].id;
    figureView_->setAccessibleName({});
    figureView_->setText(q(S::text("Loading…")));
    decodeFigure(this, figures[static_cast<std::size_t>(index)].png, [this, id](QImage image) {
        const auto& figures = model_->figures();
        if (shownIndex_ < 0 || shownIndex_ >= static_cast<int>(figures.size()) || figures[static_cast<std::size_t>(shownIndex_)].id != id) return;
        shown_ = image;
        figureSize_->setText(q(S::format("%lld × %lld px", {std::int64_t{image.width()}, std::int64_t{image.height()}})));
        if (image.isNull()) {
            figureView_->setText(q(S::text("This figure could not be shown.")));
            return;
        }
        // A screen reader names the picture by the figure's title, as the list beside it does.
        figureView_->setAccessibleName(figureList_->item(shownIndex_) ? figureList_->item(shownIndex_)->text() : QString());
        layoutFigure();
    });
}

void StudioResultsView::setActualSize(bool on) {
    actualSize_ = on;
    const QSignalBlocker quiet(actualSizeButton_);
    actualSizeButton_->setChecked(on);
    actualSizeButton_->setText(on ? QStringLiteral("\u2198\u2196") : QStringLiteral("\u2196\u2198"));
    actualSizeButton_->setToolTip(q(S::text(on ? "Zoom to fit" : "Actual size")));
    actualSizeButton_->setAccessibleName(actualSizeButton_->toolTip());
    layoutFigure();
}

void StudioResultsView::layoutFigure() {
    if (shown_.isNull() || !figureScroll_) return;
    if (actualSize_) {
        // The picture at its natural size, scrolled both ways.
        figureScroll_->setWidgetResizable(false);
        figureView_->setPixmap(QPixmap::fromImage(shown_));
        figureView_->adjustSize();
        return;
    }
    // Fitted to the area with its aspect kept, 12 points of padding around it.
    figureScroll_->setWidgetResizable(true);
    const QSize room = (figureScroll_->viewport()->size() - QSize(24, 24)).expandedTo(QSize(1, 1));
    figureView_->setPixmap(QPixmap::fromImage(shown_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void StudioResultsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateTabBar();
    if (!actualSize_) layoutFigure();
}

void StudioResultsView::copyFigure() const {
    const auto& figures = model_->figures();
    if (shownIndex_ < 0 || shownIndex_ >= static_cast<int>(figures.size())) return;
    const auto& png = figures[static_cast<std::size_t>(shownIndex_)].png;
    auto* data = new QMimeData;
    data->setData("image/png", QByteArray(png.data(), static_cast<qsizetype>(png.size())));
    if (!shown_.isNull()) data->setImageData(shown_);
    QApplication::clipboard()->setMimeData(data);
}

void StudioResultsView::saveFigureAs() {
    if (shownIndex_ < 0) return;
    QString file = QFileDialog::getSaveFileName(this, q(S::text("Save Plot")), suggestedFigureName(), "PNG (*.png)");
    if (file.isEmpty()) return;
    if (!file.endsWith(".png", Qt::CaseInsensitive)) file += ".png";
    if (const auto failed = saveFigure(file)) model_->showAlert(*failed);
}

QString StudioResultsView::suggestedFigureName() const {
    const auto& figures = model_->figures();
    const std::string title =
        shownIndex_ >= 0 && shownIndex_ < static_cast<int>(figures.size()) ? figures[static_cast<std::size_t>(shownIndex_)].title : "";
    QString name = title.empty() ? QStringLiteral("figure") : q(title);
    return name.replace(u'/', u'-') + QStringLiteral(".png");
}

std::optional<std::string> StudioResultsView::saveFigure(const QString& file) const {
    const auto& figures = model_->figures();
    if (shownIndex_ < 0 || shownIndex_ >= static_cast<int>(figures.size())) return std::nullopt;
    // The bytes the run produced, unchanged; written beside the target and renamed over it, so a failed
    // save leaves an earlier file of that name whole.
    QSaveFile out(file);
    const auto& png = figures[static_cast<std::size_t>(shownIndex_)].png;
    const bool saved = out.open(QIODevice::WriteOnly) &&
                       out.write(png.data(), static_cast<qint64>(png.size())) == static_cast<qint64>(png.size()) && out.commit();
    if (saved) return std::nullopt;
    return S::format("The plot could not be saved to “%@”: %@", {QFileInfo(file).fileName().toStdString(), out.errorString().toStdString()});
}

void StudioResultsView::rebuildChanges() {
    const auto& changes = model_->changes();
    // The banner only carries the run's note; its symbol follows the first block.
    const bool applied = !changes.empty() && changes.front().applied;
    changesBanner_->setVisible(model_->changesNote().has_value());
    changesNote_->setText(model_->changesNote() ? q(*model_->changesNote()) : QString());
    changesNoteIcon_->setPixmap(
        applied ? DiduzUI::chromeIcon("checkmark.circle.fill", QColor(color(Z::success)), 14).pixmap(14, 14)
                : DiduzUI::chromeIcon("exclamationmark.triangle.fill", QColor(color(Z::warning)), 14)
                      .pixmap(14, 14));
    changesNoteIcon_->setAccessibleName(q(S::text(applied ? "Applied" : "Not applied")));
    undo_->setVisible(model_->canUndoRun());
    changesPage_->setCurrentIndex(changes.empty() ? 1 : 0);
    // The rows' widgets go at once (the list would only schedule their deletion).
    for (int i = 0; i < changesList_->count(); ++i) delete changesList_->itemWidget(changesList_->item(i));
    changesList_->clear();
    for (const auto& c : changes) {
        auto* item = new QListWidgetItem(changesList_);
        // The row is drawn by a widget; a screen reader reads the item, so it says the same in words.
        const auto& r = c.target.range;
        QStringList said{q(c.target.sheetName) + "!" + q(r.a1()),
                         q(S::format("%d × %d cells", {std::int64_t{r.r1 - r.r0 + 1}, std::int64_t{r.c1 - r.c0 + 1}}))};
        if (c.target.formulas) said << q(S::text("formulas"));
        said << q(S::text(c.applied ? "Applied" : "Not applied"));
        item->setData(Qt::AccessibleTextRole, said.join(", "));
        auto* row = changeRow(c, [this, c] { showChange(c); }, changesList_);
        row->setAccessibleName(said.join(", "));
        item->setSizeHint(row->sizeHint());
        // A list item on the bus, its Show button within it.
        DiduzUI::setAccessibleItemWidget(*changesList_, item, row);
    }
}

void StudioResultsView::rebuildHistory() {
    const auto& history = model_->history();
    const std::string key = std::to_string(history.size()) + (history.empty() ? std::string() : history.front().id);
    if (key == historyShown_) return;
    historyShown_ = key;
    historyPage_->setCurrentIndex(history.empty() ? 1 : 0);
    historyList_->clear();
    for (const auto& e : model_->history()) {
        const QString when = QDateTime::fromSecsSinceEpoch(e.timestamp).toString("yyyy-MM-dd HH:mm");
        // When, how it ended, which script, how long, in which mode, with which Python and a short
        // fingerprint of the code (the whole hash in the tooltip).
        const QString script = e.script.empty() ? QStringLiteral("\u2014") : q(e.script);
        QStringList parts{when, outcomeText(e.outcome), script, q(S::duration(e.duration)),
                          q(S::text(e.restricted ? "Restricted mode" : "Unrestricted"))};
        if (!e.interpreterVersion.empty()) parts << q(S::format("Python %@", {e.interpreterVersion}));
        if (!e.codeHash.empty()) parts << q(e.codeHash.substr(0, 10));
        auto* item = new QListWidgetItem(parts.join(QStringLiteral("  \u00B7  ")), historyList_);
        if (!e.codeHash.empty()) item->setToolTip(q(S::format("SHA-256 of the code: %@", {e.codeHash})));
    }
}

}  // namespace FeaturePython::Views
