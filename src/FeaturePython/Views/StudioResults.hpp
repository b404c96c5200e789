#pragma once

// The results area below the editor: the tabs Console, Tables, Plots, Changes and History over the last
// run of the window's studio model, and the status chip of the run. Tables are cards with their size,
// badges and an insert button; the plot shown is decoded away from the main thread (Qt's image allocation
// limit stays on) and can be copied as image/png or saved as a PNG file; the changes tab lists where the
// run wrote (each applied block with Show, which selects it in the grid) and offers Undo only while the
// run's step is still the next one to undo. Tables, Plots and Changes carry their item count; a tab with
// nothing to show says what would appear there.

#include <QImage>
#include <QLocale>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Design/Property.hpp"

class QTabBar;
class QStackedWidget;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;
class QListWidget;
class QComboBox;
class QProgressBar;
class QTimer;

#include "FeaturePython/StudioTypes.hpp"

namespace FeaturePython {
class PythonStudioModel;
}  // namespace FeaturePython

namespace FeaturePython::Views {

class ConsoleView;

// Decodes PNG bytes on a thread of its own and hands the picture to `done` on the main thread, unless
// `context` has gone by then. A picture that does not decode gives a null image.
void decodeFigure(QObject* context, std::string png, std::function<void(QImage)> done);

// When a history row's run was: the locale's short date and its time of day with seconds.
QString historyTime(std::int64_t timestamp, const QLocale& locale = QLocale());

// A table card shows at most this many rows of a preview, in a table 27 points for its header and 25
// for each row high, at most 260 (taller content scrolls).
inline constexpr std::size_t tablePreviewRows = 60;
int tablePreviewHeight(int rows);

// The running chip's text: "Running" and the seconds since `started` (on the steady clock, like `now`),
// with one decimal and never in minutes; no start time counts as none elapsed.
std::string runningText(std::optional<double> started, double now);
// Seconds on the steady clock, as the model keeps a run's start.
double steadyNow();

class StudioResultsView : public QWidget {
    Q_OBJECT
  public:
    StudioResultsView(std::shared_ptr<PythonStudioModel> model, QWidget* parent = nullptr);
    void refresh();
    ConsoleView* console() const { return console_; }
    QPushButton* undoButton() const { return undo_; }
    // The figure being shown, once decoded.
    const QImage& shownFigure() const { return shown_; }
    void copyFigure() const;
    // Puts the whole console text on the desktop clipboard as plain text (empty when the console is).
    void copyConsole() const;
    // The count a tab shows (tables, figures, changes; none for the console and history).
    int count(StudioTab tab) const;
    // Whether the tab bar shows its compact row (titles only on the selected tab).
    bool compactTabs() const { return compact_; }
    // Writes the shown figure's PNG to `file`: nothing, or the sentence that says why it failed.
    std::optional<std::string> saveFigure(const QString& file) const;
    // The save panel for the shown figure, and the alert when the file cannot be written.
    void saveFigureAs();
    // The save panel's suggestion: the figure's title ("/" as "-") or "figure", with ".png".
    QString suggestedFigureName() const;
    // Whether the figure is shown at its actual size (in a scroll area) rather than fitted to the pane.
    bool actualSize() const { return actualSize_; }
    void setActualSize(bool on);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    // Shows the decoded figure fitted to the scroll area, or at its actual size.
    void layoutFigure();
    void rebuildTables();
    void rebuildPlots();
    void rebuildChanges();
    void rebuildHistory();
    void showFigure(int index);
    void updateTabBar();
    // The status chip: its text and colour, and while a run goes on the spinner and the seconds.
    void updateChip();
    // Shows the change's range in the grid: selected on its sheet, scrolled to, the studio closed.
    void showChange(const StudioChange& change);

    std::shared_ptr<PythonStudioModel> model_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* chip_ = nullptr;
    QString chipText_;
    QProgressBar* spinner_ = nullptr;
    QTimer* runningTimer_ = nullptr;
    ConsoleView* console_ = nullptr;
    QStackedWidget* consolePage_ = nullptr;
    QToolButton* clearConsole_ = nullptr;
    QToolButton* copyConsole_ = nullptr;
    QStackedWidget* changesPage_ = nullptr;
    QStackedWidget* historyPage_ = nullptr;
    std::vector<QLabel*> countBadges_;
    bool compact_ = false;
    // The line of the tabs, the strip of the chip and the console's buttons, and the line below the tabs
    // that takes the strip when the two do not fit side by side.
    QHBoxLayout* tabLine_ = nullptr;
    QHBoxLayout* statusStrip_ = nullptr;
    QHBoxLayout* statusLine_ = nullptr;
    bool statusBelow_ = false;
    QWidget* tablesPage_ = nullptr;
    QVBoxLayout* tablesList_ = nullptr;
    QStackedWidget* plotsPage_ = nullptr;
    QLabel* figureTitle_ = nullptr;
    QComboBox* figurePicker_ = nullptr;
    QLabel* figureView_ = nullptr;
    QScrollArea* figureScroll_ = nullptr;
    QLabel* figureSize_ = nullptr;
    QToolButton* actualSizeButton_ = nullptr;
    bool actualSize_ = false;
    QWidget* changesBanner_ = nullptr;
    QLabel* changesNoteIcon_ = nullptr;
    QLabel* changesNote_ = nullptr;
    QListWidget* changesList_ = nullptr;
    QPushButton* undo_ = nullptr;
    QListWidget* historyList_ = nullptr;
    QImage shown_;
    int shownIndex_ = -1;
    std::int64_t tablesShown_ = -1;
    std::int64_t figuresShown_ = -1;
    std::string historyShown_ = "-";
    DiduzUI::Subscription subscription_;
    DiduzUI::Subscription consoleSubscription_;
    DiduzUI::Subscription saveSubscription_;
};

}  // namespace FeaturePython::Views
