#pragma once

// The automation studio pane of a workbook window ("automation-studio-root"): the bar of seven section
// tabs with the API's state, the kill switch and the settings button at its right end, a hairline, and
// the shown section. Section views come from StudioSectionViews, each built the first time its section
// is shown and kept while the pane lives; a section without a view, and every section but Workflows in a
// window without the API service, shows its empty state.
//
// Main thread only.

#include <array>
#include <future>
#include <memory>
#include <optional>

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Studio/StudioModel.hpp"

class QStackedWidget;
class QToolButton;

namespace DiduzAPIHost {
class AutomationAPIService;
}

class QHBoxLayout;

namespace FeatureAutomation {

namespace StudioWidgets {
class ServerStatusLabel;
}

// The status capsule, the kill switch (while the API runs or starts) and the settings button. It reads
// the service's state every 250 ms while shown, since the service announces nothing.
class ServerStatusControl final : public QWidget {
  public:
    ServerStatusControl(std::shared_ptr<DiduzAPIHost::AutomationAPIService> service, QWidget* parent = nullptr);
    void setCompact(bool compact);
    void refresh();
    QToolButton* killSwitch() const { return kill_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void killNow();

    std::shared_ptr<DiduzAPIHost::AutomationAPIService> service_;
    StudioWidgets::ServerStatusLabel* label_ = nullptr;
    QToolButton* kill_ = nullptr;
    QToolButton* settings_ = nullptr;
    QTimer poll_;
    // The kill in flight: a second press joins it rather than starting another.
    std::optional<std::shared_future<void>> killing_;
    bool compact_ = false;
};

class StudioView final : public QWidget {
  public:
    // Below this width the tab bar shows only the selected tab's title.
    static constexpr int compactWidth = 1120;

    StudioView(std::shared_ptr<StudioModel> model, DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    ~StudioView() override;

    const std::shared_ptr<StudioModel>& model() const { return model_; }
    QWidget* sectionWidget(StudioSection section) const;
    bool isCompact() const { return compact_; }
    // The token sheet while it is open.
    QWidget* tokenSheet() const { return sheet_.data(); }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    QWidget* buildTabBar();
    void showSection(StudioSection section);
    void restyleTabs();
    void fitTabBar();
    void showTokenSheet(bool show);

    std::shared_ptr<StudioModel> model_;
    DiduzUI::WorkbookSession& session_;
    QStackedWidget* stack_ = nullptr;
    ServerStatusControl* status_ = nullptr;
    std::array<QToolButton*, 7> tabs_{};
    std::array<QPointer<QWidget>, 7> pages_{};
    bool compact_ = false;
    // The selected tab shows its symbol alone, the compact row being wider than the pane.
    bool tight_ = false;
    // The strip's width with the selected tab's title, and whether the status sits under the tabs.
    int titledStrip_ = 0;
    bool statusBelow_ = false;
    QWidget* bar_ = nullptr;
    QWidget* strip_ = nullptr;
    QHBoxLayout* row_ = nullptr;
    QHBoxLayout* statusLine_ = nullptr;
    bool restyling_ = false;  // the tabs are being checked to match the section: no section changes
    DiduzUI::Subscription sectionWatch_, sheetWatch_;
    QPointer<QWidget> sheet_;
};

}  // namespace FeatureAutomation
