/*
 * Lets the user arrange a pivot table by dragging, by menus and by typing, and keeps the pane in
 * step with the shared controller. Drags, + menus and axis keys all end as a text plus a target
 * zone in one drop method, which turns them into an edit. Edits go to the controller, its change
 * signal calls refresh, and refresh rewrites the widgets from the draft if there is one and from
 * the saved definition otherwise. Widgets that may hold the focus are updated in place and rebuilt
 * only when the number of items changes. All widgets must exist before the signals are subscribed,
 * since refresh uses them without checking.
 */
#include "FeatureData/Views/PivotViews.hpp"
#include "FeatureData/Views/Texts.hpp"

#include <algorithm>

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzData/Engine/SQL.hpp"
#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureData/Pivot/PivotBuilderText.hpp"
#include "FeatureData/Pivot/PivotWriter.hpp"
#include "FeatureData/Support/Fmt.hpp"
#include "FeatureData/Support/Strings.hpp"
#include "FeatureData/Views/StepSymbols.hpp"

namespace FeatureData {

namespace {
namespace T = DiduzUI::ZELK::Tokens;
// A design token's colour, in the appearance the windows draw in, for a style sheet.
QString tokenCss(const DiduzUI::ZELK::Token& t) { return QString("#%1").arg(DiduzUI::drawingHex(t), 6, 16, QChar('0')); }
}  // namespace

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// The leading control character sets the payload of a placed item apart from a plain field name. A
// column that is really called item:rows:0 lacks it and is still dropped as a field.
const QString itemPrefix = QStringLiteral("\x1F" "item:");

// A button that shows its title beside its symbol where the row gives it the room, and its symbol alone
// where it does not (its accessible name and tooltip keep saying what it does).
class SymbolWhenNarrowButton final : public QPushButton {
  public:
    // The title is kept apart from the button's text because the text is emptied when space is
    // short and has to be restored from somewhere.
    SymbolWhenNarrowButton(const QIcon& icon, const QString& title, QWidget* parent) : QPushButton(icon, title, parent), title_(title) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // may be narrower than its title
    }
    // The room of the whole title, whatever the button shows now.
    QSize sizeHint() const override { return measured(title_); }
    // The symbol alone.
    QSize minimumSizeHint() const override { return measured({}); }

  protected:
    // The comparison uses the hint of the full title, not of the present text. With a hint of 120,
    // a width of 120 shows the title and 119 the symbol alone. If the hint followed the shown
    // text, hiding the title would lower it and bring the title straight back.
    void resizeEvent(QResizeEvent* e) override {
        QPushButton::resizeEvent(e);
        const QString shown = width() >= sizeHint().width() ? title_ : QString();
        // Changing the text asks the layout for a new pass, so it is set only when it really
        // changes. Otherwise each resize would trigger more layout work.
        if (shown != text()) setText(shown);
    }

  private:
    // What the style gives a button showing `title` beside the symbol.
    QSize measured(const QString& title) const {
        // The option takes over the button's current state and icon, and only its text is
        // replaced. So both sizes can be measured without touching the button itself.
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = title;
        const QFontMetrics fm = fontMetrics();
        QSize content = iconSize();
        // Icon, a gap of 4 and the title side by side, as high as the taller of them: a 16 pixel
        // icon and an 80 pixel title make 16 + 4 + 80 = 100 before the style adds its margins. The
        // mnemonic flag keeps a shortcut marker from being counted as a letter.
        if (!title.isEmpty()) content = {content.width() + 4 + fm.size(Qt::TextShowMnemonic, title).width(), std::max(content.height(), fm.height())};
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, content, this);
    }
    QString title_;
};

// The names of the source's columns as last read for the pivot (none before the first read).
std::vector<std::string> sourceColumnNames(const PivotController& controller, const Platform::Uuid& id) {
    std::vector<std::string> out;
    if (const auto it = controller.fields.find(id); it != controller.fields.end())
        for (const auto& c : it->second) out.push_back(c.name);
    return out;
}


// The name each item of a zone is about: the field of an axis item, a value or a filter.
std::string itemField(const DiduzData::Pivot::PivotSpec& s, PivotZone zone, std::size_t i) {
    // The index is not checked, so callers must pass one that exists in that zone. A value made
    // from a calculated field gives that field's name, which is not among the source columns.
    switch (zone) {
        case PivotZone::rows: return s.rows[i].name;
        case PivotZone::columns: return s.columns[i].name;
        case PivotZone::values: return s.values[i].field;
        case PivotZone::filters: return s.filters[i].field;
    }
    return {};
}

std::optional<DiduzData::DataType> typeIn(const std::vector<DiduzData::ColumnInfo>& fields, const std::string& name) {
    // The first column of that name decides the type. No type comes back for a name that is not a
    // source column, such as a calculated field, or while no columns have been read.
    for (const auto& c : fields)
        if (c.name == name) return c.type;
    return std::nullopt;
}
// The zone's symbol, drawn in the chrome's line style.
std::string_view zoneSymbol(PivotZone zone) {
    switch (zone) {
        case PivotZone::rows: return "rectangle.split.1x2";
        case PivotZone::columns: return "rectangle.split.2x1";
        case PivotZone::values: return "sum";
        case PivotZone::filters: return "line.3.horizontal.decrease";
    }
    return "sum";
}

QIcon zoneIcon(PivotZone zone, const QColor& color, int size = 16) { return StepSymbols::icon(zoneSymbol(zone), color, color, size); }
}  // namespace

QString PivotDrag::field(const std::string& name) { return q(name); }
QString PivotDrag::item(PivotZone zone, std::size_t index) {
    // The parts are joined with colons and drop splits them again, expecting exactly two after the
    // prefix. A zone's string must therefore hold no colon and be readable by pivotZoneFromString.
    return itemPrefix + q(std::string(toString(zone))) + ":" + QString::number(index);
}

PivotFieldList::PivotFieldList(QWidget* parent) : QListWidget(parent) {
    setObjectName("pivot-fields");
    setDragEnabled(true);
    // Fields can be dragged out but nothing can be dropped in, so the list is a pure source and
    // placing a field does not take it away from here.
    setDragDropMode(QAbstractItemView::DragOnly);
}

QMimeData* PivotFieldList::mimeData(const QList<QListWidgetItem*>& items) const {
    auto* data = new QMimeData;
    // Takes the name from the item's data, not from its text, because the text has gone through
    // Fmt::visible for display and might no longer match the column. Only the first dragged item
    // is carried.
    if (!items.isEmpty()) data->setText(PivotDrag::field(items.front()->data(Qt::UserRole).toString().toStdString()));
    return data;
}

PivotZoneBox::PivotZoneBox(PivotZone zone, std::function<void(const QString&, PivotZone)> onDrop, QWidget* parent)
    : QListWidget(parent), zone_(zone), onDrop_(std::move(onDrop)) {
    // Custom context menus make the list emit a request signal instead of opening something
    // itself; the builder connects it to its own item menu. Drops likewise go out through onDrop_,
    // so the box does not alter the definition.
    setObjectName(q("pivot-zone-" + std::string(toString(zone))));
    setAccessibleName(q(title(zone)));
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumHeight(70);
}

void PivotZoneBox::paintEvent(QPaintEvent* event) {
    // The base class paints first so the hint lies on top of the background. The painter works on
    // the viewport, which is where a scrolling view draws its contents.
    QListWidget::paintEvent(event);
    if (count() > 0) return;
    // An empty zone says what it takes.
    QPainter p(viewport());
    p.setPen(QColor(tokenCss(T::textTertiary)));
    p.drawText(viewport()->rect(), Qt::AlignCenter, tx("Drop a field here"));
}

QMimeData* PivotZoneBox::mimeData(const QList<QListWidgetItem*>& items) const {
    auto* data = new QMimeData;
    // The position is the one at the start of the drag. It is looked up in the definition again
    // when the drop is handled, with a range check before the item is read.
    if (!items.isEmpty()) data->setText(PivotDrag::item(zone_, static_cast<std::size_t>(row(items.front()))));
    return data;
}

// Returns whether the text was passed on. An empty one is refused, and the drop event then stays
// unaccepted.
bool PivotZoneBox::dropText(const QString& text) {
    if (text.isEmpty()) return false;
    onDrop_(text, zone_);
    return true;
}

// Ctrl+Left and Ctrl+Right move the current item to the other axis, as dragging it there would.
bool PivotZoneBox::isAxisMove(const QKeyEvent* event) const {
    // Only the two axis zones have a counterpart to move to, and there must be a current item to
    // move. event and keyPressEvent share this test, so a key claimed from the shortcuts is also
    // the one acted on.
    const bool axis = zone_ == PivotZone::rows || zone_ == PivotZone::columns;
    return axis && currentRow() >= 0 && (event->modifiers() & Qt::ControlModifier) &&
           (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right);
}

bool PivotZoneBox::event(QEvent* event) {
    // The window's own Ctrl+arrow shortcuts must not take the key from a focused zone.
    if (event->type() == QEvent::ShortcutOverride && isAxisMove(static_cast<QKeyEvent*>(event))) {
        // Accepting the override tells Qt to deliver the key as an ordinary press instead of
        // running a shortcut. The move itself happens later, in keyPressEvent.
        event->accept();
        return true;
    }
    return QListWidget::event(event);
}

void PivotZoneBox::keyPressEvent(QKeyEvent* event) {
    if (isAxisMove(event)) {
        // Both arrows do the same thing, because from one axis there is only the other to go to:
        // Left and Right in the rows both lead to the columns. The text is the one a drag would
        // carry, so the same code handles it.
        onDrop_(PivotDrag::item(zone_, static_cast<std::size_t>(currentRow())),
                zone_ == PivotZone::rows ? PivotZone::columns : PivotZone::rows);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void PivotZoneBox::dragEnterEvent(QDragEnterEvent* event) {
    // The list's own handling looks for Qt's item data format, which the drags of this pane do not
    // carry since they are plain text. Without this and the matching move handler they would be
    // turned away.
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}
void PivotZoneBox::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText()) event->acceptProposedAction();
}
void PivotZoneBox::dropEvent(QDropEvent* event) {
    // The base class is deliberately not called: it would try to insert items itself. Items appear
    // in a zone only through showItems, after the definition has changed.
    if (dropText(event->mimeData()->text())) event->acceptProposedAction();
}

void PivotZoneBox::showItems(const DiduzData::Pivot::PivotSpec& spec,
                             const std::function<std::optional<DiduzData::DataType>(const std::string&)>& typeOf,
                             const PivotItemCard::Apply& apply) {
    const auto titles = PivotEdit::itemTitles(spec, zone_);
    // Cards are rebuilt only when the number of items changes. Going from three items to two
    // clears the zone and builds two; reordering three keeps the cards, and each is told below to
    // show whatever now stands at its position. This is what keeps the focus in a field while its
    // edits come back.
    if (static_cast<std::size_t>(count()) != titles.size()) {
        const int current = currentRow();
        clear();  // the cards go with their items, deleted later (one may be sending the click that removed it)
        for (std::size_t i = 0; i < titles.size(); ++i) {
            auto* item = new QListWidgetItem(this);
            // A card keeps the apply function it was created with. On later calls the argument is
            // ignored for cards that already exist, so callers should pass one that behaves the
            // same each time.
            DiduzUI::setAccessibleItemWidget(*this, item, new PivotItemCard(zone_, apply));
        }
        // Clearing the list drops the current row, so it is set again if it still exists. With row
        // 2 current out of three, a rebuild to two items leaves no current row.
        if (current >= 0 && current < count()) setCurrentRow(current);
    }
    for (std::size_t i = 0; i < titles.size(); ++i) {
        auto* it = item(static_cast<int>(i));
        it->setText(q(Fmt::visible(titles[i])));
        // Each item needs its card before this line, because the result of card is used unchecked.
        // The type lets the card fit its menu to the column, and it may be absent.
        card(static_cast<int>(i))->show(spec, i, typeOf(itemField(spec, zone_, i)));
    }
    // Comes last because showing an item may hide or reveal controls, which changes the height a
    // card asks for.
    fitItems();
}

// Gives null for a row that does not exist as well as for an item whose widget is not a card, so
// callers with an uncertain row can simply test the result.
PivotItemCard* PivotZoneBox::card(int row) const {
    auto* it = item(row);
    return it ? qobject_cast<PivotItemCard*>(itemWidget(it)) : nullptr;
}

void PivotZoneBox::resizeEvent(QResizeEvent* event) {
    QListWidget::resizeEvent(event);
    fitItems();
}

// Every card as wide as the box and as tall as it needs; the box as tall as its cards, so it never scrolls.
void PivotZoneBox::fitItems() {
    // Starts with the frame at top and bottom plus 6 pixels of slack. With a frame of 1 and cards
    // 60 and 80 high the box becomes 2 + 6 + 62 + 82 = 152; an empty box has only 8 and is raised
    // to 56, which leaves room for the hint.
    int height = 2 * frameWidth() + 6;
    const int width = std::max(60, viewport()->width() - 2);
    for (int i = 0; i < count(); ++i) {
        auto* c = card(i);
        if (!c) continue;
        const int h = c->sizeHint().height() + 2;
        item(i)->setSizeHint(QSize(width, h));
        height += h;
    }
    // Changing the height causes another resize event, which comes back here. The second pass uses
    // the same width and cards, finds the same height and so ends the round.
    setFixedHeight(std::max(56, height));
}

// ---- builder ----

PivotBuilderView::PivotBuilderView(DiduzUI::WorkbookSession& session, Platform::Uuid pivot, QWidget* parent)
    : QWidget(parent),
      session_(session.weak_from_this()),
      controller_(PivotController::of(session)),
      builder_(PivotBuilderModel::of(session)),
      id_(pivot) {
    setObjectName("pivot-builder");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The header stays in place above the scrolled sections: the name, where the table reads from and
    // is written, and the actions.
    auto* header = new QVBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(DiduzUI::symbolIcon("square.grid.3x3.square").pixmap(16, 16));
    icon->setAccessibleName(QString());
    icon->setStyleSheet(QString("color: %1;").arg(Studio::color(DiduzUI::ZELK::Tokens::accent)));
    name_ = new QLineEdit(this);
    name_->setObjectName("pivot-name");
    name_->setPlaceholderText(tx("Name"));
    name_->setAccessibleName(tx("Pivot table name"));
    name_->setFrame(false);
    QFont nameFont = name_->font();
    nameFont.setPointSizeF(13);
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);
    spinner_ = new QProgressBar(this);
    spinner_->setObjectName("pivot-computing");
    spinner_->setRange(0, 0);  // busy
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(28, 6);
    spinner_->setAccessibleName(tx("Computing"));
    titleRow->addWidget(icon);
    titleRow->addWidget(name_, 1);
    titleRow->addWidget(spinner_);
    header->addLayout(titleRow);
    source_ = new QLabel(this);
    source_->setObjectName("pivot-source-line");
    source_->setTextFormat(Qt::PlainText);
    source_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // elided, never wider than the pane
    source_->setStyleSheet(QString("font-size: 10pt; color: %1;").arg(Studio::color(DiduzUI::ZELK::Tokens::textTertiary)));
    // The filter reports when the label is resized, so the line can be shortened again for the new
    // width. The label needs no subclass for that.
    source_->installEventFilter(this);
    header->addWidget(source_);
    auto* actionRow = new QHBoxLayout;
    actionRow->setSpacing(6);
    auto* refresh = new QPushButton(DiduzUI::symbolIcon("arrow.clockwise"), tx("Refresh"), this);
    refresh->setObjectName("pivot-refresh");
    refresh->setToolTip(tx("Recompute from the source"));
    details_ = new SymbolWhenNarrowButton(DiduzUI::symbolIcon("list.bullet.rectangle"), tx("Show Details"), this);
    details_->setObjectName("pivot-show-details");
    details_->setToolTip(tx("Insert the records behind the active value cell as a new sheet"));
    details_->setAccessibleName(tx("Show Details"));
    // The actions menu: where the table is, and the two ways of deleting it (neither asks first).
    auto* more = new QToolButton(this);
    more->setObjectName("pivot-more");
    more->setText(QStringLiteral("\u22EF"));
    more->setIcon(QIcon::fromTheme("view-more-symbolic", QIcon::fromTheme("open-menu-symbolic")));
    more->setAutoRaise(true);
    more->setAccessibleName(tx("More pivot table actions"));
    more->setToolTip(tx("More pivot table actions"));
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
    DiduzUI::setAccessibleMenuButton(*more);
    // The menu belongs to the button and lives as long as it does. Its actions are connected
    // further down, together with the other commands of the pane.
    auto* actions = new QMenu(more);
    actions->setObjectName("pivot-more-menu");
    QAction* goTo = actions->addAction(tx("Go to the Pivot Table"));
    goTo->setObjectName("pivot-go-to");
    actions->addSeparator();
    QAction* removeAll = actions->addAction(tx("Delete Pivot Table and Its Cells"));
    removeAll->setObjectName("pivot-delete");
    QAction* removeKeep = actions->addAction(tx("Delete Pivot Table, Keep the Values"));
    removeKeep->setObjectName("pivot-delete-keep");
    more->setMenu(actions);
    actionRow->addWidget(refresh);
    actionRow->addWidget(details_);
    actionRow->addStretch(1);
    actionRow->addWidget(more);
    header->addLayout(actionRow);
    outer->addLayout(header);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAttribute(Qt::WA_StyledBackground);
    rule->setStyleSheet(QString("background: %1;").arg(Studio::color(DiduzUI::ZELK::Tokens::hairline)));
    outer->addWidget(rule);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("pivot-builder-scroll");
    // The body follows the width of the pane and the horizontal bar is off, so contents have to
    // wrap or shrink. That is why the hints below are word-wrapped labels.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* layout = new QVBoxLayout(body);
    // The status: the pivot's error, with the way back to the saved definition while a draft waits
    // beside it, and the notice of the last drill-down.
    auto* status = status_ = new QWidget(body);
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(0, 0, 0, 0);
    statusColumn->setSpacing(6);
    error_ = new Studio::Banner(Studio::Banner::Kind::error, status);
    error_->setObjectName("pivot-error");
    draft_ = new QWidget(status);
    draft_->setObjectName("pivot-draft");
    auto* draftRow = new QHBoxLayout(draft_);
    draftRow->setContentsMargins(0, 0, 0, 0);
    auto* draftNote = new QLabel(tx("The sheet still shows the previous result."), draft_);
    draftNote->setObjectName("pivot-draft-note");
    draftNote->setWordWrap(true);
    draftNote->setStyleSheet(QString("font-size: 10pt; color: %1;").arg(Studio::color(DiduzUI::ZELK::Tokens::textTertiary)));
    auto* discard = new QPushButton(tx("Discard Changes"), draft_);
    discard->setObjectName("pivot-discard");
    draftRow->addWidget(draftNote, 1);
    draftRow->addWidget(discard);
    notice_ = new Studio::Banner(Studio::Banner::Kind::warning, status);
    notice_->setObjectName("pivot-notice");
    // The notice lives in the shared builder model, not in this view. Clearing it through update
    // lets the change signal hide the banner, as for any other change of the model.
    notice_->setDismiss([this] { builder_->update([](PivotBuilderModel& m) { m.notice.reset(); }); });
    statusColumn->addWidget(error_);
    statusColumn->addWidget(draft_);
    statusColumn->addWidget(notice_);
    layout->addWidget(status);
    auto* fieldsTitle = new DiduzUI::SectionHeaderLabel(tx("Fields"), body);
    layout->addWidget(fieldsTitle);
    search_ = new QLineEdit(body);
    search_->setObjectName("pivot-field-search");
    search_->setPlaceholderText(tx("Search fields"));
    layout->addWidget(search_);
    reading_ = new QWidget(body);
    reading_->setObjectName("pivot-fields-reading");
    auto* readingRow = new QHBoxLayout(reading_);
    readingRow->setContentsMargins(0, 0, 0, 0);
    readingRow->setSpacing(6);
    auto* readingSpinner = new QProgressBar(reading_);
    readingSpinner->setRange(0, 0);
    readingSpinner->setTextVisible(false);
    readingSpinner->setFixedSize(28, 6);
    readingRow->addWidget(readingSpinner);
    auto* readingText = new QLabel(tx("Reading fields\u2026"), reading_);
    readingText->setStyleSheet(QString("font-size: 11pt; color: %1;").arg(Studio::color(DiduzUI::ZELK::Tokens::textTertiary)));
    readingRow->addWidget(readingText, 1);
    layout->addWidget(reading_);
    noMatch_ = new QLabel(tx("No field matches."), body);
    noMatch_->setObjectName("pivot-fields-none");
    noMatch_->setStyleSheet(QString("font-size: 11pt; color: %1;").arg(Studio::color(DiduzUI::ZELK::Tokens::textTertiary)));
    layout->addWidget(noMatch_);
    fields_ = new PivotFieldList(body);
    fields_->setIconSize(QSize(14, 14));
    fields_->setMinimumHeight(110);
    fields_->setMaximumHeight(170);
    layout->addWidget(fields_);
    auto* hint = new QLabel(tx("Drag a field into an area below, or use its + menu."), body);
    hint->setWordWrap(true);
    hint->setStyleSheet(QString("font-size: 10pt; color: %1;").arg(Studio::color(DiduzUI::ZELK::Tokens::textTertiary)));
    layout->addWidget(hint);
    for (auto z : allPivotZones) {
        // The zone's enum value is its place in zones_ and zoneAdd_, here and in the other
        // methods. A new zone needs those arrays to be large enough and a value that fits them.
        const int i = static_cast<int>(z);
        zones_[i] = new PivotZoneBox(z, [this](const QString& text, PivotZone to) { drop(text, to); }, body);
        auto* label = new DiduzUI::SectionHeaderLabel(q(L(title(z))), body);
        auto* symbol = new QLabel(body);
        symbol->setPixmap(zoneIcon(z, QColor(tokenCss(T::textTertiary)), 12).pixmap(12, 12));
        // The button comes with an empty menu. fillZoneMenus fills it on each refresh, because the
        // choices depend on the columns read and on the calculated fields.
        zoneAdd_[i] = addButton(tx("Add a field to %@", {L(title(z))}), q("pivot-zone-add-" + std::string(toString(z))), body);
        auto* header = new QHBoxLayout;
        header->setSpacing(5);
        header->addWidget(symbol);
        header->addWidget(label, 1);
        header->addWidget(zoneAdd_[i]);
        layout->addLayout(header);
        layout->addWidget(zones_[i]);
        connect(zones_[i], &QListWidget::customContextMenuRequested, this, [this, z](const QPoint& at) { itemMenu(z, at); });
    }
    layout->addWidget(buildTotals());
    calculated_ = new QWidget(body);
    calculated_->setObjectName("pivot-calculated");
    auto* calc = new QVBoxLayout(calculated_);
    calc->setContentsMargins(0, 0, 0, 0);
    calc->addWidget(new DiduzUI::SectionHeaderLabel(tx("Calculated fields"), calculated_));
    calculatedCards_ = new QVBoxLayout;
    calc->addLayout(calculatedCards_);
    auto* addCalculated = new QPushButton(tx("Add Calculated Field"), calculated_);
    addCalculated->setObjectName("pivot-add-calculated");
    connect(addCalculated, &QPushButton::clicked, this, [this] { apply([](PivotEdit::PivotSpec& s) { PivotEdit::addCalculatedField(s); }); });
    calc->addWidget(addCalculated);
    auto* calcHint = new QLabel(tx("A formula over fields, evaluated after aggregation: each field stands for its sum, so Revenue / "
                                   "Units is a ratio of totals."),
                                calculated_);
    calcHint->setWordWrap(true);
    calcHint->setStyleSheet(QString("font-size: 10pt; color: %1;").arg(tokenCss(T::textTertiary)));
    calc->addWidget(calcHint);
    layout->addWidget(calculated_);
    auto* footer = new QLabel(tx("The pivot table is written as ordinary cells. Refresh recomputes it from the source; editing its "
                                 "cells by hand is overwritten by the next refresh."),
                              body);
    footer->setObjectName("pivot-footer");
    footer->setWordWrap(true);
    footer->setStyleSheet(QString("font-size: 10pt; color: %1;").arg(Studio::color(DiduzUI::ZELK::Tokens::textTertiary)));
    layout->addSpacing(8);
    layout->addWidget(footer);
    layout->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    connect(refresh, &QPushButton::clicked, this, [this] { controller_->refresh(id_); });
    connect(details_, &QPushButton::clicked, this, [this] { builder_->showDetails(); });
    connect(discard, &QPushButton::clicked, this, [this] { controller_->discardDraft(id_); });
    connect(goTo, &QAction::triggered, this, [this] { goToOutput(); });
    // The flag decides what happens to the cells: true deletes them with the table, false leaves
    // the written values on the sheet.
    connect(removeAll, &QAction::triggered, this, [this] { controller_->remove(id_, true); });
    connect(removeKeep, &QAction::triggered, this, [this] { controller_->remove(id_, false); });
    // textEdited reacts to typing only, so when refresh writes the name into the field this does
    // not come back as another edit.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
        apply([name = t.toStdString()](PivotEdit::PivotSpec& s) { s.name = name; });
    });
    // The search text is stored in the builder model and applied by refresh when it lists the
    // fields. Nothing here writes to the search box, so reacting to every text change cannot loop.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        builder_->update([&](PivotBuilderModel& m) { m.search = t.toStdString(); });
    });
    // Subscribed before the fields are requested, so a change reported by the loading is not
    // missed. The explicit this is needed because the local variable refresh is the push button
    // and hides the method of the same name.
    watch_ = controller_->changed.subscribe([this] { this->refresh(); });
    watchBuilder_ = builder_->changed.subscribe([this] { this->refresh(); });
    controller_->loadFields(id_);
    // Fills the pane at once from what is known. If the columns have not arrived, it can show the
    // reading line until a later change signal brings them.
    this->refresh();
}

PivotBuilderView::~PivotBuilderView() {
    // The subscriptions hold this pointer, and the controller and model are shared through the
    // session, so they may outlive the view. Cancelling keeps a later change from calling into a
    // destroyed widget.
    watch_.cancel();
    watchBuilder_.cancel();
}

// The source line is elided in the middle to the width it is given; the whole line is its tooltip.
bool PivotBuilderView::eventFilter(QObject* watched, QEvent* event) {
    // Acts on the resize and then passes the event on, so the label still handles it as usual.
    if (watched == source_ && event->type() == QEvent::Resize) showSourceLine();
    return QWidget::eventFilter(watched, event);
}

void PivotBuilderView::showSourceLine() {
    // Shortens from the full line kept in sourceLine_, never from the text shown, so a pane made
    // wider gets the missing middle back. The label's width hint is ignored by the layout, so
    // setting the text does not change its width and start another resize.
    source_->setText(source_->fontMetrics().elidedText(sourceLine_, Qt::ElideMiddle, std::max(0, source_->width())));
    source_->setToolTip(sourceLine_);
}

// Selects the written table (its anchor cell when nothing is written yet) on its sheet, scrolls to it and
// selects the pivot object; nothing when the pivot cannot be found.
void PivotBuilderView::goToOutput() {
    const auto loc = controller_->locate(id_);
    const auto session = session_.lock();
    // The session is held weakly, so it may be gone while the view still exists. Both it and the
    // pivot are needed from here on.
    if (!loc || !session) return;
    const DiduzCore::CellRef anchor = loc->payload.anchor;
    // Without a written extent the range shrinks to the anchor: an anchor at row 3, column 2 gives
    // a range from 3, 2 to 3, 2, which is a single cell.
    const auto range = loc->payload.extent().value_or(DiduzCore::RangeRef(anchor.row, anchor.col, anchor.row, anchor.col));
    session->select(range, std::nullopt, loc->sheetIndex);
    session->scrollTarget = anchor;
    session->selectedObjectID.set(id_);
    session->invalidate(false);
}

// A light check that does a full refresh only if the saved pivot differs from the one last shown.
// It compares the stored payload and not the draft; draft changes reach the view through the
// controller's signal.
void PivotBuilderView::refreshIfChanged() {
    const auto loc = controller_->locate(id_);
    if (loc && (!shownPayload_ || *shownPayload_ != loc->payload)) return refresh();
    // The source line is worked out from the workbook as well as the pivot: a source sheet renamed or
    // deleted changes it while the pivot stays as it was.
    const auto session = session_.lock();
    if (!loc || !session) return;
    // A waiting draft goes before the saved definition, as in refresh. The test for it comes first
    // because reading a missing key with brackets would add an empty draft to the map.
    const auto spec = controller_->drafts.contains(id_) ? controller_->drafts[id_] : loc->payload.spec;
    const QString line = q(Fmt::visible(PivotBuilderText::sourceLine(session->workbook(), spec.source, loc)));
    if (line != sourceLine_) {
        sourceLine_ = line;
        showSourceLine();
    }
}

void PivotBuilderView::refresh() {
    // A pivot that cannot be found leaves the pane as it was. The payload is remembered right
    // after this, so refreshIfChanged can tell later whether anything moved on.
    const auto loc = controller_->locate(id_);
    if (!loc) return;
    shownPayload_ = loc->payload;
    const auto spec = controller_->drafts.contains(id_) ? controller_->drafts[id_] : loc->payload.spec;
    spinner_->setVisible(controller_->computing.contains(id_));
    // The name is not touched while the user is in the field. Outside it, the text is written only
    // when it differs from the definition.
    if (!name_->hasFocus() && name_->text().toStdString() != spec.name) name_->setText(q(spec.name));
    if (auto session = session_.lock()) {
        sourceLine_ = q(Fmt::visible(PivotBuilderText::sourceLine(session->workbook(), spec.source, loc)));
        showSourceLine();
    }
    // The draft note with its discard button needs both an error and a draft. A draft without an
    // error, for instance while computing, shows no note, and an error without a draft shows only
    // the banner.
    const auto err = controller_->errors.find(id_);
    const bool failed = err != controller_->errors.end();
    error_->setText(failed ? err->second : std::string());
    error_->setVisible(failed);
    draft_->setVisible(failed && controller_->drafts.contains(id_));
    notice_->setText(builder_->notice.value_or(""));
    notice_->setVisible(builder_->notice.has_value());
    status_->setVisible(failed || builder_->notice.has_value());  // no gap above the fields while it is empty
    const auto fieldsIt = controller_->fields.find(id_);
    // Columns not read yet and a source that gave none count the same here. fieldsMessage gets
    // this together with the failure and the empty list, and picks which of the lines is shown, if
    // one is.
    const bool anySource = fieldsIt != controller_->fields.end() && !fieldsIt->second.empty();
    const auto listed = PivotBuilderText::listedFields(anySource ? fieldsIt->second : std::vector<DiduzData::ColumnInfo>{}, spec,
                                                       builder_->search);
    const auto message = PivotBuilderText::fieldsMessage(anySource, failed, listed.empty());
    reading_->setVisible(message == PivotBuilderText::FieldsMessage::reading);
    noMatch_->setVisible(message == PivotBuilderText::FieldsMessage::noMatch);
    // Unlike the zones, this list is rebuilt on every refresh. It holds nothing being typed, since
    // the search field stands outside it, and the marks for fields in use may change with any
    // edit.
    fields_->clear();
    for (const auto& c : listed) {
        const bool calculated = PivotBuilderText::isCalculated(c);
        // The type's mark (a calculated field's "function"), in the accent colour while the field is used.
        const bool used = PivotBuilderText::uses(spec, c.name);
        const QColor mark(tokenCss(used ? T::accent : T::textTertiary));
        QIcon typeMark = calculated ? StepSymbols::icon("function", mark, mark, 14) : QIcon();
        // A symbol that could not be provided gives a null icon, and an ordinary column starts
        // with one. Both get the mark of a data type instead; a calculated field is then drawn as
        // a floating-point number.
        if (typeMark.isNull())
            typeMark = StepSymbols::typeIcon(calculated ? DiduzData::DataType::double_ : c.type, mark, 14);
        auto* item = new QListWidgetItem(typeMark, q(Fmt::visible(c.name)), fields_);
        // The data keeps the exact name for dragging, for the + menu and for lookups. The visible
        // text has been prepared for display and should not be used to identify the column.
        item->setData(Qt::UserRole, q(c.name));
        item->setData(Qt::AccessibleTextRole, q(c.name));
        if (used) {
            QFont bold = item->font();
            bold.setWeight(QFont::DemiBold);
            item->setFont(bold);
        }
    }
    // Each field row carries its own + menu, over the end of its line, taking the field to a zone.
    for (int row = 0; row < fields_->count(); ++row) {
        auto* item = fields_->item(row);
        const QString name = item->data(Qt::UserRole).toString();
        // Row and position in listed are taken to be the same, which holds because the items were
        // added in that order. Sorting the list widget would pair names with the wrong columns.
        const bool calculated = PivotBuilderText::isCalculated(listed[static_cast<std::size_t>(row)]);
        auto* holder = new QWidget(fields_);
        auto* line = new QHBoxLayout(holder);
        line->setContentsMargins(0, 0, 4, 0);
        // The stretch pushes the button to the right end. The holder has no label of its own, so
        // the icon and name drawn by the item remain visible beneath it.
        line->addStretch(1);
        auto* add = addButton(tx("Add %@ to the pivot table", {name.toStdString()}), "pivot-field-add-" + name, holder);
        for (auto z : allPivotZones) {
            // A calculated field is worked out after aggregation, so it is offered for the values
            // only and not for an axis or a filter.
            if (calculated && z != PivotZone::values) continue;
            add->menu()->addAction(zoneIcon(z, palette().color(QPalette::Text)), tx("Add to %@", {L(title(z))}), this,
                                   [this, name, z] { drop(name, z); });
        }
        line->addWidget(add);
        holder->setAccessibleName(name);
        DiduzUI::setAccessibleValue(
            *holder, PivotBuilderText::uses(spec, name.toStdString()) ? tx("in use") : QString());
        DiduzUI::setAccessibleItemWidget(*fields_, item, holder);
    }
    fields_->setVisible(!listed.empty());
    const std::vector<DiduzData::ColumnInfo> none;
    // Binds to the read columns without copying them. The empty list has a name so that the
    // reference stays valid to the end of the function when nothing has been read.
    const auto& columns = fieldsIt == controller_->fields.end() ? none : fieldsIt->second;
    fillZoneMenus(columns, spec);
    // Refers to the columns of this call, so it must not be kept. showItems uses it at once and
    // does not store it.
    const auto typeOf = [&columns](const std::string& name) { return typeIn(columns, name); };
    // The function passed on goes through apply of the view, so a card's edit takes the same route
    // as one from a menu or checkbox.
    for (auto z : allPivotZones)
        zones_[static_cast<int>(z)]->showItems(spec, typeOf, [this](const PivotItems::Edit& e) { apply(e); });
    {
        // The check boxes report toggled for changes made by code as well. Without the blockers,
        // writing the definition into them would send edits back to the controller and so start
        // another refresh.
        const QSignalBlocker b1(layout_), b2(subtotals_), b3(rowTotals_), b4(columnTotals_);
        // Row 0 is the tabular layout and row 1 the compact one. buildTotals adds them in that
        // order and its handler reads them the same way, so the three places must change together.
        layout_->setCurrentIndex(spec.layout == DiduzData::Pivot::PivotLayout::tabular ? 0 : 1);
        subtotals_->setChecked(spec.showSubtotals);
        rowTotals_->setChecked(spec.showRowGrandTotals);
        columnTotals_->setChecked(spec.showColumnGrandTotals);
    }
    showCalculated(spec);
}

// A borderless "+" that opens its menu at once.
QToolButton* PivotBuilderView::addButton(const QString& accessibleName, const QString& id, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(id);
    b->setAccessibleName(accessibleName);
    b->setToolTip(accessibleName);
    b->setText(QStringLiteral("+"));
    b->setAutoRaise(true);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setStyleSheet(QString("QToolButton { font-size: 10.5pt; font-weight: 600; color: %1; padding: 0 3px; } "
                             "QToolButton::menu-indicator { image: none; width: 0; }")
                         .arg(tokenCss(T::textSecondary)));
    // The menu is created here and owned by the button, so callers can fill it through menu()
    // without checking for null.
    b->setMenu(new QMenu(b));
    DiduzUI::setAccessibleMenuButton(*b);
    return b;
}

// The zones' + menus: every source field in source order, and for the values the calculated fields too.
void PivotBuilderView::fillZoneMenus(const std::vector<DiduzData::ColumnInfo>& columns, const DiduzData::Pivot::PivotSpec& spec) {
    for (auto z : allPivotZones) {
        auto* menu = zoneAdd_[static_cast<int>(z)]->menu();
        // Emptied and filled again on each refresh, which also drops names that have gone from the
        // source or from the calculated fields.
        menu->clear();
        for (const auto& c : columns) {
            const QString name = q(c.name);
            menu->addAction(name, this, [this, name, z] { drop(name, z); });
        }
        if (z == PivotZone::values && !spec.calculatedFields.empty()) {
            menu->addSeparator();
            for (const auto& f : spec.calculatedFields) {
                const QString name = q(f.name);
                // The sign in front is for the eye only. The handler captures the bare name,
                // because drop looks the field up by it.
                menu->addAction(QStringLiteral("\u0192 ") + name, this, [this, name, z] { drop(name, z); });
            }
        }
        // A button with nothing to offer is disabled, so it does not open an empty menu. That is
        // the case for the axes and filters until columns have been read, while the values may
        // already list calculated fields.
        zoneAdd_[static_cast<int>(z)]->setEnabled(!menu->isEmpty());
    }
}

void PivotBuilderView::apply(const PivotItems::Edit& edit) {
    // An edit is a function and may be empty, for instance from a menu entry that changes nothing.
    // Empty ones stop here and do not reach the controller.
    if (edit) controller_->edit(id_, edit);
}

QWidget* PivotBuilderView::buildTotals() {
    auto* box = new QWidget(this);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new DiduzUI::SectionHeaderLabel(tx("Layout and totals"), box));
    layout_ = new QComboBox(box);
    layout_->setObjectName("pivot-layout");
    layout_->setAccessibleName(tx("Layout"));
    layout_->addItem(tx("Tabular"));
    layout_->addItem(tx("Compact"));
    connect(layout_, &QComboBox::activated, this, [this](int i) {
        const auto l = i == 0 ? DiduzData::Pivot::PivotLayout::tabular : DiduzData::Pivot::PivotLayout::compact;
        apply([l](PivotEdit::PivotSpec& s) { s.layout = l; });
    });
    v->addWidget(layout_);
    // One helper serves the three switches: the pointer to member says which flag of the
    // definition a box controls. The handler copies that pointer, so it does not depend on this
    // function's locals.
    const auto toggle = [&](const char* text, const char* id, bool DiduzData::Pivot::PivotSpec::*member) {
        auto* c = new QCheckBox(tx(text), box);
        c->setObjectName(id);
        // Reacts to every change of the box, whether by mouse, keyboard or code. For that reason
        // refresh has to block the signals while it sets the state.
        connect(c, &QCheckBox::toggled, this, [this, member](bool on) { apply([=](PivotEdit::PivotSpec& s) { s.*member = on; }); });
        v->addWidget(c);
        return c;
    };
    subtotals_ = toggle("Subtotals", "pivot-subtotals", &DiduzData::Pivot::PivotSpec::showSubtotals);
    rowTotals_ = toggle("Grand totals for rows", "pivot-row-totals", &DiduzData::Pivot::PivotSpec::showRowGrandTotals);
    columnTotals_ = toggle("Grand totals for columns", "pivot-column-totals", &DiduzData::Pivot::PivotSpec::showColumnGrandTotals);
    return box;
}

// One card per calculated field: its name, its formula with the formula's problem under it, and buttons
// to add it to the values and to delete it. Cards are rebuilt only when their number changes, so a name
// or formula being typed keeps its focus.
void PivotBuilderView::showCalculated(const DiduzData::Pivot::PivotSpec& spec) {
    const auto& fields = spec.calculatedFields;
    // The number of cards is the only sign of a structural change. If names or formulas differ but
    // the number is the same, the loop at the end updates the existing cards.
    if (static_cast<std::size_t>(calculatedCards_->count()) != fields.size()) {
        while (auto* item = calculatedCards_->takeAt(0)) {
            // The card is deleted later and not at once, because the click that led here may come
            // from its own delete button and still be running. The layout item is deleted
            // directly: takeAt gives up its ownership.
            if (auto* w = item->widget()) w->deleteLater();
            delete item;
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            auto* card = new QFrame(calculated_);
            card->setObjectName("pivot-calculated-card");
            card->setStyleSheet(QString("QFrame#pivot-calculated-card { background: %1; border-radius: 6px; }").arg(tokenCss(T::canvas)));
            auto* v = new QVBoxLayout(card);
            v->setContentsMargins(7, 7, 7, 7);
            v->setSpacing(4);
            auto* row = new QHBoxLayout;
            auto* name = new QLineEdit(card);
            // The position is part of the object name, and the update loop finds the fields again
            // by it. Both places must build the name in the same way.
            name->setObjectName("pivot-calculated-name-" + QString::number(i));
            name->setPlaceholderText(tx("Name"));
            name->setAccessibleName(tx("Calculated field name"));
            auto* add = new QToolButton(card);
            add->setObjectName("pivot-calculated-add");
            add->setText(tx("+"));
            auto* trash = new QToolButton(card);
            trash->setObjectName("pivot-calculated-delete");
            trash->setText(QStringLiteral("\u2715"));
            row->addWidget(name, 1);
            row->addWidget(add);
            row->addWidget(trash);
            v->addLayout(row);
            auto* formula = new QLineEdit(card);
            formula->setObjectName("pivot-calculated-" + QString::number(i));
            formula->setPlaceholderText(tx("Revenue / Units"));
            formula->setFont(QFont("Monospace", 10));
            v->addWidget(formula);
            auto* problem = new QLabel(card);
            problem->setObjectName("pivot-calculated-problem");
            problem->setTextFormat(Qt::PlainText);
            problem->setWordWrap(true);
            problem->setStyleSheet(QString("font-size: 10pt; color: %1;").arg(tokenCss(T::danger)));
            v->addWidget(problem);
            // The handler keeps the card's position and its problem label. The label is a child of
            // the same card, so it exists as long as the field that sends the signal.
            connect(name, &QLineEdit::textEdited, this, [this, i, problem](const QString& t) {
                // A name that another field has is kept as typed but not taken on: a name met on the way
                // ("Units" while typing "Units2") would otherwise take the values of that column along.
                if (const auto loc = controller_->locate(id_)) {
                    // The check is made against the draft if there is one, since names already
                    // changed there count before they are saved. The source's column names are
                    // included too.
                    const auto draft = controller_->drafts.find(id_);
                    const auto& spec = draft != controller_->drafts.end() ? draft->second : loc->payload.spec;
                    if (auto taken = PivotEdit::calculatedNameProblem(spec, i, t.toStdString(), sourceColumnNames(*controller_, id_))) {
                        problem->setText(q(*taken));
                        problem->setVisible(true);
                        // Leaving here keeps the old name in the definition while the field shows
                        // the typed one. Going from Unit to Units2 with a column Units, the step
                        // Units is held back with a message and the next key renames Unit directly
                        // to Units2.
                        return;
                    }
                }
                // Renaming goes through its own function, not a plain assignment as for the
                // formula, because a calculated field is referred to by name when it is placed
                // among the values.
                apply([i, n = t.toStdString()](PivotEdit::PivotSpec& s) { PivotEdit::renameCalculatedField(s, i, n); });
            });
            connect(formula, &QLineEdit::textEdited, this, [this, i](const QString& t) {
                apply([i, x = t.toStdString()](PivotEdit::PivotSpec& s) {
                    // The position was captured when the card was built, and the edit runs on the
                    // definition of the moment. The check keeps it from writing past the end if
                    // the list has become shorter.
                    if (i < s.calculatedFields.size()) s.calculatedFields[i].expression = x;
                });
            });
            connect(add, &QToolButton::clicked, this, [this, i] {
                apply([i](PivotEdit::PivotSpec& s) {
                    // The name is read when the edit runs, so a card renamed in between adds the
                    // field under its current name. A calculated field has no source column, hence
                    // no type is given.
                    if (i < s.calculatedFields.size()) PivotEdit::add(s, s.calculatedFields[i].name, std::nullopt, PivotZone::values);
                });
            });
            connect(trash, &QToolButton::clicked, this, [this, i] { apply([i](PivotEdit::PivotSpec& s) { PivotEdit::removeCalculatedField(s, i); }); });
            calculatedCards_->addWidget(card);
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto* card = calculatedCards_->itemAt(static_cast<int>(i))->widget();
        auto* name = card->findChild<QLineEdit*>("pivot-calculated-name-" + QString::number(i));
        auto* formula = card->findChild<QLineEdit*>("pivot-calculated-" + QString::number(i));
        // Each field is guarded by its own focus, so while a formula is being typed the name
        // beside it can still be updated, and the other way round.
        if (!name->hasFocus()) name->setText(q(fields[i].name));
        if (!formula->hasFocus()) formula->setText(q(fields[i].expression));
        formula->setAccessibleName(q(L("Formula of %@", {fields[i].name})));
        card->findChild<QToolButton*>("pivot-calculated-add")->setAccessibleName(q(L("Add %@ to Values", {fields[i].name})));
        card->findChild<QToolButton*>("pivot-calculated-delete")->setAccessibleName(q(L("Delete the calculated field %@", {fields[i].name})));
        // A name still being typed that another field has keeps its message over the formula's.
        auto problem = DiduzData::SQL::expressionProblem(fields[i].expression);
        // A differing text under focus means that the last typed name was not taken on. Its
        // message is worked out again here, because otherwise any refresh in the meantime would
        // replace it with the formula's problem or hide it.
        if (name->hasFocus() && name->text().toStdString() != fields[i].name) {
            if (auto taken = PivotEdit::calculatedNameProblem(spec, i, name->text().toStdString(), sourceColumnNames(*controller_, id_)))
                problem = taken;
        }
        auto* label = card->findChild<QLabel*>("pivot-calculated-problem");
        label->setText(q(problem.value_or("")));
        label->setVisible(problem.has_value());
    }
}

void PivotBuilderView::drop(const QString& text, PivotZone to) {
    const auto fieldsIt = controller_->fields.find(id_);
    const std::vector<DiduzData::ColumnInfo> none;
    const auto& fields = fieldsIt == controller_->fields.end() ? none : fieldsIt->second;
    // The prefix separates two cases: an item that is already placed is moved by zone and index,
    // and any other text is the name of a field to add.
    if (text.startsWith(itemPrefix)) {
        const QStringList parts = text.mid(itemPrefix.size()).split(':');
        // A payload that does not split into exactly a zone and an index is ignored, as is one
        // whose zone string is not known.
        if (parts.size() != 2) return;
        const auto from = pivotZoneFromString(parts[0].toStdString());
        const auto index = parts[1].toULongLong();
        if (!from) return;
        // The field's name is read from the definition being edited, not from the card, and only
        // after a range check. The function refers to locals of this method, so it relies on being
        // called before drop returns.
        controller_->edit(id_, [&](PivotEdit::PivotSpec& s) {
            std::string name;
            if (*from == PivotZone::rows && index < s.rows.size()) name = s.rows[index].name;
            else if (*from == PivotZone::columns && index < s.columns.size()) name = s.columns[index].name;
            else if (*from == PivotZone::values && index < s.values.size()) name = s.values[index].field;
            else if (*from == PivotZone::filters && index < s.filters.size()) name = s.filters[index].field;
            PivotEdit::transfer(s, *from, index, to, typeIn(fields, name));
        });
        return;
    }
    const std::string name = text.toStdString();
    // Adding gets the column's type if the name is among the columns read, and none otherwise, for
    // example for a calculated field chosen from a + menu.
    controller_->edit(id_, [&](PivotEdit::PivotSpec& s) { PivotEdit::add(s, name, typeIn(fields, name), to); });
}

void PivotBuilderView::itemMenu(PivotZone zone, const QPoint& at) {
    auto* box = zones_[static_cast<int>(zone)];
    auto* item = box->itemAt(at);
    // The keyboard may request the menu at a point where no item lies, so the current item stands
    // in. With neither there is nothing to act on and no menu opens.
    if (!item) item = box->currentItem();  // the menu key: the current item
    if (!item) return;
    const int row = box->row(item);
    auto* card = box->card(row);
    if (!card) return;
    QMenu menu(this);
    // The wrapper turns the member function into something that can be copied into the menu's
    // actions. Inside this method it hides the member of the same name, which is why the call is
    // written with this.
    const auto apply = [this](const PivotItems::Edit& e) { this->apply(e); };
    fillMenu(menu, card->menuEntries(), apply);
    menu.addSeparator();
    const auto index = static_cast<std::size_t>(row);
    // Zone and position are copied into the action, so the removal does not depend on the item or
    // the card, both of which may be replaced once the definition changes.
    menu.addAction(tx("Remove"), [=] { apply([=](PivotEdit::PivotSpec& s) { PivotEdit::remove(s, zone, index); }); });
    // Blocks until the menu closes, so the menu can live on the stack and still be valid while its
    // actions run.
    menu.exec(box->mapToGlobal(at));
}

}  // namespace FeatureData
