#pragma once

// The two read-only views of a provider row's detail: the card of the last connection test (what
// happened, why, and the figures the test brought back) and one row of a provider's model list (name,
// context, capabilities, where its facts come from and its published price). Both draw the finished
// texts of the provider settings model; every text from a provider is plain text. Main thread only.

#include <QWidget>

#include "AIModelsUI/ProviderSettingsTypes.hpp"

class QLabel;

namespace AIModelsUI {

class DiagnosticView : public QWidget {
    Q_OBJECT
  public:
    explicit DiagnosticView(const DiagnosticCard& card, QWidget* parent = nullptr);
    const DiagnosticCard& card() const { return card_; }
    QLabel* explanationLabel() const { return explanation_; }

  private:
    DiagnosticCard card_;
    QLabel* explanation_;
};

class DiscoveredModelRow : public QWidget {
    Q_OBJECT
  public:
    explicit DiscoveredModelRow(const DiscoveredModelText& model, QWidget* parent = nullptr);
    const DiscoveredModelText& model() const { return model_; }

  private:
    DiscoveredModelText model_;
};

}  // namespace AIModelsUI
