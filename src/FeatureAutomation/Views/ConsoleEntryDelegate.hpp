#pragma once

// The console's scrollback: a list model over the console model's entries and the delegate that draws
// one entry (the line with its status, its error, and its result: change set with Apply, table, warnings
// and JSON output) without a widget per entry. The delegate lays an entry out once per width into drawn
// pieces; the same layout answers clicks on Apply, on "Edit this line again" and on "Output as JSON", and
// names those buttons.
//
// Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QStyledItemDelegate>

#include "DiduzUI/Design/Property.hpp"
#include "FeatureAutomation/Console/ConsoleModel.hpp"

namespace FeatureAutomation {

class ConsoleEntryList final : public QAbstractListModel {
  public:
    static constexpr int entryRole = Qt::UserRole + 1;
    explicit ConsoleEntryList(std::shared_ptr<ConsoleModel> model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const ConsoleEntry* entry(int row) const;
    // What a screen reader hears of an entry after its line (its status, answer, changes and result), as
    // drawn; set by the view that draws the entries.
    std::function<QString(const ConsoleEntry&)> describe;

  private:
    std::shared_ptr<ConsoleModel> model_;
    DiduzUI::Subscription watch_;
};

class ConsoleEntryDelegate final : public QStyledItemDelegate {
  public:
    enum class Hit { none, apply, recall, json, rows };
    struct Piece {
        QRect rect;
        QString text;
        QColor color;
        QFont font;
        int flags = Qt::AlignLeft | Qt::AlignTop;
        bool strike = false;
        QColor fill;  // a rounded background when valid
        Hit hit = Hit::none;
    };
    struct Layout {
        std::vector<Piece> pieces;
        int height = 0;
        // What a screen reader hears for a piece (by its index) whose drawn text says too little ("∅").
        std::map<std::size_t, QString> spoken;
        // The pieces that are buttons (by index, each with its hit): what the button is called (its help
        // text and its name for a screen reader), and whether it takes a click (it is drawn dimmed when not).
        struct Button {
            QString name;
            bool enabled = true;
        };
        std::map<std::size_t, Button> buttons;
    };

    explicit ConsoleEntryDelegate(QObject* parent = nullptr);
    // Entries whose folded JSON output is open.
    std::set<std::int64_t> openJSON;
    // Entries whose table shows all its rows instead of the first few.
    std::set<std::int64_t> openRows;
    std::function<void(const ConsoleEntry&, Hit)> onHit;

    Layout layout(const ConsoleEntry& entry, int width) const;
    // The texts drawn for an entry after its typed line, a line of text for each drawn line, in reading
    // order.
    QString spoken(const ConsoleEntry& entry) const;
    // The button `hit` of the entry at `index` pressed: a fold opens or closes, and onHit hears of it.
    void press(const ConsoleEntry& entry, Hit hit, const QModelIndex& index);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
};

}  // namespace FeatureAutomation
