#pragma once

// The formula bar on the desktop: the name box with its menu of names and tables, the cancel and enter
// buttons while a cell is edited, the function-browser button and the formula field; under that row
// either the entry-error line or the formula assist strip. Everything it does is a call on the session
// (through FormulaBarModel, FormulaFieldModel and AssistStrip); it keeps only the name box's own text.
//
// The formula field hands Return, Tab, Escape and the arrows to the grid's editor commands, so the
// field and the in-cell editor commit and cancel alike, and colours a formula's references while it is
// typed.
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QLineEdit>
#include <QWidget>

#include "DiduzUI/Bars/FormulaBarModel.hpp"
#include "DiduzUI/Design/Property.hpp"
#include "DiduzUI/Grid/InCellEditor.hpp"
#include "DiduzUI/Session/Providers.hpp"
#include "DiduzUI/Shell/FormulaField.hpp"

class QMenu;

namespace DiduzUI {

class ChromeToolButton;
class GridWidget;

class FormulaFieldView : public QLineEdit {
    Q_OBJECT
  public:
    FormulaFieldView(WorkbookSession& session, double scale, QWidget* parent = nullptr);
    // The grid whose editor commands the field uses; none leaves the keys to the text field.
    void setGrid(GridWidget* grid) { grid_ = grid; }
    // The update step: font, shown text (the caret goes to the end when the text is replaced while the
    // field is being edited), reference colours, and the focus hand-over after an edit ended.
    void refresh();
    // The coloured ranges last applied (UTF-16), for tests.
    const std::vector<FormulaFieldModel::ColorRun>& colorRuns() const { return runs_; }
    // Asked first for every key: true when the completion list used it.
    std::function<bool(QKeyEvent*)> completionKeys;

  protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void colorize();

    WorkbookSession& session_;
    FormulaFieldModel model_;
    double scale_;
    GridWidget* grid_ = nullptr;
    std::vector<FormulaFieldModel::ColorRun> runs_;
    bool typing_ = false;
};

class FormulaBarView : public QWidget {
    Q_OBJECT
  public:
    FormulaBarView(WorkbookSession& session, double scale, QWidget* parent = nullptr);
    ~FormulaBarView() override;

    void setGrid(GridWidget* grid);
    // Follows the session: the name box (unless the user is typing in it), the edit buttons, the field
    // and the row under it.
    void refresh();
    // The main row plus the error line or assist strip when one shows.
    int preferredHeight() const;

    FormulaFieldView& field() { return *field_; }
    QLineEdit& nameBox() { return *nameBox_; }
    bool showsEditError() const { return lower_ == Lower::error; }
    bool showsAssist() const { return lower_ == Lower::assist; }
    QWidget& lowerRow() { return *lowerRow_; }
    const std::optional<FormulaAssist>& assist() const { return assist_; }
    // The completion list's keys, for the formula field and the in-cell editor alike: Down and Up move
    // the highlight through the suggestions (the first is highlighted when the list opens), Tab
    // accepts the highlighted one, Return accepts it once Down or Up chose it, Escape closes the list
    // until the text changes. True when the key was used.
    bool completionKey(QKeyEvent* event);
    // The highlighted suggestion's index, or none while no list shows.
    std::optional<std::size_t> chosenSuggestion() const;

  Q_SIGNALS:
    void heightChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Lower : std::uint8_t { none, error, assist };
    void layoutRow();
    void rebuildChips();
    // Scrolls the chips so that chip `index` is wholly in view.
    void revealChip(std::size_t index);
    void paintLower(class QPainter& p, const QRect& area);
    // The height of the row under the main row: the assist strip's one line, or the error line with its
    // message on one or, when it does not fit, two lines.
    int lowerHeight() const;
    // The entry error's message as shown: one line, or two with the rest cut short.
    QStringList errorLines() const;
    void showNameMenu();
    void fillNameMenu(QMenu& menu);
    // The name box's rounded rectangle (the field and its menu button), and its focus ring placed over it.
    QRectF nameBoxRect() const;
    void placeNameRing();
    bool dragSelecting() const;

    WorkbookSession& session_;
    double scale_;
    GridWidget* grid_ = nullptr;
    QLineEdit* nameBox_ = nullptr;
    ChromeToolButton* nameMenu_ = nullptr;
    QWidget* nameRing_ = nullptr;
    ChromeToolButton* cancel_ = nullptr;
    ChromeToolButton* enter_ = nullptr;
    ChromeToolButton* fx_ = nullptr;
    FormulaFieldView* field_ = nullptr;
    std::vector<QWidget*> chips_;
    QWidget* chipStrip_ = nullptr;  // the chips' scrolling strip: a wheel moves them sideways
    double chipScroll_ = 0;
    QWidget* lowerRow_ = nullptr;  // the error line or assist strip as an accessible element
    std::optional<FormulaAssist> assist_;
    std::size_t chosen_ = 0;
    bool chosenByKey_ = false;
    std::optional<std::string> dismissedFor_;  // the edit text for which Escape closed the list
    Lower lower_ = Lower::none;
    int separatorX_ = 0;
    std::vector<Subscription> watches_;
};

}  // namespace DiduzUI
