/*
 * Builds the assistant's pane and keeps it in step with an AssistantModel and a workbook session.
 * The constructor lays out the fixed controls once, and user actions write to the model's fields
 * and call its refresh(), run() or stop(). Model changes come back through observers that set
 * dirty flags, and schedule() gathers them into one sync() on a later turn of the event loop.
 * sync() rebuilds the marked areas (banner, generated output, computed sections) from scratch and
 * then updates the controls. Rebuilding deletes widgets at once, so the delay also keeps a button
 * from being destroyed while a model change raised by its own click is still being reported.
 */
#include "FeatureIntelligence/Views/AssistantPanel.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzIntelligence/ContextBuilder.hpp"
#include "DiduzIntelligence/FormulaValidator.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "FeatureIntelligence/IntelligenceFeature.hpp"
#include "FeatureIntelligence/Localization.hpp"
#include "FeatureIntelligence/Views/Cards.hpp"
#include "FeatureIntelligence/Views/Components.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeatureIntelligence::Views {

namespace P = DiduzUI::ZELK::Palette;
namespace Type = DiduzUI::ZELK::Typeface;
namespace DI = DiduzIntelligence;
using Kind = AssistantPhase::Kind;

namespace {

// Deletes the direct child widgets, and with them their own children. The host's layout is not a
// widget, so it stays and can be filled again; Qt drops a deleted widget's item from it.
// findChildren() returns a list of its own, so deleting in the loop does not disturb the
// iteration.
void clear(QWidget* host) {
    for (auto* child : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
}

// Passing the widget to the constructor installs the layout on it, so a widget may go through here
// only once. The same margin is used on all four sides.
QVBoxLayout* column(QWidget* w, int spacing, int margin = 0) {
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(margin, margin, margin, margin);
    v->setSpacing(spacing);
    return v;
}

std::string a1(DiduzCore::CellRef c) { return c.a1(); }

// A title that acts on a click, beside the button it names.
class ClickLabel : public QLabel {
  public:
    ClickLabel(const QString& text, std::function<void()> click, QWidget* parent) : QLabel(text, parent), click_(std::move(click)) {}

  protected:
    // The widget that took the press also gets the release, even when the pointer has moved off
    // it. The rectangle test lets the user cancel by dragging away before letting go, as with a
    // normal button.
    void mouseReleaseEvent(QMouseEvent* e) override {
        QLabel::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) click_();
    }

  private:
    std::function<void()> click_;
};

}  // namespace

// The session must already be owned by a shared_ptr: weak_from_this() gives an empty pointer
// otherwise, and sync() would return at its first check without filling anything. Initial values
// are put into the widgets before the signals are connected, so building the pane does not write
// back to the model or trigger a refresh.
AssistantPanel::AssistantPanel(std::shared_ptr<AssistantModel> model, DiduzUI::WorkbookSession& session, QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)), session_(session), weakSession_(session.weak_from_this()) {
    setObjectName("assistant-panel");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    // The pane is as wide as the inspector: texts wrap instead of widening it.
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, qcolor(P::surface()));
    content->setPalette(pal);
    column_ = column(content, 12, 12);

    // Header.
    auto* header = new QWidget(content);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(7);
    // A null icon means the symbol could not be supplied; the header then has just its text,
    // without a gap for a picture.
    if (const QIcon sparkles = symbolIcon("sparkles", qcolor(P::accent()), 16); !sparkles.isNull()) {
        auto* sparkle = new QLabel(header);
        sparkle->setPixmap(sparkles.pixmap(16, 16));
        h->addWidget(sparkle);
    }
    h->addWidget(label(T("Zelk Intelligence"), typeface(14, QFont::DemiBold), qcolor(P::textPrimary()), false, header));
    h->addStretch(1);
    header->setAccessibleName(qs(T("Zelk Intelligence")));
    DiduzUI::setAccessibleHeading(*header);
    column_->addWidget(header);

    if (const auto& marker = model_->debugMarker()) {
        QFont f = typeface(11, QFont::Black);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        auto* m = label(*marker, f, Qt::white, true, content);
        m->setObjectName("assistant-scripted-marker");
        m->setAlignment(Qt::AlignCenter);
        m->setContentsMargins(8, 4, 8, 4);
        m->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px; color: white;").arg(qcolor(P::danger()).name()));
        column_->addWidget(m);
    }

    // The slot holds the banner's place in the column, so rebuildBanner() can replace the banner
    // without working out where it belongs among the other sections.
    auto* bannerSlot = new QWidget(content);
    bannerHost_ = column(bannerSlot, 0);
    column_->addWidget(bannerSlot);

    // Task section.
    auto* taskSection = new QWidget(content);
    auto* t = column(taskSection, 5);
    t->addWidget(sectionLabel(T("Task"), taskSection));
    picker_ = new QComboBox(taskSection);
    picker_->setObjectName("assistant-task-picker");
    picker_->setAccessibleName(qs(T("Task")));
    // The width follows a minimum of eight characters instead of the longest task title, so a long
    // title cannot force the pane wider.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(8);
    // The order of the entries carries meaning. The change handler reads allTasks() at the picked
    // index, while updateControls() selects the index equal to the task's enum value, so
    // allTasks() must list the tasks in enum order, starting at value 0.
    for (AssistantTask task : allTasks())
        picker_->addItem(symbolIcon(symbol(task), qcolor(P::textPrimary()), 14), qs(title(task)), qs(std::string(id(task))));
    t->addWidget(picker_);
    scope_ = label("", typeface(Type::caption), qcolor(P::textSecondary()), true, taskSection);
    scope_->setObjectName("assistant-scope");
    t->addWidget(scope_);
    column_->addWidget(taskSection);

    // Request field: two to five lines, Return runs, Shift+Return starts a new line.
    request_ = new QPlainTextEdit(content);
    request_->setObjectName("assistant-request");
    request_->setAccessibleName(qs(T("Request")));
    request_->setFont(typeface(Type::body));
    // The filter sees key presses before the editor does, which is how eventFilter() can take
    // Return before it becomes a line break.
    request_->installEventFilter(this);
    // Tab moves on to the next control instead of typing a tab character; the order set up by
    // chainFocus() depends on being able to leave the field this way.
    request_->setTabChangesFocus(true);
    request_->setPlainText(qs(model_->request.get()));
    // Called by hand because textChanged, which normally triggers the fit, is not connected yet.
    fitRequestField();
    column_->addWidget(request_);

    // Run row.
    auto* runSection = new QWidget(content);
    auto* r = column(runSection, 5);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    run_ = new AccentButton(T("Ask the On-Device Model"), "sparkles", false, runSection);
    run_->setObjectName("assistant-run");
    run_->setWrapsWhenNarrow(true);
    buttons->addWidget(run_);
    stop_ = new QPushButton(symbolIcon("stop.fill", qcolor(P::textPrimary()), 12), qs(T("Stop")), runSection);
    stop_->setObjectName("assistant-stop");
    // The shortcut belongs to the button, and Qt does not trigger the shortcut of a hidden button.
    // As updateControls() shows the button only during a run, the keys are free for other uses the
    // rest of the time.
    stop_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Period));
    buttons->addWidget(stop_);
    buttons->addStretch(1);
    r->addLayout(buttons);
    blocker_ = label("", typeface(Type::caption), qcolor(P::textTertiary()), true, runSection);
    blocker_->setObjectName("assistant-blocker");
    r->addWidget(blocker_);
    column_->addWidget(runSection);

    // What will be shared.
    // The arrow is the button; its title beside it wraps in a narrow inspector instead of being cut, and
    // a click on the title works the button.
    auto* disclosureRow = new QWidget(content);
    auto* dr = new QHBoxLayout(disclosureRow);
    dr->setContentsMargins(0, 0, 0, 0);
    dr->setSpacing(2);
    disclosure_ = new QToolButton(disclosureRow);
    disclosure_->setObjectName("assistant-context-disclosure");
    const QString disclosureTitle = qs(T("What will be shared with the on-device model"));
    disclosure_->setAccessibleName(disclosureTitle);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    disclosure_->setCheckable(true);
    disclosure_->setAutoRaise(true);
    dr->addWidget(disclosure_, 0, Qt::AlignTop);
    // The title calls click() on the checkable button instead of opening the area itself, so both
    // ways in end in the same toggled handler and the arrow cannot disagree with the area.
    auto* disclosureLabel = new ClickLabel(disclosureTitle, [this] { disclosure_->click(); }, disclosureRow);
    disclosureLabel->setObjectName("assistant-context-disclosure-title");
    disclosureLabel->setFont(typeface(11.5, QFont::Medium));
    disclosureLabel->setWordWrap(true);
    disclosureLabel->setCursor(Qt::PointingHandCursor);
    dr->addWidget(disclosureLabel, 1);
    column_->addWidget(disclosureRow);
    disclosed_ = new QWidget(content);
    auto* d = column(disclosed_, 6);
    d->setContentsMargins(0, 5, 0, 0);
    samples_ = new QCheckBox(qs(T("Include sample values from cells")), disclosed_);
    samples_->setObjectName("assistant-include-samples");
    samples_->setFont(typeface(11.5));
    samples_->setChecked(model_->includeSampleValues.get());
    d->addWidget(samples_);
    emptyContext_ = label("", typeface(Type::caption), qcolor(P::textTertiary()), true, disclosed_);
    d->addWidget(emptyContext_);
    contextText_ = new QPlainTextEdit(disclosed_);
    contextText_->setObjectName("assistant-context-text");
    contextText_->setAccessibleName(qs(T("Context text")));
    contextText_->setReadOnly(true);
    contextText_->setFont(typeface(10.5, QFont::Normal, true));
    contextText_->setMaximumHeight(190);
    d->addWidget(contextText_);
    footnote_ = label("", typeface(Type::caption), qcolor(P::textTertiary()), true, disclosed_);
    d->addWidget(footnote_);
    // Starts closed to match the unchecked button and its right-pointing arrow; from here on the
    // toggled handler changes all three together.
    disclosed_->setVisible(false);
    column_->addWidget(disclosed_);

    // This widget and computed_ are emptied and refilled again and again. Both get their
    // QVBoxLayout here, once, and the rebuild methods cast layout() back to that type, so another
    // kind of layout here would break them.
    output_ = new QWidget(content);
    output_->setObjectName("assistant-output");
    column(output_, 7);
    column_->addWidget(output_);
    computed_ = new QWidget(content);
    computed_->setObjectName("assistant-computed");
    column(computed_, 7);
    column_->addWidget(computed_);
    // The stretch takes up spare height, so a short pane keeps its sections at the top instead of
    // spreading them out.
    column_->addStretch(1);
    setWidget(content);

    // User decisions go to the model.
    connect(picker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports index -1 when nothing is selected; cast to an unsigned index it would make
        // at() throw.
        if (index < 0) return;
        const auto task = allTasks().at(static_cast<std::size_t>(index));
        // The picker can lag behind the model until the next sync(). If the user picks the task
        // the model already holds, there is nothing to set and no refresh is needed.
        if (task == model_->task.get()) return;
        model_->task.set(task);
        model_->refresh(session_, true);
    });
    connect(request_, &QPlainTextEdit::textChanged, this, [this] {
        fitRequestField();
        // The model gets the text as it is typed. The next updateControls() then finds both texts
        // equal and leaves the editor alone, which keeps the cursor where it is.
        model_->request.set(request_->toPlainText().toStdString());
        model_->refresh(session_, false);
    });
    connect(run_, &QPushButton::clicked, this, [this] { model_->run(session_); });
    connect(stop_, &QPushButton::clicked, this, [this] { model_->stop(); });
    connect(samples_, &QCheckBox::toggled, this, [this](bool on) {
        model_->includeSampleValues.set(on);
        model_->refresh(session_, true);
    });
    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        disclosed_->setVisible(open);
        model_->wantsContextPreview.set(open);
        model_->refresh(session_, false);
    });

    // The model's state comes back.
    auto mark = [this](bool* flag) { return [this, flag](const auto&) { *flag = true; }; };
    subscriptions_.push_back(model_->availability.observe(mark(&bannerDirty_)));
    subscriptions_.push_back(model_->language.observe(mark(&bannerDirty_)));
    // Findings and the answer are used in both areas. Findings fill the review view as well as the
    // auditor table, and an answer appearing in the output also removes the computed sheet
    // structure.
    for (bool* flag : {&outputDirty_, &computedDirty_}) {
        subscriptions_.push_back(model_->findings.observe(mark(flag)));
        subscriptions_.push_back(model_->answer.observe(mark(flag)));
    }
    subscriptions_.push_back(model_->phase.observe(mark(&outputDirty_)));
    subscriptions_.push_back(model_->unverifiedNumbers.observe(mark(&outputDirty_)));
    subscriptions_.push_back(model_->suggestions.observe(mark(&outputDirty_)));
    subscriptions_.push_back(model_->charts.observe(mark(&outputDirty_)));
    subscriptions_.push_back(model_->plan.observe(mark(&outputDirty_)));
    subscriptions_.push_back(model_->python.observe(mark(&outputDirty_)));
    subscriptions_.push_back(model_->review.observe(mark(&outputDirty_)));
    subscriptions_.push_back(model_->outputTask.observe(mark(&outputDirty_)));
    subscriptions_.push_back(model_->target.observe(mark(&outputDirty_)));
    subscriptions_.push_back(model_->task.observe(mark(&computedDirty_)));
    subscriptions_.push_back(model_->formula.observe(mark(&computedDirty_)));
    subscriptions_.push_back(model_->profile.observe(mark(&computedDirty_)));
    subscriptions_.push_back(model_->documentation.observe(mark(&computedDirty_)));
    subscriptions_.push_back(model_->isAuditing.observe(mark(&computedDirty_)));
    // The request works as a one-shot flag: it is served and then set back to false, so that
    // raising it again counts as a new change. The reset itself is ignored by the first test.
    subscriptions_.push_back(model_->focusRequest.observe([this](bool on) {
        if (!on) return;
        focusRequestField();
        model_->focusRequest.set(false);
    }));
    subscriptions_.push_back(model_->changed.subscribe([this] { schedule(); }));
    // An edit in the workbook can change what the model would share or compute, so the model is
    // refreshed before the pass is scheduled. The explicit schedule() also covers text that
    // depends on the session alone, such as the scope line.
    subscriptions_.push_back(session_.revision.observe([this](std::int64_t) {
        model_->refresh(session_, false);
        schedule();
    }));
    // The first pass runs directly, so the controls show the model's state before the pane appears
    // instead of one event-loop turn later.
    sync();
}

// The observers write into this object's flags and use its widgets. Dropping them first means that
// no notification can reach the panel while its members are being destroyed, whatever order those
// members are declared in.
AssistantPanel::~AssistantPanel() { subscriptions_.clear(); }

void AssistantPanel::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // Each time the pane shows, the engine is asked again: models are installed and uninstalled while
    // the pane is hidden.
    model_->refreshAvailability(session_);
    // Show events come back each time the pane is reopened, so the flag limits the steps below to
    // the first one. Later focus requests arrive through the observer set up in the constructor.
    if (shown_) return;
    shown_ = true;
    model_->refresh(session_, false);
    // A focus request raised by a menu action before the pane existed is served now.
    if (model_->focusRequest.get()) {
        focusRequestField();
        model_->focusRequest.set(false);
    }
}

void AssistantPanel::focusRequestField() {
    request_->setFocus(Qt::OtherFocusReason);
    // The pane may be scrolled down to an earlier answer, and the field shows only once the new task is
    // laid out: it is brought into view after that, so the user sees where the typing goes.
    QTimer::singleShot(0, this, [this] {
        // The pass that reveals the field for a new task may still be queued behind this timer, so
        // it is run here if needed. The layout is then activated to give the field its final
        // position; without that, the scroll would aim at old geometry. For a task without a
        // request field, the field is still hidden afterwards and nothing scrolls.
        if (!request_->isVisible()) sync();
        if (QWidget* content = widget(); content && content->layout()) content->layout()->activate();
        if (request_->isVisible()) ensureWidgetVisible(request_);
    });
}

bool AssistantPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == request_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift is the only modifier that keeps the line break: Ctrl+Return runs the task just
        // like plain Return, and so does Enter on the keypad.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            // The field is disabled while the run goes; the keyboard comes back to it afterwards.
            refocusRequest_ = model_->run(session_);
            // The key is consumed whatever run() returned, so Return without Shift does not add a
            // line even when no run was started.
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void AssistantPanel::fitRequestField() {
    // Two lines when empty, growing with the text up to five; beyond that the field scrolls.
    const int line = QFontMetrics(request_->font()).lineSpacing();
    int lines = 0;
    // Adds up the wrapped lines of each paragraph, not just the paragraphs, so one long sentence
    // can make the field grow. A paragraph that has no lines laid out yet counts as one.
    for (QTextBlock b = request_->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    // With a line spacing of 16, an empty field gets 2 * 16 + 12 = 44 pixels, three lines give 60,
    // and nine lines are held at five, which gives 92.
    request_->setFixedHeight(std::clamp(lines, 2, 5) * line + 12);
}

// Collapses a burst of changes into one pass: if a finished run sets five fields and each is
// reported, the first report starts the timer and the other four return here. The panel is the
// timer's context object, so a pending pass is dropped if the panel is destroyed.
void AssistantPanel::schedule() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] { sync(); });
}

void AssistantPanel::sync() {
    // Cleared before the work starts, so a change reported during this pass can queue another one.
    // A direct call may leave an earlier timer pending; its pass then finds no marked area and
    // just updates the controls again.
    scheduled_ = false;
    // A queued pass can outlive the workbook session, and session_ is a plain reference that
    // cannot tell. The weak pointer is checked before anything below touches the session.
    if (weakSession_.expired()) return;
    if (bannerDirty_) rebuildBanner();
    if (outputDirty_) rebuildOutput();
    if (computedDirty_) rebuildComputed();
    const bool rebuilt = bannerDirty_ || outputDirty_ || computedDirty_;
    bannerDirty_ = outputDirty_ = computedDirty_ = false;
    // Runs on each pass, marked areas or not: the controls have no dirty flag, and they depend on
    // things such as the selection that no flag covers.
    updateControls();
    // Only newly created widgets sit in the wrong place in the focus chain, so a pass that rebuilt
    // nothing leaves the order alone.
    if (rebuilt) chainFocus();
}

void AssistantPanel::chainFocus() {
    // Parts built after the pane join the window's focus chain at its end; Tab should walk from the
    // controls into the answer and its cards, in reading order.
    QWidget* previous = disclosed_->isVisible() ? static_cast<QWidget*>(contextText_) : static_cast<QWidget*>(disclosure_);
    // The chain starts after the shared-context text if that is open, otherwise after the
    // disclosure arrow. Children come back in the order they were created, which is top to bottom
    // in the rebuild methods. Each one is linked behind the one before: with a copy button and a
    // card button, Tab goes from the arrow to copy and then to the card.
    for (QWidget* area : {output_, computed_})
        for (QWidget* w : area->findChildren<QWidget*>())
            if (w->focusPolicy() & Qt::TabFocus) {
                QWidget::setTabOrder(previous, w);
                previous = w;
            }
}

// Describes what the picked task would work on. For an explanation, the cell name comes from the
// formula the model holds, and the active cell is named only when there is no formula. Tasks that
// work on a table name the model's data range, or say that none was found around the active cell.
std::string AssistantPanel::scopeText() const {
    const auto selection = session_.selection();
    const std::string cell = a1(selection.active);
    const std::string sheet = session_.sheet().name();
    switch (model_->task.get()) {
    case AssistantTask::explain:
        if (const auto& f = model_->formula.get()) return T("Formula in %@ on %@", {f->cell, sheet});
        return T("%@ on %@ holds no formula.", {cell, sheet});
    case AssistantTask::suggest: return T("The formula is for cell %@ on %@.", {cell, sheet});
    case AssistantTask::review:
    case AssistantTask::python:
    case AssistantTask::document: return T("Sheet %@", {sheet});
    case AssistantTask::describe:
    case AssistantTask::charts:
    case AssistantTask::plan:
    case AssistantTask::statistics:
        if (const auto& r = model_->dataRange.get()) return T("Data in %@ on %@", {r->a1(), sheet});
        return T("No block of data around %@.", {cell});
    }
    // Reached only by a value outside the enumeration, since the cases above return for the tasks
    // they name.
    return {};
}

// Copies the model's state into the fixed controls and can be repeated at no cost to the user:
// values that would disturb typing or reading are set only if they differ, and signals are blocked
// where a programmatic change would look like a user decision.
void AssistantPanel::updateControls() {
    const bool running = model_->isRunning();
    const AssistantTask task = model_->task.get();
    const auto blocker = model_->blocker(session_);
    {
        // Without the blocker, moving the picker would run the handler meant for user choices,
        // which could set the task and refresh the model from inside an update.
        const QSignalBlocker quiet(picker_);
        picker_->setCurrentIndex(static_cast<int>(task));
    }
    picker_->setEnabled(!running);
    scope_->setText(qs(scopeText()));
    request_->setVisible(needsRequest(task));
    request_->setPlaceholderText(qs(requestPlaceholder(task)));
    request_->setEnabled(!running);
    // Setting the text moves the cursor to the start and drops the undo history, so it happens
    // only when the model's text was changed from elsewhere. The blocker keeps that text from
    // being sent back to the model.
    if (request_->toPlainText().toStdString() != model_->request.get()) {
        const QSignalBlocker quiet(request_);
        request_->setPlainText(qs(model_->request.get()));
    }
    run_->setEnabled(!blocker && !running);
    // Must come after the field is enabled again above, because a disabled widget cannot take the
    // focus. The flag is set by a run started from the keyboard, so a run started with the button
    // does not pull the focus into the field.
    if (!running && refocusRequest_) {
        refocusRequest_ = false;
        request_->setFocus(Qt::OtherFocusReason);
    }
    stop_->setVisible(running);
    blocker_->setVisible(blocker && !running && model_->availability.get());
    blocker_->setText(qs(blocker.value_or("")));
    samples_->setEnabled(!running);
    {
        const QSignalBlocker quiet(samples_);
        samples_->setChecked(model_->includeSampleValues.get());
    }
    const std::string& shared = model_->sharedContext.get();
    emptyContext_->setVisible(shared.empty());
    // A review shares findings instead of cells, so an empty context there means the auditor has
    // to run first, not that the selection is wrong.
    emptyContext_->setText(qs(task == AssistantTask::review ? T("Only the auditor's findings are shared. Run the auditor to see them.")
                                                            : T("Nothing to share for the current selection.")));
    contextText_->setVisible(!shared.empty());
    // Replacing the text would lose the user's selection and scroll position in the preview, so an
    // unchanged text is left in place.
    if (contextText_->toPlainText().toStdString() != shared) contextText_->setPlainText(qs(shared));
    // The count is in characters as a reader sees them, not in bytes: an "e" followed by a
    // combining accent counts as one, although it takes three bytes in UTF-8.
    footnote_->setText(qs(T("This is the exact text the model receives, after the app's fixed instructions (lists also get an "
                            "answer format). It is processed on this computer only; %d characters.",
                            {static_cast<long long>(Platform::graphemeCount(shared))})));
}

void AssistantPanel::rebuildBanner() {
    // Deleting the old banner also takes it out of the slot's layout, so the slot does not collect
    // banners over time.
    delete banner_;
    banner_ =
        availabilityBanner(model_->availability.get(), model_->language.get(), bannerHost_->parentWidget());
    bannerHost_->addWidget(banner_);
}

// Formats an engine result for a suggestion card. Numbers go through the workspace's display
// provider with the General format and the workbook's own date system; other values, and numbers
// when no provider is set, use the validator's plain preview.
std::string AssistantPanel::display(const DiduzCore::Value& value) const {
    if (value.isNumber())
        if (const auto& provider = session_.workspace().displayProvider)
            return provider->display(value, "General", 18, session_.workbook().date1904).text;
    return DI::FormulaValidator::preview(value);
}

// An empty list is a result in itself: the check ran and found no stray number, so the
// confirmation line is returned. The case where no check result exists is filtered out by
// rebuildOutput(), which calls this only when the list is present.
QWidget* AssistantPanel::numberCheck(const std::vector<std::string>& numbers, QWidget* parent) {
    if (numbers.empty()) {
        auto* ok = iconLabel("checkmark.seal", T("Every number in this answer matches a value computed by the engine."),
                             typeface(Type::caption), qcolor(P::success()), parent);
        ok->setObjectName("assistant-numbers-verified");
        return ok;
    }
    auto* card = new PanelCard(qcolor(P::warning()), parent, 3);
    card->setObjectName("assistant-numbers-unverified");
    card->body()->addWidget(iconLabel("questionmark.diamond.fill", T("Unverified numbers"), typeface(11.5, QFont::DemiBold),
                                      qcolor(P::warning()), card));
    auto* list = label(AssistantTexts::joined(numbers, " \u00B7 "), typeface(Type::value), qcolor(P::textPrimary()), true, card);
    // The joined numbers can form one long line; this lets it break inside the narrow card.
    DiduzUI::setBreakableText(*list, list->text());
    list->setObjectName("assistant-unverified-list");
    card->body()->addWidget(list);
    card->body()->addWidget(label(T("These numbers were written by the model and do not match any value computed by the engine."),
                                  typeface(Type::caption), qcolor(P::textSecondary()), true, card));
    // These three texts repeat the title, list and explanation shown on the card, so a change to
    // one set has to be made in the other too.
    labelCard(
        *card,
        {T("Unverified numbers"), AssistantTexts::joined(numbers, " \u00B7 "),
         T("These numbers were written by the model and do not match any value computed by the engine.")});
    return card;
}

// Shows the last generated result under the task that produced it, taken from outputTask; the user
// may have picked another task since. While a run goes, partial text is drawn as it arrives, and
// the parts that judge or reuse a finished answer are held back.
void AssistantPanel::rebuildOutput() {
    clear(output_);
    auto* v = static_cast<QVBoxLayout*>(output_->layout());
    const auto& phase = model_->phase.get();
    // A failure replaces the whole area, including any partial answer. The error is dereferenced
    // unchecked, so a failed phase must always carry one.
    if (phase.kind == Kind::failed) {
        v->addWidget(errorCard(*phase.error, output_));
        return;
    }
    if (!model_->hasOutput()) return;
    const bool running = phase.kind == Kind::running;
    // Also dereferenced unchecked: the model has to set outputTask whenever hasOutput() is true.
    const AssistantTask task = *model_->outputTask.get();
    v->addWidget(divider(output_));
    v->addWidget(new SectionHeader(SectionHeader::Kind::generated, title(task), output_));
    const std::string& answer = model_->answer.get();
    if (running && answer.empty()) {
        auto* progress = new QWidget(output_);
        progress->setObjectName("assistant-progress");
        auto* h = new QHBoxLayout(progress);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* bar = new QProgressBar(progress);
        // An empty range makes Qt draw a busy indicator, as there is no known amount of work to
        // measure against.
        bar->setRange(0, 0);
        bar->setFixedSize(40, 6);
        bar->setTextVisible(false);
        h->addWidget(bar);
        h->addWidget(label(T("Generating on this computer…"), typeface(Type::body), qcolor(P::textSecondary()), true, progress), 1);
        v->addWidget(progress);
    }
    if (!answer.empty()) {
        auto* text = new MarkdownView(answer, output_);
        text->setObjectName("assistant-answer");
        v->addWidget(text);
        if (!running) {
            auto* copy = new QPushButton(symbolIcon("doc.on.doc", qcolor(P::textPrimary()), 12),
                                         qs(model_->answerIsMarkdown.get() ? T("Copy Markdown") : T("Copy")), output_);
            copy->setObjectName("assistant-copy-answer");
            copy->setFont(typeface(11.5));
            // The answer is read from the model at the click instead of being captured here, so
            // what is copied is the model's current text.
            connect(copy, &QPushButton::clicked, this, [this] { model_->copyText(model_->answer.get(), session_); });
            v->addWidget(copy, 0, Qt::AlignLeft);
        }
    }
    // Numbers are judged only once the text is complete; an unset list means there is no check
    // result, and then neither the confirmation nor the warning appears.
    if (const auto& numbers = model_->unverifiedNumbers.get(); numbers && !running) v->addWidget(numberCheck(*numbers, output_));
    if (auto* r = results(task, output_)) v->addWidget(r);
    if (!running) v->addWidget(generatedFooter(output_));
}

// Builds the structured part of an answer, such as formula cards or a plan. The box belongs to the
// given parent from the start; null is returned when there is nothing to put in it, and the caller
// must test for that.
QWidget* AssistantPanel::results(AssistantTask task, QWidget* parent) {
    const bool running = model_->isRunning();
    auto* box = new QWidget(parent);
    auto* v = column(box, 7);
    // During a run an empty list just means that nothing has arrived yet, so the "nothing found"
    // texts wait until the run is over.
    const auto none = [&](const std::string& text) {
        if (!running) v->addWidget(label(text, typeface(Type::body), qcolor(P::textSecondary()), true, box));
    };
    switch (task) {
    case AssistantTask::suggest: {
        const auto& list = model_->suggestions.get();
        if (list.empty()) none(T("The model did not propose any formula."));
        // The note explains the word "Valid", so it is left out when no suggestion carries that
        // mark.
        if (std::any_of(list.begin(), list.end(), [](const auto& s) { return s.validation.isValid(); })) {
            auto* note = label(T("\u201CValid\u201D means the formula computes. Check that the engine result is what you asked for."),
                               typeface(Type::caption), qcolor(P::textSecondary()), true, box);
            note->setObjectName("assistant-valid-note");
            v->addWidget(note);
        }
        const auto& target = model_->target.get();
        for (const auto& s : list) {
            std::optional<std::string> preview;
            if (s.validation.value) preview = display(*s.validation.value);
            // The lambdas hold their own copy of the suggestion, because the model's list can be
            // replaced while the card is on screen. Copying prefers the validated formula and
            // falls back to the model's raw text when validation gave none. Without a target, the
            // card gets an empty cell name.
            v->addWidget(formulaSuggestionCard(
                s, target ? a1(target->cell) : std::string(), preview, [this, s] { model_->insert(s, session_); },
                [this, s] { model_->copyText(s.validation.formula.value_or(s.rawText), session_); }, box));
        }
        break;
    }
    case AssistantTask::charts:
        if (model_->charts.get().empty()) none(T("No chart suggestion passed validation."));
        for (const auto& c : model_->charts.get()) v->addWidget(chartSuggestionCard(c, box));
        break;
    case AssistantTask::plan:
        if (model_->plan.get().empty()) none(T("The model did not produce a usable plan."));
        else v->addWidget(planView(model_->plan.get(), [this] { model_->copyText(model_->planText(), session_); }, box));
        break;
    case AssistantTask::python:
        if (const auto& p = model_->python.get()) {
            // Copied out for the same reason as the formula suggestions: the buttons can be
            // pressed after the model has moved on to another result.
            const auto s = *p;
            v->addWidget(pythonSuggestionView(s, [this, s] { model_->openInPythonStudio(s, session_); },
                                              [this, s] { model_->copyText(s.code, session_); }, box));
        }
        break;
    case AssistantTask::review:
        if (const auto& r = model_->review.get()) {
            if (r->totalFindings == 0)
                v->addWidget(label(T("The auditor found nothing to review on this sheet."), typeface(Type::body), qcolor(P::textSecondary()), true, box));
            else v->addWidget(reviewView(*r, model_->findings.get().value_or(std::vector<DI::AuditFindingSummary>{}), box));
        }
        break;
    case AssistantTask::explain:
    case AssistantTask::describe:
    case AssistantTask::statistics:
    case AssistantTask::document: break;
    }
    if (v->count() == 0) {
        // The empty box is already a child of the output area, so returning null without deleting
        // it would leave a stray widget there until the next rebuild.
        delete box;
        return nullptr;
    }
    return box;
}

// Shows what the engine itself worked out, without the model's text. Unlike rebuildOutput(), it
// follows the task now selected in the model, so changing the picker swaps this area while an
// earlier answer stays above it.
void AssistantPanel::rebuildComputed() {
    clear(computed_);
    auto* v = static_cast<QVBoxLayout*>(computed_->layout());
    // Adds a divider, a heading and a body to the area and returns the body's layout. Callers get
    // the body back through parentWidget() and use it as parent for their widgets. A null id
    // leaves the body without an object name.
    const auto section = [&](const std::string& header, const char* id) {
        v->addWidget(divider(computed_));
        v->addWidget(new SectionHeader(SectionHeader::Kind::computed, header, computed_));
        auto* body = new QWidget(computed_);
        if (id) body->setObjectName(id);
        v->addWidget(body);
        return column(body, 5);
    };
    const auto caption = [](const std::string& text, QWidget* parent) {
        return label(text, typeface(Type::caption), qcolor(P::textSecondary()), true, parent);
    };
    switch (model_->task.get()) {
    case AssistantTask::explain:
        if (const auto& f = model_->formula.get()) {
            auto* s = section(T("Evaluation steps"), "assistant-computed-steps");
            QWidget* host = s->parentWidget();
            auto* formula = label(f->formula, typeface(Type::mono), qcolor(P::textPrimary()), true, host);
            formula->setTextInteractionFlags(Qt::TextSelectableByMouse);
            DiduzUI::setFormulaText(*formula, qs(f->formula));
            s->addWidget(formula);
            auto* result = new QHBoxLayout;
            result->setSpacing(6);
            result->addWidget(label(T("Result"), typeface(Type::caption), qcolor(P::textTertiary()), false, host));
            auto* value = label(f->result, typeface(Type::value), qcolor(P::textPrimary()), true, host);
            DiduzUI::setFormulaText(*value, qs(f->result));
            result->addWidget(value, 1);
            s->addLayout(result);
            if (!f->steps.empty()) {
                // The first row holds the column titles. Expressions and values are clipped so
                // that one long step cannot fill the table; a formula with three steps gives four
                // rows.
                std::vector<std::vector<std::string>> rows{{T("Step"), T("Value")}};
                for (const auto& step : f->steps)
                    rows.push_back({DI::ContextBuilder::clip(step.expression, 70), DI::ContextBuilder::clip(step.value, 44)});
                auto* table = new MiniTable(rows, 1, host);
                table->breakAsFormulas();
                s->addWidget(table);
            }
            if (!f->summary.empty()) {
                // The summary is prose that quotes parts of the formula: only those break inside.
                auto* summary = caption(f->summary, host);
                DiduzUI::setFormulaText(*summary, qs(f->summary), 24);
                s->addWidget(summary);
            }
        }
        break;
    case AssistantTask::describe:
    case AssistantTask::charts:
    case AssistantTask::plan:
        if (const auto& p = model_->profile.get()) {
            auto* s = section(T("Data profile"), "assistant-computed-profile");
            QWidget* host = s->parentWidget();
            s->addWidget(caption(T("%d rows × %d columns in %@", {static_cast<long long>(p->rowCount),
                                                                  static_cast<long long>(p->columns.size()), p->range}), host));
            std::vector<std::vector<std::string>> rows{{T("Column"), T("Type"), T("Missing"), T("Range or top value")}};
            for (const auto& c : p->columns)
                rows.push_back({c.name, AssistantTexts::typeName(c.type), std::to_string(c.missing), AssistantTexts::rangeText(c)});
            s->addWidget(new MiniTable(rows, 1, host));
        }
        break;
    case AssistantTask::review: {
        // Unlike the other tasks, the section is built even without data, because it holds the
        // button that starts the auditor. Findings have three states: unset means no result to
        // show, empty means nothing was found, and otherwise the table is drawn.
        auto* s = section(T("Auditor findings"), "assistant-computed-findings");
        QWidget* host = s->parentWidget();
        const auto& findings = model_->findings.get();
        if (findings && findings->empty()) {
            s->addWidget(label(T("The auditor found no problem on this sheet."), typeface(Type::body), qcolor(P::textSecondary()), true, host));
        } else if (findings) {
            std::vector<std::vector<std::string>> rows{{T("Severity"), T("Finding"), T("Where")}};
            // At most 25 findings become rows, and the rest are only counted: 30 findings give 25
            // rows and "… and 5 more", while exactly 25 give no extra line.
            for (std::size_t i = 0; i < std::min<std::size_t>(25, findings->size()); ++i) {
                const auto& f = (*findings)[i];
                rows.push_back({AssistantTexts::severityName(f.severity), f.rule, f.location});
            }
            s->addWidget(new MiniTable(rows, 1, host));
            if (findings->size() > 25)
                s->addWidget(label(T("… and %d more", {static_cast<long long>(findings->size() - 25)}), typeface(Type::caption),
                                   qcolor(P::textTertiary()), true, host));
        }
        auto* again = new QPushButton(symbolIcon("checklist", qcolor(P::textPrimary()), 12),
                                      qs(findings ? T("Run the Auditor Again") : T("Run the Auditor")), host);
        again->setObjectName("assistant-run-auditor");
        again->setFont(typeface(11.5));
        // The state is set only when the button is created. That is enough because a change of
        // isAuditing marks this area for a rebuild, which makes a new button.
        again->setEnabled(!model_->isAuditing.get());
        connect(again, &QPushButton::clicked, this, [this] { model_->runAuditor(session_); });
        s->addWidget(again, 0, Qt::AlignLeft);
        break;
    }
    case AssistantTask::document:
        // The computed structure stands in until there is an answer; as soon as the answer has
        // text, the section disappears, which is why an answer change marks this area too.
        if (const auto& doc = model_->documentation.get(); doc && model_->answer.get().empty()) {
            auto* s = section(T("Sheet structure"), nullptr);
            QWidget* host = s->parentWidget();
            auto* text = new MarkdownView(*doc, host);
            text->setObjectName("assistant-computed-document");
            s->addWidget(text);
            auto* copy = new QPushButton(symbolIcon("doc.on.doc", qcolor(P::textPrimary()), 12), qs(T("Copy Markdown")), host);
            copy->setFont(typeface(11.5));
            connect(copy, &QPushButton::clicked, this, [this] {
                // Looked up again at the click, since the documentation may have been replaced or
                // cleared after the button was made; in the second case nothing is copied.
                if (const auto& d = model_->documentation.get()) model_->copyText(*d, session_);
            });
            s->addWidget(copy, 0, Qt::AlignLeft);
        }
        break;
    case AssistantTask::suggest:
    case AssistantTask::statistics:
    case AssistantTask::python: break;
    }
}

}  // namespace FeatureIntelligence::Views
