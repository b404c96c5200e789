#pragma once

// The model selector of the AI sidebar's header: a button naming the window's model (or that a router
// mode picks it) and its popup list of on-device and cloud models to choose from, with the model manager,
// the provider settings and a refresh at the bottom. Choosing a row makes it the window's manual choice;
// no row is ever disabled (privacy is checked when a request starts). Main thread only.

#include <functional>
#include <memory>
#include <optional>

#include <QFrame>
#include <QPushButton>

#include "DiduzAIHost/AIServices.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "FeatureAI/SidebarModel.hpp"
#include "FeatureAI/Views/AIKit.hpp"

class QPainter;
class QProgressBar;

namespace FeatureAI::Views {

class ModelRow : public QPushButton {
    Q_OBJECT
  public:
    ModelRow(const DiduzAIHost::ModelChoice& choice, bool selected, QWidget* parent = nullptr);
    bool selected() const { return selected_; }
    const DiduzAIHost::ModelChoice& choice() const { return choice_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    DiduzAIHost::ModelChoice choice_;
    bool selected_;
    bool hovering_ = false;
};

class ModelListView : public QFrame {
    Q_OBJECT
  public:
    static constexpr int preferredWidth = 360;  // narrower where the sidebar or the screen has less room

    ModelListView(std::shared_ptr<AISidebarModel> model, std::function<void()> dismiss, QWidget* parent = nullptr);
    void rebuild();
    std::vector<ModelRow*> rows() const;
    // Gives the list its width; its height then follows the rows as they wrap at that width.
    void fitTo(int width);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Keyboard focus on the row of `ref` when it is listed, else on the selected row, else on the first.
    void focusRow(const std::optional<HalyxCore::ModelRef>& ref);

    std::shared_ptr<AISidebarModel> model_;
    std::function<void()> dismiss_;
    void fitHeight();
    QWidget* content_;
    QWidget* scroll_;
    QProgressBar* busy_;
    DiduzUI::Subscription watch_;
};

class ModelSelectorButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ModelSelectorButton(std::shared_ptr<AISidebarModel> model, QWidget* parent = nullptr);
    void refresh();
    // Opens (or closes) the popup list.
    void toggleList();
    ModelListView* list() const { return list_; }
    QString firstLine() const { return first_; }
    QString secondLine() const { return second_; }
    QSize sizeHint() const override;
    // The name and provider lines end in "…" where the header is narrow; the mark and the chevron stay.
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    std::shared_ptr<AISidebarModel> model_;
    bool openedFromKeyboard_ = false;  // the next list opens with its focus ring shown
    QString first_, second_;
    std::string symbol_;
    std::optional<HalyxCore::ProviderKind> provider_;
    std::string providerName_;  // what the tile's letters come from (a custom endpoint's own name)
    ModelListView* list_ = nullptr;
};

}  // namespace FeatureAI::Views
