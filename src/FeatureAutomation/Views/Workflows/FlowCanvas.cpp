#include "FeatureAutomation/Views/Workflows/FlowCanvas.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <set>

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Views/Workflows/StepCard.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
namespace T = DiduzUI::ZELK::Tokens;
using namespace WorkflowKit;
using CardText::brokenHeight;
using CardText::drawBroken;

namespace {

std::string pathName(const IndexPath& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "-" : "") + std::to_string(path[i]);
    return out;
}

// A chip of the header: the editor's chip on one line while its label fits; in a canvas narrower than the
// label it breaks the label onto lines inside its capsule (a word longer than the line inside the word).
class WrappingChip : public QLabel {
  public:
    WrappingChip(const std::string& text, const DiduzUI::ZELK::Token& tint, QWidget* parent) : QLabel(parent), tint_(color(tint)) {
        auto* model = chip(text, tint, false, this);  // its look, and the sizes it has on one line
        setText(model->text());
        setStyleSheet(model->styleSheet());
        setAccessibleName(model->accessibleName());
        delete model;
        // Free to grow in height: a fixed one would hold the chip to its one line's height.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize minimumSizeHint() const override {
        const QSize one = sizeHint();
        return {std::min(one.width(), padding().width() + 3 * fontMetrics().averageCharWidth()), one.height()};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QSize one = sizeHint();
        if (width >= one.width()) return one.height();
        return std::max(one.height(), brokenHeight(font(), text(), width - padding().width()) + padding().height());
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        if (width() >= sizeHint().width()) return QLabel::paintEvent(e);
        // The style sheet has drawn the capsule at the chip's size already; only the text is drawn here.
        QPainter p(this);
        p.setFont(font());
        p.setPen(tint_);
        drawBroken(p, contentsRect(), text());
    }

  private:
    // What the capsule takes around the text: its sizes on one line less the text's.
    QSize padding() const {
        const QSize one = sizeHint();
        return {std::max(0, one.width() - fontMetrics().horizontalAdvance(text())), std::max(0, one.height() - fontMetrics().height())};
    }
    QColor tint_;
};

// Holds one card (or a loop's block) at the height the slot's width gives it. A change inside the card
// that leaves its height and its preferred widths as they were ends here, and the list around it is not
// laid out again: with the cards straight in the list, any change in one card lays out every card.
class CardSlot : public QWidget {
  public:
    CardSlot(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
        child_->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        measure();
    }
    QSize sizeHint() const override { return {hint_, height_}; }
    QSize minimumSizeHint() const override { return {minimum_, height_}; }

  protected:
    bool event(QEvent* e) override {
        // Posted when the child's size hints changed.
        if (e->type() == QEvent::LayoutRequest) {
            remeasure();
            return true;
        }
        return QWidget::event(e);
    }
    void resizeEvent(QResizeEvent*) override { remeasure(); }
    void showEvent(QShowEvent*) override { remeasure(); }  // changes made while hidden post nothing

  private:
    void remeasure() {
        if (measure()) updateGeometry();
    }
    // Places the child across the slot's width; true when what the slot asks of its list changed.
    bool measure() {
        const QSize hint = child_->sizeHint();
        const int minimum = child_->minimumSizeHint().width();
        const int width = this->width() > 0 ? this->width() : hint.width();
        const int height = std::max(child_->hasHeightForWidth() ? child_->heightForWidth(width) : hint.height(), child_->minimumHeight());
        if (child_->geometry() != QRect(0, 0, this->width(), height)) child_->setGeometry(0, 0, this->width(), height);
        const bool changed = hint.width() != hint_ || minimum != minimum_ || height != height_;
        hint_ = hint.width();
        minimum_ = minimum;
        height_ = height;
        return changed;
    }
    QWidget* child_;
    int hint_ = -1, minimum_ = -1, height_ = -1;
};

StepCard* stepCard(QFrame* frame) { return static_cast<StepCard*>(frame); }

}  // namespace

const char* FlowCanvas::mimeType() { return "text/x-zelk-workflow-item"; }

DiduzUI::Signal<>& FlowCanvas::stepAdded() {
    static DiduzUI::Signal<> signal;
    return signal;
}

FlowCanvas::FlowCanvas(std::shared_ptr<AutomationModel> model, QWidget* parent) : QScrollArea(parent), model_(std::move(model)) {
    installCardAccessibility();
    setObjectName("automation-flow");
    setAccessibleName(qs(AT("Workflow steps")));
    setWidgetResizable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QScrollArea { background: %1; }").arg(css(T::canvas)));
    rebuild();
}

QMenu* FlowCanvas::addStepMenu(const std::shared_ptr<AutomationModel>& model, std::optional<IndexPath> inside, QWidget* parent) {
    auto* menu = new QMenu(parent);
    for (std::size_t c = 0; c < DA::stepCategoryCount; ++c) {
        const auto category = static_cast<DA::StepCategory>(c);
        // A category with no kind left here (a loop holds no loop) shows no section.
        bool headed = false;
        for (const auto kind : DA::allStepKinds()) {
            if (DA::category(kind) != category || (inside && kind == DA::StepKind::forEachFile)) continue;
            if (!headed) addHeading(menu, AT(DA::toString(category)));
            headed = true;
            // The kind's own picture, as its card shows it, in the menu's text colour.
            QAction* a = menu->addAction(QIcon(symbolPixmap(DA::systemImage(kind), T::textSecondary, 16)),
                                         menuText(AT(DA::title(kind))));
            a->setObjectName(qs("automation-add-" + std::string(DA::toString(kind))));
            QObject::connect(a, &QAction::triggered, menu, [model, kind, inside] {
                model->addStep(kind, inside);
                stepAdded().emit();
            });
        }
    }
    return menu;
}

std::map<IndexPath, FlowCanvas::Findings> FlowCanvas::currentFindings() const {
    std::map<IndexPath, Findings> out;
    for (const auto& d : model_->diagnostics) {
        if (!d.path) continue;
        auto& f = out[*d.path];
        ++(d.severity == DA::WorkflowDiagnostic::Severity::error ? f.errors : f.warnings);
        f.messages.push_back(d.message);
    }
    return out;
}

std::optional<FlowCanvas::CardView> FlowCanvas::cardView(const QWidget* card) {
    const auto* c = dynamic_cast<const StepCard*>(card);
    if (!c) return std::nullopt;
    return CardView{c->texts(), c->selected(), c->actionsShown(), c->dropTargeted(), str(c->badgeTip()), str(c->accessibleValue()), c->boxes()};
}

// The step's own texts: its summary, its error policy and the name assistive technologies read.
void FlowCanvas::show(Card& c, const DA::WorkflowItem& item) {
    c.title = AT(item.step.title());
    c.summary = item.step.summary();
    auto* card = stepCard(c.frame);
    const QString summary = qs(item.step.summary());
    card->setSummary(summary);
    std::optional<StepCard::Chip> policy;
    if (item.onError) {
        // A step that carries on past its error is the one to notice: its chip is in the warning colour.
        const bool carriesOn = item.onError == DA::ErrorPolicy::continue_;
        policy = StepCard::Chip{qs(carriesOn ? AT("Continues on error") : AT("Stops on error")), color(carriesOn ? T::warning : T::textSecondary), false};
    }
    card->setPolicy(policy);
    c.policy = policy ? policy->text : QString();
    showValue(c);
}

// The card's accessible value: its summary, and its errors when it has some. Screen readers on the
// accessibility bus hear a button's description, not its value: what the card draws (its value and its
// error policy) is read out there with its name.
void FlowCanvas::showValue(Card& c) {
    auto* card = stepCard(c.frame);
    std::string value = c.summary;
    if (c.findings.errors > 0) value += ". " + AT("%d problem(s)", {static_cast<long long>(c.findings.errors)});
    card->setAccessibleValue(qs(value));
    const QString description = c.policy.isEmpty() ? qs(value) : qs(value) + "\n" + c.policy;
    if (card->accessibleDescription() != description) card->setAccessibleDescription(description);
}

// The outline (selected, has errors), the findings' badge and the accessible name.
void FlowCanvas::showState(Card& c, const IndexPath& path, bool selected, const Findings& findings) {
    auto* card = stepCard(c.frame);
    const bool errors = findings.errors > 0;
    // Errors first, then warnings; warnings never colour the outline.
    std::optional<StepCard::Chip> badge;
    if (errors) badge = StepCard::Chip{qs(std::to_string(findings.errors)), color(T::danger), true};
    else if (findings.warnings > 0) badge = StepCard::Chip{qs(std::to_string(findings.warnings)), color(T::warning), true};
    card->setBadge(badge);
    std::string tip;
    for (const auto& m : findings.messages) tip += (tip.empty() ? "" : "\n") + m;
    card->setBadgeTip(qs(findings.messages.empty() ? AT("No problem found") : tip));
    card->setOutline(selected ? 2 : 1, selected ? color(T::accent) : errors ? color(T::danger, 0.55) : color(T::hairline));
    c.selected = selected;
    c.findings = findings;
    const QString name = qs(AT("Step %@: %@", {pathLabel(path), c.title}));
    if (c.frame->accessibleName() != name) c.frame->setAccessibleName(name);
    showValue(c);
}

QWidget* FlowCanvas::card(const DA::WorkflowItem& item, const IndexPath& path, QWidget* parent) {
    auto* card = new StepCard(model_, item, path, parent);
    card->setObjectName(qs("automation-step-" + pathName(path)));
    card->setFocusPolicy(Qt::NoFocus);
    Card& c = cards_[path];
    c = Card{};
    c.frame = card;
    const auto found = findings_.find(path);
    show(c, item);
    showState(c, path, model_->selectedPath == path, found == findings_.end() ? Findings{} : found->second);
    if (item.step.kind() != DA::StepKind::forEachFile) return card;

    // A loop: its card on top, its body indented below, inside one block.
    auto* block = new QFrame(parent);
    block->setObjectName(qs("automation-loop-" + pathName(path)));
    block->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px dashed %3; border-radius: 12px; }")
                             .arg(block->objectName(), css(T::accentSecondary, 0.05), css(T::accentSecondary, 0.5)));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(6, 6, 6, 8);
    v->setSpacing(6);
    card->setParent(block);
    v->addWidget(card);
    auto* body = new QWidget(block);
    body->setObjectName(qs("automation-loop-body-" + pathName(path)));
    body->setAccessibleName(qs(AT("Steps run for each file")));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(22, 0, 0, 0);
    if (item.step.items().empty()) {
        // An empty loop says what goes into it, above the button that adds there.
        auto* empty = label(AT("Add the steps to run for each file."), 11.5, T::textTertiary, false, body);
        empty->setObjectName("automation-loop-empty");
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignHCenter);
        empty->setContentsMargins(0, 6, 0, 6);
        bodyLayout->addWidget(empty);
    }
    bodyLayout->addWidget(list(item.step.items(), path, body));
    v->addWidget(body);
    return block;
}

QWidget* FlowCanvas::list(const std::vector<DA::WorkflowItem>& items, const IndexPath& container, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        IndexPath path = container;
        path.push_back(static_cast<std::int64_t>(i));
        if (i > 0) {
            auto* connector = new QFrame(w);
            connector->setFixedSize(2, 14);
            connector->setStyleSheet(QStringLiteral("background: %1;").arg(css(T::hairline)));
            v->addWidget(connector, 0, Qt::AlignHCenter);
        }
        v->addWidget(new CardSlot(card(items[i], path, w), w));
    }
    // The end of the list: drops land after the last card, and the add-step button adds there.
    IndexPath end = container;
    end.push_back(static_cast<std::int64_t>(items.size()));
    auto* tail = new DropTarget(model_, end, w);
    auto* h = new QHBoxLayout(tail);
    h->setContentsMargins(0, 8, 0, 4);
    auto* add = new QToolButton(tail);
    const bool inside = !container.empty();
    add->setObjectName(inside ? "automation-add-step-inside" : "automation-add-step");
    add->setText(qs(inside ? AT("Add step inside") : AT("Add step")));
    add->setAccessibleName(add->text());
    add->setIcon(DiduzUI::symbolIcon("plus"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setPopupMode(QToolButton::InstantPopup);
    add->setMenu(addStepMenu(model_, inside ? std::optional<IndexPath>(container) : std::nullopt, add));
    DiduzUI::setAccessibleMenuButton(*add);
    add->setEnabled(model_->isEditable());
    add->setVisible(model_->isEditable());  // a template takes no step
    h->addStretch(1);
    h->addWidget(add);
    h->addStretch(1);
    v->addWidget(tail);
    return w;
}

void FlowCanvas::refreshCards(const std::vector<IndexPath>& changed) {
    const Workflow* w = model_->workflow();
    if (!w) return;
    for (const auto& path : changed) {
        const auto it = cards_.find(path);
        const auto* item = WorkflowEditing::itemAt(*w, path);
        if (it == cards_.end() || !item) return rebuild();  // a card the canvas does not hold: built again
        show(it->second, *item);
    }
    // Only the cards whose findings changed, whose outline changed, get their state again.
    auto findings = currentFindings();
    std::set<IndexPath> touched;
    for (const auto& [path, f] : findings)
        if (const auto old = findings_.find(path); old == findings_.end() || !(old->second == f)) touched.insert(path);
    for (const auto& [path, f] : findings_)
        if (!findings.contains(path)) touched.insert(path);
    if (selected_ != model_->selectedPath) {
        if (selected_) touched.insert(*selected_);
        if (model_->selectedPath) touched.insert(*model_->selectedPath);
    }
    findings_ = std::move(findings);
    selected_ = model_->selectedPath;
    for (const auto& path : touched) {
        const auto it = cards_.find(path);
        if (it == cards_.end()) continue;  // a finding about no card, or nothing selected
        const auto f = findings_.find(path);
        showState(it->second, path, selected_ == path, f == findings_.end() ? Findings{} : f->second);
    }
}

void FlowCanvas::rebuild() {
    cards_.clear();
    findings_ = currentFindings();
    selected_ = model_->selectedPath;
    auto* content = new QWidget;
    content->setObjectName("automation-flow-content");
    content->setStyleSheet(QStringLiteral("QWidget#automation-flow-content { background: %1; }").arg(css(T::canvas)));
    auto* v = new QVBoxLayout(content);
    v->setContentsMargins(24, 20, 24, 20);
    const Workflow* w = model_->workflow();
    if (!w) {
        auto* none = new QWidget(content);
        auto* nv = new QVBoxLayout(none);
        nv->setSpacing(10);
        auto* mark = new QLabel(none);
        mark->setPixmap(symbolPixmap("flowchart", T::textTertiary, 34));
        nv->addWidget(mark, 0, Qt::AlignHCenter);
        nv->addWidget(label(AT("Choose a workflow, or create one from a template."), 13, T::textSecondary, false, none), 0, Qt::AlignHCenter);
        v->addStretch(1);
        v->addWidget(none, 0, Qt::AlignCenter);
    } else {
        auto* column = new QWidget(content);
        column->setMaximumWidth(560);
        auto* cv = new QVBoxLayout(column);
        cv->setContentsMargins(0, 0, 0, 0);
        cv->setSpacing(0);
        // The header: what the workflow does and what it asks for when it starts.
        if (!w->summary.empty()) {
            auto* summary = label(w->summary, 12, T::textSecondary, false, column);
            summary->setObjectName("automation-flow-summary");
            summary->setWordWrap(true);
            cv->addWidget(summary);
            cv->addSpacing(6);
        }
        if (!w->parameters.empty()) {
            // The chips flow onto further lines in a narrow canvas, each whole.
            auto* asks = new DiduzUI::FlowLayout(5, 4);
            asks->addWidget(label(AT("Asks for"), 11, T::textTertiary, false, column));
            for (std::size_t i = 0; i < w->parameters.size() && i < 5; ++i) asks->addWidget(new WrappingChip(w->parameters[i].label, T::accentSecondary, column));
            if (w->parameters.size() > 5) asks->addWidget(label("+" + std::to_string(w->parameters.size() - 5), 11, T::textTertiary, false, column));
            cv->addLayout(asks);
        }
        if (!w->summary.empty() || !w->parameters.empty()) cv->addSpacing(12);
        if (w->steps.empty()) {
            auto* empty = new QFrame(column);
            empty->setObjectName("automation-flow-empty");
            empty->setStyleSheet(QStringLiteral("QFrame#automation-flow-empty { border: 1px dashed %1; border-radius: 14px; }").arg(css(T::hairline)));
            auto* ev = new QVBoxLayout(empty);
            ev->setContentsMargins(24, 24, 24, 24);
            ev->setSpacing(6);
            auto* first = label(AT("This workflow has no step yet."), 13, T::textPrimary, true, empty);
            auto* hint = label(AT("Start with an input step: open a workbook, import a file, or work on the open workbook."), 12, T::textSecondary, false, empty);
            hint->setWordWrap(true);
            hint->setAlignment(Qt::AlignHCenter);
            ev->addWidget(first, 0, Qt::AlignHCenter);
            ev->addWidget(hint);
            cv->addWidget(empty);
            cv->addSpacing(12);
        }
        cv->addWidget(list(w->steps, {}, column));
        if (!model_->isEditable()) {
            // A built-in template: read as it is, copied to be changed.
            auto* hint = new QHBoxLayout;
            hint->setSpacing(8);
            auto* lock = new QLabel(column);
            lock->setPixmap(symbolPixmap("lock", T::textTertiary, 12));
            hint->addStretch(1);
            hint->addWidget(lock);
            hint->addWidget(label(AT("Templates are read-only."), 12, T::textSecondary, false, column));
            auto* copy = new QPushButton(qs(AT("Duplicate to edit")), column);
            copy->setObjectName("automation-duplicate-template");
            QObject::connect(copy, &QPushButton::clicked, copy, [model = model_] {
                QMetaObject::invokeMethod(qApp, [=] { model->duplicateSelected(); }, Qt::QueuedConnection);
            });
            hint->addWidget(copy);
            hint->addStretch(1);
            cv->addSpacing(8);
            cv->addLayout(hint);
        }
        // Centred by stretches rather than by alignment: the layout then asks the cards' heights at
        // the width they get, one width, so the heights Qt keeps for every card stay valid when one
        // card changes (asked at two widths, every card's text would be laid out again after each edit).
        auto* centred = new QHBoxLayout;
        centred->setSpacing(0);
        centred->addStretch(1);
        centred->addWidget(column);
        centred->addStretch(1);
        v->addLayout(centred);
    }
    v->addStretch(1);
    setWidget(content);  // deletes the previous content
}

bool FlowCanvas::isCanvasKey(const QKeyEvent* event) {
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    return (vertical && (mods == Qt::ControlModifier || mods == (Qt::AltModifier | Qt::ShiftModifier))) ||
           (key == Qt::Key_D && mods == Qt::ControlModifier) || (key == Qt::Key_Backspace && mods == Qt::ControlModifier) ||
           (key == Qt::Key_Delete && mods == Qt::NoModifier) || (key == Qt::Key_Insert && mods == Qt::NoModifier);
}

bool FlowCanvas::event(QEvent* event) {
    // The window's own shortcuts (Ctrl+D fills down in the grid) give way to the canvas's while it has
    // the focus.
    if (event->type() == QEvent::ShortcutOverride && isCanvasKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QScrollArea::event(event);
}

void FlowCanvas::mousePressEvent(QMouseEvent* event) {
    // A click that no card or control took, on the space around and between the cards, clears the
    // step selection.
    if (event->button() == Qt::LeftButton && model_->selectedPath) model_->selectStep(std::nullopt);
    QScrollArea::mousePressEvent(event);
}

void FlowCanvas::keyPressEvent(QKeyEvent* event) {
    const Workflow* w = model_->workflow();
    const auto mods = event->modifiers();
    const bool up = event->key() == Qt::Key_Up, down = event->key() == Qt::Key_Down;
    if (!w) return QScrollArea::keyPressEvent(event);
    const auto flat = w->flattened();
    const auto at = model_->selectedPath;
    if ((up || down) && mods == Qt::ControlModifier) {
        // Through every step in document order, loop bodies included.
        std::size_t index = 0;
        bool found = false;
        for (std::size_t i = 0; i < flat.size(); ++i)
            if (at && IndexPath(flat[i].path.begin(), flat[i].path.end()) == *at) {
                index = i;
                found = true;
            }
        if (flat.empty()) return;
        // Without a selection among them, down starts at the first step and up at the last.
        const std::size_t next = !found ? (up ? flat.size() - 1 : 0)
                                 : up   ? (index == 0 ? 0 : index - 1)
                                        : std::min(index + 1, flat.size() - 1);
        if (IndexPath path(flat[next].path.begin(), flat[next].path.end()); path != at)
            model_->selectStep(path);
        return;
    }
    if (event->key() == Qt::Key_Insert && mods == Qt::NoModifier) {
        // The add-step menu of the top level, from the keyboard.
        if (auto* add = findChild<QToolButton*>("automation-add-step"); add && add->isEnabled()) add->showMenu();
        return;
    }
    if (!at) return QScrollArea::keyPressEvent(event);
    if ((up || down) && mods == (Qt::AltModifier | Qt::ShiftModifier)) return model_->moveStep(*at, up ? -1 : 1);
    if (event->key() == Qt::Key_D && mods == Qt::ControlModifier) return model_->duplicateStep(*at);
    if ((event->key() == Qt::Key_Backspace && mods == Qt::ControlModifier) || (event->key() == Qt::Key_Delete && mods == Qt::NoModifier))
        return model_->removeStep(*at);
    QScrollArea::keyPressEvent(event);
}

}  // namespace FeatureAutomation
