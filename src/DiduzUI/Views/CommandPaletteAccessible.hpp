#pragma once

// The command palette as assistive technologies see it: a modal dialog labelled "Command Palette"
// whose children are the search field, the "esc" key cap, the list "Results" of the result rows (or, with
// no results, the empty state's sentence) and the footer's hints and count as one statement. A row is a
// list item named by the item's title, valued (and described) by its category and shortcut, selected
// while it is the palette's selection, placed where the row is drawn (invisible while scrolled out of the
// list) and pressed by running the item, after which the palette closes. Row elements are made on demand,
// one per item id, and stay valid only while the view lives and the item is among the results.
//
// Main thread only.

#include <map>
#include <string>

#include <QAccessibleWidget>

namespace DiduzUI {

class CommandPaletteView;

class CommandPaletteAccessible : public QAccessibleWidget {
  public:
    explicit CommandPaletteAccessible(CommandPaletteView* view);
    ~CommandPaletteAccessible() override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // The element of result row `index`, made on first use; none outside the results.
    QAccessibleInterface* rowElement(std::int64_t index) const;
    // The list of the result rows, made on first use; invalid while there are no results.
    QAccessibleInterface* listElement() const;

    // Installs the factory for every CommandPaletteView (once per process).
    static void install();

  private:
    CommandPaletteView* view() const;
    // The "esc" key cap (kind 0), the empty state's sentence (1) or the footer's statement (2), made on
    // first use.
    QAccessibleInterface* textElement(int kind) const;
    mutable std::map<std::string, QAccessible::Id> rows_;
    mutable QAccessible::Id escapeCap_ = 0, emptyText_ = 0, footerText_ = 0, list_ = 0;
};

}  // namespace DiduzUI
