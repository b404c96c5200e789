/*
 * Turns the entries of a pivot definition into small editing cards and turns what the user does on
 * them back into edits. A card builds the controls of its zone once, in its constructor; show then
 * stores the definition and position and writes them into those controls. The handlers read that
 * stored state when they fire, so show has to run before a control is used and again after the
 * definition changes. Fields being typed in are compared with the incoming value first, which
 * keeps the cursor where it is. Menus are described as plain entries and made into Qt actions by a
 * recursive fill.
 */
#include "FeatureData/Views/PivotItemViews.hpp"
#include "FeatureData/Views/Texts.hpp"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"
#include "FeatureData/Transform/StepKind.hpp"
#include "FeatureData/Views/StudioWidgets.hpp"

namespace FeatureData {

namespace P = DiduzData::Pivot;
namespace I = PivotItems;
namespace Z = DiduzUI::ZELK::Tokens;
using Studio::color;
using Studio::q;

namespace {

// The label starts empty and wraps, so a long note grows downwards instead of widening the card.
// The parent owns it; the caller still has to place it in a layout.
QLabel* smallText(QWidget* parent, const DiduzUI::ZELK::Token& tint, const char* id) {
    auto* l = Studio::plainLabel(QString(), parent, id);
    l->setWordWrap(true);
    l->setStyleSheet(QString("font-size: 10pt; color: %1;").arg(color(tint)));
    return l;
}
}  // namespace

// ---- number field ----

NumberField::NumberField(const QString& label, std::function<void(double)> commit, QWidget* parent)
    : QWidget(parent), commit_(std::move(commit)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* caption = new QLabel(label, this);
    caption->setStyleSheet(QString("font-size: 10.5pt; color: %1;").arg(color(Z::textTertiary)));
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(label);
    edit_->setAccessibleName(label);
    edit_->setMinimumWidth(44);
    row->addWidget(caption);
    row->addWidget(edit_, 1);
    // textEdited fires for typing but not for setText, so setValue cannot commit its own number
    // back. The comparison is with the value last given to setValue, not with the last commit:
    // with 10 shown, retyping 10 commits nothing and 12 commits 12. Before the first setValue even
    // 0 is committed, because hasValue_ is still false although value_ is already 0.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto v = I::parseNumber(text.toStdString()); v && (!hasValue_ || *v != value_)) commit_(*v);
    });
}

// shownNumber gets the present text as well as the new value and decides what the field should
// read. The text is written only if that differs, since setText moves the cursor to the end.
// value_ is updated in either case, so the next keystroke is compared with the current definition.
void NumberField::setValue(double value) {
    const QString shown = q(I::shownNumber(edit_->text().toStdString(), value));
    value_ = value;
    hasValue_ = true;
    if (shown != edit_->text()) edit_->setText(shown);
}

// ---- menus ----

namespace {
// Fills one level and calls itself for each submenu. root stays the outermost menu through the
// recursion, so an action deep in a submenu can close the whole menu and not just its own level.
void fillMenuUnder(QMenu& root, QMenu& menu, const std::vector<I::MenuEntry>& entries, const std::function<void(const I::Edit&)>& apply,
                   const std::function<void()>& after) {
    for (const auto& e : entries) {
        switch (e.kind) {
            case I::MenuEntry::Kind::divider: menu.addSeparator(); break;
            case I::MenuEntry::Kind::submenu: fillMenuUnder(root, *menu.addMenu(q(e.title)), e.children, apply, after); break;
            case I::MenuEntry::Kind::action: {
                auto* a = menu.addAction(q(e.title));
                // Only an entry that is checked now is made checkable, so the others carry no
                // check mark. That is enough because a menu is filled afresh from new entries
                // before it opens.
                a->setCheckable(e.checked);
                a->setChecked(e.checked);
                a->setEnabled(e.enabled);
                // The edit is copied because the entries are often a temporary that is gone by the
                // time the user picks an action. The handler must not refer back to the entry.
                const auto edit = e.edit;
                // The handler copies apply, after and the edit, and holds the root menu through a
                // guarded pointer that turns null if the menu is destroyed first. The order
                // matters to callers: the menu hides, the edit is applied, and after runs last,
                // when the edit has already been handed on.
                QObject::connect(a, &QAction::triggered, &menu, [apply, after, edit, shown = QPointer<QMenu>(&root)] {
                    // A screen reader takes an entry without closing the menu, as a click does.
                    if (shown) shown->hide();
                    apply(edit);
                    if (after) after();
                });
                break;
            }
        }
    }
}
}  // namespace

void fillMenu(QMenu& menu, const std::vector<I::MenuEntry>& entries, const std::function<void(const I::Edit&)>& apply,
              const std::function<void()>& after) {
    fillMenuUnder(menu, menu, entries, apply, after);
}

// ---- the card ----

PivotItemCard::PivotItemCard(PivotZone zone, Apply apply, QWidget* parent) : QFrame(parent), zone_(zone), apply_(std::move(apply)) {
    // The selector below spells the namespaced class with two hyphens, which is how Qt style
    // sheets write the double colon. It matches the card by type, so the border and background do
    // not spread to the labels and fields inside it.
    setObjectName("pivot-item");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("FeatureData--PivotItemCard { background: %1; border: 1px solid %2; border-radius: 6px; }")
                      .arg(color(Z::surface), color(Z::hairline)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(7, 5, 7, 5);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    title_ = Studio::plainLabel(QString(), this, "pivot-item-title");
    title_->setStyleSheet(QString("font-size: 11pt; font-weight: 500; color: %1;").arg(color(Z::textPrimary)));
    // With the width hint ignored, a long title cannot force the card wider. The stretch it gets
    // in the header gives it whatever the two buttons leave, and it wraps within that.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setWordWrap(true);  // "Average of South" beside its buttons in the narrowest inspector
    options_ = new QToolButton(this);
    options_->setObjectName("pivot-item-options");
    // The midline ellipsis of a menu of more, not the ellipsis of a text cut short.
    options_->setText(QStringLiteral("\u22EF"));
    options_->setAutoRaise(true);
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    // The menu starts empty and is filled by openMenu each time it is about to show, so its
    // entries follow the definition at that moment and not the one the card was built with.
    options_->setMenu(new QMenu(options_));
    connect(options_->menu(), &QMenu::aboutToShow, this, [this] { openMenu(); });
    DiduzUI::setAccessibleMenuButton(*options_);
    // The card is read by its title: the title's own label would say it again.
    DiduzUI::hideFromAccessibility(*title_);
    remove_ = new QToolButton(this);
    remove_->setObjectName("pivot-item-remove");
    remove_->setText(QStringLiteral("\u00D7"));
    remove_->setAutoRaise(true);
    // Zone and index are captured when the click happens, not when the button is connected, so a
    // card that now shows another position removes that one. The edit carries its own copies and
    // does not need the card once it has been handed over.
    connect(remove_, &QToolButton::clicked, this, [this] { apply_([z = zone_, i = index_](P::PivotSpec& s) { PivotEdit::remove(s, z, i); }); });
    header->addWidget(title_, 1);
    header->addSpacing(2);
    header->addWidget(options_);
    header->addWidget(remove_);
    column->addLayout(header);
    detail_ = new QVBoxLayout;
    detail_->setSpacing(4);
    column->addLayout(detail_);
    // Only the controls of this zone are created; the pointers of the other zones stay null. show
    // branches on the same zone_, and code that touches a control has to keep to that split.
    // detail_ must exist by now, because the builders add to it.
    if (zone == PivotZone::rows || zone == PivotZone::columns) buildField();
    else if (zone == PivotZone::values) buildValue();
    else buildFilter();
}

// Adds the box to detail_ as it creates it, so the order of the calls is the order on the card.
// The size policy bases the width on 8 characters instead of the longest entry, so a long field or
// format title does not stretch the card.
QComboBox* PivotItemCard::picker(const char* id, const std::string& accessible) {
    auto* c = new QComboBox(this);
    c->setObjectName(id);
    c->setAccessibleName(q(accessible));
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(8);
    DiduzUI::setAccessiblePickerName(*c);
    detail_->addWidget(c);
    return c;
}

// Both bin fields sit in one row widget, so showField can hide them together. The start is handed
// on as typed, while setBinSize may return no edit for a number, and then nothing is applied and
// the typed text stays.
void PivotItemCard::buildField() {
    binRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(binRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    binStart_ = new NumberField(tx("Start"), [this](double x) { apply_(I::setBinStart(zone_, index_, x)); }, binRow_);
    binSize_ = new NumberField(tx("Bin size"), [this](double x) {
        if (auto e = I::setBinSize(zone_, index_, x)) apply_(*e);
    }, binRow_);
    binStart_->edit().setObjectName("pivot-bin-start");
    binSize_->edit().setObjectName("pivot-bin-size");
    row->addWidget(binStart_);
    row->addWidget(binSize_);
    detail_->addWidget(binRow_);
    note_ = smallText(this, Z::textTertiary, "pivot-sort-note");
    detail_->addWidget(note_);
}

// The aggregations do not depend on the definition, so they are filled once here; the other lists
// are refilled by showValue. Each entry keeps its code as item data, and the handlers read that
// instead of the translated text. They listen to activated, which fires for the user's choice and
// not for setCurrentIndex.
void PivotItemCard::buildValue() {
    aggregation_ = picker("pivot-value-aggregation", "Summarize by");
    for (auto a : P::allAggregations()) aggregation_->addItem(tx(I::aggregationTitle(a)), static_cast<int>(a));
    connect(aggregation_, &QComboBox::activated, this, [this](int i) {
        apply_(I::setAggregation(index_, static_cast<P::PivotAggregation>(aggregation_->itemData(i).toInt())));
    });
    showAs_ = picker("pivot-value-showas", "Show as");
    connect(showAs_, &QComboBox::activated, this, [this](int i) {
        apply_(I::chooseShowAs(index_, static_cast<ShowAsChoice>(showAs_->itemData(i).toInt())));
    });
    along_ = picker("pivot-value-along", L("Base field"));
    connect(along_, &QComboBox::activated, this, [this](int i) { apply_(I::chooseAlong(index_, along_->itemData(i).toString().toStdString())); });
    format_ = picker("pivot-value-format", "Number format");
    connect(format_, &QComboBox::activated, this, [this](int i) { apply_(I::setNumberFormat(index_, format_->itemData(i).toString().toStdString())); });
    name_ = new QLineEdit(this);
    name_->setObjectName("pivot-value-name");
    name_->setAccessibleName(tx("Custom name"));
    detail_->addWidget(name_);
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) { apply_(I::setValueName(index_, t.toStdString())); });
}

void PivotItemCard::buildFilter() {
    kind_ = picker("pivot-filter-kind", "Filter kind");
    for (auto c : allFilterChoices) kind_->addItem(tx(title(c)), static_cast<int>(c));
    connect(kind_, &QComboBox::activated, this, [this](int i) { apply_(I::chooseFilterKind(index_, static_cast<FilterChoice>(kind_->itemData(i).toInt()))); });
    operator_ = picker("pivot-filter-operator", L("Operator"));
    for (auto op : I::conditionOperators()) operator_->addItem(tx(StepKinds::title(op)), static_cast<int>(op));
    connect(operator_, &QComboBox::activated, this, [this](int i) {
        apply_(I::setOperator(index_, static_cast<DiduzData::CompareOp>(operator_->itemData(i).toInt())));
    });
    values_ = new QLineEdit(this);
    values_->setObjectName("pivot-filter-values");
    detail_->addWidget(values_);
    connect(values_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // show stores the index before it checks the range, so spec_ and index_ may not fit
        // together. The check keeps the next line from reading past the filters.
        if (index_ >= spec_.filters.size()) return;
        if (auto e = I::commitText(spec_.filters[index_], index_, t.toStdString())) apply_(*e);
    });
    topRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(topRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    count_ = new NumberField(tx("Items"), [this](double x) {
        if (auto e = I::setTopCount(index_, x)) apply_(*e);
    }, topRow_);
    count_->edit().setObjectName("pivot-filter-count");
    // The count takes a few digits; the rest of the row goes to the value titles, which the picker
    // would otherwise cut ("Sum of Ur", "Sum of Ar") beside a field as wide as a text line.
    count_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Room for seven digits plus 12 pixels, but at least 44: digits 7 pixels wide give 7 * 7 + 12
    // = 61, digits 4 pixels wide give 40 and so 44.
    count_->edit().setMaximumWidth(std::max(44, count_->edit().fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 12));
    // Built by hand instead of with picker, which would put it on a line of its own in detail_.
    // The chosen row is used directly as the index of the value to rank by, so showFilter must add
    // the value titles in definition order.
    by_ = new QComboBox(topRow_);
    by_->setObjectName("pivot-filter-by");
    by_->setAccessibleName(tx("Ranked by"));
    DiduzUI::setAccessiblePickerName(*by_);
    connect(by_, &QComboBox::activated, this, [this](int i) { apply_(I::setTopValue(index_, i)); });
    row->addWidget(count_);
    row->addWidget(by_, 1);
    detail_->addWidget(topRow_);
    warning_ = smallText(this, Z::warning, "pivot-filter-warning");
    warning_->setText(tx("Top and bottom filters need the field in Rows or Columns."));
    detail_->addWidget(warning_);
}

// The state is stored even for an index past the end, but then the card keeps its former look.
// Past the check, the indexing below relies on itemTitles giving one title per item of the zone.
void PivotItemCard::show(const P::PivotSpec& spec, std::size_t index, std::optional<DiduzData::DataType> type) {
    spec_ = spec;
    index_ = index;
    type_ = type;
    const auto titles = PivotEdit::itemTitles(spec, zone_);
    if (index >= titles.size()) return;
    title_->setText(q(Fmt::visible(titles[index])));
    title_->setToolTip(title_->text());
    setAccessibleName(title_->text());
    options_->setAccessibleName(tx("Options for %@", {titles[index]}));
    remove_->setAccessibleName(q(I::removeLabel(spec, zone_, index)));
    if (zone_ == PivotZone::rows) showField(spec.rows[index]);
    else if (zone_ == PivotZone::columns) showField(spec.columns[index]);
    else if (zone_ == PivotZone::values) showValue(spec.values[index]);
    else showFilter(spec.filters[index]);
}

// The bin row and the sort note exclude each other: a binned field shows its start and size, and
// the note is asked for only when there are no bins.
void PivotItemCard::showField(const P::PivotField& f) {
    const auto bins = I::bins(f);
    binRow_->setVisible(bins.has_value());
    if (bins) {
        binStart_->setValue(bins->start);
        binSize_->setValue(bins->size);
    }
    const auto note = bins ? std::nullopt : I::sortNote(spec_, f);
    note_->setText(q(note.value_or("")));
    note_->setVisible(note.has_value());
}

void PivotItemCard::showValue(const P::PivotValue& v) {
    // Three of these lists are cleared and refilled on each call, which moves their current index
    // about. The blockers keep those changes from being signalled until the function returns.
    const QSignalBlocker b1(aggregation_), b2(showAs_), b3(along_), b4(format_);
    const auto i = QString::number(index_);
    aggregation_->setObjectName("pivot-value-aggregation-" + i);
    showAs_->setObjectName("pivot-value-showas-" + i);
    format_->setObjectName("pivot-value-format-" + i);
    aggregation_->setVisible(!I::isCalculated(spec_, v));
    aggregation_->setAccessibleName(tx("Summarize %@ by", {v.field}));
    // The entry is found by its data, not its position. findData gives -1 for a value that is not
    // listed, and setCurrentIndex then leaves the box without a choice instead of showing a wrong
    // one.
    aggregation_->setCurrentIndex(aggregation_->findData(static_cast<int>(v.aggregation)));
    showAs_->clear();
    for (auto c : I::showAsChoices(spec_)) showAs_->addItem(tx(title(c)), static_cast<int>(c));
    showAs_->setCurrentIndex(showAs_->findData(static_cast<int>(showAsChoice(v.showAs))));
    showAs_->setAccessibleName(tx("Show %@ as", {v.field}));
    along_->setVisible(I::showsAlong(spec_, v));
    along_->clear();
    // The shown text is a translated phrase around the field title, while the data is the bare
    // title. The handler passes on the data and the lookup below compares with it, so the two must
    // not be mixed up.
    for (const auto& t : PivotEdit::axisFieldTitles(spec_)) along_->addItem(tx("along %@", {t}), q(t));
    along_->setCurrentIndex(along_->findData(q(I::alongField(v).value_or(""))));
    format_->clear();
    for (const auto& [title, code] : I::numberFormats(v)) format_->addItem(q(title), q(code));
    format_->setCurrentIndex(format_->findData(q(I::numberFormatCode(v))));
    format_->setAccessibleName(tx("Number format of %@", {v.field}));
    name_->setPlaceholderText(tx("Custom name"));
    // A custom name being typed is left alone. Once the focus is elsewhere, the next show brings
    // the stored name back.
    if (!name_->hasFocus()) name_->setText(q(v.name.value_or("")));
}

void PivotItemCard::showFilter(const P::PivotFilter& f) {
    const QSignalBlocker b1(kind_), b2(operator_), b3(by_);
    const auto i = QString::number(index_);
    kind_->setObjectName("pivot-filter-kind-" + i);
    values_->setObjectName("pivot-filter-values-" + i);
    kind_->setAccessibleName(tx("Kind of filter on %@", {f.field}));
    kind_->setCurrentIndex(kind_->findData(static_cast<int>(I::filterChoice(f.kind))));
    const auto placeholder = I::valuesPlaceholder(f);
    values_->setVisible(placeholder.has_value());
    values_->setPlaceholderText(q(placeholder.value_or("")));
    values_->setAccessibleName(tx("Values of the filter on %@", {f.field}));
    // shownList sees both the typed text and the stored filter, as shownNumber does for numbers.
    // Writing only a differing result keeps the cursor inside a list that is being typed.
    const QString shown = q(I::shownList(values_->text().toStdString(), f));
    if (shown != values_->text()) values_->setText(shown);
    // The filter kind is a variant, and get_if gives null for the alternatives it does not hold.
    // That one pointer decides both whether a control is visible and whether its value may be
    // read.
    const auto* condition = std::get_if<P::FilterKinds::Condition>(&f.kind);
    operator_->setVisible(condition != nullptr);
    if (condition) operator_->setCurrentIndex(operator_->findData(static_cast<int>(condition->op)));
    const auto* top = std::get_if<P::FilterKinds::Top>(&f.kind);
    topRow_->setVisible(top != nullptr);
    if (top) {
        count_->setValue(static_cast<double>(top->count));
        by_->clear();
        for (std::size_t v = 0; v < spec_.values.size(); ++v) by_->addItem(q(spec_.valueTitle(v)));
        // With a single value there is nothing to choose, so the ranking box is hidden, yet it is
        // still filled and set. It appears from two values on.
        by_->setVisible(spec_.values.size() >= 2);
        by_->setCurrentIndex(static_cast<int>(top->valueIndex));
    }
    warning_->setVisible(I::needsAxisWarning(spec_, f));
}

// Built from the state stored by the last show. The options button and the builder's context menu
// both use it, so they offer the same entries for an item.
std::vector<I::MenuEntry> PivotItemCard::menuEntries() const {
    switch (zone_) {
        case PivotZone::rows:
        case PivotZone::columns: return I::fieldMenu(spec_, zone_, index_, type_);
        case PivotZone::values: return I::valueMenu(spec_, index_);
        case PivotZone::filters: return I::filterMenu(spec_, index_);
    }
    return {};
}

void PivotItemCard::openMenu() {
    auto* menu = options_->menu();
    menu->clear();
    // Stays empty for the other zones, and fillMenu skips an empty function. For filters it runs
    // after the edit and reads spec_ and index_ at that time, so it works on what the card shows
    // by then.
    std::function<void()> after;
    if (zone_ == PivotZone::filters)
        after = [this] {
            // A kind chosen from the menu starts with an empty values text, which counts as typed.
            values_->clear();
            if (index_ < spec_.filters.size())
                if (auto e = I::commitText(spec_.filters[index_], index_, "")) apply_(*e);
        };
    fillMenu(*menu, menuEntries(), apply_, after);
}

}  // namespace FeatureData
