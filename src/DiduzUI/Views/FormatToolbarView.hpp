#pragma once

// The formatting bar of a workbook window on the desktop: the five tool groups of FormatToolbar in a
// row 36 points high, as many inline as the bar's width allows, the rest in the overflow menu at the
// right end of the inline groups. The widgets are made once; after a revision of the session that
// changed what the active cell shows (its style, the workbook's default font) their on states, faces
// and colours are read anew, and every menu is filled and every button acts from controls built when
// it is used, so no widget is replaced while one of its actions runs.
//
// Main thread only. The session must outlive the view.

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "DiduzUI/Bars/FormatToolbar.hpp"

namespace DiduzUI {

class MenuToolButton;

class FormatToolbarView : public QWidget {
    Q_OBJECT
  public:
    explicit FormatToolbarView(WorkbookSession& session, QWidget* parent = nullptr, double scale = 1.0);
    ~FormatToolbarView() override;

    FormatToolbar& model() { return model_; }
    // The inline group (an accessibility container named by its title) and its controls.
    QWidget* groupWidget(FormatToolbar::ToolGroup group) const;
    const std::vector<MenuToolButton*>& buttons(FormatToolbar::ToolGroup group) const;
    MenuToolButton* overflowButton() const { return overflow_; }
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Group {
        QWidget* box = nullptr;
        std::vector<MenuToolButton*> buttons;
        std::vector<ToolbarControl> controls;  // of the last rebuild
    };
    // What the faces of the controls were last read from.
    struct Shown {
        DiduzCore::CellStyle style;
        std::string defaultFont;
        double defaultSize = 0;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    void build();
    void refresh();
    void relayout();
    void applyControl(MenuToolButton& button, const ToolbarControl& control);

    WorkbookSession& session_;
    FormatToolbar model_;
    std::array<Group, 5> groups_;
    MenuToolButton* overflow_ = nullptr;
    std::vector<double> dividers_;  // x positions of the dividers drawn between groups
    std::optional<Shown> shown_;
    Subscription revisionWatch_;
};

}  // namespace DiduzUI
