/*
 * Shows a gallery of workbook templates and hands the chosen one, built, to a callback. category_
 * and selected_ hold the state: setCategory and select change them and call fillCards, which
 * rebuilds the cards and sidebar checks from them. Showing the widget starts a worker that builds
 * the templates still without a preview, keeps those builds in builds_ and queues each image to
 * the main thread, which stores it and updates the card. create gets its workbook through builds_.
 * Hiding joins the worker before it clears the builds.
 */
#include "App/TemplateChooser.hpp"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"

namespace ZelkVedur {

namespace {

namespace T = DiduzUI::ZELK::Tokens;
using DiduzTemplates::TemplateCategory;

// What a card needs beyond its title travels as item data under these roles, set in cardItem and
// read by the delegate. They start above Qt::UserRole, so they do not clash with Qt's own roles.
constexpr int idRole = Qt::UserRole + 1, summaryRole = Qt::UserRole + 2, symbolRole = Qt::UserRole + 3,
              imageRole = Qt::UserRole + 4;
// The height comes to 132 + 6 + 18 + 6 + 44 = 206. The 6, 18 and 6 are the gap, title box and gap
// that paint lays out, so a change there must be made here too.
constexpr int cardWidth = 224, previewHeight = 132, summaryHeight = 44, cardHeight = previewHeight + 6 + 18 + 6 + summaryHeight;

// The colour comes out opaque, since this form of fromRgb ignores an alpha channel.
QColor tone(const DiduzUI::ZELK::Token& t, bool dark) { return QColor::fromRgb(t.hex(dark)); }

bool isDark(const QWidget* w) { return w->palette().color(QPalette::Window).lightness() < 128; }

// The size is passed along because a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The chooser's own symbols, drawn from the freedesktop theme the shared table falls back to; the
// shared table keeps only the symbols of the window's controls.
QIcon chooserIcon(std::string_view symbol) {
    static const std::pair<std::string_view, const char*> table[] = {
        {"building.2", "applications-office"},
        {"calendar", "office-calendar"},
        {"calendar.day.timeline.left", "office-calendar"},
        {"chart.bar.doc.horizontal", "x-office-presentation"},
        {"chart.bar.xaxis", "x-office-presentation"},
        {"chart.dots.scatter", "x-office-presentation"},
        {"chart.line.uptrend.xyaxis", "x-office-presentation"},
        {"doc.text.magnifyingglass", "edit-find"},
        {"flask", "applications-accessories"},
        {"gauge.with.dots.needle.50percent", "utilities-system-monitor"},
        {"graduationcap", "help-browser"},
        {"house", "go-home"},
        {"person", "system-users"},
        {"shippingbox", "system-installer"},
        {"square.grid.2x2", "x-office-spreadsheet"},
        {"tablecells.badge.ellipsis", "x-office-spreadsheet"},
        {"wallet.pass", "accessories-calculator"},
    };
    // A symbol of the shared table also points Qt at the icon themes, which the lookups below rely on.
    static const bool themes = !DiduzUI::symbolIcon("folder").isNull();
    (void)themes;
    // The shared table wins where both know a symbol; the table above is just the fallback.
    QIcon shared = DiduzUI::symbolIcon(symbol);
    if (!shared.isNull()) return shared;
    for (const auto& [name, icon] : table)
        if (name == symbol) return QIcon::fromTheme(QString::fromLatin1(icon));
    // Callers must be ready for a null icon, from here or from a theme that lacks the name; paint
    // then draws a text glyph instead.
    return QIcon();
}

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// category added without a symbol.
std::string_view categorySymbol(TemplateCategory c) {
    switch (c) {
        case TemplateCategory::personal: return "person";
        case TemplateCategory::business: return "building.2";
        case TemplateCategory::finance: return "chart.line.uptrend.xyaxis";
        case TemplateCategory::planning: return "calendar";
        case TemplateCategory::research: return "flask";
        case TemplateCategory::education: return "graduationcap";
    }
    return "";
}

// The summary in whole lines, as many as the box holds: where the text needs more, the last line that
// fits ends in "…", so a line is never cut through its letters.
void drawSummary(QPainter* p, const QRectF& box, const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    // With a box 44 high and a line spacing of 14, 44 / 14 = 3.14 gives 3 lines. At least one line
    // is drawn even when the font is taller than the box.
    const int fits = std::max(1, static_cast<int>(box.height() / metrics.lineSpacing()));
    QTextLayout layout(text, font);
    layout.beginLayout();
    // Stays -1 when the whole text fits; otherwise it is the character offset where the last
    // fitting line starts.
    int elideFrom = -1;
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        // Positions are relative to the layout's origin; draw adds the box's corner later.
        line.setPosition(QPointF(0, n * metrics.lineSpacing()));
        // Tests whether text remains after the last line that fits. With 3 lines allowed and 120
        // characters, a third line that starts at 70 and holds 30 ends at 100, so elideFrom
        // becomes 70.
        if (n == fits - 1 && line.textStart() + line.textLength() < text.size()) {
            elideFrom = line.textStart();
            break;
        }
        if (n == fits - 1) break;
    }
    layout.endLayout();
    // A line to be elided was laid out only to find its start, so it is left out here: of 3 lines,
    // 2 are drawn whole and the third is drawn below as elided text.
    const int whole = elideFrom < 0 ? layout.lineCount() : layout.lineCount() - 1;
    for (int i = 0; i < whole; ++i) layout.lineAt(i).draw(p, box.topLeft());
    // Everything from the offset to the end of the text is elided, not just that line's share, so
    // there is something to shorten. simplified turns line breaks into spaces to keep it on one
    // line. drawText wants a baseline, hence the ascent, and uses the painter's current font, so
    // the caller must have set the same font it passes in.
    if (elideFrom >= 0)
        p->drawText(QPointF(box.left(), box.top() + whole * metrics.lineSpacing() + metrics.ascent()),
                    metrics.elidedText(text.mid(elideFrom).simplified(), Qt::ElideRight, box.width()));
}

// A card: the preview (the thumbnail cropped to fill, or the symbol on white) with its border, the
// title on one line and the summary in the whole lines that fit.
class CardDelegate : public QStyledItemDelegate {
  public:
    CardDelegate(bool dark, QObject* parent) : QStyledItemDelegate(parent), dark_(dark) {}
    // The same for each item, as the grid's uniform item sizes require.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {cardWidth, cardHeight}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool dark = dark_;
        const bool selected = option.state & QStyle::State_Selected;
        const QRectF card = QRectF(option.rect).adjusted(0, 0, -1, -1);
        const QRectF preview(card.left(), card.top(), card.width(), previewHeight);
        // The outer save returns font, pen and render hints to the view for the next item; the
        // inner one below confines the clip to the picture.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath rounded;
        rounded.addRoundedRect(preview, 8, 8);
        // White in dark mode as well, behind both the thumbnail and the symbol.
        p->fillPath(rounded, Qt::white);
        // A card whose preview has not arrived has no data under this role, which reads as a null
        // image and leads to the symbol branch.
        const QImage image = index.data(imageRole).value<QImage>();
        p->save();
        // The clip rounds the picture's corners and also cuts off what reaches beyond the preview.
        p->setClipPath(rounded);
        if (!image.isNull()) {
            // Scaled to fill the preview and cropped at its edges.
            const QSizeF fitted = QSizeF(image.size()).scaled(preview.size(), Qt::KeepAspectRatioByExpanding);
            // Cropped on the right and bottom rather than around the centre: the preview shows the
            // sheet's top-left corner, whose title must stay whole.
            const QRectF target(preview.left(), preview.top(), fitted.width(), fitted.height());
            // For a preview of 223 by 132, an image of 400 by 200 is scaled by the larger ratio,
            // 132 / 200 = 0.66, to 264 by 132, and the clip drops the 41 on the right.
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->drawImage(target, image);
        } else {
            const QIcon icon = chooserIcon(index.data(symbolRole).toString().toStdString());
            if (!icon.isNull()) {
                const QRect box(0, 0, 40, 40);
                // Moves the box so that its centre falls on the preview's centre.
                icon.paint(p, box.translated(preview.center().toPoint() - box.center()));
            } else {
                QFont f = option.font;
                f.setPixelSize(30);
                f.setWeight(QFont::Light);
                p->setFont(f);
                p->setPen(tone(T::accent, dark));
                p->drawText(preview, Qt::AlignCenter, index.data(idRole).toString() == "blank" ? "+" : "▦");
            }
        }
        // Ends the clip before the border is drawn, so the stroke keeps its full width along the
        // rounded edge.
        p->restore();
        const double line = selected ? 2.5 : 1.0;
        p->setPen(QPen(selected ? tone(T::accent, dark) : tone(T::hairline, dark), line));
        // A stroke is centred on its path, so the path moves in by half the width, 1.25 for a
        // selected card, and the thicker border stays inside the preview.
        p->drawRoundedRect(preview.adjusted(line / 2, line / 2, -line / 2, -line / 2), 8, 8);

        QFont title = option.font;
        title.setPixelSize(13);
        title.setWeight(QFont::DemiBold);
        p->setFont(title);
        p->setPen(tone(T::textPrimary, dark));
        const QRectF titleBox(card.left(), preview.bottom() + 6, card.width(), 18);
        p->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(title).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                   static_cast<int>(card.width())));
        QFont small = option.font;
        small.setPixelSize(11);
        // The painter must hold the same font that drawSummary receives, because the elided line
        // is drawn with the painter's font.
        p->setFont(small);
        p->setPen(tone(T::textSecondary, dark));
        const QRectF summaryBox(card.left(), titleBox.bottom() + 6, card.width(), summaryHeight);
        drawSummary(p, summaryBox, small, index.data(summaryRole).toString());
        p->restore();
    }

  private:
    bool dark_;
};

}  // namespace

// Builds the sidebar, then the grid and its buttons, and fills the cards last. The theme is read
// once here, and the colours taken from it go into the palettes, the style sheets and the
// delegate.
TemplateChooser::TemplateChooser(Choose choose, std::function<void()> openExisting, icu::Locale locale,
                                 Thumbnailer thumbnailer, QWidget* parent)
    : QWidget(parent),
      choose_(std::move(choose)),
      openExisting_(std::move(openExisting)),
      locale_(std::move(locale)),
      thumbnailer_(std::move(thumbnailer)) {
    setObjectName("template-chooser");
    setFixedSize(940, 640);
    const bool dark = isDark(this);
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* sidebar = new QWidget;
    sidebar->setObjectName("template-sidebar");
    sidebar->setFixedWidth(210);
    sidebar->setAutoFillBackground(true);
    QPalette sp = sidebar->palette();
    sp.setColor(QPalette::Window, tone(T::canvas, dark));
    sidebar->setPalette(sp);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(16, 16, 16, 16);
    side->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* icon = new QLabel;
    QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull()) appIcon = QIcon::fromTheme("zelk-vedur");
    icon->setPixmap(appIcon.pixmap(44, 44));
    icon->setFixedSize(44, 44);
    // With neither an application icon nor a themed one, the label is hidden instead of leaving an
    // empty square.
    icon->setVisible(!appIcon.isNull());
    head->addWidget(icon);
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* product = new QLabel("Zelk Vedur");
    product->setStyleSheet("font-size: 18px; font-weight: bold;");
    auto* motto = new QLabel("Beyond Spreadsheets.");
    motto->setStyleSheet(QString("font-size: 12px; color: %1;").arg(tone(T::accentText, dark).name()));
    // Beside the application's icon the column is narrow: a wide desktop font wraps the motto, never cuts it.
    motto->setWordWrap(true);
    names->addWidget(product);
    names->addWidget(motto);
    head->addLayout(names);
    side->addLayout(head);
    side->addSpacing(16);

    // Adds a sidebar row for a category, or for all templates when c is empty. The category is
    // captured by value, since the row's handler outlives this call.
    auto addRow = [&](std::optional<TemplateCategory> c, const QString& title, std::string_view symbol) {
        auto* b = new QPushButton(title);
        b->setObjectName(c ? QString("category-%1").arg(q(DiduzTemplates::Category::rawValue(*c))) : "category-all");
        b->setFlat(true);
        b->setCheckable(true);
        b->setIcon(chooserIcon(symbol));
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QString("QPushButton { text-align: left; padding: 5px 8px; border: none; border-radius: 6px; "
                                 "font-size: 13px; color: %1; }"
                                 "QPushButton:checked { background: %2; font-weight: 600; color: %3; }")
                             .arg(tone(T::textSecondary, dark).name(), tone(T::surfaceRaised, dark).name(),
                                  tone(T::textPrimary, dark).name()));
        // Any change of the row's check chooses its category: a click, and the Toggle an assistive tool
        // sends, which checks the row without clicking it. The category then sets every row's check again.
        connect(b, &QPushButton::toggled, this, [this, c] { setCategory(c); });
        // The pointers do not own the buttons; the layout gives those to the sidebar. Their order
        // matters to fillCards, which finds a row's category by its index.
        rows_.push_back(b);
        side->addWidget(b);
    };
    addRow(std::nullopt, "All Templates", "square.grid.2x2");
    // The category rows must follow the "All Templates" row in allCases order, because row i is
    // later read as allCases()[i - 1].
    for (auto c : DiduzTemplates::Category::allCases()) addRow(c, q(DiduzTemplates::Category::title(c, locale_)), categorySymbol(c));
    side->addStretch(1);
    auto* open = new QPushButton("Open a File…");
    open->setObjectName("template-open");
    open->setFlat(true);
    open->setIcon(DiduzUI::symbolIcon("folder"));
    open->setStyleSheet("QPushButton { text-align: left; padding: 4px 0px; border: none; font-size: 13px; }");
    connect(open, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws.
        if (openExisting_) openExisting_();
    });
    side->addWidget(open);
    auto* note = new QLabel("Everything stays on this computer.");
    note->setWordWrap(true);
    note->setStyleSheet(QString("font-size: 11px; color: %1;").arg(tone(T::textTertiary, dark).name()));
    side->addWidget(note);
    root->addWidget(sidebar);

    auto* main = new QWidget;
    // The grid's own background is transparent, so the surface colour seen behind the cards is
    // this widget's.
    main->setAutoFillBackground(true);
    QPalette mp = main->palette();
    mp.setColor(QPalette::Window, tone(T::surface, dark));
    mp.setColor(QPalette::Base, tone(T::surface, dark));
    main->setPalette(mp);
    auto* column = new QVBoxLayout(main);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    grid_ = new QListWidget;
    grid_->setObjectName("template-grid");
    grid_->setAccessibleName("Templates");
    grid_->setViewMode(QListView::IconMode);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setMovement(QListView::Static);
    grid_->setUniformItemSizes(true);
    grid_->setSpacing(8);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setContentsMargins(16, 16, 16, 16);
    // The view does not take ownership of a delegate, so the grid is made its parent to have it
    // deleted with the grid.
    grid_->setItemDelegate(new CardDelegate(dark, grid_));
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selected item's background is cleared too, as the delegate marks selection by the border
    // alone.
    grid_->setStyleSheet("QListWidget { background: transparent; } QListWidget::item:selected { background: transparent; }");
    connect(grid_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The item is null when the grid loses its current card; selected_ then keeps its last
        // value.
        if (item) selected_ = item->data(idRole).toString().toStdString();
    });
    connect(grid_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { create(item->data(idRole).toString().toStdString()); });
    column->addWidget(grid_, 1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QString("color: %1;").arg(tone(T::hairline, dark).name()));
    column->addWidget(divider);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 12, 12, 12);
    bar->addStretch(1);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("template-cancel");
    auto* createButton = new QPushButton("Create");
    createButton->setObjectName("template-create");
    createButton->setDefault(true);
    createButton->setAutoDefault(true);
    createButton->setStyleSheet(QString("QPushButton { background: %1; color: white; border-radius: 6px; padding: 5px 16px; }")
                                    .arg(tone(T::accentFill, dark).name()));
    bar->addWidget(cancel);
    bar->addWidget(createButton);
    column->addLayout(bar);
    root->addWidget(main, 1);

    // Closes the top-level window that holds the chooser, not just this widget.
    connect(cancel, &QPushButton::clicked, this, [this] { window()->close(); });
    // selected_ is read at the click, so Create acts on the latest choice, even one the filter
    // hides.
    connect(createButton, &QPushButton::clicked, this, [this] { create(selected_); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { window()->close(); });
    // Return and the keypad's Enter are different keys to Qt, so each needs its own shortcut.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, this, [this] { create(selected_); });
    }
    // Needs grid_ and all of rows_ in place; it also checks the "All Templates" row for the first
    // time.
    fillCards();
}

// May wait for the template the worker has in hand, since the worker looks for a stop only between
// steps.
TemplateChooser::~TemplateChooser() { stopThumbnails(); }

QListWidgetItem* TemplateChooser::cardItem(const std::string& id, const QString& title, const QString& summary,
                                           const std::string& systemImage) {
    // Constructing the item with the grid as its parent appends it, so the order of calls is the
    // order of the cards.
    auto* item = new QListWidgetItem(title, grid_);
    item->setData(idRole, q(id));
    item->setData(summaryRole, summary);
    item->setData(symbolRole, q(systemImage));
    item->setData(Qt::AccessibleTextRole, title + ". " + summary);
    item->setToolTip(summary);
    item->setSizeHint(QSize(cardWidth, cardHeight));
    // Previews already drawn are put back here, so changing the category, which discards the
    // items, does not lose them.
    if (auto found = thumbnails_.find(id); found != thumbnails_.end()) item->setData(imageRole, found->second);
    return item;
}

void TemplateChooser::fillCards() {
    // Clearing the grid and setting the current row would otherwise fire currentItemChanged, whose
    // handler writes selected_.
    grid_->blockSignals(true);
    grid_->clear();
    // Comes first under whatever category is chosen, so the grid is never empty.
    cardItem("blank", "Blank Workbook", "An empty sheet.", "plus");
    std::vector<const DiduzTemplates::WorkbookTemplate*> shown;
    // Only pointers are collected, so the library's templates must outlive the loop that turns
    // them into cards.
    if (category_) shown = DiduzTemplates::TemplateLibrary::templates(*category_);
    else
        for (const auto& t : DiduzTemplates::TemplateLibrary::all()) shown.push_back(&t);
    for (const auto* t : shown) cardItem(t->id, q(t->titleFor(locale_)), q(t->summaryFor(locale_)), t->systemImage);
    // A selection the filter hides stays the selection; only a shown card is highlighted.
    for (int i = 0; i < grid_->count(); ++i)
        if (grid_->item(i)->data(idRole).toString().toStdString() == selected_) grid_->setCurrentRow(i);
    grid_->blockSignals(false);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Row 0 stands for no category, and row i for allCases()[i - 1]: row 3 is current when
        // category_ equals allCases()[2].
        const bool current = i == 0 ? !category_ : category_ && DiduzTemplates::Category::allCases()[i - 1] == *category_;
        // setChecked emits toggled, which calls setCategory and so this method again; without the
        // blocker the two would call each other while the checks are being set.
        const QSignalBlocker quiet(rows_[i]);
        rows_[i]->setChecked(current);
        rows_[i]->setAccessibleDescription(current ? "selected" : "");
    }
}

// Runs as well when the row already checked is clicked: the click unchecks it, the category stays
// the same, and fillCards checks it again, so one row remains checked.
void TemplateChooser::setCategory(std::optional<TemplateCategory> c) {
    category_ = c;
    fillCards();
    // A grid that takes the keyboard without a current card makes its first card current; that is not
    // the user's choice, and a selection the filter hides must stay the one Create builds.
    const QSignalBlocker keepSelection(grid_);
    grid_->setFocus();
}

// The id is not looked up. An unknown one highlights no card and makes create answer false.
void TemplateChooser::select(const std::string& id) {
    selected_ = id;
    fillCards();
}

// Read from the grid itself, so the list follows the current category and starts with "blank".
std::vector<std::string> TemplateChooser::cardIDs() const {
    std::vector<std::string> out;
    for (int i = 0; i < grid_->count(); ++i) out.push_back(grid_->item(i)->data(idRole).toString().toStdString());
    return out;
}

bool TemplateChooser::create(const std::string& id) {
    // An empty id counts as blank. The callback gets a null workbook and no title, and must take
    // that as a new empty workbook.
    if (id == "blank" || id.empty()) {
        choose_(nullptr, std::nullopt);
        return true;
    }
    const auto* t = DiduzTemplates::TemplateLibrary::find(id);
    if (!t) return false;
    // The wait cursor is for a template not yet built. The answer is kept in a variable because
    // the worker may add the build before make returns, and asking again could then leave the
    // cursor set without a matching restore.
    const bool building = !builds_->holds(*t, locale_);
    if (building) QApplication::setOverrideCursor(Qt::WaitCursor);
    auto workbook = builds_->make(*t, locale_);
    if (building) QApplication::restoreOverrideCursor();
    // The title is in the same locale the workbook was built in.
    choose_(std::move(workbook), t->titleFor(locale_));
    return true;
}

void TemplateChooser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    grid_->setFocus();
    // Runs at each showing, but builds only the templates that have no preview yet.
    loadThumbnails();
}

void TemplateChooser::hideEvent(QHideEvent* event) {
    // The worker has to be joined before the builds are cleared; otherwise it could keep one more
    // after the clear.
    stopThumbnails();
    builds_->clear();
    QWidget::hideEvent(event);
}

void TemplateChooser::stopThumbnails() {
    // False before the first start and after a join, so hiding and then destroying the chooser is
    // no problem.
    if (worker_.joinable()) {
        worker_.request_stop();
        // After the join worker_ is no longer joinable, which lets loadThumbnails start a new
        // worker at the next showing.
        worker_.join();
    }
}

void TemplateChooser::loadThumbnails() {
    // A worker that has finished stays joinable until stopThumbnails joins it, so a second show
    // event without a hide between starts nothing.
    if (!thumbnailer_ || worker_.joinable()) return;
    std::vector<const DiduzTemplates::WorkbookTemplate*> todo;
    for (const auto& t : DiduzTemplates::TemplateLibrary::all())
        if (!thumbnails_.count(t.id)) todo.push_back(&t);
    if (todo.empty()) return;
    // The worker builds and draws one preview at a time in gallery order and keeps the build once drawn;
    // each result comes back to the main thread through a guarded pointer, so nothing touches a chooser
    // that has gone.
    QPointer<TemplateChooser> self(this);
    // The thread gets copies of the drawing function, the locale and the shared pointer to the
    // builds, so it reads no member of the chooser. self is only passed along here and is tested
    // on the main thread.
    worker_ = std::jthread([self, todo, thumbnailer = thumbnailer_, locale = locale_, builds = builds_](std::stop_token stop) {
        for (const auto* t : todo) {
            if (stop.stop_requested()) return;
            auto built = t->build(locale);
            auto image = thumbnailer(*t, *built, locale);
            // A stop during the build or the drawing drops both results.
            if (stop.stop_requested()) return;
            // Kept before the image is tested, so create can use the build even when there is no
            // preview.
            builds->keep(*t, locale, std::move(built));
            if (!image) continue;
            // The call is queued on the application object, which lives on the main thread, so the
            // handler runs there. It must not wait for the main thread: stopThumbnails joins from
            // that thread, and a blocking call would leave the two waiting for each other.
            QMetaObject::invokeMethod(
                qApp,
                [self, id = t->id, image = std::move(*image)] {
                    if (!self) return;
                    // Stored even when the category hides the card; cardItem picks it up when the
                    // card is next made.
                    self->thumbnails_[id] = image;
                    // The card is looked up by id because the items may have been rebuilt, or
                    // filtered out, since the worker began.
                    for (int i = 0; i < self->grid_->count(); ++i)
                        if (self->grid_->item(i)->data(idRole).toString().toStdString() == id)
                            self->grid_->item(i)->setData(imageRole, image);
                },
                Qt::QueuedConnection);
        }
    });
}

}  // namespace ZelkVedur
