// The conversation of the AI sidebar: user bubbles, chat answers, agent run blocks with their cards,
// notices with their actions and restored entries, kept scrolled to the newest.

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "HalyxAgents/Safety/AuditRedactor.hpp"
#include "FeatureAI/AIFeature.hpp"
#include "FeatureAI/Views/RunTexts.hpp"
#include "FeatureAI/Views/SidebarView.hpp"

namespace FeatureAI::Views {

namespace P = DiduzUI::ZELK::Palette;

namespace {

// The model's name on one line: whole where the row has room, else its middle gives way ("h tiny…GGUF"),
// so that the header, and the conversation under it, never grow wider than the sidebar. The full name
// stays the label's accessible name and shows as its tooltip while shortened.
class ModelNameLabel final : public QLabel {
  public:
    ModelNameLabel(QString name, QWidget* parent) : QLabel(parent), full_(std::move(name)) {
        setObjectName("ai-answer-model");
        // A model name is data: as plain text, characters such as "<" are shown and not read as
        // markup.
        setTextFormat(Qt::PlainText);
        setWordWrap(false);
        setText(full_);
        setAccessibleName(full_);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Measured from the full name, not from the text on show. Otherwise a shortened label would
    // ask for just its shortened width and would not grow back when the row gets wider.
    QSize sizeHint() const override { return {textWidth(full_), QLabel::sizeHint().height()}; }
    // Allows the layout to squeeze the name down to a lone ellipsis before the row has to widen.
    QSize minimumSizeHint() const override { return {textWidth(QStringLiteral("\u2026")), QLabel::minimumSizeHint().height()}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        shorten();
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A new font changes the width of the text without necessarily resizing the label, so the
        // cut has to be worked out again. `answerHeader()` sets its font after construction and
        // relies on this.
        if (event->type() == QEvent::FontChange) shorten();
    }

  private:
    // Adds the same insets that `shorten()` takes off: the contents margins and the label's own
    // margin on both sides. The extra pixel is slack, so a label at its hinted width has room for
    // the whole name.
    int textWidth(const QString& text) const {
        const QMargins m = contentsMargins();
        return fontMetrics().horizontalAdvance(text) + m.left() + m.right() + 2 * margin() + 1;
    }
    void shorten() {
        const QString shown = fontMetrics().elidedText(full_, Qt::ElideMiddle, contentsRect().width() - 2 * margin());
        // Runs inside resize handling, where setting a text asks for a new layout. Skipping an
        // unchanged text keeps that from repeating.
        if (shown != text()) setText(shown);
        setToolTip(shown == full_ ? QString() : plainToolTip(full_.toStdString()));
    }
    QString full_;
};

// Builds the line above an answer: symbol, model name, locality badge and an optional text at the
// right edge. An empty model name is shown as "ZELK AI" and gets no badge, since there is no model
// whose place could be stated. The row belongs to `parent`.
QWidget* answerHeader(const std::string& modelName, bool isLocal, const std::optional<std::string>& trailing, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(5);
    const QIcon wand = symbolIcon("wand.and.stars", color(P::accentText()), 11);
    // Without the symbol's icon the row simply starts with the name.
    if (!wand.isNull()) {
        auto* glyph = new QLabel(row);
        glyph->setPixmap(wand.pixmap(11, 11));
        h->addWidget(glyph);
    }
    auto* name = new ModelNameLabel(qs(modelName.empty() ? "ZELK AI" : modelName), row);
    name->setFont(systemFont(11, QFont::DemiBold));
    QPalette pal = name->palette();
    pal.setColor(QPalette::WindowText, color(P::textSecondary()));
    name->setPalette(pal);
    h->addWidget(name);
    if (!modelName.empty()) h->addWidget(new LocalityBadge(isLocal, row));
    // Takes the spare width, which keeps the badge next to the name and pushes the trailing text
    // to the right.
    h->addStretch(1);
    if (trailing) h->addWidget(plainLabel(*trailing, systemFont(10.5), color(P::textTertiary()), false, row));
    return row;
}

QWidget* userBubble(const std::string& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    // The fixed gap stays even when the text is long, so a user bubble does not reach the left
    // edge; the stretch moves a short one to the right.
    h->addSpacing(28);
    h->addStretch(1);
    // Long runs without spaces (paths, formulas, pasted data) get the break points an answer's text gets,
    // so the bubble wraps within the sidebar; a copy gives the text as written.
    auto* bubble = plainLabel(text, tokenFont(DiduzUI::ZELK::Typeface::body), color(P::textPrimary()),
                              true, row);
    makeSelectable(*bubble);
    bubble->setObjectName("ai-user-bubble");
    // The selector matches the object name set just above, so the two must change together. It
    // also keeps the border and padding off other widgets.
    bubble->setStyleSheet(QStringLiteral("#ai-user-bubble { background: %1; border: 1px solid %2; border-radius: 11px; padding: 7px 10px; }")
                              .arg(color(P::accentSecondary(), 0.14).name(QColor::HexArgb), color(P::accentSecondary(), 0.22).name(QColor::HexArgb)));
    h->addWidget(bubble, 0, Qt::AlignRight);
    row->setAccessibleName(qs(T("You: %@", {text})));
    return row;
}

std::string noticeSymbol(Tone tone) {
    switch (tone) {
    case Tone::warn: return "exclamationmark.triangle.fill";
    case Tone::bad: return "xmark.octagon.fill";
    // Neutral and accent notices share the information symbol; their difference is the card's
    // tint.
    default: return "info.circle.fill";
    }
}

// Builds a notice card and, when the notice carries an action, a row of buttons for it. The
// buttons hold the model and the run weakly and look them up at the click, so a card left on
// screen does not keep either alive.
QWidget* noticeView(const std::shared_ptr<AISidebarModel>& model, const ConversationItem::Notice& notice, QWidget* parent) {
    std::optional<QColor> tint;
    // A neutral notice leaves the tint unset. An accent notice passes through here too, but the
    // next line replaces its colour with the one used for accent text.
    if (notice.tone != Tone::neutral) tint = toneColor(notice.tone);
    if (notice.tone == Tone::accent) tint = color(P::accentText());
    auto* card = new AICard(tint, 12, parent, 6);
    card->setObjectName("ai-notice");
    card->setAccessibleName(qs(notice.text));
    auto* text = symbolLabel(noticeSymbol(notice.tone), notice.text, systemFont(11.5), color(P::textPrimary()), card);
    for (auto* l : text->findChildren<QLabel*>()) makeSelectable(*l);
    card->body()->addWidget(text);
    if (!notice.action) return card;
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    std::weak_ptr<AISidebarModel> weak = model;
    auto manage = [weak] { openStudioPane(weak.lock(), AIFeature::modelManagerPaneID); };
    switch (*notice.action) {
    case NoticeAction::manageModels: {
        auto* b = smallButton(T("Manage models…"), card);
        QObject::connect(b, &QPushButton::clicked, card, manage);
        row->addWidget(b);
        break;
    }
    case NoticeAction::providerSettings: {
        auto* b = smallButton(T("AI Providers…"), card);
        QObject::connect(b, &QPushButton::clicked, card, [] {
            // The opener is fetched at the click and may be empty, in which case the button does
            // nothing.
            if (auto& open = AIFeature::openProviderSettings()) open();
        });
        row->addWidget(b);
        break;
    }
    case NoticeAction::allowCloud: {
        auto* choose = smallButton(T("Choose a model…"), card);
        auto* allow = smallButton(T("Allow cloud models…"), card);
        QObject::connect(choose, &QPushButton::clicked, card, manage);
        QObject::connect(allow, &QPushButton::clicked, card, [card, weak] {
            if (auto m = weak.lock()) confirmCloud(card, m);
        });
        row->addWidget(choose);
        row->addWidget(allow);
        break;
    }
    case NoticeAction::resumeReinspecting: {
        auto* b = smallButton(T("Resume with Re-inspection"), card, false, "play.fill");
        b->setObjectName("ai-resume-reinspect");
        setPlainToolTip(*b, T("Continues this run from its last checkpoint. The agent reads the workbook again before it changes anything."));
        // Offered once: a run goes on from its checkpoint in one continuation only.
        b->setEnabled(notice.run && notice.run->reinspectable.get());
        std::weak_ptr<RunState> weakRun = notice.run;
        QObject::connect(b, &QPushButton::clicked, card, [weak, weakRun, b] {
            auto m = weak.lock();
            auto run = weakRun.lock();
            // The state may have changed since the button was drawn: the model or run may be gone,
            // the run may already have been continued, or another one may be busy. A click while
            // busy leaves the button enabled for a later try.
            if (!m || !run || !run->reinspectable.get() || m->isBusy()) return;
            // Disabled before the call, so a second click cannot ask for the same continuation.
            b->setEnabled(false);
            m->resume(run, DiduzAgent::ResumePolicy::reinspect);
        });
        row->addWidget(b);
        break;
    }
    }
    row->addStretch(1);
    card->body()->addLayout(row);
    return card;
}

// Rebuilds an entry from its stored texts alone, without a live answer or run behind it. A report
// therefore becomes a plain card with its status and text, with no undo or resume buttons.
QWidget* restoredView(const DiduzAIHost::ConversationEntry& entry, QWidget* parent) {
    using R = DiduzAIHost::ConversationEntry::Role;
    switch (entry.role) {
    case R::user: return userBubble(entry.text, parent);
    case R::assistant: {
        auto* box = new QWidget(parent);
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(6);
        // Entries may lack the model's details. A missing name falls back to the generic header
        // without a badge, so the assumed "local" shows only when a name was stored without its
        // locality.
        v->addWidget(answerHeader(entry.model.value_or(""), entry.isLocalModel.value_or(true),
                                  AIFormat::answerTime(entry.date), box));
        auto* md = new MarkdownView(box);
        // The text is complete, hence the false for streaming.
        md->setText(entry.text, false);
        v->addWidget(md);
        return box;
    }
    case R::report: {
        auto* card = new AICard(std::nullopt, 12, parent, 3);
        card->body()->addWidget(plainLabel(T("Earlier run — %@", {entry.status.value_or("")}), systemFont(11, QFont::DemiBold),
                                           color(P::textSecondary()), true, card));
        auto* text = plainLabel(entry.text, systemFont(11), color(P::textSecondary()), true, card);
        makeSelectable(*text);
        card->body()->addWidget(text);
        return card;
    }
    case R::notice: return plainLabel(entry.text, systemFont(11), color(P::textTertiary()), true, parent);
    }
    // A role outside the enumerators still yields a widget, because `ConversationView::refresh()`
    // calls methods on whatever it gets.
    return new QWidget(parent);
}

}  // namespace

// ---- ChatAnswerView ----

ChatAnswerView::ChatAnswerView(std::shared_ptr<ChatAnswer> answer, QWidget* parent) : QWidget(parent), answer_(std::move(answer)) {
    // The constructor creates every part once, and `refresh()` then shows, hides and fills them as
    // the answer grows. Nothing is rebuilt during streaming.
    setAccessibleName(qs(T("Answer of ZELK AI")));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    v->addWidget(answerHeader(answer_->modelName, answer_->isLocalModel, std::nullopt, this));
    waiting_ = new QWidget(this);
    auto* h = new QHBoxLayout(waiting_);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto* spinner = new QProgressBar(waiting_);
    // An empty range turns the bar into a busy indicator, as the length of the wait is unknown.
    spinner->setRange(0, 0);
    spinner->setFixedSize(24, 6);
    spinner->setTextVisible(false);
    h->addWidget(spinner);
    h->addWidget(plainLabel(T("Thinking…"), systemFont(11.5), color(P::textSecondary()), false, waiting_));
    h->addStretch(1);
    v->addWidget(waiting_);
    markdown_ = new MarkdownView(this);
    v->addWidget(markdown_);
    error_ = plainLabel({}, systemFont(11.5), color(P::danger()), true, this);
    v->addWidget(error_);
    usage_ = plainLabel({}, systemFont(10.5), color(P::textTertiary()), false, this);
    v->addWidget(usage_);
    // The callback holds a guarded pointer that turns null when the widget is destroyed, so a late
    // notification does not touch a dead view.
    QPointer<ChatAnswerView> self(this);
    watch_ = answer_->changed.subscribe([self] {
        if (self) self->refresh();
    });
    // Shows what the answer holds already; one that has ended may report no further change.
    refresh();
}

// Derives the visibility of each part from the answer's current state. The busy row shows until
// the first text arrives or streaming ends, the text stays up from then on, and the usage line
// waits for the end of the stream. An error is shown beside the text received so far and does not
// replace it.
void ChatAnswerView::refresh() {
    const std::string& text = answer_->text.get();
    const bool streaming = answer_->isStreaming.get();
    waiting_->setVisible(text.empty() && streaming);
    markdown_->setVisible(!text.empty());
    if (!text.empty()) markdown_->setText(text, streaming);
    const auto error = answer_->error.get();
    error_->setVisible(error.has_value());
    if (error) error_->setText(QString::fromUtf8("⚠ ") + qs(*error));
    const auto usage = answer_->usage.get();
    usage_->setVisible(!streaming && usage.has_value());
    if (!streaming && usage)
        usage_->setText(qs(T("%@ in · %@ out tokens", {AIFormat::grouped(usage->inputTokens.value_or(0)), AIFormat::grouped(usage->outputTokens.value_or(0))}) +
                           " · " + T("on device, no cost")));
}

// ---- RunBlockView ----

RunBlockView::RunBlockView(std::shared_ptr<AISidebarModel> model, std::shared_ptr<RunState> run, bool showsActivity, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), run_(std::move(run)) {
    // The order in which the parts are added fixes the order on screen: answer, cards that wait
    // for the user, activity, report. `refresh()` later fills the boxes without touching that
    // order.
    setAccessibleName(qs(T("Answer of ZELK AI")));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    std::optional<std::string> trailing;
    if (run_->origin == RunState::Origin::api) trailing = T("Local API");
    v->addWidget(answerHeader(run_->modelName, run_->isLocalModel, trailing, this));
    answer_ = new MarkdownView(this);
    v->addWidget(answer_);
    // Makes a nested layout that holds the place of one kind of card. It can be emptied and
    // refilled while its neighbours stay where they are.
    auto box = [&] {
        auto* l = new QVBoxLayout();
        l->setSpacing(8);
        v->addLayout(l);
        return l;
    };
    disclosureBox_ = box();
    approvalsBox_ = box();
    questionBox_ = box();
    // Fixed for the life of the block: `activity_` is created here or not at all, and `refresh()`
    // tests the pointer. To change the choice, `ConversationView::setShowsActivity()` builds new
    // blocks.
    if (showsActivity) {
        std::weak_ptr<AISidebarModel> weak = model_;
        activity_ = new ActivityView(model_->expandsActivity.get(), false, [weak](bool on) {
            // Only the model is changed here. Its observers, this block among them, then refresh
            // and pass the new setting to their timelines.
            if (auto m = weak.lock()) m->showsTechnical.set(on);
        }, this);
        v->addWidget(activity_);
    }
    reportBox_ = box();
    QPointer<RunBlockView> self(this);
    watch_ = run_->changed.subscribe([self] {
        if (self) self->refresh();
    });
    // The technical view is the window's: every timeline follows it, also of runs that have ended.
    technicalWatch_ = model_->showsTechnical.observe([self](const bool&) {
        if (self) self->refresh();
    });
    refresh();
}

// Finds the first card that waits for an answer, in screen order: disclosure, approvals, question.
// The test for hidden widgets matters because `refresh()` hides a settled approval card at once,
// while the card stays in its layout until the deferred deletion runs.
QWidget* RunBlockView::pendingCard() const {
    for (auto* box : {disclosureBox_, approvalsBox_, questionBox_})
        for (int i = 0; i < box->count(); ++i)
            if (QWidget* w = box->itemAt(i)->widget(); w && !w->isHidden()) return w;
    return nullptr;
}

// Follows the order of the run's requests, which the map, sorted by id, does not keep.
std::vector<ApprovalCard*> RunBlockView::approvalCards() const {
    std::vector<ApprovalCard*> out;
    for (const auto& request : run_->approvals.get())
        if (auto it = approvals_.find(request.id); it != approvals_.end()) out.push_back(it->second);
    return out;
}

// Brings the block in line with the run and may be called at any change. Cards are replaced only
// when the data they show differs, so that an unrelated change, such as new answer text, does not
// discard what the user has begun in a card. The waiting card is noted first and compared at the
// end.
void RunBlockView::refresh() {
    QWidget* const pendingBefore = pendingCard();
    const std::string text = run_->answerText();
    answer_->setVisible(!text.empty());
    if (!text.empty()) answer_->setText(text, run_->isStreamingText());
    // The block owns the model and the run jointly with others; the cards' callbacks get weak
    // references, so a card awaiting deletion does not prolong either life.
    std::weak_ptr<AISidebarModel> weakModel = model_;
    std::weak_ptr<RunState> weakRun = run_;

    const auto disclosure = run_->disclosure.get();
    // Compared with the copy from the last refresh. A disclosure that has been withdrawn differs
    // as well, which empties the box without adding a new card.
    if (disclosure != shownDisclosure_) {
        shownDisclosure_ = disclosure;
        clearLayout(disclosureBox_);
        if (disclosure)
            disclosureBox_->addWidget(new DisclosureCard(*disclosure, [weakModel, weakRun](bool approved) {
                auto m = weakModel.lock();
                auto r = weakRun.lock();
                if (m && r) m->resolveDisclosure(r, approved);
            }, model_->providerName(disclosure->disclosure.destination), this));
    }

    // Cards are keyed by the request's id: a card keeps its own state while others come and go.
    const auto requests = run_->approvals.get();
    // Cards still wanted move from the old map to this one, so that whatever remains in the old
    // map is settled. With cards for A and B, and requests now B and C, the card of B moves over,
    // C gets a new one and A is left to be removed.
    std::map<std::string, ApprovalCard*> next;
    for (const auto& request : requests) {
        if (auto it = approvals_.find(request.id); it != approvals_.end()) {
            next[request.id] = it->second;
            approvals_.erase(it);
            continue;
        }
        ApprovalActions actions;
        actions.decide = [weakModel, weakRun, request](const DiduzAgent::AgentApprovalDecision& d) {
            auto m = weakModel.lock();
            auto r = weakRun.lock();
            if (m && r) m->decide(r, request, d);
        };
        // The callback stays unset when the preview names no target cells, as there would be
        // nothing to show.
        if (!AISidebarModel::targets(request.preview).empty())
            actions.showOnGrid = [weakModel, request] {
                if (auto m = weakModel.lock()) m->showOnGrid(request);
            };
        next[request.id] = new ApprovalCard(request, std::move(actions), this);
    }
    for (auto& [id, card] : approvals_) {
        // Deletion waits for the event loop, since this refresh may have been set off by the
        // card's own button. Hiding takes it off the screen, and out of `pendingCard()`, right
        // away.
        card->hide();
        card->deleteLater();
    }
    approvals_ = std::move(next);
    // Adding a widget that is already in the layout moves it to the end, so going through the
    // requests in order leaves the cards in that order, kept and new ones alike.
    for (const auto& request : requests) approvalsBox_->addWidget(approvals_[request.id]);

    const auto question = run_->question.get();
    // Same scheme as for the disclosure: an unchanged question keeps its card, and with it an
    // answer being typed.
    if (question != shownQuestion_) {
        shownQuestion_ = question;
        clearLayout(questionBox_);
        if (question)
            questionBox_->addWidget(new QuestionCard(*question, [weakModel, weakRun](const std::optional<std::string>& answer) {
                auto m = weakModel.lock();
                auto r = weakRun.lock();
                if (m && r) m->answer(r, answer);
            }, this));
    }

    if (activity_)
        activity_->setState({run_->timeline.get(), run_->phase.get(), run_->isRunning(), model_->showsTechnical.get()});

    const auto report = run_->report.get();
    std::optional<std::pair<DiduzAgent::AgentRunReport, ReportState>> shown;
    // The report alone is not enough for the comparison: undoing or a change in whether the run
    // can be resumed alters the buttons while the report stays the same. Bundling both makes
    // either change rebuild the card.
    if (report)
        shown = std::pair{*report, ReportState{run_->undone.get(), run_->isUndoing.get(), run_->resumable.get(), run_->isLocalModel,
                                               run_->undoMessage.get()}};
    if (shown != shownReport_) {
        shownReport_ = shown;
        clearLayout(reportBox_);
        // Cleared together with the box, so the member does not go on pointing at the removed card
        // when no new one follows.
        report_ = nullptr;
        if (shown) {
            report_ = new ReportCard(shown->first, shown->second, [weakModel, weakRun] {
                auto m = weakModel.lock();
                auto r = weakRun.lock();
                if (m && r) m->undo(r);
            }, [weakModel, weakRun] {
                auto m = weakModel.lock();
                auto r = weakRun.lock();
                if (m && r) m->resume(r);
            }, this);
            reportBox_->addWidget(report_);
        }
    }
    // Emitted only when a different card, or none, now comes first. Text growth alone does not
    // emit it. The conversation answers the signal by scrolling.
    if (pendingCard() != pendingBefore) Q_EMIT pendingChanged();
}

// ---- ConversationView ----

namespace {

// The scrolled column. A scroll area sizes its widget to at least the minimum size hint, and a column of
// wrapping text reports as its minimum the height the text takes at a narrow width: the column would
// end in blank space, and following the newest entry would scroll past it. With a layout whose height
// depends on its width the area takes the height for the actual width instead.
class ConversationColumn final : public QWidget {
  public:
    using QWidget::QWidget;
    QSize minimumSizeHint() const override {
        const QSize hint = QWidget::minimumSizeHint();
        // The width is kept, as it does not depend on the wrapping.
        return layout() && layout()->hasHeightForWidth() ? QSize(hint.width(), 0) : hint;
    }
};

}  // namespace

ConversationView::ConversationView(std::shared_ptr<AISidebarModel> model, bool showsActivity, QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)), showsActivity_(showsActivity) {
    setObjectName("ai-conversation");
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new ConversationColumn(this);
    layout_ = new QVBoxLayout(content);
    layout_->setContentsMargins(12, 12, 12, 12);
    layout_->setSpacing(14);
    // Holds index 0 of the layout for good and is only shown or hidden; the entries follow from
    // index 1 and the stretch comes last. `refresh()` counts on these places.
    idle_ = new IdleView(model_, content);
    layout_->addWidget(idle_);
    layout_->addStretch(1);
    setWidget(content);
    // The column is as wide as the pane: a focus change inside a card never leaves it scrolled sideways.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value != 0) horizontalScrollBar()->setValue(0);
    });
    // Growing content keeps the newest entry in view, or the card that waits for the user: the run's
    // activity grows below its cards, and following it alone would leave the card out of sight.
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // An empty conversation shows the idle view, which should stay at its top and not be
        // scrolled to its end.
        if (!model_->items.get().empty()) follow();
    });
    refresh();
}

// Makes the widget for one entry, as a child of the scrolled column. Live answers and runs get
// views that update themselves, so later progress needs no new call; the other kinds are built
// once from their stored content. The last line covers an unknown kind, as `refresh()` needs a
// widget for each entry.
QWidget* ConversationView::build(const ConversationItem& item) {
    QWidget* parent = widget();
    // A credential the user typed is kept for the model, never shown.
    if (const auto* u = item.as<ConversationItem::User>()) return userBubble(HalyxAgents::AuditRedactor::redact(u->text), parent);
    if (const auto* a = item.as<ConversationItem::Assistant>()) return new ChatAnswerView(a->answer, parent);
    if (const auto* r = item.as<ConversationItem::Run>()) {
        auto* block = new RunBlockView(model_, r->run, showsActivity_, parent);
        // Scheduled and not followed directly, because a card added just now has no position yet.
        connect(block, &RunBlockView::pendingChanged, this, &ConversationView::scheduleFollow);
        return block;
    }
    if (const auto* n = item.as<ConversationItem::Notice>()) return noticeView(model_, *n, parent);
    if (const auto* e = item.as<ConversationItem::Restored>()) return restoredView(e->entry, parent);
    return new QWidget(parent);
}

// Run blocks settle at construction whether they have a timeline, so the views are discarded and
// built again from the model. Emptying the list first keeps `refresh()` from reusing the old ones,
// and since its count then starts at 0, a conversation with entries is scrolled to its newest
// again.
void ConversationView::setShowsActivity(bool shows) {
    if (shows == showsActivity_) return;
    showsActivity_ = shows;
    for (auto& [item, w] : shown_) {
        w->hide();
        w->deleteLater();
    }
    shown_.clear();
    refresh();
}

// Null when no entry with this id is shown. The pointer is good only until a refresh replaces the
// entry's widget, so it should not be stored.
QWidget* ConversationView::itemWidget(const Platform::Uuid& id) const {
    for (const auto& [item, w] : shown_)
        if (item.id == id) return w;
    return nullptr;
}

// Matches the model's entries against the widgets on show and reuses what it can, so that views
// keep their state. With A and B shown and A and C wanted, the widget of A is kept, B is removed
// and C is built. Entries are compared as a whole and not by id, so an entry that no longer
// compares equal gets a new widget.
void ConversationView::refresh() {
    const auto items = model_->items.get();
    idle_->setVisible(items.empty());
    if (items.empty()) idle_->refresh();
    const std::size_t before = shown_.size();
    std::vector<std::pair<ConversationItem, QWidget*>> next;
    for (const auto& item : items) {
        auto it = std::find_if(shown_.begin(), shown_.end(), [&](const auto& p) { return p.second && p.first == item; });
        if (it != shown_.end()) {
            next.emplace_back(item, it->second);
            // Null marks the widget as taken. It stops an equal second entry from claiming it, and
            // the clean-up loop below from deleting it.
            it->second = nullptr;
        } else
            next.emplace_back(item, build(item));
    }
    for (auto& [item, w] : shown_)
        if (w) {
            layout_->removeWidget(w);
            w->hide();
            w->deleteLater();
        }
    shown_ = std::move(next);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        // Taking the widget out before inserting it keeps the index right for kept and new widgets
        // alike. The offset of one skips the idle view, and the closing stretch stays behind the
        // last entry.
        layout_->removeWidget(shown_[i].second);
        layout_->insertWidget(static_cast<int>(i) + 1, shown_[i].second);
        shown_[i].second->show();
    }
    // Scrolls only when the number of entries changed, so a refresh that leaves it the same does
    // not pull the reader down from here.
    if (shown_.size() != before) scheduleFollow();
}

QWidget* ConversationView::pendingCard() const {
    // Searched from the end, so the newest run with a waiting card wins.
    for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
        if (auto* block = qobject_cast<RunBlockView*>(it->second))
            if (QWidget* card = block->pendingCard()) return card;
    return nullptr;
}

// After the layout has placed a new card (the next turn of the event loop).
void ConversationView::scheduleFollow() {
    // Several requests in one turn of the event loop share a single timer.
    if (followPending_) return;
    followPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Reset before following, so that a change caused by the scrolling itself can be scheduled
        // again.
        followPending_ = false;
        follow();
    });
}

void ConversationView::follow() {
    if (QWidget* card = pendingCard()) {
        // The whole card when it fits, else its top with the text that says what it asks.
        widget()->layout()->activate();
        // The layout was activated just above, so the card's position is current. Both edges
        // include the column's margin: with a margin of 12, a card at 500 that is 200 high spans
        // 488 to 712.
        const int top = card->mapTo(widget(), QPoint(0, 0)).y() - layout_->contentsMargins().top();
        const int bottom = top + card->height() + layout_->contentsMargins().top() + layout_->contentsMargins().bottom();
        auto* bar = verticalScrollBar();
        const int view = viewport()->height();
        // In a view 400 high scrolled to 200, that card fits but ends below 600, so the bar moves
        // by the least needed, to 312. In a view 200 high it does not fit, and the bar goes to
        // 488, its top. A card already in full view causes no scrolling.
        if (bottom - top > view || top < bar->value()) bar->setValue(top);
        else if (bottom > bar->value() + view) bar->setValue(bottom - view);
        return;
    }
    // With nothing waiting for the user, the end of the column is shown, where the newest entry
    // is.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

}  // namespace FeatureAI::Views
