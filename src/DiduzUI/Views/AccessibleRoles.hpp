#pragma once

// How plain widgets reach the accessibility bus where Qt's own choice misleads a screen reader: a
// symbol drawn beside its text is noise, and a card that reads as one sentence should not also offer
// each of its parts.

#include <QAccessible>

class QComboBox;
class QWidget;

namespace DiduzUI {

// Installs the rules once (the application does at start; the setters below do too). From then on a
// label that shows only a picture and has no accessible name is left out of the screen reader's way.
void installAccessibleRoles();

// The widget is decorative: it stays on the bus only as an invisible element.
void hideFromAccessibility(QWidget& widget);

// The widget is one element of `role` with its own name and description; its children are not offered.
void setAccessibleLeaf(QWidget& widget, QAccessible::Role role);

// The combo box is named by its accessible name, with its current item as its value. Qt names a combo
// box on Linux by its current item, so a menu labelled "Status" would be read as "Every status".
void nameByLabel(QComboBox& box);

}  // namespace DiduzUI
