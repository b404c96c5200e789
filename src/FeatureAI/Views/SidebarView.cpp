// The AI sidebar's root: the compact and expanded layouts, the run inspector, and the pane widgets the AI
// feature builds through its view factory.

#include "FeatureAI/Views/SidebarView.hpp"

#include <algorithm>
#include <cmath>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "AIModelsUI/Views/ManagerWidgets.hpp"
#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/PanelViews.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/Views/RunTexts.hpp"
#include "FeatureAI/Views/SectionHeading.hpp"

namespace FeatureAI::Views {

namespace P = DiduzUI::ZELK::Palette;

namespace {

}  // namespace

// ---- RunInspector ----

namespace {

// Waiting is kept apart from running here, because a run that waits for the user still counts as
// running by isRunning().
enum class ZELKStateKind { running, waiting, succeeded, failed, cancelled };
struct ZELKState {
    ZELKStateKind kind;
};

// Asks isRunning() first, so needsUser() matters only for a live run: one that has completed reads
// as succeeded whatever it last asked. A status that is not Completed, Cancelled or Running falls
// through to failed, so a new kind of status would show as a failure until it gets a line here.
ZELKState stateOf(const RunState& run) {
    using S = DiduzAgent::DiduzAgentRunStatus;
    if (run.isRunning()) return {run.needsUser() ? ZELKStateKind::waiting : ZELKStateKind::running};
    const auto& v = run.status.get().value;
    if (std::holds_alternative<S::Completed>(v)) return {ZELKStateKind::succeeded};
    if (std::holds_alternative<S::Cancelled>(v)) return {ZELKStateKind::cancelled};
    // Reached when isRunning() says no while the status still holds Running; without this line
    // such a run would be shown as failed.
    if (std::holds_alternative<S::Running>(v)) return {ZELKStateKind::running};
    return {ZELKStateKind::failed};
}

// The switch has no default, so a compiler can warn when a kind is added without a badge state;
// the return after it only serves values outside the enumeration.
DiduzUI::ZELK::AgentState agentState(const RunState& run) {
    using A = DiduzUI::ZELK::AgentState;
    switch (stateOf(run).kind) {
    case ZELKStateKind::running: return A::running;
    case ZELKStateKind::waiting: return A::waiting;
    case ZELKStateKind::succeeded: return A::succeeded;
    case ZELKStateKind::failed: return A::failed;
    case ZELKStateKind::cancelled: return A::cancelled;
    }
    return A::running;
}

AIBadge::Tone toneOf(DiduzUI::ZELK::Tone tone) {
    using T = DiduzUI::ZELK::Tone;
    switch (tone) {
    case T::success: return AIBadge::Tone::good;
    case T::warning: return AIBadge::Tone::warn;
    case T::danger: return AIBadge::Tone::bad;
    case T::accent: return AIBadge::Tone::accent;
    // Tones without a badge colour of their own become neutral.
    default: return AIBadge::Tone::neutral;
    }
}

QWidget* metricChip(const std::string& label, const std::string& value, QWidget* parent) {
    auto* chip = new QWidget(parent);
    chip->setObjectName("ai-metric");
    // The rule is bound to the object name, because an unscoped background would also be inherited
    // by the two labels inside the chip.
    chip->setStyleSheet(QStringLiteral("#ai-metric { background: %1; border-radius: 6px; }").arg(color(P::surfaceRaised()).name()));
    auto* h = new QHBoxLayout(chip);
    h->setContentsMargins(7, 3, 7, 3);
    h->setSpacing(5);
    h->addWidget(plainLabel(label, systemFont(11), color(P::textSecondary()), false, chip));
    h->addWidget(plainLabel(value, systemFont(11, QFont::DemiBold), color(P::textPrimary()), false, chip));
    // The fixed policy keeps a chip at the size of its texts, so spare width in the flow row does
    // not stretch it.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

}  // namespace

RunInspector::RunInspector(std::shared_ptr<AISidebarModel> model, QWidget* parent) : QScrollArea(parent), model_(std::move(model)) {
    setObjectName("ai-run-inspector");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    auto* content = new QWidget(this);
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, color(P::canvas()));
    content->setPalette(pal);
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(16, 16, 16, 16);
    layout_->setSpacing(12);
    // The content must be in place before refresh() runs, since the parts built there take
    // widget() as their parent.
    setWidget(content);
    refresh();
}

// Draws the newest run only and builds every part again except the activity view. It is called
// from the sidebar's refresh, from arrange() when the inspector appears, and from the shown run's
// own signal.
void RunInspector::refresh() {
    const auto runs = model_->runs();
    const auto run = runs.empty() ? nullptr : runs.back();
    // The watch is changed only when another run becomes the newest. Subscribing on every call
    // would replace the subscription from inside its own callback, because that callback is what
    // calls refresh().
    if (run != shownRun_) {
        shownRun_ = run;
        // The pointer turns null when the inspector is destroyed, so a later signal from the run
        // does nothing.
        QPointer<RunInspector> self(this);
        runWatch_ = run ? run->changed.subscribe([self] {
            if (self) self->refresh();
        })
                        : DiduzUI::Subscription();
    }
    // The activity view keeps its rows (and their open raw events) across redraws.
    if (activity_) layout_->removeWidget(activity_);
    // The activity view has just been taken out of the layout, so what is cleared here is only
    // what gets rebuilt below.
    clearLayout(layout_);
    if (!run) {
        // Deletion waits for the event loop, but the pointer is cleared at once, so the next run
        // gets a new activity view instead of one about to go.
        if (activity_) activity_->deleteLater();
        activity_ = nullptr;
        // The shared empty-state block: its symbol above, and texts that keep every line at any width.
        auto* empty = AIModelsUI::emptyState(
            DiduzUI::EmptyStateView{"list.bullet.rectangle", T("No run yet"),
                                    T("The timeline of a run appears here: what was read, each tool call with its target range, "
                                      "validations, changes and errors."),
                                    std::nullopt, {}},
            320, widget());
        empty->setObjectName("ai-run-inspector-empty");
        layout_->addWidget(empty);
        return;
    }
    auto* title = new QHBoxLayout();
    title->setSpacing(8);
    title->addWidget(plainLabel(T("Run"), tokenFont(DiduzUI::ZELK::Typeface::title), color(P::textPrimary()), false, widget()));
    const auto badge = DiduzUI::badge(agentState(*run));
    title->addWidget(new AIBadge(badge.text, badge.systemImage, toneOf(badge.tone), widget()));
    title->addStretch(1);
    layout_->addLayout(title);
    auto* goal = plainLabel(run->goal, tokenFont(DiduzUI::ZELK::Typeface::body), color(P::textSecondary()), true, widget());
    makeSelectable(*goal);
    layout_->addWidget(goal);
    auto* measures = new QWidget(widget());
    auto* flow = new DiduzUI::FlowLayout(8, measures);
    if (run->contextCharacters.get() && run->contextTokens.get())
        flow->addWidget(metricChip(T("First view"),
                                   T("%d characters, about %d tokens",
                                     {static_cast<long long>(*run->contextCharacters.get()), static_cast<long long>(*run->contextTokens.get())}),
                                   measures));
    // An empty value draws no chip; any text other than "native" is labelled as JSON actions.
    if (!run->toolCalling.get().empty())
        flow->addWidget(metricChip(T("Tool calling"), run->toolCalling.get() == "native" ? T("native") : T("JSON actions"), measures));
    if (const auto budget = run->budget.get()) {
        flow->addWidget(metricChip(T("Turns"), std::to_string(budget->steps), measures));
        flow->addWidget(metricChip(T("Tool calls"), std::to_string(budget->toolCalls), measures));
    }
    layout_->addWidget(measures);
    if (!run->plan.get().empty()) {
        layout_->addWidget(sectionHeader(T("Plan"), widget()));
        for (const auto& step : run->plan.get()) layout_->addWidget(plainLabel(step, systemFont(11.5), color(P::textSecondary()), true, widget()));
    }
    layout_->addWidget(sectionHeader(T("Timeline"), widget()));
    if (!activity_) {
        std::weak_ptr<AISidebarModel> weak = model_;
        // expandsActivity is read only when the view is made, so a rebuild does not fold or unfold
        // a timeline the user has set. The callback holds the model weakly and so does not keep it
        // alive by itself.
        activity_ = new ActivityView(model_->expandsActivity.get(), true, [weak](bool on) {
            if (auto m = weak.lock()) m->showsTechnical.set(on);
        }, widget());
    }
    // The kept view gets the current timeline on each refresh; this call is what brings it up to
    // date, also when the newest run has changed.
    activity_->setState({run->timeline.get(), run->phase.get(), run->isRunning(), model_->showsTechnical.get()});
    // The kept timeline moves behind the parts drawn again above it, so that a screen reader meets them in
    // the order they are drawn.
    activity_->raise();
    layout_->addWidget(activity_);
    if (const auto report = run->report.get(); report && !report->requests.empty()) {
        layout_->addWidget(sectionHeader(T("Requests sent to the model"), widget()));
        auto* table = new QWidget(widget());
        auto* grid = new QGridLayout(table);
        grid->setHorizontalSpacing(9);
        grid->setVerticalSpacing(3);
        int col = 0;
        for (const std::string& h : {T("Turn"), T("Characters"), T("Workbook data"), T("Tools"), std::string("SHA-256")})
            grid->addWidget(plainLabel(h, systemFont(11, QFont::DemiBold), color(P::textSecondary()), false, table), 0, col++);
        int row = 1;
        for (const auto& r : report->requests) {
            // Shows the first twelve characters, so "9f2c1d0b7a3e44f0" becomes "9f2c1d0b7a3e…". A
            // shorter digest is taken whole and still gets the ellipsis.
            const std::string digest = r.sha256.substr(0, 12) + "…";
            // The cells follow the order of the five headings above; a new column needs a heading,
            // a cell and a higher bound in the loop below.
            const std::string cells[] = {std::to_string(r.turn), AIFormat::grouped(r.characters), AIFormat::grouped(r.workbookCharacters),
                                         std::to_string(r.toolCount), digest};
            // Columns 1 to 3 hold figures and align right; the turn and the digest align left.
            for (int c = 0; c < 5; ++c)
                grid->addWidget(plainLabel(cells[c], systemFont(11, QFont::Normal, c == 4), color(P::textPrimary()), false, table), row, c,
                                c >= 1 && c <= 3 ? Qt::AlignRight : Qt::AlignLeft);
            ++row;
        }
        layout_->addWidget(table);
    }
    // Takes up the height left over, so a short run stays at the top of the inspector.
    layout_->addStretch(1);
}

// ---- AISidebarView ----

std::optional<int> AISidebarView::columnWidth(bool expanded, int width) {
    if (!expanded || width < 660) return std::nullopt;
    // 46 percent of the width, held between 340 and 560 and cut to a whole number: 660 gives 303.6
    // and so 340, 1000 gives 460, and 1300 gives 598 and so 560.
    return static_cast<int>(std::min(std::max(width * 0.46, 340.0), 560.0));
}

// The focus token is taken over as already shown, so opening a view does not pull the focus into
// the prompt; only a later change of the token does.
AISidebarView::AISidebarView(std::shared_ptr<AISidebarModel> model, bool expanded, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), expanded_(expanded), shownFocusToken_(model_->focusToken.get()) {
    setObjectName("ai-sidebar");
    setAccessibleName(QStringLiteral("ZELK AI"));  // as the answers' headers write it, not localised
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color(P::surface()));
    setPalette(pal);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    // Header, conversation and composer share one widget, so arrange() can set or release their
    // width in one place.
    column_ = new QWidget(this);
    auto* v = new QVBoxLayout(column_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    header_ = new SidebarHeader(model_, expanded_, column_);
    v->addWidget(header_);
    v->addWidget(hairline(column_));
    conversation_ = new ConversationView(model_, true, column_);
    v->addWidget(conversation_, 1);
    v->addWidget(hairline(column_));
    composer_ = new Composer(model_, column_);
    v->addWidget(composer_);
    h->addWidget(column_, 1);
    // In the compact layout both pointers stay null, which is why arrange() returns early and
    // refreshNow() tests the inspector first.
    if (expanded_) {
        divider_ = hairline(this, true);
        inspector_ = new RunInspector(model_, this);
        h->addWidget(divider_);
        h->addWidget(inspector_, 1);
        // Both start hidden, in step with wide_ being false, until arrange() knows the real width.
        divider_->hide();
        inspector_->hide();
    }
    // Escape stops the running work while focus is anywhere in the view.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        if (model_->isBusy()) model_->stop();
    });
    auto* send = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    send->setContext(Qt::WidgetWithChildrenShortcut);
    // Unlike Escape, this does not ask whether the model is busy; what a send means during a run
    // is left to the model.
    connect(send, &QShortcut::activated, this, [this] { model_->send(); });
    QPointer<AISidebarView> self(this);
    watch_ = model_->changed.subscribe([self] {
        if (self) self->scheduleRefresh();
    });
    if (auto session = model_->session())
        workbookWatch_ = session->addListener([self] {
            if (self) self->scheduleWorkbookRefresh();
        });
}

// The first change starts a 16 ms timer and further ones are dropped until it fires. Nothing is
// lost by that, as the redraw starts from the state at that moment: ten changes within 16 ms lead
// to one redraw.
void AISidebarView::scheduleWorkbookRefresh() {
    // A selection dragged over the grid, or a busy API client, changes the workbook many times a second:
    // one redraw a frame is enough.
    if (workbookPending_ || pending_) return;
    workbookPending_ = true;
    QTimer::singleShot(16, this, [this] {
        // Cleared before the visibility test; otherwise a view hidden when the timer fires would
        // never schedule a workbook redraw again.
        workbookPending_ = false;
        if (!isVisible()) return;
        composer_->rebuildChips();
        if (!conversation_->idle()->isHidden()) conversation_->idle()->refresh();
    });
}

// The zero timer runs on the next turn of the event loop, so several signals raised in one turn
// end in one redraw. With the view as its context, Qt drops the call if the view is destroyed
// first.
void AISidebarView::scheduleRefresh() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] { refreshNow(); });
}

void AISidebarView::refreshNow() {
    // Cleared before drawing, so a change signalled during the redraw queues another one instead
    // of being lost.
    pending_ = false;
    header_->refresh();
    conversation_->refresh();
    composer_->refresh();
    // A hidden inspector is left stale; arrange() refreshes it when it shows it.
    if (inspector_ && !inspector_->isHidden()) inspector_->refresh();
    const auto token = model_->focusToken.get();
    if (token != shownFocusToken_) {
        // Remembered so that each change of the token moves the focus once; otherwise every later
        // redraw would take it back from wherever the user had gone.
        shownFocusToken_ = token;
        composer_->prompt()->setFocus(Qt::OtherFocusReason);
    }
}

void AISidebarView::arrange(int width) {
    if (!expanded_) return;
    const auto column = columnWidth(true, width);
    const bool wide = column.has_value();
    if (wide) {
        // A fixed width sets both the minimum and the maximum, so the narrow branch has to release
        // both.
        column_->setFixedWidth(*column);
    } else {
        column_->setMinimumWidth(0);
        column_->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // Leaves when the layout kind is the same and the inspector's visibility agrees with it. The
    // column width is set before this, so going from 1000 to 1100 still widens the column from 460
    // to 506 without rebuilding the conversation's items.
    if (wide == wide_ && (inspector_->isHidden() != wide)) return;
    wide_ = wide;
    divider_->setVisible(wide);
    inspector_->setVisible(wide);
    if (wide) inspector_->refresh();
    // Beside the inspector the runs leave their timelines to it.
    conversation_->setShowsActivity(!wide);
}

void AISidebarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(event->size().width());
}

void AISidebarView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    arrange(width());
    std::weak_ptr<AISidebarModel> weak = model_;
    // Runs each time the view is shown. The audit is refreshed only from the callback, which does
    // nothing if the model is gone by then.
    model_->refreshModels(false, [weak] {
        if (auto m = weak.lock()) m->refreshAudit();
    });
}

void installViews() {
    // The session argument goes unused, because the view takes its session from the model. The
    // view is made without a parent and handed to the pane wrapper.
    AIFeature::setViewFactory([](std::shared_ptr<AISidebarModel> model, DiduzUI::WorkbookSession&, bool expanded) {
        return std::make_unique<DiduzUI::WidgetPaneView>(new AISidebarView(std::move(model), expanded));
    });
}

}  // namespace FeatureAI::Views
