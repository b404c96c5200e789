#include "FeatureAudit/Views/TablePane.hpp"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Audit/Tables/TableOps.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/CurrentValues.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Views/FilterPopover.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"
#include "FeatureAudit/Views/TableDialogs.hpp"

namespace FeatureAudit {

using DiduzCore::RangeRef;
using DiduzUI::WorkbookSession;

namespace {

std::string number(double x) { return DiduzCore::Value::generalString(std::round(x * 1e4) / 1e4); }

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

std::string typeTitle(Audit::InferredColumnType t) {
    using T_ = Audit::InferredColumnType;
    switch (t) {
    case T_::empty: return T("Empty");
    case T_::number: return T("Number");
    case T_::integer: return T("Whole number");
    case T_::date: return T("Date");
    case T_::text: return T("Text");
    case T_::boolean: return T("Logical");
    case T_::mixed: return T("Mixed");
    }
    return {};
}

QPushButton* smallButton(const std::string& title, const char* id, QWidget* parent) {
    auto* b = new QPushButton(qs(title), parent);
    b->setObjectName(QString::fromLatin1(id));
    return b;
}

// The profile line of a column: its count, distinct values, and its numbers or text lengths.
std::string describe(const Audit::ColumnSummary& s) {
    std::string out = T("%d values, %d distinct", {static_cast<long long>(s.count), static_cast<long long>(s.distinct)});
    if (s.mean && s.min && s.max)
        out += " · " + T("mean %@, %@ to %@", {number(*s.mean), number(*s.min), number(*s.max)});
    else if (s.mostFrequent && s.mostFrequentCount > 1)
        out += " · " + T("most often %@ (%d)", {*s.mostFrequent, static_cast<long long>(s.mostFrequentCount)});
    return out;
}

}  // namespace

TablePane::TablePane(WorkbookSession& session, QWidget* parent) : QScrollArea(parent), session_(session.weak_from_this()) {
    setObjectName(QStringLiteral("table-pane"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    watch_ = session.addListener([this] {
        if (queued_) return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            queued_ = false;
            refresh();
        });
    });
    refresh();
}

void TablePane::refresh() {
    auto s = session_.lock();
    if (!s) return;
    SessionRegistry::shared().note(*s);
    const auto target = DataActions::target(*s);
    const std::string key = std::to_string(s->diduz().id()) + "|" + std::to_string(s->contentRevision.get()) + "|" +
                            (target ? target->range.a1() : "-") + "|" + (target && target->hasHeader ? "true" : "false") +
                            "|" + std::to_string(target && target->tableID ? *target->tableID : -1) + "|" +
                            std::to_string(s->diduz().meta().filteredRows.count());
    if (key == profile_.key) return;
    const bool sameTable = profile_.target && target && profile_.target->tableID == target->tableID;
    if (!sameTable) message_.reset();
    Profile next;
    next.key = key;
    next.target = target;
    next.status = DataActions::status(*s, target);
    if (auto f = DataActions::activeFilter(*s); f && target) next.filteredHere = f->range == target->range;
    if (target)
        if (const auto data = target->dataRange()) {
            const std::int64_t sheet = s->diduzIndex();
            auto read = withCurrentValues(*s, [&] {
                std::vector<Audit::ColumnSummary> summaries;
                for (std::size_t i = 0; i < target->columnNames.size(); ++i)
                    summaries.push_back(Audit::TableOps::summary(s->workbook(), sheet, *data, static_cast<std::int64_t>(i),
                                                                 target->columnNames[i]));
                return std::pair(std::move(summaries),
                                 Audit::TableOps::missingValues(s->diduz(), *data, Audit::TableOps::defaultMissingPlaceholders()));
            });
            if (!read) return;  // a pass is storing values: keep what is shown, ask again once it publishes
            next.summaries = std::move(read->first);
            next.missing = std::move(read->second);
        }
    profile_ = std::move(next);
    rebuild(*s);
}

QPushButton* TablePane::filterButton(std::int64_t column) const {
    if (column < 0 || column >= static_cast<std::int64_t>(filterButtons_.size())) return nullptr;
    return filterButtons_[static_cast<std::size_t>(column)];
}

bool TablePane::nextMissing(std::int64_t column) {
    auto s = session_.lock();
    if (!s || !profile_.target || column < 0 || column >= static_cast<std::int64_t>(profile_.missing.size())) return false;
    const auto& m = profile_.missing[static_cast<std::size_t>(column)];
    std::vector<std::int64_t> rows = m.blankRows;
    rows.insert(rows.end(), m.placeholderRows.begin(), m.placeholderRows.end());
    rows.insert(rows.end(), m.errorRows.begin(), m.errorRows.end());
    std::ranges::sort(rows);
    if (rows.empty()) return false;
    std::size_t& at = missingCursor_[column];
    if (at >= rows.size()) at = 0;
    const std::int64_t col = profile_.target->range.c0 + column;
    Navigator::reveal(*s, s->diduzIndex(), RangeRef(rows[at], col, rows[at], col));
    ++at;
    return true;
}

void TablePane::run(const std::string& label, const std::function<void(DiduzCore::CalcEngine&, std::int64_t)>& body) {
    auto s = session_.lock();
    if (!s) return;
    const std::int64_t sheet = s->diduzIndex();
    const auto changes = s->engine().changeCount();
    std::optional<std::string> failed;
    s->perform(T(label), DiduzUI::MutationOrigin::interface, [&](DiduzCore::CalcEngine& engine) {
        try {
            body(engine, sheet);
        } catch (const TableActions::Error& e) {
            failed = e.message();
        } catch (const Audit::TableError& e) {
            failed = T(e.description());
        }
    });
    if (failed && s->engine().changeCount() != changes) s->undo();
    message_ = failed;
    profile_.key.clear();
    refresh();
}

QWidget* TablePane::totalsPicker(const DiduzCore::TableDef& table, std::size_t column, const std::string& name, QWidget* parent) {
    auto* picker = new QComboBox(parent);
    picker->setObjectName(QStringLiteral("column-totals-%1").arg(column));
    picker->setAccessibleName(qs(T("Totals function for %@", {name})));
    const auto current = Audit::totalsFunctionNamed(table.columns[column].totalsFunction.value_or(""))
                             .value_or(Audit::TotalsFunction::none);
    for (const auto f : Audit::allTotalsFunctions()) {
        picker->addItem(qs(T(totalsTitle(f))), static_cast<int>(f));
        if (f == current) picker->setCurrentIndex(picker->count() - 1);
    }
    const std::int64_t id = table.id;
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

void TablePane::rebuild(WorkbookSession& s) {
    filterButtons_.clear();
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(4);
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
    std::optional<DiduzCore::TableDef> table;
    if (target->tableID)
        for (const auto& t : s.diduz().meta().tables)
            if (t.id == *target->tableID) table = t;

    if (table) {
        col->addWidget(paneHeader(T("Table"), inner));
        const std::int64_t id = table->id;
        auto* name = new QLineEdit(qs(table->name), inner);
        name->setObjectName(QStringLiteral("table-name"));
        name->setPlaceholderText(qs(T("Table name")));
        name->setAccessibleName(qs(T("Table name")));
        connect(name, &QLineEdit::returnPressed, this, [this, id, name] {
            const std::string text = name->text().trimmed().toStdString();
            QTimer::singleShot(0, this, [this, id, text] {
                run("Rename Table", [&](DiduzCore::CalcEngine& e, std::int64_t sheet) { TableActions::rename(e, sheet, id, text); });
            });
        });
        col->addWidget(fieldRow(T("Name"), 52, name, inner));
        // The range field holds the header and data rows; what the user typed survives redraws until the
        // table itself changes.
        const std::string signature = std::to_string(id) + "|" + table->name + "|" + table->range.a1() + "|" +
                                      (table->hasTotals ? "true" : "false");
        if (signature != loadedTable_) {
            loadedTable_ = signature;
            rangeText_ = range.a1();
        }
        auto* where = new QLineEdit(qs(rangeText_), inner);
        where->setObjectName(QStringLiteral("table-range"));
        where->setPlaceholderText(QStringLiteral("A1:F20"));
        where->setAccessibleName(qs(T("Table range")));
        where->setToolTip(qs(T("Header and data rows; press Return to resize")));
        connect(where, &QLineEdit::textEdited, this, [this](const QString& text) { rangeText_ = text.toStdString(); });
        connect(where, &QLineEdit::returnPressed, this, [this, id, where] {
            const auto parsed = RangeRef::fromA1(where->text().trimmed().toStdString());
            QTimer::singleShot(0, this, [this, id, parsed] {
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
        auto* row = new QHBoxLayout();
        auto* select = smallButton(T("Select Table"), "table-select", inner);
        const RangeRef whole = table->range;
        connect(select, &QPushButton::clicked, this, [this, whole] {
            if (auto ss = session_.lock()) Navigator::reveal(*ss, ss->diduzIndex(), whole);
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
        row->addStretch(1);
        col->addLayout(row);
    } else {
        col->addWidget(paneHeader(T("Data range"), inner));
        auto* row = new QHBoxLayout();
        row->addWidget(refLink(range.a1(), {}, [this, range] {
            if (auto ss = session_.lock()) Navigator::reveal(*ss, ss->diduzIndex(), range);
        }, inner));
        row->addWidget(secondary(T("%d rows × %d columns", {static_cast<long long>(target->rowCount()), static_cast<long long>(range.cols())}), inner));
        row->addStretch(1);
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
    const bool filtered = !s.diduz().meta().filteredRows.empty();
    auto* statusRow = new QHBoxLayout();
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
                if (auto ss = session_.lock()) DataActions::clearFilters(*ss);
            });
        });
        statusRow->addWidget(clear);
    }
    col->addLayout(statusRow);
    if (filtered && !profile_.filteredHere)
        col->addWidget(secondary(T("Rows are hidden by a filter set elsewhere; clear it to start again."), inner));
    auto* actions = new QHBoxLayout();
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
    actions->addStretch(1);
    col->addLayout(actions);

    col->addWidget(paneDivider(inner));
    col->addWidget(paneHeader(T("Columns"), inner));
    for (std::size_t i = 0; i < profile_.summaries.size(); ++i) {
        const auto& summary = profile_.summaries[i];
        auto* head = new QHBoxLayout();
        auto* name = new QLabel(QStringLiteral("<b>%1</b> · %2").arg(qs(summary.name).toHtmlEscaped(), qs(typeTitle(summary.type))), inner);
        head->addWidget(name, 1);
        const std::int64_t column = static_cast<std::int64_t>(i);
        auto* filter = new QPushButton(inner);
        filter->setObjectName(QStringLiteral("column-filter-%1").arg(i));
        filter->setIcon(auditIcon("line.3.horizontal.decrease.circle"));
        filter->setToolTip(qs(T("Filter %@", {summary.name})));
        filter->setAccessibleName(qs(T("Filter %@", {summary.name})));
        connect(filter, &QPushButton::clicked, this, [this, column, filter] {
            if (auto ss = session_.lock(); ss && profile_.target) FilterPopover::popup(*ss, *profile_.target, column, filter);
        });
        filterButtons_.push_back(filter);
        head->addWidget(filter);
        col->addLayout(head);
        col->addWidget(secondary(describe(summary), inner));
        if (table && table->hasTotals && i < table->columns.size()) col->addWidget(totalsPicker(*table, i, summary.name, inner));
        if (i < profile_.missing.size())
            if (const auto missing = profile_.missing[i].total(); missing > 0) {
                auto* next = smallButton(T("%d missing — show next", {static_cast<long long>(missing)}), "column-missing", inner);
                connect(next, &QPushButton::clicked, this, [this, column] { nextMissing(column); });
                col->addWidget(next, 0, Qt::AlignLeft);
            }
    }
    col->addStretch(1);
}

}  // namespace FeatureAudit
