/*
 * Shows the rules of the session's active sheet as a list of cards and passes the user's actions
 * on to RuleActions and the editor sheet. A session notification or a change of scope leads to
 * refresh, which compares a key of what the pane depends on and, if it differs, has rebuild create
 * the whole content anew. Rows are therefore throwaway: they hold copies and positions from the
 * moment they were built. Their callbacks keep a weak reference to the session and do nothing once
 * it is gone. Signals whose handling may replace the content are put off to the next turn of the
 * event loop.
 */
#include "FeatureAudit/Views/RulesPane.hpp"
#include "FeatureAudit/Views/RulePreview.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAudit/Rules/RuleActions.hpp"
#include "FeatureAudit/Rules/RuleDescriber.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"
#include "FeatureAudit/Views/RuleEditorSheet.hpp"

namespace FeatureAudit {

namespace P = DiduzUI::ZELK::Palette;
using DiduzCore::ConditionalFormat;

namespace {

// A rule's description as a label shows it: a long formula it quotes offers a line break after its separators
// and operators, so that it wraps inside the inspector instead of widening the row past its edge; the words
// of the description stay whole.
QLabel* descriptionLabel(const std::string& description, QWidget* parent) {
    auto* label = new QLabel(parent);
    DiduzUI::setFormulaText(*label, qs(description), 24);
    label->setWordWrap(true);
    return label;
}

// An active rule's description: at most two lines, while the accessible name keeps the whole of it.
QLabel* clampedDescription(const std::string& description, QWidget* parent) {
    auto* label = new ClampedLabel(2, parent);
    DiduzUI::setFormulaText(*label, qs(description), 24);
    label->clamp();
    return label;
}

// The #AARRGGBB form keeps the colour's alpha, which the translucent card fill needs, and Qt style
// sheets accept it.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

QWidget* iconButton(std::string_view symbol, const std::string& label, bool enabled, std::function<void()> action,
                    QWidget* parent) {
    auto* b = new IconButton(symbol, label, std::move(action), parent);
    b->setEnabled(enabled);
    return b;
}

}  // namespace

RulesPane::RulesPane(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QScrollArea(parent), session_(session.weak_from_this()) {
    setObjectName(QStringLiteral("rules-pane"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Several notifications in one turn of the event loop end in a single refresh, since queued_
    // blocks further timers until the first has fired. The flag is cleared before refresh runs, so
    // a change announced during the refresh queues another. With the pane as its context, the
    // timer is dropped if the pane is destroyed first.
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

void RulesPane::setWholeSheet(bool whole) {
    wholeSheet_ = whole;
    refresh();
}

// The key joins sheet id, revision, selection and scope, for example "3|17|…|0" for sheet id 3 at
// revision 17 in the selection scope. An equal key means nothing shown has changed, so the rows
// and the scroll position are left alone. Any further state that the rows come to depend on must
// be added to the key, or the pane will show old content.
void RulesPane::refresh() {
    auto s = session_.lock();
    if (!s) return;
    SessionRegistry::shared().note(*s);
    const std::string key = std::to_string(s->sheet().id()) + "|" + std::to_string(s->revision.get()) + "|" +
                            RangeMath::text(s->selection().ranges) + "|" + (wholeSheet_ ? "1" : "0");
    if (key == key_) return;
    key_ = key;
    rebuild(*s);
}

// Builds a complete new content widget and installs it at the end with setWidget, which deletes
// the previous one along with its buttons, labels and menus. A pointer to a child widget must
// therefore not be kept across a rebuild.
void RulesPane::rebuild(DiduzUI::WorkbookSession& s) {
    const auto rules = RuleActions::rules(s);
    const auto selected = s.selection().ranges;
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(4);

    auto* add = new QToolButton(inner);
    add->setObjectName(QStringLiteral("rules-add"));
    add->setIcon(auditIcon("plus"));
    add->setToolTip(qs(T("Add a rule")));
    add->setAccessibleName(qs(T("Add a rule")));
    add->setAutoRaise(true);
    add->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(add);
    auto weak = session_;
    // Shared by the menu entry and the button of the empty state. Passing no rule makes the editor
    // start a new one, of the cell-value type.
    auto newRule = [weak] {
        if (auto ss = weak.lock()) RuleEditorSheet::present(*ss, std::nullopt, RuleEditorModel::RuleType::cellValue);
    };
    menu->addAction(auditIcon("plus"), qs(T("New Rule…")), this, newRule);
    menu->addSeparator();
    // The callbacks hold just the preset and the session, so a preset is applied to the session as
    // it is when the entry is chosen, not as it was when the menu was built.
    for (auto preset : RulePresets::allPresets)
        menu->addAction(auditIcon(RulePresets::systemImage(preset)), qs(T(RulePresets::titleKey(preset))), this, [weak, preset] {
            if (auto ss = weak.lock()) RuleActions::applyPreset(preset, *ss);
        });
    add->setMenu(menu);
    DiduzUI::setAccessibleMenuButton(*add);

    auto* content = new QWidget(inner);
    auto* cc = new QVBoxLayout(content);
    cc->setContentsMargins(0, 0, 0, 0);
    auto* scope = new QWidget(content);
    scope->setObjectName(QStringLiteral("rules-scope"));
    scope->setAccessibleName(qs(T("Show rules for")));
    auto* sl = new QHBoxLayout(scope);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    auto* group = new QButtonGroup(scope);
    // The button group is exclusive, so picking one segment also unchecks the other and both emit
    // toggled; just the one switched on acts. The initial check is set before the signal is
    // connected, so building the pane does not trigger a change. The switch is deferred because
    // setWholeSheet rebuilds the pane and deletes the button that is still emitting.
    for (bool whole : {false, true}) {
        auto* b = new QPushButton(qs(T(whole ? "This sheet" : "Selection")), scope);
        b->setObjectName(whole ? QStringLiteral("rules-scope-sheet") : QStringLiteral("rules-scope-selection"));
        b->setCheckable(true);
        b->setChecked(whole == wholeSheet_);
        group->addButton(b);
        // Checked, not clicked: a screen reader's Toggle action checks the segment without a click.
        connect(b, &QPushButton::toggled, this, [this, whole](bool on) {
            if (on) QTimer::singleShot(0, this, [this, whole] { setWholeSheet(whole); });
        });
        sl->addWidget(b, 1);
    }
    cc->addWidget(scope);

    // The order lists list positions by priority: with {2, 0, 1}, the rule at list position 2
    // applies first and becomes the entry (2, 0). The selection scope drops rules but keeps the
    // places of the others in the full order, so the visible numbers can skip, such as 1 and then
    // 3.
    const auto sequence = RuleActions::order(rules);
    std::vector<std::pair<std::size_t, std::size_t>> entries;  // list position, place in the priority order
    for (std::size_t p = 0; p < sequence.size(); ++p)
        if (wholeSheet_ || RangeMath::intersects(rules[sequence[p]].ranges, selected)) entries.emplace_back(sequence[p], p);

    // One rule is no "rules": each count that can be 1 has a sentence of its own.
    const auto total = static_cast<long long>(rules.size());
    const auto touching = static_cast<long long>(entries.size());
    std::string sentence;
    // With a single rule on the sheet, one sentence serves both 0 and 1 touching, because the noun
    // follows the total. With more rules the verb follows the touching count: "1 of 5 rules
    // touches" but "0 of 5 rules touch".
    if (wholeSheet_)
        sentence = total == 1 ? T("1 rule on this sheet, applied from top to bottom.")
                              : T("%d rules on this sheet, applied from top to bottom.", {total});
    else if (total == 1)
        sentence = T("%d of 1 rule touches %@.", {touching, RangeMath::text(selected)});
    else
        sentence = touching == 1
                       ? T("1 of %d rules touches %@.", {total, RangeMath::text(selected)})
                       : T("%d of %d rules touch %@.", {touching, total, RangeMath::text(selected)});
    auto* summary = new QLabel(qs(sentence), content);
    summary->setObjectName(QStringLiteral("rules-summary"));
    summary->setWordWrap(true);
    summary->setStyleSheet(QStringLiteral("font-size: 11.5pt; color: %1;").arg(css(qcolor(P::textSecondary()))));
    cc->addWidget(summary);
    col->addWidget(paneSection(T("Conditional formatting"), add, content, inner));

    // Disabled rules are listed in both scopes, without a test against the selection. The empty
    // message thus needs both lists to be empty; a lone disabled rule is enough to show the list
    // instead.
    const auto off = RuleActions::disabled(s);
    if (entries.empty() && off.empty()) {
        col->addWidget(paneEmpty("paintbrush.pointed", T(wholeSheet_ ? "No rules on this sheet" : "No rule applies to the selection"),
                                 T("Rules colour cells according to their values: duplicates, highest values, colour scales, data bars, icons or your own formula."),
                                 true, T("New Rule…"), newRule, inner));
    } else {
        auto* list = new QWidget(inner);
        auto* ll = new QVBoxLayout(list);
        ll->setContentsMargins(12, 0, 12, 0);
        ll->setSpacing(6);
        // The total handed to the row counts all the active rules, not just the visible ones,
        // because the move buttons work on the full order.
        for (const auto& [index, position] : entries) ll->addWidget(ruleRow(s, index, position, rules.size(), rules[index], list));
        for (std::size_t i = 0; i < off.size(); ++i) ll->addWidget(disabledRow(off[i], i, list));
        col->addWidget(list);
    }
    col->addStretch(1);
    setWidget(inner);
}

// A disabled rule is addressed by its value: deleting and enabling pass a copy of the rule to
// RuleActions. The place serves just to give the row a distinct object name.
QWidget* RulesPane::disabledRow(const ConditionalFormat& rule, std::size_t place, QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("disabled-rule-%1").arg(place));
    setAccessibleRole(row, QAccessible::Grouping);
    const std::string description = RuleDescriber::describe(rule);
    row->setAccessibleName(qs(T("Disabled rule: %@", {description})));
    // The selector names this one frame. Labels are frames too in Qt, so a plain QFrame rule would
    // draw the dashed border around the texts inside as well.
    row->setStyleSheet(QStringLiteral("QFrame#%1 { background: transparent; border: 1px dashed %2; border-radius: 8px; }")
                           .arg(row->objectName(), css(qcolor(P::hairline()))));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 8, 8, 8);
    h->setSpacing(8);
    auto* preview = new RulePreview(rule, false, row);
    auto* faded = new QGraphicsOpacityEffect(preview);
    faded->setOpacity(0.5);
    preview->setGraphicsEffect(faded);
    h->addWidget(preview, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* text = descriptionLabel(description, row);
    text->setObjectName(QStringLiteral("disabled-rule-description"));
    text->setStyleSheet(QStringLiteral("font-size: 12pt; color: %1;").arg(css(qcolor(P::textSecondary()))));
    texts->addWidget(text);
    // The ranges go under the pill where the inspector is too narrow for both on one line.
    auto* line = new DiduzUI::FlowLayout(4);
    line->addWidget(pill(T("Off"), P::textSecondary(), row));
    auto* ranges = new QLabel(qs(RangeMath::text(rule.ranges)), row);
    ranges->setObjectName(QStringLiteral("disabled-rule-ranges"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(11);
    ranges->setFont(mono);
    ranges->setStyleSheet(QStringLiteral("color: %1;").arg(css(qcolor(P::textTertiary()))));
    ranges->setWordWrap(true);
    line->addWidget(ranges);
    texts->addLayout(line);
    h->addLayout(texts, 1);
    auto weak = session_;
    h->addWidget(iconButton("trash", T("Delete rule"), true, [weak, rule] {
        if (auto ss = weak.lock()) RuleActions::forget(rule, *ss);
    }, row));
    auto* enabled = new QCheckBox(row);
    enabled->setObjectName(QStringLiteral("rule-enabled"));
    enabled->setAccessibleName(qs(T("Rule enabled")));
    enabled->setAccessibleDescription(qs(T("Enabled")));
    // Switching the rule on is expected to rebuild the pane and delete this box, so the action
    // waits until the signal has returned.
    connect(enabled, &QCheckBox::toggled, this, [this, weak, rule](bool on) {
        if (!on) return;
        QTimer::singleShot(0, this, [weak, rule] {
            if (auto ss = weak.lock()) RuleActions::enable(rule, *ss);
        });
    });
    h->addWidget(enabled);
    return row;
}

// The table whose banded rows the rule paints: a formula rule "MOD(ROW(),2)=…" on exactly the table's
// data range, as the table feature writes it. The first such table of the sheet, or none.
std::optional<std::string> RulesPane::bandingTable(const DiduzCore::ConditionalFormat& rule,
                                                   const std::vector<DiduzCore::TableDef>& tables) {
    // The prefix is compared literally, so "MOD(ROW(),2)=0" and "MOD(ROW(),2)=1" both match, while
    // a space or lower-case letters do not. A rule with two ranges gets no table, even if one of
    // them fits. Tables without a data range are passed over.
    const auto* formula = std::get_if<DiduzCore::ConditionalRuleKind::Formula>(&rule.kind.payload);
    if (!formula || !formula->formula.starts_with("MOD(ROW(),2)=") || rule.ranges.size() != 1) return std::nullopt;
    for (const auto& table : tables)
        if (const auto data = table.dataRange(); data && *data == rule.ranges.front()) return table.name;
    return std::nullopt;
}

// Two numbers identify the rule and must not be mixed up: index is its place in the stored list
// and goes to disable, remove and setStopIfTrue, while position is its place in the priority order
// and goes to move. For the entry (2, 0), the card shows number 1, the trash button removes item 2
// and Move up is greyed out.
QWidget* RulesPane::ruleRow(DiduzUI::WorkbookSession& s, std::size_t index, std::size_t position, std::size_t total,
                            const ConditionalFormat& rule, QWidget* parent) {
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("rule-row-%1").arg(position));
    setAccessibleRole(row, QAccessible::Grouping);
    const std::string description = RuleDescriber::describe(rule), ranges = RangeMath::text(rule.ranges);
    row->setAccessibleName(qs(T("Rule %d: %@, %@", {static_cast<long long>(position + 1), description, ranges})));
    QColor fill = qcolor(P::surfaceRaised());
    fill.setAlphaF(0.6f);
    row->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                           .arg(row->objectName(), css(fill), css(qcolor(P::hairline()))));
    auto* v = new QVBoxLayout(row);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(6);

    auto* first = new QHBoxLayout();
    first->setSpacing(8);
    auto* number = new QLabel(QString::number(position + 1), row);
    number->setFixedWidth(14);
    number->setAlignment(Qt::AlignRight | Qt::AlignTop);
    number->setAccessibleName(qs(T("Priority %d", {static_cast<long long>(position + 1)})));
    number->setStyleSheet(QStringLiteral("font-size: 10.5pt; font-weight: 600; color: %1;").arg(css(qcolor(P::textTertiary()))));
    first->addWidget(number, 0, Qt::AlignTop);
    first->addWidget(new RulePreview(rule, false, row), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    auto* desc = clampedDescription(description, row);
    desc->setObjectName(QStringLiteral("rule-description"));
    desc->setStyleSheet(QStringLiteral("font-size: 12pt; font-weight: 500; color: %1;").arg(css(qcolor(P::textPrimary()))));
    texts->addWidget(desc);
    if (const auto table = bandingTable(rule, s.sheet().meta().tables))
        texts->addWidget(pill(T("Banding of %@", {*table}), P::accent(), row), 0, Qt::AlignLeft);
    if (rule.stopIfTrue) texts->addWidget(pill(T("Stop if true"), P::accentSecondary(), row), 0, Qt::AlignLeft);
    first->addLayout(texts, 1);
    v->addLayout(first);

    auto weak = session_;
    // Turns a function that takes the session into a callback without arguments, which locks the
    // weak reference at the moment of the click. Captured values are copied, so the callback does
    // not depend on the rule reference passed to ruleRow, which ends with the rebuild.
    auto with = [weak](auto fn) {
        return [weak, fn] {
            if (auto ss = weak.lock()) fn(*ss);
        };
    };
    auto* second = new QHBoxLayout();
    second->setSpacing(4);
    // The link shows all the ranges but jumps to the first. The sheet index is fixed here, so the
    // jump goes to the sheet the row was built for; a rule without ranges has no target and the
    // click does nothing.
    const auto target = rule.ranges.empty() ? std::optional<DiduzCore::RangeRef>() : rule.ranges.front();
    const std::int64_t sheet = s.sheetIndex();
    second->addWidget(refLink(ranges, {}, with([target, sheet](DiduzUI::WorkbookSession& ss) {
                                  if (target) Navigator::reveal(ss, sheet, *target);
                              }), row));
    second->addStretch(1);
    // The limits keep both targets inside the order: with three rules, position 2 cannot move down
    // because 2 + 1 is not below 3. The neighbour is the next one in the full order, which the
    // selection scope may have left out of view.
    second->addWidget(iconButton("chevron.up", T("Move up"), position > 0,
                                 with([position](auto& ss) { RuleActions::move(position, position - 1, ss); }), row));
    second->addWidget(iconButton("chevron.down", T("Move down"), position + 1 < total,
                                 with([position](auto& ss) { RuleActions::move(position, position + 1, ss); }), row));
    // The editor gets a copy of the rule instead of an index, since the list may be reordered
    // while the sheet is open.
    auto edit = with([rule](auto& ss) { RuleEditorSheet::present(ss, rule, RuleEditorModel::RuleType::cellValue); });
    second->addWidget(iconButton("pencil", T("Edit rule"), true, edit, row));
    auto disable = with([index](auto& ss) { RuleActions::disable(index, ss); });
    auto remove = with([index](auto& ss) { RuleActions::remove(index, ss); });
    second->addWidget(iconButton("trash", T("Delete rule"), true, remove, row));
    auto* enabled = new QCheckBox(row);
    enabled->setObjectName(QStringLiteral("rule-enabled"));
    // Checked before the signal is connected, so that setting up the row does not reach the
    // handler below.
    enabled->setChecked(true);
    enabled->setToolTip(qs(T("Turn this rule off without deleting it")));
    enabled->setAccessibleName(qs(T("Rule enabled")));
    enabled->setAccessibleDescription(qs(T("Enabled")));
    // The pane rebuilds when the rule moves to the disabled ones, which deletes this box: act after the signal.
    connect(enabled, &QCheckBox::toggled, this, [this, disable](bool on) {
        if (!on) QTimer::singleShot(0, this, disable);
    });
    second->addWidget(enabled);
    v->addLayout(second);

    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // The value is captured once and serves both the wording and the action: a rule that stops now
    // offers "Continue After This Rule" and passes false, and one that does not stop offers "Stop
    // If True" and passes true.
    const bool stop = rule.stopIfTrue;
    connect(row, &QWidget::customContextMenuRequested, row, [row, edit, remove, with, stop, index](const QPoint& at) {
        QMenu menu(row);
        menu.setObjectName(QStringLiteral("rule-menu"));
        menu.addAction(qs(T("Edit rule")), edit);
        menu.addAction(qs(T(stop ? "Continue After This Rule" : "Stop If True")),
                       with([stop, index](auto& ss) { RuleActions::setStopIfTrue(!stop, index, ss); }));
        menu.addSeparator();
        menu.addAction(qs(T("Delete rule")), remove);
        // While it shows it is one of the windows on the bus; an entry a screen reader takes acts as a click.
        DiduzUI::setAccessiblePopup(menu);
        DiduzUI::setAccessibleContextMenu(menu);
        menu.exec(row->mapToGlobal(at));
    });
    return row;
}

}  // namespace FeatureAudit
