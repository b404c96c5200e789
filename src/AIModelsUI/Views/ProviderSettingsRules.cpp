/*
 * Builds the rule editor's widgets and keeps them in step with the model's rule list. Edits run
 * one way: a control calls the model with the id of its rule, and the screen changes when
 * refresh() reads the model's rows again and hands them to setRow(). Each row keeps a copy of the
 * last RuleRow it was given; the block compares those copies with the new list to choose between
 * updating rows in place and rearranging them. Pickers work by position, so the choice lists must
 * keep one order for as long as a row lives.
 */
#include "AIModelsUI/Views/ProviderSettingsRules.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "AIModelsUI/Localization.hpp"
#include "AIModelsUI/Views/ProviderSettingsKit.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Design/Tokens.hpp"

namespace AIModelsUI {

using namespace Detail;
namespace P = DiduzUI::ZELK::Palette;
using Rule = DiduzAIHost::CustomAutonomyRule;

namespace {

// Adds the choices in list order, so an index in the box is also an index in `choices`. No handler
// is connected here; the caller does that with its own copy of the list.
template <class T>
QComboBox* pickerOf(const std::string& name, const std::vector<Choice<T>>& choices, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(qs(name));
    box->setFont(systemFont(12));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const auto& c : choices) box->addItem(qs(c.text));
    return box;
}

// Returns the position of the first choice equal to `value`, or -1 if there is none. Given to
// setCurrentIndex(), -1 leaves the picker with nothing selected instead of showing a wrong choice.
template <class T>
int indexOf(const std::vector<Choice<T>>& choices, const T& value) {
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == value) return static_cast<int>(i);
    return -1;
}

// Makes a flat button whose name serves as tooltip and accessible name. If no icon can be made for
// the symbol, the name becomes the visible text, so the button never ends up blank.
QToolButton* iconButton(std::string_view symbolName, const std::string& name, QWidget* parent, const QColor& tint) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setAccessibleName(qs(name));
    setPlainToolTip(*b, name);
    const QIcon glyph = symbolIcon(symbolName, tint, 12);
    if (!glyph.isNull()) b->setIcon(glyph);
    else b->setText(qs(name));
    return b;
}

}  // namespace

// Builds the controls first and calls setRow() last, because setRow() touches nearly all of them.
// `row_` already equals `row` by then, so the value field is filled because it has no focus, not
// because the value changed.
CustomRuleRow::CustomRuleRow(std::shared_ptr<ProviderSettingsModel> model, const RuleRow& row, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), row_(row) {
    auto* flow = new DiduzUI::FlowLayout(6, 6, this);
    // Local copies, captured by value in the handlers below, so that a picked index is looked up
    // in the same list that filled the box.
    const auto matches = ProviderSettingsModel::ruleMatches();
    const auto risks = ProviderSettingsModel::ruleRisks();
    const auto actions = ProviderSettingsModel::ruleActions();
    match_ = pickerOf(T("Rule applies to"), matches, this);
    value_ = new QLineEdit(this);
    value_->setFont(systemFont(12, QFont::Normal, true));
    value_->setFixedWidth(150);
    value_->setAccessibleName(qs(T("Command identifier")));
    risk_ = pickerOf(T("Kind of risk"), risks, this);
    action_ = pickerOf(T("Action"), actions, this);
    auto* buttons = new QWidget(this);
    auto* h = new QHBoxLayout(buttons);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    up_ = iconButton("chevron.up", T("Move rule up"), buttons, color(P::textSecondary()));
    down_ = iconButton("chevron.down", T("Move rule down"), buttons, color(P::textSecondary()));
    remove_ = iconButton("trash", T("Remove rule"), buttons, color(P::danger()));
    h->addWidget(up_);
    h->addWidget(down_);
    h->addWidget(remove_);
    for (QWidget* w : {static_cast<QWidget*>(match_), static_cast<QWidget*>(value_), static_cast<QWidget*>(risk_),
                       static_cast<QWidget*>(action_), buttons})
        flow->addWidget(w);

    // Every control acts on the rule of this row's id, as stored when it acts.
    connect(match_, &QComboBox::activated, this, [this, matches](int i) {
        // `activated` comes from a user's pick and not from setCurrentIndex(), so setRow() can
        // select an entry without writing it back to the model.
        if (i >= 0 && i < static_cast<int>(matches.size())) model_->setRuleMatch(row_.rule.id, matches[static_cast<std::size_t>(i)].value);
    });
    connect(risk_, &QComboBox::activated, this, [this, risks](int i) {
        if (i >= 0 && i < static_cast<int>(risks.size())) model_->setRuleRisk(row_.rule.id, risks[static_cast<std::size_t>(i)].value);
    });
    connect(action_, &QComboBox::activated, this, [this, actions](int i) {
        if (i >= 0 && i < static_cast<int>(actions.size()))
            model_->setRuleAction(row_.rule.id, actions[static_cast<std::size_t>(i)].value);
    });
    // Return or the focus leaving the field: one commit of the whole text.
    connect(value_, &QLineEdit::editingFinished, this, [this] {
        // Editing also finishes when the focus merely passes through the field. Unchanged text is
        // dropped here, so that does not cause a write.
        if (str(value_->text()) == row_.rule.value) return;
        model_->commitRuleValue(row_.rule.id, str(value_->text()));
    });
    // The offset is one place towards the start of the list. As the first matching rule decides,
    // moving a rule up gives it precedence over the one it passes.
    connect(up_, &QToolButton::clicked, this, [this] { model_->moveCustomRule(row_.rule.id, -1); });
    connect(down_, &QToolButton::clicked, this, [this] { model_->moveCustomRule(row_.rule.id, +1); });
    connect(remove_, &QToolButton::clicked, this, [this] { model_->removeCustomRule(row_.rule.id); });
    setRow(row);
}

void CustomRuleRow::setRow(const RuleRow& row) {
    // Must be worked out before `row_` is overwritten on the next line; afterwards both sides
    // would be equal and a new stored value could not be told from an old one.
    const bool valueChanged = row.rule.value != row_.rule.value;
    row_ = row;
    setAccessibleName(qs(row.accessibilityLabel));
    match_->setCurrentIndex(indexOf(ProviderSettingsModel::ruleMatches(), row.rule.match));
    value_->setVisible(row.valueControl == RuleRow::ValueControl::text);
    value_->setPlaceholderText(qs(row.placeholder));
    value_->setAccessibleDescription(qs(row.valueDescription));
    // The user's uncommitted text stays while they type; otherwise the field shows the stored value.
    if (!(value_->hasFocus() && value_->isModified()) || valueChanged) {
        // Equal text is left alone because setText() moves the cursor to the end and clears the
        // undo history. Example: with "git" stored and "gi" being typed, a refresh that still
        // brings "git" never gets here, but one that brings "ls" replaces the typed text.
        if (value_->text() != qs(row.rule.value)) value_->setText(qs(row.rule.value));
        // Needed even when setText() was skipped: text that equals the stored value no longer
        // counts as an uncommitted edit.
        value_->setModified(false);
    }
    risk_->setVisible(row.valueControl == RuleRow::ValueControl::risk);
    // A rule without a risk index gets -1, an empty selection in a picker.
    risk_->setCurrentIndex(row.riskIndex ? static_cast<int>(*row.riskIndex) : -1);
    action_->setCurrentIndex(indexOf(ProviderSettingsModel::ruleActions(), row.rule.action));
    up_->setEnabled(row.canMoveUp);
    down_->setEnabled(row.canMoveDown);
}

CustomRulesBlock::CustomRulesBlock(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* c = new QVBoxLayout(this);
    c->setContentsMargins(12, 12, 12, 12);
    c->setSpacing(8);
    c->addWidget(plainLabel(T("Custom autonomy rules"), systemFont(13), color(P::textPrimary()), true, this));
    c->addWidget(plainLabel(T("The first matching rule decides. A call no rule matches asks. Files, code and network never run "
                         "automatically unless a rule says so."),
                       systemFont(11), color(P::textSecondary()), true, this));
    auto* listHolder = new QWidget(this);
    list_ = new QVBoxLayout(listHolder);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(8);
    c->addWidget(listHolder);
    auto* add = smallButton(T("Add Rule"), this, false, "plus");
    add->setObjectName(QStringLiteral("ai-settings-add-rule"));
    connect(add, &QPushButton::clicked, this, [this] { model_->addCustomRule(); });
    add_ = add;
    c->addWidget(add, 0, Qt::AlignLeft);
    // With no rows yet, this first call creates one for each stored rule. If there are no rules
    // either, the sizes match at zero and it returns at once.
    refresh();
}

// Has two paths. If the ids are the same in the same order, only rows whose content differs are
// updated and the layout is not touched. Otherwise rows are matched by id, created or dropped, and
// laid out again. Example: ids 1, 2, 3 becoming 1, 3, 2 differ at index 1, so the second path runs
// and reuses all three widgets.
void CustomRulesBlock::refresh() {
    const std::vector<RuleRow> rows = model_->ruleRows();
    bool sameOrder = rows.size() == rows_.size();
    for (std::size_t i = 0; sameOrder && i < rows.size(); ++i) sameOrder = rows_[i]->row().rule.id == rows[i].rule.id;
    if (sameOrder) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!(rows_[i]->row() == rows[i])) rows_[i]->setRow(rows[i]);
        return;
    }
    // Rows are keyed by rule id: a moved rule keeps its row (and a field being typed in keeps its text).
    std::vector<CustomRuleRow*> next;
    for (const auto& r : rows) {
        CustomRuleRow* existing = nullptr;
        for (auto*& old : rows_)
            if (old && old->row().rule.id == r.rule.id) {
                existing = old;
                // Clearing the slot marks the row as taken. What is still set in `rows_` after the
                // loop belongs to rules that no longer exist.
                old = nullptr;
            }
        if (existing) existing->setRow(r);
        else existing = new CustomRuleRow(model_, r, this);
        next.push_back(existing);
    }
    for (auto* gone : rows_)
        if (gone) {
            list_->removeWidget(gone);
            gone->hide();
            // Deletion waits for the event loop, so a row whose own Remove click led here is not
            // destroyed while its handler is still running. It is hidden first so that it does not
            // linger on screen.
            gone->deleteLater();
        }
    // addWidget() appends, so each kept row is taken out before any is put back; the layout then
    // follows `next` exactly. The widgets themselves live on, with their text.
    for (auto* row : next) list_->removeWidget(row);
    for (auto* row : next) {
        list_->addWidget(row);
        row->show();
    }
    rows_ = std::move(next);
}

}  // namespace AIModelsUI
