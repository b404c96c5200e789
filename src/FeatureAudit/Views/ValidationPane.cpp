/*
 * Shows and edits the data validation of the selected cells, lists the sheet's rules and, on
 * request, the cells that break them. A session change queues refresh(), which compares the
 * selection, the active cell's rule and the rule list with what was last shown and, on a
 * difference, lets rebuild() make the whole content anew from model_ and loaded_. The form's
 * controls change model_, updateState() keeps the problem note and the apply button in step with
 * it, and applyToSelection() turns it into a rule. A rebuild destroys the old controls, so their
 * handlers put it off to the event loop through rebuildSoon().
 */
#include "FeatureAudit/Views/ValidationPane.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Audit/Rules/Validator.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "FeatureAudit/Rules/RuleDescriber.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Validation/ValidationActions.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

using Kind = DiduzCore::DataValidation::Kind;

namespace {

// One caption width shared by the rows made with fieldRow(), so that their controls start at the
// same column.
constexpr int labelWidth = 96;

// The order here is the order in the pop-up. Each entry travels with its enum value as item data
// and is found again by it, so the rows can be reordered without touching the handlers.
constexpr std::pair<Kind, std::string_view> kindTitles[] = {
    {Kind::any, "Any value"}, {Kind::whole, "Whole number"}, {Kind::decimal, "Decimal number"}, {Kind::list, "List"},
    {Kind::date, "Date"},     {Kind::time, "Time"},          {Kind::textLength, "Text length"}, {Kind::custom, "Custom formula"}};

}  // namespace

// The pane holds the session only through a weak pointer, so it does not keep a closed workbook
// alive; each method that starts from session_ locks it first and does nothing when it is gone.
ValidationPane::ValidationPane(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QScrollArea(parent), session_(session.weak_from_this()) {
    setObjectName(QStringLiteral("validation-pane"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Several notifications in one turn of the event loop collapse into one refresh: the first
    // sets queued_ and starts the timer, the others return at once. The flag is cleared before
    // refresh() runs, so a change announced during the refresh queues another one. With the pane
    // as the timer's context, a pending call is dropped when the pane is destroyed.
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

// Decides whether anything shown is out of date, and whether the form must be reloaded or only
// redrawn. A change of the sheet's rule list alone redraws the pane around an unfinished form,
// while a new selection or another rule at the active cell replaces the form's contents.
void ValidationPane::refresh() {
    auto s = session_.lock();
    if (!s) return;
    SessionRegistry::shared().note(*s);
    const auto active = s->selection().active;
    const std::int64_t sheet = s->sheetIndex();
    const auto rule = s->read([&] { return Audit::Validator(s->engine()).rule(sheet, active.row, active.col); });
    // The sheet is named by its id rather than its position, so the same ranges on two sheets give
    // different keys.
    const std::string key = std::to_string(s->sheet().id()) + "|" + RangeMath::text(s->selection().ranges);
    const auto& rules = s->sheet().meta().validations;
    // Built exactly as the key in violations(), and the two must stay alike: sheet id 3 at content
    // revision 41 gives "3|41" in both.
    const std::string scanKey = std::to_string(s->sheet().id()) + "|" + std::to_string(s->contentRevision.get());
    // Edits to cell contents matter only while the invalid cells are listed, so with circle_ off
    // the scan key is ignored. With it on, a scan that had no answer leaves violationsKey_ empty;
    // that never equals scanKey, so the next refresh passes this line and asks again.
    if (key == key_ && rule == loaded_ && rules == listed_ && (!circle_ || scanKey == violationsKey_)) return;
    // The form keeps what the user typed unless the selection, the sheet or the active cell's rule changed.
    if (key != key_ || rule != loaded_) {
        // A cell without a rule gets a fresh form. The messages group opens or closes by whether
        // the loaded rule has a title or message; without a rule it stays as the user left it.
        model_ = rule ? ValidationEditorModel(*rule, s->workbook().date1904) : ValidationEditorModel();
        if (rule)
            showMessages_ = rule->errorTitle || rule->errorMessage || rule->promptTitle || rule->promptMessage;
    }
    // Stored before the rebuild, because rebuild() reads loaded_ for the "Has a rule" pill, the
    // value chooser and the wording of the apply button.
    key_ = key;
    loaded_ = rule;
    listed_ = rules;
    rebuild(*s);
}

namespace {

struct StyleEntry {
    std::string_view value, label, symbol, explanation;
};
// The explanation lookup below takes these entries by position, so a change of their order must be
// made there too.
constexpr StyleEntry alertStyles[] = {
    {"stop", "Stop", "xmark.octagon", "Stop: the entry is refused."},
    {"warning", "Warning", "exclamationmark.triangle", "Warning: the entry is kept and a warning is shown."},
    {"information", "Information", "info.circle", "Information: the entry is kept and a note is shown."},
};

std::string_view explanation(const std::string& style) {
    if (style == "stop") return alertStyles[0].explanation;
    if (style == "warning") return alertStyles[1].explanation;
    return alertStyles[2].explanation;
}

// The icon and colour of a rule row by its alert style (compared without regard to case).
std::pair<std::string_view, const DiduzUI::DynamicColor*> styleMark(std::string style) {
    // The cast matters: std::tolower is undefined for a negative char other than EOF, which a byte
    // above 127 can be where char is signed.
    for (char& c : style) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (style == "warning") return {"exclamationmark.triangle.fill", &DiduzUI::ZELK::Palette::warning()};
    if (style == "information") return {"info.circle.fill", &DiduzUI::ZELK::Palette::accentSecondary()};
    // Anything else, an empty style included, is marked as a stop.
    return {"xmark.octagon.fill", &DiduzUI::ZELK::Palette::danger()};
}

QLabel* caption(const std::string& text, QWidget* parent) {
    auto* l = new QLabel(qs(text), parent);
    l->setWordWrap(true);
    // A step below the pane's text, as its other captions are.
    QFont f = l->font();
    // A 12 point font becomes 11.5, and the floor holds the text at 6 points. A font set in pixels
    // reports a point size of -1, which the floor also turns into a size that setPointSizeF
    // accepts.
    f.setPointSizeF(std::max(6.0, f.pointSizeF() - 0.5));
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::textTertiary()).name()));
    return l;
}

// A one-line text that shortens itself with an ellipsis (in the middle or at the end) when the pane is
// narrower than the text, showing the whole text as its tooltip; it never asks for more width than it has.
class ShortenedLabel : public QLabel {
  public:
    ShortenedLabel(QString text, Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), full_(std::move(text)), mode_(mode) {
        setToolTip(full_);
        setText(full_);
        // Without its own name the label would be read out as its visible text, which may be cut.
        setAccessibleName(full_);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // A minimum width of zero, together with the Ignored policy, lets a layout squeeze the label
    // as far as it likes; the height still comes from QLabel.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    // Measured on the full text, not the visible one. Otherwise shortening the text would shrink
    // the hint and the label would ask for ever less room.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(full_), QLabel::sizeHint().height()}; }

  protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        // The cut is always made from full_, so the text grows back when the pane widens. Setting
        // the text only on a difference spares a new layout pass for every resize that changes
        // nothing.
        const QString shown = fontMetrics().elidedText(full_, mode_, width());
        if (shown != text()) setText(shown);
    }

  private:
    QString full_;
    Qt::TextElideMode mode_;
};

constexpr const char* ruleRowProperty = "featureAuditValidationRuleRow";

// A rule's row as a screen reader reads it: a button that presses as a click does, whose children are the
// parts of its face that have a name (its style picture is hidden from accessibility and left out).
class RuleRowAccessible : public NamedPartsAccessible {
  public:
    explicit RuleRowAccessible(QAbstractButton* button) : NamedPartsAccessible(button, QAccessible::Button) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    // The press action is put first, and only while the button is enabled, so a disabled row does
    // not offer an action that doAction() would ignore.
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled()) names.prepend(pressAction());
        return names;
    }
    // A press goes through click(), so it runs the same handler as the mouse; other action names
    // are left to the base class.
    void doAction(const QString& name) override {
        if (name != pressAction()) return QAccessibleWidget::doAction(name);
        if (button()->isEnabled()) button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A rule's row button, as tall as its face needs at the width it is given (a description of two lines
// included), so that no line of the face is cut off.
class RuleRowButton : public RowButton {
  public:
    explicit RuleRowButton(QWidget* parent) : RowButton(QString(), false, parent) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // The static initialiser runs once per process, so the factory is registered once however
        // many rows are made.
        static const bool installed = [] {
            QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
                // Qt asks its factories with the class names of an object from the most derived
                // upwards, so this key comes up for every push button in the program. The property
                // picks out the rule rows; for the rest the null answer lets Qt go on to the other
                // factories.
                if (key != QLatin1String("QPushButton") || !object ||
                    !object->property(ruleRowProperty).toBool())
                    return nullptr;
                return new RuleRowAccessible(static_cast<QAbstractButton*>(object));
            });
            return true;
        }();
        (void)installed;
        // Qt keeps the first accessible interface it makes for an object, so the mark has to be in
        // place before a screen reader asks about the row.
        setProperty(ruleRowProperty, true);
    }
    // The face is laid out on the button after construction; until then there is no layout and the
    // plain button's size rules apply.
    bool hasHeightForWidth() const override { return layout() != nullptr; }
    int heightForWidth(int width) const override {
        return layout() ? layout()->totalHeightForWidth(width) : RowButton::heightForWidth(width);
    }
    // Raises the button's own height to what the face needs at the current width, or at the hinted
    // width while the button has none. If the button asks for 24 pixels and a wrapped face needs
    // 41, the hint is 41.
    QSize sizeHint() const override {
        const QSize s = RowButton::sizeHint();
        return layout() ? QSize(s.width(), std::max(s.height(), heightForWidth(width() > 0 ? width() : s.width()))) : s;
    }
    // The row may get as narrow as the pane, but its minimum height is the full need of the face,
    // so a crowded layout cannot flatten it.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
};

QFont monospaced(double points, bool medium = false) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(points);
    if (medium) f.setWeight(QFont::Medium);
    return f;
}

}  // namespace

void ValidationPane::rebuild(DiduzUI::WorkbookSession& s) {
    // The form is made anew when the kind, the comparison or the messages group changes; the keyboard
    // stays on the control it was on (by its identifier), so that Tab goes on from there.
    const QWidget* focused = QApplication::focusWidget();
    // Focus elsewhere in the window leaves the name empty, so a rebuild never pulls the keyboard
    // into the pane.
    const QString keep = focused && widget() && widget()->isAncestorOf(focused) ? focused->objectName() : QString();
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(12, 8, 12, 8);
    col->setSpacing(6);
    col->addWidget(paneHeader(T("Data validation"), inner));
    const auto ranges = s.selection().ranges;
    {
        auto* row = new QWidget(inner);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* cells = secondary(T("Cells"), row);
        cells->setWordWrap(false);
        h->addWidget(cells);
        // Cut in the middle, so that both the first and the last cell of a long selection stay
        // readable.
        auto* where = new ShortenedLabel(qs(RangeMath::text(ranges)), Qt::ElideMiddle, row);
        where->setObjectName(QStringLiteral("validation-target"));
        where->setFont(monospaced(12, true));
        h->addWidget(where, 1);
        if (loaded_) {
            auto* has = pill(T("Has a rule"), DiduzUI::ZELK::Palette::accent(), row);
            has->setObjectName(QStringLiteral("validation-has-rule"));
            h->addWidget(has);
        }
        col->addWidget(row);
    }
    const auto active = s.selection().active;
    // This follows the rule in force at the active cell, not the form: choosing List in the form
    // without applying it brings up no chooser.
    if (loaded_ && loaded_->kind == Kind::list)
        if (auto items = ValidationActions::dropdownItems(s, active)) {
            auto* row = new QWidget(inner);
            row->setAttribute(Qt::WA_StyledBackground);
            row->setObjectName(QStringLiteral("validation-chooser"));
            // The selector names this one row, so the tint and the rounded corners do not spread
            // to the pop-up and the label inside it.
            row->setStyleSheet(QStringLiteral("#validation-chooser { background: %1; border-radius: 8px; }")
                                   .arg(qcolor(DiduzUI::ZELK::Palette::accent(), 0.08).name(QColor::HexArgb)));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(8, 8, 8, 8);
            h->setSpacing(6);
            auto* pick = new QComboBox(row);
            pick->setObjectName(QStringLiteral("validation-dropdown"));
            pick->setAccessibleName(qs(T("Choose value")));
            DiduzUI::setAccessiblePickerName(*pick);
            pick->setPlaceholderText(qs(T("Choose value")));
            // The filler entry carries no data; the handler below finds an invalid value for it
            // and does nothing.
            if (items->empty()) pick->addItem(qs(T("The list is empty")));
            // At most 200 entries are offered. The data of each is its position in the full list,
            // which is what choose() expects.
            for (std::size_t i = 0; i < items->size() && i < 200; ++i) pick->addItem(qs((*items)[i].text), static_cast<int>(i));
            // With no current entry the placeholder shows, so the first item does not look as if
            // it were already chosen.
            pick->setCurrentIndex(-1);
            connect(pick, &QComboBox::activated, this, [this, pick](int index) {
                const QVariant which = pick->itemData(index);
                // The choice runs after the pop-up has finished with its signal, and passes the
                // position rather than the text.
                if (which.isValid()) QTimer::singleShot(0, this, [this, i = which.toInt()] { choose(i); });
            });
            h->addWidget(pick);
            h->addWidget(secondary(T("for %@", {shortAddress(s, s.sheetIndex(), DiduzCore::RangeRef(active))}), row));
            h->addStretch(1);
            col->addWidget(row);
        }

    auto* kind = new QComboBox(inner);
    kind->setObjectName(QStringLiteral("validation-kind"));
    kind->setAccessibleName(qs(T("Allow")));
    DiduzUI::setAccessiblePickerName(*kind);
    for (const auto& [k, title] : kindTitles) kind->addItem(qs(T(title)), static_cast<int>(k));
    kind->setCurrentIndex(kind->findData(static_cast<int>(model_.kind)));
    // Connected after the current entry is set, as with the other pop-ups here; filling the
    // control would otherwise count as a change and queue another rebuild.
    connect(kind, &QComboBox::currentIndexChanged, this, [this, kind] {
        // Only the kind changes. What was typed for the earlier kind stays in the model and is
        // there again when the user switches back.
        model_.kind = static_cast<Kind>(kind->currentData().toInt());
        rebuildSoon();
    });
    col->addWidget(fieldRow(T("Allow"), labelWidth, kind, inner));

    if (model_.usesOperator()) {
        auto* op = new QComboBox(inner);
        op->setObjectName(QStringLiteral("validation-operator"));
        op->setAccessibleName(qs(T("Comparison")));
        DiduzUI::setAccessiblePickerName(*op);
        for (const auto& o : ValidationEditorModel::operators()) op->addItem(qs(RuleDescriber::operatorTitle(o)), qs(o));
        // findData gives -1 for an operator that is not in the list; the first entry is then shown
        // instead of an empty control.
        op->setCurrentIndex(std::max(0, op->findData(qs(model_.op))));
        connect(op, &QComboBox::currentIndexChanged, this, [this, op] {
            model_.op = op->currentData().toString().toStdString();
            rebuildSoon();  // "Minimum" and "Maximum", or one "Value"
        });
        col->addWidget(fieldRow(T("Data"), labelWidth, op, inner));
        const QString hint = model_.kind == Kind::date ? QStringLiteral("2026-01-31")
                             : model_.kind == Kind::time ? QStringLiteral("13:30")
                                                         : qs(T("Number or formula"));
        // Comparisons that need two values show "Minimum" and "Maximum"; the others show one field
        // called "Value", bound to the same value1.
        const bool two = model_.needsSecondValue();
        // The text lives in model_, not in the field, which is why a half-typed value outlasts the
        // rebuild that replaces the field.
        auto* first = boundTextField(model_.value1, "validation-value1", inner);
        first->setPlaceholderText(hint);
        first->setFont(monospaced(12));
        first->setAccessibleName(qs(T(two ? "Minimum" : "Value")));
        col->addWidget(fieldRow(T(two ? "Minimum" : "Value"), labelWidth, first, inner));
        if (two) {
            auto* second = boundTextField(model_.value2, "validation-value2", inner);
            second->setPlaceholderText(hint);
            second->setFont(monospaced(12));
            second->setAccessibleName(qs(T("Maximum")));
            col->addWidget(fieldRow(T("Maximum"), labelWidth, second, inner));
        }
    } else if (model_.kind == Kind::list) {
        auto* source = new QComboBox(inner);
        source->setObjectName(QStringLiteral("validation-list-source"));
        source->setAccessibleName(qs(T("List source")));
        DiduzUI::setAccessiblePickerName(*source);
        source->addItem(qs(T("Typed items")));
        source->addItem(qs(T("From a range")));
        source->setCurrentIndex(model_.listSource == ValidationEditorModel::ListSource::range ? 1 : 0);
        connect(source, &QComboBox::currentIndexChanged, this, [this, source] {
            // The typed items and the range are separate members of the model, so trying the other
            // source loses neither.
            model_.listSource = source->currentIndex() == 1 ? ValidationEditorModel::ListSource::range : ValidationEditorModel::ListSource::items;
            rebuildSoon();
        });
        col->addWidget(source);
        if (model_.listSource == ValidationEditorModel::ListSource::range) {
            auto* range = boundTextField(model_.listRange, "validation-list-range", inner);
            range->setPlaceholderText(QStringLiteral("$H$2:$H$6"));
            range->setFont(monospaced(12));
            range->setAccessibleName(qs(T("Range or name")));
            col->addWidget(range);
            col->addWidget(caption(T("Type a range such as $H$2:$H$6 or a defined name."), inner));
        } else {
            auto* items = boundGrowingTextField(model_.listItems, "validation-items", 4, inner);
            items->setPlaceholderText(qs(T("Items separated by commas")));
            items->setAccessibleName(qs(T("Items separated by commas")));
            col->addWidget(items);
        }
        col->addWidget(boundFlag(T("Show a drop-down in the cell"), model_.showDropdown, "validation-show-dropdown", inner));
    } else if (model_.kind == Kind::custom) {
        auto* formula = boundTextField(model_.customFormula, "validation-formula", inner);
        formula->setPlaceholderText(QStringLiteral("=COUNTIF($A:$A,A2)=1"));
        formula->setFont(monospaced(12));
        formula->setAccessibleName(qs(T("Custom formula")));
        col->addWidget(formula);
        col->addWidget(caption(T("Written for the first cell of the range; the entry is accepted when the formula is true."), inner));
    }
    if (model_.kind != Kind::any) col->addWidget(boundFlag(T("Accept empty cells"), model_.allowBlank, "validation-allow-blank", inner));

    // The messages group: what the cell says when selected, and how it answers an entry that breaks the rule.
    auto* messages = new QToolButton(inner);
    messages->setObjectName(QStringLiteral("validation-messages"));
    messages->setText(qs(T("Messages")));
    messages->setCheckable(true);
    messages->setChecked(showMessages_);
    messages->setArrowType(showMessages_ ? Qt::DownArrow : Qt::RightArrow);
    messages->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    messages->setAutoRaise(true);
    {
        QFont f = messages->font();
        f.setPointSizeF(12);
        f.setWeight(QFont::Medium);
        messages->setFont(f);
    }
    // The order is vital here: were this connected before setChecked, an open group would emit
    // toggled on every rebuild, which would queue the next rebuild without end.
    connect(messages, &QToolButton::toggled, this, [this](bool open) {
        showMessages_ = open;
        rebuildSoon();
    });
    col->addWidget(messages);
    if (showMessages_) {
        auto* group = new QWidget(inner);
        auto* g = new QVBoxLayout(group);
        g->setContentsMargins(0, 4, 0, 0);
        g->setSpacing(6);
        g->addWidget(caption(T("When the cell is selected"), group));
        auto text = [&](std::string& field, const char* id, const char* placeholder) {
            auto* e = boundTextField(field, id, group);
            e->setPlaceholderText(qs(T(placeholder)));
            e->setAccessibleName(qs(T(placeholder)));
            g->addWidget(e);
        };
        // A message grows from one line to three as it wraps.
        auto message = [&](std::string& field, const char* id, const char* placeholder) {
            auto* e = boundGrowingTextField(field, id, 3, group);
            e->setPlaceholderText(qs(T(placeholder)));
            e->setAccessibleName(qs(T(placeholder)));
            g->addWidget(e);
        };
        text(model_.promptTitle, "validation-prompt-title", "Input title");
        message(model_.promptMessage, "validation-prompt-message", "Input message");
        auto* whenInvalid = caption(T("When the entry is not valid"), group);
        whenInvalid->setContentsMargins(0, 2, 0, 0);
        g->addWidget(whenInvalid);
        auto* style = new QComboBox(group);
        style->setObjectName(QStringLiteral("validation-style"));
        style->setAccessibleName(qs(T("Alert style")));
        DiduzUI::setAccessiblePickerName(*style);
        for (const auto& e : alertStyles)
            style->addItem(auditIcon(e.symbol), qs(T(e.label)), QString::fromUtf8(e.value.data(), static_cast<qsizetype>(e.value.size())));
        style->setCurrentIndex(std::max(0, style->findData(qs(model_.errorStyle))));
        auto* why = caption(T(explanation(model_.errorStyle)), group);
        why->setObjectName(QStringLiteral("validation-style-explanation"));
        // Another style changes one sentence and not the shape of the form, so the label is
        // updated in place and the pop-up is not replaced.
        connect(style, &QComboBox::currentIndexChanged, this, [this, style, why] {
            model_.errorStyle = style->currentData().toString().toStdString();
            why->setText(qs(T(explanation(model_.errorStyle))));
        });
        g->addWidget(style);
        g->addWidget(why);
        text(model_.errorTitle, "validation-error-title", "Error title");
        message(model_.errorMessage, "validation-error-message", "Error message");
        col->addWidget(group);
    }

    // An empty box that keeps the note's place between the form and the buttons, so that
    // updateState() can swap the note on a keystroke without a rebuild that would disturb typing.
    noteBox_ = new QWidget(inner);
    auto* nl = new QVBoxLayout(noteBox_);
    nl->setContentsMargins(0, 0, 0, 0);
    col->addWidget(noteBox_);
    // The earlier note belongs to the old content, which setWidget() deletes further down; keeping
    // the pointer would make updateState() touch a destroyed widget.
    problemNote_ = nullptr;

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    apply_ = new QPushButton(qs(T(loaded_ ? "Update" : "Apply")), inner);
    apply_->setObjectName(QStringLiteral("validation-apply"));
    DiduzUI::setProminent(*apply_);
    connect(apply_, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { applyToSelection(); }); });
    auto* remove = new QPushButton(qs(T("Remove")), inner);
    remove->setObjectName(QStringLiteral("validation-remove"));
    const auto& rules = s.sheet().meta().validations;
    // Looks at the whole selection and not just the active cell: with A1:A5 selected from A1 and a
    // rule on A3 alone, the other button says "Apply" and this one is still enabled.
    const bool touches = std::ranges::any_of(rules, [&](const DiduzCore::DataValidation& r) {
        return std::ranges::any_of(r.ranges, [&](const DiduzCore::RangeRef& a) {
            return std::ranges::any_of(ranges, [&](const DiduzCore::RangeRef& b) {
                // Bounds are inclusive. In the same columns, a rule on rows 1 to 5 meets a
                // selection of rows 5 to 8, since 5 >= 5 and 8 >= 1; with rows 6 to 8 the first
                // test, 5 >= 6, fails.
                return a.r1 >= b.r0 && b.r1 >= a.r0 && a.c1 >= b.c0 && b.c1 >= a.c0;
            });
        });
    });
    remove->setEnabled(touches);
    connect(remove, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, [this] { removeFromSelection(); }); });
    buttons->addWidget(apply_);
    buttons->addWidget(remove);
    buttons->addStretch(1);
    col->addLayout(buttons);
    // The note and the apply button follow every keystroke and every tick.
    for (auto* e : inner->findChildren<QLineEdit*>()) connect(e, &QLineEdit::textEdited, this, [this] { updateState(); });
    // Qt runs slots in the order they were connected, so whatever the field helpers attached to
    // this signal has run before updateState() reads the model.
    for (auto* e : inner->findChildren<QPlainTextEdit*>())
        connect(e, &QPlainTextEdit::textChanged, this, [this] { updateState(); });
    // These searches run before the two sections below are added, so the "Circle invalid data"
    // box, which is no part of the form, is not caught by them.
    for (auto* b : inner->findChildren<QCheckBox*>()) connect(b, &QCheckBox::toggled, this, [this] { updateState(); });

    col->addWidget(paneDivider(inner));
    col->addWidget(rulesSection(s, inner));
    col->addWidget(paneDivider(inner));
    col->addWidget(invalidSection(s, inner));
    col->addStretch(1);
    // The pane is as wide as the inspector: a closed pop-up shows a long entry shortened (its list shows
    // them whole), and the scroll area sizes the content to its viewport, never to its widest child.
    for (auto* c : inner->findChildren<QComboBox*>()) {
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->setMinimumContentsLength(6);
    }
    // Qt treats a minimum of 0 as not set and would fall back on the layout's own minimum; 1 is
    // the smallest value that overrides it.
    inner->setMinimumWidth(1);
    // The scroll area takes ownership of the new content and deletes the old one with all its
    // controls, so a control's own signal handler must not reach this line directly.
    setWidget(inner);
    // Needs the new apply_ and noteBox_, and gives the fresh form its first note and button state.
    updateState();
    // Done last, when the new control is in the window. A control that the new form lacks, such as
    // "validation-value2" after a change to a single-value comparison, is not found and the focus
    // is left alone.
    if (!keep.isEmpty())
        if (auto* again = inner->findChild<QWidget*>(keep)) again->setFocus(Qt::OtherFocusReason);
}

// Goes straight to rebuild() and not through refresh(), whose comparison does not cover choices
// made in the form and would return early. The session is locked when the timer fires, since it
// may have closed in between.
void ValidationPane::rebuildSoon() {
    QTimer::singleShot(0, this, [this] {
        if (auto ss = session_.lock()) rebuild(*ss);
    });
}

void ValidationPane::updateState() {
    auto s = session_.lock();
    if (!s || !apply_) return;
    // The model is judged against the selection as it is now, the same one applyToSelection() will
    // use.
    const auto problem = model_.problem(s->selection().ranges);
    if (problemNote_) {
        problemNote_->hide();  // at once: the deletion waits for the event loop
        problemNote_->deleteLater();
        problemNote_ = nullptr;
    }
    // "Any value" has no fields to correct, so a problem there only disables the button and shows
    // no note.
    if (problem && model_.kind != Kind::any) {
        problemNote_ = inlineNote(Tone::warning, T(problem->messageKey()), noteBox_);
        problemNote_->setObjectName(QStringLiteral("validation-problem"));
        noteBox_->layout()->addWidget(problemNote_);
        problemNote_->show();  // a child added to a shown pane is not shown by itself
    }
    // A rule that allows anything and says nothing adds nothing: only an update (which clears) may.
    apply_->setEnabled(!problem && !(model_.kind == Kind::any && !loaded_ && model_.promptMessage.empty()));
}

// Makes one row per rule with a button that selects the rule's first range and a trash button.
// Rows know their rule by its position in the list, which holds because refresh() rebuilds the
// pane whenever the list differs from listed_.
QWidget* ValidationPane::rulesSection(DiduzUI::WorkbookSession& s, QWidget* parent) {
    auto* list = new QWidget(parent);
    list->setObjectName(QStringLiteral("validation-rules"));
    auto* v = new QVBoxLayout(list);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    const auto& rules = s.sheet().meta().validations;
    const bool date1904 = s.workbook().date1904;
    if (rules.empty()) {
        v->addWidget(caption(T("No validation rule on this sheet."), list));
    }
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const auto& rule = rules[i];
        auto* row = new QWidget(list);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(4);
        const std::string description = ValidationDescriber::describe(rule, date1904);
        const std::string where = RangeMath::text(rule.ranges);
        const auto [symbol, color] = styleMark(rule.errorStyle);
        auto* button = new RuleRowButton(row);
        button->setObjectName(QStringLiteral("validation-rule-%1").arg(i));
        button->setAccessibleName(qs(description + ", " + where));
        auto* face = new QVBoxLayout(button);
        face->setContentsMargins(6, 4, 6, 4);
        face->setSpacing(2);
        auto* line = new QHBoxLayout();
        line->setSpacing(5);
        auto* icon = new QLabel(button);
        icon->setObjectName(QStringLiteral("validation-rule-style"));
        icon->setPixmap(auditIcon(symbol).pixmap(12, 12));
        icon->setToolTip(qs(rule.errorStyle));
        icon->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(qcolor(*color).name()));
        DiduzUI::hideFromAccessibility(*icon);
        line->addWidget(icon);
        auto* text = new ClampedLabel(2, button);
        text->setObjectName(QStringLiteral("validation-rule-description"));
        text->setText(qs(description));
        text->clamp();
        text->setAccessibleName(qs(description));  // the whole of it, however the lines cut it
        text->setStyleSheet(QStringLiteral("background: transparent;"));
        line->addWidget(text, 1);
        face->addLayout(line);
        auto* at = new ShortenedLabel(qs(where), Qt::ElideRight, button);
        at->setFont(monospaced(11));
        at->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(qcolor(DiduzUI::ZELK::Palette::accent()).name()));
        face->addWidget(at);
        // The handler gets copies of the sheet index and the first range. The rule itself is a
        // reference into the sheet's list and may be gone by the time of the click.
        const std::int64_t sheet = s.sheetIndex();
        const std::optional<DiduzCore::RangeRef> first =
            rule.ranges.empty() ? std::nullopt : std::optional(rule.ranges.front());
        connect(button, &QPushButton::clicked, this, [this, sheet, first] {
            if (!first) return;  // a rule without ranges leads nowhere
            if (auto ss = session_.lock()) ss->select(*first, std::nullopt, sheet);
        });
        h->addWidget(button, 1);
        // Deletes by position: once rule 0 of three is removed, the former rule 1 is at 0, and the
        // rows are numbered anew by the rebuild that follows the changed list.
        auto* trash = new IconButton("trash", T("Remove validation"), [this, i] {
            if (auto ss = session_.lock()) ValidationActions::deleteAt(i, *ss);
        }, row);
        trash->setObjectName(QStringLiteral("validation-delete-%1").arg(i));
        h->addWidget(trash);
        v->addWidget(row);
    }
    QWidget* trailing = nullptr;
    if (!rules.empty()) {
        auto* count = caption(std::to_string(rules.size()), parent);
        count->setObjectName(QStringLiteral("validation-rule-count"));
        trailing = count;
    }
    return paneSection(T("Rules on this sheet"), trailing, list, parent);
}

// Has four faces: switched off, still waiting for a scan, nothing found, or the list of cells. The
// scan is asked for only when the box is ticked, so the pane costs no scan otherwise.
QWidget* ValidationPane::invalidSection(DiduzUI::WorkbookSession& s, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto* circle = new QCheckBox(qs(T("Circle invalid data")), box);
    circle->setObjectName(QStringLiteral("validation-circle"));
    circle->setToolTip(qs(T("List the cells whose current value breaks their rule")));
    circle->setChecked(circle_);
    // Attached after setChecked, so restoring the tick on a rebuild does not queue another one.
    connect(circle, &QCheckBox::toggled, this, [this](bool on) {
        circle_ = on;
        rebuildSoon();
    });
    v->addWidget(circle);
    if (!circle_) {
        v->addWidget(caption(T("Turn this on to list the cells that no longer satisfy their rule."), box));
    } else if (const auto& found = violations(s); !found) {
        v->addWidget(secondary(T("Calculating…"), box));
    } else if (found->total == 0) {
        auto* none = inlineNote(Tone::success, T("Every validated cell holds a valid value."), box);
        none->setObjectName(QStringLiteral("validation-invalid-none"));
        v->addWidget(none);
    } else {
        // The total counts all the cells found, which can be more than the ones listed below it.
        auto* count = secondary(T("%d cells break their rule.", {static_cast<long long>(found->total)}), box);
        count->setObjectName(QStringLiteral("validation-invalid-count"));
        v->addWidget(count);
        const std::int64_t sheet = s.sheetIndex();
        for (const auto& item : found->items) {
            const std::string address = shortAddress(s, sheet, DiduzCore::RangeRef(item.cell));
            auto* row = new QHBoxLayout();
            // The cell is copied into the handler, because the next scan replaces the items this
            // loop runs over.
            auto* go = refLink(address, {}, [this, sheet, cell = item.cell] {
                if (auto ss = session_.lock()) Navigator::reveal(*ss, sheet, DiduzCore::RangeRef(cell));
            }, box);
            // A screen reader on the link hears what the cell holds and why it breaks its rule.
            std::string heard = T("Go to %@", {address}) + ", " + item.value;
            if (!item.reason.empty()) heard += ". " + item.reason;
            go->setAccessibleName(qs(heard));
            row->addWidget(go);
            auto* what = new QLabel(qs(item.reason.empty() ? item.value : item.value + " — " + item.reason), box);
            what->setWordWrap(true);
            row->addWidget(what, 1);
            v->addLayout(row);
        }
        // With a total of 620 and 500 cells listed, the closing line says "+120 more".
        if (found->total > static_cast<std::int64_t>(found->items.size()))
            v->addWidget(caption(T("+%d more", {static_cast<long long>(found->total - static_cast<std::int64_t>(found->items.size()))}), box));
    }
    return paneSection(T("Invalid data"), nullptr, box, parent);
}

// Keeps the last scan for one sheet at one content revision, so rebuilds caused by the form or the
// selection reuse it. The result is a reference to the member and holds only until a later call
// scans again.
const std::optional<ValidationActions::Violations>& ValidationPane::violations(DiduzUI::WorkbookSession& s) {
    const std::string key = std::to_string(s.sheet().id()) + "|" + std::to_string(s.contentRevision.get());
    if (key != violationsKey_ || !violations_) {
        // Asks for at most 500 cells; the rest are covered by the total.
        violations_ = ValidationActions::violations(s, 500);
        // Without an answer (a pass is running) the next refresh asks again.
        violationsKey_ = violations_ ? key : std::string();
    }
    return violations_;
}

// Returns false when the session is gone or the form has a problem. The form is not touched here:
// when the session announces the change, refresh() finds another rule at the active cell and
// reloads it.
bool ValidationPane::applyToSelection() {
    auto s = session_.lock();
    if (!s) return false;
    // The workbook's date system goes in here as it does when a rule is loaded into the form, so
    // dates are read and written against the same base.
    auto built = model_.build(s->selection().ranges, s->workbook().date1904);
    if (std::holds_alternative<ValidationEditorModel::Problem>(built)) return false;  // the note says why
    ValidationActions::apply(std::get<DiduzCore::DataValidation>(built), *s);
    s->statusMessage.set(T("Validation applied to %@", {RangeMath::text(s->selection().ranges)}));
    return true;
}

// Acts on the selection at the time it runs, whichever rules it touches, and not only on the rule
// shown in the form.
void ValidationPane::removeFromSelection() {
    if (auto s = session_.lock()) ValidationActions::remove(s->selection().ranges, *s);
}

// Reads the list again instead of trusting what the pop-up showed, since this runs a moment after
// the pick. A position outside the list is refused: with three items, 3 and -1 both return false.
bool ValidationPane::choose(int index) {
    auto s = session_.lock();
    if (!s) return false;
    const auto active = s->selection().active;
    const auto items = ValidationActions::dropdownItems(*s, active);
    if (!items || index < 0 || index >= static_cast<int>(items->size())) return false;
    // Writes the item's value, while the pop-up showed its text.
    ValidationActions::choose((*items)[static_cast<std::size_t>(index)].value, active, *s);
    return true;
}

}  // namespace FeatureAudit
