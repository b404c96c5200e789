// The schedule consent sheet: what an install or re-approval would put in place, asked before anything
// is written.

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "FeatureAutomation/Schedule/ScheduleTexts.hpp"
#include "FeatureAutomation/Views/Workflows/ScheduleView.hpp"
#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace DA = DiduzAutomation;
namespace T = DiduzUI::ZELK::Tokens;
namespace WS = WorkflowSchedule;
using namespace WorkflowKit;

namespace {

QLabel* paragraph(const std::string& text, double points, const DiduzUI::ZELK::Token& tint, QWidget* parent) {
    auto* l = label(text, points, tint, false, parent);
    l->setWordWrap(true);
    return l;
}

// Shows the entries of one access kind and skips the others, so build() passes the same vector
// twice, once for reads and once for writes. The count covers the rows shown, not the vector: with
// two reads and no write, the second list says that there is no file although the vector has two
// entries.
QWidget* accessList(const std::string& title, const std::vector<DA::WorkflowFileAccess>& entries, DA::FileAccess access,
                    std::string_view symbol, const DiduzUI::ZELK::Token& tint, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setAccessibleName(qs(title));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(heading(title, box));
    int count = 0;
    for (const auto& e : entries) {
        if (e.access != access) continue;
        ++count;
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* icon = new QLabel(box);
        icon->setPixmap(symbolPixmap(symbol, tint, 11));
        icon->setFixedWidth(14);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto* path = label(homeShortened(e.path), 11.5, T::textPrimary, false, box);
        path->setStyleSheet(QStringLiteral("QLabel { font-family: monospace; font-size: 11pt; color: %1; }").arg(css(T::textPrimary)));
        path->setTextInteractionFlags(Qt::TextSelectableByMouse);
        path->setWordWrap(true);
        // The cap is two text lines plus 10 pixels, so a line spacing of 17 allows 44. A very long
        // path then cannot take the room of the other rows.
        path->setMaximumHeight(path->fontMetrics().lineSpacing() * 2 + 10);
        row->addWidget(path, 1);
        if (e.isDynamic) row->addWidget(chip(AT("decided while running"), T::textSecondary, false, box));
        v->addLayout(row);
    }
    if (count == 0) v->addWidget(label(AT("No file."), 12, T::textTertiary, false, box));
    return box;
}

}  // namespace

// The request should be in the model before the sheet is constructed: refresh() returns at once
// without one and would leave the sheet without a layout.
ScheduleConsentDialog::ScheduleConsentDialog(std::shared_ptr<AutomationModel> model, QWidget* parent) : QDialog(parent), model_(std::move(model)) {
    setObjectName("automation-schedule-consent");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(560);
    setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(css(T::surface)));
    refresh();
}

// Works on a snapshot: the sheet is rebuilt only when the request or the working flag differs from
// what it shows now. The layout() test forces the first build, when a request could equal the
// default-constructed shown_. Without a request the old content stays as it is, because closing
// the sheet is left to its owner.
void ScheduleConsentDialog::refresh() {
    if (!model_->scheduleRequest) return;
    if (layout() && *model_->scheduleRequest == shown_ && working_ == model_->scheduleWorking) return;
    shown_ = *model_->scheduleRequest;
    working_ = model_->scheduleWorking;
    // The old layout has to go first, since build() sets a new one on the dialog and Qt refuses a
    // second layout on the same widget.
    clearLayout(this);
    build();
}

// Reads only shown_ and working_, not the model, so that the sheet shows exactly what refresh()
// compares next time. The header and footer stay in place and the part between them scrolls.
void ScheduleConsentDialog::build() {
    const bool install = shown_.kind == ScheduleRequest::Kind::install;
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(16, 16, 16, 16);
    h->setSpacing(12);
    h->addWidget(iconTile("calendar.badge.clock", T::warning, 38, header), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* title = label(AT(install ? "Schedule “%@”?" : "Approve the schedule of “%@” again?", {shown_.workflowName}), 15, T::textPrimary, true, header);
    title->setObjectName("automation-schedule-consent-title");
    title->setWordWrap(true);
    // The window is named by its question, which a screen reader says when the sheet opens.
    setWindowTitle(title->text());
    titles->addWidget(title);
    titles->addWidget(label(WS::describe(shown_.spec), 12, T::textSecondary, false, header));
    h->addLayout(titles, 1);
    v->addWidget(header);
    v->addWidget(hairline(false, this));

    auto* body = new QWidget;
    auto* bv = new QVBoxLayout(body);
    bv->setContentsMargins(16, 16, 16, 16);
    bv->setSpacing(12);
    bv->addWidget(paragraph(AT("This installs a systemd timer of your user that runs this workflow at the times above while you are logged in, even when Zelk Vedur is closed, with access to every file your account can read and write."),
                            12, T::textPrimary, body));
    bv->addWidget(paragraph(AT("It runs only this exact version of the workflow; if the workflow file changes it will refuse to run until you approve it again."), 12,
                            T::textPrimary, body));
    bv->addWidget(accessList(AT("It reads"), shown_.accesses, DA::FileAccess::read, "arrow.down.doc", T::accent, body));
    bv->addWidget(accessList(AT("It writes"), shown_.accesses, DA::FileAccess::write, "arrow.up.doc.fill", T::warning, body));
    bv->addWidget(paragraph(AT("These are the locations the workflow names today. The scheduled command is not limited to them."), 11.5, T::textTertiary, body));
    bv->addWidget(heading(AT("Command"), body));
    // The text comes from the arguments held in the request, so the command on the sheet is the
    // one being asked about and not one put together again here.
    auto* command = ScheduleCards::commandText(WS::commandLine(shown_.arguments), T::textSecondary, false, body);
    command->setObjectName("automation-schedule-consent-command");
    bv->addWidget(command);
    bv->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    scroll->setMaximumHeight(380);
    body->adjustSize();
    // The sheet fits short content and scrolls long content. A body 250 high gives a minimum of
    // 250, while one 900 high gives 380, which is also the maximum set above, so the area is then
    // fixed. adjustSize() comes first so that the hint is read from a body that has been laid out.
    scroll->setMinimumHeight(std::min(380, body->sizeHint().height()));
    v->addWidget(scroll);
    v->addWidget(hairline(false, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    auto* cancel = new QPushButton(qs(AT("Cancel")), this);
    cancel->setObjectName("automation-schedule-cancel");
    // Push buttons in a dialog are auto-default unless told otherwise, and QDialog would let
    // Return press one of them. Both footer buttons switch this off.
    cancel->setAutoDefault(false);
    cancel->setEnabled(!working_);
    connect(cancel, &QPushButton::clicked, this, &ScheduleConsentDialog::reject);
    footer->addWidget(cancel);
    footer->addStretch(1);
    if (working_) {
        auto* progress = new QProgressBar(this);
        progress->setObjectName("automation-schedule-progress");
        // Equal bounds make the bar a busy indicator, as no progress figure is available.
        progress->setRange(0, 0);
        progress->setFixedWidth(120);
        progress->setTextVisible(false);
        footer->addWidget(label(AT(install ? "Installing…" : "Reinstalling…"), 12, T::textSecondary, false, this));
        footer->addWidget(progress);
    }
    auto* confirm = new QPushButton(qs(AT(install ? "Install schedule" : "Approve and reinstall")), this);
    confirm->setObjectName("automation-schedule-confirm");
    confirm->setAutoDefault(false);
    confirm->setDefault(false);
    // Disabled along with Cancel while the model works, so the same request cannot be confirmed
    // twice from a rebuilt sheet.
    confirm->setEnabled(!working_);
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
                                          "QPushButton:disabled { background: %2; color: %3; }")
                               .arg(css(T::accentFill), css(T::surfaceRaised), css(T::textDisabled)));
    auto model = model_;
    // Confirming changes the model, and the refresh() that follows can clear this layout with the
    // button still inside its click. The call is therefore queued, and it captures the model
    // rather than the dialog, which may be gone by the time it runs.
    connect(confirm, &QPushButton::clicked, this, [model] {
        QMetaObject::invokeMethod(qApp, [model] { model->confirmScheduleRequest(); }, Qt::QueuedConnection);
    });
    footer->addWidget(confirm);
    v->addLayout(footer);
}

// Cancel, Escape and closing the window all come through here, so the working check holds for each
// of them.
void ScheduleConsentDialog::reject() {
    // While the backend works the sheet stays: its outcome arrives in the notice bar right after.
    if (working_) return;
    // The sheet is presented while the model holds a request, so hiding the dialog without
    // dropping the request would leave it standing.
    model_->cancelScheduleRequest();
    QDialog::reject();
}

void ScheduleConsentDialog::keyPressEvent(QKeyEvent* event) {
    // Return never confirms: installing takes a click on the button itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting the event ends it here, before QDialog looks for a default button and before a
        // parent sees it. Other keys go on to QDialog, which turns Escape into reject().
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace FeatureAutomation
