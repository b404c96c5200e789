#include "DiduzUI/Views/FunctionBrowserView.hpp"

#include <map>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/DrawnAccessible.hpp"
#include "DiduzUI/Views/MenuToolButton.hpp"

namespace DiduzUI {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

constexpr int nameRole = Qt::UserRole, summaryRole = Qt::UserRole + 1;
constexpr double rowFontSize = 11.5, lineSpacing = 2, rowInset = 2;

QFont signatureFont() { return chromeFont(ZELK::FontSpec{rowFontSize, ZELK::FontWeight::semibold, true, false}); }
QFont summaryFont() { return chromeFont(ZELK::FontSpec{rowFontSize, ZELK::FontWeight::regular, false, false}); }

// A row: the signature over the summary (left out when empty).
class FunctionRowDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        if (option.state & QStyle::State_MouseOver) p->fillRect(option.rect, chromeColor(ZELK::Palette::hover()));
        const QRectF r = QRectF(option.rect).adjusted(8, rowInset, -8, -rowInset);
        const QFontMetricsF top(signatureFont()), bottom(summaryFont());
        p->setFont(signatureFont());
        p->setPen(chromeColor(ZELK::Palette::textPrimary()));
        p->drawText(QRectF(r.left(), r.top(), r.width(), top.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    top.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, r.width()));
        const QString summary = index.data(summaryRole).toString();
        if (!summary.isEmpty()) {
            p->setFont(summaryFont());
            p->setPen(chromeColor(ZELK::Palette::textSecondary()));
            p->drawText(QRectF(r.left(), r.top() + top.height() + lineSpacing, r.width(), bottom.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, bottom.elidedText(summary, Qt::ElideRight, r.width()));
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        double h = QFontMetricsF(signatureFont()).height() + 2 * rowInset;
        if (!index.data(summaryRole).toString().isEmpty()) h += lineSpacing + QFontMetricsF(summaryFont()).height();
        return QSize(200, static_cast<int>(std::ceil(h)));
    }
};

// A row of the function list as assistive technologies see it: one button named by the signature and
// summary, whose default action and whose "Insert Function" action insert the function. Made per row
// on demand; valid while the row is in the list.
class FunctionRowAccessible : public DrawnAccessible, public QAccessibleActionInterface {
  public:
    FunctionRowAccessible(QListWidget* list, QListWidgetItem* item) : list_(list), item_(item) {}
    bool isValid() const override { return row() >= 0; }
    QWidget* owner() const override { return list_; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text t) const override {
        if (row() < 0 || t != QAccessible::Name) return {};
        return item_->data(Qt::AccessibleTextRole).toString();
    }
    QRect rect() const override {
        if (row() < 0) return {};
        const QRect local = list_->visualItemRect(item_).intersected(list_->viewport()->rect());
        return local.isEmpty() ? QRect() : QRect(list_->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (row() < 0) {
            s.invalid = true;
            return s;
        }
        s.focusable = true;
        s.focused = list_->hasFocus() && list_->currentItem() == item_;
        s.invisible = rect().isEmpty();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction(), insertAction()}; }
    QString localizedActionName(const QString& action) const override {
        return action == insertAction() ? action : QAccessibleActionInterface::localizedActionName(action);
    }
    void doAction(const QString& action) override {
        if (row() < 0 || (action != pressAction() && action != insertAction())) return;
        if (auto* browser = qobject_cast<FunctionBrowserView*>(list_->parentWidget()))
            browser->model().insert(FunctionBrowserView::name(*item_));
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    static QString insertAction() { return q(L("Insert Function")); }
    int index() const { return row(); }

  private:
    // Found by address among the list's rows (a row the list has let go is never dereferenced).
    int row() const {
        if (!list_) return -1;
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i) == item_) return i;
        return -1;
    }
    QPointer<QListWidget> list_;
    QListWidgetItem* item_;  // compared, dereferenced only while it is a row of the list
};

// The function list: a list whose children are the row buttons above.
class FunctionListAccessible : public QAccessibleWidget {
  public:
    explicit FunctionListAccessible(QListWidget* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~FunctionListAccessible() override {
        for (const auto& [item, handle] : rows_) QAccessible::deleteAccessibleInterface(handle);
    }
    int childCount() const override { return list()->count(); }
    QAccessibleInterface* child(int index) const override {
        QListWidgetItem* item = list()->item(index);
        if (!item) return nullptr;
        if (const auto it = rows_.find(item); it != rows_.end())
            if (auto* existing = QAccessible::accessibleInterface(it->second); existing && existing->isValid()) return existing;
        auto* element = new FunctionRowAccessible(list(), item);
        rows_[item] = QAccessible::registerAccessibleInterface(element);
        return element;
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        const auto* row = dynamic_cast<const FunctionRowAccessible*>(c);
        return row ? row->index() : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QListWidgetItem* item = list()->itemAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        return item ? child(list()->row(item)) : nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        QListWidgetItem* item = list()->currentItem();
        return item ? child(list()->row(item)) : nullptr;
    }

  private:
    QListWidget* list() const { return static_cast<QListWidget*>(widget()); }
    mutable std::map<QListWidgetItem*, QAccessible::Id> rows_;
};

void installListAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory([](const QString& key, QObject* object) -> QAccessibleInterface* {
            if (key == QLatin1String("QListWidget") && object->objectName() == QLatin1String("function-list"))
                return new FunctionListAccessible(static_cast<QListWidget*>(object));
            return nullptr;
        });
        return true;
    }();
    (void)installed;
}

}  // namespace

FunctionBrowserView::FunctionBrowserView(WorkbookSession& session, QWidget* parent)
    : QWidget(parent), model_(session) {
    installListAccessible();
    setObjectName(QStringLiteral("function-browser"));
    setAccessibleName(q(L("Functions")));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(8, 8, 8, 8);
    topLayout->setSpacing(6);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("function-search"));
    search_->setPlaceholderText(q(L("Search functions")));
    search_->setAccessibleName(q(L("Search functions")));
    category_ = new QComboBox;
    // No visible label: the picker is named by what it chooses, its choice ("All (473)") being its value.
    category_->setAccessibleName(q(L("Category")));
    setAccessiblePickerName(*category_);
    for (const auto& [c, title] : FunctionBrowserModel::categoryChoices(0))
        category_->addItem(q(title), c ? QVariant(static_cast<int>(*c)) : QVariant());
    topLayout->addWidget(search_);
    topLayout->addWidget(category_);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("function-list"));
    // The list of function rows is known by that name: an element a listening screen reader had made
    // while the list was being built is Qt's own list, whose rows only toggle their selection.
    renewAccessibleInterface(*list_);
    list_->setAccessibleName(q(L("Functions")));
    list_->setItemDelegate(new FunctionRowDelegate(list_));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    list_->setMouseTracking(true);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->installEventFilter(this);
    column->addWidget(top);
    column->addWidget(list_, 1);

    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.query.set(text.toStdString());
        rebuild();
    });
    connect(category_, &QComboBox::activated, this, [this](int i) {
        const QVariant v = category_->itemData(i);
        model_.category.set(v.isValid() ? std::optional(static_cast<DiduzCore::FunctionCategory>(v.toInt())) : std::nullopt);
        rebuild();
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        if (item) model_.insert(name(*item));
    });
    connect(list_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) { showMenu(at); });
    // Registrations only add or replace, so a changed count is a changed catalogue.
    revisionWatch_ = session.revision.observe([this, &session](const std::int64_t&) {
        if (session.engine().registry()->count() != registeredCount_) rebuild();
    });
    rebuild();
}

FunctionBrowserView::~FunctionBrowserView() = default;

std::string FunctionBrowserView::name(const QListWidgetItem& item) { return item.data(nameRole).toString().toStdString(); }

void FunctionBrowserView::rebuild() {
    const auto all = model_.catalogue();
    registeredCount_ = static_cast<std::int64_t>(all.size() - FunctionBrowserModel::specialForms().size());
    category_->setItemText(0, q(FunctionBrowserModel::categoryChoices(all.size())[0].second));
    list_->clear();
    for (const auto& e : FunctionBrowserModel::filter(all, model_.query.get(), model_.category.get())) {
        auto* item = new QListWidgetItem(q(e.signature), list_);
        item->setData(nameRole, q(e.name));
        item->setData(summaryRole, q(e.summary));
        item->setToolTip(q(L("Double-click to insert")));
        item->setData(Qt::AccessibleTextRole, e.summary.empty() ? q(e.signature) : q(e.signature + ", " + e.summary));
    }
}

void FunctionBrowserView::showMenu(const QPoint& at) {
    QListWidgetItem* item = list_->itemAt(at);
    if (!item) return;
    QMenu menu(this);
    const std::string picked = name(*item);
    connect(menu.addAction(q(L("Insert Function"))), &QAction::triggered, this, [this, picked] { model_.insert(picked); });
    menu.exec(list_->viewport()->mapToGlobal(at));
}

bool FunctionBrowserView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && list_->currentItem()) {
            model_.insert(name(*list_->currentItem()));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace DiduzUI
