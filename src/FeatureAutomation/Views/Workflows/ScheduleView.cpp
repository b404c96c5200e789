/*
 * Draws the schedule pane as one scrollable column built from the model, and rebuilds it as a
 * whole instead of updating single widgets. A refresh condenses what the pane shows into a text
 * key and replaces the content when that key differs from the last one; the consent dialog is
 * matched to the model's pending request separately. Controls write the plan into the model and
 * leave their own dependants alone, so a new frequency or day shows up through the next refresh.
 * Actions that copy, install or remove are queued, because a rebuild destroys the button that was
 * clicked.
 */
#include "FeatureAutomation/Views/Workflows/ScheduleView.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeatureAutomation/Schedule/ScheduleTexts.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace T = DiduzUI::ZELK::Tokens;
namespace WS = WorkflowSchedule;
namespace fs = std::filesystem;
using namespace WorkflowKit;
using Kind = ScheduleSpec::Kind;

namespace {

// Runs f on a later turn of the event loop, after the signal handler that queued it has returned.
// The call is tied to the application object and not to the view, so it runs even if the view is
// gone by then: capture the model's shared pointer and plain values, not this or a widget.
void later(std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f), Qt::QueuedConnection); }

QLabel* wrapped(const std::string& text, double points, const DiduzUI::ZELK::Token& tint, QWidget* parent, bool bold = false) {
    auto* l = label(text, points, tint, bold, parent);
    l->setWordWrap(true);
    return l;
}

// Radius and font follow from the size: 34 gives a corner radius of 8 px (integer division by 4)
// and a character of about 14.2 pt.
QLabel* tile(const std::string& glyph, const DiduzUI::ZELK::Token& tint, int size, QWidget* parent) {
    auto* t = new QLabel(qs(glyph), parent);
    t->setFixedSize(size, size);
    t->setAlignment(Qt::AlignCenter);
    t->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: %3px; font-size: %4pt; }")
                         .arg(css(tint, 0.14), css(tint))
                         .arg(size / 4)
                         .arg(size / 2.4));
    // A picture drawn with a character: a screen reader would read the character out.
    DiduzUI::hideFromAccessibility(*t);
    return t;
}

QPushButton* button(const std::string& text, bool prominent, QWidget* parent) {
    auto* b = new QPushButton(qs(text), parent);
    // In a dialog a push button is auto-default, and Enter pressed elsewhere could then trigger
    // it; these buttons act only when they are pressed themselves.
    b->setAutoDefault(false);
    if (prominent)
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
                                        "QPushButton:disabled { background: %2; color: %3; }")
                             .arg(css(T::accentFill), css(T::surfaceRaised), css(T::textDisabled)));
    return b;
}

// 7 becomes "07" and 30 stays "30". snprintf cuts the text to the buffer, so an unexpectedly long
// number cannot overrun it.
std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// Writes the plan into the model and announces it (the pane rebuilds on the next turn of the loop).
void editPlan(const std::shared_ptr<AutomationModel>& model, const std::function<void(ScheduleSpec&)>& change) {
    // The change is made on a copy so that it can be compared with the current plan: choosing the
    // value already set emits nothing. The model holds the new plan before the signal goes out, so
    // listeners read the new values.
    ScheduleSpec next = model->schedule;
    change(next);
    if (next == model->schedule) return;
    model->schedule = std::move(next);
    model->changed.emit();
}

}  // namespace

ScheduleView::ScheduleView(std::shared_ptr<AutomationModel> model, QWidget* parent) : QScrollArea(parent), model_(std::move(model)) {
    setObjectName("automation-schedule");
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setStyleSheet(QStringLiteral("QScrollArea#automation-schedule { background: %1; }").arg(css(T::canvas)));
    // Must be set before refresh(), which looks the tool up to build the first content.
    toolLookup = [] { return WS::findTool(); };
    refresh();
}

// Deletes the dialog while this view's members still exist; left to Qt's clean-up of child
// objects, it would go only after them. The pointer is null when no dialog is open, and deleting
// null does nothing.
ScheduleView::~ScheduleView() {
    delete consent_;
}

// Only asks the model to read the schedules again; the pane itself redraws when refresh() is next
// called.
void ScheduleView::shown() {
    model_->refreshSchedules();
}

// A fingerprint of the state that rebuild() draws from. Equal keys keep the present widgets, and
// with them focus and scroll position. Whatever a card newly reads from the model must be added
// here too, or the pane goes on showing the old value.
std::string ScheduleView::key(const std::optional<fs::path>& tool) const {
    const auto& m = *model_;
    std::string k = tool ? tool->string() : "-";
    k += std::string(toString(m.selectedSource)) + (m.schedulesLive ? "L" : "l") + (m.scheduleWorking ? "W" : "w");
    if (const Workflow* w = m.workflow()) {
        // Serialising the whole workflow makes an edit to it change the key. If that throws, the
        // id stands in, so selecting another workflow still causes a rebuild.
        try {
            k += w->jsonData(false);
        } catch (const std::exception&) {
            k += w->id.string();
        }
        if (const auto it = m.parameterValues.find(w->id); it != m.parameterValues.end())
            for (const auto& [name, value] : it->second) k += "|" + name + "=" + value;
    }
    // The plan as text: hour 7, minute 30, day 1 and weekday 2 add "7:30d1w2" after the kind. Day
    // and weekdays count whatever the kind is.
    k += "#" + std::string(toString(m.schedule.kind)) + std::to_string(m.schedule.hour) + ":" + std::to_string(m.schedule.minute) + "d" +
         std::to_string(m.schedule.day);
    for (auto d : m.schedule.weekdays) k += "w" + std::to_string(d);
    for (const auto& s : m.installedSchedules) {
        k += "|" + s.label + std::string(toString(m.scheduleState(s))) + s.enablement.value_or("") + s.problem.value_or("");
        // The separator keeps argument boundaries visible: "a", "bc" and "ab", "c" would otherwise
        // both read "abc" and pass for the same schedule.
        for (const auto& a : s.arguments) k += a + "\x1f";
        if (const auto it = m.scheduleReports.find(s.label); it != m.scheduleReports.end()) {
            for (const auto& r : it->second.runs) k += r.id.string();
            for (const auto& l : it->second.logLines) k += l;
            k += it->second.lastError.value_or("");
        }
    }
    return k;
}

// The consent dialog is brought up to date even when the key is unchanged, because the pending
// request is not part of the key.
void ScheduleView::refresh() {
    const auto tool = toolLookup ? toolLookup() : std::nullopt;
    const std::string k = key(tool);
    if (k != key_) {
        // Stored before rebuilding, so a refresh that comes in during the rebuild with the same
        // state does not start a second one.
        key_ = k;
        rebuild(tool);
    }
    refreshConsent();
}

// Keeps the dialog in step with the model's request: no request closes it, a first request creates
// it, and a further call with the request still pending updates the open one.
void ScheduleView::refreshConsent() {
    if (!model_->scheduleRequest) {
        if (consent_) {
            // Hidden at once but deleted later, since this may run from one of the dialog's own
            // signal handlers. Clearing the pointer lets the next request create a new dialog and
            // keeps the destructor from deleting this one twice.
            consent_->hide();
            consent_->deleteLater();
            consent_ = nullptr;
        }
        return;
    }
    if (!consent_) {
        consent_ = new ScheduleConsentDialog(model_, this);
        // open() shows the dialog and returns at once, whereas exec() would hold refresh() in a
        // nested event loop until it closed.
        consent_->open();
        return;
    }
    consent_->refresh();
}

void ScheduleView::rebuild(const std::optional<fs::path>& tool) {
    // The old content goes as a whole (a rebuilt view never keeps widgets of the old one).
    if (content_) content_->deleteLater();
    // Created without a parent; setWidget() at the end takes ownership.
    content_ = new QWidget;
    content_->setObjectName("automation-schedule-content");
    content_->setStyleSheet(QStringLiteral("QWidget#automation-schedule-content { background: %1; }").arg(css(T::canvas)));
    auto* outer = new QHBoxLayout(content_);
    outer->setContentsMargins(16, 16, 16, 16);
    auto* columnHolder = new QWidget(content_);
    columnHolder->setMaximumWidth(760);
    auto* column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    outer->addStretch(1);
    // The weights 1, 100, 1 give the column nearly all the width until it reaches its maximum of
    // 760, after which the two stretches share the rest and centre it. In a 1000 px viewport the
    // margins leave 968, so about 104 remain on each side.
    outer->addWidget(columnHolder, 100);
    outer->addStretch(1);

    // card() sets this pointer to the layout inside the new card; it is null only until that call.
    // The other cards are made the same way.
    QVBoxLayout* cv = nullptr;
    auto* explanation = ScheduleCards::card(columnHolder, cv);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(tile("\u25F7", T::accent, 34, explanation), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(AT("Run a workflow on a schedule"), 14, T::textPrimary, true, explanation));
    texts->addWidget(wrapped(AT("An app that is closed cannot start itself. A schedule is therefore a small entry of your user's systemd (a timer in ~/.config/systemd/user) that runs the Zelk Vedur command-line tool at the chosen times while you are logged in. Nothing is installed until you press Install, and you can remove it here at any time."),
                             12, T::textSecondary, explanation));
    if (!model_->schedulesLive)
        texts->addWidget(wrapped(AT("No service manager of your user is running now: a schedule's files are written and take effect at your next login."), 12,
                                 T::warning, explanation));
    row->addLayout(texts, 1);
    cv->addLayout(row);
    column->addWidget(explanation);

    // Without a selected workflow the pane has only the explanation and the installed schedules.
    // planner() and commandCard() are reached only from here, so they can count on a workflow
    // being selected.
    if (model_->workflow()) {
        if (model_->selectedSource == AutomationModel::Source::library) {
            column->addWidget(planner(tool, columnHolder));
            column->addWidget(commandCard(tool, columnHolder));
        } else {
            column->addWidget(needsLibrary(columnHolder));
        }
    }
    column->addWidget(ScheduleCards::installedList(model_, columnHolder));
    column->addStretch(1);
    // QScrollArea deletes its previous widget right here, ahead of the deferred deletion asked for
    // above. For that reason a rebuild must not run directly inside a signal of a control in the
    // old content.
    setWidget(content_);
}

// Takes the place of the planner and the command for a workflow from outside the library, and
// offers to copy it there.
QWidget* ScheduleView::needsLibrary(QWidget* parent) {
    QVBoxLayout* v = nullptr;
    auto* c = ScheduleCards::card(parent, v);
    c->setObjectName("automation-schedule-needs-library");
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* mark = label("\u24D8", 14, T::accent, false, c);
    DiduzUI::hideFromAccessibility(*mark);
    row->addWidget(mark);
    row->addWidget(wrapped(AT("Only workflows of your library can be scheduled: a scheduled run reads the workflow from a file, and cannot use a workbook that is open."),
                           12, T::textSecondary, c),
                   1);
    row->addSpacing(4);
    auto* copy = button(AT("Copy to my library"), false, c);
    copy->setObjectName("automation-schedule-copy-to-library");
    connect(copy, &QPushButton::clicked, this, [m = model_] {
        later([m] {
            // The workflow is looked up when the queued call runs, so it is the one selected then,
            // and none selected means nothing happens.
            if (const Workflow* w = m->workflow()) {
                // A copy of its own, so the pointer handed to newWorkflow() stays valid whatever
                // that call does to the workflows the model holds.
                const Workflow source = *w;
                m->newWorkflow(AutomationModel::Source::library, &source);
            }
        });
    });
    row->addWidget(copy);
    v->addLayout(row);
    return c;
}

QWidget* ScheduleView::planner(const std::optional<fs::path>&, QWidget* parent) {
    QVBoxLayout* v = nullptr;
    auto* c = ScheduleCards::card(parent, v);
    c->setObjectName("automation-schedule-when");
    v->addWidget(heading(AT("When"), c));
    // A reference into the model, good for reading while the card is built. The handlers outlive
    // this call and therefore capture the shared pointer m instead.
    const ScheduleSpec& plan = model_->schedule;
    const auto m = model_;

    // The segmented picker: one group named by what it chooses, its options its toggle buttons.
    auto* frequency = new AccessibleGroup(c);
    frequency->setObjectName("automation-schedule-frequency");
    frequency->setAccessibleName(qs(AT("Frequency")));
    auto* segments = new QHBoxLayout(frequency);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* kinds = new QHBoxLayout;
    kinds->setSpacing(0);
    auto* group = new QButtonGroup(c);
    group->setExclusive(true);
    const std::pair<Kind, const char*> options[] = {{Kind::daily, "Every day"}, {Kind::weekdays, "On chosen weekdays"}, {Kind::monthly, "Once a month"}};
    for (const auto& [kind, title] : options) {
        auto* b = new QPushButton(qs(AT(title)), frequency);
        b->setCheckable(true);
        // Set before the signal is connected, so showing the current kind does not count as an
        // edit.
        b->setChecked(plan.kind == kind);
        b->setAutoDefault(false);
        // The length is passed along with the data, so the name does not depend on a terminating
        // null character.
        b->setObjectName(QStringLiteral("automation-schedule-kind-%1").arg(QString::fromLatin1(toString(kind).data(), static_cast<int>(toString(kind).size()))));
        b->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 12px; border: 1px solid %1; background: %2; color: %3; }"
                                        "QPushButton:checked { background: %4; color: white; border-color: %4; }")
                             .arg(css(T::hairline), css(T::surface), css(T::textPrimary), css(T::accentFill)));
        group->addButton(b);
        // A click and a screen reader's Toggle both come as the button turning on.
        connect(b, &QPushButton::toggled, this, [m, kind = kind](bool on) {
            // Going from daily to monthly toggles two buttons, one on and one off. Only the one
            // turning on writes the plan, so a choice is a single edit.
            if (on) editPlan(m, [kind](ScheduleSpec& s) { s.kind = kind; });
        });
        segments->addWidget(b);
    }
    kinds->addWidget(frequency);
    kinds->addStretch(1);
    v->addLayout(kinds);

    auto* time = new QHBoxLayout;
    time->setSpacing(12);
    if (plan.kind == Kind::monthly) {
        auto* day = new QSpinBox(c);
        day->setObjectName("automation-schedule-day");
        // Each month has the days 1 to 28, February included, so a monthly schedule with a day
        // from this range skips no month.
        day->setRange(1, 28);
        // Clamped while still 64 bits wide, so the cast to int cannot overflow; a stored 31 is
        // shown as 28.
        day->setValue(static_cast<int>(std::clamp<std::int64_t>(plan.day, 1, 28)));
        day->setPrefix(qs(AT("Day") + " "));
        day->setAccessibleName(qs(AT("Day")));  // its prefix is drawn, not read out: the name says what it counts
        connect(day, &QSpinBox::valueChanged, this, [m](int d) { editPlan(m, [d](ScheduleSpec& s) { s.day = d; }); });
        time->addWidget(day);
    }
    time->addWidget(label(AT("at"), 12, T::textSecondary, false, c));
    const auto picker = [&](const char* name, const char* accessible, std::vector<int> values, std::int64_t current,
                            std::function<void(ScheduleSpec&, int)> set) {
        // A plan may hold a minute outside the five-minute steps. It is added in its place and not
        // rounded: minute 7 gives 00, 05, 07, 10 and so on. A negative value is not added.
        if (std::ranges::find(values, current) == values.end() && current >= 0) {
            values.push_back(static_cast<int>(current));
            std::ranges::sort(values);
        }
        auto* box = new QComboBox(c);
        box->setObjectName(name);
        box->setAccessibleName(qs(AT(accessible)));
        // Heard as "Hour" or "Minute", with the chosen "07" as its value.
        DiduzUI::setAccessiblePickerName(*box);
        // The number travels as the item's data, because the row is not the value: row 2 of the
        // plain minute list is 10.
        for (int n : values) box->addItem(qs(twoDigits(n)), n);
        // findData() returns -1 for a value that is not in the list; the first entry is selected
        // then.
        box->setCurrentIndex(std::max(0, box->findData(static_cast<int>(current))));
        // activated comes only from a choice by the user, so selecting the current entry in code
        // does not write the plan.
        connect(box, &QComboBox::activated, this, [m, box, set](int index) {
            const int n = box->itemData(index).toInt();
            editPlan(m, [&](ScheduleSpec& s) { set(s, n); });
        });
        return box;
    };
    std::vector<int> hours, minutes;
    for (int h = 0; h < 24; ++h) hours.push_back(h);
    for (int mm = 0; mm < 60; mm += 5) minutes.push_back(mm);
    time->addWidget(picker("automation-schedule-hour", "Hour", hours, plan.hour, [](ScheduleSpec& s, int n) { s.hour = n; }));
    time->addWidget(label(":", 12, T::textSecondary, false, c));
    time->addWidget(picker("automation-schedule-minute", "Minute", minutes, plan.minute, [](ScheduleSpec& s, int n) { s.minute = n; }));
    time->addStretch(1);
    v->addLayout(time);

    if (plan.kind == Kind::weekdays) {
        auto* days = new QHBoxLayout;
        days->setSpacing(4);
        for (std::int64_t n : WS::weekdayOrder) {
            const bool chosen = plan.weekdays.contains(n);
            auto* b = new QPushButton(qs(WS::weekdayLabel(n)), c);
            b->setObjectName(QStringLiteral("automation-schedule-weekday-%1").arg(n));
            b->setFixedSize(38, 24);
            b->setCheckable(true);
            b->setChecked(chosen);
            b->setAutoDefault(false);
            b->setAccessibleName(qs(WS::weekdayLabel(n)));
            // The colours are fixed when the button is built, with no rule for the checked state,
            // so a toggled day changes colour with the next rebuild.
            b->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; font-size: 11.5pt; font-weight: 500; background: %1; color: %2; }")
                                 .arg(css(chosen ? T::accentFill : T::surfaceRaised), chosen ? QStringLiteral("white") : css(T::textSecondary)));
            // A screen reader's Toggle flips the button without a click: the plan follows the button's state.
            connect(b, &QPushButton::toggled, this, [m, n](bool on) {
                // The last day can be switched off too. The plan then has no day, and
                // commandCard() shows a note and disables the install button.
                editPlan(m, [n, on](ScheduleSpec& s) {
                    if (on)
                        s.weekdays.insert(n);
                    else
                        s.weekdays.erase(n);
                });
            });
            days->addWidget(b);
        }
        days->addStretch(1);
        v->addLayout(days);
    }
    if (const Workflow* w = model_->workflow(); w && !w->parameters.empty())
        v->addWidget(wrapped(AT("The run uses the parameter values you entered last (press Run once to set them)."), 11.5, T::textTertiary, c));
    return c;
}

// Shows the command for the current plan, what keeps the workflow from running unattended, and the
// install and remove buttons. The tool may be absent: the card is still made, with a note in place
// of a usable install button.
QWidget* ScheduleView::commandCard(const std::optional<fs::path>& tool, QWidget* parent) {
    QVBoxLayout* v = nullptr;
    auto* c = ScheduleCards::card(parent, v);
    c->setObjectName("automation-schedule-command-card");
    const auto args = model_->scheduleArguments(tool);
    // With no arguments there is no command to show, and the card stays empty, without buttons.
    if (!args) return c;
    const std::string command = WS::commandLine(*args);
    auto* head = new QHBoxLayout;
    head->addWidget(heading(AT("Command"), c));
    head->addStretch(1);
    auto* copy = new QPushButton(qs(AT("Copy")), c);
    copy->setObjectName("automation-schedule-copy");
    copy->setAutoDefault(false);
    // Captures the same string that is displayed below, so the clipboard gets exactly the text the
    // user sees.
    connect(copy, &QPushButton::clicked, this, [command] { QApplication::clipboard()->setText(qs(command)); });
    head->addWidget(copy);
    v->addLayout(head);
    auto* text = ScheduleCards::commandText(command, T::textPrimary, true, c);
    text->setObjectName("automation-schedule-command");
    text->setAccessibleName(qs(AT("Command")));
    v->addWidget(text);
    v->addWidget(wrapped(AT("This is exactly what the schedule runs. You can also paste it in a terminal or use it in your own scripts."), 11.5, T::textTertiary, c));
    v->addWidget(wrapped(AT("The long code at the end ties the command to this exact version of the workflow: after any change to the workflow, the command refuses to run until you approve the schedule again."),
                         11.5, T::textTertiary, c));

    const auto problems = model_->scheduleProblems();
    if (!problems.empty()) {
        auto* box = new QFrame(c);
        box->setObjectName("automation-schedule-problems");
        box->setStyleSheet(QStringLiteral("QFrame#automation-schedule-problems { background: %1; border-radius: 8px; }").arg(css(T::warning, 0.10)));
        auto* bv = new QVBoxLayout(box);
        bv->setContentsMargins(8, 8, 8, 8);
        bv->setSpacing(4);
        bv->addWidget(label(AT("As it stands, this workflow cannot run unattended:"), 12, T::textPrimary, true, box));
        // At most four problems are listed to keep the card short; with six, two go unmentioned.
        // Installing depends on the full list, not on the lines shown.
        for (std::size_t i = 0; i < problems.size() && i < 4; ++i) {
            auto* r = new QHBoxLayout;
            r->setSpacing(6);
            auto* mark = label("\u26A0", 10, T::warning, false, box);
            DiduzUI::hideFromAccessibility(*mark);
            r->addWidget(mark, 0, Qt::AlignTop);
            r->addWidget(wrapped(problems[i], 11.5, T::textSecondary, box), 1);
            bv->addLayout(r);
        }
        v->addWidget(box);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Only the weekday kind can lack a day, as the other two do not use the weekday set.
    const bool noDay = model_->schedule.kind == Kind::weekdays && !WS::hasTrigger(model_->schedule);
    // A missing tool is reported first; the note about choosing a day appears only once the tool
    // is found.
    if (!tool) {
        actions->addWidget(wrapped(AT("Installing a schedule needs the command-line tool zelk-sheet, which is installed beside Zelk Vedur."), 12, T::textSecondary, c),
                           1);
    } else if (noDay) {
        auto* note = label(AT("Choose at least one day."), 12, T::warning, false, c);
        note->setObjectName("automation-schedule-choose-day");
        actions->addWidget(note);
    }
    actions->addStretch(1);
    const auto m = model_;
    const bool installed = model_->scheduleIsInstalled();
    if (installed) {
        auto* remove = button(AT("Remove schedule"), false, c);
        remove->setObjectName("automation-remove-schedule");
        remove->setEnabled(!model_->scheduleWorking);
        // The id is copied when the card is built, so the removal applies to the workflow shown
        // here even if the selection changes before the queued call runs.
        const Platform::Uuid id = model_->workflow()->id;
        connect(remove, &QPushButton::clicked, this, [m, id] { later([m, id] { m->uninstallSchedule(id); }); });
        actions->addWidget(remove);
    }
    auto* install = button(AT(installed ? "Update schedule" : "Install schedule"), true, c);
    install->setObjectName("automation-install-schedule");
    // All four must hold: a tool, no problems, a day where one is needed, and no schedule
    // operation in progress. The working flag is part of the key, so the button is rebuilt when it
    // flips.
    install->setEnabled(tool && problems.empty() && !noDay && !model_->scheduleWorking);
    connect(install, &QPushButton::clicked, this, [this, m] {
        // Looked up again at the click, since the tool may have been moved or removed after the
        // card was built. This happens before queuing, while the view surely exists; the queued
        // call gets only the model and the result.
        const auto again = toolLookup ? toolLookup() : std::nullopt;
        later([m, again] { m->requestScheduleInstall(again); });
    });
    actions->addWidget(install);
    v->addLayout(actions);
    return c;
}

}  // namespace FeatureAutomation
