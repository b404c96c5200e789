#pragma once

// The common part of an element for assistive technologies that a widget draws rather than holds as a
// child widget (a list row, a cell, a drawn text): it has no object and no children, its text cannot be
// set, and its window and parent are those of the widget that draws it. Subclasses answer `owner()`,
// which is null once that widget is gone, and everything that tells the element apart.
//
// Main thread only.

#include <QAccessible>
#include <QWidget>

namespace DiduzUI {

class DrawnAccessible : public QAccessibleInterface {
  public:
    // The widget that draws the element, or null once it is gone.
    virtual QWidget* owner() const = 0;

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner() ? owner()->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return owner() ? QAccessible::queryAccessibleInterface(owner()) : nullptr; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
};

}  // namespace DiduzUI
