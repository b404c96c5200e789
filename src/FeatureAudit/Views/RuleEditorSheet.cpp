/*
 * Builds and runs the editor for one conditional-format rule, either a new one or a copy of an
 * existing one. The controls write straight into the working copy `model_` through references, and
 * there is no separate step that collects their values. A change that affects which rows or marks
 * show schedules `reload`, which rebuilds the type and style controls from the model.
 * `refreshPreview` compares the model with the copy last shown, then updates the preview, the text
 * under it and the save button. `save` builds the rule once more and replaces the original or adds
 * a new one, and it closes the sheet only when that worked.
 */
#include "FeatureAudit/Views/RuleEditorSheet.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/MenuToolButton.hpp"
#include "FeatureAudit/Views/RulePreview.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "FeatureAudit/Rules/IconSets.hpp"
#include "FeatureAudit/Rules/RuleDescriber.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/RangeMath.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

using DiduzCore::ScalePoint;
using Type = RuleEditorModel::RuleType;

namespace {

// Every labelled row of the sheet has a label column this wide; a longer label wraps inside it.
constexpr int labelWidth = 78;

// Sizes are given against a 13-point body text and follow the desktop's own body size, so that the
// editor's fields keep their proportions to the labels beside them.
double scaled(double points) { return QApplication::font().pointSizeF() * points / 13.0; }

QFont monospaced(double points) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The factor keeps the field in proportion to the desktop's body text: with a 10-point desktop
    // font, 12 becomes 10 * 12 / 13, about 9.2 points.
    f.setPointSizeF(scaled(points));
    return f;
}

QFont systemFont(double points) {
    QFont f = QApplication::font();
    f.setPointSizeF(scaled(points));
    return f;
}

// A wrapping note in the secondary text colour: every line shows, none is cut short.
QLabel* note(const std::string& text, double points, QWidget* parent) {
    auto* l = new QLabel(qs(text), parent);
    l->setObjectName(QStringLiteral("rule-note"));
    l->setWordWrap(true);
    l->setFont(systemFont(points));
    // The colour is resolved here to a fixed hex value, so the label keeps it until the controls
    // are built again.
    l->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::textSecondary()).name()));
    return l;
}

QLineEdit* valueField(std::string& field, const char* id, const std::string& placeholder, const std::string& name,
                      QWidget* parent) {
    // The field writes into `field` by reference, so the string must outlive the widget. The
    // callers here pass members of `model_`, which lives as long as the sheet.
    auto* e = boundTextField(field, id, parent);
    e->setPlaceholderText(qs(placeholder));
    e->setAccessibleName(qs(name));
    e->setFont(monospaced(12));
    return e;
}

// A labelled row of the sheet: the label in the sheet's label column, wrapping there when it is longer.
QWidget* sheetRow(const std::string& label, QWidget* content, QWidget* parent) {
    // `fieldRow` puts its label first in the row's layout, and the cast below relies on that. If
    // the first item were something else, the cast would give null and the row would simply not
    // wrap.
    QWidget* row = fieldRow(label, labelWidth, content, parent);
    if (auto* l = qobject_cast<QLabel*>(row->layout()->itemAt(0)->widget())) l->setWordWrap(true);
    // A control of its own size (a two-way picker) starts beside the label column like the others,
    // rather than in the middle of the room the row gives it.
    if (!(content->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag))
        row->layout()->setAlignment(content, Qt::AlignLeft | Qt::AlignVCenter);
    return row;
}

// A picker of two items for a flag of the working copy, the item for true first unless `trueFirst` is off.

QComboBox* flagPicker(const std::string& name, bool& field, const std::string& onTitle, const std::string& offTitle,
                      bool trueFirst, const QString& id, QWidget* parent) {
    // Each item carries its bool as data, and both the initial selection and the handler go by
    // that data, so the order of the items is free. With `trueFirst` off and the field false, the
    // first item is selected. `field` is captured by reference and must outlive the box.
    auto* box = new QComboBox(parent);
    box->setObjectName(id);
    box->setAccessibleName(qs(name));
    DiduzUI::setAccessiblePickerName(*box);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (trueFirst) {
        box->addItem(qs(onTitle), true);
        box->addItem(qs(offTitle), false);
    } else {
        box->addItem(qs(offTitle), false);
        box->addItem(qs(onTitle), true);
    }
    // Selected before the handler is connected, so that showing the stored value does not count as
    // an edit.
    box->setCurrentIndex(box->findData(field));
    QObject::connect(box, &QComboBox::currentIndexChanged, box, [&field, box] { field = box->currentData().toBool(); });
    return box;
}

// The kind of a threshold and, unless the kind is an extreme of the range, the value it reads.
QWidget* pointControls(ScalePoint& point, bool allowExtremes, const QString& id, QWidget* parent) {
    // Both handlers hold a reference to `point`. When it is an element of a vector, that vector
    // must not reallocate while these controls can still be used.
    auto* w = new QWidget(parent);
    w->setObjectName(id);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* kind = new QComboBox(w);
    kind->setObjectName(id + QStringLiteral("-kind"));
    kind->setAccessibleName(qs(T("Threshold type")));
    DiduzUI::setAccessiblePickerName(*kind);
    kind->setFixedWidth(132);
    for (const auto& k : RuleEditorModel::pointKinds())
        if (allowExtremes || (k != "min" && k != "max")) kind->addItem(qs(RuleEditorSheet::pointKindTitle(k)), qs(k));
    // A stored kind the picker does not offer still shows as itself rather than as the first item.
    if (kind->findData(qs(point.kind)) < 0) kind->addItem(qs(RuleEditorSheet::pointKindTitle(point.kind)), qs(point.kind));
    // `findData` cannot fail here, because a stored kind missing from the list was added just
    // above. An icon threshold stored as "max", for example, gets an extra item although extremes
    // are not offered there.
    kind->setCurrentIndex(kind->findData(qs(point.kind)));
    auto* value = new QLineEdit(qs(point.value.value_or("")), w);
    value->setObjectName(id + QStringLiteral("-value"));
    value->setPlaceholderText(qs(T("Value")));
    value->setAccessibleName(qs(T("Threshold value")));
    value->setFont(monospaced(12));
    value->setMinimumWidth(60);
    const auto extreme = [](const std::string& k) { return k == "min" || k == "max"; };
    value->setVisible(!extreme(point.kind));
    // Changing between two kinds that take a value keeps the text: 10 as "num" stays 10 as
    // "percent". Choosing an extreme drops the value, so going on to "percent" starts at 50, and
    // going on to "formula" starts empty. `extreme` is captured by copy because the handler
    // outlives this function.
    QObject::connect(kind, &QComboBox::currentIndexChanged, w, [&point, kind, value, extreme] {
        point.kind = kind->currentData().toString().toStdString();
        if (extreme(point.kind))
            point.value.reset();
        else if (!point.value)
            point.value = point.kind == "formula" ? "" : "50";
        // `setText` does not emit `textEdited`, so the handler below does not run. Otherwise
        // clearing the field for an extreme would store an empty string where the value has just
        // been reset to none.
        value->setText(qs(point.value.value_or("")));
        value->setVisible(!extreme(point.kind));
    });
    // Emptying the field by hand stores an empty string, not an absent value. A later change to
    // another kind that takes a value therefore keeps it empty rather than filling in 50.
    QObject::connect(value, &QLineEdit::textEdited, w, [&point](const QString& t) { point.value = t.toStdString(); });
    h->addWidget(kind);
    h->addWidget(value, 1);
    return w;
}

// A colour-scale point: its threshold controls and a well for its colour (white while it has none).
QWidget* pointRow(const std::string& title, ScalePoint& point, bool withColor, const QString& id, QWidget* parent) {
    auto* w = pointControls(point, true, id, parent);
    if (withColor) {
        // White is only what the well displays. The point's colour stays unset in the model until
        // the user picks one, so opening the sheet does not alter the rule.
        auto* well = new SolidColorField(T("%@ colour", {title}), point.color.value_or(DiduzCore::RGBA::white),
                                         [&point](DiduzCore::RGBA c) { point.color = c; }, w);
        well->setObjectName(id + QStringLiteral("-color"));
        w->layout()->addWidget(well);
    }
    return w;
}

}  // namespace

void RuleEditorSheet::present(DiduzUI::WorkbookSession& session, std::optional<DiduzCore::ConditionalFormat> editing,
                              RuleEditorModel::RuleType type) {
    // The callback borrows the arguments by reference and moves `editing` out of them, so it is
    // good for a single call made before this function returns.
    ModalSheet::present(session, QSize(520, 590), [&](std::function<void()> dismiss) -> QWidget* {
        return new RuleEditorSheet(session, std::move(editing), type, std::move(dismiss));
    });
}

RuleEditorSheet::RuleEditorSheet(DiduzUI::WorkbookSession& session, std::optional<DiduzCore::ConditionalFormat> editing,
                                 RuleEditorModel::RuleType type, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), session_(session.weak_from_this()), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("rule-editor"));
    // With a rule to edit, `type` is ignored. `origin_` keeps the id of the session's current
    // sheet and the rule as it was on opening, and `save` uses both to find what it must replace.
    // Whether `origin_` is set also decides the dialog's title and the caption of the save button.
    if (editing) {
        origin_ = RuleActions::RuleOrigin{session.sheet().id(), *editing};
        model_ = RuleEditorModel(*editing);
    } else {
        model_ = RuleEditorModel(type, RuleActions::targetRanges(session), 1);
    }
    auto* content = new QWidget(this);
    auto* v = new QVBoxLayout(content);
    auto* typeBox = new QComboBox(content);
    typeBox->setObjectName(QStringLiteral("rule-type"));
    for (auto t : RuleEditorModel::allTypes) typeBox->addItem(qs(T(RuleEditorModel::titleKey(t))), static_cast<int>(t));
    // Uses the type's number as the index, which requires `allTypes` to list the types in enum
    // order from 0. The handler reads the item's data instead and does not depend on the order.
    typeBox->setCurrentIndex(static_cast<int>(model_.type));
    connect(typeBox, &QComboBox::currentIndexChanged, this, [this, typeBox] {
        // Only the type changes. What was entered for the previous type stays in the working copy
        // and shows again when that type is chosen again.
        model_.type = static_cast<Type>(typeBox->currentData().toInt());
        QTimer::singleShot(0, this, [this] { reload(); });
    });
    v->addWidget(sheetRow(T("Rule type"), typeBox, content));
    {
        auto* where = new QWidget(content);
        auto* h = new QHBoxLayout(where);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto* ranges = boundTextField(model_.rangeText, "rule-ranges", where);
        h->addWidget(ranges, 1);
        auto* use = new QPushButton(qs(T("Use Selection")), where);
        use->setObjectName(QStringLiteral("rule-use-selection"));
        // The sheet holds the session weakly, so the button does nothing once the session is gone.
        // The model is written first and the field then shows it. As `setText` emits no
        // `textEdited`, the preview follows on the next tick of the timer.
        connect(use, &QPushButton::clicked, this, [this, ranges] {
            auto s = session_.lock();
            if (!s) return;
            model_.rangeText = RangeMath::text(RuleActions::targetRanges(*s));
            ranges->setText(qs(model_.rangeText));
        });
        h->addWidget(use);
        v->addWidget(sheetRow(T("Applies to"), where, content));
    }
    // The container for the rows that depend on the type. `reload` empties and refills its layout,
    // which must be a QVBoxLayout because `reload` casts it to one. The rows added directly to
    // `content` survive a rebuild.
    controls_ = new QWidget(content);
    new QVBoxLayout(controls_);
    controls_->layout()->setContentsMargins(0, 0, 0, 0);
    v->addWidget(controls_);
    v->addWidget(boundFlag(T("Stop evaluating the rules below when this one applies"), model_.stopIfTrue, "rule-stop", content));
    v->addWidget(paneHeader(T("Preview"), content));
    preview_ = new RulePreview({}, true, content);
    v->addWidget(preview_);
    previewText_ = new QLabel(content);
    previewText_->setObjectName(QStringLiteral("rule-preview-text"));
    previewText_->setWordWrap(true);
    v->addWidget(previewText_);
    // The preview follows every edit of the working copy: the bound fields write into it directly, so it is
    // compared with what was last shown a few times a second.
    auto* follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, [this] { refreshPreview(); });
    // A tick costs one comparison while nothing has changed, since `refreshPreview` then returns
    // at once. The timer is a child of the sheet and stops with it.
    follow->start(150);
    // Shows what goes wrong on saving. Problems found while the user is still editing appear in
    // `previewText_` instead.
    problem_ = new QLabel(content);
    problem_->setObjectName(QStringLiteral("rule-problem"));
    problem_->setWordWrap(true);
    problem_->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::danger()).name()));
    problem_->hide();
    v->addWidget(problem_);
    v->addStretch(1);

    auto* buttons = new QWidget(this);
    auto* bl = new QHBoxLayout(buttons);
    // Stays hidden until a save fails because the original rule can no longer be replaced.
    // `showProblem` then offers it as the way to keep the edits.
    addNew_ = new QPushButton(qs(T("Add as New Rule")), buttons);
    addNew_->setObjectName(QStringLiteral("rule-add-new"));
    addNew_->hide();
    connect(addNew_, &QPushButton::clicked, this, [this] { saveAsNew(); });
    bl->addWidget(addNew_);
    bl->addStretch(1);
    auto* cancel = new QPushButton(qs(T("Cancel")), buttons);
    cancel->setObjectName(QStringLiteral("rule-cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { dismiss_(); });
    save_ = new QPushButton(qs(T(origin_ ? "Save" : "Add Rule")), buttons);
    save_->setObjectName(QStringLiteral("rule-save"));
    DiduzUI::setProminent(*save_);
    QTimer::singleShot(0, save_, [b = save_] { b->setDefault(true); });  // Return presses it once it lies inside its dialog
    connect(save_, &QPushButton::clicked, this, [this] { save(); });
    bl->addWidget(cancel);
    bl->addWidget(save_);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(dialogScaffold("paintbrush.pointed", T(origin_ ? "Edit Conditional Format" : "New Conditional Format"), content,
                                    buttons, this));
    // Comes last because it fills `controls_` and then calls `refreshPreview`, which writes to
    // `preview_`, `previewText_` and `save_`.
    reload();
}

void RuleEditorSheet::reload() {
    auto* layout = static_cast<QVBoxLayout*>(controls_->layout());
    // The keyboard stays on the control that caused the rebuild (a picker, the reverse box), found again by name.
    QString focused;
    // Must be read before the old controls are hidden, since hiding the focused widget takes the
    // focus away from it. Focus outside `controls_`, such as in the type picker, is left alone.
    if (auto* f = QApplication::focusWidget(); f && controls_->isAncestorOf(f)) focused = f->objectName();
    // The old controls stay children of `controls_` until the event loop deletes them, so a search
    // by name after the rebuild can find both the old and the new widget. This list lets the
    // search pass over the old ones.
    const auto old = controls_->findChildren<QWidget*>();
    while (auto* item = layout->takeAt(0)) {
        if (auto* w = item->widget()) {
            // `deleteLater` only acts once control is back in the event loop. Without hiding, the
            // old control would stay visible over the new ones until then.
            w->hide();
            w->deleteLater();
        }
        // `takeAt` hands the layout item over to the caller. Deleting the item does not delete its
        // widget, which is why the widget is dealt with separately above.
        delete item;
    }
    buildTypeControls(layout);
    if (RuleEditorModel::usesStyle(model_.type)) buildStyleControls(layout);
    if (!focused.isEmpty())
        for (auto* w : controls_->findChildren<QWidget*>(focused))
            if (!old.contains(w)) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
    // A typed value is checked as it is typed, so that Return right after it saves a rule that has become
    // valid (the timer alone would leave the button disabled for a moment).
    for (auto* field : findChildren<QLineEdit*>()) {
        // Fields outside `controls_`, such as the ranges, live through rebuilds. The mark keeps
        // them from gaining one more connection with each `reload`.
        if (field->property("rulePreviewFollows").toBool()) continue;
        field->setProperty("rulePreviewFollows", true);
        // Slots run in the order they were connected. The threshold and count fields connected
        // their own handlers when they were built, so the model already holds the new text when
        // the preview compares it.
        connect(field, &QLineEdit::textEdited, this, [this] { refreshPreview(); });
    }
    refreshPreview();
}

void RuleEditorSheet::refreshPreview() {
    // Called by the timer, on typing and after each rebuild, so most of its work has to be skipped
    // when nothing changed. The first call goes through because no model has been shown yet. An
    // early return after a rebuild is fine, since the preview widgets are not among the rebuilt
    // controls.
    if (shown_ && *shown_ == model_) return;
    shown_ = model_;
    auto built = model_.build();
    // A rule with a problem cannot be saved: the button waits until the problem shown here is mended.
    if (save_) save_->setEnabled(std::holds_alternative<DiduzCore::ConditionalFormat>(built));
    if (const auto* rule = std::get_if<DiduzCore::ConditionalFormat>(&built)) {
        preview_->setRule(*rule);
        preview_->show();
        previewText_->setText(qs(RuleDescriber::describe(*rule)));
        previewText_->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::textSecondary()).name()));
    } else {
        // Hidden so that the last valid rule is not shown as if it were the current one; the text
        // below names the problem in the warning colour instead.
        preview_->hide();
        previewText_->setText(qs(T(std::get<RuleEditorModel::Problem>(built).messageKey())));
        previewText_->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::warning()).name()));
    }
}

std::string RuleEditorSheet::pointKindTitle(const std::string& kind) {
    static const std::pair<const char*, const char*> titles[] = {{"min", "Lowest value"}, {"max", "Highest value"},
                                                                 {"num", "Number"},       {"percent", "Percent"},
                                                                 {"percentile", "Percentile"}, {"formula", "Formula"}};
    // The table holds untranslated keys, and the lookup in the current language happens at each
    // call. A kind not in the table is returned as it stands, which gives `pointControls` a title
    // for a stored kind it does not know.
    for (const auto& [k, title] : titles)
        if (kind == k) return T(title);
    return kind;
}

void RuleEditorSheet::buildTypeControls(QVBoxLayout* layout) {
    QWidget* c = controls_;
    // `row` borrows locals by reference and may only be used during this call. `rebuildSoon` below
    // captures just the sheet and can be copied into handlers that run later.
    auto row = [&](const std::string& label, QWidget* w) { layout->addWidget(sheetRow(label, w, c)); };
    // Pickers whose choice changes which rows show rebuild the controls once their signal has returned.
    auto rebuildSoon = [this] { QTimer::singleShot(0, this, [this] { reload(); }); };
    switch (model_.type) {
        case Type::cellValue: {
            auto* op = new QComboBox(c);
            op->setObjectName(QStringLiteral("rule-operator"));
            op->setAccessibleName(qs(T("Comparison")));
            DiduzUI::setAccessiblePickerName(*op);
            for (const auto& o : RuleEditorModel::comparisonOperators()) op->addItem(qs(RuleDescriber::operatorTitle(o)), qs(o));
            op->setCurrentIndex(std::max(0, op->findData(qs(model_.op))));
            // Compares the need for a second value before and after the change, and rebuilds only
            // when it differs. Moving between two operators that take one value leaves the value
            // field in place.
            connect(op, &QComboBox::currentIndexChanged, this, [this, op, rebuildSoon] {
                const bool two = model_.needsSecondValue();
                model_.op = op->currentData().toString().toStdString();
                if (two != model_.needsSecondValue()) rebuildSoon();
            });
            row(T("Format cells"), op);
            const std::string hint = T("Number, text in quotes or formula");
            const bool two = model_.needsSecondValue();
            row(T(two ? "From" : "Value"), valueField(model_.value1, "rule-value1", hint, T("Value"), c));
            // Without a second value the row goes, but what was typed in it stays for a later "between".
            if (two) row(T("To"), valueField(model_.value2, "rule-value2", hint, T("Second value"), c));
            break;
        }
        case Type::formula: {
            auto* field = boundTextField(model_.formula, "rule-formula", c);
            field->setPlaceholderText(qs(DiduzUI::L("=$C2>AVERAGE($C:$C)")));
            field->setAccessibleName(qs(T("Formula")));
            field->setFont(monospaced(12));
            row(T("Formula"), field);
            layout->addWidget(note(T("Write the formula for the top-left cell of the range; relative references shift for the "
                                     "other cells. The format applies where the result is true."),
                                   11.5, c));
            break;
        }
        case Type::colorScale2:
        case Type::colorScale3:
            // Must come before the rows take references to the points, since growing the vector
            // may move its elements. On later rebuilds there are already three points, so nothing
            // moves.
            model_.points.resize(3);
            // A two-colour scale edits the outer points; the middle one keeps its values for a three-colour scale.
            for (int i = 0; i < 3; ++i) {
                // Skipping the index rather than renumbering keeps the highest point at index 2 in
                // both kinds of scale.
                if (model_.type == Type::colorScale2 && i == 1) continue;
                const std::string title = T(i == 0 ? "Lowest" : i == 1 ? "Midpoint" : "Highest");
                row(title, pointRow(title, model_.points[static_cast<std::size_t>(i)], true, QStringLiteral("rule-point%1").arg(i), c));
            }
            break;
        case Type::dataBar: {
            row(T("Shortest bar"), pointControls(model_.barMin, true, QStringLiteral("rule-bar-min"), c));
            row(T("Longest bar"), pointControls(model_.barMax, true, QStringLiteral("rule-bar-max"), c));
            auto* well = new SolidColorField(T("Bar colour"), model_.barColor, [this](DiduzCore::RGBA x) { model_.barColor = x; }, c);
            well->setObjectName(QStringLiteral("rule-bar-color"));
            // The stretch after the well takes up the spare width of the row, so the well keeps
            // its own size at the left.
            auto* holder = new QWidget(c);
            auto* h = new QHBoxLayout(holder);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(well);
            h->addStretch(1);
            row(T("Bar colour"), holder);
            break;
        }
        case Type::iconSet: {
            auto* sets = new QComboBox(c);
            sets->setObjectName(QStringLiteral("rule-iconset"));
            sets->setAccessibleName(qs(T("Icons")));
            DiduzUI::setAccessiblePickerName(*sets);
            for (const auto& n : IconSets::names()) sets->addItem(qs(RuleDescriber::iconSetTitle(n)), qs(n));
            // A stored set the list does not offer is added under its own name, so the selection
            // below finds it and the rule keeps its icons unless the user picks others.
            if (sets->findData(qs(model_.iconSet)) < 0) sets->addItem(qs(RuleDescriber::iconSetTitle(model_.iconSet)), qs(model_.iconSet));
            sets->setCurrentIndex(sets->findData(qs(model_.iconSet)));
            connect(sets, &QComboBox::currentIndexChanged, this, [this, sets, rebuildSoon] {
                model_.setIconSet(sets->currentData().toString().toStdString());
                rebuildSoon();
            });
            row(T("Icons"), sets);
            const auto& icons = IconSets::icons(model_.iconSet);
            // Signed, because the index below can go negative. Threshold t starts band t + 1, and
            // reversing maps band b to icon n - 1 - b, hence n - t - 2. With three icons,
            // thresholds 0 and 1 show icons 1 and 2, or 1 and 0 when reversed. The band below the
            // first threshold has no row.
            const auto n = static_cast<std::int64_t>(icons.size());
            for (std::size_t t = 0; t < model_.iconThresholds.size(); ++t) {
                auto* line = new QWidget(c);
                line->setObjectName(QStringLiteral("rule-threshold-row%1").arg(t));
                auto* h = new QHBoxLayout(line);
                h->setContentsMargins(0, 0, 0, 0);
                h->setSpacing(8);
                // The icon of the band that starts at this threshold.
                const auto index = model_.iconsReversed ? n - static_cast<std::int64_t>(t) - 2 : static_cast<std::int64_t>(t) + 1;
                // With more thresholds than the set has bands the index falls outside it: for
                // three icons and t = 2 it is 3, or -1 when reversed. Such a row appears without
                // an icon.
                if (index >= 0 && index < n) {
                    auto* icon = new QLabel(line);
                    icon->setObjectName(QStringLiteral("rule-threshold-icon"));
                    icon->setProperty("iconIndex", static_cast<qlonglong>(index));
                    icon->setFixedWidth(18);
                    icon->setPixmap(QPixmap::fromImage(iconRow({icons[static_cast<std::size_t>(index)]}, 16, 0, devicePixelRatioF())));
                    icon->setAlignment(Qt::AlignCenter);
                    icon->setAccessibleName({});
                    h->addWidget(icon);
                }
                auto* when = new QLabel(qs(T("when value ≥")), line);
                when->setFont(systemFont(12));
                when->setStyleSheet(QStringLiteral("color: %1;").arg(qcolor(DiduzUI::ZELK::Palette::textSecondary()).name()));
                h->addWidget(when);
                h->addWidget(pointControls(model_.iconThresholds[t], false, QStringLiteral("rule-threshold%1").arg(t), line), 1);
                layout->addWidget(line);
            }
            auto* reverse = boundFlag(T("Reverse icon order"), model_.iconsReversed, "rule-icons-reversed", c);
            // The rebuild waits for the next turn of the event loop, by which time the flag has
            // been written to the model and the icons are chosen from its new value.
            connect(reverse, &QCheckBox::toggled, this, [rebuildSoon] { rebuildSoon(); });  // the rows' icons follow
            layout->addWidget(reverse);
            break;
        }
        case Type::duplicates: layout->addWidget(note(T("Formats every value that appears more than once in the range."), 12, c)); break;
        case Type::unique: layout->addWidget(note(T("Formats every value that appears exactly once in the range."), 12, c)); break;
        case Type::topBottom: {
            auto* line = new QWidget(c);
            auto* h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(6);
            h->addWidget(flagPicker(T("Top or bottom"), model_.rankBottom, T("Bottom"), T("Top"), false,
                                    QStringLiteral("rule-rank-bottom"), line));
            // Written and read back through the same locale, so a count with group separators,
            // such as 1,000 in an English locale, is understood when the user edits it.
            auto* rank = new QLineEdit(QLocale().toString(static_cast<qlonglong>(model_.rank)), line);
            rank->setObjectName(QStringLiteral("rule-rank"));
            rank->setPlaceholderText(qs(DiduzUI::L("10")));
            rank->setAccessibleName(qs(T("Count")));
            rank->setFixedWidth(56);
            connect(rank, &QLineEdit::textEdited, this, [this](const QString& t) {
                bool ok = false;
                const qlonglong n = QLocale().toLongLong(t.trimmed(), &ok);
                model_.rank = ok ? n : 0;  // the model reports a count outside its range, 0 included
            });
            h->addWidget(rank);
            h->addWidget(flagPicker(T("Unit"), model_.rankPercent, T("percent"), T("values"), false,
                                    QStringLiteral("rule-rank-percent"), line));
            h->addStretch(1);
            row(T("Format the"), line);
            break;
        }
        case Type::average:
            row(T("Format values"), flagPicker(T("Above or below"), model_.aboveAverage, T("Above the average"),
                                               T("Below the average"), true, QStringLiteral("rule-above"), c));
            layout->addWidget(boundFlag(T("Include values equal to the average"), model_.includeEqual, "rule-equal", c));
            break;
        case Type::containsText: {
            auto* field = boundTextField(model_.text, "rule-text", c);
            field->setPlaceholderText(qs(T("Text to look for")));
            field->setAccessibleName(qs(T("Text to look for")));
            row(T("Text"), field);
            break;
        }
        case Type::blanks:
            row(T("Format cells"), flagPicker(T("Blank or not"), model_.matchPresence, T("that are blank"),
                                              T("that are not blank"), true, QStringLiteral("rule-presence"), c));
            break;
        // Blanks and errors share `matchPresence`, so a choice of the negative form carries over
        // when the user switches between these two types.
        case Type::errors:
            row(T("Format cells"), flagPicker(T("Error or not"), model_.matchPresence, T("that contain an error"),
                                              T("without error"), true, QStringLiteral("rule-presence"), c));
            break;
    }
}

void RuleEditorSheet::buildStyleControls(QVBoxLayout* layout) {
    // Refers to the member itself. The colour handlers below capture it and run after this
    // function has returned, which works because later changes assign into `model_.style` in
    // place.
    auto& st = model_.style;
    layout->addWidget(paneHeader(T("Format"), controls_));
    auto* row = new QWidget(controls_);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    // The three highlight presets: "Aa" in the preset's colours, bordered in accent while the style is the
    // preset in every field. Pressing one replaces the whole style.
    const struct {
        DiduzCore::DiffStyle style;
        const char* label;
        const char* id;
    } presets[] = {{RulePresets::redStyle(), "Red highlight", "rule-preset-red"},
                   {RulePresets::amberStyle(), "Amber highlight", "rule-preset-amber"},
                   {RulePresets::greenStyle(), "Green highlight", "rule-preset-green"}};
    for (const auto& p : presets) {
        auto* swatch = new QPushButton(QStringLiteral("Aa"), row);
        swatch->setObjectName(QString::fromLatin1(p.id));
        swatch->setAccessibleName(qs(T(p.label)));
        swatch->setToolTip(qs(T(p.label)));
        swatch->setFixedSize(38, 22);
        swatch->setCheckable(true);
        swatch->setChecked(st == p.style);
        // A preset that leaves a colour unset is drawn with black text or a white background.
        const QColor ink = p.style.textColor ? qcolor(*p.style.textColor) : QColor(Qt::black);
        const QColor paper = p.style.fill ? qcolor(*p.style.fill) : QColor(Qt::white);
        const bool chosen = st == p.style;
        swatch->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border-radius: 5px; border: %3px solid %4;"
                                             " font-weight: 500; }")
                                  .arg(ink.name(), paper.name(), chosen ? QStringLiteral("2") : QStringLiteral("1"),
                                       qcolor(chosen ? DiduzUI::ZELK::Palette::accent() : DiduzUI::ZELK::Palette::hairline()).name()));
        // The style is copied into the handler because `presets` is local. A click also flips the
        // button's own check; the rebuild sets it again from the model, so pressing the preset
        // already in use leaves it marked.
        connect(swatch, &QPushButton::clicked, this, [this, style = p.style] {
            model_.style = style;
            QTimer::singleShot(0, this, [this] { reload(); });
        });
        h->addWidget(swatch);
    }
    h->addStretch(1);
    // Bold, italic and strikethrough: unset or false becomes true, true becomes unset (never an explicit false).
    const struct {
        std::optional<bool> DiduzCore::DiffStyle::*flag;
        const char* symbol;
        const char* help;
        const char* id;
    } flags[] = {{&DiduzCore::DiffStyle::bold, "bold", "Bold", "rule-bold"},
                 {&DiduzCore::DiffStyle::italic, "italic", "Italic", "rule-italic"},
                 {&DiduzCore::DiffStyle::strikethrough, "strikethrough", "Strikethrough", "rule-strikethrough"}};
    for (const auto& f : flags) {
        // The format toolbar's own buttons: the same symbols, pressed in while on.
        auto* b = new DiduzUI::MenuToolButton(row);
        b->setObjectName(QString::fromLatin1(f.id));
        b->setSymbol(f.symbol);
        b->setHelp(T(f.help));
        b->setCheckable(true);
        // Unset and an explicit false look the same here: the button is off.
        b->setOn((st.*(f.flag)).value_or(false));
        b->setValue(T(b->isOn() ? "On" : "Off"));
        b->setFixedSize(28, 26);
        // A screen reader's toggle runs the click below, as its press does; Qt's own would only flip the
        // check.
        DiduzUI::setAccessibleLeaf(*b, QAccessible::CheckBox);
        connect(b, &QToolButton::clicked, this, [this, flag = f.flag] {
            auto& value = model_.style.*flag;
            // Going back to unset matters for the swatches, which compare the whole style. Turning
            // bold on and off again makes the style equal to a preset that leaves bold unset,
            // whereas an explicit false would not match it.
            value = value == std::optional(true) ? std::nullopt : std::optional(true);
            QTimer::singleShot(0, this, [this] { reload(); });  // the swatches' borders follow
        });
        h->addWidget(b);
    }
    layout->addWidget(row);
    layout->addWidget(new ColorField(T("Text colour"), st.textColor, DiduzCore::RGBA(0x9C0006FFu),
                                     [&st](std::optional<DiduzCore::RGBA> c) { st.textColor = c; }, controls_));
    layout->addWidget(new ColorField(T("Fill colour"), st.fill, DiduzCore::RGBA(0xFFC7CEFFu),
                                     [&st](std::optional<DiduzCore::RGBA> c) { st.fill = c; }, controls_));
}

void RuleEditorSheet::showProblem(const std::string& text, bool offerAdd) {
    problem_->setText(qs(text));
    problem_->show();
    // Set on each call, so a later problem of another kind hides the button again.
    addNew_->setVisible(offerAdd);
}

bool RuleEditorSheet::save() {
    auto s = session_.lock();
    if (!s) return false;
    // Built afresh rather than taken from the preview, which may lag behind the last edit by up to
    // one tick of the timer.
    auto built = model_.build();
    if (const auto* p = std::get_if<RuleEditorModel::Problem>(&built)) {
        showProblem(T(p->messageKey()), false);
        return false;
    }
    const auto& rule = std::get<DiduzCore::ConditionalFormat>(built);
    if (origin_) {
        // On failure the sheet stays open with the edits intact and offers to add them as a new
        // rule.
        if (!RuleActions::replace(*origin_, rule, *s)) {
            showProblem(T("The rule was changed or removed while you edited it."), true);
            return false;
        }
    } else {
        RuleActions::add(rule, *s);
    }
    // Reached only after the rule was replaced or added. Dismissing may end the sheet, so no
    // member is used after this call.
    dismiss_();
    return true;
}

bool RuleEditorSheet::saveAsNew() {
    // Without an origin, `save` takes the path that adds a rule. The origin stays cleared even if
    // that save fails, so a later press of the save button adds as well.
    origin_.reset();
    return save();
}

}  // namespace FeatureAudit
