#include "FeatureAudit/Views/FilterPopover.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <unordered_set>
#include <utility>

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Audit/Tables/TableOps.hpp"
#include "Audit/Tables/TableProfile.hpp"
#include "DiduzCore/Model/EffectiveStyle.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/CurrentValues.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

namespace {

// Keeps the keyboard's Select All from the value list: there a selection ticks or unticks rows (as
// assistive technologies choose them), so Ctrl+A would flip every tick; Select All is a button.
class NoSelectAllKey : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) &&
            static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// A value row with its number of rows at the right, in the list's quieter colour.
class CountDelegate : public QStyledItemDelegate {
  public:
    static constexpr int countRole = Qt::UserRole + 1;
    // Set on the row of the blank cells, which ticks the blanks rather than a value.
    static constexpr int blanksRole = Qt::UserRole + 2;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QString count = index.data(countRole).toString();
        QStyleOptionViewItem row = option;
        if (!count.isEmpty()) row.rect.setRight(row.rect.right() - option.fontMetrics.horizontalAdvance(count) - 12);
        QStyledItemDelegate::paint(painter, row, index);
        if (count.isEmpty()) return;
        painter->save();
        painter->setPen(option.palette.color(QPalette::PlaceholderText));
        painter->drawText(option.rect.adjusted(0, 0, -6, 0), Qt::AlignRight | Qt::AlignVCenter, count);
        painter->restore();
    }
};

using Op = Audit::FilterOperator;

// The list builds at most this many rows; a line counts the rest, and the search narrows them.
constexpr std::size_t listLimit = 1'000;
// The popover keeps this width whatever the column holds: long values are cut in the middle, and a
// counter that the line of Select All and Select None cannot hold goes under them.
constexpr int popoverWidth = 300;
// The value list's height whatever the column holds, so the buttons below it stay where they are.
constexpr int valueListHeight = 190;

constexpr std::pair<Op, std::string_view> operatorTitles[] = {
    {Op::equal, "equals"},
    {Op::notEqual, "does not equal"},
    {Op::greaterThan, "is greater than"},
    {Op::greaterThanOrEqual, "is greater than or equal to"},
    {Op::lessThan, "is less than"},
    {Op::lessThanOrEqual, "is less than or equal to"},
    {Op::beginsWith, "begins with"},
    {Op::endsWith, "ends with"},
    {Op::contains, "contains"},
    {Op::notContains, "does not contain"}};

// A segment of a segmented control: the segments share one rounded outline (the first and the last
// round its corners), the chosen segment is filled with the accent.
QString segmentStyle(bool leading, bool trailing) {
    namespace P = DiduzUI::ZELK::Palette;
    const auto css = [](const QColor& c) { return c.name(QColor::HexArgb); };
    QString corners;
    if (leading) corners += QStringLiteral("border-top-left-radius: 5px; border-bottom-left-radius: 5px;");
    if (trailing) corners += QStringLiteral("border-top-right-radius: 5px; border-bottom-right-radius: 5px;");
    if (!leading) corners += QStringLiteral("border-left: none;");
    return QStringLiteral(
               "QToolButton { padding: 2px 8px; border: 1px solid %1; background: %2; color: %3; %4 }"
               "QToolButton:hover:!checked { background: %5; }"
               "QToolButton:checked { background: %6; color: white; border-color: %6; }"
               "QToolButton:disabled { color: %7; }")
        .arg(css(qcolor(P::hairline())), css(qcolor(P::surface())), css(qcolor(P::textPrimary())), corners,
             css(qcolor(P::surfaceRaised(), 0.7)), css(qcolor(P::accentFill())),
             css(qcolor(P::textDisabled())));
}

// The comparisons that make sense for the column's type: order for numbers and dates, text matching for
// text, all of them when the column holds no single kind.
std::vector<Op> operatorsFor(Audit::InferredColumnType type) {
    using T = Audit::InferredColumnType;
    switch (type) {
    case T::number:
    case T::integer:
    case T::date:
        return {Op::equal, Op::notEqual, Op::greaterThan, Op::greaterThanOrEqual, Op::lessThan, Op::lessThanOrEqual};
    case T::text: return {Op::equal, Op::notEqual, Op::contains, Op::notContains, Op::beginsWith, Op::endsWith};
    default: break;
    }
    std::vector<Op> all;
    for (const auto& [op, title] : operatorTitles) all.push_back(op);
    return all;
}

QComboBox* operatorBox(Op current, const std::vector<Op>& offered, const char* id, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(id));
    box->setAccessibleName(qs(T("Comparison")));
    DiduzUI::setAccessiblePickerName(*box);
    for (const Op op : offered) {
        const auto* entry = std::ranges::find_if(operatorTitles, [&](const auto& e) { return e.first == op; });
        box->addItem(qs(T(entry->second)), static_cast<int>(op));
        if (op == current) box->setCurrentIndex(box->count() - 1);
    }
    return box;
}

// The text each number of a column shows where it is not its General text (a date, an amount, a
// percentage), by that General text, which is how the value list and the filter know the number: the
// first of its cells in row order gives it, so one value is listed once by what the column shows.
std::map<std::string, std::string> numbersAsShown(DiduzUI::WorkbookSession& session, const DiduzCore::RangeRef& rows,
                                                  std::int64_t column) {
    std::map<std::string, std::string> out;
    std::unordered_set<std::uint64_t> numbers;  // by their bits: a column of a million rows is shown once per value
    std::set<std::string> seen;
    const auto& workbook = session.workbook();
    const auto& provider = *session.workspace().displayProvider;
    const auto& sheet = session.sheet();
    sheet.cells().forEach(DiduzCore::RangeRef(rows.r0, column, rows.r1, column), [&](std::int64_t row, std::int64_t col, const auto& cell) {
        const DiduzCore::Value v = cell.computed().scalar();
        if (!v.isNumber() || !numbers.insert(std::bit_cast<std::uint64_t>(v.asNumber())).second) return;
        std::string key = v.description();
        if (!seen.insert(key).second) return;
        // The cell's effective style: a column formatted as a whole gives its cells their format.
        const std::string& format = workbook.styles[DiduzCore::effectiveStyle(sheet.meta(), row, col, cell.style)].numberFormat;
        std::string text = provider.display(v, format, std::nullopt, workbook.date1904).text;
        // The room a format keeps beside a number ("_)") is the grid's layout, not the text.
        const auto first = text.find_first_not_of(' ');
        text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
        if (!text.empty() && text != key) out.emplace(std::move(key), std::move(text));
    });
    return out;
}

}  // namespace

FilterPopover* FilterPopover::popup(DiduzUI::WorkbookSession& session, const DataTarget& target, std::int64_t column, QWidget* anchor) {
    auto* p = new FilterPopover(session, target, column, {}, anchor ? anchor->window() : nullptr);
    p->setWindowFlags(Qt::Popup);
    p->setAttribute(Qt::WA_DeleteOnClose);
    DiduzUI::setAccessiblePopover(*p);
    ModalSheet::returnFocusAfter(session, p);
    p->dismiss_ = [p] { p->close(); };
    p->resize(popoverWidth, 420);
    if (anchor) {
        // Under the button, its right edge at the button's when it would pass the window's right edge (the
        // inspector's buttons stand at the window's right side), and never beyond the screen.
        QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
        const QWidget* window = anchor->window();
        const int right = window->mapToGlobal(QPoint(window->width(), 0)).x();
        if (at.x() + p->width() > right) at.setX(anchor->mapToGlobal(QPoint(anchor->width(), 0)).x() - p->width());
        if (const QScreen* screen = anchor->screen()) {
            const QRect area = screen->availableGeometry();
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - p->width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - p->height())));
        }
        p->move(at);
    }
    p->show();
    return p;
}

void FilterPopover::present(DiduzUI::WorkbookSession& session) {
    const auto target = DataActions::target(session);
    if (!target) {
        session.statusMessage.set(T("Select a cell inside a block of data first."));
        return;
    }
    const std::int64_t column = std::clamp<std::int64_t>(session.selection().active.col - target->range.c0, 0, target->range.cols() - 1);
    ModalSheet::present(session, QSize(popoverWidth, 460), [&](std::function<void()> dismiss) -> QWidget* {
        return new FilterPopover(session, *target, column, std::move(dismiss));
    });
}

FilterPopover::FilterPopover(DiduzUI::WorkbookSession& session, DataTarget target, std::int64_t column,
                             std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), session_(session.weak_from_this()), target_(std::move(target)), column_(column), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("filter-popover"));
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(popoverWidth);
    const std::int64_t sheetIndex = session.sheetIndex();
    date1904_ = session.workbook().date1904;
    std::optional<Audit::FilterCriterion> current;
    if (auto f = DataActions::activeFilter(session); f && f->range == target_.range)
        for (const auto& c : f->filters)
            if (c.column == column_) current = c.criterion;
    if (const auto data = target_.dataRange()) {
        const auto read = withCurrentValues(session, [&] {
            const auto& sheet = session.sheet();
            auto distinct = Audit::TableOps::distinctValues(sheet, *data, column_);
            const auto type = Audit::TableOps::inferType(session.workbook(), sheetIndex, *data, column_).type;
            return std::tuple(std::move(distinct), type, numbersAsShown(session, *data, data->c0 + column_));
        });
        if (read) {
            const auto& [distinct, type, shown] = *read;
            for (const auto& v : distinct.values) {
                values_.push_back(v.text);
                counts_[v.text] = v.count;
            }
            blankCount_ = distinct.blanks;
            hasBlanks_ = distinct.blanks > 0;
            type_ = type;
            isDate_ = type_ == Audit::InferredColumnType::date;
            model_.labels = shown;
        }
    }
    auto labels = std::move(model_.labels);
    model_ = ColumnFilterModel(current, values_);
    model_.labels = std::move(labels);
    // A number whose cells show it in General form, in a column of dates, is still read as a date.
    if (isDate_)
        for (const auto& v : values_)
            if (!model_.labels.contains(v))
                if (auto shown = ColumnFilterModel::label(v, true, date1904_); shown != v) model_.labels.emplace(v, std::move(shown));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 10, 10, 10);
    const std::string name = column_ < static_cast<std::int64_t>(target_.columnNames.size()) ? target_.columnNames[static_cast<std::size_t>(column_)] : "";
    setWindowTitle(qs(T("Filter %@", {name})));
    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    // The column's name as it stands, not a section caption's capitals.
    auto* title = new DiduzUI::HeadingLabel(qs(T("Filter %@", {name})), this);
    title->setObjectName(QStringLiteral("filter-title"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(13);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    auto* kind = pill(typeTitle(type_),
                      type_ == Audit::InferredColumnType::mixed ? DiduzUI::ZELK::Palette::warning()
                                                                : DiduzUI::ZELK::Palette::textSecondary(),
                      this);
    kind->setObjectName(QStringLiteral("filter-type"));
    header->addWidget(kind, 0, Qt::AlignVCenter);
    v->addLayout(header);
    // Side by side across the popover in one rounded outline, the chosen mode in the accent fill; a
    // screen reader meets a group named "Filter type" whose segments are radio buttons.
    mode_ = new QWidget(this);
    mode_->setObjectName(QStringLiteral("filter-mode"));
    auto* segments = new QHBoxLayout(mode_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    modeSegments_ = new QButtonGroup(mode_);
    modeSegments_->setExclusive(true);
    const std::pair<const char*, const char*> modeTitles[] = {{"Values", "filter-mode-values"},
                                                              {"Condition", "filter-mode-condition"},
                                                              {"Top N", "filter-mode-top"}};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QToolButton(mode_);
        b->setText(qs(T(modeTitles[i].first)));
        b->setAccessibleName(b->text());
        b->setObjectName(QString::fromLatin1(modeTitles[i].second));
        b->setCheckable(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setStyleSheet(segmentStyle(i == 0, i == 2));
        DiduzUI::setAccessibleLeaf(*b, QAccessible::RadioButton);
        modeSegments_->addButton(b, i);
        segments->addWidget(b, 1);
    }
    DiduzUI::setAccessibleGroup(*mode_, qs(T("Filter type")));
    v->addWidget(mode_);
    modes_ = new QStackedWidget(this);
    v->addWidget(modes_, 1);

    auto* values = new QWidget(modes_);
    auto* vv = new QVBoxLayout(values);
    vv->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit(values);
    search_->setObjectName(QStringLiteral("filter-search"));
    search_->setPlaceholderText(qs(T("Search values")));
    search_->setAccessibleName(qs(T("Search values")));
    search_->setClearButtonEnabled(true);
    vv->addWidget(search_);
    // Link-like buttons and the counter on one line, the counter under the buttons where the popover's
    // width holds not all three (a long count, a larger text).
    auto* all = new DiduzUI::FlowLayout(8);
    auto* selectAll = new QPushButton(qs(T("Select All")), values);
    selectAll->setObjectName(QStringLiteral("filter-all"));
    auto* selectNone = new QPushButton(qs(T("Select None")), values);
    selectNone->setObjectName(QStringLiteral("filter-none"));
    for (QPushButton* b : {selectAll, selectNone}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 2px 2px; border: none; }")
                             .arg(qcolor(DiduzUI::ZELK::Palette::accent()).name()));
    }
    selected_ = new QLabel(values);
    selected_->setObjectName(QStringLiteral("filter-selected"));
    selected_->setStyleSheet(
        QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::textTertiary()).name()));
    all->addWidget(selectAll);
    all->addWidget(selectNone);
    all->addWidget(selected_);
    vv->addLayout(all);
    list_ = new QListWidget(values);
    list_->setObjectName(QStringLiteral("filter-values"));
    list_->setAccessibleName(qs(T("Values")));
    list_->setFixedHeight(valueListHeight);
    list_->setItemDelegate(new CountDelegate(list_));
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Assistive technologies toggle a row by selecting it: a selection made without the mouse ticks or
    // unticks the row, and no row stays selected (a click already ticks through the check box).
    list_->setSelectionMode(QAbstractItemView::MultiSelection);
    list_->installEventFilter(new NoSelectAllKey(list_));
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected) {
                if (selected.isEmpty()) return;
                const bool byMouse = QApplication::mouseButtons() != Qt::NoButton;
                const auto indexes = selected.indexes();
                list_->selectionModel()->clearSelection();
                if (byMouse) return;
                for (const QModelIndex& index : indexes)
                    if (auto* item = list_->item(index.row());
                        item && (item->flags() & Qt::ItemIsUserCheckable))
                        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
            });
    // A click on a row's text ticks it as a click on its box does: the box ticks itself, so a row is
    // toggled here only when the click left its state as the press found it.
    auto pressed = std::make_shared<std::pair<QListWidgetItem*, Qt::CheckState>>(nullptr, Qt::Unchecked);
    connect(list_, &QListWidget::itemPressed, this,
            [pressed](QListWidgetItem* item) { *pressed = {item, item->checkState()}; });
    connect(list_, &QListWidget::itemClicked, this, [pressed](QListWidgetItem* item) {
        const bool untouched = pressed->first == item && item->checkState() == pressed->second;
        pressed->first = nullptr;
        if (untouched && (item->flags() & Qt::ItemIsUserCheckable))
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    });
    vv->addWidget(list_);
    vv->addStretch(1);
    modes_->addWidget(values);

    auto* conditions = new QWidget(modes_);
    auto* cv = new QVBoxLayout(conditions);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(secondary(T("Show rows where the value"), conditions));
    const auto offered = operatorsFor(type_);
    op1_ = operatorBox(model_.op1, offered, "filter-op1", conditions);
    text1_ = new QLineEdit(qs(model_.text1), conditions);
    text1_->setObjectName(QStringLiteral("filter-text1"));
    second_ = new QCheckBox(qs(T("Add a second condition")), conditions);
    second_->setObjectName(QStringLiteral("filter-second"));
    second_->setChecked(model_.useSecond);
    join_ = new QComboBox(conditions);
    join_->setObjectName(QStringLiteral("filter-join"));
    join_->setAccessibleName(qs(T("Combine conditions")));
    DiduzUI::setAccessiblePickerName(*join_);
    join_->addItem(qs(T("And")));
    join_->addItem(qs(T("Or")));
    join_->setCurrentIndex(model_.matchAll ? 0 : 1);
    join_->setFixedWidth(120);
    op2_ = operatorBox(model_.op2, offered, "filter-op2", conditions);
    text2_ = new QLineEdit(qs(model_.text2), conditions);
    text2_->setObjectName(QStringLiteral("filter-text2"));
    for (auto* field : {text1_, text2_}) {
        field->setPlaceholderText(isDate_ ? QStringLiteral("2026-01-31") : qs(T("Value")));
        field->setAccessibleName(qs(T("Value")));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{op1_, text1_, second_, join_, op2_, text2_}) cv->addWidget(w);
    // The second condition keeps its values while it is off; only its controls go.
    const auto showSecond = [this](bool on) {
        for (QWidget* w : std::initializer_list<QWidget*>{join_, op2_, text2_}) w->setVisible(on);
    };
    showSecond(model_.useSecond);
    connect(second_, &QCheckBox::toggled, this, [this, showSecond](bool on) {
        model_.useSecond = on;
        showSecond(on);
    });
    if (isDate_) cv->addWidget(secondary(T("Type dates as 2026-01-31."), conditions));
    cv->addStretch(1);
    modes_->addWidget(conditions);

    auto* top = new QWidget(modes_);
    auto* tv = new QVBoxLayout(top);
    tv->setContentsMargins(0, 0, 0, 0);
    auto* topRow = new QHBoxLayout();
    topBottom_ = new QComboBox(top);
    topBottom_->setObjectName(QStringLiteral("filter-top-side"));
    topBottom_->setAccessibleName(qs(T("Top or bottom")));
    DiduzUI::setAccessiblePickerName(*topBottom_);
    topBottom_->addItem(qs(T("Top")));
    topBottom_->addItem(qs(T("Bottom")));
    topCount_ = new QSpinBox(top);
    topCount_->setObjectName(QStringLiteral("filter-top-count"));
    topCount_->setAccessibleName(qs(T("Count")));
    topCount_->setRange(1, 1'000'000);
    topCount_->setFixedWidth(56);
    topUnit_ = new QComboBox(top);
    topUnit_->setObjectName(QStringLiteral("filter-top-unit"));
    topUnit_->setAccessibleName(qs(T("Unit")));
    DiduzUI::setAccessiblePickerName(*topUnit_);
    topUnit_->addItem(qs(T("values")));
    topUnit_->addItem(qs(T("percent")));
    topRow->addWidget(topBottom_);
    topRow->addWidget(topCount_);
    topRow->addWidget(topUnit_);
    topRow->addStretch(1);
    tv->addLayout(topRow);
    auto* hint = secondary(T("Ranks the numbers of the column; ties at the cut-off are kept."), top);
    hint->setWordWrap(true);
    tv->addWidget(hint);
    tv->addStretch(1);
    modes_->addWidget(top);

    auto* buttons = new QHBoxLayout();
    auto* clearButton = new QPushButton(qs(T("Clear Filter")), this);
    clearButton->setObjectName(QStringLiteral("filter-clear-column"));
    auto* applyButton = new QPushButton(qs(T("Apply")), this);
    applyButton->setObjectName(QStringLiteral("filter-apply"));
    DiduzUI::setProminent(*applyButton);
    QTimer::singleShot(0, applyButton, [applyButton] { applyButton->setDefault(true); });  // once inside its dialog
    clearButton->setEnabled(current.has_value());
    auto* cancelButton = new QPushButton(qs(T("Cancel")), this);
    cancelButton->setObjectName(QStringLiteral("filter-cancel"));
    cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    buttons->addWidget(clearButton);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(applyButton);
    v->addLayout(buttons);

    connect(modeSegments_, &QButtonGroup::idClicked, this, [this](int i) {
        model_.mode = i == 0 ? ColumnFilterModel::Mode::values
                      : i == 1 ? ColumnFilterModel::Mode::condition
                               : ColumnFilterModel::Mode::top;
        modes_->setCurrentIndex(i);
    });
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        if (dismiss_) dismiss_();
    });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        model_.search = t.toStdString();
        fillList();
    });
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (item->data(CountDelegate::blanksRole).toBool()) {
            model_.includeBlanks = item->checkState() == Qt::Checked;
            return;
        }
        const std::string text = item->data(Qt::UserRole).toString().toStdString();
        if (item->checkState() == Qt::Checked) model_.checked.insert(text);
        else model_.checked.erase(text);
        countSelected();
    });
    // Both act on every value the search shows, the ones past the list's last row too, and on the
    // blanks when nothing is typed (a search of spaces leaves them alone).
    connect(selectAll, &QPushButton::clicked, this, [this] {
        for (const auto& v : model_.visibleValues(values_)) model_.checked.insert(v);
        if (model_.search.empty()) model_.includeBlanks = true;
        fillList();
    });
    connect(selectNone, &QPushButton::clicked, this, [this] {
        for (const auto& v : model_.visibleValues(values_)) model_.checked.erase(v);
        if (model_.search.empty()) model_.includeBlanks = false;
        fillList();
    });
    connect(applyButton, &QPushButton::clicked, this, [this] { apply(); });
    connect(clearButton, &QPushButton::clicked, this, [this] { clear(); });
    reload();
    // Typing goes to the search first (or the first operand).
    QTimer::singleShot(0, this, [this] {
        (model_.mode == ColumnFilterModel::Mode::values ? search_ : text1_)->setFocus(Qt::OtherFocusReason);
    });
}

QAbstractButton* FilterPopover::modeSegment(ColumnFilterModel::Mode mode) const {
    return modeSegments_->button(mode == ColumnFilterModel::Mode::values      ? 0
                                 : mode == ColumnFilterModel::Mode::condition ? 1
                                                                              : 2);
}

void FilterPopover::reload() {
    const int mode = model_.mode == ColumnFilterModel::Mode::values ? 0 : model_.mode == ColumnFilterModel::Mode::condition ? 1 : 2;
    topBottom_->setCurrentIndex(model_.topBottom ? 1 : 0);
    topCount_->setValue(static_cast<int>(std::clamp<std::int64_t>(model_.topCount, 1, 1'000'000)));
    topUnit_->setCurrentIndex(model_.topPercent ? 1 : 0);
    modeSegments_->button(mode)->setChecked(true);
    modes_->setCurrentIndex(mode);
    search_->setText(qs(model_.search));
    fillList();
}

// Return applies in every editor; a focused button takes it as its own click.
void FilterPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QFrame::keyPressEvent(event);
        return;
    }
    event->accept();
    if (auto* button = qobject_cast<QPushButton*>(focusWidget()))
        button->click();
    else
        apply();
}

void FilterPopover::fillList() {
    const QSignalBlocker quiet(list_);
    list_->clear();
    const auto visible = model_.visibleValues(values_);
    // The blanks are offered with the whole list, not with a search's part of it: first, in italics.
    if (hasBlanks_ && model_.search.empty()) {
        auto* blanks = new QListWidgetItem(qs(T("(Blanks)")), list_);
        blanks->setData(CountDelegate::blanksRole, true);
        blanks->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        blanks->setCheckState(model_.includeBlanks ? Qt::Checked : Qt::Unchecked);
        QFont italic = list_->font();
        italic.setItalic(true);
        blanks->setFont(italic);
        blanks->setData(CountDelegate::countRole, QString::number(blankCount_));
        blanks->setData(Qt::AccessibleTextRole, qs(T("(Blanks)") + ", " + std::to_string(blankCount_)));
    }
    for (std::size_t i = 0; i < visible.size() && i < listLimit; ++i) {
        auto* item = new QListWidgetItem(qs(model_.shown(visible[i])), list_);
        item->setData(Qt::UserRole, qs(visible[i]));
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(model_.checked.contains(visible[i]) ? Qt::Checked : Qt::Unchecked);
        const auto count = counts_.find(visible[i]);
        if (count != counts_.end()) {
            item->setData(CountDelegate::countRole, QString::number(count->second));
            item->setData(Qt::AccessibleTextRole, qs(model_.shown(visible[i]) + ", " + std::to_string(count->second)));
        }
    }
    if (visible.size() > listLimit) {
        auto* more = new QListWidgetItem(qs(T("+%d more", {static_cast<long long>(visible.size() - listLimit)})), list_);
        more->setFlags(Qt::NoItemFlags);
    } else if (visible.empty()) {
        auto* none = new QListWidgetItem(qs(T("No value matches the search.")), list_);
        none->setFlags(Qt::NoItemFlags);
    }
    countSelected();
}

void FilterPopover::countSelected() {
    long long ticked = 0;
    for (const auto& v : values_) ticked += model_.checked.contains(v) ? 1 : 0;
    selected_->setText(qs(T("%d of %d selected", {ticked, static_cast<long long>(values_.size())})));
}

void FilterPopover::apply() {
    auto s = session_.lock();
    if (!s) return;
    model_.op1 = static_cast<Op>(op1_->currentData().toInt());
    model_.op2 = static_cast<Op>(op2_->currentData().toInt());
    model_.text1 = text1_->text().toStdString();
    model_.text2 = text2_->text().toStdString();
    model_.useSecond = second_->isChecked();
    model_.matchAll = join_->currentIndex() == 0;
    model_.topBottom = topBottom_->currentIndex() == 1;
    model_.topCount = topCount_->value();
    model_.topPercent = topUnit_->currentIndex() == 1;
    DataActions::setFilter(model_.criterion(values_, hasBlanks_, isDate_, date1904_), column_, target_, *s);
    if (dismiss_) dismiss_();
}

void FilterPopover::clear() {
    auto s = session_.lock();
    if (!s) return;
    DataActions::setFilter(std::nullopt, column_, target_, *s);
    if (dismiss_) dismiss_();
}

}  // namespace FeatureAudit
