/*
 * Edits a list of input distributions that is stored as one text in the tool's form values. A user
 * action decodes that text, changes the decoded list and encodes it again, while the rows are a
 * picture of the text that rebuild() throws away and draws anew. Typing in a field stores without
 * a rebuild, so the field keeps its focus and cursor; changes to the set of rows or to a
 * distribution rebuild. A timer compares the stored text with the one last shown to pick up
 * changes made elsewhere.
 */
#include "WhatIfTools/Views/MonteCarloEditor.hpp"

#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "AnalysisKit/Model/RangeReader.hpp"
#include "AnalysisKit/Views/FormView.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "WhatIfTools/Support.hpp"
#include "WhatIfTools/Views/CompactHost.hpp"

namespace WhatIfTools {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// `made`: a label of a kind of its own (a heading) to style, in place of a plain one.
QLabel* caption(const std::string& text, double points, QWidget* parent, QLabel* made = nullptr) {
    // With a ready-made label, the text and parent arguments are not used; colour and size are
    // applied either way.
    auto* l = made ? made : new QLabel(q(text), parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, DiduzUI::chromeColor(DiduzUI::ZELK::Palette::textTertiary()));
    l->setPalette(p);
    QFont f = l->font();
    f.setPointSizeF(points);
    l->setFont(f);
    return l;
}

// Puts a small caption above a control and takes the control over: it may come in without a parent
// and belongs to the returned box afterwards.
QWidget* labelled(const std::string& text, QWidget* control, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(2);
    l->addWidget(caption(text, 10.5, box));
    control->setParent(box);
    l->addWidget(control);
    return box;
}

constexpr const char* refusedList = "The input list cannot be read, so it is left as it is. Clear the list text to start again.";

}  // namespace

MonteCarloEditor::MonteCarloEditor(AnalysisKit::ToolFormContext context, bool compact, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), compact_(compact) {
    setObjectName("montecarlo.editor");
    setAccessibleName(q(T("Input distributions")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    // A heading to a screen reader, named as written.
    auto* title = new DiduzUI::SectionHeaderLabel(q(T("Input distributions")), this);
    // Lets the heading shrink below its one-line width instead of setting the minimum width of the
    // whole editor.
    title->setWordWrap(true);  // the heading takes two lines in the inspector's narrowest column
    header->addWidget(title, 1);
    header->addStretch();
    count_ = caption("", 11, this);
    count_->setObjectName("montecarlo.count");
    header->addWidget(count_);
    column->addLayout(header);
    hint_ = new QLabel(q(T("No input yet. Select the input cells of the model in the sheet, then choose Add Selected Cells: each one "
                           "starts as a normal distribution centred on its current value (standard deviation 10 %).")),
                       this);
    hint_->setObjectName("montecarlo.hint");
    hint_->setWordWrap(true);
    hint_->setContentsMargins(10, 10, 10, 10);
    column->addWidget(hint_);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(8);
    column->addLayout(rows_);
    message_ = caption("", 11.5, this);
    message_->setObjectName("montecarlo.message");
    message_->setWordWrap(true);
    message_->hide();
    column->addWidget(message_);
    // In a narrow column the second button goes under the first rather than squeeze both titles.
    auto* buttons = new DiduzUI::FlowLayout(8);
    addSelection_ = new QPushButton(q(T("Add Selected Cells")), this);
    addSelection_->setObjectName("montecarlo.add-selection");
    addSelection_->setToolTip(q(T("Adds the selected numeric input cells, each as a normal distribution centred on its current value")));
    addInput_ = new QPushButton(q(T("Add Input")), this);
    addInput_->setObjectName("montecarlo.add-input");
    buttons->addWidget(addSelection_);
    buttons->addWidget(addInput_);
    column->addLayout(buttons);
    connect(addSelection_, &QPushButton::clicked, this, [this] { addSelection(); });
    connect(addInput_, &QPushButton::clicked, this, [this] { addInput(); });
    // The list may change outside the editor (the example values): look for that now and then.
    poll_.setInterval(400);
    connect(&poll_, &QTimer::timeout, this, [this] { sync(); });
    poll_.start();
    // Has to come last: it fills the count, the hint, the message, the buttons' enabled state and
    // the row layout, which must exist by now.
    rebuild();
}

// Decodes afresh on each call, so an edit starts from what is stored now and not from what the
// rows show. Gives nullopt for a text that does not decode, and the callers then stop without
// storing.
std::optional<std::vector<MCBinding>> MonteCarloEditor::list() const {
    return MCBinding::tryDecode(context_.get().text("bindings"));
}

// The shared last step of the edits. Encoding comes first, so a list that is refused leaves the
// stored text and the rows untouched; a success also clears an earlier message.
bool MonteCarloEditor::store(const std::vector<MCBinding>& list, bool rebuildRows) {
    std::string text;
    try {
        text = MCBinding::encode(list);
    } catch (const ToolError& e) {
        message_->setText(q(e.message()));
        message_->show();
        return false;
    }
    message_->hide();
    // Takes the form's values as a whole, replaces the one entry and sets them back, so the tool's
    // other inputs are kept.
    auto values = context_.get();
    values.setText("bindings", text);
    context_.set(std::move(values));
    // Without a rebuild the new text is noted as shown. Otherwise the next timer tick would take
    // the editor's own edit for an outside change and rebuild the rows under the user's cursor.
    if (rebuildRows) rebuild();
    else shown_ = text;
    return true;
}

// Applies one edit to the binding with this id and stores the whole list. Looking up by id rather
// than by row index keeps a control right when the list has changed since its row was built; if
// the id is gone, nothing happens.
void MonteCarloEditor::change(const Platform::Uuid& id, const std::function<void(MCBinding&)>& edit, bool rebuildRows) {
    auto current = list();
    if (!current) return;
    for (auto& b : *current)
        if (b.id == id) {
            try {
                edit(b);
            } catch (const ToolError& e) {
                message_->setText(q(e.message()));
                message_->show();
                // The edit was made on a decoded copy, so nothing is stored, and the rebuild puts
                // the control back to the stored value. The message stays visible, because
                // rebuild() does not hide it for a list that decodes.
                rebuild();
                return;
            }
            store(*current, rebuildRows);
            return;
        }
}

void MonteCarloEditor::addSelection() {
    auto current = list();
    // The session is tested as well because the selection is read through it; a form without one
    // ignores the click.
    if (!current || !context_.session) return;
    auto more = MCBinding::fromSelection(*context_.session, *current);
    // New inputs go to the end, so the rows already there keep their numbers: with two inputs
    // present, the first one added is input 3.
    current->insert(current->end(), more.begin(), more.end());
    store(*current, true);
}

void MonteCarloEditor::addInput() {
    auto current = list();
    if (!current) return;
    // The new binding starts with the type's own defaults and goes last; the rebuild then creates
    // its row.
    current->push_back(MCBinding{});
    store(*current, true);
}

void MonteCarloEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Where the editor sits can be told only from its chain of parents, which is in place by the
    // time it is shown. The rows are rebuilt just when the answer differs from the layout in use.
    if (const bool compact = inCompactHost(this); compact != compact_) {
        compact_ = compact;
        rebuild();
    }
}

void MonteCarloEditor::sync() {
    if (context_.get().text("bindings") != shown_) rebuild();
}

void MonteCarloEditor::rebuild() {
    // Noted before decoding, so that a text that cannot be read also counts as shown and the timer
    // does not rebuild for it again and again.
    shown_ = context_.get().text("bindings");
    // Out of the tree at once (a row's own button may be what asked), deleted once its signal is done.
    while (auto* item = rows_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which does not own its widget, so the two are
        // disposed of separately.
        delete item;
    }
    const auto decoded = MCBinding::tryDecode(shown_);
    // For an unreadable text this is an empty list, so the count says 0 inputs and no rows are
    // made. The reference keeps the temporary vector alive to the end of the function.
    const auto& bindings = decoded ? *decoded : std::vector<MCBinding>{};
    count_->setText(q(bindings.size() == 1 ? T("1 input") : T("%d inputs", {}, {static_cast<std::int64_t>(bindings.size())})));
    // The hint is for a list that is readable and empty; an unreadable one gets the message below
    // instead, as the two would contradict each other.
    hint_->setVisible(decoded && bindings.empty());
    addSelection_->setEnabled(decoded.has_value());
    addInput_->setEnabled(decoded.has_value());
    if (!decoded) {
        message_->setText(q(T(refusedList)));
        message_->show();
    }
    for (std::size_t i = 0; i < bindings.size(); ++i) rows_->addWidget(row(bindings[i], static_cast<int>(i)));
}

// Builds the controls of one binding. Object names count from 0 and spoken names from 1: index 0
// gives "montecarlo.input0.cell" and "Input 1, cell". Initial texts are set before the signals are
// connected, so filling a row does not store anything.
QWidget* MonteCarloEditor::row(const MCBinding& b, int index) {
    const std::string prefix = "montecarlo.input" + std::to_string(index);
    const std::string position = std::to_string(index + 1);
    // Copied because the signal handlers outlive b, which refers into a list local to rebuild().
    const auto id = b.id;
    auto* box = new QWidget(this);
    box->setObjectName(q(prefix));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    auto* first = new QHBoxLayout;
    auto* cell = new QLineEdit(q(b.cell), box);
    cell->setObjectName(q(prefix + ".cell"));
    cell->setPlaceholderText(q(T("Cell")));
    cell->setAccessibleName(q(T("Input %@, cell", {position})));
    // In the inspector's narrowest column the cell, the name and the remove button fit side by side.
    cell->setFixedWidth(compact_ ? 80 : 110);
    connect(cell, &QLineEdit::textChanged, this, [this, id](const QString& t) {
        change(id, [&](MCBinding& x) { x.cell = t.toStdString(); }, false);
    });
    auto* name = new QLineEdit(q(b.name), box);
    name->setObjectName(q(prefix + ".name"));
    name->setAccessibleName(q(T("Input %@, name", {position})));
    name->setMinimumWidth(compact_ ? 48 : 60);
    name->setMaximumWidth(220);
    // The name the tool derives when none is typed.
    std::string placeholder = T("Name");
    // Takes the name of the first cell when the cell text can be read; without a session, or with
    // an empty or unreadable text, the general word stays.
    if (context_.session)
        if (const auto cells = AnalysisKit::RangeReader::cells(b.cell, context_.session->engine(), context_.session->sheetIndex(), 10'000);
            cells && !cells->empty())
            placeholder = context_.session->read([&] { return WhatIfSupport::name(cells->front(), context_.session->workbook()); });
    name->setPlaceholderText(q(placeholder));
    connect(name, &QLineEdit::textChanged, this, [this, id](const QString& t) {
        change(id, [&](MCBinding& x) { x.name = t.toStdString(); }, false);
    });
    auto* kind = new QComboBox(box);
    kind->setObjectName(q(prefix + ".kind"));
    kind->setAccessibleName(q(T("Input %@, distribution", {position})));
    for (auto k : MCBinding::allKinds) kind->addItem(q(MCBinding::title(k)));
    // Uses the kind's numeric value as the index, so the enum must have the same order as
    // allKinds, from which the items were added.
    kind->setCurrentIndex(static_cast<int>(b.kind));
    // activated reports a choice by the user and not setCurrentIndex() above. The rebuild is
    // needed because another distribution has other parameter fields.
    connect(kind, &QComboBox::activated, this, [this, id](int i) {
        change(id, [&](MCBinding& x) { x.convert(MCBinding::allKinds[i]); }, true);
    });
    auto* remove = new QToolButton(box);
    remove->setObjectName(q(prefix + ".remove"));
    remove->setText(QString::fromUtf8("\xE2\x88\x92"));
    remove->setToolTip(q(T("Remove this input")));
    remove->setAccessibleName(q(T("Remove input %@", {position})));
    // Removes by id from a freshly decoded list. The rebuild takes this button's own row away
    // while its signal is still running, which is why rows are deleted later and not at once.
    connect(remove, &QToolButton::clicked, this, [this, id] {
        auto current = list();
        if (!current) return;
        std::erase_if(*current, [&](const MCBinding& x) { return x.id == id; });
        store(*current, true);
    });
    first->addWidget(cell);
    first->addWidget(name);
    if (!compact_) first->addWidget(kind);
    first->addStretch();
    first->addWidget(remove);
    column->addLayout(first);
    if (compact_) column->addWidget(kind);

    if (b.kind == MCBinding::Kind::discrete) {
        // Adds one captioned text field bound to the given string member. The suffix names the
        // field and also selects its spoken name.
        auto text = [&](const std::string& label, const std::string& value, const std::string& hint, const std::string& suffix,
                        std::string MCBinding::*member) {
            auto* e = new QLineEdit(q(value));
            e->setObjectName(q(prefix + suffix));
            e->setPlaceholderText(q(hint));
            e->setMaximumWidth(260);
            e->setAccessibleName(q(T(suffix == ".values" ? "Input %@, values" : "Input %@, probabilities", {position})));
            connect(e, &QLineEdit::textChanged, this, [this, id, member](const QString& t) {
                change(id, [&](MCBinding& x) { x.*member = t.toStdString(); }, false);
            });
            column->addWidget(labelled(label, e, box));
        };
        text(T("Values"), b.valuesText, T("e.g. 10; 20; 30"), ".values", &MCBinding::valuesText);
        text(T("Probabilities"), b.probabilitiesText, T("e.g. 0.2; 0.5; 0.3 (empty = equal)"), ".probabilities",
             &MCBinding::probabilitiesText);
    } else {
        auto* flowBox = new QWidget(box);
        auto* flow = new DiduzUI::FlowLayout(8, flowBox);
        const auto labels = MCBinding::parameters(b.kind);
        const double values[] = {b.p1, b.p2, b.p3};
        for (std::size_t k = 0; k < labels.size(); ++k) {
            // Maps the label's position to its member: 0 to p1, 1 to p2, 2 to p3. The values array
            // has three entries too, so a distribution may have at most three labels.
            double MCBinding::*member = k == 0 ? &MCBinding::p1 : k == 1 ? &MCBinding::p2 : &MCBinding::p3;
            auto* field = new AnalysisKit::NumberField(
                T("Input %@, %@", {position, labels[k]}), std::nullopt, std::nullopt, AnalysisKit::NumberStyle::plain, std::nullopt,
                prefix + ".p" + std::to_string(k + 1), compact_ ? 70 : 96, context_.session ? context_.session->locale() : "en_US",
                [this, id, member](double x) {
                    // Refused before it reaches the list; the rebuild puts the stored number back
                    // into the field.
                    if (!std::isfinite(x)) {
                        message_->setText(q(T("Enter a finite number.")));
                        message_->show();
                        rebuild();
                        return;
                    }
                    change(id, [&](MCBinding& m) { m.*member = x; }, false);
                });
            field->display(values[k]);
            flow->addWidget(labelled(labels[k], field, flowBox));
        }
        column->addWidget(flowBox);
    }
    return box;
}

}  // namespace WhatIfTools
