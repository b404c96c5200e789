#pragma once

// How plain widgets reach the accessibility bus where Qt's own choice misleads a screen reader: a
// symbol drawn beside its text is noise, and a card that reads as one sentence should not also offer
// each of its parts.

#include <QAccessible>

class QAbstractButton;
class QAbstractItemView;
class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QTabBar;
class QToolButton;
class QWidget;

namespace DiduzUI {

// Installs the rules once (the application does at start; the setters below do too). From then on a
// label that shows only a picture and has no accessible name is left out of the screen reader's way;
// every shown popup menu (a context menu, a button's menu) that no entry or menu button offers as its
// child is, while it shows, one of the application's windows on the bus, where Qt offers none, and a menu
// that an element offers as its child names that element as its parent, where Qt names the
// application; an entry
// of any menu that a screen reader takes closes that menu and the menus it was opened from, as a click does;
// and a button that can be checked (a check box, a radio button, a segment, a toggle) that no rule below
// claims keeps the element Qt gives it but answers a screen reader's toggle and press as a click: Qt's own
// only flips its check mark, which what acts on the click never learns of.
void installAccessibleRoles();

// The element these rules give `object` (asked under the factory key `key`), none where no rule applies:
// for a widget class with an accessibility factory of its own, which asks this first so that a rule set
// on one of its widgets applies whichever factory was installed first.
QAccessibleInterface* accessibleRoleInterface(const QString& key, QObject* object);

// Drops the element made for `widget` so far, so that the next request is answered anew: for a widget
// that an accessibility factory of its own knows only once it is built (by the name it is given then),
// where a listening screen reader had its element made while it was being built.
void renewAccessibleInterface(QWidget& widget);

// The widget is decorative: it stays on the bus only as an invisible element.
void hideFromAccessibility(QWidget& widget);
// Whether hideFromAccessibility was called on `widget` (a container that lists only its named parts
// leaves such a widget out).
bool isHiddenFromAccessibility(const QWidget& widget);

// The widget is one element of `role` with its own name and description; its children are not offered. A
// button read as a button, check box or radio button stays pressable (and toggles, when it can be checked)
// as a click does; read as anything else (a chip that only shows a fact) it offers no action.
void setAccessibleLeaf(QWidget& widget, QAccessible::Role role);

// The label is read as its accessible name with the text it shows as its value ("Current value", "10"):
// the value and the description (where the desktop's bus carries a text's value to a screen reader)
// follow the label's text.
void setAccessibleValueLabel(QLabel& label);

// The picker is named by its accessible name (the label of what it chooses), else by the label whose
// buddy it is, rather than by its current choice, which Qt's own picker takes for its name on this
// desktop; the choice is its value and its description. Once the rules are installed every plain picker
// (a QComboBox that is not editable) is read so; this is for the others.
void setAccessiblePickerName(QComboBox& picker);

// The button opens and closes a fold: a screen reader reads it as a button that can be expanded, expanded
// or collapsed as `expanded` says, and presses it as a click does.
void setAccessibleFold(QAbstractButton& button, bool expanded);

// An entry of the picker's list, open or closed, that a screen reader selects (Qt's only action on such an
// entry) is chosen, as a click chooses it (the picker tells it as activated), and an open list closes;
// moving through the list with the keys still chooses nothing until Return. Every plain picker has it once
// a screen reader reads it.
void setAccessiblePickerChoosable(QComboBox& picker);

// Shows `widget` in the list's row `item` (QListWidget::setItemWidget) so that a screen reader reaches
// it: Qt's own list offers only the rows' texts, while this list's rows are the widgets they show, each
// a list item named by the widget's accessible name (else by the row's text) whose children are the
// widget's controls.
void setAccessibleItemWidget(QListWidget& list, QListWidgetItem* item, QWidget* widget);

// Such a row reads as one element, by its own name and description (which say what its parts show); of
// its children only those that show and take the keyboard (a field opened in the row) are offered.
void setAccessibleRowCombined(QWidget& row);

// The element these rules make of the widget (a leaf, a row of such a list) reads `value` as its value
// ("1,200 rows · 4 cols", "in use"), while its name stays what it is called; a row reads it as its
// description too while it has none of its own (the desktop's bus carries no text value to a screen reader).
void setAccessibleValue(QWidget& widget, const QString& value);

// Each row of such a list that can be chosen (selectable) offers a screen reader a press, which chooses it
// as a click does: the row becomes current and the list reports a click on it.
void setAccessibleRowsPressable(QListWidget& list);

// The button's menu opens from an assistive technology's press or show-menu action without waiting for
// the menu to close (Qt's own button offers neither for a menu that opens on the press), and while it
// shows, the menu is the button's child, where a screen reader finds its entries. An entry taken closes
// the menu, also a menu the button is given later.
void setAccessibleMenuButton(QAbstractButton& button);

// The same for a button that opens `menu` itself when clicked (a button that is not one of Qt's menu
// buttons): the menu becomes the button's child.
void setAccessibleMenuButton(QAbstractButton& button, QMenu& menu);

// Such a menu button reads `value` as its value and its description (where the desktop's bus carries a
// value to a screen reader): what the menu has chosen, while the button is named by what it chooses.
void setAccessibleMenuValue(QAbstractButton& button, const QString& value);

// The button is a toggle of a toolbar (Bold, Wrap text): a screen reader reads it as a button, pressed in
// (checked and selected) while it is checked, with its accessible description ("On" or "Off") for its
// value, and presses it as a click does, so that its action runs; Qt's own check box only flips the check
// mark.
void setAccessibleToggle(QAbstractButton& button);

// A menu that a widget opens itself (a context menu, which the widget offers as its child while it shows):
// an entry a screen reader takes closes the menu, as a click on it does; Qt's own entry leaves it open.
void setAccessibleContextMenu(QMenu& menu);

// The label names the control: a screen reader meets the control by the label's text (a picker by what it
// chooses, its choice being its value), and the label is the control's "labelled by" relation. The
// label's text at the call is the name; a control that has a name of its own keeps it.
void setAccessibleLabel(QLabel& label, QWidget& control);

// The widget is read as a heading (the caption of a pane or of a section), so that heading navigation
// reaches it: one element named by its accessible name, else by the text a label shows (as plain text);
// a heading made of several parts (a title and its badge) says them all in its name.
void setAccessibleHeading(QWidget& widget);

// The widget is a group that a screen reader meets by `name` (a card: its title and key facts, as they
// are read), whose children stay reachable inside it.
void setAccessibleGroup(QWidget& widget, const QString& name);

// The popup window (a popover under the button that opened it) is, while it shows, one of the
// application's windows on the bus, where a screen reader finds its controls: Qt offers no popup
// window there, only the menus it reaches through their menu bar.
void setAccessiblePopover(QWidget& popup);

// The list (a picker's list of choices) reads its entries that cannot be chosen (not selectable: the
// headers of its groups) as headings, which a screen reader neither selects nor presses; the others are
// list items that a screen reader's press selects.
void setAccessibleListHeaders(QAbstractItemView& list);

// The tab strip is named by its accessible name (what its tabs choose: "Inspector section"), not by its
// current tab as Qt's own strip is; the current tab's title is its value and its description, and each tab
// is a page tab, selected while it is current, that a screen reader presses to make it current.
void setAccessibleTabStrip(QTabBar& strip);

// The button is one tab of a strip of page tabs made of buttons that can be checked (one checked: the
// page shown): a screen reader reads it as a page tab, named by its accessible name (else its text),
// selected while it is checked, never as a check box; a press shows its page as a click does, and a press
// on the shown tab changes nothing.
void setAccessiblePageTab(QAbstractButton& button);
// The widget holds such tabs: a screen reader meets it as a tab list named by its accessible name.
void setAccessiblePageTabList(QWidget& strip);

// The widget (a pill in a scrolling preview) reads as Qt reads it, but neither visible nor showing while a
// scroll area it lies in has scrolled it out of sight, so that a screen reader's review of the screen
// skips what the user cannot see.
void setAccessibleClipped(QWidget& widget);

// The popup (a context menu, a completion list) is, while it shows, one of the application's windows on
// the bus with the role and the entries Qt gives it (a menu with its items, a list with its rows), where a
// screen reader finds them: Qt offers no popup window there. A popup without a parent widget has the
// application for its parent on the bus.
void setAccessiblePopup(QWidget& popup);

}  // namespace DiduzUI
