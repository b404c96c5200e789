#include "FeatureAudit/Views/TableDialogs.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

namespace {

constexpr int labelWidth = 96;

QLabel* problemLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("table-dialog-problem"));
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::danger()).name()));
    l->hide();
    return l;
}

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
    QObject::connect(no, &QPushButton::clicked, self, cancel);
    auto* yes = new QPushButton(qs(okTitle), buttons);
    yes->setObjectName(QString::fromLatin1(okID));
    // The sheet's content is built before it is put in its dialog, and a button only becomes the
    // dialog's default (the one Return presses) once it lies inside it.
    QTimer::singleShot(0, yes, [yes] { yes->setDefault(true); });
    yes->setEnabled(enabled);
    QObject::connect(yes, &QPushButton::clicked, self, ok);
    bl->addWidget(no);
    bl->addWidget(yes);
    auto* outer = new QVBoxLayout(self);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialogScaffold(symbol, title, content, buttons, self));
}

// The sheets open with the keyboard in their first field (the scaffold's header comes first otherwise).
void focusSoon(QWidget* w) {
    QTimer::singleShot(0, w, [w] { w->setFocus(Qt::OtherFocusReason); });
}

QLabel* noBlock(QWidget* parent) {
    auto* l = new QLabel(qs(T("Select a cell inside a block of data first.")), parent);
    l->setObjectName(QStringLiteral("table-dialog-empty"));
    l->setWordWrap(true);
    return l;
}

}  // namespace

// ---- Convert to Table ----

void CreateTableDialog::present(DiduzUI::WorkbookSession& session) {
    ModalDiduz::present(session, QSize(420, 300), [&](std::function<void()> dismiss) -> QWidget* {
        return new CreateTableDialog(session, std::move(dismiss));
    });
}

CreateTableDialog::CreateTableDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("create-table-dialog"));
    const auto target = DataActions::target(session);
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    range_ = new QLineEdit(content);
    range_->setObjectName(QStringLiteral("create-table-range"));
    range_->setPlaceholderText(QStringLiteral("A1:F20"));
    if (target && !target->tableID) range_->setText(qs(target->range.a1()));
    v->addWidget(fieldRow(T("Range"), labelWidth, range_, content));
    name_ = new QLineEdit(content);
    name_->setObjectName(QStringLiteral("create-table-name"));
    name_->setPlaceholderText(qs(T("Generated when empty")));
    v->addWidget(fieldRow(T("Name"), labelWidth, name_, content));
    header_ = new QCheckBox(qs(T("My table has headers")), content);
    header_->setObjectName(QStringLiteral("create-table-header"));
    header_->setChecked(!target || target->hasHeader);
    v->addWidget(header_);
    totals_ = new QCheckBox(qs(T("Add a totals row")), content);
    totals_->setObjectName(QStringLiteral("create-table-totals"));
    v->addWidget(totals_);
    banded_ = new QCheckBox(qs(T("Banded rows")), content);
    banded_->setObjectName(QStringLiteral("create-table-banded"));
    banded_->setEnabled(TableStyling::bandingAvailable());
    banded_->setChecked(TableStyling::bandingAvailable());
    v->addWidget(banded_);
    problem_ = problemLabel(content);
    v->addWidget(problem_);
    v->addStretch(1);
    frame(this, "tablecells", T("Convert to Table"), content, T("Create"), "create-table-ok", [this] { create(); },
          [this] { dismiss_(); }, true);
    focusSoon(range_);
}

bool CreateTableDialog::create() {
    auto s = session_.lock();
    if (!s) return false;
    const auto range = DiduzCore::RangeRef::fromA1(range_->text().trimmed().toStdString());
    if (!range) {
        showProblem(problem_, T("Enter a range such as A1:C10."));
        return false;
    }
    TableActions::Options options;
    if (const auto name = name_->text().trimmed().toStdString(); !name.empty()) options.name = name;
    options.hasHeader = header_->isChecked();
    options.totals = totals_->isChecked();
    options.banded = banded_->isChecked();
    auto made = DataActions::createTable(*range, options, *s);
    if (const auto* refused = std::get_if<std::string>(&made)) {
        showProblem(problem_, *refused);
        return false;
    }
    dismiss_();
    return true;
}

// ---- Sort ----

void SortDialog::present(DiduzUI::WorkbookSession& session) {
    ModalDiduz::present(session, QSize(440, 300), [&](std::function<void()> dismiss) -> QWidget* {
        return new SortDialog(session, std::move(dismiss));
    });
}

SortDialog::SortDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), dismiss_(std::move(dismiss)), target_(DataActions::target(session)) {
    setObjectName(QStringLiteral("sort-dialog"));
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    if (!target_) {
        v->addWidget(noBlock(content));
    } else {
        auto* where = new QLabel(qs(T("Sorting %@", {target_->range.a1()})), content);
        where->setObjectName(QStringLiteral("sort-target"));
        v->addWidget(where);
        for (int level = 0; level < 3; ++level) {
            Level l;
            auto* row = new QWidget(content);
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            l.column = new QComboBox(row);
            l.column->setObjectName(QStringLiteral("sort-column-%1").arg(level));
            if (level > 0) l.column->addItem(qs(T("(none)")), -1);
            for (std::size_t i = 0; i < target_->columnNames.size(); ++i)
                l.column->addItem(qs(target_->columnNames[i]), static_cast<int>(i));
            l.order = new QComboBox(row);
            l.order->setObjectName(QStringLiteral("sort-order-%1").arg(level));
            l.order->addItem(qs(T("Ascending")));
            l.order->addItem(qs(T("Descending")));
            auto* caption = new QLabel(qs(T(level == 0 ? "Sort by" : "Then by")), row);
            caption->setFixedWidth(64);
            h->addWidget(caption);
            h->addWidget(l.column, 1);
            h->addWidget(l.order);
            v->addWidget(row);
            levels_.push_back(l);
        }
        auto* header = new QLabel(qs(T(target_->hasHeader ? "The first row is a header and stays in place." : "No header row detected.")), content);
        header->setWordWrap(true);
        v->addWidget(header);
    }
    v->addStretch(1);
    frame(this, "arrow.up.arrow.down", T("Sort"), content, T("Sort"), "sort-ok", [this] { sort(); }, [this] { dismiss_(); },
          target_.has_value());
    if (!levels_.empty()) focusSoon(levels_.front().column);
}

std::vector<Audit::SortColumn> SortDialog::keys() const {
    std::vector<Audit::SortColumn> out;
    for (const auto& l : levels_) {
        const int column = l.column->currentData().toInt();
        if (column < 0) continue;
        if (std::ranges::any_of(out, [&](const auto& k) { return k.column == column; })) continue;
        out.push_back(Audit::SortColumn{column, l.order->currentIndex() == 0, false});
    }
    return out;
}

bool SortDialog::sort() {
    auto s = session_.lock();
    if (!s || !target_) return false;
    DataActions::sort(*target_, keys(), *s);
    dismiss_();
    return true;
}

// ---- Remove Duplicates ----

void RemoveDuplicatesDialog::present(DiduzUI::WorkbookSession& session) {
    ModalDiduz::present(session, QSize(400, 360), [&](std::function<void()> dismiss) -> QWidget* {
        return new RemoveDuplicatesDialog(session, std::move(dismiss));
    });
}

RemoveDuplicatesDialog::RemoveDuplicatesDialog(DiduzUI::WorkbookSession& session, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), dismiss_(std::move(dismiss)), target_(DataActions::target(session)) {
    setObjectName(QStringLiteral("dedupe-dialog"));
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    if (!target_) {
        v->addWidget(noBlock(content));
    } else {
        auto* intro = new QLabel(qs(T("Rows that repeat an earlier row in the ticked columns are removed; the first one stays.")), content);
        intro->setWordWrap(true);
        v->addWidget(intro);
        for (std::size_t i = 0; i < target_->columnNames.size(); ++i) {
            auto* box = new QCheckBox(qs(target_->columnNames[i]), content);
            box->setObjectName(QStringLiteral("dedupe-column-%1").arg(i));
            box->setChecked(true);
            v->addWidget(box);
            columns_.push_back(box);
        }
    }
    problem_ = problemLabel(content);
    v->addWidget(problem_);
    v->addStretch(1);
    frame(this, "square.on.square.dashed", T("Remove Duplicates"), content, T("Remove"), "dedupe-ok", [this] { remove(); },
          [this] { dismiss_(); }, target_.has_value());
}

std::optional<std::int64_t> RemoveDuplicatesDialog::remove() {
    auto s = session_.lock();
    if (!s || !target_) return std::nullopt;
    std::vector<std::int64_t> keys;
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i]->isChecked()) keys.push_back(static_cast<std::int64_t>(i));
    if (keys.empty()) {
        showProblem(problem_, T("Tick at least one column."));
        return std::nullopt;
    }
    const auto removed = DataActions::removeDuplicates(
        *target_, keys.size() == columns_.size() ? std::nullopt : std::optional(keys), *s);
    dismiss_();
    return removed;
}

}  // namespace FeatureAudit
