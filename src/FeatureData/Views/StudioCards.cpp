#include "FeatureData/Views/StudioCards.hpp"
#include "FeatureData/Views/Texts.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Views/StepSymbols.hpp"

namespace FeatureData {

namespace {
namespace Z = DiduzUI::ZELK::Tokens;
using Studio::q;

const char* formatTitle(DiduzData::DataFileFormat f) {
    static constexpr const char* names[] = {"CSV", "TSV", "Parquet", "JSON", "JSON Lines", "SQLite", "DuckDB", "Arrow IPC"};
    return names[static_cast<int>(f)];
}

// Two parts of a card's row: side by side while the second fits beside the first, else the second under
// the first. `Kind::caption`: a form row, its caption in a column 110 wide (right-aligned) and the
// controls over the rest, or the caption above the controls, left-aligned. `Kind::buttons`: a note at
// the start of the line and the buttons at its end, or the buttons under the note, still at the end.
class TwoPartRow final : public QLayout {
  public:
    enum class Kind { caption, buttons };
    TwoPartRow(QWidget* first, QWidget* second, Kind kind, QWidget* row)
        : QLayout(row), first_(new QWidgetItem(first)), second_(new QWidgetItem(second)), kind_(kind) {
        QLayout::setContentsMargins(0, 0, 0, 0);
    }
    ~TwoPartRow() override {
        delete first_;
        delete second_;
    }
    void addItem(QLayoutItem* item) override { delete item; }
    int count() const override { return 2; }
    QLayoutItem* itemAt(int i) const override { return i == 0 ? first_ : i == 1 ? second_ : nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return frames(width).height; }
    QSize sizeHint() const override {
        const int w = firstWidth() + gap + second_->sizeHint().width();
        return {w, heightForWidth(w)};
    }
    QSize minimumSize() const override {
        const int w = std::max(kind_ == Kind::caption ? 0 : first_->minimumSize().width(),
                               second_->minimumSize().width());
        return {w, sizeHint().height()};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const Frames f = frames(rect.width());
        auto* caption = qobject_cast<QLabel*>(first_->widget());
        if (kind_ == Kind::caption && caption)
            caption->setAlignment((f.beside ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        first_->setGeometry(f.first.translated(rect.topLeft()));
        second_->setGeometry(f.second.translated(rect.topLeft()));
    }

  private:
    static constexpr int captionWidth = 110, gap = 6, lineGap = 4;
    struct Frames {
        QRect first, second;
        int height;
        bool beside;
    };
    static bool shown(const QLayoutItem* item) { return !item->isEmpty(); }
    static int heightAt(const QLayoutItem* item, int width) {
        if (!shown(item)) return 0;
        const int h = item->hasHeightForWidth() ? item->heightForWidth(width) : -1;
        return std::max(h >= 0 ? h : item->sizeHint().height(), item->minimumSize().height());
    }
    int firstWidth() const { return kind_ == Kind::caption ? captionWidth : first_->sizeHint().width(); }
    Frames frames(int width) const {
        const int wa = firstWidth();
        const QSize b = second_->sizeHint();
        const int leastB = kind_ == Kind::caption ? second_->minimumSize().width() : b.width();
        if (!shown(first_) || wa + gap + leastB <= width) {
            const int xb = shown(first_)
                               ? (kind_ == Kind::caption ? wa + gap : std::max(wa + gap, width - b.width()))
                               : 0;
            const int wb = kind_ == Kind::caption ? width - xb : std::min(b.width(), width - xb);
            const int ha = heightAt(first_, wa), hb = heightAt(second_, wb);
            // A note is centred on the buttons; a caption stands at the top of its controls.
            const int ya = kind_ == Kind::buttons ? std::max(0, hb - ha) / 2 : 0;
            const int yb = kind_ == Kind::buttons ? std::max(0, ha - hb) / 2 : 0;
            return {QRect(0, ya, wa, ha), QRect(xb, yb, wb, hb), std::max(ya + ha, yb + hb), true};
        }
        const int fa = std::min(wa, width);
        const int ha = heightAt(first_, kind_ == Kind::caption ? width : fa);
        const int wb = kind_ == Kind::caption ? width : std::min(b.width(), width);
        const int hb = heightAt(second_, wb);
        const QRect a(0, 0, kind_ == Kind::caption ? width : fa, ha);
        return {a, QRect(width - wb, ha + lineGap, wb, hb), ha + lineGap + hb, false};
    }
    QWidgetItem* first_;
    QWidgetItem* second_;
    Kind kind_;
};

// The name field: 260 points wide where the card has room, down to 100 in a narrow one.
class NameField final : public QLineEdit {
  public:
    explicit NameField(QWidget* parent) : QLineEdit(parent) { setMinimumWidth(100); }
    QSize sizeHint() const override { return {260, QLineEdit::sizeHint().height()}; }
};

QWidget* labelled(const QString& label, QLayout* body, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* caption = Studio::plainLabel(label, row);
    caption->setWordWrap(true);
    caption->setStyleSheet(QString("color: %1;").arg(Studio::color(Z::textSecondary)));
    auto* controls = new QWidget(row);
    controls->setLayout(body);
    body->setContentsMargins(0, 0, 0, 0);
    new TwoPartRow(caption, controls, TwoPartRow::Kind::caption, row);
    // The row's first field is named by its caption for assistive technology (a field named already keeps
    // its name), and labelled by it.
    for (int i = 0; i < body->count(); ++i) {
        QWidget* w = body->itemAt(i)->widget();
        if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w)) continue;
        if (w->accessibleName().isEmpty()) w->setAccessibleName(label);
        caption->setBuddy(w);  // a screen reader on Linux names a picker by the label it is labelled by
        break;
    }
    return row;
}

QHBoxLayout* hbox(std::initializer_list<QWidget*> widgets) {
    auto* l = new QHBoxLayout;
    l->setSpacing(6);
    for (auto* w : widgets) l->addWidget(w);
    l->addStretch(1);
    return l;
}

QString importTitle(const DataStudioModel& m) { return q(std::string("Import ") + formatTitle(m.importDraft->format)); }
QString importSubtitle(const DataStudioModel& m) {
    const auto& d = *m.importDraft;
    return q(Fmt::visible(d.url.string()) + (d.fileSize ? " \u00B7 " + Fmt::bytes(*d.fileSize) : ""));
}
}  // namespace

// ---- import options ----

ImportOptionsCard::ImportOptionsCard(std::shared_ptr<DataStudioModel> studio, QWidget* pane)
    : StudioCard(importTitle(*studio), importSubtitle(*studio), 520, pane), studio_(std::move(studio)) {
    setObjectName("import-card");
    auto& c = content();
    name_ = new NameField(&card());
    name_->setObjectName("import-name");
    name_->setPlaceholderText(tx("Dataset name"));
    c.addWidget(labelled("Dataset name", hbox({name_}), &card()));
    delimiter_ = new QComboBox(&card());
    delimiter_->setObjectName("import-delimiter");
    for (auto d : ImportDraft::delimiters) delimiter_->addItem(q(ImportDraft::title(d)), static_cast<int>(d));
    delimiter_->setMinimumWidth(90);  // narrower than its longest choice in a narrow pane
    custom_ = new QLineEdit(&card());
    custom_->setPlaceholderText(tx("Character"));
    custom_->setAccessibleName("Custom delimiter");
    custom_->setFixedWidth(70);
    delimiterRow_ = labelled("Delimiter", hbox({delimiter_, custom_}), &card());
    c.addWidget(delimiterRow_);
    header_ = new QComboBox(&card());
    header_->setObjectName("import-header");
    for (auto h : ImportDraft::headers) header_->addItem(q(ImportDraft::title(h)), static_cast<int>(h));
    header_->setMinimumWidth(90);
    headerRow_ = labelled("Header", hbox({header_}), &card());
    c.addWidget(headerRow_);
    allText_ = new QCheckBox(tx("Read every column as text"), &card());
    ignoreErrors_ = new QCheckBox(tx("Skip malformed rows instead of failing"), &card());
    auto* parsing = new QVBoxLayout;
    parsing->setSpacing(4);
    parsing->addWidget(allText_);
    parsing->addWidget(ignoreErrors_);
    parsingRow_ = labelled("Parsing", parsing, &card());
    c.addWidget(parsingRow_);
    listing_ = Studio::plainLabel("Reading the tables\u2026", &card());
    table_ = new QComboBox(&card());
    table_->setObjectName("import-table");
    // The tables arrive after the card is first shown, so the picker's width follows them.
    table_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    table_->setMinimumWidth(90);
    tableRow_ = labelled("Table", hbox({listing_, table_}), &card());
    c.addWidget(tableRow_);
    copy_ = new QRadioButton(tx("Copy into the engine"), &card());
    lazy_ = new QRadioButton(tx("Lazy view of the file"), &card());
    copy_->setObjectName("import-storage");
    storageNote_ = Studio::plainLabel({}, &card());
    storageNote_->setWordWrap(true);
    storageNote_->setStyleSheet(QString("font-size: 11pt; color: %1;").arg(Studio::color(Z::textTertiary)));
    auto* storage = new QVBoxLayout;
    storage->setSpacing(5);
    storage->addWidget(copy_);
    storage->addWidget(lazy_);
    storage->addWidget(storageNote_);
    storageRow_ = labelled("Storage", storage, &card());
    c.addWidget(storageRow_);
    arrow_ = new Studio::Banner(Studio::Banner::Kind::warning, &card());
    arrow_->setText("Arrow IPC files are not supported by the embedded engine. Importing will report the engine's reason; "
                    "convert the file to Parquet instead.");
    c.addWidget(arrow_);
    error_ = new Studio::Banner(Studio::Banner::Kind::error, &card());
    error_->setObjectName("import-error");
    c.addWidget(error_);
    progressRow_ = new QWidget(&card());
    auto* pr = new QVBoxLayout(progressRow_);
    pr->setContentsMargins(0, 0, 0, 0);
    progressTitle_ = Studio::plainLabel({}, progressRow_);
    progress_ = new QProgressBar(progressRow_);
    progress_->setAccessibleName("Progress");
    progress_->setTextVisible(false);
    pr->addWidget(progressTitle_);
    pr->addWidget(progress_);
    c.addWidget(progressRow_);
    auto* buttonRow = new QWidget(&card());
    auto* buttonBox = new QWidget(buttonRow);
    auto* buttons = new QHBoxLayout(buttonBox);
    buttons->setContentsMargins(0, 0, 0, 0);
    // The short reminder that a dataset stays a link to its file, beside the buttons (above them where
    // the card is too narrow for both).
    auto* note = new QWidget(buttonRow);
    note->setObjectName("import-linked-note");
    auto* noteLine = new QHBoxLayout(note);
    noteLine->setContentsMargins(0, 0, 0, 0);
    noteLine->setSpacing(4);
    const QColor tertiary(Studio::color(Z::textTertiary));
    auto* link = new QLabel(note);
    link->setPixmap(StepSymbols::icon("link", tertiary, tertiary, 12).pixmap(12, 12));
    DiduzUI::hideFromAccessibility(*link);
    auto* noteText = new Studio::WrappingLine(tx("Datasets are linked, not embedded"), note);
    noteText->setStyleSheet(QString("font-size: 10.5pt; color: %1;").arg(Studio::color(Z::textTertiary)));
    noteLine->addWidget(link);
    noteLine->addWidget(noteText);
    cancelRunning_ = new QPushButton(tx("Cancel Import"), buttonBox);
    cancelRunning_->setObjectName("import-cancel-running");
    cancel_ = new QPushButton(tx("Cancel"), buttonBox);
    cancel_->setObjectName("import-cancel");
    cancel_->setShortcut(QKeySequence(Qt::Key_Escape));
    confirm_ = new QPushButton(tx("Import"), buttonBox);
    confirm_->setObjectName("import-confirm");
    confirm_->setDefault(true);
    confirm_->setAutoDefault(true);
    buttons->addWidget(cancelRunning_);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    new TwoPartRow(note, buttonBox, TwoPartRow::Kind::buttons, buttonRow);
    c.addWidget(buttonRow);

    auto edit = [this](auto change) {
        if (!studio_->importDraft) return;
        change(*studio_->importDraft);
        studio_->notify();
    };
    connect(name_, &QLineEdit::textEdited, this, [edit](const QString& t) { edit([&](ImportDraft& d) { d.name = t.toStdString(); }); });
    connect(delimiter_, &QComboBox::activated, this, [this, edit](int i) {
        edit([&](ImportDraft& d) { d.delimiter = static_cast<ImportDraft::Delimiter>(delimiter_->itemData(i).toInt()); });
    });
    connect(custom_, &QLineEdit::textEdited, this, [edit](const QString& t) { edit([&](ImportDraft& d) { d.customDelimiter = t.toStdString(); }); });
    connect(header_, &QComboBox::activated, this, [this, edit](int i) {
        edit([&](ImportDraft& d) { d.header = static_cast<ImportDraft::Header>(header_->itemData(i).toInt()); });
    });
    connect(allText_, &QCheckBox::toggled, this, [edit](bool on) { edit([&](ImportDraft& d) { d.allText = on; }); });
    connect(ignoreErrors_, &QCheckBox::toggled, this, [edit](bool on) { edit([&](ImportDraft& d) { d.ignoreErrors = on; }); });
    // A screen reader chooses an entry of an open list as a click does.
    for (QComboBox* picker : {delimiter_, header_, table_}) DiduzUI::setAccessiblePickerChoosable(*picker);
    connect(table_, &QComboBox::activated, this, [this, edit](int i) { edit([&](ImportDraft& d) { d.table = table_->itemText(i).toStdString(); }); });
    connect(lazy_, &QRadioButton::toggled, this, [edit](bool on) { edit([&](ImportDraft& d) { d.lazy = on; }); });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        studio_->importDraft.reset();
        studio_->notify();
    });
    connect(cancelRunning_, &QPushButton::clicked, this, [this] { studio_->cancelImport(); });
    connect(confirm_, &QPushButton::clicked, this, [this] { studio_->confirmImport(); });
    setDefaultButton(confirm_, name_);
    refresh();
}

void ImportOptionsCard::refresh() {
    if (!studio_->importDraft) return;
    const auto& d = *studio_->importDraft;
    // The pending import may have been replaced by one of another file while the card stayed up.
    setTitles(importTitle(*studio_), importSubtitle(*studio_));
    const QSignalBlocker b1(name_), b2(delimiter_), b3(custom_), b4(header_), b5(allText_), b6(ignoreErrors_), b7(table_), b8(lazy_);
    if (name_->text().toStdString() != d.name) name_->setText(q(d.name));
    delimiterRow_->setVisible(d.isDelimited());
    headerRow_->setVisible(d.isDelimited());
    parsingRow_->setVisible(d.isDelimited());
    delimiter_->setCurrentIndex(static_cast<int>(d.delimiter));
    custom_->setVisible(d.delimiter == ImportDraft::Delimiter::custom);
    if (custom_->text().toStdString() != d.customDelimiter) custom_->setText(q(d.customDelimiter));
    header_->setCurrentIndex(static_cast<int>(d.header));
    allText_->setChecked(d.allText);
    ignoreErrors_->setChecked(d.ignoreErrors);
    tableRow_->setVisible(d.isDatabase());
    listing_->setVisible(d.loadingTables);
    table_->setVisible(!d.loadingTables);
    table_->clear();
    for (const auto& t : d.tables) table_->addItem(q(t));
    table_->setCurrentText(q(d.table));
    table_->setEnabled(!d.tables.empty());
    storageRow_->setVisible(ImportRequest::supportsLazy(d.format));
    (d.lazy ? lazy_ : copy_)->setChecked(true);
    storageNote_->setText(d.lazy ? "Nothing is loaded: every query scans a snapshot of the file taken now. Changes made to the "
                                   "file later are not seen until you choose Refresh from Source."
                                 : "The rows are copied into the engine's memory once. Fastest for repeated queries; choose "
                                   "Refresh from Source to re-read the file.");
    arrow_->setVisible(d.format == DiduzData::DataFileFormat::arrowIPC);
    error_->setVisible(d.error.has_value());
    if (d.error) error_->setText(*d.error);
    const bool running = studio_->importRunning();
    progressRow_->setVisible(running);
    if (const auto* a = studio_->workspace()->activity(); running && a) {
        progressTitle_->setText(q(a->title));
        if (a->progress && *a->progress > 0 && *a->progress < 1) {
            progress_->setRange(0, 1000);
            progress_->setValue(static_cast<int>(*a->progress * 1000));
        } else {
            progress_->setRange(0, 0);
        }
    }
    cancelRunning_->setVisible(running);
    cancel_->setVisible(!running);
    confirm_->setVisible(!running);
    confirm_->setEnabled(!d.loadingTables && !(d.isDatabase() && d.table.empty()));
}

// ---- insert ----

InsertCard::InsertCard(std::shared_ptr<DataStudioModel> studio, QWidget* pane)
    : StudioCard("Insert into Sheet", q(studio->insertDraft ? studio->insertDraft->title : ""), 480, pane), studio_(std::move(studio)) {
    setObjectName("insert-card");
    auto& c = content();
    measuring_ = Studio::plainLabel("Measuring the result\u2026", &card());
    // Three measure tiles, each a small upper-case caption over its figure, read as one element.
    tiles_ = new QWidget(&card());
    tiles_->setObjectName("insert-tiles");
    auto* tileRow = new QHBoxLayout(tiles_);
    tileRow->setContentsMargins(0, 0, 0, 0);
    tileRow->setSpacing(18);
    auto tile = [this, tileRow](const char* name) {
        auto* label = new QLabel(tiles_);
        label->setObjectName(name);
        label->setTextFormat(Qt::RichText);
        tileRow->addWidget(label);
        return label;
    };
    tileRows_ = tile("insert-tile-rows");
    tileColumns_ = tile("insert-tile-columns");
    tileCells_ = tile("insert-tile-cells");
    tileRow->addStretch(1);
    atSelection_ = new QRadioButton(&card());
    atSelection_->setObjectName("insert-destination");
    newSheet_ = new QRadioButton(tx("As a new sheet"), &card());
    newSheet_->setObjectName("insert-new-sheet");
    header_ = new QCheckBox(tx("Include the column names as a header row"), &card());
    refusal_ = new Studio::Banner(Studio::Banner::Kind::error, &card());
    refusal_->setObjectName("insert-refusal");
    limit_ = new Studio::Banner(Studio::Banner::Kind::info, &card());
    limit_->setObjectName("insert-row-limit");
    large_ = new Studio::Banner(Studio::Banner::Kind::warning, &card());
    note_ = Studio::plainLabel({}, &card(), "insert-overwrite-note");
    note_->setWordWrap(true);
    note_->setStyleSheet(QString("font-size: 11pt; color: %1;").arg(Studio::color(Z::textTertiary)));
    error_ = new Studio::Banner(Studio::Banner::Kind::error, &card());
    error_->setObjectName("insert-error");
    for (QWidget* w : std::initializer_list<QWidget*>{measuring_, tiles_, atSelection_, newSheet_, header_, refusal_, limit_, large_, note_, error_})
        c.addWidget(w);
    auto* buttons = new QHBoxLayout;
    auto* bounds = Studio::plainLabel(q("A worksheet holds " + Fmt::count(1048576) + " rows \u00D7 " + Fmt::count(16384) + " columns."), &card());
    bounds->setStyleSheet(QString("font-size: 10.5pt; color: %1;").arg(Studio::color(Z::textTertiary)));
    auto* cancel = new QPushButton(tx("Cancel"), &card());
    cancel->setObjectName("insert-cancel");
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    confirm_ = new QPushButton(tx("Insert"), &card());
    confirm_->setObjectName("insert-confirm");
    confirm_->setDefault(true);
    c.addWidget(bounds);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm_);
    c.addLayout(buttons);
    auto edit = [this](auto change) {
        if (!studio_->insertDraft) return;
        change(*studio_->insertDraft);
        studio_->notify();
    };
    connect(atSelection_, &QRadioButton::toggled, this, [edit](bool on) {
        if (on) edit([](InsertDraft& d) { d.target = InsertDraft::Target::selection; });
    });
    connect(newSheet_, &QRadioButton::toggled, this, [edit](bool on) {
        if (on) edit([](InsertDraft& d) { d.target = InsertDraft::Target::newSheet; });
    });
    connect(header_, &QCheckBox::toggled, this, [edit](bool on) { edit([&](InsertDraft& d) { d.includeHeader = on; }); });
    connect(cancel, &QPushButton::clicked, this, [this] {
        studio_->insertDraft.reset();
        studio_->notify();
    });
    connect(confirm_, &QPushButton::clicked, this, [this] { studio_->confirmInsert(); });
    setDefaultButton(confirm_);
    // Insert writes at the selection as it is when pressed, so the destination and the cells named as
    // overwritten follow the window: another sheet chosen, or a client that removes the sheet or moves
    // the selection, must not leave the card promising cells the insert will not write. Notices are
    // folded into one refresh, since a busy client changes the workbook many times a second.
    if (auto s = studio_->workspace()->session())
        sessionWatch_ = s->addListener([this] {
            if (std::exchange(refreshQueued_, true)) return;
            QMetaObject::invokeMethod(this, [this] {
                refreshQueued_ = false;
                refresh();
            }, Qt::QueuedConnection);
        });
    refresh();
}

void InsertCard::refresh() {
    if (!studio_->insertDraft) return;
    const auto& d = *studio_->insertDraft;
    const QSignalBlocker b1(atSelection_), b2(newSheet_), b3(header_);
    const bool measured = d.rows && d.columns;
    measuring_->setVisible(!measured && !d.error);
    tiles_->setVisible(measured);
    const std::int64_t h = d.includeHeader ? 1 : 0;
    if (measured) {
        auto show = [](QLabel* label, const QString& caption, const std::string& value) {
            label->setText(QString("<div style='font-size: 9.5pt; font-weight: 600; color: %1;'>%2</div>"
                                   "<div style='font-size: 17pt; font-weight: 600; color: %3;'>%4</div>")
                               .arg(Studio::color(Z::textTertiary), caption.toUpper().toHtmlEscaped(),
                                    Studio::color(Z::textPrimary), q(value).toHtmlEscaped()));
            label->setAccessibleName(caption + " " + q(value));
        };
        show(tileRows_, tx("Rows"), Fmt::count(*d.rows));
        show(tileColumns_, tx("Columns"), Fmt::count(*d.columns));
        show(tileCells_, tx("Cells"), Fmt::count((*d.rows + h) * *d.columns));
    }
    if (auto s = studio_->workspace()->session()) {
        const auto r = s->selection().primary();
        atSelection_->setText(q("At the selection (" + Fmt::cell(r.r0, r.c0) + " on \u201C" + s->sheet().name() + "\u201D)"));
    }
    (d.target == InsertDraft::Target::selection ? atSelection_ : newSheet_)->setChecked(true);
    header_->setChecked(d.includeHeader);
    const auto plan = studio_->plan(d);
    const auto refusal = plan ? plan->refusal() : std::nullopt;
    refusal_->setVisible(refusal.has_value());
    if (refusal) {
        refusal_->setText(*refusal);
        const auto n = plan->affordableDataRows();
        refusal_->setAction(n ? q("Insert the First " + Fmt::count(*n) + " Rows") : QString(),
                            [this] { studio_->limitInsertToAffordableRows(); });
    }
    const bool limited = d.rowLimit && d.rows && *d.rowLimit < *d.rows;
    limit_->setVisible(plan && !refusal && limited);
    if (limited) limit_->setText("Only the first " + Fmt::count(*d.rowLimit) + " of " + Fmt::count(*d.rows) + " rows will be inserted.");
    const std::int64_t cells = plan ? plan->cells() : 0;
    large_->setVisible(plan && !refusal && cells >= 400'001);
    if (cells >= 400'001)
        large_->setText("This writes " + Fmt::count(cells) + " cells. The app will be busy for about " +
                        Fmt::duration(static_cast<double>(cells) / 850'000.0) + " while the sheet is filled.");
    note_->setVisible(plan && !refusal);
    if (plan && !refusal) note_->setText(q("Cells " + plan->range().a1() + " will be overwritten. The insert is a single step that you can undo."));
    error_->setVisible(d.error.has_value());
    if (d.error) error_->setText(*d.error);
    confirm_->setEnabled(plan && !refusal && !d.working);
}

// ---- save result ----

SaveResultCard::SaveResultCard(std::shared_ptr<DataStudioModel> studio, QWidget* pane)
    : StudioCard("Save as Dataset", "The rows shown are stored as a table in the data engine, linked to their query.", 460, pane),
      studio_(std::move(studio)) {
    setObjectName("save-card");
    auto* name = new QLineEdit(q(studio_->saveName), &card());
    name->setObjectName("save-dataset-name");
    name->setPlaceholderText(tx("Dataset name"));
    name->setAccessibleName(tx("Dataset name"));
    content().addWidget(name);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(tx("Cancel"), &card());
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    auto* save = new QPushButton(tx("Save"), &card());
    save->setObjectName("save-dataset-confirm");
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    content().addLayout(buttons);
    connect(name, &QLineEdit::textEdited, this, [this](const QString& t) { studio_->saveName = t.toStdString(); });
    connect(save, &QPushButton::clicked, this, [this] { studio_->commitSaveResult(); });
    setDefaultButton(save, name);
    connect(cancel, &QPushButton::clicked, this, [this] {
        studio_->savingResult = false;
        studio_->notify();
    });
    name->selectAll();
}

}  // namespace FeatureData
