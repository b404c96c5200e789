#pragma once

// The Monte Carlo tool's input list: one row per binding (cell, name, distribution, parameters), with Add
// Selected Cells and Add Input. The list lives only in the tool's "bindings" text: every change writes the
// whole list back, and the rows are rebuilt from the text whenever it changed elsewhere. A text that does
// not decode is never overwritten (the editor says so and offers no action), and a parameter that is not a
// finite number is refused with a message. Main thread only.

#include <optional>
#include <string>
#include <vector>

#include <QTimer>
#include <QWidget>

#include "AnalysisKit/Model/Tool.hpp"
#include "WhatIfTools/MCBinding.hpp"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace WhatIfTools {

class MonteCarloEditor : public QWidget {
    Q_OBJECT
  public:
    MonteCarloEditor(AnalysisKit::ToolFormContext context, bool compact, QWidget* parent = nullptr);
    // Rebuilds the rows when the stored text is not the one shown.
    void sync();
    void addSelection();
    void addInput();
    QLabel* message() const { return message_; }
    QLabel* count() const { return count_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::optional<std::vector<MCBinding>> list() const;
    // Encodes and stores; a refusal shows its message and stores nothing.
    bool store(const std::vector<MCBinding>& list, bool rebuild);
    void change(const Platform::Uuid& id, const std::function<void(MCBinding&)>& edit, bool rebuild);
    void rebuild();
    QWidget* row(const MCBinding& b, int index);

    AnalysisKit::ToolFormContext context_;
    bool compact_;
    std::string shown_;
    QVBoxLayout* rows_;
    QLabel* count_;
    QLabel* hint_;
    QLabel* message_;
    QPushButton* addSelection_;
    QPushButton* addInput_;
    QTimer poll_;
};

}  // namespace WhatIfTools
