/*
 * Builds the script detail pane from the scripts model: three checkable tabs over a stack of three
 * pages. Data flows one way. A click on a tab only writes the chosen page into the model, and the
 * model's properties call back into showTabs(), showRun(), showHistory() and showVersions(), which
 * redraw their part from scratch. The tab order, the order in which pages join the stack and the
 * numeric values of the model's detail enum must agree, since one integer serves as index for all
 * three. The helpers above the class turn an outcome, a time or a record into the widgets and
 * texts those pages share.
 */
#include "FeatureAutomation/Views/ScriptDetail.hpp"

#include <ctime>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureAutomation/Console/ConsoleTexts.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"
#include "FeatureAutomation/Views/ConsoleStyle.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using Outcome = ScriptRunRecord::Outcome;
using StudioWidgets::css;
using namespace ConsoleStyle;

namespace {


// Palette entry for an outcome, used for both the summary card and the history rows, so one result
// has the same colour in both places. The return after the switch covers a value outside the three
// enumerators.
const DiduzUI::DynamicColor& tint(Outcome outcome) {
    switch (outcome) {
        case Outcome::succeeded: return P::success();
        case Outcome::failed: return P::danger();
        case Outcome::cancelled: return P::textTertiary();
    }
    return P::textTertiary();
}
// Text marks rather than icons, so that the result can be the first characters of a plain history
// row as well as a label of its own. A value outside the enumerators gives an empty string.
QString symbol(Outcome outcome) {
    switch (outcome) {
        case Outcome::succeeded: return QString::fromUtf8("✓");
        case Outcome::failed: return QString::fromUtf8("✕");
        case Outcome::cancelled: return QString::fromUtf8("■");
    }
    return {};
}

// Local calendar day followed by a space and the time text of StudioFormat. The conversion fills a
// tm on this stack frame, where std::localtime would hand out a shared static one.
std::string dateText(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    // A four-digit year gives ten characters, and the terminating null makes eleven, which fits in
    // 16.
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    return std::string(day) + " " + StudioFormat::time(t);
}

// One line of text, cut at its end with "…" to the width it is given, so that a long line never widens
// the column it stands in; a screen reader and the tool tip have the whole text, and what is shown stays
// selectable.
class CutLine final : public QLabel {
  public:
    // The uncut text is kept in whole_ because text() later holds only what fits. The Ignored
    // horizontal policy lets the layout give this label whatever width is left, instead of asking
    // for the width of the text.
    explicit CutLine(QString text) : whole_(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setText(whole_);
        setToolTip(whole_);
        setAccessibleName(whole_);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    // The minimum width is zero so that the row can shrink below the text; the height stays that
    // of a normal label line.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        // Cutting starts from whole_ each time, not from the text on show. A label narrowed to
        // "set A1…" therefore gets its lost characters back when the pane is widened again.
        const QString shown = fontMetrics().elidedText(whole_, Qt::ElideRight, contentsRect().width());
        // Setting the text makes the label ask for a new layout, so it is skipped when the cut
        // comes out the same.
        if (shown != text()) setText(shown);
    }

  private:
    QString whole_;
};

// A text wrapped onto as many lines as it needs: between words, and inside a run too long for the column.
QLabel* wrapped(const QString& text) {
    auto* label = new QLabel;
    // Script lines and messages are shown character for character. With automatic format
    // detection, a text holding tags such as <b> could be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    DiduzUI::setBreakableText(*label, text);
    return label;
}

// The card has the outcome mark on the left, the title over the message in the middle, which takes
// the spare width, and the duration on the right. Its three texts are reused at the end as one
// accessible name.
QWidget* summaryCard(const ScriptRunRecord& record) {
    auto* card = new QWidget;
    card->setObjectName("script-run-summary");
    card->setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the background and the rounded corners are not
    // inherited by the labels inside the card.
    card->setStyleSheet(QString("QWidget#script-run-summary{background:%1;border-radius:8px;}").arg(css(tint(record.outcome), 0.09)));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(8, 8, 8, 8);
    auto* mark = new QLabel(symbol(record.outcome));
    mark->setStyleSheet(QString("font-size:15pt;color:%1;").arg(css(tint(record.outcome))));
    row->addWidget(mark, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    auto* title = wrapped(q(ScriptDetail::title(record)));
    title->setStyleSheet("font-size:12.5pt;font-weight:600;");
    text->addWidget(title);
    auto* message = wrapped(q(record.message));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message->setStyleSheet(QString("font-size:11pt;color:%1;").arg(css(P::textSecondary())));
    text->addWidget(message);
    row->addLayout(text, 1);
    auto* duration = new QLabel(q(StudioFormat::milliseconds(record.durationMs)));
    duration->setStyleSheet(QString("font-size:10.5pt;color:%1;").arg(css(P::textSecondary())));
    row->addWidget(duration, 0, Qt::AlignTop);
    // One element for a screen reader: the outcome, its message and the run's duration.
    QStringList said{title->text()};
    // An empty message is left out, so the name reads "Failed, duration" and not "Failed, ,
    // duration".
    if (!message->text().isEmpty()) said << message->text();
    said << duration->text();
    card->setAccessibleName(said.join(", "));
    DiduzUI::setAccessibleLeaf(*card, QAccessible::StaticText);
    return card;
}

}  // namespace

// Only a success tells the two run modes apart. A failed or cancelled transaction has the same
// title as a failed or cancelled step-by-step run.
std::string ScriptDetail::title(const ScriptRunRecord& record) {
    switch (record.outcome) {
        case Outcome::succeeded:
            return AT(record.mode == CommandScript::RunMode::transaction ? "Succeeded as one transaction" : "Succeeded");
        case Outcome::failed: return AT("Failed");
        case Outcome::cancelled: return AT("Cancelled");
    }
    return {};
}

// The count is the number of steps stored in the record: a record holding 3 steps passes 3 for %d.
// A transaction is reported without a count.
std::string ScriptDetail::modeText(const ScriptRunRecord& record) {
    if (record.mode == CommandScript::RunMode::transaction) return AT("One transaction");
    return AT("Step by step, %d step(s)", {static_cast<long long>(record.steps.size())});
}

// Builds the empty widgets, then subscribes to the model, then fills the pages once. The
// subscriptions come after the widgets because their callbacks use the tabs, the stack and the row
// layouts without checking for null.
ScriptDetail::ScriptDetail(std::shared_ptr<ScriptsModel> model, ScriptsHost host, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), host_(std::move(host)) {
    setObjectName("script-detail");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* tabBar = new QWidget;
    tabBar->setObjectName("script-detail-tabs");
    tabBar->setAccessibleName(T("Script details"));
    auto* bar = new QHBoxLayout(tabBar);
    bar->setContentsMargins(8, 8, 8, 8);
    bar->setSpacing(0);
    // Index i is used for the object name, for the slot in tabs_ and, by the cast below, for the
    // Detail value written to the model.
    const char* ids[] = {"script-detail-run", "script-detail-history", "script-detail-versions"};
    for (int i = 0; i < 3; ++i) {
        auto* tab = new QToolButton;
        tab->setObjectName(ids[i]);
        tab->setCheckable(true);
        tab->setAutoExclusive(true);
        // The click does not switch the page itself. It sets the model's property, and the watch
        // on it calls showTabs(), so a change made elsewhere in the model takes the same path.
        connect(tab, &QToolButton::clicked, this, [this, i] { model_->detail.set(static_cast<ScriptsModel::Detail>(i)); });
        tabs_[static_cast<std::size_t>(i)] = tab;
        bar->addWidget(tab);
    }
    bar->addStretch();
    column->addWidget(tabBar);
    column->addWidget(StudioWidgets::hairline());
    stack_ = new QStackedWidget;
    // Makes a scrolling page, appends it to the stack and stores its row layout in the member
    // passed by reference. The order of these calls fixes the page's index, so the history page
    // has to be added between the two calls.
    auto page = [this](QVBoxLayout*& rows, const char* name) {
        auto* scroll = new QScrollArea;
        scroll->setObjectName(name);
        // The column is as wide as the pane: what is too long wraps or is cut inside it.
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto* content = new QWidget;
        rows = new QVBoxLayout(content);
        rows->setContentsMargins(10, 10, 10, 10);
        rows->setSpacing(6);
        scroll->setWidget(content);
        stack_->addWidget(scroll);
    };
    page(runRows_, "script-run-view");
    auto* historyPage = new QWidget;
    auto* historyColumn = new QVBoxLayout(historyPage);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    // The list and its empty state stand in the same page, and showHistory() makes exactly one of
    // them visible.
    history_ = new QListWidget;
    history_->setObjectName("script-history");
    history_->setFrameShape(QFrame::NoFrame);
    historyColumn->addWidget(history_);
    historyEmpty_ = StudioWidgets::emptyState("clock.arrow.circlepath", T("No run recorded"),
                                              T("Every run of this script is listed here with its result and duration."));
    historyEmpty_->setObjectName("script-history-empty");
    historyColumn->addWidget(historyEmpty_);
    stack_->addWidget(historyPage);
    page(versionRows_, "script-versions-view");
    column->addWidget(stack_, 1);

    watches_.push_back(model_->detail.observe([this](const auto&) { showTabs(); }));
    // One callback serves three properties of different value types, hence the generic parameter.
    // The value passed in is ignored, because showRun() needs all three and reads them from the
    // model.
    auto run = [this](const auto&) { showRun(); };
    watches_.push_back(model_->lastRun.observe(run));
    watches_.push_back(model_->liveSteps.observe(run));
    watches_.push_back(model_->running.observe(run));
    watches_.push_back(model_->runs.observe([this](const auto&) { showHistory(); }));
    watches_.push_back(model_->versions.observe([this](const auto&) { showVersions(); }));
    // First fill. showTabs() needs no call of its own here, since showHistory() and showVersions()
    // both begin with it.
    showRun();
    showHistory();
    showVersions();
}

// The model is shared and can outlive this view. The subscriptions are dropped first, while the
// members their callbacks use still exist.
ScriptDetail::~ScriptDetail() { watches_.clear(); }

// Writes the counts and selects the page for the model's current detail. The counts come from runs
// and versions, so the functions that draw those two lists call this as well.
void ScriptDetail::showTabs() {
    tabs_[0]->setText(T("Last run"));
    tabs_[1]->setText(QString::fromStdString(AT("History (%d)", {static_cast<long long>(model_->runs.get().size())})));
    tabs_[2]->setText(QString::fromStdString(AT("Versions (%d)", {static_cast<long long>(model_->versions.get().size())})));
    const auto at = static_cast<int>(model_->detail.get());
    // A check made by code emits no clicked signal, so this does not write back to the model.
    tabs_[static_cast<std::size_t>(at)]->setChecked(true);
    stack_->setCurrentIndex(at);
}

// Rebuilds the whole page: a heading (running, summary card or empty state), then one block for
// each step. What has to survive a rebuild is held outside the widgets, in expanded_.
void ScriptDetail::showRun() {
    clear(runRows_);
    const auto& last = model_->lastRun.get();
    // A stored run takes precedence; the live steps are used only while lastRun is empty.
    const auto& steps = last ? last->steps : model_->liveSteps.get();
    if (model_->running.get()) {
        auto* running = new QLabel(T("Running…"));
        running->setObjectName("script-running");
        running->setStyleSheet("font-weight:600;");
        runRows_->addWidget(running);
    } else if (last) {
        runRows_->addWidget(summaryCard(*last));
    } else if (steps.empty()) {
        auto* empty = StudioWidgets::emptyState("play.circle", T("Not run yet"),
                                                T("Press Ctrl+Return to run the script. Each step shows its result, its duration and what it changed."));
        empty->setObjectName("script-not-run");
        runRows_->addWidget(empty);
        // The page ends here without the closing stretch, which leaves the empty state the height
        // of the pane.
        return;
    }
    for (const auto& step : steps) {
        auto* block = new QWidget;
        block->setObjectName(QString("script-step-%1").arg(step.index));
        auto* lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 3, 0, 3);
        lines->setSpacing(4);
        auto* first = new QHBoxLayout;
        auto* mark = new QLabel(step.succeeded ? QString::fromUtf8("✓") : QString::fromUtf8("✕"));
        mark->setAccessibleName(step.succeeded ? T("Succeeded") : T("Failed"));
        mark->setStyleSheet(QString("color:%1;").arg(css(step.succeeded ? P::success() : P::danger())));
        first->addWidget(mark, 0, Qt::AlignTop);
        // The number shown is the step's line in the script, while step.index identifies the step
        // for its object name and its fold. The two need not be equal.
        auto* number = new QLabel(QString::number(step.line));
        number->setAccessibleName(q(AT("line %d", {static_cast<long long>(step.line)})));
        number->setFixedWidth(18);
        number->setAlignment(Qt::AlignRight);
        number->setStyleSheet(QString("font-family:'%1';font-size:10.5pt;color:%2;").arg(monoFamily(), css(P::textTertiary())));
        first->addWidget(number, 0, Qt::AlignTop);
        // The open state is looked up by step index, so a fold stays open when another step
        // arrives and the rows are made anew.
        const bool open = expanded_.contains(step.index);
        // A closed step has its command on one cut line; an open one has it wrapped in full.
        QLabel* text = open ? wrapped(q(step.text)) : new CutLine(q(step.text));
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setStyleSheet(QString("font-family:'%1';font-size:11.5pt;").arg(monoFamily()));
        first->addWidget(text, 1);
        auto* duration = new QLabel(q(StudioFormat::milliseconds(step.durationMs)));
        duration->setStyleSheet(QString("font-size:10.5pt;color:%1;").arg(css(P::textTertiary())));
        first->addWidget(duration, 0, Qt::AlignTop);
        lines->addLayout(first);
        // The error code, when there is one, follows the summary after three spaces. The summary
        // of a failed step also gets the stronger text colour.
        auto* summary = wrapped(q(step.summary) + (step.errorCode ? "   " + q(*step.errorCode) : QString()));
        summary->setContentsMargins(40, 0, 0, 0);
        summary->setStyleSheet(QString("font-size:11pt;color:%1;").arg(css(step.succeeded ? P::textSecondary() : P::textPrimary())));
        lines->addWidget(summary);
        // Only a step with output gets a fold. Its cell changes are listed under the same fold,
        // above the output.
        if (step.output) {
            auto* toggle = new QPushButton(DiduzUI::symbolIcon(open ? "chevron.down" : "chevron.right"),
                                           open ? T("Hide output") : T("Show output"));
            toggle->setIconSize(QSize(11, 11));
            DiduzUI::setAccessibleFold(*toggle, open);
            toggle->setFlat(true);
            toggle->setStyleSheet(QString("QPushButton{text-align:left;margin-left:40px;color:%1;}").arg(css(P::accentText())));
            // The index is captured by value, because step refers into a list that the model may
            // have replaced by the time of the click.
            connect(toggle, &QPushButton::clicked, this, [this, index = step.index] {
                // erase() returns the number of entries removed. On the first click it is 0 and
                // the index is inserted; on the second it is 1 and the step stays closed.
                if (!expanded_.erase(index)) expanded_.insert(index);
                // The rebuild clears the row this button stands in, so it is queued until the
                // click has been delivered. A call still queued when the view is destroyed is
                // dropped with it.
                QMetaObject::invokeMethod(this, [this] { showRun(); }, Qt::QueuedConnection);
            });
            lines->addWidget(toggle);
            if (open) {
                QString body;
                // One line per cell follows the heading: where "A1", before "1" and after "2" give
                // "A1  1 → 2".
                if (step.changes && !step.changes->isEmpty()) {
                    body += q(ConsoleTexts::changeHeading(*step.changes, false)) + "\n";
                    for (const auto& c : ConsoleTexts::cellLines(*step.changes))
                        body += q(c.where + "  " + c.before + " → " + c.after) + "\n";
                }
                body += q(ConsoleTexts::outputText(*step.output));
                auto* json = wrapped(body);
                json->setTextInteractionFlags(Qt::TextSelectableByMouse);
                json->setStyleSheet(QString("margin-left:40px;padding:8px;background:%1;border-radius:6px;font-family:'%2';font-size:11pt;")
                                        .arg(css(P::surface()), monoFamily()));
                lines->addWidget(json);
            }
        }
        runRows_->addWidget(block);
    }
    // Takes up the spare height, so a few steps stay at the top and are not spread over the pane.
    runRows_->addStretch();
}

// Refreshes the count in the tab, then refills the list in the model's order.
void ScriptDetail::showHistory() {
    showTabs();
    history_->clear();
    for (const auto& r : model_->runs.get()) {
        // Each item has two lines: mark, date, duration and mode on the first, the run's message
        // on the second.
        auto* item = new QListWidgetItem(symbol(r.outcome) + "  " + q(dateText(r.startedAt)) + "  ·  " +
                                         q(StudioFormat::milliseconds(r.durationMs)) + "  ·  " + q(modeText(r)) + "\n" + q(r.message));
        item->setForeground(StudioWidgets::color(tint(r.outcome)));
        history_->addItem(item);
    }
    history_->setVisible(!model_->runs.get().empty());
    historyEmpty_->setVisible(model_->runs.get().empty());
}

// Refreshes the count in the tab, then makes one row for each saved state, with its name, date,
// the start of its source and a Restore button.
void ScriptDetail::showVersions() {
    showTabs();
    clear(versionRows_);
    int n = 0;
    for (const auto& v : model_->versions.get()) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        auto* text = new QVBoxLayout;
        auto* when = new QLabel(q(v.script.name) + "  ·  " + q(dateText(v.savedAt)));
        when->setStyleSheet("font-weight:600;");
        text->addWidget(when);
        QStringList source = q(v.script.source).split('\n');
        // A preview of at most three lines. mid() returns what there is when the source is
        // shorter.
        auto* lines = new QLabel(source.mid(0, 3).join('\n'));
        lines->setStyleSheet(QString("font-family:'%1';font-size:11pt;color:%2;").arg(monoFamily(), css(P::textSecondary())));
        text->addWidget(lines);
        line->addLayout(text, 1);
        auto* restore = new QPushButton(T("Restore"));
        // Numbered from 1 in the order shown. The counter also tells, after the loop, whether
        // there was any version at all.
        restore->setObjectName(QString("script-restore-%1").arg(++n));
        // The button keeps its own copy of the version, so it does not depend on the model's list
        // staying unchanged until the click.
        connect(restore, &QPushButton::clicked, this, [this, v] { model_->restore(v, host_); });
        line->addWidget(restore, 0, Qt::AlignTop);
        versionRows_->addWidget(row);
    }
    if (n == 0) {
        auto* empty = StudioWidgets::emptyState("clock", T("No earlier version"),
                                                T("Each time you save a change, the previous state of the script is kept here with its date."));
        empty->setObjectName("script-versions-empty");
        versionRows_->addWidget(empty);
        return;
    }
    versionRows_->addStretch();
}

}  // namespace FeatureAutomation
