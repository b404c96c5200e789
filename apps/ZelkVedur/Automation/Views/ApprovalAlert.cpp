#include "Automation/Views/ApprovalAlert.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

namespace ZelkVedur::Automation {

bool presentApprovalAlert(QWidget* parent, const ApprovalPrompt& prompt, const std::function<bool()>& cancelled) {
    if (cancelled && cancelled()) return false;
    QMessageBox box(parent);
    box.setObjectName(approvalAlertName);
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle("Zelk Vedur");
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(prompt.message));
    box.setInformativeText(QString::fromStdString(prompt.informativeText()));
    // The informative label takes rich text when it looks like markup; what the caller sent never may.
    for (auto* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    // The code itself, in the box's scrolling text field, opened from the start: the person judges what
    // will run, not only its fingerprint.
    if (prompt.code) box.setDetailedText(QString::fromStdString(*prompt.code));
    QPushButton* deny = box.addButton("Deny", QMessageBox::RejectRole);
    QPushButton* runOnce = box.addButton("Run Once", QMessageBox::AcceptRole);
    deny->setObjectName("approval-deny");
    runOnce->setObjectName("approval-run-once");
    runOnce->setAutoDefault(false);
    runOnce->setShortcut(QKeySequence());
    // Nor can the keyboard reach it: a Tab or an arrow and then Space, typed by someone who has not read the
    // alert, would approve. A click approves, and a screen reader presses it through its action.
    runOnce->setFocusPolicy(Qt::NoFocus);
    box.setDefaultButton(deny);
    box.setEscapeButton(deny);
    box.setWindowModality(Qt::ApplicationModal);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &box, [&box, &cancelled] {
        if (cancelled && cancelled()) box.reject();
    });
    watch.start(100);
    if (prompt.code)
        for (auto* button : box.buttons())
            if (box.buttonRole(button) == QMessageBox::ActionRole) {
                button->setObjectName("approval-show-code");
                button->click();  // opens the details before the box first shows
            }
    // A screen reader otherwise meets an unnamed text field below the message.
    for (auto* field : box.findChildren<QTextEdit*>()) field->setAccessibleName("Code");
    if (parent) {
        parent->raise();
        parent->activateWindow();
    }
    box.exec();
    watch.stop();
    return box.clickedButton() == static_cast<QAbstractButton*>(runOnce) && !(cancelled && cancelled());
}

}  // namespace ZelkVedur::Automation
