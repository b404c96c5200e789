#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/AccessibleStrips.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QVariant>
#include <QWidget>
#include <QWindow>

namespace DiduzUI {

namespace {

constexpr const char* hiddenKey = "zelkAccessibleHidden";
constexpr const char* leafRoleKey = "zelkAccessibleLeafRole";
constexpr const char* valueLabelKey = "zelkAccessibleValueLabel";
constexpr const char* pickerNameKey = "zelkAccessiblePickerName";
constexpr const char* itemWidgetsKey = "zelkAccessibleItemWidgets";
constexpr const char* listRowKey = "zelkAccessibleListRow";
constexpr const char* menuButtonKey = "zelkAccessibleMenuButton";
constexpr const char* menuValueKey = "zelkAccessibleMenuValue";
constexpr const char* closesKey = "zelkMenuClosesOnTrigger";
constexpr const char* popoverKey = "zelkAccessiblePopover";
constexpr const char* headingKey = "zelkAccessibleHeading";
constexpr const char* groupKey = "zelkAccessibleGroup";
constexpr const char* pressRowsKey = "zelkAccessiblePressRows";
constexpr const char* combinedRowKey = "zelkAccessibleCombinedRow";
constexpr const char* choosableKey = "zelkAccessiblePickerChoosable";
constexpr const char* foldKey = "zelkAccessibleFold";
constexpr const char* toggleKey = "zelkAccessibleToggle";
constexpr const char* ownMenuKey = "zelkAccessibleOwnMenu";
constexpr const char* tabStripKey = "zelkAccessibleTabStrip";
constexpr const char* listHeadersKey = "zelkAccessibleListHeaders";
constexpr const char* valueKey = "zelkAccessibleValue";
constexpr const char* pageTabKey = "zelkAccessiblePageTab";
constexpr const char* pageTabListKey = "zelkAccessiblePageTabList";
constexpr const char* clippedKey = "zelkAccessibleClipped";

// The value given with setAccessibleValue, if any.
std::optional<QString> givenValue(const QWidget& w) {
    const QVariant v = w.property(valueKey);
    return v.isValid() ? std::optional(v.toString()) : std::nullopt;
}

// The object whose element is being made by the factories after these rules, which step aside for it.
QObject*& passingThrough() {
    static QObject* object = nullptr;
    return object;
}

// The element Qt (or another factory) makes of `object` where these rules make none. It stays in the
// toolkit's cache under an identifier of its own, which the element that wraps it takes over for the
// object; the wrapper deletes it.
QAccessibleInterface* ownInterface(QObject* object) {
    QObject* const before = std::exchange(passingThrough(), object);
    QAccessibleInterface* own = QAccessible::queryAccessibleInterface(object);
    passingThrough() = before;
    return own;
}

// An element that answers as the one Qt makes of its object (its role, texts, states, children, actions
// and other interfaces), but where a subclass answers otherwise. Its object is kept apart: when the
// toolkit's cache is emptied the wrapped element may go first.
class ForwardingAccessible : public QAccessibleInterface {
  public:
    ForwardingAccessible(QObject* object, QAccessibleInterface* own)
        : object_(object), own_(own), ownID_(QAccessible::uniqueId(own)) {}
    ~ForwardingAccessible() override { QAccessible::deleteAccessibleInterface(ownID_); }
    bool isValid() const override { return object_ && own_->isValid(); }
    QObject* object() const override { return object_; }
    QWindow* window() const override { return own_->window(); }
    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        return own_->relations(match);
    }
    QAccessibleInterface* focusChild() const override { return own_->focusChild(); }
    QAccessibleInterface* childAt(int x, int y) const override { return own_->childAt(x, y); }
    QAccessibleInterface* parent() const override { return own_->parent(); }
    QAccessibleInterface* child(int index) const override { return own_->child(index); }
    int childCount() const override { return own_->childCount(); }
    int indexOfChild(const QAccessibleInterface* c) const override { return own_->indexOfChild(c); }
    QString text(QAccessible::Text t) const override { return own_->text(t); }
    void setText(QAccessible::Text t, const QString& text) override { own_->setText(t, text); }
    QRect rect() const override { return own_->rect(); }
    QAccessible::Role role() const override { return own_->role(); }
    QAccessible::State state() const override { return own_->state(); }
    QColor foregroundColor() const override { return own_->foregroundColor(); }
    QColor backgroundColor() const override { return own_->backgroundColor(); }
    void* interface_cast(QAccessible::InterfaceType type) override { return own_->interface_cast(type); }
    void virtual_hook(int id, void* data) override { own_->virtual_hook(id, data); }

  protected:
    QAccessibleInterface* own() const { return own_; }

  private:
    QPointer<QObject> object_;
    QAccessibleInterface* own_;
    QAccessible::Id ownID_;
};

// Whether a scroll area `w` lies in has scrolled it out of sight (or it is hidden).
bool scrolledOutOfSight(const QWidget& w) {
    if (!w.isVisible()) return true;
    for (const QWidget* above = w.parentWidget(); above && !above->isWindow();
         above = above->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(above->parentWidget());
        if (!area || area->viewport() != above) continue;
        if (!above->rect().intersects(QRect(w.mapTo(above, QPoint(0, 0)), w.size()))) return true;
    }
    return false;
}

// The element of a widget inside a scrolled pane: Qt's own, neither visible nor showing while it is out of
// the pane's sight, as a screen reader's review of the screen expects.
class ClippedAccessible : public ForwardingAccessible {
  public:
    using ForwardingAccessible::ForwardingAccessible;
    QAccessible::State state() const override {
        QAccessible::State s = own()->state();
        if (const auto* w = qobject_cast<const QWidget*>(object()); w && scrolledOutOfSight(*w))
            s.invisible = s.offscreen = true;
        return s;
    }
};

class HiddenAccessible : public QAccessibleWidget {
  public:
    explicit HiddenAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        s.focusable = false;
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

class LeafAccessible : public QAccessibleWidget {
  public:
    LeafAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            if (const auto v = givenValue(*widget())) return *v;
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

// A button read as one element of its own role: its parts are not offered, and it still presses (and, when
// it can be checked, toggles) as a click does, a checked one reading as checked and selected.
class LeafButtonAccessible : public LeafAccessible {
  public:
    LeafButtonAccessible(QAbstractButton* b, QAccessible::Role role) : LeafAccessible(b, role) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QAccessible::State state() const override {
        QAccessible::State s = LeafAccessible::state();
        if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
            s.selected = button()->isChecked();
        }
        return s;
    }
    QStringList actionNames() const override {
        if (!button()->isEnabled()) return {};
        return button()->isCheckable() ? QStringList{pressAction(), toggleAction()}
                                       : QStringList{pressAction()};
    }
    void doAction(const QString& name) override {
        if (!button()->isEnabled()) return;
        if (name == pressAction() || (name == toggleAction() && button()->isCheckable())) button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

class ValueLabelAccessible : public LeafAccessible {
  public:
    explicit ValueLabelAccessible(QLabel* label) : LeafAccessible(label, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value || t == QAccessible::Description)
            return static_cast<QLabel*>(widget())->text();
        return LeafAccessible::text(t);
    }
};

// The text of the label that names the widget as its buddy, or nothing.
QString buddyText(const QWidget& w) {
    const QWidget* parent = w.parentWidget();
    if (!parent) return {};
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == &w) return label->text().remove(QLatin1Char('&'));
    return {};
}

// A picker as Qt offers it (its list of choices as its child, the actions that open and close the
// list), named by its own name or its label: Qt's own picker takes its current choice for its name on
// this desktop.
class NamedPickerAccessible : public QAccessibleWidget {
  public:
    // Every entry of its list that a screen reader selects is chosen, the list open or closed.
    explicit NamedPickerAccessible(QComboBox* picker) : QAccessibleWidget(picker, QAccessible::ComboBox) {
        setAccessiblePickerChoosable(*picker);
    }
    QComboBox* picker() const { return static_cast<QComboBox*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value || t == QAccessible::Description) return picker()->currentText();
        if (t == QAccessible::Name) {
            if (const QString name = picker()->accessibleName(); !name.isEmpty()) return name;
            if (const QString label = buddyText(*picker()); !label.isEmpty()) return label;
            return picker()->currentText();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.hasPopup = true;
        s.expanded = picker()->view() && picker()->view()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }
    // The list of a picker hidden inside its window (in a page or a fold not shown) is not offered: its
    // entries would read as showing, Qt's entries of a list being showing wherever the closed list would
    // lie. A picker in a window not shown yet still offers it.
    bool offersList() const { return picker()->view() && picker()->isVisibleTo(picker()->window()); }
    int childCount() const override { return offersList() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && offersList() ? QAccessible::queryAccessibleInterface(picker()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        return c && offersList() && c->object() == picker()->view() ? 0 : -1;
    }
    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) return QAccessibleWidget::doAction(name);
        if (picker()->view() && picker()->view()->isVisible())
            picker()->hidePopup();
        else
            picker()->showPopup();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The widget shown in a row of `list`, or nothing.
QWidget* rowWidget(const QListWidget& list, int row) {
    auto* item = list.item(row);
    return item ? list.itemWidget(item) : nullptr;
}

// A list whose rows are the widgets shown in them.
class ItemWidgetListAccessible : public QAccessibleWidget {
  public:
    explicit ItemWidgetListAccessible(QListWidget* list) : QAccessibleWidget(list, QAccessible::List) {}
    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }
    // One child per row, so that the list's own focus and selection events (which name a row) reach it.
    int childCount() const override { return list()->count(); }
    QAccessibleInterface* child(int index) const override {
        QWidget* w = rowWidget(*list(), index);
        return w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        if (!c) return -1;
        for (int row = 0; row < list()->count(); ++row)
            if (c->object() && c->object() == rowWidget(*list(), row)) return row;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int row = 0; row < list()->count(); ++row)
            if (QWidget* w = rowWidget(*list(), row); w && w->isVisible())
                if (QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(x, y)) return QAccessible::queryAccessibleInterface(w);
        return nullptr;
    }
};

// The list that shows `w` in one of its rows, and that row; nothing when `w` is in none.
std::pair<QListWidget*, int> owningRow(const QWidget& w) {
    QWidget* viewport = w.parentWidget();
    auto* list = viewport ? qobject_cast<QListWidget*>(viewport->parentWidget()) : nullptr;
    if (!list || list->viewport() != viewport) return {nullptr, -1};
    for (int row = 0; row < list->count(); ++row)
        if (rowWidget(*list, row) == &w) return {list, row};
    return {nullptr, -1};
}

// One row of such a list: the widget it shows, as a list item.
class ListRowAccessible : public QAccessibleWidget {
  public:
    explicit ListRowAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::ListItem) {}
    QAccessibleInterface* parent() const override {
        if (auto [list, row] = owningRow(*widget()); list) return QAccessible::queryAccessibleInterface(list);
        return QAccessibleWidget::parent();
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (auto [list, row] = owningRow(*widget()); list) return list->item(row)->text();
        // A row's value is also its description while it has none of its own: the desktop's bus carries
        // no text value to a screen reader.
        if (const auto v = givenValue(*widget()))
            if (t == QAccessible::Value ||
                (t == QAccessible::Description && widget()->accessibleDescription().isEmpty()))
                return *v;
        return QAccessibleWidget::text(t);
    }
    int childCount() const override {
        if (!combined()) return QAccessibleWidget::childCount();
        return static_cast<int>(offered().size());
    }
    QAccessibleInterface* child(int index) const override {
        if (!combined()) return QAccessibleWidget::child(index);
        const auto shown = offered();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        if (!combined()) return QAccessibleWidget::indexOfChild(c);
        if (!c || !c->object() || !c->object()->isWidgetType()) return -1;
        return static_cast<int>(offered().indexOf(static_cast<QWidget*>(c->object())));
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        if (auto [list, row] = owningRow(*widget()); list) {
            s.selected = list->item(row)->isSelected();
            s.focused = list->hasFocus() && list->currentRow() == row;
        }
        return s;
    }
    // In a list whose rows are pressed, a row that can be chosen offers a press, which chooses it as a click.
    QStringList actionNames() const override {
        if (pressable()) return {pressAction()};
        return QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || !pressable()) return QAccessibleWidget::doAction(name);
        auto [list, row] = owningRow(*widget());
        QListWidgetItem* item = list->item(row);
        list->setCurrentItem(item);
        Q_EMIT list->itemClicked(item);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    bool combined() const { return widget()->property(combinedRowKey).toBool(); }
    // The children of a combined row that show and take the keyboard.
    QList<QWidget*> offered() const {
        QList<QWidget*> out;
        for (QWidget* c : widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (c->isVisible() && c->focusPolicy() != Qt::NoFocus) out.push_back(c);
        return out;
    }
    bool pressable() const {
        auto [list, row] = owningRow(*widget());
        return list && list->property(pressRowsKey).toBool() &&
               (list->item(row)->flags() & Qt::ItemIsSelectable);
    }
};

// An entry a screen reader takes closes the menu and the menus it was opened from, as a click on it does
// (Qt's own entry only triggers its action; a click's path hides the menus first, so for a click this
// finds them hidden).
void closeOnTrigger(QMenu* menu) {
    if (!menu || menu->property(closesKey).toBool()) return;
    menu->setProperty(closesKey, true);
    QObject::connect(menu, &QMenu::triggered, menu, [menu] {
        QPointer<QWidget> open = menu;
        while (open && qobject_cast<QMenu*>(open.data())) {
            QPointer<QWidget> above = open->parentWidget();
            open->hide();
            open = above;
        }
    });
}

// The menu a tool button or a push button opens, or the menu a button opens itself (its child).
QMenu* buttonMenu(const QAbstractButton* b) {
    if (b->property(ownMenuKey).toBool()) return b->findChild<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    if (const auto* tool = qobject_cast<const QToolButton*>(b)) return tool->menu();
    if (const auto* push = qobject_cast<const QPushButton*>(b)) return push->menu();
    return nullptr;
}

// A button that opens and closes a fold, its state kept in its fold property.
class FoldButtonAccessible : public QAccessibleWidget {
  public:
    explicit FoldButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::Button) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.disabled = !button()->isEnabled();
        s.expandable = true;
        s.expanded = button()->property(foldKey).toBool();
        s.collapsed = !s.expanded;
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction()) return QAccessibleWidget::doAction(name);
        if (button()->isEnabled()) button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A tool button that stays pressed in while what it stands for is on: a press runs its click, and its
// value is its accessible description ("On" or "Off", as its owner says).
class ToggleButtonAccessible : public QAccessibleWidget {
  public:
    explicit ToggleButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::Button) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        if (t == QAccessible::Value) return button()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.disabled = !button()->isEnabled();
        s.checkable = true;
        s.checked = button()->isChecked();
        s.selected = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name != pressAction()) return QAccessibleWidget::doAction(name);
        if (button()->isEnabled()) button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// Where the mnemonic of a button's text is: the '&' before its key, none for a doubled '&' or a last one.
qsizetype mnemonicIndex(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return i;
        ++i;
    }
    return -1;
}

// The button's text as it is read: its mnemonic mark left out, a doubled '&' read as one.
QString withoutMnemonic(const QString& text) {
    QString out = text;
    if (const qsizetype at = mnemonicIndex(out); at >= 0) out.remove(at, 1);
    return out.replace(QLatin1String("&&"), QLatin1String("&"));
}

// A button without a menu read as Qt reads it (a check box, a radio button in an exclusive set, a push
// button; its name, description, states, shortcut and place), whose toggle runs as a click does: Qt's
// own element flips the check mark without a click, so what acts on the click never learns of it. Its
// checkability is asked each time, as a button may be made checkable after its element was made.
class CheckableButtonAccessible : public QAccessibleWidget {
  public:
    explicit CheckableButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b) {
        addControllingSignal(b->isCheckable() ? QStringLiteral("toggled(bool)")
                                              : QStringLiteral("clicked()"));
    }
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QAccessible::Role role() const override {
        if (button()->isCheckable())
            return button()->autoExclusive() && !qobject_cast<QToolButton*>(button())
                       ? QAccessible::RadioButton
                       : QAccessible::CheckBox;
        return QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        QString out;
        if (t == QAccessible::Name) {
            out = button()->accessibleName();
            if (out.isEmpty()) out = withoutMnemonic(button()->text());
        } else if (t == QAccessible::Accelerator) {
            if (const auto* push = qobject_cast<const QPushButton*>(button()); push && push->isDefault())
                out = QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText);
            else if (const qsizetype at = mnemonicIndex(button()->text()); at >= 0)
                out = QKeySequence(Qt::ALT).toString(QKeySequence::NativeText) + button()->text().at(at + 1);
        }
        return out.isEmpty() ? QAccessibleWidget::text(t) : out;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = button()->isCheckable();
        s.checked = button()->isChecked();
        if (const auto* box = qobject_cast<const QCheckBox*>(button()); box && !s.checked)
            s.checkStateMixed = box->checkState() == Qt::PartiallyChecked;
        s.pressed = button()->isDown();
        if (const auto* push = qobject_cast<const QPushButton*>(button()))
            s.defaultButton = push->isDefault();
        if (const auto* tool = qobject_cast<const QToolButton*>(button()); tool && tool->autoRaise())
            s.hotTracked = true;
        return s;
    }
    // A check box or a radio button is where its mark and its text are, as a click finds it.
    QRect rect() const override {
        const QAbstractButton* b = button();
        const bool box = qobject_cast<const QCheckBox*>(b) != nullptr;
        if (!b->isVisible() || (!box && !qobject_cast<const QRadioButton*>(b)))
            return QAccessibleWidget::rect();
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        option.icon = b->icon();
        option.iconSize = b->iconSize();
        const QRect click = b->style()->subElementRect(
            box ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect, &option, b);
        return click.translated(b->mapToGlobal(QPoint(0, 0)));
    }
    int childCount() const override {
        return qobject_cast<QToolButton*>(button()) ? 0 : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        return qobject_cast<QToolButton*>(button()) ? nullptr : QAccessibleWidget::child(index);
    }
    QStringList actionNames() const override {
        QStringList names;
        if (button()->isEnabled()) names << (button()->isCheckable() ? toggleAction() : pressAction());
        return names << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != pressAction() && name != toggleAction()) return QAccessibleWidget::doAction(name);
        if (!button()->isEnabled()) return;
        if (button()->isCheckable()) {
            button()->click();
        } else if (name == pressAction()) {
            // A push button that cannot be checked shows itself pressed a moment, as Qt's own does.
            if (qobject_cast<QToolButton*>(button()))
                button()->click();
            else
                button()->animateClick();
        }
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == pressAction()) return {button()->shortcut().toString()};
        return {};
    }
};

// A button that shows one page of a strip: a page tab, selected while it is checked (not a check box that
// a screen reader could turn off), that a press shows as a click does; pressing the shown tab changes
// nothing.
class PageTabButtonAccessible : public QAccessibleWidget {
  public:
    explicit PageTabButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::PageTab) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty())
            return withoutMnemonic(button()->text());
        // A tip that only repeats the tab's name is not said a second time.
        if (t == QAccessible::Description) {
            const QString described = QAccessibleWidget::text(t);
            return described == text(QAccessible::Name) ? QString() : described;
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = false;
        s.checked = false;
        s.selectable = true;
        s.selected = button()->isChecked();
        return s;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override {
        if (!button()->isEnabled()) return {};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() || !button()->isEnabled() || button()->isChecked()) return;
        button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A button whose menu opens on its press.
class MenuButtonAccessible : public QAccessibleWidget {
  public:
    explicit MenuButtonAccessible(QAbstractButton* b) : QAccessibleWidget(b, QAccessible::ButtonMenu) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
    QMenu* shownMenu() const {
        QMenu* m = buttonMenu(button());
        return m && m->isVisible() ? m : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        if (const QVariant value = button()->property(menuValueKey); value.isValid())
            if (t == QAccessible::Value || (t == QAccessible::Description && button()->accessibleDescription().isEmpty()))
                return value.toString();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.disabled = !button()->isEnabled();
        s.expandable = true;
        s.expanded = shownMenu() != nullptr;
        s.collapsed = !s.expanded;
        return s;
    }
    int childCount() const override { return shownMenu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QMenu* m = shownMenu();
        return index == 0 && m ? QAccessible::queryAccessibleInterface(m) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        QMenu* m = shownMenu();
        return c && m && c->object() == m ? 0 : -1;
    }
    QStringList actionNames() const override {
        if (!button()->isEnabled() || !buttonMenu(button())) return {};
        return {pressAction(), showMenuAction()};
    }
    void doAction(const QString& name) override {
        if (name != pressAction() && name != showMenuAction()) return;
        QMenu* m = buttonMenu(button());
        if (!m || !button()->isEnabled()) return;
        if (m->isVisible()) {
            m->hide();
            return;
        }
        closeOnTrigger(m);
        // Opened as a popup, not run in a loop of its own, so the caller has its answer at once.
        m->popup(button()->mapToGlobal(QPoint(0, button()->height())));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A caption read as a heading.
class HeadingRoleAccessible : public LeafAccessible {
  public:
    explicit HeadingRoleAccessible(QWidget* w) : LeafAccessible(w, QAccessible::Heading) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (const QString name = widget()->accessibleName(); !name.isEmpty()) return name;
            const auto* label = qobject_cast<const QLabel*>(widget());
            if (!label) return {};
            const QString shown = label->text();
            const bool rich = label->textFormat() == Qt::RichText ||
                              (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown));
            return rich ? QTextDocumentFragment::fromHtml(shown).toPlainText() : shown;
        }
        return LeafAccessible::text(t);
    }
};

// The popovers that have asked to be on the bus; those shown are the application's windows there.
std::vector<QPointer<QWidget>>& popovers() {
    static std::vector<QPointer<QWidget>> all;
    return all;
}

std::vector<QWidget*> shownPopovers() {
    std::vector<QWidget*> out;
    auto& all = popovers();
    std::erase_if(all, [](const QPointer<QWidget>& p) { return p.isNull(); });
    for (const auto& p : all)
        if (p->isVisible()) out.push_back(p.data());
    return out;
}

// The buttons that offer their menu as their child while it shows.
std::vector<QPointer<QAbstractButton>>& menuButtons() {
    static std::vector<QPointer<QAbstractButton>> all;
    return all;
}

// Whether the shown `menu` is a submenu or a menu bar's menu, whose entry offers it and which Qt's own
// element names as its parent.
bool openedByAnEntry(QMenu& menu) {
    QList<QObject*> openers{menu.parentWidget()};
    if (const QAction* action = menu.menuAction()) openers += action->associatedObjects();
    return std::ranges::any_of(openers, [](QObject* o) {
        return (qobject_cast<QMenu*>(o) || qobject_cast<QMenuBar*>(o)) &&
               static_cast<QWidget*>(o)->isVisible();
    });
}

// The element that offers the shown `menu` (whose element is `self`) as its child, other than an entry: the
// widget that opened it (a button, a part that opens its own menu) or a menu button whose menu it is; none
// where nothing does.
QAccessibleInterface* offeringElement(QMenu& menu, const QAccessibleInterface& self) {
    if (QWidget* parent = menu.parentWidget())
        if (QAccessibleInterface* owner = QAccessible::queryAccessibleInterface(parent);
            owner && owner->indexOfChild(&self) >= 0)
            return owner;
    auto& buttons = menuButtons();
    std::erase_if(buttons, [](const QPointer<QAbstractButton>& b) { return b.isNull(); });
    for (const auto& b : buttons)
        if (buttonMenu(b) == &menu)
            if (QAccessibleInterface* owner = QAccessible::queryAccessibleInterface(b.data());
                owner && owner->indexOfChild(&self) >= 0)
                return owner;
    return nullptr;
}

// Whether a screen reader reaches the shown `menu` from elsewhere than the application: a submenu or a
// menu bar's menu through the entry that opens it, a menu button's menu or a part's own menu through the
// widget that offers it as its child.
bool reachedThroughItsOpener(QMenu& menu) {
    if (openedByAnEntry(menu)) return true;
    if (QAccessibleInterface* self = QAccessible::queryAccessibleInterface(&menu);
        self && offeringElement(menu, *self))
        return true;
    return std::ranges::any_of(
        menuButtons(), [&](const QPointer<QAbstractButton>& b) { return b && buttonMenu(b) == &menu; });
}

// A popup menu as Qt offers it, whose parent is the element that offers it as its child (a button, a part
// that opens its own menu), where Qt names the application for every menu but a submenu and a menu bar's.
class MenuAccessible : public ForwardingAccessible {
  public:
    MenuAccessible(QMenu* menu, QAccessibleInterface* own) : ForwardingAccessible(menu, own) {}
    QAccessibleInterface* parent() const override {
        if (auto* menu = qobject_cast<QMenu*>(object()); menu && !openedByAnEntry(*menu))
            if (QAccessibleInterface* owner = offeringElement(*menu, *this)) return owner;
        return ForwardingAccessible::parent();
    }
};

// The popups that show as the application's windows on the bus: the popovers and popups that asked to be
// there, then every other shown popup menu (a context menu, a button's menu) that nothing else offers.
// Qt offers a popup menu's element the application as its parent, so it is listed there.
std::vector<QWidget*> shownPopups() {
    const auto elsewhere = [](QWidget* w) {
        auto* menu = qobject_cast<QMenu*>(w);
        return menu && reachedThroughItsOpener(*menu);
    };
    std::vector<QWidget*> out;
    for (QWidget* w : shownPopovers())
        if (!elsewhere(w)) out.push_back(w);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu*>(w) && w->isVisible() && std::ranges::find(out, w) == out.end() &&
            !elsewhere(w))
            out.push_back(w);
    return out;
}

// The application as Qt offers it (its windows, popups left out), followed by the popups that show.
class ApplicationAccessible : public QAccessibleApplication {
  public:
    int childCount() const override {
        return QAccessibleApplication::childCount() + static_cast<int>(shownPopups().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int own = QAccessibleApplication::childCount();
        if (index < own) return QAccessibleApplication::child(index);
        const auto shown = shownPopups();
        const auto i = static_cast<std::size_t>(index - own);
        return index >= 0 && i < shown.size() ? QAccessible::queryAccessibleInterface(shown[i]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        if (const int own = QAccessibleApplication::indexOfChild(c); own >= 0) return own;
        const auto shown = shownPopups();
        for (std::size_t i = 0; c && i < shown.size(); ++i)
            if (c->object() == shown[i]) return QAccessibleApplication::childCount() + static_cast<int>(i);
        return -1;
    }
};

bool pressable(QAccessible::Role role) {
    return role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::RadioButton;
}

bool decorativePicture(const QWidget& w) {
    const auto* label = qobject_cast<const QLabel*>(&w);
    return label && label->text().isEmpty() && !label->pixmap().isNull() && label->accessibleName().isEmpty();
}

// The classes of Qt's own buttons, under whose names Qt makes their elements.
bool qtButtonClass(const QString& key) {
    static const QStringList names{QStringLiteral("QAbstractButton"), QStringLiteral("QPushButton"),
                                   QStringLiteral("QToolButton"),     QStringLiteral("QCheckBox"),
                                   QStringLiteral("QRadioButton"),    QStringLiteral("QCommandLinkButton")};
    return names.contains(key);
}

bool hasMenu(const QAbstractButton& b) {
    if (const auto* tool = qobject_cast<const QToolButton*>(&b)) return tool->menu() != nullptr;
    if (const auto* push = qobject_cast<const QPushButton*>(&b)) return push->menu() != nullptr;
    return false;
}

// The element of a button that no rule claims, asked under the name of the Qt class whose element Qt would
// make (so a button class with a factory of its own keeps it): one that can be checked, or one of Qt's own
// buttons, which may be made checkable after its element was made. A button with a menu stays Qt's.
QAccessibleInterface* checkableButton(const QString& key, QObject* object) {
    if (!qtButtonClass(key)) return nullptr;
    auto* b = qobject_cast<QAbstractButton*>(object);
    if (!b || hasMenu(*b)) return nullptr;
    const std::type_info& type = typeid(*b);
    const bool qtOwn = type == typeid(QPushButton) || type == typeid(QToolButton) ||
                       type == typeid(QCheckBox) || type == typeid(QRadioButton);
    if (!b->isCheckable() && !qtOwn) return nullptr;
    return new CheckableButtonAccessible(b);
}

QAccessibleInterface* ruled(const QString& key, QObject* object);

QAccessibleInterface* factory(const QString& key, QObject* object) {
    if (object && object == passingThrough()) return nullptr;
    if (auto* made = ruled(key, object)) return made;
    return object && object->isWidgetType() ? checkableButton(key, object) : nullptr;
}

QAccessibleInterface* ruled(const QString& key, QObject* object) {
    if (object && object == QCoreApplication::instance() && qobject_cast<QApplication*>(object))
        return new ApplicationAccessible;
    if (!object || !object->isWidgetType()) return nullptr;
    // Every menu a screen reader meets closes when it takes an entry, as after a click: its element is
    // made before any of its entries' can be.
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        closeOnTrigger(menu);
        if (key == QLatin1String("QMenu"))
            if (QAccessibleInterface* own = ownInterface(menu)) return new MenuAccessible(menu, own);
    }
    // Answer at the object's own class only, so the factories of its base classes are not bypassed
    // for widgets these rules leave alone.
    if (key != QLatin1String(object->metaObject()->className())) return nullptr;
    auto* w = static_cast<QWidget*>(object);
    // The toolkit's element for a spin box tells the bus the step of a press (MinimumIncrement) from a
    // "stepSize" property, which neither spin box has: without it a screen reader hears a step of 0.
    if (!w->property("stepSize").isValid()) {
        if (auto* spin = qobject_cast<QSpinBox*>(w)) w->setProperty("stepSize", spin->singleStep());
        else if (auto* real = qobject_cast<QDoubleSpinBox*>(w)) w->setProperty("stepSize", real->singleStep());
    }
    if (w->property(hiddenKey).toBool() || decorativePicture(*w)) return new HiddenAccessible(w);
    if (w->property(popoverKey).toBool()) return new QAccessibleWidget(w, QAccessible::Dialog);
    if (w->property(headingKey).toBool()) return new HeadingRoleAccessible(w);
    if (w->property(groupKey).toBool()) return new QAccessibleWidget(w, QAccessible::Grouping);
    if (w->property(pageTabListKey).toBool()) return new QAccessibleWidget(w, QAccessible::PageTabList);
    if (w->property(pageTabKey).toBool())
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return new PageTabButtonAccessible(button);
    // Every plain picker is named by its name or its label (asked each time: a picker may be named after
    // its element was made).
    if (auto* picker = qobject_cast<QComboBox*>(w))
        if (w->property(pickerNameKey).toBool() || !picker->isEditable())
            return new NamedPickerAccessible(picker);
    if (w->property(valueLabelKey).toBool())
        if (auto* label = qobject_cast<QLabel*>(w)) return new ValueLabelAccessible(label);
    if (const QVariant role = w->property(leafRoleKey); role.isValid()) {
        const auto r = static_cast<QAccessible::Role>(role.toInt());
        if (auto* button = qobject_cast<QAbstractButton*>(w); button && pressable(r))
            return new LeafButtonAccessible(button, r);
        return new LeafAccessible(w, r);
    }
    if (w->property(itemWidgetsKey).toBool())
        if (auto* list = qobject_cast<QListWidget*>(w)) return new ItemWidgetListAccessible(list);
    if (w->property(listRowKey).toBool()) return new ListRowAccessible(w);
    if (w->property(foldKey).isValid())
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return new FoldButtonAccessible(button);
    if (w->property(menuButtonKey).toBool())
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return new MenuButtonAccessible(button);
    if (w->property(toggleKey).toBool())
        if (auto* button = qobject_cast<QAbstractButton*>(w)) return new ToggleButtonAccessible(button);
    if (w->property(listHeadersKey).toBool())
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) return AccessibleStrips::headerList(view);
    if (w->property(tabStripKey).toBool())
        if (auto* strip = qobject_cast<QTabBar*>(w)) return AccessibleStrips::tabStrip(strip);
    if (w->property(clippedKey).toBool())
        if (QAccessibleInterface* own = ownInterface(w)) return new ClippedAccessible(w, own);
    return nullptr;
}

// An interface made before the rule was set (a name given first announces itself) is dropped, so that
// the next request is answered by the rule.
void forgetInterface(QWidget& widget) {
    if (auto* made = QAccessible::queryAccessibleInterface(&widget)) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace

QAccessibleInterface* accessibleRoleInterface(const QString& key, QObject* object) {
    return ruled(key, object);
}

void installAccessibleRoles() {
    static const bool installed = (QAccessible::installFactory(factory), true);
    (void)installed;
    // The application's element made before the rules (none is, once the application installed them at
    // its start) gives way to the one that offers the shown popups.
    if (auto* app = QCoreApplication::instance(); app && qobject_cast<QApplication*>(app)) {
        auto* made = QAccessible::queryAccessibleInterface(app);
        if (made && !dynamic_cast<ApplicationAccessible*>(made)) {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
            QAccessible::queryAccessibleInterface(app);
        }
    }
}

void renewAccessibleInterface(QWidget& widget) { forgetInterface(widget); }

void hideFromAccessibility(QWidget& widget) {
    installAccessibleRoles();
    widget.setProperty(hiddenKey, true);
    forgetInterface(widget);
}

bool isHiddenFromAccessibility(const QWidget& widget) {
    return widget.property(hiddenKey).toBool();
}

void setAccessibleLeaf(QWidget& widget, QAccessible::Role role) {
    installAccessibleRoles();
    widget.setProperty(leafRoleKey, static_cast<int>(role));
    forgetInterface(widget);
}

void setAccessibleValueLabel(QLabel& label) {
    installAccessibleRoles();
    label.setProperty(valueLabelKey, true);
    forgetInterface(label);
}

void setAccessiblePickerName(QComboBox& picker) {
    installAccessibleRoles();
    picker.setProperty(pickerNameKey, true);
    forgetInterface(picker);
}

void setAccessibleItemWidget(QListWidget& list, QListWidgetItem* item, QWidget* widget) {
    installAccessibleRoles();
    if (!list.property(itemWidgetsKey).toBool()) {
        list.setProperty(itemWidgetsKey, true);
        forgetInterface(list);
    }
    list.setItemWidget(item, widget);
    if (widget && !widget->property(listRowKey).toBool()) {
        widget->setProperty(listRowKey, true);
        forgetInterface(*widget);
    }
}

void setAccessibleMenuValue(QAbstractButton& button, const QString& value) {
    if (button.property(menuValueKey).toString() == value && button.property(menuValueKey).isValid()) return;
    button.setProperty(menuValueKey, value);
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(&button, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void setAccessibleValue(QWidget& widget, const QString& value) {
    if (widget.property(valueKey).toString() == value && widget.property(valueKey).isValid()) return;
    widget.setProperty(valueKey, value);
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(&widget, QAccessible::ValueChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void setAccessibleRowCombined(QWidget& row) {
    row.setProperty(combinedRowKey, true);
}

void setAccessibleRowsPressable(QListWidget& list) {
    installAccessibleRoles();
    list.setProperty(pressRowsKey, true);
}

void setAccessibleMenuButton(QAbstractButton& button) {
    installAccessibleRoles();
    closeOnTrigger(buttonMenu(&button));
    if (auto& buttons = menuButtons();
        std::ranges::find(buttons, QPointer<QAbstractButton>(&button)) == buttons.end())
        buttons.emplace_back(&button);
    button.setProperty(menuButtonKey, true);
    forgetInterface(button);
}

void setAccessibleToggle(QAbstractButton& button) {
    installAccessibleRoles();
    if (button.property(toggleKey).toBool()) return;
    button.setProperty(toggleKey, true);
    forgetInterface(button);
}

void setAccessibleListHeaders(QAbstractItemView& list) {
    installAccessibleRoles();
    if (list.property(listHeadersKey).toBool()) return;
    list.setProperty(listHeadersKey, true);
    forgetInterface(list);
}

void setAccessibleTabStrip(QTabBar& strip) {
    installAccessibleRoles();
    if (strip.property(tabStripKey).toBool()) return;
    strip.setProperty(tabStripKey, true);
    forgetInterface(strip);
    // The strip's value follows its current tab.
    QObject::connect(&strip, &QTabBar::currentChanged, &strip, [&strip](int) {
        if (!QAccessible::isActive()) return;
        QAccessibleEvent changed(&strip, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    });
}

void setAccessiblePageTab(QAbstractButton& button) {
    installAccessibleRoles();
    if (button.property(pageTabKey).toBool()) return;
    button.setProperty(pageTabKey, true);
    forgetInterface(button);
    // The button tells of its check mark; a page tab tells that it became selected or left so.
    QObject::connect(&button, &QAbstractButton::toggled, &button, [&button](bool) {
        if (!QAccessible::isActive()) return;
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(&button, changed);
        QAccessible::updateAccessibility(&event);
    });
}

void setAccessiblePageTabList(QWidget& strip) {
    installAccessibleRoles();
    if (strip.property(pageTabListKey).toBool()) return;
    strip.setProperty(pageTabListKey, true);
    forgetInterface(strip);
}

void setAccessibleClipped(QWidget& widget) {
    installAccessibleRoles();
    if (widget.property(clippedKey).toBool()) return;
    widget.setProperty(clippedKey, true);
    forgetInterface(widget);
}

void setAccessibleMenuButton(QAbstractButton& button, QMenu& menu) {
    if (menu.parent() != &button) menu.setParent(&button, menu.windowFlags());
    button.setProperty(ownMenuKey, true);
    setAccessibleMenuButton(button);
}

void setAccessibleContextMenu(QMenu& menu) {
    closeOnTrigger(&menu);
    // An entry of a submenu closes the whole menu.
    for (QMenu* sub : menu.findChildren<QMenu*>()) {
        closeOnTrigger(sub);
        QObject::connect(sub, &QMenu::triggered, &menu, [&menu] { menu.hide(); });
    }
}

void setAccessibleFold(QAbstractButton& button, bool expanded) {
    installAccessibleRoles();
    const bool known = button.property(foldKey).isValid();
    const bool was = button.property(foldKey).toBool();
    button.setProperty(foldKey, expanded);
    if (!known) {
        forgetInterface(button);
    } else if (was != expanded && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.expanded = true;
        changed.collapsed = true;
        QAccessibleStateChangeEvent event(&button, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void setAccessiblePickerChoosable(QComboBox& picker) {
    QAbstractItemView* view = picker.view();
    QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
    if (!selection || selection->property(choosableKey).toBool()) return;
    selection->setProperty(choosableKey, true);
    QPointer<QComboBox> owner(&picker);
    // While the list is closed its selection follows the choice (a press on the entry already chosen
    // would otherwise take the selection away, and a press on another could find it selected).
    QObject::connect(&picker, &QComboBox::currentIndexChanged, selection, [owner, view, selection] {
        if (!owner || owner->view() != view || view->isVisible()) return;
        const QModelIndex chosen =
            owner->model()->index(owner->currentIndex(), owner->modelColumn(), owner->rootModelIndex());
        if (chosen.isValid()) selection->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect);
    });
    // The keys and the pointer move the list's current entry together with its selection (the current
    // entry follows the selection within the same call); a screen reader's selection leaves the current
    // entry where it was. So once the call is over, a selected entry that is not the current one was
    // selected by a screen reader.
    // The list's entries stay readable while it is closed, so such a selection chooses there too.
    QObject::connect(selection, &QItemSelectionModel::selectionChanged, view, [owner, view, selection] {
        QTimer::singleShot(0, selection, [owner, view, selection] {
            if (!owner || owner->view() != view || view->selectionModel() != selection) return;
            const QModelIndexList selected = selection->selectedIndexes();
            if (selected.size() != 1 || selected.front() == selection->currentIndex()) return;
            const QModelIndex entry = selected.front();
            const int row = entry.row();
            // The list's current entry joins the selection, so that a later change of the list's rows
            // does not read the same selection as a new choice.
            selection->setCurrentIndex(entry, QItemSelectionModel::NoUpdate);
            if (view->isVisible()) owner->hidePopup();
            owner->setCurrentIndex(row);
            // As a click on the entry does, whether or not the choice changed.
            Q_EMIT owner->activated(row);
            Q_EMIT owner->textActivated(owner->itemText(row));
        });
    });
}

void setAccessibleLabel(QLabel& label, QWidget& control) {
    installAccessibleRoles();
    label.setBuddy(&control);
    if (control.accessibleName().isEmpty()) control.setAccessibleName(label.text());
    if (auto* picker = qobject_cast<QComboBox*>(&control)) setAccessiblePickerName(*picker);
}

void setAccessibleHeading(QWidget& widget) {
    installAccessibleRoles();
    widget.setProperty(headingKey, true);
    forgetInterface(widget);
}

void setAccessibleGroup(QWidget& widget, const QString& name) {
    installAccessibleRoles();
    widget.setAccessibleName(name);
    if (widget.property(groupKey).toBool()) return;
    widget.setProperty(groupKey, true);
    forgetInterface(widget);
}

namespace {

// Lists `popup` among the application's windows while it shows.
void offerWhileShown(QWidget& popup) {
    installAccessibleRoles();
    auto& all = popovers();
    if (std::ranges::find(all, QPointer<QWidget>(&popup)) == all.end()) all.emplace_back(&popup);
}

}  // namespace

void setAccessiblePopover(QWidget& popup) {
    offerWhileShown(popup);
    popup.setProperty(popoverKey, true);
    forgetInterface(popup);
}

void setAccessiblePopup(QWidget& popup) {
    offerWhileShown(popup);
}

}  // namespace DiduzUI
