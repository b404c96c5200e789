#pragma once

// The Documentation section ("studio-docs"): a sidebar of the guides and of every route of the live
// table grouped by tag, with a search field and "Export OpenAPI…"; and the page chosen in it, a guide or
// an endpoint's reference (method, path, scopes, parameters, input and output members, an example curl
// call and console line, and "Open in API Explorer").
//
// Main thread only.

#include <memory>
#include <vector>

#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QTextBrowser;
class QTreeWidget;

namespace FeatureAutomation {

class DocsView final : public QWidget {
  public:
    DocsView(std::shared_ptr<StudioModel> studio, std::shared_ptr<DiduzAPIHost::AutomationAPIService> service,
             QWidget* parent = nullptr);
    // The page's HTML for the model's selection (tests read it).
    QString pageHTML() const;

  private:
    void refillSidebar();
    void showPage();

    std::shared_ptr<StudioModel> studio_;
    std::shared_ptr<DocsModel> model_;
    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    std::vector<DiduzUI::Subscription> watches_;
    QLineEdit* search_ = nullptr;
    QTreeWidget* sidebar_ = nullptr;
    QLabel* notice_ = nullptr;
    QTextBrowser* page_ = nullptr;
    QPushButton* openInExplorer_ = nullptr;
};

}  // namespace FeatureAutomation
