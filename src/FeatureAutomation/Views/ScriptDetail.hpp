#pragma once

// The detail column of the Scripts section: three tabs over the scripts model, "Last run" (the run under
// way or the last one: a summary card and one line per executed step, each with its summary, duration
// and, on demand, its output and changes), "History (N)" (the stored runs of the script) and
// "Versions (N)" (earlier saved states, each with Restore).
//
// Main thread only.

#include <memory>
#include <set>
#include <vector>

#include <QWidget>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Scripts/ScriptsModel.hpp"

class QListWidget;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace FeatureAutomation {

class ScriptDetail final : public QWidget {
  public:
    ScriptDetail(std::shared_ptr<ScriptsModel> model, ScriptsHost host, QWidget* parent = nullptr);
    ~ScriptDetail() override;

    // "Succeeded as one transaction", "Succeeded", "Failed" or "Cancelled".
    static std::string title(const ScriptRunRecord& record);
    // "One transaction", or "Step by step, %d step(s)".
    static std::string modeText(const ScriptRunRecord& record);

  private:
    void showTabs();
    void showRun();
    void showHistory();
    void showVersions();

    std::shared_ptr<ScriptsModel> model_;
    ScriptsHost host_;
    std::array<QToolButton*, 3> tabs_{};
    QStackedWidget* stack_ = nullptr;
    QVBoxLayout* runRows_ = nullptr;
    QWidget* historyEmpty_ = nullptr;
    QListWidget* history_ = nullptr;
    QVBoxLayout* versionRows_ = nullptr;
    std::set<std::int64_t> expanded_;
    std::vector<DiduzUI::Subscription> watches_;
};

}  // namespace FeatureAutomation
