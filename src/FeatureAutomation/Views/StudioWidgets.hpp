#pragma once

// The small widgets the studio's sections share: colours from the design tokens, the hairline, the
// empty state of a section, the problem line, and the server status label (a capsule with the state's
// symbol and text, which the studio's tab bar and the Activity pane show).
//
// Main thread only.

#include <optional>
#include <string>

#include <QColor>
#include <QLabel>
#include <QWidget>

class QListWidget;
class QListWidgetItem;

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

// The colour of an HTTP method's badge: GET, POST, PUT, PATCH and DELETE (compared exactly) have their
// own, any other text the secondary text colour.
DiduzUI::DynamicColor methodTint(const std::string& method);
// The method as a small badge, 40 × 17, in its tint on the tint at 13 %: "DELETE" reads "DEL" on
// screen and whole to a screen reader.
QLabel* methodBadge(const std::string& method, QWidget* parent = nullptr);
// Makes `label` that badge for `method`.
void showMethod(QLabel& label, const std::string& method);

// The title of a titled block, upper-cased in small tertiary type; a heading for screen readers, named by
// the title as written.
QLabel* blockTitle(const QString& title, QWidget* parent = nullptr);
// A column heading of a studio table, upper-cased, `width` wide (the width offered when 0); a heading
// for screen readers.
QLabel* tableHeading(const QString& text, int width = 0, QWidget* parent = nullptr);

// One line of text, shortened with an ellipsis (`elide` says where) when it does not fit its width.
QLabel* elidedLabel(const QString& text, Qt::TextElideMode elide, QWidget* parent = nullptr);
// The same, drawn shortened while its text stays whole (for assistive technologies, and as its tooltip);
// its size hint is the whole text, so it takes what the row can give and yields down to a few letters.
QLabel* shortenedLine(const QString& text, Qt::TextElideMode elide, QWidget* parent = nullptr);
// Gives such a label a new whole text, shortened to its width (a plain label just takes the text).
void setElidedText(QLabel& label, const QString& text);

// Rows of the studio's route lists (the documentation's sidebar, the explorer's endpoints), each a
// widget that a screen reader meets as the list's item.
// A group's header: the title upper-cased and, when given, the count at the right; one heading element.
QListWidgetItem* addListHeader(QListWidget& list, const QString& title, std::optional<std::size_t> count);
// A row showing `content`, `height` high, named `name` for screen readers.
QListWidgetItem* addListRow(QListWidget& list, QWidget* content, int height, const QString& name);
// The style of such a list: the selected row on the accent at 13 % with a 2 px accent bar at its left.
QString routeListStyle();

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
