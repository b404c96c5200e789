/*
 * Shows the block of data at the selection as a scrolling pane: table settings or a plain range,
 * filter and sort, a profile of each column, and its missing values. A session change queues
 * refresh(), which compares a key of sheet, content and selection with the one last drawn, reads a
 * new profile when they differ, and hands over to rebuild(). rebuild() makes the whole widget tree
 * anew from profile_, so what must outlive a redraw (typed texts, opened columns, missing-value
 * cursors, the last refusal) sits in members. Edits of the table go through run(), which makes one
 * undo step, keeps a refusal as message_ and forces a redraw. Such handlers wait for a zero timer,
 * since the redraw deletes the widget that sent the signal.
 */
#include "FeatureAudit/Views/TablePane.hpp"

#include <cmath>
#include <cstdio>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/Edit/EditJournal.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Views/FilterPopover.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"
#include "FeatureAudit/Views/TableDialogs.hpp"

namespace FeatureAudit {

using DiduzCore::RangeRef;
using DiduzUI::WorkbookSession;

namespace {

// Whole numbers below 1e12 as they are, anything else with four significant digits; none as an em dash.
std::string number(std::optional<double> x) {
    if (!x) return "\u2014";
    char buffer[64];
    // 1234567 prints as "1234567", 3.14159 as "3.142" and 1e12 as "1e+12". The bound keeps the
    // "%.0f" form to at most twelve digits and a sign, well inside the buffer.
    if (std::round(*x) == *x && std::fabs(*x) < 1e12) std::snprintf(buffer, sizeof buffer, "%.0f", *x);
    else std::snprintf(buffer, sizeof buffer, "%.4g", *x);
    return buffer;
}

// The titles are English keys: the caller passes them through T() before they are shown. The
// switch has no default, so a compiler can warn when a new function lacks a title; the return
// after it covers a value outside the enumeration.
const char* totalsTitle(Audit::TotalsFunction f) {
    using F = Audit::TotalsFunction;
    switch (f) {
    case F::none: return "None";
    case F::sum: return "Sum";
    case F::average: return "Average";
    case F::count: return "Count";
    case F::countNumbers: return "Count numbers";
    case F::max: return "Maximum";
    case F::min: return "Minimum";
    case F::stdDev: return "Standard deviation";
    case F::variance: return "Variance";
    }
    return "None";
}

QPushButton* smallButton(const std::string& title, const char* id, QWidget* parent) {
    auto* b = new QPushButton(qs(title), parent);
    b->setObjectName(QString::fromLatin1(id));
    return b;
}

// The statistics of a column as label and value lines, in the order the pane shows them.
std::vector<std::pair<std::string, std::string>> statRows(const Audit::ColumnSummary& s) {
    // Labels are translated here and numbers already turned into text, so the caller can put each
    // pair on screen and into the accessible name as it is.
    std::vector<std::pair<std::string, std::string>> rows{
        {T("Values"), std::to_string(s.count)}, {T("Blanks"), std::to_string(s.blanks)}, {T("Distinct"), std::to_string(s.distinct)}};
    if (s.errors > 0) rows.emplace_back(T("Errors"), std::to_string(s.errors));
    // Without a numeric value the six figures are left out as a group, rather than shown as a
    // column of dashes. The labels in this list are untranslated keys until T() below.
    if (s.numericCount > 0)
        for (const auto& [label, value] : {std::pair{"Sum", s.sum}, {"Average", s.mean}, {"Median", s.median},
                                           {"Minimum", s.min}, {"Maximum", s.max}, {"Std. deviation", s.standardDeviation}})
            rows.emplace_back(T(label), number(value));
    // Equal bounds give a single number, "5"; otherwise both are shown, as in "3–12".
    if (s.minLength && s.maxLength)
        rows.emplace_back(T("Text length"), *s.minLength == *s.maxLength
                                                ? std::to_string(*s.minLength)
                                                : std::to_string(*s.minLength) + "\u2013" + std::to_string(*s.maxLength));
    // A top count of 1 means that no value repeats, so naming one as the most frequent would tell
    // nothing.
    if (s.mostFrequent && s.mostFrequentCount > 1)
        rows.emplace_back(T("Most frequent"), *s.mostFrequent + " (\u00D7" + std::to_string(s.mostFrequentCount) + ")");
    return rows;
}

}  // namespace

// The pane holds the session weakly and locks it at each use, so it doesn't keep a closed workbook
// alive. weak_from_this() needs a session owned by a shared_ptr; without one the lock fails and
// refresh() does nothing.
TablePane::TablePane(WorkbookSession& session, QWidget* parent) : QScrollArea(parent), session_(session.weak_from_this()) {
    setObjectName(QStringLiteral("table-pane"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    watch_ = session.addListener([this] {
        // Several notifications in one turn of the event loop end in one refresh: the first sets
        // the flag and starts the timer, the rest return here. The flag is lowered before
        // refresh() runs, so a change notified during the refresh queues another. With the pane as
        // the timer's context, the call is dropped if the pane is destroyed first.
        if (queued_) return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            refresh();
        });
    });
    // Called directly, so the pane has content before the first notification arrives.
    refresh();
}

// Brings the pane up to date, and returns early when nothing it tracks has changed. Code that
// needs a redraw without such a change must clear profile_.key first, as run() does; a new input
// to the display belongs in the key, or its changes won't show.
void TablePane::refresh() {
    auto s = session_.lock();
    if (!s) return;
    SessionRegistry::shared().note(*s);
    const auto target = DataActions::target(*s);
    const auto inForce = DataActions::activeFilter(*s);
    // For a plain block with a header the key reads like "3|17|A1:C10|true|-1|0": sheet id,
    // content revision, range, header, table id (-1 for none) and number of filtered rows. A
    // selection that moves within the same block leaves it equal, which spares a new profile and
    // keeps the widgets, with the focus and any text being typed.
    const std::string key = std::to_string(s->sheet().id()) + "|" + std::to_string(s->contentRevision.get()) + "|" +
                            (target ? target->range.a1() : "-") + "|" + (target && target->hasHeader ? "true" : "false") +
                            "|" + std::to_string(target && target->tableID ? *target->tableID : -1) + "|" +
                            std::to_string(s->sheet().meta().filteredRows.count());
    if (key == profile_.key) return;
    // A refusal belongs to the table it was raised on, so moving to another table, or between a
    // table and a plain range, drops it. run() clears the key but leaves profile_.target in place,
    // which is why its message passes this check and reaches the redraw.
    const bool sameTable = profile_.target && target && profile_.target->tableID == target->tableID;
    if (!sameTable) message_.reset();
    Profile next;
    next.key = key;
    next.target = target;
    next.status = DataActions::status(*s, target);
    // The sheet's filter counts as this block's own only when it covers exactly the same range.
    // Otherwise filteredHere stays false, no column is marked, and rebuild() explains hidden rows
    // as the work of another filter.
    if (inForce && target && inForce->range == target->range) {
        next.filteredHere = true;
        for (const auto& c : inForce->filters) next.filteredColumns.insert(c.column);
    }
    if (target) {
        auto read = DataActions::profileColumns(*s, *target);
        // Leaving before profile_ is assigned keeps the old key too, so the next call doesn't stop
        // at the comparison above and tries the read again.
        if (!read) return;  // a pass is storing values: keep what is shown, ask again once it publishes
        next.summaries = std::move(read->summaries);
        next.missing = std::move(read->missing);
    }
    // Stored before the redraw, because rebuild() and its helpers read profile_ and not the local
    // value.
    profile_ = std::move(next);
    rebuild(*s);
}

// Takes the column's offset within the block, not its sheet column, and gives null when there is
// no such button. The pointer holds until the next rebuild(), which deletes the button.
QPushButton* TablePane::filterButton(std::int64_t column) const {
    if (column < 0 || column >= static_cast<std::int64_t>(filterButtons_.size())) return nullptr;
    return filterButtons_[static_cast<std::size_t>(column)];
}

// Selects the column's next missing cell and goes round to the first after the last; false when
// there is nothing to go to. The column is an offset in the block and also the index into
// profile_.missing, so that list has to stay in column order with one entry per column.
bool TablePane::nextMissing(std::int64_t column) {
    auto s = session_.lock();
    if (!s || !profile_.target || column < 0 || column >= static_cast<std::int64_t>(profile_.missing.size())) return false;
    const auto& m = profile_.missing[static_cast<std::size_t>(column)];
    std::vector<std::int64_t> rows = m.blankRows;
    rows.insert(rows.end(), m.placeholderRows.begin(), m.placeholderRows.end());
    rows.insert(rows.end(), m.errorRows.begin(), m.errorRows.end());
    // The three lists are joined and sorted so that the steps run down the sheet, whatever the
    // kind of gap.
    std::ranges::sort(rows);
    if (rows.empty()) return false;
    // The cursor starts at 0 for a column not visited yet. With rows 4, 9 and 12 the calls take
    // positions 0, 1 and 2 and leave the cursor at 3; 3 % 3 is 0, so the fourth call returns to
    // row 4. The remainder also brings an old cursor back into range when the list has become
    // shorter since.
    std::size_t& at = missingCursor_[column];
    const std::size_t position = at % rows.size();
    at = position + 1;
    // The column needs the block's first column added, while the listed rows are used as sheet
    // rows unchanged.
    const std::int64_t col = profile_.target->range.c0 + column;
    Navigator::reveal(*s, s->sheetIndex(), RangeRef(rows[position], col, rows[position], col));
    s->statusMessage.set(T("Missing value %d of %d", {static_cast<long long>(position + 1), static_cast<long long>(rows.size())}));
    return true;
}

// Carries out one table action on the current sheet as a single named step and shows how it ended.
// The label is an English key, translated here. The body gets the engine and the sheet's index,
// and reports a refusal by throwing one of the two error types caught below.
void TablePane::run(const std::string& label, const std::function<void(DiduzCore::CalcEngine&, std::int64_t)>& body) {
    auto s = session_.lock();
    if (!s) return;
    const std::int64_t sheet = s->sheetIndex();
    std::optional<std::string> failed;
    // A refused action takes back what it had done before it refused, inside its own step: the history
    // keeps no step of it, neither to undo nor to redo (a redo would apply the half of it again).
    s->perform(T(label), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        // The catch sits outside journaled(), so the exception passes through the journal before
        // it is turned into a message, and inside perform(), so it doesn't travel on through the
        // session. Other exception types are not caught here.
        try {
            engine.journaled(T(label), true, [&](const DiduzCore::EditJournalScope&) { body(engine, sheet); });
        } catch (const TableActions::Error& e) {
            failed = e.message();
        } catch (const Audit::TableError& e) {
            failed = TableActions::message(e);
        }
    });
    // A success leaves this empty, which removes the message of an earlier refusal.
    message_ = failed;
    // A refused action may leave the key as it was, and refresh() would then return without
    // drawing. Clearing it makes the message appear and puts a check box or picker back to what
    // the table really holds.
    profile_.key.clear();
    refresh();
}

// The column is an index into table.columns and must be in range; columnRow() checks that before
// it calls.
QWidget* TablePane::totalsPicker(const DiduzCore::TableDef& table, std::size_t column, const std::string& name, QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setObjectName(QStringLiteral("column-totals-%1").arg(column));
    picker->setAccessibleName(qs(T("Totals function for %@", {name})));
    DiduzUI::setAccessiblePickerName(*picker);
    // As narrow as the pane needs: a long function's title ends in an ellipsis in the closed picker.
    picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker->setMinimumContentsLength(8);
    // A column with no function, or with a name that isn't recognised, is shown as "None".
    const auto current = Audit::totalsFunctionNamed(table.columns[column].totalsFunction.value_or(""))
                             .value_or(Audit::TotalsFunction::none);
    for (const auto f : Audit::allTotalsFunctions()) {
        picker->addItem(qs(T(totalsTitle(f))), static_cast<int>(f));
        if (f == current) picker->setCurrentIndex(picker->count() - 1);
    }
    // Handlers take the table's id and not the table, which is a local copy in rebuild() and gone
    // by the time a choice is made.
    const std::int64_t id = table.id;
    // activated comes from a choice by the user, not from setCurrentIndex(), so preselecting the
    // current function runs no action. The choice is read before the timer, because the picker may
    // no longer exist when the timer fires.
    connect(picker, &QComboBox::activated, this, [this, id, column, picker](int index) {
        const auto function = static_cast<Audit::TotalsFunction>(picker->itemData(index).toInt());
        QTimer::singleShot(0, this, [this, id, column, function] {
            run("Totals Row", [&](DiduzCore::CalcEngine& e, std::int64_t sheet) {
                TableActions::setTotalsFunction(e, sheet, id, static_cast<std::int64_t>(column), function);
            });
        });
    });
    return fieldRow(T("Total"), 46, picker, parent);
}

// Builds the row of column i, with its statistics when it is open. Each call appends one button to
// filterButtons_, so rebuild() has to go through the columns in ascending order, once each, for
// filterButton() to find the right one.
QWidget* TablePane::columnRow(const std::optional<DiduzCore::TableDef>& table, std::size_t i, QWidget* parent) {
    const auto& summary = profile_.summaries[i];
    const std::int64_t column = static_cast<std::int64_t>(i);
    const bool open = expanded_.contains(column);
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(6, 4, 6, 4);
    v->setSpacing(4);
    auto* head = new QHBoxLayout();
    head->setSpacing(6);
    // The chevron, the name (a long one takes more lines) and the type, as one button.
    auto* disclose = new LayoutButton(box);
    disclose->setObjectName(QStringLiteral("column-%1").arg(i));
    disclose->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    disclose->setAccessibleName(qs(T("%@, %@, %d values", {summary.name, typeTitle(summary.type), static_cast<long long>(summary.count)})));
    disclose->setToolTip(qs(T(open ? "Hide statistics" : "Show statistics")));
    connect(disclose, &QPushButton::clicked, this, [this, column] {
        // erase() gives 0 when the column was closed, and then it is opened. The redraw calls
        // rebuild() directly, since open columns are not part of the key and refresh() would
        // return at once; the profile is reused without another read.
        if (!expanded_.erase(column)) expanded_.insert(column);
        if (auto ss = session_.lock()) rebuild(*ss);
    });
    auto* face = new QHBoxLayout(disclose);
    face->setContentsMargins(0, 2, 0, 2);
    face->setSpacing(4);
    auto* chevron = new QLabel(open ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"), disclose);
    chevron->setFixedWidth(9);
    chevron->setStyleSheet(
        QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::textTertiary()).name()));
    face->addWidget(chevron, 0, Qt::AlignTop);
    // Read as the one button its name describes: the chevron, name and type are its face only.
    DiduzUI::setAccessibleLeaf(*disclose, QAccessible::Button);
    // The type at the row's end, or under the name where the row has no room for both on a line.
    auto* words = new TextAndBadgeLayout(6);
    face->addLayout(words, 1);
    auto* name = rowText(summary.name, disclose);
    QFont medium = name->font();
    medium.setWeight(QFont::Medium);
    name->setFont(medium);
    words->addWidget(name);
    words->addWidget(pill(typeTitle(summary.type),
                          summary.type == Audit::InferredColumnType::mixed
                              ? DiduzUI::ZELK::Palette::warning()
                              : DiduzUI::ZELK::Palette::textSecondary(),
                          disclose));
    head->addWidget(disclose, 1);
    auto* filter = new QPushButton(box);
    filter->setObjectName(QStringLiteral("column-filter-%1").arg(i));
    filter->setIcon(auditIcon("line.3.horizontal.decrease.circle"));
    // A column that holds a criterion says so, to the eye with the accent behind its button and to a
    // screen reader in the button's name.
    const bool filtered = profile_.filteredColumns.contains(column);
    const std::string label = T(filtered ? "Edit filter on %@" : "Filter %@", {summary.name});
    filter->setToolTip(qs(label));
    filter->setAccessibleName(qs(label));
    if (filtered)
        filter->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 5px; }")
                                  .arg(qcolor(DiduzUI::ZELK::Palette::accent(), 0.18).name(QColor::HexArgb),
                                       qcolor(DiduzUI::ZELK::Palette::accent()).name(QColor::HexArgb)));
    // The target is taken from profile_ at the click, so the popover gets the block as last
    // profiled. The button is handed over with it.
    connect(filter, &QPushButton::clicked, this, [this, column, filter] {
        if (auto ss = session_.lock(); ss && profile_.target) FilterPopover::popup(*ss, *profile_.target, column, filter);
    });
    filterButtons_.push_back(filter);
    head->addWidget(filter, 0, Qt::AlignTop);
    v->addLayout(head);
    if (open) {
        // One element to a screen reader, its lines read in turn.
        auto* stats = new QWidget(box);
        stats->setObjectName(QStringLiteral("column-stats-%1").arg(i));
        auto* grid = new QGridLayout(stats);
        grid->setContentsMargins(15, 0, 0, 0);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(3);
        int r = 0;
        QStringList read;
        // One loop fills both the grid and the spoken text, so a screen reader hears the lines in
        // the order shown, such as "Values: 40, Blanks: 2". The row number advances after the
        // value, which keeps label and value on the same line.
        for (const auto& [label, value] : statRows(summary)) {
            read << qs(label + ": " + value);
            grid->addWidget(secondary(label, stats), r, 0);
            auto* shown = new QLabel(qs(value), stats);
            shown->setWordWrap(true);  // a long most frequent text takes more lines
            shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid->addWidget(shown, r++, 1);
        }
        grid->setColumnStretch(1, 1);
        stats->setAccessibleName(read.join(QStringLiteral(", ")));
        DiduzUI::setAccessibleLeaf(*stats, QAccessible::StaticText);
        v->addWidget(stats);
        // The function can be chosen only in an open column of a table that has a totals row. The
        // bound matters because the rows follow the profile's summaries, whose number isn't tied
        // here to the table's own columns.
        if (table && table->hasTotals && i < table->columns.size()) v->addWidget(totalsPicker(*table, i, summary.name, box));
        box->setAutoFillBackground(true);
        QPalette bg = box->palette();
        QColor raised = qcolor(DiduzUI::ZELK::Palette::surfaceRaised());
        raised.setAlphaF(0.6);
        bg.setColor(QPalette::Window, raised);
        box->setPalette(bg);
    }
    return box;
}

void TablePane::missingSection(QVBoxLayout* col, QWidget* parent) {
    bool any = false;
    const auto& names = profile_.target->columnNames;
    for (const auto& m : profile_.missing) {
        if (m.total() == 0) continue;
        any = true;
        // A column beyond the known names goes by its number counted from 1: offset 4 with four
        // names is shown as "5".
        const std::string name = m.column < static_cast<std::int64_t>(names.size()) ? names[static_cast<std::size_t>(m.column)]
                                                                                     : std::to_string(m.column + 1);
        auto* row = new LayoutButton(parent);
        row->setObjectName(QStringLiteral("missing-%1").arg(m.column));
        row->setToolTip(qs(T("Go to the next missing value")));
        row->setAccessibleName(qs(T("%@: %d missing values. Go to the next one.", {name, static_cast<long long>(m.total())})));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 4, 4, 4);
        h->setSpacing(6);
        h->addWidget(rowText(name, row), 1);
        // The counts go on as many lines as the row's width needs.
        auto* counts = new DiduzUI::FlowLayout(4);
        h->addLayout(counts);
        const struct {
            std::size_t count;
            const char* text;
            const DiduzUI::DynamicColor& color;
        } pills[] = {{m.blankRows.size(), "%d blank", DiduzUI::ZELK::Palette::warning()},
                     {m.placeholderRows.size(), "%d placeholder", DiduzUI::ZELK::Palette::accentSecondary()},
                     {m.errorRows.size(), "%d error", DiduzUI::ZELK::Palette::danger()}};
        for (const auto& p : pills)
            if (p.count > 0)
                counts->addWidget(pill(T(p.text, {static_cast<long long>(p.count)}), p.color, row));
        const std::int64_t column = m.column;
        // Each click moves one gap further, as nextMissing() keeps the position per column.
        connect(row, &QPushButton::clicked, this, [this, column] { nextMissing(column); });
        col->addWidget(row);
    }
    if (!any) col->addWidget(inlineNote(Tone::success, T("No blank cell, placeholder or error in these columns."), parent));
}

// Replaces the whole content of the pane from profile_ and the sheet's tables. The caller must
// have stored the profile first.
void TablePane::rebuild(WorkbookSession& s) {
    // The buttons listed here belong to the content that setWidget() deletes below, so the list is
    // emptied before they go.
    filterButtons_.clear();
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(4);
    // QScrollArea deletes its previous widget here. The new one must already have its layout, as a
    // layout installed later would leave it invisible; the rows can still be added afterwards.
    setWidget(inner);
    const auto& target = profile_.target;
    if (!target) {
        col->addWidget(paneEmpty("tablecells", T("No data here"),
                                 T("Select a cell inside a block of data to filter, sort, profile it or convert it to a table."), true,
                                 {}, {}, inner));
        col->addStretch(1);
        return;
    }
    const RangeRef range = target->range;
    // Stays empty for a plain block, and also when the id matches no table of the sheet; both
    // cases take the "Data range" branch.
    std::optional<DiduzCore::TableDef> table;
    if (target->tableID)
        for (const auto& t : s.sheet().meta().tables)
            if (t.id == *target->tableID) table = t;

    if (table) {
        col->addWidget(paneHeader(T("Table"), inner));
        const std::int64_t id = table->id;
        // Both fields keep what the user typed (a refused name included) across redraws until the table
        // itself changes.
        const std::string signature = std::to_string(id) + "|" + table->name + "|" + table->range.a1() + "|" +
                                      (table->hasTotals ? "true" : "false");
        // A refused rename or resize changes nothing in the signature, so the typed text stays to
        // be corrected. One that succeeds changes the name or range, and the stored values are
        // loaded again.
        if (signature != loadedTable_) {
            loadedTable_ = signature;
            nameText_ = table->name;
            rangeText_ = range.a1();
        }
        auto* name = new QLineEdit(qs(nameText_), inner);
        name->setObjectName(QStringLiteral("table-name"));
        name->setPlaceholderText(qs(T("Table name")));
        name->setAccessibleName(qs(T("Table name")));
        // textEdited reports typing and not changes made by code, so nameText_ follows the user's
        // edits alone.
        connect(name, &QLineEdit::textEdited, this, [this](const QString& text) { nameText_ = text.toStdString(); });
        connect(name, &QLineEdit::returnPressed, this, [this, id, name] {
            const std::string text = name->text().trimmed().toStdString();
            QTimer::singleShot(0, this, [this, id, text] {
                run("Rename Table", [&](DiduzCore::CalcEngine& e, std::int64_t sheet) { TableActions::rename(e, sheet, id, text); });
            });
        });
        col->addWidget(fieldRow(T("Name"), 52, name, inner));
        // The range field holds the header and data rows.
        auto* where = new QLineEdit(qs(rangeText_), inner);
        where->setObjectName(QStringLiteral("table-range"));
        where->setPlaceholderText(QStringLiteral("A1:F20"));
        where->setAccessibleName(qs(T("Table range")));
        where->setToolTip(qs(T("Header and data rows; press Return to resize")));
        connect(where, &QLineEdit::textEdited, this, [this](const QString& text) { rangeText_ = text.toStdString(); });
        connect(where, &QLineEdit::returnPressed, this, [this, id, where] {
            const auto parsed = RangeRef::fromA1(where->text().trimmed().toStdString());
            QTimer::singleShot(0, this, [this, id, parsed] {
                // Text that is no range never reaches run(), so no undo step is opened for it. The
                // message is set by hand, and the key cleared as in run(), to make the redraw show
                // it.
                if (!parsed) {
                    message_ = T("Enter a range such as A1:C10.");
                    profile_.key.clear();
                    refresh();
                    return;
                }
                run("Resize Table", [&](DiduzCore::CalcEngine& e, std::int64_t sheet) { TableActions::resize(e, sheet, id, *parsed); });
            });
        });
        col->addWidget(fieldRow(T("Range"), 52, where, inner));
        auto* totals = new QCheckBox(qs(T("Totals row")), inner);
        totals->setObjectName(QStringLiteral("table-totals"));
        // Set before the connection is made: toggled also fires for changes by code, and the other
        // order would run a table action on every redraw of a ticked box. The banding box below
        // follows the same order.
        totals->setChecked(table->hasTotals);
        connect(totals, &QCheckBox::toggled, this, [this, id](bool on) {
            QTimer::singleShot(0, this, [this, id, on] {
                run("Totals Row", [&](DiduzCore::CalcEngine& e, std::int64_t sheet) { TableActions::setTotals(e, sheet, id, on); });
            });
        });
        col->addWidget(totals);
        auto* banded = new QCheckBox(qs(T("Banded rows")), inner);
        banded->setObjectName(QStringLiteral("table-banding"));
        banded->setChecked(table->showRowStripes);
        const bool available = TableStyling::bandingAvailable();
        banded->setEnabled(available);
        banded->setToolTip(qs(available ? T("Shades every second row with a conditional-format rule")
                                        : T("Banding needs the MOD function, which is not loaded.")));
        connect(banded, &QCheckBox::toggled, this, [this, id](bool on) {
            QTimer::singleShot(0, this, [this, id, on] {
                run("Banded Rows", [&](DiduzCore::CalcEngine& e, std::int64_t sheet) { TableActions::setBanding(e, sheet, id, on); });
            });
        });
        col->addWidget(banded);
        auto* row = new DiduzUI::FlowLayout(6);
        auto* select = smallButton(T("Select Table"), "table-select", inner);
        // Copied from the table itself, whose range can differ from the header and data rows in
        // the range field.
        const RangeRef whole = table->range;
        connect(select, &QPushButton::clicked, this, [this, whole] {
            if (auto ss = session_.lock()) Navigator::reveal(*ss, ss->sheetIndex(), whole);
        });
        auto* remove = smallButton(T("Convert to Range"), "table-delete", inner);
        remove->setToolTip(qs(T("Removes the table; the data and its formatting stay")));
        connect(remove, &QPushButton::clicked, this, [this, id] {
            QTimer::singleShot(0, this, [this, id] {
                run("Convert to Range", [&](DiduzCore::CalcEngine& e, std::int64_t sheet) { TableActions::remove(e, sheet, id); });
            });
        });
        row->addWidget(select);
        row->addWidget(remove);
        col->addLayout(row);
    } else {
        col->addWidget(paneHeader(T("Data range"), inner));
        auto* row = new DiduzUI::FlowLayout(6);
        row->addWidget(refLink(range.a1(), {}, [this, range] {
            if (auto ss = session_.lock()) Navigator::reveal(*ss, ss->sheetIndex(), range);
        }, inner));
        row->addWidget(secondary(T("%d rows × %d columns", {static_cast<long long>(target->rowCount()),
                                                            static_cast<long long>(range.cols())}),
                                 inner));
        col->addLayout(row);
        col->addWidget(secondary(T(target->hasHeader ? "The first row looks like a header." : "No header row detected."), inner));
        auto* create = smallButton(T("Convert to Table…"), "table-create", inner);
        connect(create, &QPushButton::clicked, this, [this] {
            if (auto ss = session_.lock()) CreateTableDialog::present(*ss);
        });
        col->addWidget(create, 0, Qt::AlignLeft);
    }
    if (message_) {
        auto* note = inlineNote(Tone::error, *message_, inner);
        note->setObjectName(QStringLiteral("table-message"));
        col->addWidget(note);
    }

    col->addWidget(paneDivider(inner));
    col->addWidget(paneHeader(T("Filter and sort"), inner));
    // This asks whether the sheet has filtered rows at all, whichever range they belong to.
    // filteredHere is the narrower question, and the hint below appears when the first holds and
    // the second doesn't.
    const bool filtered = !s.sheet().meta().filteredRows.empty();
    auto* statusRow = new QHBoxLayout();
    // A status of 12 and 40 reads "12 of 40 rows shown". Without filtered rows the block's own row
    // count is used instead.
    auto* status = new QLabel(qs(filtered ? T("%d of %d rows shown", {static_cast<long long>(profile_.status.first),
                                                                     static_cast<long long>(profile_.status.second)})
                                          : T("All %d rows shown", {static_cast<long long>(target->rowCount())})),
                              inner);
    status->setObjectName(QStringLiteral("filter-status"));
    statusRow->addWidget(status);
    statusRow->addStretch(1);
    if (filtered) {
        auto* clear = smallButton(T("Clear"), "filter-clear", inner);
        connect(clear, &QPushButton::clicked, this, [this] {
            QTimer::singleShot(0, this, [this] {
                // Clearing doesn't pass through run(), so message_ is left alone and the redraw is
                // up to the session's listener.
                if (auto ss = session_.lock()) DataActions::clearFilters(*ss);
            });
        });
        statusRow->addWidget(clear);
    }
    col->addLayout(statusRow);
    if (filtered && !profile_.filteredHere)
        col->addWidget(secondary(T("Rows are hidden by a filter set elsewhere; clear it to start again."), inner));
    auto* actions = new DiduzUI::FlowLayout(6);
    auto* sort = smallButton(T("Sort…"), "table-sort", inner);
    connect(sort, &QPushButton::clicked, this, [this] {
        if (auto ss = session_.lock()) SortDialog::present(*ss);
    });
    auto* dedupe = smallButton(T("Remove Duplicates…"), "table-dedupe", inner);
    connect(dedupe, &QPushButton::clicked, this, [this] {
        if (auto ss = session_.lock()) RemoveDuplicatesDialog::present(*ss);
    });
    actions->addWidget(sort);
    actions->addWidget(dedupe);
    col->addLayout(actions);

    col->addWidget(paneDivider(inner));
    // The caption with the number of columns at its end, one heading on the accessibility bus that says
    // the number after its title ("Columns", "3"), named as every section header is.
    auto* columnsCaption = new QWidget(inner);
    auto* columnsHead = new QHBoxLayout(columnsCaption);
    columnsHead->setContentsMargins(0, 0, 0, 0);
    columnsHead->setSpacing(6);
    QLabel* columnsTitle = paneHeader(T("Columns"), columnsCaption);
    columnsHead->addWidget(columnsTitle, 1);
    const auto columnCount = static_cast<long long>(profile_.target ? profile_.target->columnNames.size() : 0);
    auto* countLabel = new QLabel(QString::number(columnCount), columnsCaption);
    countLabel->setObjectName(QStringLiteral("table-columns-count"));
    columnsCaption->setAccessibleName(columnsTitle->accessibleName());
    columnsCaption->setAccessibleDescription(countLabel->text());
    DiduzUI::setAccessibleLeaf(*columnsCaption, QAccessible::Heading);
    QFont countFont = countLabel->font();
    countFont.setPointSizeF(10.5);
    countLabel->setFont(countFont);
    countLabel->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::textTertiary()).name()));
    columnsHead->addWidget(countLabel);
    col->addWidget(columnsCaption);
    // Ascending order keeps each filter button's place in filterButtons_ equal to its column's
    // offset.
    for (std::size_t i = 0; i < profile_.summaries.size(); ++i) col->addWidget(columnRow(table, i, inner));
    col->addWidget(paneDivider(inner));
    col->addWidget(paneHeader(T("Missing values"), inner));
    missingSection(col, inner);
    col->addStretch(1);
}

}  // namespace FeatureAudit
