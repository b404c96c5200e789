/*
 * Builds the bottom bar from child widgets that paint themselves, while the bar alone decides
 * where they stand. refresh() reads the mode, message and zoom from the session and hands them to
 * the parts, then calls relayout(), which reads the selection summary and shares out the width
 * from the right. A part that gets a new text repaints but does not move, so a layout has to
 * follow. A zoom picked in the bar goes to the grid through setZoom() and is shown only once
 * refresh() reads it back from the session. The two parts with menus share the opening of them and
 * differ in how they fill and paint.
 */
#include "DiduzUI/Views/StatusBarView.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Grid/GridModel.hpp"
#include "DiduzUI/Session/Workspace.hpp"
#include "DiduzUI/Shell/SelectionSummaryModel.hpp"
#include "DiduzUI/Shell/StatusBarModel.hpp"
#include "DiduzUI/Shell/WorkspaceChrome.hpp"
#include "DiduzUI/Views/AccessibleElement.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"

namespace DiduzUI {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Measuring and painting both take their font from here. If the two differed, the widths given to
// relayout() would no longer fit the drawn text.
QFont captionFont(double scale, bool strong = false) {
    return chromeFont(strong ? ZELK::TextStyle::captionStrong : ZELK::TextStyle::caption, scale);
}

// These spacings are plain pixels and are not multiplied by the scale, neither in measuring nor in
// painting.
constexpr double chipSpacing = 4, figureSpacing = 12, barSpacing = 12, leadSpacing = 8, inset = 8;
// These three are multiplied by the scale wherever they are used, unlike the spacings above.
constexpr double progressWidth = 84, iconSize = 11, iconGap = 4;

// A text part: read, not pressed.
class TextPart : public AccessibleElement {
  public:
    using AccessibleElement::AccessibleElement;
    QAccessible::Role accessibleRole() const override { return QAccessible::StaticText; }
    QStringList accessibleActions() const override { return {}; }
};

}  // namespace

// The mode: the progress bar and "Calculating… n%", or the symbol and title of Point, Edit or Ready.
class ModePart : public TextPart {
  public:
    ModePart(double scale, QWidget* parent) : TextPart(parent), scale_(scale) {
        setObjectName(QStringLiteral("status-mode"));
    }
    // The label is read from mode_, because the parameter has already been moved from. The natural
    // width can change with the mode, so refresh() lays the bar out after this call.
    void setMode(StatusBarModel::Mode mode) {
        mode_ = std::move(mode);
        setAccessibleName(qs(mode_.accessibilityLabel));
        update();
    }
    const StatusBarModel::Mode& mode() const { return mode_; }
    bool calculating() const { return mode_.kind == StatusBarModel::Mode::Kind::calculating; }
    // The role follows the mode, so the same element turns from a text into a progress bar and
    // back as a calculation starts and ends.
    QAccessible::Role accessibleRole() const override { return calculating() ? QAccessible::ProgressBar : QAccessible::StaticText; }
    QString accessibleValue() const override { return calculating() ? qs(L("%d%%", {mode_.percent})) : QString(); }
    // Adds up the same lead and title that paintEvent() draws, so the two must change together. At
    // scale 1 a title 60 pixels wide needs 84 + 8 + 60 = 152 while calculating, and 11 + 4 + 60 =
    // 75 otherwise. Rounding up keeps the end of the last letter.
    int naturalWidth() const {
        const QFontMetricsF fm(font());
        const double lead = calculating() ? progressWidth * scale_ + leadSpacing : (iconSize + iconGap) * scale_;
        return static_cast<int>(std::ceil(lead + fm.horizontalAdvance(qs(mode_.title))));
    }
    // Hides QWidget::font(), which is not virtual, so inside this class measuring and painting
    // both use the strong caption while pointing or editing.
    QFont font() const { return captionFont(scale_, mode_.kind == StatusBarModel::Mode::Kind::pointing ||
                                                        mode_.kind == StatusBarModel::Mode::Kind::editing); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double x = 0;
        QColor colour;
        if (calculating()) {
            const double w = progressWidth * scale_, h = 4 * scale_, y = height() / 2.0 - h / 2;
            p.setPen(Qt::NoPen);
            p.setBrush(chromeColor(ZELK::Palette::hairline()));
            p.drawRoundedRect(QRectF(0, y, w, h), h / 2, h / 2);
            p.setBrush(chromeColor(ZELK::Palette::accent()));
            // The filled part lies over the track and shares its left end: at scale 1, 25 percent
            // covers 21 of the 84 pixels.
            p.drawRoundedRect(QRectF(0, y, w * static_cast<double>(mode_.percent) / 100.0, h), h / 2, h / 2);
            x = w + leadSpacing;
            colour = chromeColor(ZELK::Palette::textSecondary());
        } else {
            colour = chromeColor(mode_.kind == StatusBarModel::Mode::Kind::ready ? ZELK::Palette::textTertiary()
                                                                                 : ZELK::Palette::accentText());
            const double icon = iconSize * scale_;
            const QRectF box(0, height() / 2.0 - icon / 2, icon, icon);
            // The strokes are the fallback for when paintSymbol() reports that it drew nothing.
            // They cover editing and pointing only, so in any other mode the place of the icon
            // then stays blank.
            if (!paintSymbol(p, box, mode_.symbol, colour)) paintModeSymbol(p, box, colour);
            x = icon + iconGap * scale_;
        }
        // Needed after the progress bar, which leaves the painter with NoPen; Qt draws no text
        // without a pen.
        p.setPen(colour);
        p.setFont(font());
        p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, qs(mode_.title));
    }

  private:
    // The pencil of editing and the scope of pointing, drawn in strokes where the icon theme has neither.
    void paintModeSymbol(QPainter& p, const QRectF& box, const QColor& colour) const {
        // Maps fractions of the box to points, so the shapes below grow with the icon: in a box of
        // 11 pixels, at(0.2, 0.2) lies 2.2 pixels in from the left and the top.
        auto at = [&box](double x, double y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
        p.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        if (mode_.kind == StatusBarModel::Mode::Kind::editing) {
            p.drawPolygon(QPolygonF({at(0.14, 0.86), at(0.2, 0.64), at(0.68, 0.16), at(0.84, 0.32), at(0.36, 0.8)}));
            p.drawLine(at(0.58, 0.26), at(0.74, 0.42));
        } else if (mode_.kind == StatusBarModel::Mode::Kind::pointing) {
            // Each of the four lines crosses the ring from outside and stops at 0.34 or 0.66,
            // which leaves the centre open.
            p.drawEllipse(QRectF(at(0.2, 0.2), at(0.8, 0.8)));
            p.drawLine(at(0.5, 0.04), at(0.5, 0.34));
            p.drawLine(at(0.5, 0.66), at(0.5, 0.96));
            p.drawLine(at(0.04, 0.5), at(0.34, 0.5));
            p.drawLine(at(0.66, 0.5), at(0.96, 0.5));
        }
    }
    double scale_;
    StatusBarModel::Mode mode_;
};

// The status message after a hairline separator, cut short at the tail when it does not fit.
class MessagePart : public TextPart {
  public:
    MessagePart(double scale, QWidget* parent) : TextPart(parent), scale_(scale) {
        setObjectName(QStringLiteral("status-message"));
        setAccessibleName(qs(L("Status message")));
    }
    // The tool tip and the accessible value keep the whole message, since the painted one may be
    // cut short.
    void setMessage(const std::string& message) {
        message_ = qs(message);
        setToolTip(message_);
        update();
    }
    QString accessibleValue() const override { return message_; }
    // The 1 is the separator's own pixel. Together with the lead spacing it makes the 9 pixels at
    // which paintEvent() starts the text.
    int naturalWidth() const {
        return static_cast<int>(std::ceil(1 + leadSpacing + QFontMetricsF(captionFont(scale_)).horizontalAdvance(message_)));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const int bar = static_cast<int>(std::lround(12 * scale_));
        p.fillRect(QRect(0, (height() - bar) / 2, 1, bar), chromeColor(ZELK::Palette::hairline()));
        p.setFont(captionFont(scale_));
        p.setPen(chromeColor(ZELK::Palette::textSecondary()));
        const int left = 1 + static_cast<int>(leadSpacing);
        // The part can be narrower than the separator and its spacing, even 0 wide, so the room
        // for the text is kept from going negative.
        const QString shown = QFontMetrics(p.font()).elidedText(message_, Qt::ElideRight, std::max(0, width() - left));
        p.drawText(QRect(left, 0, width() - left, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    }

  private:
    double scale_;
    QString message_;
};

// "Summarizing selection…" while the figures are being worked out.
class PendingPart : public TextPart {
  public:
    PendingPart(double scale, QWidget* parent) : TextPart(parent), scale_(scale), text_(qs(L("Summarizing selection…"))) {
        setObjectName(QStringLiteral("summary-pending"));
        setAccessibleName(text_);
    }
    int naturalWidth() const { return static_cast<int>(std::ceil(QFontMetricsF(captionFont(scale_)).horizontalAdvance(text_))); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(captionFont(scale_));
        p.setPen(chromeColor(ZELK::Palette::textTertiary()));
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }

  private:
    double scale_;
    QString text_;
};

namespace {

// A part that opens a menu under the pointer's click, Return or Space, or the press action.
class MenuPart : public AccessibleElement {
  public:
    // The menu is a child of the part and is deleted with it. With TabFocus a click opens the menu
    // without moving the keyboard focus to the part.
    MenuPart(const QString& menuName, QWidget* parent) : AccessibleElement(parent), menu_(new QMenu(this)) {
        menu_->setObjectName(menuName);
        setAccessibleContextMenu(*menu_);
        setFocusPolicy(Qt::TabFocus);
    }
    QMenu& menu() { return *menu_; }
    // While it shows, the menu is the part's child, where a screen reader finds its entries.
    QMenu* accessibleMenu() const override { return menu_; }
    void accessibleAction(const QString& name) override {
        if (name == QAccessibleActionInterface::pressAction()) open();
    }
    // Fills the menu anew at each opening, so its entries match the state at that moment. A menu
    // left without entries is not shown.
    void open() {
        fill(*menu_);
        // The menu opens upwards, as the bar is at the bottom of the window: with the part's top
        // at 900 on the screen and a menu 120 high, it starts at 780. The height is right only
        // after fill(). popup() returns at once, so the bar can be refreshed while the menu is
        // open.
        if (!menu_->isEmpty()) menu_->popup(mapToGlobal(QPoint(0, 0)) - QPoint(0, menu_->sizeHint().height()));
    }

  protected:
    // Called before each opening. An implementation has to clear the menu first, because open()
    // does not, and the old entries would pile up.
    virtual void fill(QMenu& menu) = 0;
    void mouseReleaseEvent(QMouseEvent* e) override {
        // A press that is dragged off the part and released elsewhere opens nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) open();
    }
    void keyPressEvent(QKeyEvent* e) override {
        // Key_Return is the main key and Key_Enter the one on the keypad.
        if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            open();
            return;
        }
        AccessibleElement::keyPressEvent(e);
    }

  private:
    QMenu* menu_;
};

}  // namespace

// The selection figures as chips of label and value; the menu copies one.
class FiguresPart : public MenuPart {
  public:
    FiguresPart(WorkbookSession& session, double scale, QWidget* parent)
        : MenuPart(QStringLiteral("selection-summary-menu"), parent), session_(session), scale_(scale) {
        setObjectName(QStringLiteral("selection-summary"));
        setAccessibleName(qs(L("Selection summary")));
    }
    // `all` feeds the menu, the tool tip and the accessible value, `shown` only the painting. A
    // figure that does not fit in the bar can thus still be read and copied.
    void setFigures(std::vector<StatusBarModel::Figure> all, std::vector<StatusBarModel::Figure> shown) {
        all_ = std::move(all);
        shown_ = std::move(shown);
        setToolTip(qs(StatusBarModel::help(all_)));
        update();
    }
    // paintEvent() starts the first chip at this offset and relayout() widens the part by it on
    // both sides, so both must use the same value.
    static constexpr double padding = 4;
    const std::vector<StatusBarModel::Figure>& all() const { return all_; }
    QString accessibleValue() const override { return qs(StatusBarModel::accessibilityValue(all_)); }
    // Gives the width of the chips without the padding, by the same steps as paintEvent(). Two
    // chips with a label of 30 and a value of 20 take 2 * (30 + 4 + 20) + 12 = 120. An empty row
    // is caught because size() - 1 would wrap around to a huge number.
    double rowWidth(const std::vector<StatusBarModel::Figure>& row) const {
        const QFontMetricsF fm(captionFont(scale_));
        double w = 0;
        for (const auto& f : row) w += fm.horizontalAdvance(qs(f.label)) + chipSpacing + fm.horizontalAdvance(qs(f.value));
        return row.empty() ? 0 : w + figureSpacing * static_cast<double>(row.size() - 1);
    }

  protected:
    void fill(QMenu& menu) override {
        menu.clear();
        for (const auto& f : all_) {
            // The entry keeps its own copy of the value, since a refresh may replace all_ while
            // the menu is open.
            const std::string value = f.value;
            QObject::connect(menu.addAction(qs(f.label + ": " + f.value)), &QAction::triggered, this,
                             [this, value] { StatusBarModel::copy(session_, value); });
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(captionFont(scale_));
        const QFontMetricsF fm(p.font());
        double x = padding;
        for (const auto& f : shown_) {
            const QString label = qs(f.label), value = qs(f.value);
            p.setPen(chromeColor(ZELK::Palette::textTertiary()));
            // The rectangle is as wide as the whole part and only sets where the text starts, so
            // rounding in the measured widths cannot clip it.
            p.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, label);
            x += fm.horizontalAdvance(label) + chipSpacing;
            p.setPen(chromeColor(ZELK::Palette::textPrimary()));
            p.drawText(QRectF(x, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, value);
            x += fm.horizontalAdvance(value) + figureSpacing;
        }
    }

  private:
    WorkbookSession& session_;
    double scale_;
    std::vector<StatusBarModel::Figure> all_, shown_;
};

// The zoom's percentage in a chrome button face; its menu holds the presets.
class ZoomMenuPart : public MenuPart {
  public:
    ZoomMenuPart(StatusBarView& bar, double scale, QWidget* parent)
        : MenuPart(QStringLiteral("zoom-menu"), parent), bar_(bar), scale_(scale) {
        setObjectName(QStringLiteral("zoom"));
        setAccessibleName(qs(L("Zoom")));
        setToolTip(qs(L("Zoom")));
        // Makes Qt send the hover events that event() answers with a repaint.
        setAttribute(Qt::WA_Hover);
    }
    void setPercent(long long percent) {
        // refresh() calls this every time, so an unchanged percentage must neither repaint nor
        // notify a screen reader.
        if (percent == percent_) return;
        percent_ = percent;
        update();
        if (QAccessible::isActive()) {
            QAccessibleEvent described(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
    }
    QString accessibleValue() const override { return qs(L("%d%%", {percent_})); }

  protected:
    void fill(QMenu& menu) override {
        menu.clear();
        for (int preset : StatusBarModel::zoomPresets) {
            QAction* item = menu.addAction(qs(L("%d%%", {static_cast<long long>(preset)})));
            item->setCheckable(true);
            // Only an exact match is checked; at a zoom between two presets no entry is.
            item->setChecked(preset == percent_);
            // The presets are percentages and the zoom is a factor, so 150 would become 1.5. The
            // click also toggles the entry's check mark, which does not matter, as fill() builds
            // the entries again.
            QObject::connect(item, &QAction::triggered, this, [this, preset] { bar_.setZoom(preset / 100.0); });
        }
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return MenuPart::event(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // 44 and 20 are the same numbers that relayout() scales for this part's width and height.
        const ChromeButtonLook look = chromeButtonLook(ChromeButtonStyle{false, false, 44, 20, 0, ZELK::Tone::accent},
                                                       ButtonState{isEnabled(), false, underMouse()}, scale_);
        p.setPen(Qt::NoPen);
        p.setBrush(chromeColor(look.fill));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look.cornerRadius, look.cornerRadius);
        p.setFont(captionFont(scale_));
        p.setPen(chromeColor(ZELK::Palette::textPrimary()));
        p.drawText(rect(), Qt::AlignCenter, accessibleValue());
    }

  private:
    StatusBarView& bar_;
    double scale_;
    long long percent_ = 100;
};

// Every part is a child of the bar, so Qt deletes them with it and the plain pointers need no
// cleanup.
StatusBarView::StatusBarView(WorkbookSession& session, double scale, std::function<GridModel*()> grid, QWidget* parent)
    : QWidget(parent), session_(session), scale_(scale), grid_(std::move(grid)) {
    AccessibleElement::install();
    setObjectName(QStringLiteral("status-bar"));
    setAccessibleName(qs(L("Status bar")));
    mode_ = new ModePart(scale_, this);
    message_ = new MessagePart(scale_, this);
    pending_ = new PendingPart(scale_, this);
    figures_ = new FiguresPart(session_, scale_, this);
    // Made in the order they stand from left to right, which is the order of Tab and of screen readers.
    auto zoomButton = [this](const char* name, const char* face, std::string_view help, ChromeCommand command, int step) {
        auto* b = new ChromeToolButton(
            ToolButton::localized("", ChromeHooks::shared().title(L(help), command), std::nullopt, [this, step] { stepZoom(step); }),
            scale_, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setButtonStyle(ChromeButtonStyle{false, false, 20, 20, 0, ZELK::Tone::accent});
        // The minus sign U+2212 lies outside Latin-1, so the face is read as UTF-8, unlike the
        // object name.
        b->setFace(QString::fromUtf8(face), chromeFont(ZELK::FontSpec{9.5 * scale_, ZELK::FontWeight::semibold}));
        b->setAccessibleName(qs(L(help)));
        return b;
    };
    zoomOut_ = zoomButton("zoom-out", "\u2212", "Zoom Out", ChromeCommand::zoomOut, -1);
    zoomMenu_ = new ZoomMenuPart(*this, scale_, this);
    zoomIn_ = zoomButton("zoom-in", "+", "Zoom In", ChromeCommand::zoomIn, 1);
    // Reached with Tab, the figures, the zoom buttons and the zoom menu show where the keyboard is.
    for (QWidget* control : std::initializer_list<QWidget*>{figures_, zoomOut_, zoomMenu_, zoomIn_})
        FocusRingOverlay::setFocusRing(*control, ZELK::Radius::chip);
    new FocusRingOverlay(*this);
    // Comes last because refresh() and relayout() use the parts without checking for null.
    refresh();
}

// Rounds to the nearest whole pixel: 44 points at a scale of 1.3 are 57.2 and give 57.
int StatusBarView::scaled(double points) const { return static_cast<int>(std::lround(points * scale_)); }

// Where zoomStep() has no further step to give, the zoom stays as it is.
void StatusBarView::stepZoom(int step) {
    if (const auto zoom = StatusBarModel::zoomStep(session_.zoom.get(), step)) setZoom(*zoom);
}

// Does not store the value. Without a grid nothing is set, and refresh() shows the zoom the
// session still holds.
void StatusBarView::setZoom(double zoom) {
    if (GridModel* grid = grid_ ? grid_() : nullptr) grid->setZoom(zoom);
    refresh();
}

// The mode and the message are set before relayout(), which measures them.
void StatusBarView::refresh() {
    mode_->setMode(StatusBarModel::mode(session_));
    const auto& message = session_.statusMessage.get();
    message_->setVisible(message && !message->empty());
    // Without a message the part keeps its last text, but the line above has hidden it.
    if (message) message_->setMessage(*message);
    const double zoom = session_.zoom.get();
    zoomMenu_->setPercent(StatusBarModel::zoomPercent(zoom));
    zoomOut_->setEnabled(StatusBarModel::canZoomOut(zoom));
    zoomIn_->setEnabled(StatusBarModel::canZoomIn(zoom));
    relayout();
    update();
}

// Places the zoom controls first, at fixed widths, then the figures or the pending text, and last
// the mode and the message in what is left. `right` is the edge still free. At a width of 800 and
// scale 1 it starts at 792, drops to 772, 728 and 708 with the three controls, and to 696 after
// the spacing.
void StatusBarView::relayout() {
    const int h = height(), control = scaled(20);
    int right = width() - static_cast<int>(inset);
    // Takes the width off the free edge and centres the part vertically: a height of 20 in a bar
    // of 28 starts at 4. It adds no gap, so the spacing is taken off separately.
    auto placeRight = [&](QWidget* w, int width, int height) {
        right -= width;
        w->setGeometry(right, (h - height) / 2, width, height);
    };
    placeRight(zoomIn_, scaled(20), control);
    placeRight(zoomMenu_, scaled(44), control);
    placeRight(zoomOut_, scaled(20), control);
    right -= static_cast<int>(barSpacing);

    const int left = static_cast<int>(inset);
    const int modeWidth = mode_->naturalWidth();
    auto& summary = *WorkspaceChrome::of(session_).summary;
    const auto& display = session_.workspace().displayProvider;
    const bool pending = summary.isPending.get();
    std::vector<StatusBarModel::Figure> all;
    // Figures are made only from a finished summary and with a display provider; in any other case
    // the list stays empty and the part is hidden.
    if (!pending && display) all = StatusBarModel::figures(summary.summary.get(), *display);
    pending_->setVisible(pending);
    figures_->setVisible(!pending && !all.empty());
    if (pending) {
        const int w = pending_->naturalWidth();
        placeRight(pending_, w, h);
        right -= static_cast<int>(barSpacing);
    } else if (!all.empty()) {
        // The figures give way to nothing but the mode; the message is cut short before them.
        const double available = right - left - modeWidth - barSpacing;
        auto shown = StatusBarModel::fitting(all, available, [this](const auto& row) { return figures_->rowWidth(row); });
        // Measured before setFigures() moves the row away.
        const int w = static_cast<int>(std::ceil(figures_->rowWidth(shown)));
        figures_->setFigures(std::move(all), std::move(shown));
        // The part reaches a little past its chips on either side, into the spacing, so that its focus
        // ring clears the text; the chips stay where they were.
        const int pad = static_cast<int>(FiguresPart::padding);
        right += pad;
        // With 696 free and chips 120 wide, the part covers 572 to 700 and the chips 576 to 696.
        // The free edge then ends at 576 - 12 = 564, just as it would without the padding.
        placeRight(figures_, w + 2 * pad, control);
        right += pad;
        right -= static_cast<int>(barSpacing);
    }
    // In a very narrow window the free edge can lie left of the mode, so the width is held at 0 or
    // more.
    mode_->setGeometry(left, 0, std::min(modeWidth, std::max(0, right - left)), h);
    const int messageLeft = left + modeWidth + static_cast<int>(leadSpacing);
    // Takes the natural width or the room that is left, whichever is smaller: with 473 free, a
    // message of 300 gets 300 and one of 600 gets 473 and is cut short in painting. The inner max
    // also keeps the upper bound of std::clamp from falling below the lower one, which it does not
    // allow.
    message_->setGeometry(messageLeft, 0, std::clamp(message_->naturalWidth(), 0, std::max(0, right - messageLeft)), h);
}

// How many figures fit depends on the width, so the summary is read and fitted again, while the
// mode and the message stay as the last refresh() set them.
void StatusBarView::resizeEvent(QResizeEvent*) { relayout(); }

void StatusBarView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), chromeColor(ZELK::Palette::surface()));
    // Drawn after the surface, which would otherwise cover this line along the top edge.
    p.fillRect(QRect(0, 0, width(), 1), chromeColor(ZELK::Palette::hairline()));
}

}  // namespace DiduzUI
