#include "Automation/Views/AutomationSettingsPage.hpp"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>


#include "Automation/APIActivity.hpp"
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
                                               std::function<void()> openStudio, std::function<void()> stopNow, QString problem)
    : service_(std::move(service)), stopNow_(std::move(stopNow)) {
    setObjectName("automation-settings");
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);

    auto* api = new QGroupBox("Local automation API");
    auto* form = new QVBoxLayout(api);
    status_ = new QLabel;
    status_->setObjectName("api-status");
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    form->addWidget(status_);
    problem_ = new QLabel(problem);
    problem_->setObjectName("api-problem");
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setStyleSheet("color: #c0392b;");
    problem_->setVisible(!problem.isEmpty());
    form->addWidget(problem_);
    column->addWidget(api);
    if (!service_) {
        column->addStretch();
        status_->setText("The local automation API is not available.");
        return;
    }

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
        const auto suggested = service_->suggestedPort();
        if (!suggested) return;
        port_->setText(QString::number(*suggested));
        service_->setPort(*suggested);
        refresh();
    });
    auto* retry = new QPushButton("Try again");
    retry->setObjectName("settings-try-again");
    retry->setAutoDefault(false);
    connect(retry, &QPushButton::clicked, this, [this] {
        service_->setEnabled(true);
        refresh();
    });
    takenButtons->addWidget(useSuggested_);
    takenButtons->addWidget(retry);
    takenButtons->addStretch();
    taken->addLayout(takenButtons);
    portTaken_->setVisible(false);
    form->addWidget(portTaken_);

    enabled_ = new QCheckBox("&Turn on the local automation API");
    enabled_->setObjectName("api-enabled");
    form->addWidget(enabled_);
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != service_->isEnabled()) service_->setEnabled(on);
        refresh();
    });
    auto* portRow = new QHBoxLayout;
    auto* portLabel = new QLabel("&Port on 127.0.0.1:");
    port_ = new QLineEdit(QString::number(service_->port() >= 1024 ? service_->port() : 47821));
    port_->setObjectName("api-port");
    port_->setMaximumWidth(90);
    portLabel->setBuddy(port_);
    // An invalid text changes nothing and says what is accepted; the text stays for the user to correct.
    connect(port_, &QLineEdit::textChanged, this, [this](const QString& text) {
        portProblem_->setVisible(!FeatureAutomation::isAcceptedPort(text.toStdString()));
    });
    connect(port_, &QLineEdit::editingFinished, this, [this] {
        const std::string text = port_->text().toStdString();
        if (!FeatureAutomation::isAcceptedPort(text)) return;
        const auto port = *FeatureAutomation::readPort(text);
        if (port != service_->port()) service_->setPort(port);
    });
    portRow->addWidget(portLabel);
    portRow->addWidget(port_);
    portRow->addStretch();
    kill_ = new QPushButton("Stop Automation API Now");
    kill_->setObjectName("api-kill");
    kill_->setAutoDefault(false);
    connect(kill_, &QPushButton::clicked, this, [this] {
        if (stopNow_) stopNow_();
        refresh();
    });
    portRow->addWidget(kill_);
    form->addLayout(portRow);
    portProblem_ = new QLabel(FeatureAutomation::portRule);
    portProblem_->setObjectName("api-port-problem");
    portProblem_->setStyleSheet("color: #c0392b;");
    portProblem_->setVisible(false);
    form->addWidget(portProblem_);
    form->addWidget(note("The API listens on this computer only (127.0.0.1), and only while it is on. Every program must "
                         "show a token, and code that a program sends runs only after you approve it in an alert."));

    // The tokens (new, token file, rotate, revoke) are the studio's sections, shown here once.
    sections_ = new FeatureAutomation::APISettingsSections(service_);
    // In this window of its own, New Token gets a shortcut key (in the sheet window Alt+N opens a menu).
    if (auto* newToken = sections_->findChild<QPushButton*>("settings-new-token"))
        newToken->setText(QString::fromUtf8("&New Token\xE2\x80\xA6"));
    column->addWidget(sections_);

    if (openStudio) {
        auto* studio = new QPushButton("Open Automation Studio");
        studio->setObjectName("open-studio");
        studio->setAutoDefault(false);
        connect(studio, &QPushButton::clicked, this, [openStudio] { openStudio(); });
        column->addWidget(studio, 0, Qt::AlignLeft);
    }
    column->addStretch();
    connect(&poll_, &QTimer::timeout, this, [this] { refresh(); });
    refresh();
}

void AutomationSettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    poll_.start(1500);
}

void AutomationSettingsPage::hideEvent(QHideEvent* event) {
    poll_.stop();
    QWidget::hideEvent(event);
}

void AutomationSettingsPage::refresh() {
    const auto status = service_ ? std::optional(service_->status()) : std::nullopt;
    status_->setText(q(apiActivityStatus(status).detail));
    if (!service_) return;
    if (const auto& problem = service_->storageProblem()) {
        problem_->setText(q(*problem));
        problem_->setVisible(true);
    }
    const bool taken = status && status->kind == DiduzAPIHost::ServiceStatus::Kind::failed && status->portInUse;
    portTaken_->setVisible(taken);
    if (taken) {
        portTakenText_->setText(QString("Port %1 is already used by another program (or another copy of Zelk Vedur). The server did not start, "
                                        "and no other port was chosen for you.")
                                    .arg(status->port));
        const auto suggested = service_->suggestedPort();
        useSuggested_->setVisible(suggested.has_value());
        if (suggested) useSuggested_->setText(QString("Use port %1").arg(*suggested));
    }
    const QSignalBlocker block(enabled_);
    enabled_->setChecked(service_->isEnabled());
    kill_->setEnabled(status && (status->kind == DiduzAPIHost::ServiceStatus::Kind::running ||
                                 status->kind == DiduzAPIHost::ServiceStatus::Kind::starting));
    sections_->refresh();
}

}  // namespace ZelkVedur::Automation
