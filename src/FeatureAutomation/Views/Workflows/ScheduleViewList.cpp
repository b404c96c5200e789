// The installed schedules card of the Schedule tab and the card style every card of the tab shares.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QDBusMessage>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureAutomation/Schedule/ScheduleTexts.hpp"
#include "FeatureAutomation/Views/Workflows/ScheduleView.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation::ScheduleCards {

namespace T = DiduzUI::ZELK::Tokens;
namespace WS = WorkflowSchedule;
using namespace WorkflowKit;

namespace {

// Runs the function from the event loop, after the current signal handler has returned. The model
// calls made this way can rebuild the tab and delete the very button that was clicked, so callers
// capture the model and plain values, never a widget of the row.
void later(std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); }

// Holds string literals, which live as long as the program, so a Look can be copied and replaced
// freely. The label and detail are translated only where they are shown, through AT().
struct Look {
    const char* glyph;
    DiduzUI::ZELK::Token tint;
    const char* label;
    const char* detail;  // may be null
};

// The switch has no default, so a compiler can point out a state added later without a look. The
// return after it covers a value outside the enumeration.
Look lookOf(ScheduleState state) {
    switch (state) {
        case ScheduleState::active: return {"\u2714", T::success, "Active", nullptr};
        case ScheduleState::needsReapproval:
            return {"\u26A0", T::warning, "Needs your approval",
                    "The workflow changed after you approved this schedule. It will not run until you approve it again."};
        case ScheduleState::unpinned:
            return {"\u26A0", T::warning, "Not pinned",
                    "This schedule was installed by an earlier version: it runs whatever its workflow file contains. Approve it again to tie it to the workflow as it is now."};
        case ScheduleState::workflowMissing:
            return {"?", T::danger, "Workflow missing",
                    "The workflow of this schedule is no longer in your library. The schedule fails each time it starts."};
    }
    return {"?", T::danger, "Workflow missing", nullptr};
}

QPushButton* small(const std::string& text, QWidget* parent) {
    auto* b = new QPushButton(qs(text), parent);
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("QPushButton { font-size: 11pt; padding: 2px 8px; }"));
    return b;
}

QLabel* wrapped(const std::string& text, double points, const DiduzUI::ZELK::Token& tint, QWidget* parent) {
    auto* l = label(text, points, tint, false, parent);
    l->setWordWrap(true);
    return l;
}

// Builds one row from the model as it is now. Nothing in the row updates itself: a change of
// state, report or working flag shows only after the tab is rebuilt.
QWidget* row(const std::shared_ptr<AutomationModel>& model, const InstalledSchedule& s, QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName(qs("automation-schedule-row-" + s.workflowID.string()));
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 2, 0, 2);
    v->setSpacing(6);
    const ScheduleState state = model->scheduleState(s);
    Look look = lookOf(state);
    // The state judges the schedule by its files. When they are in order but the schedule does not
    // run now, the look is replaced as a whole, so the glyph, chip and explanation change
    // together.
    if (state == ScheduleState::active && !model->scheduleRunsNow(s))
        look = {"\u26A0", T::warning, "Not active",
                "No service manager of your user is running: the timer and its service were written but are not active. "
                "They take effect at your next login."};

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    auto* glyph = label(look.glyph, 13, look.tint, true, w);
    DiduzUI::hideFromAccessibility(*glyph);  // the chip beside it says the state in words
    top->addWidget(glyph);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(label(model->workflowName(s.workflowID), 12.5, T::textPrimary, true, w));
    // A schedule without a readable spec is still listed, with its label in place of the times.
    names->addWidget(label(s.spec ? WS::describe(*s.spec) : s.label, 11, T::textSecondary, false, w));
    top->addLayout(names);
    top->addWidget(chip(AT(look.label), look.tint, false, w));
    // What the user's manager says of the timer, beside what the files say.
    if (s.enablement && *s.enablement != "enabled")
        top->addWidget(chip(AT("systemd: %@", {*s.enablement}), T::warning, false, w));
    top->addStretch(1);
    v->addLayout(top);
    // The row's actions on a line of their own, so that long names and labels keep their room.
    auto* buttons = new QHBoxLayout;
    // Filled here but added to the column only at the end of the function, so the buttons stand
    // below the reports and the log.
    buttons->setSpacing(6);
    buttons->addSpacing(26);
    // Approval is offered only where a workflow exists that can be tied to the schedule again.
    // With a missing workflow the row keeps just the other two buttons.
    if (state == ScheduleState::needsReapproval || state == ScheduleState::unpinned) {
        auto* again = small(AT("Approve again…"), w);
        again->setObjectName("automation-schedule-reapprove");
        // The click only places a request in the model, and the consent sheet still asks before
        // anything is installed. The schedule is captured by value because the model's list may be
        // replaced before the queued call runs.
        QObject::connect(again, &QPushButton::clicked, w, [model, s] { later([model, s] { model->requestScheduleReapproval(s); }); });
        buttons->addWidget(again);
    }
    auto* show = small(AT("Show in File Manager"), w);
    show->setToolTip(qs(AT("Opens the folder of the schedule's timer with the file selected.")));
    // Called directly rather than queued, because it does not touch the model and so cannot cause
    // a rebuild under the button.
    QObject::connect(show, &QPushButton::clicked, w, [timer = s.timer] { reveal(timer); });
    buttons->addWidget(show);
    auto* remove = small(AT("Remove schedule"), w);
    remove->setObjectName("automation-schedule-remove");
    remove->setToolTip(qs(AT("Stops the schedule and deletes its timer and service. The workflow stays in your library.")));
    remove->setEnabled(!model->scheduleWorking);
    QObject::connect(remove, &QPushButton::clicked, w, [model, id = s.workflowID] { later([model, id] { model->uninstallSchedule(id); }); });
    buttons->addWidget(remove);
    buttons->addStretch(1);

    if (look.detail) v->addWidget(wrapped(AT(look.detail), 11.5, T::textSecondary, w));
    if (s.problem) v->addWidget(wrapped(*s.problem, 11.5, T::danger, w));
    const auto it = model->scheduleReports.find(s.label);
    // Reports are keyed by the schedule's label, not by the workflow's ID. A schedule without a
    // report gets an empty one, and the run, error and log parts below then drop out by
    // themselves.
    const ScheduleReport report = it == model->scheduleReports.end() ? ScheduleReport{} : it->second;
    if (!report.runs.empty()) {
        const auto& run = report.runs.front();
        // Only a succeeded run gets the check mark, so any other status shows the cross in the
        // danger colour.
        const bool ok = run.status == DiduzAutomation::RunStatus::succeeded;
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(label(ok ? "\u2714" : "\u2716", 10, ok ? T::success : T::danger, false, w), 0, Qt::AlignTop);
        auto* text = wrapped(AT("Last recorded run of this workflow: %@ — %@", {Auto::dateTime(run.startedAt), run.message}), 11.5, T::textSecondary, w);
        text->setObjectName("automation-schedule-last-run");
        line->addWidget(text, 1);
        v->addLayout(line);
    }
    // Independent of the recorded run above: a start can fail before the workflow records
    // anything, so a row may show an older successful run together with this error.
    if (report.lastError) {
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        auto* mark = label("\u26A0", 10, T::danger, false, w);
        DiduzUI::hideFromAccessibility(*mark);
        line->addWidget(mark, 0, Qt::AlignTop);
        auto* text = wrapped(AT("Last scheduled start did not succeed: %@", {*report.lastError}), 11.5, T::textPrimary, w);
        text->setObjectName("automation-schedule-last-error");
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(text, 1);
        v->addLayout(line);
    }
    if (!report.logLines.empty()) {
        auto* toggle = new QToolButton(w);
        toggle->setObjectName("automation-schedule-log-toggle");
        toggle->setText(qs(AT("End of the schedule's log")));
        toggle->setCheckable(true);
        toggle->setArrowType(Qt::RightArrow);
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setStyleSheet(QStringLiteral("QToolButton { border: none; color: %1; font-size: 11.5pt; }").arg(css(T::textSecondary)));
        v->addWidget(toggle);
        auto* body = new QWidget(w);
        body->setObjectName("automation-schedule-log");
        auto* bv = new QVBoxLayout(body);
        bv->setContentsMargins(0, 0, 0, 0);
        std::string joined;
        // The line break goes before each line once there is some text, so "a" and "b" become two
        // lines with no trailing break. Empty lines at the start vanish, because the text is still
        // empty after them.
        for (const auto& l : report.logLines) joined += (joined.empty() ? "" : "\n") + l;
        auto* log = label(joined, 10.5, T::textSecondary, false, body);
        log->setTextInteractionFlags(Qt::TextSelectableByMouse);
        log->setWordWrap(true);
        log->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; font-size: 10.5pt; color: %1; background: %2; border-radius: 8px; padding: 8px; }")
                               .arg(css(T::textSecondary), css(T::canvas)));
        bv->addWidget(log);
        if (s.log) {
            auto* showLog = small(AT("Show the log in File Manager"), body);
            QObject::connect(showLog, &QPushButton::clicked, body, [file = *s.log] { reveal(file); });
            bv->addWidget(showLog, 0, Qt::AlignLeft);
        }
        // Collapsed on each build: the view keeps no state, so an open log closes again when the
        // tab is rebuilt.
        body->setVisible(false);
        // The body is the context object, so the connection ends with it. The toggle is a child of
        // the same row and is deleted along with it.
        QObject::connect(toggle, &QToolButton::toggled, body, [toggle, body](bool open) {
            body->setVisible(open);
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        });
        v->addWidget(body);
    }
    v->addLayout(buttons);
    return w;
}

}  // namespace

// Returns the frame and hands its layout back through column, which the caller fills. The frame
// owns the layout, and the parent owns the frame.
QFrame* card(QWidget* parent, QVBoxLayout*& column) {
    auto* f = new QFrame(parent);
    // Styled by a property, so that a card can carry an identifier of its own as its object name.
    f->setProperty("scheduleCard", true);
    // QLabel derives from QFrame, so a plain QFrame selector would draw this outline around the
    // labels inside the card as well. The property is set before the style sheet, so that the
    // selector matches when the style is applied.
    f->setStyleSheet(QStringLiteral("QFrame[scheduleCard=\"true\"] { background: %1; border: 1px solid %2; border-radius: 14px; }")
                         .arg(css(T::surface), css(T::hairline)));
    column = new QVBoxLayout(f);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    return f;
}

namespace {

// Keeps its height at what its wrapped text needs for the width it is given.
class CommandText final : public QPlainTextEdit {
  public:
    using QPlainTextEdit::QPlainTextEdit;
    // Must equal the padding in the style sheet and be set before fit(), which adds it to the
    // height twice, for top and bottom.
    int padding = 0;

  protected:
    // The base class goes first so that the viewport already has its new width when fit()
    // measures. Setting the height brings another resize event, which finds the height right and
    // ends the cycle.
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        fit();
    }

  public:
    // Measures with font metrics because the document of a QPlainTextEdit reports its height in
    // lines, not pixels. For wrapped text 45 high, a document margin of 4 and a padding of 6, the
    // height is 45 + 8 + 12 + 4 = 69.
    void fit() {
        // The floor of 80 keeps the measurement usable before the first layout, when the viewport
        // may be narrower than its margins.
        const int width = std::max(80, viewport()->width() - 2 * static_cast<int>(document()->documentMargin()));
        const QRect needed = fontMetrics().boundingRect(QRect(0, 0, width, 100'000), Qt::TextWrapAnywhere, toPlainText());
        const int height = needed.height() + 2 * static_cast<int>(document()->documentMargin()) + 2 * padding + 4;
        if (height != this->height()) setFixedHeight(height);
    }
};

}  // namespace

QWidget* commandText(const std::string& command, const DiduzUI::ZELK::Token& tint, bool boxed, QWidget* parent) {
    auto* text = new CommandText(qs(command), parent);
    text->padding = boxed ? 6 : 0;
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Has to agree with the wrap flag used in fit(), or the measured number of lines would differ
    // from the one displayed.
    text->setWordWrapMode(QTextOption::WrapAnywhere);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height follows the text, so there is nothing to scroll, and a bar that appeared would
    // narrow the viewport and change the wrapping.
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setFrameShape(QFrame::NoFrame);
    text->setStyleSheet(QStringLiteral("QPlainTextEdit { font-family: monospace; font-size: 11pt; color: %1; background: %2; border-radius: 8px; padding: %3px; }")
                            .arg(css(tint), boxed ? css(T::canvas) : QStringLiteral("transparent"))
                            .arg(text->padding));
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A first height for whatever width the widget has before layout. The resize event corrects it
    // once the real width is known.
    text->fit();
    return text;
}

// Lists the schedules in the order the model holds them. With an empty list the loop adds nothing
// and the note stands alone.
QWidget* installedList(const std::shared_ptr<AutomationModel>& model, QWidget* parent) {
    QVBoxLayout* v = nullptr;
    auto* c = card(parent, v);
    c->setAccessibleName(qs(AT("Installed schedules")));
    v->addWidget(heading(AT("Installed schedules"), c));
    if (model->installedSchedules.empty()) v->addWidget(label(AT("No schedule is installed."), 12, T::textTertiary, false, c));
    for (const auto& s : model->installedSchedules) v->addWidget(row(model, s, c));
    return c;
}

void reveal(const std::filesystem::path& file) {
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The ShowItems method takes a list of URIs and a startup ID, so the path is turned into a
    // file URL first.
    call.setArguments({QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()}, QString()});
    // Fire and forget: without a file manager on the bus nothing happens.
    QDBusConnection::sessionBus().asyncCall(call, 5'000);
}

}  // namespace FeatureAutomation::ScheduleCards
