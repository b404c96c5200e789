#pragma once

// The result cards of the assistant pane and its availability banner. Each is built from the values it
// shows and the actions its creator passes, and rebuilt when they change; none changes anything itself.
// Every element a test or an accessibility tool looks for carries its identifier as its object name
// ("suggestion-card-3", "python-open", ...). Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "DiduzIntelligence/Availability.hpp"
#include "DiduzIntelligence/Models.hpp"

namespace FeatureIntelligence::Views {

// Checking, available (with the privacy line and, for an English fallback, the language note) or
// unavailable with the reason and its guidance. It informs only: no buttons, no actions.
QWidget* availabilityBanner(const std::optional<DiduzIntelligence::IntelligenceAvailability>& availability,
                            const std::optional<DiduzIntelligence::AnswerLanguage>& language,
                            QWidget* parent = nullptr);

QWidget* formulaSuggestionCard(const DiduzIntelligence::FormulaSuggestion& suggestion, const std::string& targetCell,
                               const std::optional<std::string>& preview, std::function<void()> insert,
                               std::function<void()> copy, QWidget* parent = nullptr);

QWidget* chartSuggestionCard(const DiduzIntelligence::ChartSuggestion& chart, QWidget* parent = nullptr);

QWidget* planView(const std::vector<DiduzIntelligence::PlanStep>& steps, std::function<void()> copy,
                  QWidget* parent = nullptr);

QWidget* pythonSuggestionView(const DiduzIntelligence::PythonSuggestion& suggestion, std::function<void()> open,
                              std::function<void()> copy, QWidget* parent = nullptr);

QWidget* reviewView(const DiduzIntelligence::ErrorReview& review,
                    const std::vector<DiduzIntelligence::AuditFindingSummary>& findings, QWidget* parent = nullptr);

// A failed request: its title, the message and "Nothing was changed in the workbook."
QWidget* errorCard(const DiduzIntelligence::IntelligenceError& error, QWidget* parent = nullptr);

}  // namespace FeatureIntelligence::Views
