#include "FeaturePython/Views/StudioResults.hpp"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QListWidget>
#include <QLocale>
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

#include "DiduzCore/Formula/Printer.hpp"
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

QString historyTime(std::int64_t timestamp, const QLocale& locale) {
    // The locale's short date and its time with seconds (its short time, seconds added where it has none).
    QString time = locale.timeFormat(QLocale::ShortFormat);
    if (!time.contains(u's')) {
        const qsizetype minutes = time.lastIndexOf(QStringLiteral("mm"));
        time = minutes >= 0 ? time.insert(minutes + 2, QStringLiteral(":ss")) : time + QStringLiteral(":ss");
    }
    const QDateTime at = QDateTime::fromSecsSinceEpoch(timestamp);
    return locale.toString(at.date(), QLocale::ShortFormat) + u' ' + locale.toString(at.time(), time);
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

struct OutcomeLook {
    QString label;
    DiduzUI::ZELK::Token tint;
};

OutcomeLook outcomeLook(DiduzPython::PythonAuditEntry::Outcome outcome) {
    using O = DiduzPython::PythonAuditEntry::Outcome;
    switch (outcome) {
        case O::ok:
            return {q(S::text("Succeeded")), Z::success};
        case O::error:
            return {q(S::text("Failed")), Z::danger};
        case O::timeout:
            return {q(S::text("Timed out")), Z::warning};
        case O::cancelled:
            return {q(S::text("Stopped")), Z::warning};
        case O::killed:
            return {q(S::text("Killed")), Z::danger};
        case O::refused:
            return {q(S::text("Refused")), Z::danger};
    }
    return {{}, Z::textSecondary};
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
    // Named as a reference names it, so that it can be typed back.
    auto* where =
        textLabel(q(DiduzCore::FormulaPrinter::qualified(change.target.sheetName, change.target.range.a1())),
                  row, QString("font-family: monospace; color: %1;").arg(color(Z::textPrimary)));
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

// A history row: when, how it ended, which script (and its detail), how long, in which mode, with which
// Python, and the code's fingerprint (the whole hash in its tooltip), in columns of fixed widths.
QWidget* historyRow(const DiduzPython::PythonAuditEntry& e, QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName("python-history-row");
    row->setStyleSheet(
        QString("#python-history-row { border-bottom: 1px solid %1; }").arg(color(Z::hairline)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 6, 12, 6);
    line->setSpacing(8);
    const auto column = [&](QLabel* label, int width, Qt::Alignment align, const char* name) {
        label->setObjectName(name);
        label->setFixedWidth(width);
        label->setAlignment(align | Qt::AlignVCenter);
        line->addWidget(label);
        return label;
    };
    const QString caption = QString("font-size: 11px; color: %1;");
    const QString when = historyTime(e.timestamp);
    column(textLabel(when, row, caption.arg(color(Z::textSecondary))), 128, Qt::AlignLeading,
           "python-history-time");
    const auto [label, tint] = outcomeLook(e.outcome);
    auto* outcome = new QWidget(row);
    outcome->setFixedWidth(78);
    auto* outcomeBox = new QHBoxLayout(outcome);
    outcomeBox->setContentsMargins(0, 0, 0, 0);
    auto* outcomeBadge = badge(label, tint, outcome);
    outcomeBadge->setObjectName("python-history-outcome");
    outcomeBox->addWidget(outcomeBadge, 0, Qt::AlignVCenter);
    outcomeBox->addStretch(1);
    line->addWidget(outcome);
    auto* scriptColumn = new QVBoxLayout;
    scriptColumn->setSpacing(1);
    const QString script = e.script.empty() ? QStringLiteral("\u2014") : q(e.script);
    auto* name = textLabel(
        script, row, QString("font-size: 12px; font-weight: 500; color: %1;").arg(color(Z::textPrimary)));
    name->setObjectName("python-history-script");
    scriptColumn->addWidget(name);
    if (!e.detail.empty()) {
        auto* detail = textLabel(q(e.detail), row, caption.arg(color(Z::textTertiary)));
        detail->setObjectName("python-history-detail");
        scriptColumn->addWidget(detail);
    }
    line->addLayout(scriptColumn);
    line->addStretch(1);
    line->addSpacing(4);
    column(textLabel(q(S::duration(e.duration)), row, caption.arg(color(Z::textSecondary))), 56,
           Qt::AlignTrailing, "python-history-duration");
    auto* mode = column(new QLabel(row), 20, Qt::AlignHCenter, "python-history-mode");
    mode->setPixmap(e.restricted
                        ? DiduzUI::chromeIcon("lock", QColor(color(Z::success)), 13).pixmap(13, 13)
                        : DiduzUI::chromeIcon("exclamationmark.triangle.fill", QColor(color(Z::warning)), 13)
                              .pixmap(13, 13));
    mode->setToolTip(q(S::text(e.restricted ? "Restricted mode" : "Unrestricted")));
    column(textLabel(q(S::format("Python %@", {e.interpreterVersion})), row,
                     caption.arg(color(Z::textTertiary))),
           82, Qt::AlignLeading, "python-history-python");
    auto* fingerprint = column(
        textLabel(
            q(e.codeHash.substr(0, 10)), row,
            QString("font-family: monospace; font-size: 10.5px; color: %1;").arg(color(Z::textTertiary))),
        80, Qt::AlignLeading, "python-history-fingerprint");
    fingerprint->setToolTip(q(S::format("SHA-256 of the code: %@", {e.codeHash})));
    QStringList said{when, label, script};
    if (!e.detail.empty()) said << q(e.detail);
    said << q(S::duration(e.duration)) << mode->toolTip() << q(S::format("Python %@", {e.interpreterVersion}))
         << q(e.codeHash.substr(0, 10));
    row->setAccessibleName(said.join(", "));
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
    tabLine_ = bar;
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
    // The area's width decides which row the bar shows (updateTabBar), never the tabs the area's width.
    tabs_->setMinimumWidth(60);
    bar->addWidget(tabs_);
    bar->addStretch(1);
    // The status chip and the console's buttons sit in one strip: at the end of the tab line, or on a line
    // of their own below it where the area is too narrow for both (updateTabBar).
    auto* statusStrip = new QHBoxLayout;
    statusStrip->setContentsMargins(0, 0, 0, 0);
    statusStrip->setSpacing(bar->spacing());
    statusLine_ = new QHBoxLayout;
    statusLine_->setContentsMargins(8, 0, 8, 4);
    statusLine_->addStretch(1);
    statusStrip_ = statusStrip;
    // The running chip's spinning indicator, 70 % of its 14-point frame.
    spinner_ = new QProgressBar(this);
    spinner_->setObjectName("python-status-spinner");
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(10, 10);
    spinner_->setAccessibleName(q(S::text("Running")));
    spinner_->hide();
    statusStrip->addWidget(spinner_);
    statusStrip->addSpacing(2);
    runningTimer_ = new QTimer(this);
    runningTimer_->setInterval(100);
    connect(runningTimer_, &QTimer::timeout, this, [this] { updateChip(); });
    chip_ = new QLabel(this);
    chip_->setObjectName("python-status");
    // The chip's text is cut to the room the tabs leave (updateTabBar), so the area never asks for more.
    chip_->setMinimumWidth(60);
    statusStrip->addWidget(chip_);
    auto tool = [this, statusStrip](const char* symbol, const char* help, const char* name) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setIcon(DiduzUI::symbolIcon(symbol));
        b->setAutoRaise(true);
        b->setToolTip(q(S::text(help)));
        b->setAccessibleName(b->toolTip());
        statusStrip->addWidget(b);
        return b;
    };
    clearConsole_ = tool("trash", "Clear console", "python-clear-console");
    copyConsole_ = tool("doc.on.doc", "Copy console output", "python-copy-console");
    connect(clearConsole_, &QToolButton::clicked, this, [this] { model_->clearConsole(); });
    connect(copyConsole_, &QToolButton::clicked, this, [this] { copyConsole(); });
    bar->addLayout(statusStrip);
    column->addLayout(bar);
    column->addLayout(statusLine_);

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

    // The plots tab: the shown figure's header (its title, or with two or more figures a numbered
    // chooser), a hairline, and the figure; its empty state while the run left no figure.
    plotsPage_ = new QStackedWidget(pages_);
    auto* plots = new QWidget(plotsPage_);
    auto* plotsColumn = new QVBoxLayout(plots);
    plotsColumn->setContentsMargins(0, 0, 0, 0);
    plotsColumn->setSpacing(0);
    auto* figureHead = new QHBoxLayout;
    figureHead->setContentsMargins(12, 6, 12, 6);
    figureHead->setSpacing(8);
    figureTitle_ = textLabel(
        {}, plots, QString("font-size: 12px; font-weight: 600; color: %1;").arg(color(Z::textPrimary)));
    figureTitle_->setObjectName("python-figure-title");
    figurePicker_ = new QComboBox(plots);
    figurePicker_->setObjectName("python-figure-picker");
    figurePicker_->setAccessibleName(q(S::text("Plots")));
    figurePicker_->setMaximumWidth(260);
    figurePicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    DiduzUI::setAccessiblePickerChoosable(*figurePicker_);
    figurePicker_->hide();
    figureSize_ = textLabel({}, plots, QString("font-size: 11px; color: %1;").arg(color(Z::textTertiary)));
    figureSize_->setObjectName("python-figure-size");
    actualSizeButton_ = new QToolButton(plots);
    actualSizeButton_->setObjectName("python-figure-actual-size");
    actualSizeButton_->setCheckable(true);
    actualSizeButton_->setAutoRaise(true);
    auto* copy = new QPushButton(DiduzUI::symbolIcon("doc.on.doc"), q(S::text("Copy")), plots);
    copy->setObjectName("python-copy-figure");
    auto* save =
        new QPushButton(DiduzUI::symbolIcon("square.and.arrow.down"), q(S::text("Save as PNG…")), plots);
    figureHead->addWidget(figureTitle_);
    figureHead->addWidget(figurePicker_);
    figureHead->addWidget(figureSize_);
    figureHead->addStretch(1);
    figureHead->addWidget(actualSizeButton_);
    figureHead->addWidget(copy);
    figureHead->addWidget(save);
    plotsColumn->addLayout(figureHead);
    auto* figureLine = new QFrame(plots);
    figureLine->setFixedHeight(1);
    figureLine->setStyleSheet(QString("background: %1;").arg(color(Z::hairline)));
    plotsColumn->addWidget(figureLine);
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
    plotsColumn->addWidget(figureScroll_, 1);
    connect(actualSizeButton_, &QToolButton::toggled, this, [this](bool on) { setActualSize(on); });
    setActualSize(false);
    plotsPage_->addWidget(plots);
    plotsPage_->addWidget(
        placeholder("chart.xyaxis.line", "No plots",
                    "matplotlib figures that are open when the script ends are captured here automatically.",
                    "python-plots-empty", plotsPage_));
    pages_->addWidget(plotsPage_);
    connect(figurePicker_, &QComboBox::currentIndexChanged, this, [this](int row) { showFigure(row); });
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
    const int strip = tools + 2 + (spinner_->isVisibleTo(this) ? spinner_->width() + 4 : 0);
    const int insets = 16;
    const int gap = 8 + 2;
    const int chipWanted =
        chipShown ? std::min(metrics.horizontalAdvance(chipText_), 320) + chipPadding + 2 : 0;
    compact_ = tabs_->sizeHint().width() > width() - insets - gap - strip - chipWanted;
    if (compact_)
        for (int i = 0; i < tabs_->count(); ++i)
            if (i != tabs_->currentIndex()) tabs_->setTabText(i, {});
    // The strip stays beside the tabs while the row fits with the chip cut down to 60 points; otherwise it
    // takes a line of its own below the tabs, so that neither covers the other.
    const int chipLeast = chipShown ? 60 + 2 : 0;
    const bool below = compact_ && tabs_->sizeHint().width() > width() - insets - gap - strip - chipLeast;
    if (below != statusBelow_) {
        statusBelow_ = below;
        if (below) {
            tabLine_->removeItem(statusStrip_);
            statusLine_->addLayout(statusStrip_);
        } else {
            statusLine_->removeItem(statusStrip_);
            tabLine_->addLayout(statusStrip_);
        }
    }
    statusLine_->setContentsMargins(below ? 8 : 0, 0, below ? 8 : 0, below ? 4 : 0);
    // Narrower still, the bar scrolls its tabs (the selected one kept in view) and the chip's text is cut
    // shorter, down to a chip 60 points wide, so that nothing is pushed out of the area beyond reach.
    const bool scrolls = below && tabs_->sizeHint().width() > width() - insets;
    if (tabs_->usesScrollButtons() != scrolls) tabs_->setUsesScrollButtons(scrolls);
    // Where even the selected tab's title does not fit beside the scroll arrows, it shows its symbol and
    // count alone, like the others; its title stays its tooltip and its name on the accessibility bus.
    if (const int current = tabs_->currentIndex(); scrolls && current >= 0) {
        const int arrows = 2 * style()->pixelMetric(QStyle::PM_TabBarScrollButtonWidth, nullptr, tabs_);
        if (tabs_->tabRect(current).width() > width() - insets - arrows) tabs_->setTabText(current, {});
    }
    const int besideChip = below ? 8 : gap + tabs_->sizeHint().width();
    const int chipRoom =
        std::clamp(width() - insets - strip - besideChip - chipPadding - 2, 60 - chipPadding, 320);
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
    const auto& figures = model_->figures();
    plotsPage_->setCurrentIndex(figures.empty() ? 1 : 0);
    // A new run shows its first figure; with two or more the chooser lists them numbered from 1.
    QSignalBlocker block(figurePicker_);
    figurePicker_->clear();
    for (std::size_t i = 0; i < figures.size(); ++i)
        figurePicker_->addItem(
            q(S::format("%lld. %@", {static_cast<std::int64_t>(i + 1), figures[i].title})));
    figurePicker_->setVisible(figures.size() >= 2);
    figureTitle_->setVisible(figures.size() < 2);
    figureTitle_->setText(figures.empty() ? QString() : q(figures.front().title));
    shown_ = {};
    shownIndex_ = -1;
    figureView_->setAccessibleName({});
    figureView_->setText({});
    figureSize_->clear();
    if (!figures.empty()) {
        figurePicker_->setCurrentIndex(0);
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
        figureView_->setAccessibleName(q(model_->figures()[static_cast<std::size_t>(shownIndex_)].title));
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
        QStringList said{
            q(DiduzCore::FormulaPrinter::qualified(c.target.sheetName, r.a1())),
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
    for (int i = 0; i < historyList_->count(); ++i) delete historyList_->itemWidget(historyList_->item(i));
    historyList_->clear();
    for (const auto& e : history) {
        auto* item = new QListWidgetItem(historyList_);
        auto* row = historyRow(e, historyList_);
        // The row is one element on the bus: its parts read as one line.
        item->setData(Qt::AccessibleTextRole, row->accessibleName());
        item->setSizeHint(row->sizeHint());
        historyList_->setItemWidget(item, row);
    }
}

}  // namespace FeaturePython::Views
