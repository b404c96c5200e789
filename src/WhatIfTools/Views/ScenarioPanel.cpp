/*
 * Shows the workbook's scenarios with forms to capture, edit, apply and delete them, to choose
 * result cells and to write a summary. The scenarios live in the workbook: an action goes through
 * the scenario store, and refresh() then reads the set again and rebuilds the list and the
 * comparison. A session listener queues that refresh after changes, and a background task delivers
 * the comparison through a callback. Texts, drafts and the id being edited are kept in members
 * rather than in widgets, because the widgets are discarded on a refresh or a change of layout.
 */
#include "WhatIfTools/Views/ScenarioPanel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "AnalysisKit/Model/Formatting.hpp"
#include "AnalysisKit/Model/RangeReader.hpp"
#include "AnalysisKit/Model/ToolRunner.hpp"
#include "AnalysisKit/Views/Pickers.hpp"
#include "AnalysisKit/Views/ResultViews.hpp"
#include "AnalysisKit/Views/ToolPanel.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "WhatIfTools/ScenarioStore.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/Views/CompactHost.hpp"

namespace WhatIfTools {

using WhatIf::Scenario;
using WhatIf::ScenarioSet;
using WhatIf::ScenarioValue;
namespace S = WhatIfSupport;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Makes a wrapping label in the given theme colour and size. The colour is resolved when the label
// is made.
QLabel* text(const std::string& s, const DiduzUI::DynamicColor& color, double points, bool bold, QWidget* parent) {
    auto* l = new QLabel(q(s), parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, DiduzUI::chromeColor(color));
    l->setPalette(p);
    QFont f = l->font();
    f.setPointSizeF(points);
    if (bold) f.setWeight(QFont::DemiBold);
    l->setFont(f);
    l->setWordWrap(true);
    return l;
}

// Returns the card and, through content, the layout its caller fills below the heading. Compact
// mode leaves out the frame and the side margins to save width.
QWidget* card(const std::string& title, QVBoxLayout*& content, bool compact, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("scenarios.card");
    if (!compact) {
        box->setAttribute(Qt::WA_StyledBackground, true);
        // The dot in the object name is escaped, since a style sheet would otherwise read what
        // follows it as a class. Selecting by name keeps the border off the widgets inside the
        // card.
        box->setStyleSheet(QString("#scenarios\\.card { background: %1; border: 1px solid %2; border-radius: 14px; }")
                               .arg(DiduzUI::chromeColor(DiduzUI::ZELK::Palette::surface()).name(),
                                    DiduzUI::chromeColor(DiduzUI::ZELK::Palette::hairline()).name()));
    }
    content = new QVBoxLayout(box);
    content->setContentsMargins(compact ? 0 : 16, compact ? 0 : 16, compact ? 0 : 16, compact ? 8 : 16);
    content->setSpacing(compact ? 8 : 10);
    auto* heading = new DiduzUI::SectionHeaderLabel(title, box);
    content->addWidget(heading);
    return box;
}

// Turns a stored value into the text a user would type for it: a formula gets its equals sign back
// and a blank becomes an empty string.
std::string draftOf(const ScenarioValue& v, const std::string& decimal) {
    switch (v.kind()) {
        case ScenarioValue::Kind::number: {
            auto s = DiduzCore::Value::generalString(v.numberValue());
            // The general form is written with a point and changed to the locale's separator: 1.5
            // becomes 1,5 where that is a comma. The search resumes after the inserted text, so it
            // cannot find its own replacement.
            if (decimal != ".")
                for (std::size_t i = s.find('.'); i != std::string::npos; i = s.find('.', i + decimal.size()))
                    s.replace(i, 1, decimal);
            return s;
        }
        case ScenarioValue::Kind::text: return v.textValue();
        case ScenarioValue::Kind::boolean: return v.boolValue() ? "TRUE" : "FALSE";
        case ScenarioValue::Kind::formula: return "=" + v.textValue();
        case ScenarioValue::Kind::blank: return {};
    }
    return {};
}

}  // namespace

ScenarioPanel::ScenarioPanel(DiduzUI::WorkbookSession& session, bool compact, QWidget* parent)
    : QWidget(parent), session_(session), compact_(compact) {
    setObjectName("scenarios.panel");
    // Kept in a member so that the question can be replaced without a dialog. Cancel is the
    // default, and closing the box counts as a refusal.
    confirm = [this](const std::string& title, const std::string& message) {
        QMessageBox box(QMessageBox::Warning, q(title), q(message), QMessageBox::NoButton, this);
        auto* del = box.addButton(q(T("Delete Scenario")), QMessageBox::DestructiveRole);
        auto* cancel = box.addButton(q(T("Cancel")), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == static_cast<QAbstractButton*>(del);
    };
    // Comes before the task and the listener, because both lead to code that uses the widgets made
    // here.
    build();

    // Clears both members before taking the new outcome, so an error never stands beside an older
    // result.
    task_ = std::make_unique<ScenarioSummaryTask>(session, [this](const ScenarioSummaryTask::Outcome& o) {
        summary_.reset();
        summaryError_.reset();
        if (const auto* r = std::get_if<std::shared_ptr<const AnalysisKit::ToolResult>>(&o)) summary_ = *r;
        if (const auto* e = std::get_if<std::string>(&o)) summaryError_ = *e;
        // In the wide layout the button stays visible; in the compact one it appears together with
        // a result.
        write_->setVisible(!compact_ || summary_);
        rebuildSummary(anyScenario_);
    });
    // The session keeps the listener callback, so it holds a guarded pointer that turns null once
    // the panel is destroyed.
    QPointer<ScenarioPanel> self(this);
    listener_ = session.addListener([self] {
        // After the change has landed, not inside it.
        if (self && !self->refreshing_) {
            // Merges a burst of changes: the first one queues a refresh and those that follow find
            // the flag set. It is cleared before refresh() runs, so a change arriving from then on
            // queues another.
            self->refreshing_ = true;
            QTimer::singleShot(0, self, [self] {
                if (!self) return;
                self->refreshing_ = false;
                self->refresh();
            });
        }
    });
    // Fills the panel the first time; later refreshes come from the listener or from the edit
    // actions.
    refresh();
}

ScenarioPanel::~ScenarioPanel() = default;

void ScenarioPanel::build() {
    // On a second build the old host went away with its card. Without the reset, rebuildSummary()
    // would use a pointer to a widget that is gone or about to be deleted.
    summaryHost_ = nullptr;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(compact_ ? 12 : 14);

    // Each card() call below points c at the new card's layout, so whatever is added next lands in
    // the card made last.
    QVBoxLayout* c = nullptr;
    column->addWidget(card(T("Scenarios"), c, compact_, this));
    list_ = new QVBoxLayout;
    list_->setSpacing(8);
    c->addLayout(list_);

    column->addWidget(card(T("New scenario from the current values"), c, compact_, this));
    // Captures c by reference and therefore adds to the card that is current when it is called.
    // Compact mode stacks the label over the control; otherwise they share a row with a fixed
    // label width, which lines the controls up.
    auto field = [&](const std::string& label, QWidget* control) {
        if (compact_) {
            auto* stack = new QVBoxLayout;
            stack->setSpacing(3);
            stack->addWidget(text(label, DiduzUI::ZELK::Palette::textSecondary(), 11.5, true, this));
            stack->addWidget(control);
            c->addLayout(stack);
            return;
        }
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* l = text(label, DiduzUI::ZELK::Palette::textSecondary(), 12.5, false, this);
        l->setFixedWidth(130);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The control carries its own name; the label beside it would say it twice.
        DiduzUI::hideFromAccessibility(*l);
        row->addWidget(l);
        row->addWidget(control);
        row->addStretch();
        c->addLayout(row);
    };
    name_ = new QLineEdit(this);
    name_->setObjectName("scenarios.name");
    name_->setPlaceholderText(q(T("e.g. Optimistic")));
    name_->setAccessibleName(q(T("Scenario name")));
    name_->setMaximumWidth(260);
    field(T("Name"), name_);
    comment_ = new QLineEdit(this);
    comment_->setObjectName("scenarios.comment");
    comment_->setPlaceholderText(q(T("optional")));
    comment_->setAccessibleName(q(T("Scenario comment")));
    comment_->setMaximumWidth(360);
    field(T("Comment"), comment_);
    // The callback passes the typed text on to keepChosen(), which ties it to a sheet and stores
    // it in cellsText_.
    cells_ = new AnalysisKit::CellField(
        T("Changing cells"), session_, true, "scenarios.cells",
        [this](std::string t) { keepChosen(cells_, cellsText_, std::move(t)); }, this);
    field(T("Changing cells"), cells_);
    auto* capture = new QPushButton(q(T("Capture Current Values")), this);
    capture->setObjectName("scenarios.capture");
    capture->setDefault(true);
    capture->setIcon(DiduzUI::chromeIcon("camera.metering.matrix", Qt::white, 14));
    capture->setStyleSheet(AnalysisKit::primaryButtonStyle());
    capture->setToolTip(q(T("Stores the current content of the changing cells under this name (replaces a scenario of the same name)")));
    // The local button hides the method of the same name, hence the explicit this.
    connect(capture, &QPushButton::clicked, this, [this] { this->capture(); });
    c->addWidget(capture, 0, Qt::AlignLeft);

    column->addWidget(card(T("Result cells"), c, compact_, this));
    c->addWidget(text(T("The formula cells to compare across scenarios (for example profit or cash flow)."),
                      DiduzUI::ZELK::Palette::textSecondary(), 11.5, false, this));
    // Set goes beside the field, or under it where the inspector's column has no room for both (the card
    // would otherwise ask for more than its width, and its texts would be given too few lines).
    auto* resultRow = new DiduzUI::FlowLayout(6);
    results_ = new AnalysisKit::CellField(
        T("Result cells"), session_, true, "scenarios.results",
        [this](std::string t) { keepChosen(results_, resultText_, std::move(t)); }, this);
    auto* set = new QPushButton(q(T("Set")), this);
    set->setObjectName("scenarios.set-results");
    set->setAccessibleName(q(T("Set result cells")));
    connect(set, &QPushButton::clicked, this, [this] { setResults(); });
    resultRow->addWidget(results_);
    resultRow->addWidget(set);
    c->addLayout(resultRow);

    column->addWidget(card(T("Summary"), c, compact_, this));
    write_ = new QPushButton(q(T("Write Summary Report to Sheet")), this);
    write_->setObjectName("scenarios.write-summary");
    write_->setIcon(DiduzUI::chromeIcon("square.and.arrow.down.on.square",
                                        DiduzUI::chromeColor(DiduzUI::ZELK::Palette::textPrimary()), 14));
    write_->setToolTip(q(T("Writes the comparison below as a formatted report on a new sheet. One step to undo.")));
    connect(write_, &QPushButton::clicked, this, [this] { writeSummary(); });
    // In the inspector the button stands under the comparison, and only while one is shown.
    if (!compact_) c->addWidget(write_, 0, Qt::AlignLeft);
    summaryBox_ = new QVBoxLayout;
    c->addLayout(summaryBox_);
    if (compact_) c->addWidget(write_, 0, Qt::AlignLeft);

    // Starts hidden; succeed() and fail() fill and show it.
    feedback_ = text("", DiduzUI::ZELK::Palette::textSecondary(), 11.5, false, this);
    feedback_->setObjectName("scenarios.status");
    feedback_->hide();
    column->addWidget(feedback_);
    column->addWidget(text(T("Scenarios are stored in the workbook. Applying a scenario is one step to undo; creating, editing or "
                             "deleting stored scenarios is saved immediately and cannot be undone."),
                           DiduzUI::ZELK::Palette::textTertiary(), 11, false, this));
    column->addStretch();
}

void ScenarioPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The inspector is narrow: labels above their fields, no card backgrounds.
    const bool compact = inCompactHost(this);
    if (compact == compact_) return;
    compact_ = compact;
    // Takes the direct children out of the panel, and what they contain goes with them. Deletion
    // waits for the event loop, as a show event may still be under way for these widgets.
    for (auto* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    // A widget accepts one layout at a time, so the old one has to go before build() installs its
    // own.
    delete layout();
    build();
    // The new fields start empty; their texts come back from the members that outlive them.
    cells_->display(cellsText_);
    results_->display(resultText_);
    refresh();
}


// Reads the stored set and redraws the panel from it. The two cell lists are filled in from the
// workbook only under the conditions below, so that a refresh does not overwrite what the user
// typed.
void ScenarioPanel::refresh() {
    const auto set = session_.read([&] { return ScenarioStore::loadOrEmpty(session_.workbook()); });
    session_.read([&] {
        const auto& wb = session_.workbook();
        // Suggests the cells of the first scenario while the field is empty. Cells whose sheet can
        // no longer be found are left out of the list.
        if (cellsText_.empty() && !set.scenarios.empty()) {
            std::string labels;
            for (const auto& c : set.scenarios.front().cells)
                if (const auto index = wb.sheetIndex(c.sheetID))
                    labels += (labels.empty() ? "" : ", ") + WhatIf::ModelCell{*index, c.cell}.label(wb);
            cellsText_ = labels;
            cells_->display(cellsText_);
        }
        // A flag is used here rather than a test for empty text, because an empty list of result
        // cells is a valid choice: after the user clears the field, a refresh must not fill it
        // again.
        if (!resultTextLoaded_) {
            std::string labels;
            for (const auto& a : ScenarioStore::resultAddresses(set, wb)) labels += (labels.empty() ? "" : ", ") + S::label(a, wb);
            resultText_ = labels;
            results_->display(resultText_);
            resultTextLoaded_ = true;
        }
    });
    rebuildList(set);
    // Remembered for the task's callback, which redraws the comparison later without reading the
    // scenarios again.
    anyScenario_ = !set.scenarios.empty();
    write_->setEnabled(anyScenario_);
    write_->setVisible(!compact_ || summary_);
    // Draws what is known so far, which may be the previous comparison; the request that follows
    // brings the current one.
    rebuildSummary(anyScenario_);
    task_->request();
}

// Discards the rows and makes new ones from the set, or an explanation when it is empty. An open
// editor survives this because its id and drafts are members.
void ScenarioPanel::rebuildList(const ScenarioSet& set) {
    // Out of the tree at once (a row's own button may be what asked), deleted once its signal is done.
    while (auto* item = list_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // The layout gave the item up in takeAt(), so it is freed here; the widget it pointed to
        // is not part of it.
        delete item;
    }
    if (set.scenarios.empty()) {
        auto* empty = new QWidget(this);
        auto* l = new QVBoxLayout(empty);
        l->setContentsMargins(0, 4, 0, 4);
        l->setSpacing(4);
        auto* title = new QHBoxLayout;
        title->setSpacing(6);
        auto* symbol = new QLabel(empty);
        symbol->setObjectName("scenarios.empty-symbol");
        symbol->setPixmap(DiduzUI::chromeIcon("square.stack.3d.up",
                                              DiduzUI::chromeColor(DiduzUI::ZELK::Palette::textPrimary()), 14)
                              .pixmap(14, 14));
        // A decoration: the text beside it already says that there are no scenarios.
        DiduzUI::hideFromAccessibility(*symbol);
        title->addWidget(symbol);
        title->addWidget(text(T("No scenarios yet"), DiduzUI::ZELK::Palette::textPrimary(), 13, true, empty),
                         1);
        l->addLayout(title);
        l->addWidget(text(T("A scenario is a named set of values for the input cells of your model. Set the inputs in the sheet, "
                            "then capture them below; repeat for each case you want to compare."),
                          DiduzUI::ZELK::Palette::textSecondary(), 12, false, empty));
        list_->addWidget(empty);
        return;
    }
    for (const auto& s : set.scenarios) list_->addWidget(scenarioRow(s));
}

// Builds one scenario's row with its buttons. The handlers hold a copy of the scenario, since the
// set it comes from ends with the refresh that built the row.
QWidget* ScenarioPanel::scenarioRow(const Scenario& s) {
    auto* row = new QWidget(this);
    row->setObjectName("scenarios.row");
    row->setAccessibleName(q(s.name));
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setStyleSheet(QString("#scenarios\\.row { background: %1; border-radius: 8px; }")
                           .arg(DiduzUI::chromeColor(DiduzUI::ZELK::Palette::surfaceRaised()).name()));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(text(s.name, DiduzUI::ZELK::Palette::textPrimary(), 13, true, row), 1);
    auto* apply = new QPushButton(q(T("Apply")), row);
    apply->setObjectName(q("scenarios.apply." + s.name));
    apply->setToolTip(q(T("Writes the scenario's values into its cells. One step to undo.")));
    apply->setAccessibleName(q(T("Apply scenario %@", {s.name})));
    connect(apply, &QPushButton::clicked, this, [this, s] { this->apply(s); });
    auto* edit = new QToolButton(row);
    edit->setObjectName(q("scenarios.edit." + s.name));
    // The symbol shows whether a click opens or closes this row's editor.
    edit->setText(editing_ == s.id ? QString::fromUtf8("\xE2\x8C\x83") : QString::fromUtf8("\xE2\x9C\x8E"));
    edit->setToolTip(q(T("Edit the values of this scenario")));
    edit->setAccessibleName(q(T("Edit scenario %@", {s.name})));
    connect(edit, &QToolButton::clicked, this, [this, s] { toggleEdit(s); });
    auto* del = new QToolButton(row);
    del->setObjectName(q("scenarios.delete." + s.name));
    del->setIcon(DiduzUI::symbolIcon("trash"));  // the wastebasket character is missing from most fonts
    // Falls back to a character when the icon cannot be made, so the button is never blank.
    if (del->icon().isNull()) del->setText(QString::fromUtf8("\xC3\x97"));
    del->setToolTip(q(T("Delete this scenario")));
    del->setAccessibleName(q(T("Delete scenario %@", {s.name})));
    connect(del, &QToolButton::clicked, this, [this, s] { remove(s); });
    line->addWidget(apply);
    line->addWidget(edit);
    line->addWidget(del);
    column->addLayout(line);
    std::string caption = T("%d cells", {}, {static_cast<std::int64_t>(s.cells.size())});
    if (!s.comment.empty()) caption += " \xC2\xB7 " + s.comment;
    column->addWidget(text(caption, DiduzUI::ZELK::Palette::textTertiary(), 11, false, row));
    // At most one id is being edited, so opening another scenario closes this editor.
    if (editing_ == s.id) column->addWidget(editor(s));
    return row;
}

// Shows one field per cell, filled from drafts_ and not from the scenario. A refresh in the middle
// of an edit therefore brings the unsaved text back.
QWidget* ScenarioPanel::editor(const Scenario& s) {
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(5);
    for (std::size_t i = 0; i < s.cells.size(); ++i) {
        const int position = static_cast<int>(i);
        auto* line = new QHBoxLayout;
        const auto cellLabel = session_.read([&] { return ScenarioStore::label(s.cells[i].sheetID, s.cells[i].cell, session_.workbook()); });
        auto* l = text(cellLabel, DiduzUI::ZELK::Palette::textSecondary(), 11.5, false, box);
        // Overrides the wrapping that text() turns on, so a line keeps the height of its field.
        l->setWordWrap(false);
        l->setMaximumWidth(compact_ ? 130 : 240);
        auto* value = new QLineEdit(q(drafts_[position]), box);
        value->setObjectName(q("scenarios.value." + s.name + "." + std::to_string(position)));
        value->setPlaceholderText(q(T("Value")));
        value->setAccessibleName(q(T("Value of %@ in scenario %@", {cellLabel, s.name})));
        value->setAlignment(Qt::AlignRight);
        value->setFixedWidth(compact_ ? 96 : 130);
        // Drafts are keyed by the cell's position in the scenario, the same index that
        // toggleEdit() fills and saveValues() reads.
        connect(value, &QLineEdit::textChanged, this,
                [this, position](const QString& t) { drafts_[position] = t.toStdString(); });
        line->addWidget(l);
        line->addWidget(value);
        line->addStretch();
        column->addLayout(line);
    }
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(q(T("Save Values")), box);
    save->setObjectName(q("scenarios.save." + s.name));
    connect(save, &QPushButton::clicked, this, [this, s] { saveValues(s); });
    auto* cancel = new QPushButton(q(T("Cancel")), box);
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Clearing the id is enough to drop the edit: the scenario was not touched, and the next
        // toggleEdit() that opens an editor replaces the drafts.
        editing_.reset();
        refresh();
    });
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addStretch();
    column->addLayout(buttons);
    return box;
}

// Replaces the comparison area. The order of the cases matters: with no scenario left, a result or
// error still held from before must not show, and an error goes before a result.
void ScenarioPanel::rebuildSummary(bool anyScenario) {
    if (summaryHost_) {
        summaryHost_->hide();
        summaryHost_->setParent(nullptr);
        summaryHost_->deleteLater();
    }
    summaryHost_ = new QWidget(this);
    summaryHost_->setObjectName("scenarios.summary");
    auto* l = new QVBoxLayout(summaryHost_);
    l->setContentsMargins(0, 0, 0, 0);
    if (!anyScenario) {
        l->addWidget(text(T("The comparison of the result cells across scenarios appears here once a scenario exists."),
                          DiduzUI::ZELK::Palette::textTertiary(), 12, false, summaryHost_));
    } else if (summaryError_) {
        l->addWidget(text("\xE2\x9A\xA0 " + *summaryError_, DiduzUI::ZELK::Palette::warning(), 12, false, summaryHost_));
    } else if (summary_) {
        l->addWidget(new AnalysisKit::ResultBlocksView(summary_, {}, compact_, session_.locale(), summaryHost_));
    } else {
        // Reached when scenarios exist but the task has delivered neither a result nor an error
        // yet.
        l->addWidget(text(T("Computing\xE2\x80\xA6"), DiduzUI::ZELK::Palette::textSecondary(), 12, false, summaryHost_));
    }
    summaryBox_->addWidget(summaryHost_);
}

// Shows a confirmation and drops an earlier failure; fail() does the reverse, so at most one of
// the two is set. The label's object name changes along with it and tells which kind is shown.
void ScenarioPanel::succeed(std::string status) {
    failure_.reset();
    status_ = std::move(status);
    feedback_->setObjectName("scenarios.status");
    QPalette p = feedback_->palette();
    p.setColor(QPalette::WindowText, DiduzUI::chromeColor(DiduzUI::ZELK::Palette::textSecondary()));
    feedback_->setPalette(p);
    feedback_->setText(QString::fromUtf8("\xE2\x9C\x93 ") + q(*status_));
    feedback_->show();
}

// The counterpart of succeed(), in the danger colour and under the error name. The action handlers
// come here from their catch blocks.
void ScenarioPanel::fail(std::string message) {
    status_.reset();
    failure_ = std::move(message);
    feedback_->setObjectName("scenarios.error");
    QPalette p = feedback_->palette();
    p.setColor(QPalette::WindowText, DiduzUI::chromeColor(DiduzUI::ZELK::Palette::danger()));
    feedback_->setPalette(p);
    feedback_->setText(QString::fromUtf8("\xE2\x9A\xA0 ") + q(*failure_));
    feedback_->show();
}

void ScenarioPanel::keepChosen(AnalysisKit::CellField* field, std::string& slot, std::string text) {
    // Cells typed without a sheet name are the active sheet's: they keep naming them whatever sheet is shown
    // later.
    if (auto kept = AnalysisKit::RangeReader::qualified(text, session_.engine(), session_.sheetIndex(), true))
        text = std::move(*kept);
    // A text that could not be tied to a sheet is stored as typed, so an unfinished entry is kept
    // while the user goes on typing.
    slot = text;
    // Writes back only a text that differs. Should the field report its own change, the second
    // pass finds the texts equal and stops there.
    if (field && field->text()->text().toStdString() != text)
        field->text()->setText(QString::fromStdString(text));
}

// Stores the current content of the changing cells as a scenario. Problems are raised as
// exceptions and end in fail(), so nothing escapes into the signal that called this.
void ScenarioPanel::capture() {
    try {
        cellsText_ = cells_->text()->text().toStdString();
        const auto cells = AnalysisKit::RangeReader::cells(cellsText_, session_.engine(), session_.sheetIndex(), 10'000,
                                                           AnalysisKit::RangeReader::CellListClip::wholeLinesOnly);
        if (!cells) throw ToolError(T("Enter the changing cells of the scenario (for example B4:B6)."));
        const auto set = session_.read([&] { return ScenarioStore::loadOrEmpty(session_.workbook()); });
        const std::string typed = name_->text().toStdString();
        // Must be found out before the capture, since afterwards a scenario of that name exists in
        // either case. Blanks around the name are ignored in the lookup: " Base " finds "Base".
        const bool isNew = !set.scenario(S::trimBlanks(typed));
        const auto stored = ScenarioStore::capture(typed, comment_->text().toStdString(), *cells, session_);
        succeed(isNew ? T("Scenario \xE2\x80\x9C%@\xE2\x80\x9D captured from the current values (%d cells).", {stored.name},
                          {static_cast<std::int64_t>(stored.cells.size())})
                      : T("Scenario \xE2\x80\x9C%@\xE2\x80\x9D replaced with the current values.", {stored.name}));
        // Cleared on success only; after a failure the name and comment stay for another attempt.
        // The changing cells stay either way, ready for the next scenario.
        name_->clear();
        comment_->clear();
    } catch (const std::exception& e) {
        fail(AnalysisKit::ToolError::describe(e));
    }
}

// Stores the list of cells to compare. Everything is checked before the store is called, so a
// refused list leaves the stored one as it was.
void ScenarioPanel::setResults() {
    try {
        resultText_ = results_->text()->text().toStdString();
        const std::string trimmed(S::trimBlanks(resultText_));
        std::vector<AnalysisKit::CellAddress> cells;
        // An empty or blank field is not an error: the list stays empty and is stored as such,
        // with a message about 0 cells.
        if (!trimmed.empty()) {
            const auto read = AnalysisKit::RangeReader::cells(trimmed, session_.engine(), session_.sheetIndex(), 10'000);
            if (!read) throw ToolError(T("\xE2\x80\x9C%@\xE2\x80\x9D is not a valid list of cells.", {trimmed}));
            cells = *read;
        }
        // The size is cast to the signed type of the limit, so the two are compared without a sign
        // conversion. A list of exactly the limit is accepted.
        if (static_cast<std::int64_t>(cells.size()) > ScenarioStore::maxResultCells)
            throw ToolError(T("Choose at most %d result cells.", {}, {ScenarioStore::maxResultCells}));
        ScenarioStore::setResultCells(cells, session_);
        succeed(T("%d result cells set.", {}, {static_cast<std::int64_t>(cells.size())}));
    } catch (const std::exception& e) {
        fail(AnalysisKit::ToolError::describe(e));
    }
}

// Writes the values from the copy held by the row's button, that is, the scenario as it was when
// the row was drawn.
void ScenarioPanel::apply(const Scenario& s) {
    try {
        ScenarioStore::apply(s, session_);
        succeed(T("Scenario \xE2\x80\x9C%@\xE2\x80\x9D applied. Undo restores the previous values.", {s.name}));
    } catch (const std::exception& e) {
        fail(AnalysisKit::ToolError::describe(e));
    }
}

// Opens the editor for this scenario, or closes it when it is already open. Opening discards the
// drafts of another scenario.
void ScenarioPanel::toggleEdit(const Scenario& s) {
    if (editing_ == s.id) {
        editing_.reset();
    } else {
        editing_ = s.id;
        drafts_.clear();
        // Drafts use the decimal separator of the session's locale, so numbers appear the way the
        // user types them.
        const auto decimal = AnalysisKit::Fmt::decimalSeparator(session_.locale());
        for (std::size_t i = 0; i < s.cells.size(); ++i) drafts_[static_cast<int>(i)] = draftOf(s.cells[i].value, decimal);
    }
    // Nothing in the workbook has changed, so no listener would redraw the rows; the panel does it
    // itself.
    refresh();
}

// Works on a copy and parses the drafts before anything is stored. If one cannot be parsed, the
// exception skips the update and the closing of the editor, and the user can correct the text.
void ScenarioPanel::saveValues(const Scenario& s) {
    try {
        Scenario copy = s;
        for (std::size_t i = 0; i < copy.cells.size(); ++i) copy.cells[i].value = ScenarioStore::parse(drafts_[static_cast<int>(i)], session_);
        ScenarioStore::update(copy, session_);
        editing_.reset();
        succeed(T("Scenario \xE2\x80\x9C%@\xE2\x80\x9D updated.", {s.name}));
        // Needed to remove the editor from the row. The scenario passed in belongs to the clicked
        // button, which stays alive until its signal is done because rows are deleted later.
        refresh();
    } catch (const std::exception& e) {
        fail(AnalysisKit::ToolError::describe(e));
    }
}

void ScenarioPanel::remove(const Scenario& s) {
    // With no question installed nothing is deleted: a missing confirm counts as a refusal.
    if (!confirm || !confirm(T("Delete the scenario \xE2\x80\x9C%@\xE2\x80\x9D?", {s.name}), T("This cannot be undone."))) return;
    try {
        // Removes by id rather than by name. If this scenario was being edited, its id simply
        // matches no row at the next refresh.
        ScenarioStore::remove(s.id, session_);
        succeed(T("Scenario \xE2\x80\x9C%@\xE2\x80\x9D deleted.", {s.name}));
    } catch (const std::exception& e) {
        fail(AnalysisKit::ToolError::describe(e));
    }
}

// Writes the comparison to a sheet and then keeps the panel and the other forms pointed at the
// model, because the sheet on view has changed by that time.
void ScenarioPanel::writeSummary() {
    try {
        // Has to be read before the write; afterwards sheetIndex() gives the report's sheet.
        const std::int64_t modelSheet = session_.sheetIndex();
        const auto outcome = ScenarioStore::writeSummary(session_);
        // The summary's sheet is shown now; this panel's cell lists and the what-if and analysis forms keep
        // reading the model.
        for (auto [field, text] : {std::pair{cells_, &cellsText_}, std::pair{results_, &resultText_}}) {
            const std::string typed = field->text()->text().toStdString();
            // Rewrites a list so that it goes on naming cells of the model's sheet. When there is
            // nothing to rewrite, the text and the field stay as they are.
            if (auto kept = AnalysisKit::RangeReader::onSheet(typed, session_.engine(), modelSheet, session_.sheetIndex(), true)) {
                *text = *kept;
                field->text()->setText(QString::fromStdString(*kept));
            }
        }
        // Does the same for the ranges held by the other forms, again with the index taken before
        // the write.
        AnalysisKit::StudioStore::keepRangeSheets(modelSheet, session_);
        // Looks the name up after the write, because the index in the outcome refers to the
        // workbook that now contains the report.
        const auto name = session_.read([&] { return session_.workbook().sheets[static_cast<std::size_t>(outcome.sheet)]->name(); });
        succeed(T("Summary report written to sheet \xE2\x80\x9C%@\xE2\x80\x9D.", {name}));
    } catch (const std::exception& e) {
        fail(AnalysisKit::ToolError::describe(e));
    }
}

}  // namespace WhatIfTools
