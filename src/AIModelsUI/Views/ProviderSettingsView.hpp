#pragma once

// The "AI Providers" page of the settings window: an introduction that says where keys are kept, the
// failure banner, the cloud providers, the custom OpenAI-compatible endpoints with the hosts approved
// for plain HTTP, the two runtimes on this computer, the default model and router, generation defaults,
// cost budgets, and privacy and agents with the custom autonomy rules.
//
// The page is a view over one ProviderSettingsModel, which it makes (or is given) and keeps for its
// lifetime; every section, row and the endpoint editor share it. When first shown the page reloads the
// model; whenever the application announces that models or AI settings changed it re-reads the stores.
// Closing the page (destroying it) closes the model, so no background result arrives afterwards, and
// every subscription ends with the widgets that made it.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QScrollArea>

#include "AIModelsUI/ProviderSettingsModel.hpp"
#include "DiduzUI/Design/Property.hpp"

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace AIModelsUI {

class BudgetSection;
class EndpointEditor;
class GenerationSection;
class PrivacySection;
class ProviderRow;
class RouterSection;
class SettingsGroup;

class ProviderSettingsView : public QScrollArea {
    Q_OBJECT
  public:
    explicit ProviderSettingsView(std::shared_ptr<ProviderSettingsModel> model, QWidget* parent = nullptr);
    // Over the application's AI services.
    explicit ProviderSettingsView(DiduzAIHost::AIServices& services, QWidget* parent = nullptr);
    ~ProviderSettingsView() override;

    const std::shared_ptr<ProviderSettingsModel>& model() const { return model_; }

    // Opens the endpoint editor on a draft (a new endpoint without an id). The editor that is open, if any.
    void editEndpoint(const EndpointDraft& draft);
    EndpointEditor* endpointEditor() const;

    // Redraws every section from the model (the page does this on every change of the model).
    void refresh();

    QWidget* banner() const { return banner_; }
    const std::vector<ProviderRow*>& cloudRows() const { return cloudRows_; }
    const std::vector<ProviderRow*>& endpointRows() const { return endpointRows_; }
    QWidget* approvedHosts() const { return hosts_; }
    QPushButton* addEndpointButton() const { return addEndpoint_; }
    SettingsGroup* endpointsGroup() const { return endpoints_; }
    QWidget* localGroup() const { return local_; }
    RouterSection* router() const { return router_; }
    GenerationSection* generation() const { return generation_; }
    BudgetSection* budgets() const { return budgets_; }
    PrivacySection* privacy() const { return privacy_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void build();
    void refreshBanner();
    void refreshCloud();
    void refreshEndpoints();
    void refreshLocal();
    QWidget* runtimeRow(HalyxCore::ProviderKind kind, QWidget* parent);

    std::shared_ptr<ProviderSettingsModel> model_;
    std::vector<DiduzUI::Subscription> watches_;
    bool reloaded_ = false;
    QPointer<QDialog> editor_;

    QVBoxLayout* column_ = nullptr;
    QWidget* banner_ = nullptr;
    SettingsGroup* cloud_ = nullptr;
    std::vector<ProviderRow*> cloudRows_;
    SettingsGroup* endpoints_ = nullptr;
    std::vector<ProviderRow*> endpointRows_;
    QWidget* hosts_ = nullptr;
    QPushButton* addEndpoint_ = nullptr;
    QWidget* local_ = nullptr;
    QWidget* mlxRow_ = nullptr;
    QWidget* appleRow_ = nullptr;
    RouterSection* router_ = nullptr;
    GenerationSection* generation_ = nullptr;
    BudgetSection* budgets_ = nullptr;
    PrivacySection* privacy_ = nullptr;
    std::optional<std::string> shownMessage_;
    std::vector<std::string> shownHosts_;
    bool hostsShownOnce_ = false;
};

}  // namespace AIModelsUI
