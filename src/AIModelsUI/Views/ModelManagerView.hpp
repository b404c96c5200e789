#pragma once

// The model manager pane ("models"): a header with the title, a line describing this computer and a bar
// of six tab buttons (each with its count where there is one), a hairline, and the page of the selected
// tab below. The tab bar keeps its buttons on one line at their full size, and scrolls sideways (to the
// chosen tab) in a narrow pane. When local models cannot run here every tab but Usage shows why instead
// of its page.
//
// The view holds its model (one per pane). Shown, it starts the model's download watcher and refreshes
// everything; while the Installed tab is selected it refreshes the helper's runtime state every two
// seconds; hidden, it stops the watcher; destroyed, it closes the model, so that no result still on its
// way reaches a widget that is gone. Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "AIModelsUI/ModelManagerModel.hpp"
#include "DiduzUI/Design/Property.hpp"

class QHBoxLayout;
class QVBoxLayout;

namespace AIModelsUI {

class RebuildHook;
class TabBar;

// One button of the tab bar: symbol, title and count, drawn selected in the accent.
class TabButton : public QPushButton {
    Q_OBJECT
  public:
    TabButton(ModelManagerTab tab, QWidget* parent = nullptr);
    void setState(bool selected, bool dimmed, std::optional<int> badge);
    ModelManagerTab tab() const { return tab_; }
    bool isSelected() const { return selected_; }
    bool isDimmed() const { return dimmed_; }
    std::optional<int> badge() const { return badge_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    // Left and Right choose the neighbouring tab, Home and End the first and the last, and the chosen
    // tab takes the keyboard, as in a desktop tab list.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    ModelManagerTab tab_;
    bool selected_ = false, dimmed_ = false;
    std::optional<int> badge_;
};

class ModelManagerView : public QWidget {
    Q_OBJECT
  public:
    explicit ModelManagerView(std::shared_ptr<ModelManagerModel> model, QWidget* parent = nullptr,
                              std::chrono::milliseconds runtimeInterval = std::chrono::seconds(2));
    ~ModelManagerView() override;

    const std::shared_ptr<ModelManagerModel>& model() const { return model_; }
    static std::string title(ModelManagerTab tab);
    // The count on a tab's button: installed models, active downloads; none for 0 and other tabs.
    static std::optional<int> badge(const ModelManagerModel& model, ModelManagerTab tab);
    TabButton* tabButton(ModelManagerTab tab) const;
    // The page now shown (a tab page, or the explanation that local models are unavailable).
    QWidget* page() const { return page_; }
    // How often the runtime loop refreshed (tests).
    int runtimeRefreshes() const { return runtimeRefreshes_; }
    bool runtimeLoopActive() const { return runtime_.isActive(); }
    // Redraws now instead of on the next turn of the event loop (tests, pictures).
    void refreshNow();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void updateHeader();
    void showPage();
    void followTab();

    std::shared_ptr<ModelManagerModel> model_;
    std::vector<TabButton*> buttons_;
    TabBar* tabBar_ = nullptr;  // scrolls the tab strip sideways in a narrow pane
    QVBoxLayout* pageArea_ = nullptr;
    QWidget* page_ = nullptr;
    std::optional<ModelManagerTab> pageTab_;
    bool pageUnavailable_ = false;
    QTimer runtime_;
    int runtimeRefreshes_ = 0;
    RebuildHook* hook_ = nullptr;
    DiduzUI::Subscription tabWatch_;
};

// The view factory of the "models" pane (the application calls it once at start-up).
void installViews();

}  // namespace AIModelsUI
