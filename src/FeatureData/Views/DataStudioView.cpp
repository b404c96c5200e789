#include "FeatureData/Views/DataStudioView.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureData/Views/Texts.hpp"

#include <QButtonGroup>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureData/Core/LinkedDataTrust.hpp"
#include "FeatureData/Support/DatasetNaming.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Views/DataPanes.hpp"
#include "FeatureData/Views/DatasetLines.hpp"
#include "FeatureData/Views/DatasetRows.hpp"
#include "FeatureData/Views/FilterViews.hpp"
#include "FeatureData/Views/ProfilePanel.hpp"
#include "FeatureData/Views/SQLConsole.hpp"
#include "FeatureData/Views/StudioCards.hpp"

namespace FeatureData {

namespace {
namespace Z = DiduzUI::ZELK::Tokens;
using Studio::q;

const std::string lq = "\u201C", rq = "\u201D";

using Studio::hairline;

// The delegate of a list whose rows are widgets that draw their own selection and hover: it paints
// nothing under them.
class RowWidgetsOnly : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

}  // namespace

// ---- dialogs ----

namespace StudioDialogs {

std::filesystem::path chooseDataFile(QWidget* parent, const QString& title, const QString& button) {
    QFileDialog dialog(nullptr, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, button);
    dialog.setNameFilters({"Data files (*.csv *.tsv *.tab *.txt *.parquet *.pq *.json *.jsonl *.ndjson *.sqlite *.sqlite3 *.db "
                           "*.duckdb *.ddb *.arrow *.feather *.ipc)",
                           "All files (*)"});
    (void)parent;
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

std::filesystem::path chooseExportFile(QWidget*, const std::string& suggested, DiduzData::ExportFormat format) {
    static constexpr const char* extensions[] = {"csv", "parquet", "json"};
    const char* ext = extensions[static_cast<int>(format)];
    QFileDialog dialog(nullptr, "Export Data");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QString("%1 files (*.%2)").arg(QString(ext).toUpper(), ext));
    dialog.setDefaultSuffix(ext);
    dialog.selectFile(q(DatasetNaming::sanitize(suggested) + "." + ext));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace StudioDialogs

// ---- dataset list ----

DatasetList::DatasetList(DiduzUI::WorkbookSession& session, std::shared_ptr<DataStudioModel> studio, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), studio_(std::move(studio)) {
    setObjectName("dataset-list");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);
    auto* head = Studio::groupLabel(tx("Datasets"), this);
    list_ = new QListWidget(this);
    list_->setObjectName("sidebar-datasets");
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSpacing(0);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The rows draw their own selection and hover.
    list_->setStyleSheet("QListWidget { background: transparent; }");
    list_->setItemDelegate(new RowWidgetsOnly(list_));
    list_->viewport()->installEventFilter(this);
    DiduzUI::setAccessibleRowsPressable(*list_);
    empty_ = new QWidget(this);
    empty_->setObjectName("dataset-list-empty");
    auto* emptyColumn = new QVBoxLayout(empty_);
    emptyColumn->setContentsMargins(12, 12, 12, 12);
    emptyColumn->setSpacing(4);
    emptyColumn->addStretch(1);
    auto* none = Studio::plainLabel(tx("No datasets yet"), empty_);
    none->setAlignment(Qt::AlignCenter);
    none->setStyleSheet(
        QString("font-size: 12pt; font-weight: 600; color: %1;").arg(Studio::color(Z::textSecondary)));
    auto* explain =
        Studio::plainLabel(tx("Import a file, or turn the selected cells into a dataset."), empty_);
    explain->setAlignment(Qt::AlignCenter);
    explain->setWordWrap(true);
    explain->setStyleSheet(QString("font-size: 11pt; color: %1;").arg(Studio::color(Z::textTertiary)));
    emptyColumn->addWidget(none);
    emptyColumn->addWidget(explain);
    emptyColumn->addStretch(1);
    auto* import = new QPushButton(DiduzUI::symbolIcon("square.and.arrow.down"), "Import Data\u2026", this);
    import->setObjectName("sidebar-import");
    auto* selection = new QPushButton(tx("Use Selection as Dataset"), this);
    selection->setObjectName("sidebar-selection");
    auto* buttons = new QVBoxLayout;
    buttons->setContentsMargins(8, 0, 8, 0);
    buttons->addWidget(import);
    buttons->addWidget(selection);
    auto* headRow = new QHBoxLayout;
    headRow->setContentsMargins(8, 0, 8, 0);
    headRow->addWidget(head);
    layout->addLayout(headRow);
    layout->addWidget(hairline(this, false));
    layout->addWidget(list_, 1);
    layout->addWidget(empty_, 1);
    layout->addLayout(buttons);
    layout->addWidget(hairline(this, false));
    layout->addWidget(linkedNote(this));
    connect(import, &QPushButton::clicked, this, [this] {
        const auto file = StudioDialogs::chooseDataFile(this, "Import Data", "Import");
        if (!file.empty()) {
            if (auto s = session_.lock()) s->studioPane.set(std::string("data"));
            studio_->prepareImport(file);
        }
    });
    connect(selection, &QPushButton::clicked, this, [this] {
        studio_->useSelectionAsDataset();
        if (auto s = session_.lock()) s->studioPane.set(std::string("data"));
    });
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const std::string name = item->data(Qt::UserRole).toString().toStdString();
        if (studio_->selected() != name || studio_->mode != DataStudioModel::Mode::table)
            studio_->select(name);
        if (auto s = session_.lock()) s->studioPane.set(std::string("data"));
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, &DatasetList::menuFor);
    watchStudio_ = studio_->changed.subscribe([this] { refresh(); });
    watchWorkspace_ = studio_->workspace()->changed.subscribe([this] { refresh(); });
    refresh();
}

DatasetList::~DatasetList() {
    watchStudio_.cancel();
    watchWorkspace_.cancel();
}

void DatasetList::refresh() {
    const auto& ws = *studio_->workspace();
    const auto entries = ws.entries();
    empty_->setVisible(entries.empty());
    list_->setVisible(!entries.empty());
    // Rows are built anew only when what they show changed, so that an open rename field keeps its focus.
    // A change of the selection alone is shown in place, so that a screen reader keeps its rows.
    std::string shown = studio_->renaming.value_or("") + '\x1e';
    for (const auto& e : entries)
        shown += e.name + '\x1f' + DatasetLines::size(e, ws) + '\x1f' + DatasetLines::source(e) + '\x1f' +
                 std::to_string(static_cast<int>(e.status.kind)) + '\x1e';
    if (shown == shown_) {
        const QSignalBlocker block(list_);
        for (int i = 0; i < list_->count(); ++i) {
            auto* item = list_->item(i);
            const bool selected = studio_->selected() == item->data(Qt::UserRole).toString().toStdString();
            item->setSelected(selected);
            if (auto* row = dynamic_cast<DatasetRowView*>(list_->itemWidget(item)))
                row->setSelected(selected);
        }
        return;
    }
    shown_ = shown;
    const QSignalBlocker block(list_);
    list_->clear();
    QLineEdit* field = nullptr;
    for (const auto& e : entries) {
        const bool selected = studio_->selected() == e.name;
        auto* item = new QListWidgetItem(list_);
        item->setData(Qt::UserRole, q(e.name));
        auto* row = new DatasetRowView(
            studio_, e, selected, [this, name = e.name](QMenu& menu) { fillMenu(menu, name); },
            [this, name = e.name] { reconnect(name); }, list_);
        DiduzUI::setAccessibleItemWidget(*list_, item, row);
        item->setSelected(selected);
        if (row->renameField()) field = row->renameField();
    }
    fitRows();
    if (field) field->setFocus();
}

bool DatasetList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) fitRows();
    return QWidget::eventFilter(watched, event);
}

void DatasetList::fitRows() {
    // Each row as tall as its lines need at the list's width (a failure's message wraps).
    const int width = list_->viewport()->width();
    for (int i = 0; i < list_->count(); ++i) {
        auto* item = list_->item(i);
        auto* row = list_->itemWidget(item);
        if (!row) continue;
        const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
        if (item->sizeHint() != QSize(width, height)) item->setSizeHint(QSize(width, height));
    }
}

void DatasetList::reconnect(const std::string& name) {
    const auto chosen = StudioDialogs::chooseDataFile(this, q("Reconnect " + lq + name + rq), "Reconnect");
    if (!chosen.empty()) studio_->reconnect(name, chosen);
}

void DatasetList::fillMenu(QMenu& menu, const std::string& name) {
    const auto& ws = *studio_->workspace();
    const auto* descriptor = ws.catalog[name];
    const bool file = descriptor && std::holds_alternative<DatasetDescriptor::File>(descriptor->origin);
    menu.addAction(tx("Rename\u2026"), this, [this, name] {
        studio_->renameText = name;
        studio_->renaming = name;
        studio_->notify();
    });
    menu.addAction(tx("Refresh from Source"), this, [this, name] { studio_->refresh(name); })->setEnabled(descriptor != nullptr);
    if (file) {
        menu.addAction(tx("Reveal in File Manager"), this, [this, name] { DataActions::revealSource(*studio_->workspace(), name); });
        menu.addAction(tx("Reconnect\u2026"), this, [this, name] { reconnect(name); });
    }
    menu.addSeparator();
    menu.addAction(tx("Remove"), this, [this, name] { studio_->remove(name); });
}

void DatasetList::menuFor(const QPoint& at) {
    auto* item = list_->itemAt(at);
    if (!item) return;
    QMenu menu(this);
    fillMenu(menu, item->data(Qt::UserRole).toString().toStdString());
    menu.exec(list_->mapToGlobal(at));
}

// ---- the pane ----

DataStudioView::DataStudioView(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), studio_(DataStudioModel::of(session)) {
    setObjectName("data-studio");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list_ = new DatasetList(session, studio_, this);
    list_->setFixedWidth(230);
    row->addWidget(list_);
    listRule_ = hairline(this, true);
    row->addWidget(listRule_);
    auto* main = new QWidget(this);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    column->addWidget(hairline(main, false));
    consent_ = new Studio::Banner(Studio::Banner::Kind::warning, main);
    consent_->setObjectName("data-linked-consent");
    // Approval goes through the sheet that lists every request in full, so one click never approves a read
    // the user did not see.
    consent_->setAction("Load Linked Data\u2026", [this] { reviewLinkedData(); });
    error_ = new Studio::Banner(Studio::Banner::Kind::error, main);
    error_->setObjectName("data-error");
    error_->setDismiss([this] {
        studio_->error.reset();
        studio_->notify();
    });
    notice_ = new Studio::Banner(Studio::Banner::Kind::success, main);
    notice_->setObjectName("data-notice");
    notice_->setDismiss([this] {
        studio_->notice.reset();
        studio_->notify();
    });
    for (auto* b : {consent_, error_, notice_}) column->addWidget(Studio::padded(b, main, QMargins(12, 6, 12, 0)));
    content_ = new QStackedWidget(main);
    engineError_ = new Studio::MessageOverlay(content_);
    console_ = new SQLConsole(studio_, content_);
    // Table mode: the grid (or the state of a dataset that is not loaded) and the profile beside it.
    tableMode_ = new QWidget(content_);
    auto* tableRow = new QHBoxLayout(tableMode_);
    tableRow->setContentsMargins(0, 0, 0, 0);
    tableRow->setSpacing(0);
    tableContent_ = new QStackedWidget(tableMode_);
    grid_ = new DatasetGridPanel(studio_->grid(), tx("No rows"), tx("This dataset has no rows."), tableContent_);
    grid_->onNotice = [this](const std::string& text) {
        studio_->notice = text;
        studio_->notify();
    };
    grid_->filterBar().counts().unfilteredRows = [this]() -> std::optional<std::int64_t> {
        const auto name = studio_->selected();
        return name ? studio_->workspace()->rowCount(*name) : std::nullopt;
    };
    auto* unavailable = new QWidget(tableContent_);
    auto* ul = new QVBoxLayout(unavailable);
    unavailable_ = new Studio::MessageOverlay(unavailable);
    unavailableAction_ = new QPushButton(unavailable);
    ul->addWidget(unavailable_);
    ul->addWidget(unavailableAction_, 0, Qt::AlignHCenter);
    ul->addStretch(1);
    tableContent_->addWidget(grid_);
    tableContent_->addWidget(unavailable);
    profile_ = new ProfilePanel(studio_, tableMode_);
    tableRow->addWidget(tableContent_, 1);
    tableRow->addWidget(profile_);
    empty_ = makeEmptyState();
    content_->addWidget(engineError_);
    content_->addWidget(console_);
    content_->addWidget(tableMode_);
    content_->addWidget(empty_);
    column->addWidget(content_, 1);
    column->addWidget(new ActivityBar(studio_->workspace(), main));
    row->addWidget(main, 1);
    watchStudio_ = studio_->changed.subscribe([this] { refresh(); });
    // What can be inserted or exported follows the grids' columns as they arrive.
    watchGrid_ = studio_->grid()->changed.subscribe([this] { refreshActions(); });
    watchResults_ = studio_->results()->changed.subscribe([this] { refreshActions(); });
    watchWorkspace_ = studio_->workspace()->changed.subscribe([this] {
        studio_->datasetsChanged();
        refresh();
    });
    refresh();
}

DataStudioView::~DataStudioView() {
    watchGrid_.cancel();
    watchResults_.cancel();
    watchStudio_.cancel();
    watchWorkspace_.cancel();
}

void DataStudioView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    studio_->datasetsChanged();
}

void DataStudioView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitWidth();
}

void DataStudioView::fitWidth() {
    const auto* import = empty_->findChild<QPushButton*>("data-empty-import");
    const auto* selection = empty_->findChild<QPushButton*>("data-empty-selection");
    const QMargins margins = empty_->layout()->contentsMargins();
    const int buttonsBeside = import->sizeHint().width() + emptyButtons_->spacing() + selection->sizeHint().width() +
                              margins.left() + margins.right();
    const int listWidth = list_->width() + listRule_->sizeHint().width();
    const bool alone = content_->currentWidget() == empty_ && width() < listWidth + buttonsBeside;
    list_->setVisible(!alone);
    listRule_->setVisible(!alone);
    const int room = width() - (alone ? 0 : listWidth);
    emptyButtons_->setDirection(room >= buttonsBeside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // The toolbar: on one line where it fits, else its buttons under the mode switch (and the titles),
    // and under each other where even they do not fit beside each other.
    const QMargins bar = toolbarRow_->contentsMargins();
    const int inside = room - bar.left() - bar.right();
    const int buttons = insert_->sizeHint().width() + export_->sizeHint().width() +
                        profileToggle_->sizeHint().width() + 2 * actions_->spacing();
    int line = mode_->button(0)->parentWidget()->sizeHint().width() + toolbarRow_->spacing() + buttons;
    if (title_->isVisibleTo(this)) line += toolbarRow_->spacing() + title_->sizeHint().width();
    // (The source line under the title is cut in the middle rather than moving the buttons.)
    toolbarRow_->setDirection(inside >= line ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    actions_->setDirection(inside >= buttons ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    // Only the page shown counts for the pane's least width: the empty state fits where the console or
    // a dataset's table would not.
    for (int i = 0; i < content_->count(); ++i) {
        const bool shown = content_->widget(i) == content_->currentWidget();
        content_->widget(i)->setSizePolicy(shown ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                                           shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    }
}

QWidget* DataStudioView::makeToolbar() {
    auto* bar = new QWidget(this);
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight, bar);
    toolbarRow_ = row;
    row->setContentsMargins(12, 7, 12, 7);
    row->setSpacing(10);
    mode_ = new QButtonGroup(bar);
    auto* modes = new QWidget(bar);
    modes->setObjectName("data-mode");
    auto* ml = new QHBoxLayout(modes);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->setSpacing(0);
    int i = 0;
    for (const char* title : {"Table", "SQL"}) {
        auto* b = new QToolButton(modes);
        b->setText(title);
        b->setCheckable(true);
        b->setObjectName(i == 0 ? "data-mode-table" : "data-mode-sql");
        // Two segments of one picker: a screen reader meets the choices "Table" and "SQL" of "View".
        b->setAccessibleName(title);
        DiduzUI::setAccessibleLeaf(*b, QAccessible::RadioButton);
        mode_->addButton(b, i++);
        // Pressed from the bus it switches the view as a click does (Qt's check box would only flip its
        // mark).
        DiduzUI::setAccessibleToggle(*b);
        ml->addWidget(b);
    }
    DiduzUI::setAccessibleGroup(*modes, tx("View"));
    connect(mode_, &QButtonGroup::idClicked, this,
            [this](int id) { studio_->setMode(id == 0 ? DataStudioModel::Mode::table : DataStudioModel::Mode::sql); });
    row->addWidget(modes);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    title_ = Studio::plainLabel({}, bar, "data-title");
    title_->setStyleSheet(
        QString("font-size: 13pt; font-weight: 600; color: %1;").arg(Studio::color(Z::textPrimary)));
    // One line, cut in the middle where the toolbar is short of room (the file name stays in sight).
    sourceLine_ = new Studio::MiddleElidedLabel({}, bar);
    sourceLine_->setObjectName("data-source-line");
    sourceLine_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    sourceLine_->setStyleSheet(QString("font-size: 10.5pt; color: %1;").arg(Studio::color(Z::textTertiary)));
    titles->addWidget(title_);
    titles->addWidget(sourceLine_);
    row->addLayout(titles);
    row->addStretch(1);
    insert_ = new QToolButton(bar);
    insert_->setObjectName("data-insert");
    insert_->setText(tx("Insert into Sheet"));
    insert_->setIcon(DiduzUI::symbolIcon("arrow.down.right.square"));
    insert_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    insert_->setPopupMode(QToolButton::InstantPopup);
    auto* insertMenu = new QMenu(insert_);
    auto* atSelection = insertMenu->addAction(tx("At the Selection"));
    insertMenu->addAction(tx("As a New Sheet"), this, [this] {
        if (const auto sql = studio_->currentSQL()) studio_->beginInsert(*sql, studio_->currentTitle(), InsertDraft::Target::newSheet);
    });
    connect(atSelection, &QAction::triggered, this, [this] {
        if (const auto sql = studio_->currentSQL()) studio_->beginInsert(*sql, studio_->currentTitle(), InsertDraft::Target::selection);
    });
    connect(insertMenu, &QMenu::aboutToShow, this, [this, atSelection] {
        auto s = session_.lock();
        const auto r = s ? s->selection().primary() : DiduzCore::RangeRef{};
        atSelection->setText(q("At the Selection (" + Fmt::cell(r.r0, r.c0) + ")"));
    });
    insert_->setMenu(insertMenu);
    DiduzUI::setAccessibleMenuButton(*insert_);
    export_ = new QToolButton(bar);
    export_->setObjectName("data-export");
    export_->setText(tx("Export\u2026"));
    export_->setIcon(DiduzUI::symbolIcon("square.and.arrow.up"));
    export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    export_->setPopupMode(QToolButton::InstantPopup);
    auto* exportMenu = new QMenu(export_);
    const std::pair<const char*, DiduzData::ExportFormat> formats[] = {
        {"CSV", DiduzData::ExportFormat::csv}, {"Parquet", DiduzData::ExportFormat::parquet}, {"JSON", DiduzData::ExportFormat::json}};
    for (const auto& [title, format] : formats)
        exportMenu->addAction(title, this, [this, format] {
            const auto url = StudioDialogs::chooseExportFile(this, studio_->currentTitle(), format);
            if (!url.empty()) studio_->exportTo(url, format);
        });
    export_->setMenu(exportMenu);
    DiduzUI::setAccessibleMenuButton(*export_);
    profileToggle_ = new QToolButton(bar);
    profileToggle_->setObjectName("data-profile-toggle");
    // An icon-only button: the chrome draws the symbol where the icon theme has none.
    QIcon profileIcon = DiduzUI::symbolIcon("sidebar.right");
    if (profileIcon.isNull()) profileIcon = DiduzUI::chromeIcon("sidebar.right", QColor(Studio::color(Z::textPrimary)), 16);
    profileToggle_->setIcon(profileIcon);
    profileToggle_->setToolTip(tx("Column Profile"));
    profileToggle_->setAccessibleName("Column Profile");
    profileToggle_->setCheckable(true);
    DiduzUI::setAccessibleToggle(*profileToggle_);
    connect(profileToggle_, &QToolButton::clicked, this, [this] {
        studio_->showProfile = !studio_->showProfile;
        if (studio_->showProfile) studio_->loadProfile(false);
        studio_->notify();
    });
    // The buttons go under the mode switch in a narrow pane, and under each other in a narrower one.
    auto* actions = new QWidget(bar);
    actions_ = new QBoxLayout(QBoxLayout::LeftToRight, actions);
    actions_->setContentsMargins(0, 0, 0, 0);
    actions_->setSpacing(row->spacing());
    for (QToolButton* b : {insert_, export_, profileToggle_}) {
        b->setParent(actions);
        actions_->addWidget(b, 0, Qt::AlignLeft);
    }
    row->addWidget(actions, 0, Qt::AlignLeft);
    row->setAlignment(modes, Qt::AlignLeft);
    return bar;
}

QWidget* DataStudioView::makeEmptyState() {
    auto* box = new QWidget(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    layout->addStretch(1);
    auto* icon = new QLabel(box);
    icon->setPixmap(DiduzUI::symbolIcon("cylinder.split.1x2").pixmap(34, 34));
    icon->setAlignment(Qt::AlignCenter);
    QFont heading = box->font();
    heading.setPointSizeF(15);
    heading.setWeight(QFont::DemiBold);
    auto* title = new DiduzUI::EmptyStateText("Work with data too large for a sheet", heading,
                                              box->palette().color(QPalette::WindowText), 560, box);
    auto* text = new DiduzUI::EmptyStateText("Import a CSV, Parquet, JSON, SQLite or DuckDB file. Millions of rows stay in the data "
                                             "engine: browse, filter and query them here, then insert only the results you need into "
                                             "a sheet.",
                                             box->font(), QColor(Studio::color(Z::textSecondary)), 460, box);
    auto* buttons = new QBoxLayout(QBoxLayout::LeftToRight);
    emptyButtons_ = buttons;
    buttons->addStretch(1);
    auto* import = new QPushButton(tx("Import Data\u2026"), box);
    import->setObjectName("data-empty-import");
    import->setDefault(true);
    auto* selection = new QPushButton(tx("Use Selection as Dataset"), box);
    selection->setObjectName("data-empty-selection");
    buttons->addWidget(import);
    buttons->addWidget(selection);
    buttons->addStretch(1);
    connect(import, &QPushButton::clicked, this, [this] { chooseFile(); });
    connect(selection, &QPushButton::clicked, this, [this] { studio_->useSelectionAsDataset(); });
    layout->addWidget(icon);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addLayout(buttons);
    auto* note = linkedNote(box);
    note->setMaximumWidth(420);
    layout->addSpacing(6);
    layout->addWidget(note, 0, Qt::AlignHCenter);
    layout->addStretch(2);
    return box;
}

void DataStudioView::chooseFile() {
    const auto file = StudioDialogs::chooseDataFile(this, "Import Data", "Import");
    if (!file.empty()) studio_->prepareImport(file);
}

void DataStudioView::refresh() {
    auto& m = *studio_;
    const auto& ws = *m.workspace();
    const bool table = m.mode == DataStudioModel::Mode::table;
    mode_->button(table ? 0 : 1)->setChecked(true);
    const auto entries = ws.entries();
    const DatasetEntry* entry = nullptr;
    for (const auto& e : entries)
        if (m.selected() == e.name) entry = &e;
    title_->setVisible(table && entry);
    sourceLine_->setVisible(table && entry);
    if (entry) {
        title_->setText(q(Fmt::visible(entry->name)));
        sourceLine_->setFullText(q(Fmt::visible(DatasetLines::source(*entry))));
    }
    refreshActions();
    profileToggle_->setVisible(table);
    profileToggle_->setChecked(m.showProfile);
    const auto pending = ws.pendingLinkedData();
    consent_->setVisible(!pending.empty());
    if (!pending.empty()) consent_->setText(DataStudioModel::consentSummary(pending));
    error_->setVisible(m.error.has_value());
    if (m.error) error_->setText(*m.error);
    notice_->setVisible(m.notice.has_value());
    if (m.notice) notice_->setText(*m.notice);
    if (ws.engineError) {
        engineError_->show("bolt.slash", "The data engine could not start", *ws.engineError, Z::danger);
        content_->setCurrentWidget(engineError_);
    } else if (!table) {
        content_->setCurrentWidget(console_);
    } else if (!entries.empty()) {
        content_->setCurrentWidget(tableMode_);
        if (entry && !entry->info) {
            const auto& st = entry->status;
            const std::string name = lq + entry->name + rq;
            unavailableAction_->setVisible(false);
            unavailableAction_->disconnect();
            switch (st.kind) {
                case DatasetStatus::Kind::missingSource:
                    unavailable_->show("link.badge.plus", "The source of " + name + " was not found",
                                       st.detail + "\n\nDatasets are linked, not embedded: reconnect the dataset to the file to load its rows again.",
                                       Z::warning);
                    unavailableAction_->setText(tx("Reconnect\u2026"));
                    unavailableAction_->setObjectName("data-reconnect");
                    unavailableAction_->setVisible(true);
                    connect(unavailableAction_, &QPushButton::clicked, this, [this, n = entry->name] {
                        const auto file = StudioDialogs::chooseDataFile(this, q("Reconnect " + lq + n + rq), "Reconnect");
                        if (!file.empty()) studio_->reconnect(n, file);
                    });
                    break;
                case DatasetStatus::Kind::failed:
                    unavailable_->show("xmark.octagon", name + " could not be loaded", st.detail, Z::danger);
                    break;
                case DatasetStatus::Kind::needsApproval: {
                    std::vector<LinkedDataRequest> mine;
                    for (const auto& r : pending)
                        if (r.name == entry->name) mine.push_back(r);
                    unavailable_->show("hand.raised", name + " was not loaded", DataStudioModel::consentText(mine), Z::warning);
                    unavailableAction_->setText(tx("Load Linked Data\u2026"));
                    unavailableAction_->setObjectName("data-linked-approve");
                    unavailableAction_->setVisible(true);
                    connect(unavailableAction_, &QPushButton::clicked, this, [this] { reviewLinkedData(); });
                    break;
                }
                default: unavailable_->show("hourglass", "Loading\u2026", "", Z::textTertiary); break;
            }
            tableContent_->setCurrentIndex(1);
        } else {
            tableContent_->setCurrentIndex(0);
        }
        profile_->setVisible(m.showProfile);
    } else {
        content_->setCurrentWidget(empty_);
    }
    fitWidth();
    refreshCards();
}

void DataStudioView::reviewLinkedData() {
    ApprovalSheet sheet(studio_->workspace(), this);
    if (sheet.exec() == QDialog::Accepted) studio_->datasetsChanged();
}

void DataStudioView::refreshActions() {
    const bool hasSQL = studio_->currentSQL().has_value();
    insert_->setEnabled(hasSQL);
    export_->setEnabled(hasSQL);
}

void DataStudioView::refreshCards() {
    const auto& m = *studio_;
    const int kind = m.importDraft ? 1 : m.insertDraft ? 2 : m.savingResult ? 3 : 0;
    if (kind == cardKind_ && card_) {
        if (auto* c = dynamic_cast<StudioCard*>(card_)) c->refresh();
        return;
    }
    if (card_) {
        // Gone from the pane at once: the card may be the one whose button ended it (so it is deleted
        // later), and until then it must neither show over the next card nor be found as the pane's card.
        card_->hide();
        card_->setParent(nullptr);
        card_->deleteLater();
    }
    card_ = nullptr;
    cardKind_ = kind;
    if (kind == 1) card_ = new ImportOptionsCard(studio_, this);
    if (kind == 2) card_ = new InsertCard(studio_, this);
    if (kind == 3) card_ = new SaveResultCard(studio_, this);
}

}  // namespace FeatureData
