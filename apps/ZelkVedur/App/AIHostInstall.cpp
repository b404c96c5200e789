/*
 * Builds the AI root from the launch arguments and gives it two callbacks into the open documents:
 * one finds the workbook of the active window, the other tells what a given workbook's window
 * shows. Both walk the document list anew on each call and match through the command handle a
 * document has registered. The order in install matters: folders first, then the shared root, and
 * only then its API services.
 */
#include "App/AIHostInstall.hpp"

#include <QApplication>
#include <QStringList>

#include "App/Application.hpp"
#include "App/DocumentWindow.hpp"
#include "Automation/AutomationHost.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "Platform/Folders.hpp"
#include "Scripting/AskIntent.hpp"

namespace ZelkVedur::AIHostInstall {

namespace {

// Compares addresses, not ids. A document without a registered handle yields null here, which
// never equals &handle.
std::shared_ptr<WorkbookDocument> documentOf(Application& app, const DiduzHost::SessionWorkbookHandle& handle) {
    for (const auto& d : app.documents().documents())
        if (d->commandHandleIfRegistered().get() == &handle) return d;
    return nullptr;
}

class RootAssistant final : public Scripting::Assistant {
  public:
    std::string ask(const std::string& question, const std::string& workbook) override {
        return DiduzAIHost::AIServices::shared().ask(question, DiduzCommands::WorkbookID{workbook});
    }
};

}  // namespace

void install(Application& app) {
    std::vector<std::string> arguments;
    for (const auto& a : QCoreApplication::arguments()) arguments.push_back(a.toStdString());
    DiduzAIHost::AppWindows windows;
    // The callbacks hold app by reference, so it must outlive them.
    windows.frontWorkbook = [&app]() -> std::optional<DiduzCommands::WorkbookID> {
        QWidget* active = QApplication::activeWindow();
        if (!active) return std::nullopt;
        for (const auto& d : app.documents().documents())
            if (app.windowOf(*d) == active)
                if (const auto& handle = d->commandHandleIfRegistered()) return handle->id();
        // Also reached when the active window belongs to no document or its document has no handle
        // yet.
        return std::nullopt;
    };
    windows.view = [&app](const DiduzHost::SessionWorkbookHandle& handle) -> std::optional<DiduzAIHost::WindowView> {
        const auto doc = documentOf(app, handle);
        if (!doc) return std::nullopt;
        const auto& session = *doc->session();
        const auto selection = session.selection();
        return DiduzAIHost::WindowView{session.sheetIndex(), selection.active, selection.primary()};
    };
    // One data folder for the whole application: what an earlier build kept under another name moves in
    // before any store opens it (a test run keeps to its own private folder).
    if (!DiduzAIHost::AIEnvironment::isTestMode(arguments)) Platform::Folders::adoptEarlierApplicationSupport();
    DiduzAIHost::AIServices::prepareShared(std::move(arguments), std::move(windows));
    Automation::AutomationHost::shared().connectAI(DiduzAIHost::AIServices::shared().apiServices());
}

std::shared_ptr<Scripting::Assistant> assistant() { return std::make_shared<RootAssistant>(); }

}  // namespace ZelkVedur::AIHostInstall
