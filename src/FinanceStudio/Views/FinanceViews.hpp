#pragma once

// The finance studio's widgets: the conventions panel (marks the selection, explains the colour
// convention, lists the active sheet's assumption cells) and the ratio mapping view (one picker per
// statement item). installViews() makes the tools show them. Main thread only.

#include <QWidget>

#include "AnalysisKit/Model/Tool.hpp"
#include "DiduzUI/Design/Property.hpp"

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace FinanceStudio {

// Sets the view hooks of the tools; called once by the desktop registration.
void installViews();

class ConventionsPanel : public QWidget {
    Q_OBJECT
  public:
    explicit ConventionsPanel(DiduzUI::WorkbookSession& session, QWidget* parent = nullptr);
    void rebuild();

  private:
    void schedule();
    DiduzUI::WorkbookSession& session_;
    QLabel* selection_ = nullptr;
    QLabel* heading_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listHost_ = nullptr;
    bool pending_ = false;
    std::vector<DiduzUI::Subscription> watch_;
};

class RatioMappingView : public QWidget {
    Q_OBJECT
  public:
    explicit RatioMappingView(AnalysisKit::ToolFormContext context, QWidget* parent = nullptr);
    void rebuild();
    QComboBox* picker(const std::string& itemID) const;

  private:
    void schedule();
    std::string key() const;
    AnalysisKit::ToolFormContext context_;
    QWidget* grid_ = nullptr;
    QVBoxLayout* host_ = nullptr;
    std::map<std::string, QComboBox*> pickers_;
    std::string shownKey_;
    bool pending_ = false;
};

}  // namespace FinanceStudio
