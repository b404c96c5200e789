/*
 * Builds three modal sheets for a workbook session: one turns a range into a table, one sorts a
 * block by several levels, one removes duplicate rows. Each constructor asks DataActions::target
 * for the block around the selection and lays out its fields; the confirm button then hands the
 * choices to DataActions, which changes the cells. The session is held weakly and locked when
 * needed, so an open sheet does not keep it alive. The sort and duplicates sheets keep the block
 * found at opening in target_, and remake their rows or note from their own state after a change.
 */
#include "FeatureAudit/Views/TableDialogs.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include "Audit/Tables/TableOps.hpp"
#include "Audit/Tables/TableSort.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

namespace {

// Shared by the Range and Name rows of the Convert to Table sheet, so that their fields start at
// the same x position.
constexpr int labelWidth = 96;

// Starts hidden and so takes no room in the layout until showProblem gives it a text.
QLabel* problemLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("table-dialog-problem"));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::danger()).name()));
    l->hide();
    return l;
}

// Once shown, the label stays up while the sheet is open; a later refusal replaces its text.
void showProblem(QLabel* label, const std::string& text) {
    label->setText(qs(text));
    label->show();
}

// The frame every sheet here shares: the scaffold, Cancel and the default button.
void frame(QWidget* self, std::string_view symbol, const std::string& title, QWidget* content, const std::string& okTitle,
           const char* okID, const std::function<void()>& ok, const std::function<void()>& cancel, bool enabled) {
    auto* buttons = new QWidget(self);
    auto* bl = new QHBoxLayout(buttons);
    bl->addStretch(1);
    auto* no = new QPushButton(qs(T("Cancel")), buttons);
    // With self as the context object, the connection ends with the sheet, so the callback cannot
    // run on a destroyed one.
    QObject::connect(no, &QPushButton::clicked, self, cancel);
    auto* yes = new QPushButton(qs(okTitle), buttons);
    yes->setObjectName(QString::fromLatin1(okID));
    DiduzUI::setProminent(*yes);
    // The sheet's content is built before it is put in its dialog, and a button only becomes the
    // dialog's default (the one Return presses) once it lies inside it.
    QTimer::singleShot(0, yes, [yes] { yes->setDefault(true); });
    // This is the starting state alone. A caller that must follow later input finds the button by
    // okID and switches it itself, as the Convert to Table sheet does.
    yes->setEnabled(enabled);
    QObject::connect(yes, &QPushButton::clicked, self, ok);
    bl->addWidget(no);
    bl->addWidget(yes);
    auto* outer = new QVBoxLayout(self);
    outer->setContentsMargins(0, 0, 0, 0);
    // The content and the button row go into the scaffold together, so both must be complete
    // enough to be placed by the time frame is called; widgets may still be added inside them
    // afterwards.
    outer->addWidget(dialogScaffold(symbol, title, content, buttons, self));
}

// The sheets open with the keyboard in their first field (the scaffold's header comes first otherwise).
void focusSoon(QWidget* w) {
    // The call waits for the event loop, when the sheet has been put in its dialog. The widget is
    // also the timer's context, so nothing happens if it is destroyed first.
    QTimer::singleShot(0, w, [w] { w->setFocus(Qt::OtherFocusReason); });
}

// Stands in for the whole form when a sort or duplicates sheet is constructed without a data
// block. Their present functions refuse that case before opening, so this covers the constructor
// being reached without a block all the same.
QLabel* noBlock(QWidget* parent) {
    auto* l = new QLabel(qs(T("Select a cell inside a block of data first.")), parent);
    l->setObjectName(QStringLiteral("table-dialog-empty"));
    l->setWordWrap(true);
    return l;
}

// The Columns preview's pills in a scroll area as tall as their lines at its width, up to `most`; more
// lines scroll, so that a range of many long headers shows every pill within the sheet's fixed size.
class PillArea : public QScrollArea {
  public:
    // The scroll area becomes the owner of the pills through setWidget, and stretches them to its
    // own width, from which their line count follows.
    PillArea(QWidget* pills, int most, QWidget* parent) : QScrollArea(parent), most_(most) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(pills);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without this flag on the policy a layout would not ask for heightForWidth, and the area
        // would get a fixed height whatever the number of lines.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // The pills' own height at this width, cut off at most_. With a limit of 84, pills needing 60
    // get 60 and no scrolling, while pills needing 130 get 84 and scroll.
    int heightForWidth(int width) const override {
        const int full = widget()->heightForWidth(width);
        return full <= most_ ? full : most_;
    }
    // The height is worked out for the present width, so the hint is out of date after a resize
    // until resizeEvent asks the layout to read it again.
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), heightForWidth(width())}; }
    // A least width of 0 lets the sheet decide the width; the pills then wrap to it instead of
    // pushing the sheet wider.
    QSize minimumSizeHint() const override {
        return {0, std::min(most_, widget()->minimumSizeHint().height())};
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // Its height follows its width: a narrower sheet has more lines of pills.
        if (heightForWidth(width()) != height()) updateGeometry();
    }

  private:
    // The greatest height in pixels; beyond it the pills scroll.
    int most_;
};

// A pill's text fits this width, within the preview beside its scroll bar in the sheet's 440 points; a
// longer name is cut in the middle, whole in the pill's tooltip.
constexpr int pillTextWidth = 340;

}  // namespace

// ---- Convert to Table ----

void CreateTableDialog::present(DiduzUI::WorkbookSession& session) {
    ModalSheet::present(session, QSize(440, 400), [&](std::function<void()> dismiss) -> QWidget* {
        return new CreateTableDialog(session, std::move(dismiss));
    });
}

// Fills the form from the block around the active cell, or from the selection when there is none.
// The signals are connected after the starting values are set, so the preview and the confirm
// button are each brought up to date once by an explicit call.
CreateTableDialog::CreateTableDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("create-table-dialog"));
    const auto target = DataActions::target(session);
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    range_ = new QLineEdit(content);
    range_->setObjectName(QStringLiteral("create-table-range"));
    range_->setPlaceholderText(QStringLiteral("A1:F20"));
    range_->setAccessibleName(qs(T("Range")));
    // Inside a block or a table, the whole of it; elsewhere what is selected.
    range_->setText(qs(target ? target->range.a1() : session.selection().primary().a1()));
    auto* rangeRow = new QWidget(content);
    auto* rangeLine = new QHBoxLayout(rangeRow);
    rangeLine->setContentsMargins(0, 0, 0, 0);
    rangeLine->setSpacing(6);
    auto* useSelection = new QPushButton(qs(T("Use Selection")), rangeRow);
    useSelection->setObjectName(QStringLiteral("create-table-use-selection"));
    useSelection->setAutoDefault(false);
    connect(useSelection, &QPushButton::clicked, this, [this] { this->useSelection(); });
    rangeLine->addWidget(range_, 1);
    rangeLine->addWidget(useSelection);
    v->addWidget(fieldRow(T("Range"), labelWidth, rangeRow, content));
    name_ = new QLineEdit(qs(Audit::TableOps::freeTableName(session.workbook())), content);
    // The proposed name comes from the workbook's free table names, so the user can confirm
    // without typing one.
    name_->setObjectName(QStringLiteral("create-table-name"));
    name_->setPlaceholderText(qs(T("Table name")));
    name_->setAccessibleName(qs(T("Table name")));
    v->addWidget(fieldRow(T("Name"), labelWidth, name_, content));
    header_ = new QCheckBox(qs(T("My data has a header row")), content);
    header_->setObjectName(QStringLiteral("create-table-header"));
    // Ticked when no block was found, since there is then nothing to judge by; otherwise it
    // follows what the target says.
    header_->setChecked(!target || target->hasHeader);
    v->addWidget(header_);
    totals_ = new QCheckBox(qs(T("Add a totals row")), content);
    totals_->setObjectName(QStringLiteral("create-table-totals"));
    v->addWidget(totals_);
    banded_ = new QCheckBox(qs(T("Banded rows")), content);
    banded_->setObjectName(QStringLiteral("create-table-banded"));
    banded_->setEnabled(TableStyling::bandingAvailable());
    // Where banding is not available the box is both greyed and unticked, because create reads the
    // tick and not whether the box is enabled.
    banded_->setChecked(TableStyling::bandingAvailable());
    v->addWidget(banded_);
    preview_ = new QWidget(content);
    preview_->setObjectName(QStringLiteral("create-table-columns"));
    auto* pv = new QVBoxLayout(preview_);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(4);
    v->addWidget(preview_);
    connect(range_, &QLineEdit::textChanged, this, [this] { refreshPreview(); });
    connect(header_, &QCheckBox::toggled, this, [this] { refreshPreview(); });
    // Needed for the first preview: the range text was set before textChanged was connected. It
    // relies on range_, header_ and preview_ all existing by now.
    refreshPreview();
    auto* about = secondary(T("The header is filled and set in bold, banding is a conditional-format rule, and the totals row uses "
                              "SUBTOTAL so that filtered rows are left out."),
                            content);
    about->setWordWrap(true);
    v->addWidget(about);
    problem_ = problemLabel(content);
    v->addWidget(problem_);
    v->addStretch(1);
    // The button is made enabled here and corrected straight away by follow below, which runs once
    // by hand and then on each edit of the range.
    frame(
        this, "tablecells", T("Convert to Table"), content, T("Create Table"), "create-table-confirm",
        [this] { create(); }, [this] { dismiss_(); }, true);
    // Only a text that reads as a range can be made into a table.
    if (auto* confirm = findChild<QPushButton*>(QStringLiteral("create-table-confirm"))) {
        // Trims and parses the text just as create does, so the button and the final check agree
        // on what counts as a range.
        const auto follow = [this, confirm] {
            confirm->setEnabled(DiduzCore::RangeRef::fromA1(range_->text().trimmed().toStdString()).has_value());
        };
        connect(range_, &QLineEdit::textChanged, confirm, follow);
        follow();
    }
    focusSoon(range_);
}

// Returns true once the table is made and the sheet is closed. On an unreadable range or a refusal
// from DataActions it shows the reason and leaves the sheet open with the user's input intact.
bool CreateTableDialog::create() {
    auto s = session_.lock();
    if (!s) return false;
    const auto range = DiduzCore::RangeRef::fromA1(range_->text().trimmed().toStdString());
    // The button is already disabled for such a text, but create can be called without going
    // through the button, so it checks for itself.
    if (!range) {
        showProblem(problem_, T("Enter a range such as A1:C10."));
        return false;
    }
    TableActions::Options options;
    // Spaces and tabs around the name go; a name of nothing else is refused as the empty name it is.
    const std::string typed = name_->text().toStdString();
    const auto first = typed.find_first_not_of(" \t");
    // The length counts both end characters, hence the + 1. For two spaces, "Sales 2", a space and
    // a tab, first is 2 and the last kept character is at 8, so substr(2, 7) gives "Sales 2".
    options.name = first == std::string::npos ? std::string() : typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
    options.hasHeader = header_->isChecked();
    options.totals = totals_->isChecked();
    options.banded = banded_->isChecked();
    auto made = DataActions::createTable(*range, options, *s);
    // The result is a variant: a string is the reason for a refusal, ready to be shown, and
    // nothing has been selected or closed at this point.
    if (const auto* refused = std::get_if<std::string>(&made)) {
        showProblem(problem_, *refused);
        return false;
    }
    // The new table is selected and brought into view, with its pane in the inspector.
    if (const auto* table = std::get_if<DiduzCore::TableDef>(&made)) {
        // The range comes from the table that was made, not from the typed text, so the selection
        // matches the table as it now stands.
        s->select(table->range);
        s->scrollTarget = DiduzCore::CellRef{table->range.r0, table->range.c0};
        s->invalidate(false);
        s->inspectorPane.set(std::string("table"));
    }
    // Kept as the last step: no member is touched after the sheet has been told to close.
    dismiss_();
    return true;
}

// Puts the primary selection in the range field, cut down to the rows and columns that hold cells,
// so that picking whole columns does not make a table reaching the end of the sheet.
void CreateTableDialog::useSelection() {
    auto s = session_.lock();
    if (!s) return;
    const DiduzCore::RangeRef picked = s->selection().primary();
    // The inner max keeps the end from falling before the start, the outer min from passing the
    // selection. With maxRow 39, picked rows 0 to 999 end at 39; picked rows 50 to 60, wholly
    // below the data, end at 50 and leave one row. Columns work the same way.
    const auto [lastRow, lastCol] = s->read([&] {
        const auto& cells = s->sheet().cells();
        return std::pair(std::min(std::max(cells.maxRow(), picked.r0), picked.r1),
                         std::min(std::max(cells.maxCol(), picked.c0), picked.c1));
    });
    const DiduzCore::RangeRef range(picked.r0, picked.c0, lastRow, lastCol);
    // A changed text sends textChanged, which refreshes the preview and the confirm button.
    range_->setText(qs(range.a1()));
    const bool header = s->read([&] { return Audit::TableOps::detectHeader(s->workbook(), s->sheetIndex(), range); });
    // The guess for the new range replaces whatever the user had ticked. If it differs from the
    // present tick, toggled rebuilds the preview a second time with the right names.
    header_->setChecked(header);
}

// The names for the preview, or none when the session is gone or the range is wider than 500
// columns. The width is inclusive, so c0 = 0 and c1 = 499 is still read and c1 = 500 is not. This
// limits the preview alone; create does not look at it.
std::optional<std::vector<std::string>> CreateTableDialog::columnNames(const DiduzCore::RangeRef& range) const {
    auto s = session_.lock();
    if (!s || range.c1 - range.c0 + 1 > 500) return std::nullopt;
    const bool header = header_->isChecked();
    return s->read([&] { return Audit::TableOps::columnNames(s->sheet(), range, header); });
}

// Throws the old preview away and builds a new one from the range text and the header tick. An
// unreadable or too wide range hides the preview altogether, so half-typed text shows nothing
// stale.
void CreateTableDialog::refreshPreview() {
    auto* layout = preview_->layout();
    // The pills are the preview's own: none of them sends the signal that rebuilds them.
    while (QLayoutItem* item = layout->takeAt(0)) {
        // takeAt hands over the layout item but does not delete the widget it holds, so both are
        // deleted here, the widget first while the item can still name it.
        delete item->widget();
        delete item;
    }
    const auto range = DiduzCore::RangeRef::fromA1(range_->text().trimmed().toStdString());
    const auto names = range ? columnNames(*range) : std::nullopt;
    preview_->setVisible(names.has_value());
    if (!names) return;
    layout->addWidget(paneHeader(T("Columns"), preview_));
    // Made without a parent, because PillArea takes it over below through setWidget.
    auto* pills = new QWidget();
    pills->setObjectName(QStringLiteral("create-table-column-names"));
    auto* flow = new DiduzUI::FlowLayout(4, pills);
    flow->setContentsMargins(0, 0, 0, 0);
    // At most 24 names become pills, which bounds the work done on each keystroke; columns past
    // the 24th are left out of the preview.
    for (std::size_t i = 0; i < std::min<std::size_t>(names->size(), 24); ++i) {
        const std::string& name = (*names)[i];
        auto* p = pill(name, DiduzUI::ZELK::Palette::textSecondary(), pills);
        QFont face = p->font();
        face.setPointSizeF(10);  // the pill's own size
        const QString shown = QFontMetrics(face).elidedText(qs(name), Qt::ElideMiddle, pillTextWidth);
        // The full name goes to the tooltip and the screen reader just when the text was cut, so a
        // short name gets no tooltip repeating it.
        if (shown != qs(name)) {
            p->setText(shown);
            p->setToolTip(qs(name));
            p->setAccessibleName(qs(name));
        }
        // A pill scrolled out of the preview is not on the screen for a screen reader either.
        DiduzUI::setAccessibleClipped(*p);
        flow->addWidget(p);
    }
    // The pills are already in place when the area is made, so its first height can be measured
    // from them.
    auto* area = new PillArea(pills, 84, preview_);
    area->setObjectName(QStringLiteral("create-table-column-area"));
    layout->addWidget(area);
}

// ---- Sort ----

namespace {

// The data block the sort and duplicates sheets work on; none (a beep and `refusal` in the status bar)
// without one.
std::optional<DataTarget> openingTarget(DiduzUI::WorkbookSession& session, const std::string& refusal) {
    // The target is returned as well as checked, but the present functions use it as a yes or no:
    // the sheet's constructor asks for the target again.
    auto target = DataActions::target(session);
    if (!target) {
        session.beep();
        session.statusMessage.set(refusal);
    }
    return target;
}

// "Range A1:F20" and, at the end of the row, the header checkbox (fixed for a table).
QWidget* rangeRow(const DataTarget& target, QCheckBox*& header, const char* headerID, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* word = secondary(T("Range"), row);
    word->setWordWrap(false);
    h->addWidget(word);
    auto* where = new QLabel(qs(target.range.a1()), row);
    where->setObjectName(QStringLiteral("table-dialog-range"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(12);
    mono.setWeight(QFont::Medium);
    where->setFont(mono);
    h->addWidget(where);
    h->addStretch(1);
    // The box is handed back through the reference, into the caller's own member, so that the
    // caller can connect to it after the row is made.
    header = new QCheckBox(qs(T("My data has a header row")), row);
    header->setObjectName(QString::fromLatin1(headerID));
    header->setChecked(target.hasHeader);
    // A table has already settled whether it has a header row, so the choice is open for a plain
    // block alone.
    header->setEnabled(!target.tableID);
    h->addWidget(header);
    return row;
}

std::vector<std::string> namesOf(DiduzUI::WorkbookSession& session, const DataTarget& target) {
    return Audit::TableOps::columnNames(session.sheet(), target.range, target.hasHeader);
}

}  // namespace

void SortDialog::present(DiduzUI::WorkbookSession& session) {
    // Checked before the modal sheet is opened, so that without data the user gets a beep and a
    // status message instead of an empty form.
    if (!openingTarget(session, T("Select a cell inside the data to sort."))) return;
    ModalSheet::present(session, QSize(460, 380), [&](std::function<void()> dismiss) -> QWidget* {
        return new SortDialog(session, std::move(dismiss));
    });
}

// Sets up target_, the first key and names_ before the widgets that depend on them, and calls
// rebuild last to turn the keys into rows.
SortDialog::SortDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("sort-dialog"));
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    const auto target = DataActions::target(session);
    // Without a block the sheet shows the notice with a disabled Sort button, and no level rows
    // are made.
    if (!target) {
        v->addWidget(noBlock(content));
        v->addStretch(1);
        frame(this, "arrow.up.arrow.down", T("Sort"), content, T("Sort"), "sort-confirm", [this] { dismiss_(); },
              [this] { dismiss_(); }, false);
        return;
    }
    target_ = *target;
    // The first level sorts by the column of the active cell.
    const std::int64_t column = std::clamp<std::int64_t>(session.selection().active.col - target_.range.c0, 0, target_.range.cols() - 1);
    keys_.push_back(Audit::SortColumn{column, true, false});
    names_ = namesOf(session, target_);
    v->addWidget(rangeRow(target_, header_, "sort-header", content));
    connect(header_, &QCheckBox::toggled, this, [this](bool on) {
        target_.hasHeader = on;
        if (auto s = session_.lock()) names_ = namesOf(*s, target_);
        rebuild();  // the pop-ups show the header texts or the generic names; each level keeps its column
    });
    auto* scroll = new QScrollArea(content);
    scroll->setObjectName(QStringLiteral("sort-levels"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // rebuild reads this limit back when it sets the list's least height, so the number is kept
    // here alone.
    scroll->setMaximumHeight(170);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    levelBox_ = new QWidget(scroll);
    auto* rows = new QVBoxLayout(levelBox_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    // The stretch stays last and keeps the rows at the top; rebuild inserts each row by index
    // ahead of it.
    rows->addStretch(1);
    scroll->setWidget(levelBox_);
    v->addWidget(scroll);
    add_ = new QPushButton(auditIcon("plus"), qs(T("Add Level")), content);
    add_->setObjectName(QStringLiteral("sort-add-level"));
    connect(add_, &QPushButton::clicked, this, [this] { addLevel(); });
    v->addWidget(add_, 0, Qt::AlignLeft);
    auto* note = new QLabel(qs(T("Numbers come before text, then TRUE/FALSE, then errors; blank cells always go last.")), content);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::textTertiary()).name()));
    v->addWidget(note);
    v->addStretch(1);
    frame(this, "arrow.up.arrow.down", T("Sort"), content, T("Sort"), "sort-confirm", [this] { sort(); }, [this] { dismiss_(); },
          true);
    // Must come before the focus call, which takes the first entry of levels_; keys_ already holds
    // one key, so there is one.
    rebuild();
    focusSoon(levels_.front().column);
}

// The lowest column that no level uses yet: with keys on 0 and 2 and a count of 4 it gives 1. When
// all are taken, or count is 0, it falls back to 0.
std::int64_t SortDialog::nextColumn(const std::vector<Audit::SortColumn>& keys, std::int64_t count) {
    for (std::int64_t c = 0; c < count; ++c)
        if (std::ranges::none_of(keys, [&](const Audit::SortColumn& k) { return k.column == c; })) return c;
    return 0;
}

// There can be no more levels than columns, nor more than maxLevels: a block of two columns stops
// at two.
void SortDialog::addLevel() {
    const auto count = static_cast<std::int64_t>(names_.size());
    if (keys_.size() >= std::min<std::size_t>(names_.size(), maxLevels)) return;
    keys_.push_back(Audit::SortColumn{nextColumn(keys_, count), true, false});
    rebuild();
}

// The last remaining level is kept, since sort needs at least one key. The levels after the
// removed one move up, and rebuild gives their rows new indexes.
void SortDialog::removeLevel(std::size_t i) {
    if (keys_.size() <= 1 || i >= keys_.size()) return;
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
    rebuild();
}

// One row per level, made again after every change of the list or of the names (a handful of rows).
void SortDialog::rebuild() {
    // The level list does not exist when the sheet was made without a data block.
    if (!levelBox_) return;
    auto* rows = static_cast<QVBoxLayout*>(levelBox_->layout());
    // Hidden at once: the rows are deleted when the event loop comes round, and must not show until then.
    for (const Level& l : levels_) {
        l.caption->parentWidget()->hide();
        // Deletion has to wait because removeLevel gets here from the click of a button inside one
        // of these rows; deleting the row at once would destroy the button while its signal is
        // still being handled.
        l.caption->parentWidget()->deleteLater();
    }
    // The old rows must also leave the layout now. Otherwise they would still take up positions,
    // and insertWidget would put the new rows among them.
    for (const Level& l : levels_) rows->removeWidget(l.caption->parentWidget());
    levels_.clear();
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        Level l;
        auto* row = new QWidget(levelBox_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        const std::string caption = T(i == 0 ? "Sort by" : "Then by");
        l.caption = secondary(caption, row);
        l.caption->setWordWrap(false);
        l.caption->setFixedWidth(64);
        h->addWidget(l.caption);
        l.column = new QComboBox(row);
        l.column->setObjectName(QStringLiteral("sort-column-%1").arg(i));
        l.column->setAccessibleName(qs(caption));
        DiduzUI::setAccessiblePickerName(*l.column);
        // Each entry carries its column number as data, so two headers with the same text still
        // stand for different columns.
        for (std::size_t c = 0; c < names_.size(); ++c) l.column->addItem(qs(names_[c]), static_cast<qlonglong>(c));
        // Set before the signal is connected, so that filling the pop-up does not write back into
        // keys_.
        l.column->setCurrentIndex(l.column->findData(static_cast<qlonglong>(keys_[i].column)));
        // The captured i stays right because any change in the number of levels remakes the rows.
        // The checks cover an old row still waiting for deletion and the index of -1 that Qt sends
        // when nothing is selected.
        connect(l.column, &QComboBox::currentIndexChanged, this, [this, i](int index) {
            if (i < keys_.size() && index >= 0) keys_[i].column = levels_[i].column->itemData(index).toLongLong();
        });
        h->addWidget(l.column, 1);
        l.order = new QComboBox(row);
        l.order->setObjectName(QStringLiteral("sort-order-%1").arg(i));
        l.order->setAccessibleName(qs(T("Order")));
        DiduzUI::setAccessiblePickerName(*l.order);
        l.order->setFixedWidth(124);
        l.order->addItem(qs(T("Ascending")), true);
        l.order->addItem(qs(T("Descending")), false);
        l.order->setCurrentIndex(keys_[i].ascending ? 0 : 1);
        connect(l.order, &QComboBox::currentIndexChanged, this, [this, i](int index) {
            // The first entry is Ascending, so index 0 means true; this order must match the two
            // addItem calls above.
            if (i < keys_.size()) keys_[i].ascending = index == 0;
        });
        h->addWidget(l.order);
        // The button leads to removeLevel and so to rebuild, which takes down this very row.
        auto* remove = new IconButton("minus.circle", T("Remove this level"), [this, i] { removeLevel(i); }, row);
        remove->setObjectName(QStringLiteral("sort-remove-%1").arg(i));
        remove->setEnabled(keys_.size() > 1);
        l.remove = remove;
        h->addWidget(remove);
        // Index i equals the number of rows already inserted, which puts the row after them and
        // before the stretch.
        rows->insertWidget(static_cast<int>(i), row);
        row->show();  // at once, so that the list's height below counts it
        levels_.push_back(l);
    }
    // The same limit as in addLevel, so the button goes grey exactly when a click would do
    // nothing.
    if (add_) add_->setEnabled(keys_.size() < std::min<std::size_t>(names_.size(), maxLevels));
    // The list grows with its levels up to its greatest height, then scrolls: a level added to the open
    // sheet takes room from the empty space below, not from the rows already shown.
    if (auto* scroll = findChild<QScrollArea*>(QStringLiteral("sort-levels")))
        scroll->setMinimumHeight(std::min(scroll->maximumHeight(), rows->sizeHint().height()));
    // The keyboard goes down the levels, row by row, then to "Add Level".
    QWidget* previous = header_;
    for (const Level& l : levels_)
        for (QWidget* w : {static_cast<QWidget*>(l.column), static_cast<QWidget*>(l.order), static_cast<QWidget*>(l.remove)}) {
            // setTabOrder links two widgets at a time, so the chain is built pair by pair. New
            // rows come last in Qt's order until this is done.
            if (previous) QWidget::setTabOrder(previous, w);
            previous = w;
        }
    if (previous && add_) QWidget::setTabOrder(previous, add_);
}

// Applies the levels in the order shown, the first key being the main one, then closes the sheet.
// Returns false, leaving the sheet open, when the session is gone or there is no key.
bool SortDialog::sort() {
    auto s = session_.lock();
    if (!s || keys_.empty()) return false;
    // Works on the block captured at opening, with the header choice as last ticked, not on what
    // is selected now.
    DataActions::sort(target_, keys_, *s);
    dismiss_();
    return true;
}

// ---- Remove Duplicates ----

void RemoveDuplicatesDialog::present(DiduzUI::WorkbookSession& session) {
    if (!openingTarget(session, T("Select a cell inside the data first."))) return;
    ModalSheet::present(session, QSize(420, 440), [&](std::function<void()> dismiss) -> QWidget* {
        return new RemoveDuplicatesDialog(session, std::move(dismiss));
    });
}

// Builds its own button row instead of using frame, because refresh later hides the confirm button
// and turns Cancel into Done. The note box is made after the column boxes, and refresh at the end
// fills it for the first time.
RemoveDuplicatesDialog::RemoveDuplicatesDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("dedupe-dialog"));
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(12);
    auto* buttons = new QWidget(this);
    auto* bl = new QHBoxLayout(buttons);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addStretch(1);
    cancel_ = new QPushButton(qs(T("Cancel")), buttons);
    cancel_->setObjectName(QStringLiteral("dedupe-cancel"));
    // The same button closes the sheet after the removal too, when its text reads "Done".
    connect(cancel_, &QPushButton::clicked, this, [this] { dismiss_(); });
    confirm_ = new QPushButton(qs(T("Remove Duplicates")), buttons);
    confirm_->setObjectName(QStringLiteral("dedupe-confirm"));
    DiduzUI::setProminent(*confirm_);
    // Put off until the button lies inside its dialog, as in frame.
    QTimer::singleShot(0, confirm_, [b = confirm_] { b->setDefault(true); });
    connect(confirm_, &QPushButton::clicked, this, [this] { remove(); });
    bl->addWidget(cancel_);
    bl->addWidget(confirm_);
    const auto target = DataActions::target(session);
    if (!target) {
        v->addWidget(noBlock(content));
        // refresh returns early without a note box, so this disabled state lasts.
        confirm_->setEnabled(false);
    } else {
        target_ = *target;
        v->addWidget(rangeRow(target_, header_, "dedupe-header", content));
        // The names change in place and the ticks stay as they were. The new header choice must be
        // in target_ first, because both the names and the count of duplicates are read from it.
        connect(header_, &QCheckBox::toggled, this, [this](bool on) {
            target_.hasHeader = on;
            if (auto s = session_.lock()) {
                const auto names = namesOf(*s, target_);
                for (std::size_t i = 0; i < columns_.size() && i < names.size(); ++i) columns_[i]->setText(qs(names[i]));
            }
            refresh();
        });
        v->addWidget(secondary(T("Rows are duplicates when they match on every ticked column. The first occurrence is kept."), content));
        auto* links = new QWidget(content);
        auto* lh = new QHBoxLayout(links);
        lh->setContentsMargins(0, 0, 0, 0);
        lh->setSpacing(8);
        for (const auto& [title, on, id] : {std::tuple{T("Select All"), true, "dedupe-select-all"},
                                            std::tuple{T("Select None"), false, "dedupe-select-none"}}) {
            auto* b = new QPushButton(qs(title), links);
            b->setObjectName(QString::fromLatin1(id));
            b->setFlat(true);
            b->setAutoDefault(false);  // Return stays with "Remove Duplicates" (then "Done")
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; }")
                                 .arg(qcolor(DiduzUI::ZELK::Palette::accent()).name()));
            // The init capture gives each button its own copy of the flag; the loop's tuple is
            // gone by the time of a click.
            connect(b, &QPushButton::clicked, this, [this, on = on] { selectAll(on); });
            lh->addWidget(b);
        }
        lh->addStretch(1);
        v->addWidget(links);
        auto* scroll = new QScrollArea(content);
        scroll->setObjectName(QStringLiteral("dedupe-columns"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setMaximumHeight(150);
        auto* list = new QWidget(scroll);
        list->setObjectName(QStringLiteral("dedupe-column-list"));
        list->setAttribute(Qt::WA_StyledBackground);
        // The selector names this one widget, so the background and the rounded corners are not
        // passed on to the check boxes inside it.
        list->setStyleSheet(QStringLiteral("#dedupe-column-list { background: %1; border-radius: 6px; }")
                                .arg(qcolor(DiduzUI::ZELK::Palette::surfaceRaised(), 0.5).name(QColor::HexArgb)));
        auto* lv = new QVBoxLayout(list);
        lv->setContentsMargins(8, 8, 8, 8);
        lv->setSpacing(2);
        const auto names = namesOf(session, target_);
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto* box = new QCheckBox(qs(names[i]), list);
            box->setObjectName(QStringLiteral("dedupe-column-%1").arg(i));
            // All columns start ticked, which means that whole rows must match. The tick is set
            // before the connection, so building the list does not start a count for each box.
            box->setChecked(true);
            connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
            lv->addWidget(box);
            // The position in columns_ is the column's offset in the block; ticked depends on
            // this, so boxes must be added in column order.
            columns_.push_back(box);
        }
        lv->addStretch(1);
        scroll->setWidget(list);
        v->addWidget(scroll);
        noteBox_ = new QWidget(content);
        auto* nl = new QVBoxLayout(noteBox_);
        nl->setContentsMargins(0, 0, 0, 0);
        v->addWidget(noteBox_);
    }
    v->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialogScaffold("square.on.square.dashed", T("Remove Duplicates"), content, buttons, this));
    refresh();
    if (!columns_.empty()) focusSoon(columns_.front());
}

// Offsets of the ticked columns from the left edge of the block, in rising order. With the first
// and third of three boxes ticked the result is 0 and 2.
std::vector<std::int64_t> RemoveDuplicatesDialog::ticked() const {
    std::vector<std::int64_t> keys;
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i]->isChecked()) keys.push_back(static_cast<std::int64_t>(i));
    return keys;
}

void RemoveDuplicatesDialog::selectAll(bool on) {
    for (auto* box : columns_) {
        // Without the blocker each changed box would call refresh and count the duplicates anew;
        // twenty boxes would mean twenty passes over the data. One refresh after the loop does it.
        const QSignalBlocker quiet(box);
        box->setChecked(on);
    }
    refresh();
}

// How many rows a removal with the present ticks should take away. It is 0 when the session is
// gone, the block has no data rows, or no column is ticked.
std::int64_t RemoveDuplicatesDialog::pending() const {
    auto s = session_.lock();
    const auto data = target_.dataRange();
    const auto keys = ticked();
    if (!s || !data || keys.empty()) return 0;
    const auto& sheet = s->sheet();
    // Rows without content match one another but are never removed, so they are not counted.
    std::set<std::int64_t> filled;
    // Looks at all columns of the data, not just the ticked ones: a row that is blank in the
    // ticked columns but has content elsewhere counts as filled.
    sheet.cells().forEach(*data, [&](std::int64_t row, std::int64_t, const DiduzCore::CellView& cell) {
        if (cell.hasContent()) filled.insert(row);
    });
    std::int64_t count = 0;
    // Keeps the duplicates that are also filled. If rows 5, 8 and 9 are duplicates and 9 is blank,
    // the count is 2.
    for (std::int64_t row : Audit::TableOps::duplicateRows(sheet, *data, keys)) count += filled.count(row) ? 1 : 0;
    return count;
}

// Reads the note back through its accessible name, and gives an empty string before the first note
// exists.
QString RemoveDuplicatesDialog::noteText() const { return note_ ? note_->accessibleName() : QString(); }

// Brings the note and both buttons in line with the state: a result after the removal, nothing to
// remove, or a number of rows waiting to be removed. The note is replaced each time, since its
// tone can change with its text.
void RemoveDuplicatesDialog::refresh() {
    if (!noteBox_) return;
    if (note_) {
        // Hidden at once, because deleteLater leaves the old note alive until the event loop runs
        // and it would show next to the new one.
        note_->hide();
        note_->deleteLater();
    }
    // After the removal there is nothing left to count, so the scan is skipped.
    const std::int64_t n = result_ ? 0 : pending();
    // Counts the data rows of the block, blank ones included. With 20 rows and 3 to remove, the
    // note says that 17 will remain.
    const std::int64_t rows = target_.dataRange() ? target_.dataRange()->rows() : 0;
    if (result_) note_ = inlineNote(Tone::success, *result_, noteBox_);
    else if (n < 1) note_ = inlineNote(Tone::info, T("No duplicate rows with this choice of columns."), noteBox_);
    else
        note_ = inlineNote(Tone::warning,
                           T("%d duplicate rows will be removed; %d rows will remain.", {static_cast<long long>(n), static_cast<long long>(rows - n)}),
                           noteBox_);
    note_->setObjectName(QString::fromLatin1(result_ ? "dedupe-result" : "dedupe-pending"));
    noteBox_->layout()->addWidget(note_);
    note_->show();
    confirm_->setVisible(!result_);
    // Needs both a ticked column and something to remove, so a click on the button cannot lead to
    // an empty change.
    confirm_->setEnabled(!result_ && !ticked().empty() && n > 0);
    cancel_->setText(qs(T(result_ ? "Done" : "Cancel")));
    // The confirm button is hidden now, so Return is given to "Done" and closes the sheet.
    if (result_) cancel_->setDefault(true);
}

// Returns the number of rows removed, which may be 0, or none when nothing was tried: the session
// is gone, no column is ticked, or a removal has already been done. The sheet stays open to show
// the outcome.
std::optional<std::int64_t> RemoveDuplicatesDialog::remove() {
    auto s = session_.lock();
    const auto keys = ticked();
    if (!s || keys.empty() || result_) return std::nullopt;
    // Taken before the removal, so that the message can give the remainder as rows minus removed:
    // 20 and 3 make 17.
    const std::int64_t rows = target_.dataRange() ? target_.dataRange()->rows() : 0;
    const auto removed = DataActions::removeDuplicates(
        target_, keys.size() == columns_.size() ? std::nullopt : std::optional(keys), *s);
    // Setting result_ is what moves the sheet to its final state: refresh then shows this text,
    // and a second call to remove stops at its first check.
    result_ = removed > 0 ? T("%d duplicate rows removed, %d rows remain", {static_cast<long long>(removed), static_cast<long long>(rows - removed)})
                          : T("No duplicate rows found");
    refresh();
    return removed;
}

}  // namespace FeatureAudit
