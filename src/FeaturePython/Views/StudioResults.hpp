#pragma once

// The results area below the editor: the tabs Console, Tables, Plots, Changes and History over the last
// run of the window's studio model, and the status chip of the run. Tables are cards with their size,
// badges and an insert button; the plot shown is decoded away from the main thread (Qt's image allocation
// limit stays on) and can be copied as image/png or saved as a PNG file; the changes tab lists where the
// run wrote and offers Undo only while the run's step is still the next one to undo.

#include <QImage>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "DiduzUI/Design/Property.hpp"

class QTabBar;
class QStackedWidget;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QListWidget;

namespace FeaturePython {
class PythonStudioModel;
struct StudioFigure;
}  // namespace FeaturePython

namespace FeaturePython::Views {

class ConsoleView;

// Decodes PNG bytes on a thread of its own and hands the picture to `done` on the main thread, unless
// `context` has gone by then. A picture that does not decode gives a null image.
void decodeFigure(QObject* context, std::string png, std::function<void(QImage)> done);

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
    // Writes the shown figure's PNG to `file`: nothing, or the sentence that says why it failed.
    std::optional<std::string> saveFigure(const QString& file) const;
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

    std::shared_ptr<PythonStudioModel> model_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* chip_ = nullptr;
    ConsoleView* console_ = nullptr;
    QWidget* tablesPage_ = nullptr;
    QVBoxLayout* tablesList_ = nullptr;
    QListWidget* figureList_ = nullptr;
    QLabel* figureView_ = nullptr;
    QScrollArea* figureScroll_ = nullptr;
    QLabel* figureSize_ = nullptr;
    QToolButton* actualSizeButton_ = nullptr;
    bool actualSize_ = false;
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
};

}  // namespace FeaturePython::Views
