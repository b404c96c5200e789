/*
 * Opens the consent sheet, the environment sheet and the restricted-mode popup for a model. What a
 * sheet shows is mostly copied from the model when it opens; answers and requests travel back
 * through lambdas that hold the model weakly, so an open sheet does not keep it alive and a late
 * call does nothing. Nothing here waits for the user: the sheets open at once, delete themselves
 * on closing and report by callback.
 */
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "FeaturePython/Views/StudioSheetsHost.hpp"

#include <QFrame>
#include <QVBoxLayout>

#include "FeaturePython/Consent.hpp"
#include "FeaturePython/StudioModel.hpp"
#include "FeaturePython/Views/StudioSheets.hpp"

namespace FeaturePython::Views::StudioSheetsHost {

// Probed on the first call and kept for the life of the process, so a later change in the system's
// sandbox goes unnoticed until a restart.
const SandboxCapabilities& capabilities() {
    static const SandboxCapabilities probed = probeSandbox();
    return probed;
}

void presentConsent(PythonStudioModel& model, QWidget* parent) {
    const auto& request = model.consent();
    if (!request) return;
    const QString name = "python-consent-" + QString::fromStdString(request->id);
    if (parent->findChild<ConsentSheet*>(name)) return;
    ConsentContent content;
    content.scriptName = request->scriptName;
    content.code = request->code;
    content.reason = request->reason;
    content.restricted = request->restricted;
    content.interpreterVersion = request->interpreter.version;
    content.interpreterPath = request->interpreter.path;
    content.timeout = model.timeout();
    content.capabilities = capabilities();
    std::weak_ptr<PythonStudioModel> weak = model.shared_from_this();
    auto* sheet = new ConsentSheet(content, [weak](PythonConsent::Choice choice) {
        if (auto m = weak.lock()) m->answerConsent(choice);
    }, parent);
    // This replaces the name the sheet gave itself; the check above looks for it, so a second call
    // for the same request opens no second sheet.
    sheet->setObjectName(name);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void presentEnvironment(PythonStudioModel& model, QWidget* parent) {
    std::weak_ptr<PythonStudioModel> weak = model.shared_from_this();
    EnvironmentHost host;
    host.support = model.support();
    host.interpreter = [weak]() -> std::optional<DiduzPython::PythonInterpreter> {
        auto m = weak.lock();
        if (!m || !m->interpreter()) return std::nullopt;
        return *m->interpreter();
    };
    host.rescan = [weak] {
        if (auto m = weak.lock()) m->rescan();
    };
    host.addInterpreter = [weak](const std::string& path) {
        if (auto m = weak.lock()) m->addInterpreter(path);
    };
    auto* sheet = new EnvironmentSheet(std::move(host), parent);
    sheet->setObjectName("python-environment-sheet");
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

QWidget* showRestrictedInfo(PythonStudioModel& model, QWidget* anchor) {
    auto* popup = new QFrame(anchor, Qt::Popup);
    popup->setObjectName("python-restricted-info-popup");
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setAttribute(Qt::WA_NoMouseReplay);
    DiduzUI::setAccessiblePopover(*popup);
    popup->setFixedWidth(440);
    auto* column = new QVBoxLayout(popup);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new RestrictedInfoView(capabilities(), model.restricted(), popup));
    popup->adjustSize();
    // Lines up the right edges, 4 below the anchor: for an anchor 120 wide the popup starts 320
    // left of it.
    popup->move(anchor->mapToGlobal(QPoint(anchor->width() - popup->width(), anchor->height() + 4)));
    popup->show();
    return popup;
}

}  // namespace FeaturePython::Views::StudioSheetsHost
