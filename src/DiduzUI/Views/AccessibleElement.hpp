#pragma once

// A chrome widget that is one element for assistive technologies, with what Qt's widgets cannot say
// by themselves: a spoken value, a hint, the selected state and named actions (the press action and
// any others, such as a tab's "Rename"). Subclasses answer the virtual functions from their models; the
// accessible name is the widget's accessibleName and the identifier its objectName. While
// `accessibleContainer()` is true the element exposes its child widgets (a tab showing its rename
// field); otherwise it has no children. The menu it has open (`accessibleMenu()`, a tab's context menu)
// is its child while it shows, where a screen reader finds its entries: Qt offers a popup menu on the
// bus only through a menu bar.
//
// Main thread only.

#include <QAccessible>
#include <QMenu>
#include <QStringList>
#include <QWidget>

namespace DiduzUI {

class AccessibleElement : public QWidget {
    Q_OBJECT
  public:
    using QWidget::QWidget;

    virtual QAccessible::Role accessibleRole() const { return QAccessible::Button; }
    virtual QString accessibleValue() const { return {}; }
    virtual QString accessibleHint() const { return {}; }
    virtual bool accessibleSelected() const { return false; }
    // Whether the element can be picked at all (a tab can; a row of a list that picks nothing cannot).
    virtual bool accessibleSelectable() const { return true; }
    virtual bool accessibleContainer() const { return false; }
    // The press action first; the default presses the element.
    virtual QStringList accessibleActions() const;
    virtual void accessibleAction(const QString& name) { (void)name; }
    // The menu the element opened, or none; it counts only while it shows.
    virtual QMenu* accessibleMenu() const { return nullptr; }

    // Installs the factory that makes the interface of every AccessibleElement (once per process).
    static void install();
};

}  // namespace DiduzUI
