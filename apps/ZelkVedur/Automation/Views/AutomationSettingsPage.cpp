/*
 * Builds a settings page over a shared service and keeps its widgets in step with that service.
 * User actions call the service, hand any returned future to follow(), and then call refresh(),
 * which is the one place where the service's state is copied into the widgets. The future matters
 * because the state can still change after the call returns: a short timer watches the pending
 * futures and refreshes again when one completes. A slower timer runs only while the page is
 * visible. Without a service the constructor stops early, and refresh() does nothing.
 */
#include "Automation/Views/AutomationSettingsPage.hpp"

#include <chrono>

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>


#include "FeatureAutomation/Tokens/TokenTexts.hpp"
#include "FeatureAutomation/Views/APISettingsSections.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "DiduzAPIHost/AutomationAPIService.hpp"

namespace ZelkVedur::Automation {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
using FeatureAutomation::StudioWidgets::note;

}  // namespace

AutomationSettingsPage::AutomationSettingsPage(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
                                               std::function<void()> openStudio, std::function<std::shared_future<void>()> stopNow,
                                               QString problem)
    : service_(std::move(service)), stopNow_(std::move(stopNow)) {
    setObjectName("automation-settings");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);

    // Widgets and nested layouts are made without a parent; adding them to the layouts of the page
    // or of this box hands them over, so they are deleted with the page.
    auto* api = new QGroupBox("Server");
    auto* form = new QVBoxLayout(api);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    statusLabel_ = new FeatureAutomation::StudioWidgets::ServerStatusLabel;
    statusRow->addWidget(statusLabel_);
    status_ = new QLabel;
    status_->setObjectName("api-status");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    statusRow->addWidget(status_, 1);
    kill_ = new QPushButton("Stop Now");
    kill_->setObjectName("settings-kill-switch");
    kill_->setToolTip("Kill switch: drop every connection, close the listener, cancel running jobs and turn the API off");
    kill_->setAutoDefault(false);
    kill_->setVisible(false);
    statusRow->addWidget(kill_);
    form->addLayout(statusRow);
    problem_ = new QLabel(problem);
    problem_->setObjectName("api-problem");
    // Plain text keeps markup-like characters in a passed-in message literal instead of letting
    // the label interpret them.
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setStyleSheet("color: #c0392b;");
    problem_->setVisible(!problem.isEmpty());
    form->addWidget(problem_);
    column->addWidget(api);
    // Everything below dereferences service_, so the page ends here without one. The members
    // created later, such as port_, enabled_ and sections_, then stay null, which is why refresh()
    // has to return before touching them.
    if (!service_) {
        column->addStretch();
        statusLabel_->setVisible(false);
        status_->setText("The local automation API is not available.");
        return;
    }
    connect(kill_, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, hence the test; the refresh below still
        // runs.
        if (stopNow_) follow(stopNow_());
        refresh();
    });

    portTaken_ = new QWidget;
    portTaken_->setObjectName("settings-port-taken");
    auto* taken = new QVBoxLayout(portTaken_);
    taken->setContentsMargins(0, 0, 0, 0);
    taken->setSpacing(6);
    portTakenText_ = new QLabel;
    portTakenText_->setTextFormat(Qt::PlainText);
    portTakenText_->setWordWrap(true);
    portTakenText_->setStyleSheet("color: #c0392b;");
    taken->addWidget(portTakenText_);
    auto* takenButtons = new QHBoxLayout;
    takenButtons->setSpacing(8);
    useSuggested_ = new QPushButton;
    useSuggested_->setObjectName("settings-use-suggested-port");
    useSuggested_->setAutoDefault(false);
    connect(useSuggested_, &QPushButton::clicked, this, [this] {
        // The suggestion is asked for again at the click, because the one written on the button
        // dates from the last refresh and may be gone by now.
        const auto suggested = service_->suggestedPort();
        if (!suggested) return;
        port_->setText(QString::number(*suggested));
        follow(service_->setPort(*suggested));
        refresh();
    });
    auto* retry = new QPushButton("Try again");
    retry->setObjectName("settings-try-again");
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] {
        // Goes straight to the service, since the checkbox handler calls it only when the wanted
        // state differs from isEnabled() and so could not repeat a start while the API is already
        // enabled.
        follow(service_->setEnabled(true));
        refresh();
    });
    takenButtons->addWidget(useSuggested_);
    takenButtons->addWidget(retry);
    takenButtons->addStretch();
    taken->addLayout(takenButtons);
    portTaken_->setVisible(false);
    form->addWidget(portTaken_);
    failure_ = new QLabel;
    failure_->setObjectName("settings-failure");
    failure_->setTextFormat(Qt::PlainText);
    failure_->setWordWrap(true);
    failure_->setStyleSheet("color: #c0392b;");
    failure_->setVisible(false);
    form->addWidget(failure_);

    enabled_ = new QCheckBox("&Enable the local automation API");
    enabled_->setObjectName("api-enabled");
    form->addWidget(enabled_);
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        // Only a real difference reaches the service; a toggle that merely matches its present
        // state starts no work.
        if (on != service_->isEnabled()) follow(service_->setEnabled(on));
        refresh();
    });
    form->addWidget(note("While this is on, Zelk Vedur listens on this computer only (127.0.0.1) and programs that hold one of "
                         "your tokens can read and change the open workbooks. Nothing is reachable from another computer. "
                         "While it is off, nothing listens."));
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(6);
    auto* portLabel = new QLabel("&Port");
    port_ = new QLineEdit(QString::number(service_->port()));
    port_->setObjectName("api-port");
    port_->setAccessibleName("Port");
    port_->setAlignment(Qt::AlignRight);
    port_->setMaximumWidth(90);
    portLabel->setBuddy(port_);
    apply_ = new QPushButton("Apply");
    apply_->setObjectName("settings-apply-port");
    apply_->setAutoDefault(false);
    // An invalid text changes nothing and says what is accepted; the text stays for the user to correct.
    connect(port_, &QLineEdit::textChanged, this, [this] { updatePort(); });
    connect(port_, &QLineEdit::returnPressed, this, [this] { applyPort(); });
    connect(apply_, &QPushButton::clicked, this, [this] { applyPort(); });
    portRow->addWidget(portLabel);
    portRow->addWidget(port_);
    portRow->addWidget(apply_);
    portRow->addStretch();
    form->addLayout(portRow);
    portProblem_ = new QLabel(FeatureAutomation::portRule);
    portProblem_->setObjectName("api-port-problem");
    portProblem_->setStyleSheet("color: #c0392b;");
    portProblem_->setVisible(false);
    form->addWidget(portProblem_);
    if (openStudio) {
        auto* studio = new QPushButton("Open Automation Studio");
        studio->setObjectName("settings-open-studio");
        studio->setAutoDefault(false);
        // The callback is captured by copy because the constructor's parameter is gone by the time
        // the button is clicked.
        connect(studio, &QPushButton::clicked, this, [openStudio] { openStudio(); });
        form->addWidget(studio, 0, Qt::AlignLeft);
    }
    // Matches the text the field was filled with, so refresh() rewrites the field only after the
    // service's port has moved away from this value.
    shownPort_ = service_->port();

    // The tokens (new, token file, rotate, revoke) are the studio's sections, shown here once.
    sections_ = new FeatureAutomation::APISettingsSections(service_);
    // In this window of its own, New Token gets a shortcut key (in the sheet window Alt+N opens a menu).
    if (auto* newToken = sections_->findChild<QPushButton*>("settings-new-token"))
        newToken->setText(QString::fromUtf8("&New Token\xE2\x80\xA6"));
    column->addWidget(sections_);
    column->addStretch();
    // The status is also read every 1.5 s while the page shows, for changes made elsewhere.
    poll_.setParent(this);
    poll_.setObjectName("automation-status-poll");
    connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
    following_.setInterval(20);
    connect(&following_, &QTimer::timeout, this, [this] {
        // A zero wait only polls, so the main thread never blocks on a start or stop. Finished
        // futures are dropped here; with two pending and one ready, one is erased, the page
        // refreshes and the timer keeps running for the other.
        const auto finished = std::erase_if(pending_, [](const std::shared_future<void>& f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
        if (pending_.empty()) following_.stop();
        if (finished > 0) refresh();
    });
    // Has to come after sections_ and the port widgets exist, since refresh() dereferences them.
    refresh();
}

void AutomationSettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Nothing polled while the page was hidden, and the first tick is 1.5 s away, so the state is
    // read at once.
    refresh();
    poll_.start(1500);
}

void AutomationSettingsPage::hideEvent(QHideEvent* event) {
    // Only the slow poll stops; following_ goes on, so work already asked for still updates the
    // hidden page when it finishes.
    poll_.stop();
    QWidget::hideEvent(event);
}

void AutomationSettingsPage::updatePort() {
    const std::string text = port_->text().toStdString();
    const bool valid = FeatureAutomation::isAcceptedPort(text);
    portProblem_->setVisible(!valid);
    // The port is dereferenced only after the text was accepted. Apply also needs a different
    // port: with the service on 47821, the text "47821" is valid but leaves the button disabled.
    apply_->setEnabled(valid && *FeatureAutomation::readPort(text) != service_->port());
}

void AutomationSettingsPage::applyPort() {
    const std::string text = port_->text().toStdString();
    // Return in the field arrives here whatever the state of Apply, so the text is checked again
    // before readPort() is dereferenced.
    if (!FeatureAutomation::isAcceptedPort(text)) return;
    follow(service_->setPort(*FeatureAutomation::readPort(text)));
    refresh();
}

void AutomationSettingsPage::follow(std::shared_future<void> done) {
    // Waiting on a future without shared state is undefined, so such a future must never enter
    // pending_.
    if (!done.valid()) return;
    pending_.push_back(std::move(done));
    following_.start();
}

namespace {

// The line beside the state's capsule.
QString statusDetail(const DiduzAPIHost::ServiceStatus& status) {
    using Kind = DiduzAPIHost::ServiceStatus::Kind;
    switch (status.kind) {
        case Kind::running: return "Running on this computer only.";
        case Kind::failed: return "Not running.";
        case Kind::stopped: return "Stopped. Nothing is listening.";
        case Kind::starting: return QString::fromUtf8("Starting\xE2\x80\xA6");
    }
    // Reached only for a value outside the four kinds; having no default lets compilers warn when
    // a new kind is not handled.
    return {};
}

}  // namespace

void AutomationSettingsPage::refresh() {
    if (!service_) return;
    using Kind = DiduzAPIHost::ServiceStatus::Kind;
    // One copy serves the whole pass, so the label, the kill switch and the failure texts describe
    // the same moment.
    const auto status = service_->status();
    statusLabel_->setStatus(status);
    status_->setText(statusDetail(status));
    kill_->setVisible(status.kind == Kind::running || status.kind == Kind::starting);
    if (const auto& problem = service_->storageProblem()) {
        problem_->setText(q(*problem));
        problem_->setVisible(true);
    }
    const bool failed = status.kind == Kind::failed;
    // A failure shows in exactly one place: the port-taken panel when the port is in use,
    // otherwise failure_ with the service's message.
    const bool taken = failed && status.portInUse;
    portTaken_->setVisible(taken);
    if (taken) {
        portTakenText_->setText(QString("Port %1 is already used by another program (or another copy of Zelk Vedur). The server did not start, "
                                        "and no other port was chosen for you.")
                                    .arg(status.port));
        const auto suggested = service_->suggestedPort();
        // Without a free port to offer, only the retry button remains in the panel.
        useSuggested_->setVisible(suggested.has_value());
        if (suggested) useSuggested_->setText(QString("Use port %1").arg(*suggested));
    }
    failure_->setVisible(failed && !taken);
    if (failed && !taken) failure_->setText(q(status.message));
    // A port the service takes on replaces what is typed in the field.
    if (service_->port() != shownPort_) {
        // Text being typed survives refreshes: with the service on 47821, a typed "5000" stays
        // until the service's port changes, and then the field takes the new port.
        shownPort_ = service_->port();
        port_->setText(QString::number(shownPort_));
    }
    // Needed even when the text is unchanged, because Apply also depends on the service's port:
    // once a typed 5000 has been taken on, setting the same text emits no textChanged, and this
    // call disables the button.
    updatePort();
    // Keeps setChecked() from emitting toggled, whose handler would call refresh() again from
    // inside this one.
    const QSignalBlocker block(enabled_);
    enabled_->setChecked(service_->isEnabled());
    sections_->refresh();
}

}  // namespace ZelkVedur::Automation
