/*
 * Ties a set of line edits, buttons and check boxes to a FindBar model that it holds by reference,
 * so the model must outlive the view. Input travels one way, from a widget's signal into the
 * model; results come back through refresh(), which the view calls itself after a search, a step,
 * a replacement or an edit of the find text. Nothing here observes the model, so code that changes
 * it elsewhere has to call refresh() too. Escape takes two paths to the model's close(): an event
 * filter on the children, and the card's own key handler.
 */
#include "DiduzUI/Views/FindBarView.hpp"

#include <algorithm>

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "DiduzUI/Design/DrawingAppearance.hpp"
#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Modifiers.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"

namespace DiduzUI {

namespace {
QString text(std::string_view key) { return QString::fromStdString(L(key)); }
}  // namespace

FindBarView::FindBarView(FindBar& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("find-bar"));
    setAccessibleName(text("Find and replace"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto* findRow = new QHBoxLayout;
    findRow->setSpacing(6);
    find_ = new QLineEdit(this);
    find_->setPlaceholderText(text("Find"));
    find_->setAccessibleName(text("Find"));
    find_->setObjectName(QStringLiteral("find-field"));
    // The same fixed width as the replace field below, so that the two fields line up and a longer
    // status text widens the card rather than squeezing the field.
    find_->setFixedWidth(170);
    find_->installEventFilter(this);
    status_ = new QLabel(this);
    status_->setMinimumWidth(64);
    status_->setFont(chromeFont(ZELK::Typeface::caption));
    QPalette pal = status_->palette();
    pal.setColor(QPalette::WindowText, chromeColor(ZELK::Palette::textSecondary()));
    status_->setPalette(pal);
    findRow->addWidget(find_);
    findRow->addWidget(status_);
    // Builds a chrome button with the card's event filter on it, so that Escape closes the bar
    // from there as well. An action that moves the match calls refresh() itself, since the model
    // does not report back.
    auto button = [this](const char* symbol, std::string_view label, std::function<void()> action) {
        auto* b = new ChromeToolButton(ToolButton::make(symbol, label, std::nullopt, std::move(action)), 1.0, this);
        b->installEventFilter(this);
        return b;
    };
    findRow->addWidget(button("chevron.up", "Previous result", [this] { model_.step(-1); refresh(); }));
    findRow->addWidget(button("chevron.down", "Next result", [this] { model_.step(1); refresh(); }));
    findRow->addWidget(button("xmark", "Close", [this] { model_.close(); }));
    column->addLayout(findRow);

    auto* replaceRow = new QHBoxLayout;
    replaceRow->setSpacing(6);
    replace_ = new QLineEdit(this);
    replace_->setPlaceholderText(text("Replace with"));
    replace_->setAccessibleName(text("Replace with"));
    replace_->setObjectName(QStringLiteral("replace-field"));
    replace_->setFixedWidth(170);
    replace_->installEventFilter(this);
    replaceAll_ = new QPushButton(text("Replace All"), this);
    replaceAll_->setObjectName(QStringLiteral("replace-all"));
    replaceAll_->setFont(chromeFont(ZELK::FontSpec{11, ZELK::FontWeight::regular}));
    replaceRow->addWidget(replace_);
    replaceRow->addWidget(replaceAll_);
    replaceRow->addStretch(1);
    column->addLayout(replaceRow);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    const char* labels[] = {"Match case", "Whole cell", "Search formulas", "All sheets"};
    // Pairs with `labels` by position, and refresh() lists its values in the same order; a new
    // option has to go into the same place in all three.
    bool WorkbookSession::FindOptions::*flags[] = {&WorkbookSession::FindOptions::matchCase,
                                                   &WorkbookSession::FindOptions::wholeCell,
                                                   &WorkbookSession::FindOptions::inFormulas,
                                                   &WorkbookSession::FindOptions::allSheets};
    for (int i = 0; i < 4; ++i) {
        options_[i] = new QCheckBox(text(labels[i]), this);
        options_[i]->setFont(chromeFont(ZELK::FontSpec{11, ZELK::FontWeight::regular}));
        options_[i]->installEventFilter(this);
        // Copied out of the local array, because the lambda runs long after the constructor has
        // returned.
        auto flag = flags[i];
        connect(options_[i], &QCheckBox::toggled, this, [this, flag](bool on) { model_.options.*flag = on; });
        // Two columns, filled row by row: option 2 goes to row 1, column 0, and option 3 to row 1,
        // column 1.
        grid->addWidget(options_[i], i / 2, i % 2, Qt::AlignLeft);
    }
    column->addLayout(grid);

    // textEdited reports typing but not setText(), so the refresh() called here cannot set it off
    // again.
    connect(find_, &QLineEdit::textEdited, this, [this](const QString& t) {
        model_.findText = t.toStdString();
        refresh();
    });
    connect(replace_, &QLineEdit::textEdited, this, [this](const QString& t) { model_.replaceText = t.toStdString(); });
    connect(find_, &QLineEdit::returnPressed, this, [this] {
        model_.runFind(true);
        refresh();
    });
    connect(replaceAll_, &QPushButton::clicked, this, [this] {
        model_.replaceAll();
        refresh();
    });

    castShadow();
    // Last, because it reads and fills the fields, options and labels made above.
    refresh();
}

// Qt deletes the widget's previous effect when a new one is set, so this can be called again at
// any time. The shadow's values are read for the appearance in force at the call and stay until
// the next one.
void FindBarView::castShadow() {
    const Shadow shadow = zelkElevation(ZELK::Elevation::floating, drawingAppearance());
    auto* effect = new QGraphicsDropShadowEffect(this);
    effect->setBlurRadius(shadow.radius);
    effect->setOffset(shadow.offsetX, shadow.offsetY);
    effect->setColor(chromeColor(shadow.color));
    setGraphicsEffect(effect);
}

void FindBarView::refresh() {
    const QString findText = QString::fromStdString(model_.findText);
    // Written only when different: setText() moves the cursor to the end and drops the selection,
    // which would disturb someone typing in the middle of the text.
    if (find_->text() != findText) find_->setText(findText);
    const QString replaceText = QString::fromStdString(model_.replaceText);
    if (replace_->text() != replaceText) replace_->setText(replaceText);
    const bool values[] = {model_.options.matchCase, model_.options.wholeCell, model_.options.inFormulas,
                           model_.options.allSheets};
    for (int i = 0; i < 4; ++i)
        if (options_[i]->isChecked() != values[i]) options_[i]->setChecked(values[i]);
    // Read after the fields are in step, then used for both the drawn text and the spoken one. A
    // text 90 pixels wide gives a minimum of 92, while a short one keeps the 64 set in the
    // constructor, so the card does not shrink below its first layout.
    const auto status = model_.status();
    const QString statusText = QString::fromStdString(status.text);
    status_->setText(statusText);
    // Never cut short: the label is as wide as its text is drawn, which at some sizes is a pixel or two
    // more than the label's own estimate.
    status_->setMinimumWidth(std::max(64, status_->fontMetrics().horizontalAdvance(statusText) + 2));
    status_->setAccessibleName(QString::fromStdString(status.accessibilityLabel));
    replaceAll_->setEnabled(model_.canReplace());
    // The view does not resize itself but asks its owner to. While hidden it stays silent, so
    // whoever shows the bar has to size it then.
    if (isVisible() && sizeHint() != size()) Q_EMIT sizeChanged();
}

void FindBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A one pixel pen is centred on its path, so the outline is moved in by half a pixel to fall
    // on whole pixels: in a card 300 wide it runs from 0.5 to 299.5.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(chromeColor(ZELK::Palette::hairline()), 1));
    p.setBrush(chromeColor(ZELK::Palette::surfaceOverlay()));
    p.drawRoundedRect(r, ZELK::Radius::panel, ZELK::Radius::panel);
}

// Takes Escape when the card itself has the focus, or when a child without the filter, such as
// Replace All, lets the key pass up to its parent.
void FindBarView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) return model_.close();
    QWidget::keyPressEvent(event);
}

bool FindBarView::eventFilter(QObject* watched, QEvent* event) {
    // Escape closes the bar wherever in it the keyboard is.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Returning true ends the event here, so the focused child does not act on the same Escape
        // and close() is not called a second time from keyPressEvent().
        model_.close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace DiduzUI
