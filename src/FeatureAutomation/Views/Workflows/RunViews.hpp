#pragma once

// What a run shows: one card per step (status mark, path label, title, duration, message, the first
// eight issues, up to four output chips), the list of files a run wrote (each with "Show in File
// Manager" and, for document types only, "Open"), the Run tab (empty state, the running card with its
// progress, the outcome of the last run) and the History tab (the recorded runs and the record of one).
// They change nothing but the history's run selection. Main thread.

#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "FeatureAutomation/Workflows/AutomationModel.hpp"

namespace FeatureAutomation {

namespace OutputFiles {
// The icon of a path by its extension (case ignored).
std::string_view icon(const std::string& path);
// Whether "Open" is offered: a document type of the icon table (pdf, png, svg, csv, tsv, json, jsonl,
// xlsx, ods, zelksheet) and never a file with an execute bit.
bool canOpen(const std::string& path);
// Shows the file in the desktop's file manager (org.freedesktop.FileManager1.ShowItems), falling back
// to opening its folder.
void reveal(const std::string& path);
QWidget* list(const std::vector<std::string>& paths, QWidget* parent);
}  // namespace OutputFiles

QWidget* stepRow(const LiveStep& row, QWidget* parent);
QWidget* stepRows(const std::vector<LiveStep>& rows, QWidget* parent);

class RunView : public QWidget {
  public:
    explicit RunView(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    void rebuild();

  private:
    std::shared_ptr<AutomationModel> model_;
};

class HistoryView : public QWidget {
  public:
    HistoryView(std::shared_ptr<AutomationModel> model, QWidget* parent = nullptr);
    void rebuild(bool compact);

  private:
    std::shared_ptr<AutomationModel> model_;
};

}  // namespace FeatureAutomation
