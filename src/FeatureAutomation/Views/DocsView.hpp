#pragma once

// The Documentation section ("studio-docs"): a sidebar of the guides and of every route of the live
// table grouped by tag, with a search field and "Export OpenAPI…"; and the page chosen in it, a guide or
// an endpoint's reference (method, path, scopes, parameters, input and output members, an example curl
// call and console line, and "Open in API Explorer").
//
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QListWidget;

namespace FeatureAutomation {

// The console line that runs a command with example values for its required members (a text with a blank,
// or an empty one, in double quotes; other values as compact JSON); optional members are left out.
std::string consoleExample(const DiduzCommands::CommandDescriptor& descriptor);
// "Read-only", "Changes the workbook", "Writes files", "Runs code", "Uses the network" (looked up).
std::string sideEffectLabel(DiduzCommands::CommandSideEffect effect);
// The chips of an endpoint page, as (text, symbol): its access (anonymous, any token, or each scope in
// display order), then, for a registered command, its id, its side effect, and "Preview", "Undoable",
// "Cancellable" and "Transaction step" where the command's metadata says so (no "Preview" for a
// read-only command).
std::vector<std::pair<std::string, std::string>> endpointChips(const DiduzAutomationServer::RouteSpec& route,
                                                               const DiduzCommands::CommandDescriptor* descriptor);

class DocsView final : public QWidget {
  public:
    DocsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
             QWidget* parent = nullptr);
    // The guide shown for the selection ("overview", "scopes", "errors", "console"), or none for a route.
    std::optional<std::string> guideID() const;

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void refillSidebar();
    // The sidebar's row of the page shown is its current, selected row (none when the search hides it).
    void markSelected();
    void showPage();
    // What the pages read of the service that it does not announce: its state and port, and its route table.
    std::string serviceKey() const;

    std::shared_ptr<StudioModel> studio_;
    std::shared_ptr<DocsModel> model_;
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    std::vector<DiduzUI::Subscription> watches_;
    QLineEdit* search_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QLabel* nothing_ = nullptr;  // "Nothing matches.", in the sidebar's place
    QLabel* notice_ = nullptr;
    // The page shown, a guide or an endpoint's reference: a column of headings, paragraphs, code blocks
    // and tables, each its own element.
    QScrollArea* guide_ = nullptr;
    QPushButton* openInExplorer_ = nullptr;
    // While shown, the page follows a server start, stop or port change and a rebuilt API.
    QTimer* poll_ = nullptr;
    std::string shownKey_;
};

}  // namespace FeatureAutomation
