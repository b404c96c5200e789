/*
 * Builds the Insert Chart dialog once and from then on mirrors the picker model in it. The two
 * checkboxes, the series segments and the cards write the user's choices to the model; refresh()
 * goes the other way and copies the model's state into the controls, with their signals blocked so
 * that nothing echoes back. The model's onChange runs refresh(), which rebuilds the gallery only
 * when the model's generation differs from the one the cards were built for, and finds each card
 * again through cards_ by the candidate's id. Insert, Return and a double click all end in the
 * model's insert(), and the dialog closes as accepted only when that returns true.
 */
#include "FeatureCharts/Views/ChartPickerDialog.hpp"

#include <algorithm>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "DiduzUI/Views/SymbolIcons.hpp"
#include "FeatureCharts/Views/ChartImage.hpp"
#include "FeatureCharts/Views/ChartKindIcon.hpp"

namespace FeatureCharts {

namespace {
// Cards in one row of a section. The grid's spare width goes to the column after these, so
// changing the number moves both the wrapping and the stretch.
constexpr int columns = 4;

// QColor::fromRgb ignores the top byte of the number, so a plain 0xRRGGBB value becomes an opaque
// colour.
QColor token(const DiduzUI::ZELK::Token& t) { return QColor::fromRgb(static_cast<QRgb>(DiduzUI::drawingHex(t))); }

// The raised surface at 70 % under the pointer.
QString hoverColour() {
    // Built from the token at each call, since a style sheet takes a translucent colour only as
    // numbers, not as a QColor.
    const QColor c = token(DiduzUI::ZELK::Tokens::surfaceRaised);
    return QString("rgba(%1, %2, %3, 0.7)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// A segment of a two-part segmented control: the pair shares one rounded outline, the chosen segment is
// filled with the accent.
QString segmentStyle(bool leading) {
    // The trailing segment drops its left border, so the edge the two share is one pixel wide and
    // not two.
    const QString radius =
        leading ? "border-top-left-radius: 5px; border-bottom-left-radius: 5px;"
                : "border-top-right-radius: 5px; border-bottom-right-radius: 5px; border-left: none;";
    // Checked and disabled together have a rule of their own: the chosen segment stays filled, in
    // the hairline colour instead of the accent, so the choice can still be read while the options
    // are disabled.
    return QString(
               "QToolButton { padding: 2px 12px; border: 1px solid %1; background: %2; color: %3; %4 }"
               "QToolButton:hover:!checked { background: %5; }"
               "QToolButton:checked { background: %6; color: white; border-color: %6; }"
               "QToolButton:disabled { color: %7; }"
               "QToolButton:checked:disabled { background: %1; border-color: %1; color: %7; }")
        .arg(token(DiduzUI::ZELK::Tokens::hairline).name(), token(DiduzUI::ZELK::Tokens::surface).name(),
             token(DiduzUI::ZELK::Tokens::textPrimary).name(), radius, hoverColour(),
             token(DiduzUI::ZELK::Tokens::accentFill).name(),
             token(DiduzUI::ZELK::Tokens::textDisabled).name());
}

// The "Sample" capsule in the thumbnail's top right corner, 5 points in from both edges; the image is
// 176 points wide at whatever scale it was rendered.
void drawSampleBadge(QImage& image) {
    // Pixels per point: an image 352 pixels wide has a scale of 2.
    const double scale = image.width() / 176.0;
    // A null image has no width; a scale of 0 cannot be used as a pixel ratio.
    if (scale <= 0) return;
    // Set before the painter starts, so that all coordinates below are in points of the 176 wide
    // thumbnail and the badge has the same apparent size at each rendering scale.
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = QApplication::font();
    font.setPixelSize(10);
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    const QString text = QStringLiteral("Sample");
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 10, metrics.height() + 4);
    // The right edge lands at 176 - 5 = 171 points however wide the text is; the capsule grows to
    // the left.
    const QRectF capsule(176 - 5 - size.width(), 5, size.width(), size.height());
    p.setPen(Qt::NoPen);
    p.setBrush(token(DiduzUI::ZELK::Tokens::surfaceRaised));
    p.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    p.setPen(token(DiduzUI::ZELK::Tokens::textSecondary));
    p.drawText(capsule, Qt::AlignCenter, text);
    // The painter has to be finished before the image it paints on is changed again.
    p.end();
    image.setDevicePixelRatio(1);
}
// A card of the gallery: the thumbnail (a placeholder until it is rendered) over a row of the kind's
// symbol and the card's title, inset 7 points; the frame, its hover and its accent outline come from the
// card style. The thumbnail is the button's icon, the title its text.
class ChartCard : public QToolButton {
  public:
    ChartCard(DiduzCharts::ChartKind kind, QWidget* parent) : QToolButton(parent), kind_(kind) {
        // The height is not negotiable but follows from the width the grid gives the card, through
        // heightForWidth().
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // Four cards fill a row of the sheet at its ideal width, in every section alike; down to 168 points of
    // card where the gallery is narrower.
    QSize sizeHint() const override { return QSize(184, heightForWidth(184)); }
    // At 168 wide the content is 154, the picture 154 * 112 / 176 = 98 tall.
    QSize minimumSizeHint() const override { return QSize(168, heightForWidth(168)); }
    bool hasHeightForWidth() const override { return true; }
    // The same sum paintEvent() lays out: margin, picture, gap, title row, margin. For a width of
    // 184 the content is 170 and the picture 170 * 112 / 176 = 108 in whole numbers, so the card
    // is 7 + 108 + 6 + 7 = 128 plus the title row. A change here has to be made there too.
    int heightForWidth(int width) const override {
        return inset + (width - 2 * inset) * 112 / 176 + gap + rowHeight() + inset;
    }

  protected:
    // The style draws only the frame with its hover and checked looks; picture, symbol and title
    // are painted over it by hand, because a tool button's own layout would not stretch the icon
    // across the card.
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionToolButton frame;
        initStyleOption(&frame);
        // Without text and icon in the option the style draws neither, which would otherwise show
        // behind the card's own.
        frame.text.clear();
        frame.icon = QIcon();
        p.drawComplexControl(QStyle::CC_ToolButton, frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);

        // The thumbnail keeps its 176 by 112 shape across the card's width, its corners rounded.
        const QRect content = rect().adjusted(inset, inset, -inset, -inset);
        // The height is the smaller of what the width asks for and what the title row leaves, and
        // the width is then worked out from it. With 170 across but only 90 of height the picture
        // becomes 90 * 176 / 112, about 141 wide, and keeps its shape.
        const int height = std::min(content.width() * 112 / 176, content.height() - gap - rowHeight());
        const QRectF picture(content.left(), content.top(), height * 176.0 / 112.0, height);
        QPainterPath clip;
        clip.addRoundedRect(picture, 6, 6);
        // The rounded clip must end with the picture, or the symbol and title below would be
        // clipped away.
        p.save();
        p.setClipPath(clip);
        // An icon with no sizes is one refresh() has not yet given a thumbnail.
        const auto sizes = icon().availableSizes();
        if (sizes.isEmpty())
            p.fillRect(picture, token(DiduzUI::ZELK::Tokens::surfaceRaised));
        else {
            // The whole pixmap, measured in its own pixels, is scaled into the picture, so the
            // rendered resolution need not match the card.
            const QPixmap thumbnail = icon().pixmap(sizes.front());
            p.drawPixmap(picture, thumbnail, QRectF(thumbnail.rect()));
        }
        p.restore();

        // The kind's symbol, then the title on one line.
        const QFont font = titleFont();
        // QRectF's bottom is top plus height, unlike QRect's, which is one less.
        const int rowTop = static_cast<int>(picture.bottom()) + gap;
        const QRect row(content.left(), rowTop, content.width(), rowHeight());
        const QPixmap symbol =
            kindPicture(kind_, symbolSize, token(DiduzUI::ZELK::Tokens::textTertiary), devicePixelRatioF());
        p.drawPixmap(QPoint(row.left(), row.top() + (row.height() - symbolSize) / 2), symbol);
        // What the symbol and 5 points of space leave; a title too long for it ends in an
        // ellipsis.
        const QRect title = row.adjusted(symbolSize + 5, 0, 0, 0);
        p.setFont(font);
        p.setPen(token(DiduzUI::ZELK::Tokens::textPrimary));
        p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(font).elidedText(text(), Qt::ElideRight, title.width()));
    }

  private:
    static constexpr int inset = 7, gap = 6, symbolSize = 11;
    // Both the row's height and the painted title use this font, so the measurement matches the
    // drawing.
    QFont titleFont() const {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(QFont::Medium);
        return f;
    }
    // At least as tall as the symbol, even with a very small font.
    int rowHeight() const { return std::max(symbolSize, QFontMetrics(titleFont()).height()); }
    DiduzCharts::ChartKind kind_;
};

}  // namespace

// Takes the keyboard's present owner in the initialiser list, before the dialog is shown and takes
// the focus itself. The pointer is guarded: it turns null if that widget is destroyed while the
// dialog is open.
ChartPickerDialog::ChartPickerDialog(std::shared_ptr<ChartPickerModel> model, QWidget* parent)
    : QDialog(parent), model_(std::move(model)), focusBack_(QApplication::focusWidget()) {
    setWindowTitle("Insert Chart");
    setObjectName("chart-picker");
    setWindowModality(Qt::WindowModal);
    // Four cards of 184, three gaps of 12 and two margins of 16 take 804 of the 820, which leaves
    // 16 for the scroll area's frame and bar.
    resize(820, 640);
    setMinimumSize(640, 480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* hl = new QVBoxLayout(header);
    hl->setContentsMargins(16, 12, 16, 12);
    auto* top = new QHBoxLayout();
    auto* title = new QLabel("Insert Chart", header);
    QFont f = title->font();
    f.setPointSizeF(13);
    f.setBold(true);
    title->setFont(f);
    summary_ = new QLabel(header);
    summary_->setObjectName("chart-picker-summary");
    top->addWidget(title);
    top->addStretch();
    top->addWidget(summary_);
    hl->addLayout(top);
    options_ = new QWidget(header);
    auto* ol = new QHBoxLayout(options_);
    ol->setContentsMargins(0, 0, 0, 0);
    header_ = new QCheckBox("First row is header", options_);
    categories_ = new QCheckBox("First column is categories", options_);
    auto* seriesLabel = new QLabel("Series in", options_);
    seriesIn_ = new QWidget(options_);
    seriesIn_->setObjectName("chart-picker-series-in");
    auto* segments = new QHBoxLayout(seriesIn_);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    seriesSegments_ = new QButtonGroup(seriesIn_);
    seriesSegments_->setExclusive(true);
    for (int i = 0; i < 2; ++i) {
        auto* b = new QToolButton(seriesIn_);
        b->setText(i == 0 ? "Columns" : "Rows");
        b->setAccessibleName(b->text());
        b->setObjectName(i == 0 ? "chart-picker-series-columns" : "chart-picker-series-rows");
        b->setCheckable(true);
        b->setStyleSheet(segmentStyle(i == 0));
        // One choice of the group named by its label: a screen reader hears "Columns" of "Series in".
        DiduzUI::setAccessibleLeaf(*b, QAccessible::RadioButton);
        // The ids carry meaning: 0 is Columns and 1 is Rows, for the idClicked handler as well as
        // for seriesSegment().
        seriesSegments_->addButton(b, i);
        segments->addWidget(b);
    }
    DiduzUI::setAccessibleLabel(*seriesLabel, *seriesIn_);
    DiduzUI::setAccessibleGroup(*seriesIn_, seriesLabel->text());
    ol->addWidget(header_);
    ol->addWidget(categories_);
    ol->addWidget(seriesLabel);
    ol->addWidget(seriesIn_);
    ol->addStretch();
    hl->addWidget(options_);
    column->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    gallery_ = new QWidget(scroll);
    // The scroll area owns the gallery widget from here on; rebuildGallery() replaces its contents
    // and never the widget.
    scroll->setWidget(gallery_);
    column->addWidget(scroll, 1);

    auto* footer = new QWidget(this);
    auto* fl = new QHBoxLayout(footer);
    fl->setContentsMargins(16, 12, 16, 12);
    footerSymbol_ = new QLabel(footer);
    footerSymbol_->setObjectName("chart-picker-symbol");
    // The title beside it already says which chart is selected.
    DiduzUI::hideFromAccessibility(*footerSymbol_);
    footerTitle_ = new QLabel(footer);
    footerNote_ = new QLabel("The selection does not fit this chart; the preview shows sample data.", footer);
    cancel_ = new QPushButton("Cancel", footer);
    insert_ = new QPushButton("Insert", footer);
    insert_->setObjectName("chart-picker-insert");
    insert_->setDefault(true);
    fl->addWidget(footerSymbol_);
    fl->addWidget(footerTitle_);
    fl->addWidget(footerNote_);
    fl->addStretch();
    fl->addWidget(cancel_);
    fl->addWidget(insert_);
    column->addWidget(footer);

    // toggled is also emitted when the code sets the box, which is why refresh() blocks these
    // signals.
    connect(header_, &QCheckBox::toggled, this, [this](bool on) { model_->setFirstRowIsHeader(on); });
    connect(categories_, &QCheckBox::toggled, this, [this](bool on) { model_->setFirstColumnIsCategories(on); });
    connect(seriesSegments_, &QButtonGroup::idClicked, this, [this](int i) {
        // The segment already chosen changes nothing.
        if (model_->seriesInRows() != (i == 1)) model_->setSeriesInRows(i == 1);
    });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(insert_, &QPushButton::clicked, this, [this] {
        // When the model refuses, the dialog stays open with the selection as it was.
        if (model_->insert()) accept();
    });
    // Connected before the first refresh and before thumbnails are asked for, so the cards exist
    // and a change reported during rendering reaches them.
    model_->onChange = [this] { refresh(); };
    refresh();
    model_->renderThumbnails();
}

// The model is shared and may outlive the dialog, so the callback that captured it is taken out
// first. The focus goes back only if its former owner still exists and present() has not cleared
// it.
ChartPickerDialog::~ChartPickerDialog() {
    model_->onChange = nullptr;
    if (focusBack_) focusBack_->setFocus();
}

// The dialog deletes itself on closing, so the returned pointer is good only until then. Without
// an active window it has no parent and thumbnails are made for a pixel ratio of 2.
ChartPickerDialog* ChartPickerDialog::present(DiduzUI::WorkbookSession& session) {
    QWidget* host = QApplication::activeWindow();
    const double ratio = host ? host->devicePixelRatioF() : 2;
    auto* dialog = new ChartPickerDialog(ChartPickerModel::make(session.shared_from_this(), ratio), host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // However the sheet closes, typing goes back to the grid, not to the control that opened it.
    dialog->focusBack_ = nullptr;
    // Held weakly, so that an open dialog does not keep the session alive; both the session and
    // the window may be gone when it finishes.
    std::weak_ptr<DiduzUI::WorkbookSession> weak = session.shared_from_this();
    QPointer<QWidget> window = host;
    connect(dialog, &QDialog::finished, dialog, [weak, window] {
        // The window is made active first, since keyboard focus takes effect only in the active
        // window.
        if (window) window->activateWindow();
        if (auto s = weak.lock()) DiduzUI::ChromeOperations::focusGrid(*s);
    });
    // Returns at once, unlike exec(); the result is dealt with in the handler above.
    dialog->open();
    return dialog;
}

// Null for an id without a card, which refresh() relies on to pass over such candidates.
QToolButton* ChartPickerDialog::card(const std::string& id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second;
}

void ChartPickerDialog::rebuildGallery() {
    // A widget can hold only one layout, so the old one has to go before the new one is made.
    // Deleting a layout leaves its widgets alive, hence the loop that follows.
    delete gallery_->layout();
    // Direct children only: each takes its own descendants with it, and a list with those in it
    // would end in pointers to deleted widgets.
    for (auto* child : gallery_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    // The buttons these entries point to have just been deleted.
    cards_.clear();
    auto* layout = new QVBoxLayout(gallery_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    // The hint stands above the sections and does not replace them; the cards follow either way.
    if (!model_->detection() || !model_->detection()->hasData()) {
        auto* info = new QLabel("Select cells that contain numbers to create a chart.", gallery_);
        info->setObjectName("chart-picker-info");
        layout->addWidget(info);
    }
    // Border and padding add up to 7 in both states, 1 + 6 and 2 + 5, which is also the card's
    // inset, so selecting a card does not shift its contents.
    const QString cardStyle =
        QString(
            "QToolButton { background: %1; border: 1px solid %2; border-radius: 8px; padding: 6px; }"
            "QToolButton:hover:!checked { background: %3; }"
            "QToolButton:checked { border: 2px solid %4; padding: 5px; }")
            .arg(token(DiduzUI::ZELK::Tokens::surface).name(), token(DiduzUI::ZELK::Tokens::hairline).name(),
                 hoverColour(), token(DiduzUI::ZELK::Tokens::accent).name());
    auto section = [&](const std::string& title, const std::vector<ChartCandidate>& items) {
        // Read as a heading by its title as written, so that heading navigation moves between sections.
        auto* label = new DiduzUI::SectionHeaderLabel(title, gallery_);
        layout->addWidget(label);
        auto* grid = new QGridLayout();
        grid->setSpacing(12);
        // The cards start at the leading edge; a section of fewer cards than columns leaves the rest empty.
        grid->setColumnStretch(columns, 1);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& c = items[i];
            auto* b = new ChartCard(c.spec.kind, gallery_);
            b->setObjectName(QString::fromStdString("chart-card-" + c.id));
            b->setText(QString::fromStdString(c.title));
            b->setAccessibleName(QString::fromStdString(c.isSample ? c.title + ", sample preview" : c.title));
            b->setIconSize(QSize(176, 112));
            b->setCheckable(true);
            // The selected card is outlined in the accent colour, the others by a hairline.
            b->setStyleSheet(cardStyle);
            // A screen reader's press selects the card as a click does.
            DiduzUI::setAccessibleToggle(*b);
            // A double click is delivered to the card, not to the dialog, so the dialog watches
            // for it in eventFilter().
            b->installEventFilter(this);
            // The handler keeps its own copy of the id, as the list it comes from may be replaced
            // before the click.
            const std::string id = c.id;
            connect(b, &QToolButton::clicked, this, [this, id] {
                model_->setSelectedID(id);
                refresh();  // a click on the selected card leaves it selected
            });
            cards_[c.id] = b;
            // Filled row by row: the item with index 5 goes to row 5 / 4 = 1, column 5 % 4 = 1.
            grid->addWidget(b, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        }
        layout->addLayout(grid);
    };
    if (!model_->suggested().empty()) section("Suggested for this selection", model_->suggested());
    for (const auto& f : model_->families()) section(std::string(title(f.family)), f.items);
    layout->addStretch();
    // Noted once the gallery is complete; until the model's generation moves on, refresh() only
    // updates these cards.
    builtGeneration_ = model_->generation();
}

// Can be called at any time and as often as wanted: it reads the model and changes widgets only.
void ChartPickerDialog::refresh() {
    if (builtGeneration_ != model_->generation()) rebuildGallery();
    summary_->setText(QString::fromStdString(model_->summary()));
    summary_->setAccessibleName(QString::fromStdString("Data range: " + model_->summary()));
    options_->setEnabled(model_->detection().has_value());
    // Setting a checkbox emits toggled, which would write to the model and could come back here
    // through onChange.
    const QSignalBlocker b1(header_), b2(categories_), b3(seriesSegments_);
    header_->setChecked(model_->firstRowIsHeader());
    categories_->setChecked(model_->firstColumnIsCategories());
    seriesSegment(model_->seriesInRows())->setChecked(true);
    const auto selected = model_->selected();
    for (const auto& c : model_->all()) {
        QToolButton* b = card(c.id);
        if (!b) continue;
        b->setChecked(selected && selected->id == c.id);
        // A card whose thumbnail is not ready keeps its placeholder.
        if (auto it = model_->thumbnails().find(c.id); it != model_->thumbnails().end()) {
            QImage image = toQImage(it->second);
            if (c.isSample) {
                // Sample data is drawn at 55 % onto a transparent image, so the card shows
                // through. The badge is added afterwards and stays at full strength.
                QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
                faded.fill(Qt::transparent);
                QPainter p(&faded);
                p.setOpacity(0.55);
                p.drawImage(0, 0, image);
                p.end();
                image = faded;
                drawSampleBadge(image);
            }
            b->setIcon(QIcon(QPixmap::fromImage(image)));
        }
    }
    footerTitle_->setText(selected ? QString::fromStdString(selected->title) : QString());
    footerSymbol_->setVisible(selected.has_value());
    if (selected)
        footerSymbol_->setPixmap(
            kindPicture(selected->spec.kind, 16, token(DiduzUI::ZELK::Tokens::accent), devicePixelRatioF()));
    footerNote_->setVisible(selected && selected->isSample);
    insert_->setEnabled(model_->canInsert());
}

// Selects first, because insert() takes no id and works on the model's selection.
void ChartPickerDialog::activate(const std::string& id) {
    model_->setSelectedID(id);
    if (model_->insert()) accept();
}

bool ChartPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick)
        for (const auto& [id, b] : cards_)
            if (b == watched) {
                // The reference points into cards_, which is emptied if the activation leads to a
                // rebuilt gallery; the copy outlives that.
                const std::string copy = id;
                activate(copy);
                // Handled here, so the card does not treat the second press as another click.
                return true;
            }
    return QDialog::eventFilter(watched, event);
}

// Return and Enter stop here even when nothing can be inserted, so they never reach QDialog, which
// would press the default button. Other keys go on to it, Escape among them, which closes the
// dialog.
void ChartPickerDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (model_->canInsert() && model_->insert()) accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace FeatureCharts
