#pragma once

// The small widgets the studio's sections share: colours from the design tokens, the hairline, the
// empty state of a section, the problem line, and the server status label (a capsule with the state's
// symbol and text, which the studio's tab bar and the Activity pane show).
//
// Main thread only.

#include <string>

#include <QColor>
#include <QLabel>
#include <QWidget>

#include "DiduzAPIHost/AutomationAPIService.hpp"
#include "DiduzUI/Design/Color.hpp"
#include "FeatureAutomation/Studio/ServerStatusText.hpp"

namespace FeatureAutomation::StudioWidgets {

QColor color(const DiduzUI::DynamicColor& token);
// "rgba(r,g,b,a)" of the token at `opacity`, for style sheets.
QString css(const DiduzUI::DynamicColor& token, double opacity = 1);

// The colour of a server state's tone.
DiduzUI::DynamicColor toneColor(ServerStatusLook::Tone tone);

// A 1 px line in the hairline colour.
QWidget* hairline(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

// A wrapping plain-text explanation in the placeholder colour.
QLabel* note(const QString& text, QWidget* parent = nullptr);

// A centred symbol, title and message; `objectName` names it for tests.
QWidget* emptyState(const std::string& symbol, const QString& title, const QString& message, QWidget* parent = nullptr);

// A one-line message in the danger colour, hidden while empty.
class ProblemLine final : public QLabel {
  public:
    explicit ProblemLine(QWidget* parent = nullptr);
    void show(const QString& problem);
    void clear();
};

// The capsule of the API's state ("127.0.0.1:47821", "Starting…", "API off", …); object name
// "studio-server-status".
class ServerStatusLabel final : public QLabel {
  public:
    explicit ServerStatusLabel(QWidget* parent = nullptr);
    void setStatus(const DiduzAPIHost::ServiceStatus& status);

  private:
    std::optional<DiduzAPIHost::ServiceStatus> shown_;
};

}  // namespace FeatureAutomation::StudioWidgets
