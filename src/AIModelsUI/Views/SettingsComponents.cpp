/*
 * Builds, lays out and paints the widgets of a settings form, and keeps the rules by which a typed
 * text becomes an optional number. A row hands its title, detail and control to a layout of its
 * own, which derives both the reported height and the real positions from one calculation. In the
 * number field, typing runs through parse and a range check into the held value and then the
 * callback. The end of an edit either brings the text into line with the value or puts back the
 * value from before the edit, so text and value may differ while the user types.
 */
#include "AIModelsUI/Views/SettingsComponents.hpp"

#include "DiduzUI/Views/AccessibleRoles.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "AIModelsUI/Views/ProviderSettingsKit.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"

namespace AIModelsUI {

namespace {

namespace P = DiduzUI::ZELK::Palette;
namespace A = DiduzUI::ZELK::Accessibility;

QColor tokenColor(const DiduzUI::DynamicColor& token) { return color(token); }
QFont pointFont(double size, QFont::Weight weight = QFont::Normal) { return systemFont(size, weight); }
QLabel* plainText(const std::string& text, const QFont& f, const QColor& c, QWidget* parent) {
    return plainLabel(text, f, c, true, parent);
}

// Children count until hidden on purpose: before the row is first shown every child reads as hidden.
bool hiddenOnPurpose(const QWidget* w) { return !w || (w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide)); }

// The width a label's text takes on one line (its widest line when it holds line breaks).
int idealWidth(const QLabel* label) {
    if (hiddenOnPurpose(label)) return 0;
    const QFontMetrics fm(label->font());
    int widest = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

int heightAt(const QLabel* label, int width) {
    if (hiddenOnPurpose(label)) return 0;
    // A negative answer means the label's height does not depend on its width, so the size hint
    // stands in for it.
    const int h = label->heightForWidth(width);
    return h >= 0 ? h : label->sizeHint().height();
}

// SettingsRow::isSideBySide() takes off the same rowPadX as the layout, so both judge the same
// inner width. detailGap is also the spacing of the column holding the texts; textsHeight() would
// misjudge the height if the two differed.
constexpr int rowPadX = 12, rowPadY = 9, besideGap = 12, belowGap = 6, detailGap = 2;

}  // namespace

// ---- SettingsGroup ----

SettingsGroup::SettingsGroup(const std::string& title, std::optional<std::string> footnote, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    title_ = plainText(title, pointFont(13, QFont::DemiBold), tokenColor(P::textPrimary()), this);
    title_->setAccessibleName(qs(title));
    DiduzUI::setAccessibleHeading(*title_);
    column->addWidget(title_);

    // The panel draws its own rounded fill and outline; its column holds the rows edge to edge.
    class Panel : public QWidget {
      public:
        using QWidget::QWidget;

      protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const double line = A::increaseContrast() ? 1.5 : 1;
            // A pen is centred on its path, so the rectangle moves in by half the line: 0.5 for a
            // line of 1, 0.75 for 1.5. Without this the outer half of the outline would be cut off
            // at the widget's edge.
            const QRectF r = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
            p.setPen(QPen(tokenColor(P::hairline()), line));
            p.setBrush(tokenColor(P::surface()));
            p.drawRoundedRect(r, 10, 10);
        }
    };
    panel_ = new Panel(this);
    rows_ = new QVBoxLayout(panel_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    column->addWidget(panel_);
    if (footnote) {
        footnote_ = plainText(*footnote, pointFont(11), tokenColor(P::textSecondary()), this);
        footnote_->setContentsMargins(2, 0, 2, 0);
        column->addWidget(footnote_);
    }
}

void SettingsGroup::addRow(QWidget* row) { rows_->addWidget(row); }

void SettingsGroup::addDivider() { rows_->addWidget(new RowDivider(panel_)); }

// ---- SettingsRow ----

// Places the texts and the control: beside each other while the texts fit at their full single-line
// width next to the control (the control's first line centred on the title's), else the control under
// the texts.
class SettingsRow::Layout : public QLayout {
  public:
    // Reads row->control_, so that field must be set before the layout is made. The items only
    // wrap the widgets and give them no parent.
    Layout(SettingsRow* row, QWidget* texts) : QLayout(row), row_(row), texts_(new QWidgetItem(texts)) {
        setContentsMargins(rowPadX, rowPadY, rowPadX, rowPadY);
        if (row->control_) control_ = new QWidgetItem(row->control_);
    }
    // Deletes the wrapping items alone: a QWidgetItem does not own its widget, and the texts and
    // the control stay children of the row.
    ~Layout() override {
        delete texts_;
        delete control_;
    }
    void addItem(QLayoutItem* item) override { delete item; }
    int count() const override { return control_ ? 2 : 1; }
    QLayoutItem* itemAt(int index) const override { return index == 0 ? texts_ : index == 1 ? control_ : nullptr; }
    QLayoutItem* takeAt(int) override { return nullptr; }
    bool hasHeightForWidth() const override { return true; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    QSize controlSize() const {
        if (!control_ || hiddenOnPurpose(row_->control_)) return {0, 0};
        const QWidget* c = row_->control_;
        // The maximum is applied last and wins: a control with a hint of 120 but a fixed width of
        // 80 counts as 80. Growing to {0, 0} first turns an invalid hint of -1 into 0.
        return c->sizeHint().expandedTo(c->minimumSizeHint()).expandedTo(c->minimumSize()).expandedTo({0, 0})
            .boundedTo(c->maximumSize());
    }
    int textsIdealWidth() const { return std::max(idealWidth(row_->title_), idealWidth(row_->detail_)); }
    // An exact fit still counts as beside: texts 200 wide and a control of 80 need 200 + 12 + 80 =
    // 292 inside the padding. With no control there is nothing to move, so the answer is true at
    // every width.
    bool sideBySide(int inner) const {
        const QSize c = controlSize();
        if (c.width() == 0) return true;
        return textsIdealWidth() + besideGap + c.width() <= inner;
    }
    int textsHeight(int width) const {
        int h = heightAt(row_->title_, width);
        if (!hiddenOnPurpose(row_->detail_)) h += detailGap + heightAt(row_->detail_, width);
        return h;
    }
    int firstLine() const { return QFontMetrics(row_->title_->font()).height(); }

    struct Frames {
        QRect texts, control;
        int height;
    };
    // Works out the arrangement for a width without moving anything, with the row's corner at (0,
    // 0). heightForWidth() and setGeometry() both go through it, so the height promised to the
    // parent is the one the placing uses.
    Frames frames(int width) const {
        const int inner = std::max(0, width - 2 * rowPadX);
        const QSize c = controlSize();
        if (sideBySide(inner)) {
            const int textsWidth = std::max(0, inner - (c.width() ? c.width() + besideGap : 0));
            const int th = textsHeight(textsWidth);
            // Half the difference between the control and one title line; the smaller of the two
            // moves down by it. With a line of 16, a control 30 high gives 7 and lowers the texts
            // by 7, while one 10 high gives -3 and lowers the control by 3.
            const int lift = (c.height() - firstLine()) / 2;
            const int textsTop = std::max(0, lift), controlTop = std::max(0, -lift);
            const QRect t(rowPadX, rowPadY + textsTop, textsWidth, th);
            const QRect k(rowPadX + inner - c.width(), rowPadY + controlTop, c.width(), c.height());
            // QRect::bottom() is the last row inside the rectangle, hence the + 1. The taller side
            // decides: texts 32 high lowered by 7 reach 39, a control of 30 reaches 30, so the row
            // is 18 + 39 = 57 high.
            return {t, k, rowPadY * 2 + std::max(t.bottom() - rowPadY + 1, c.height() ? k.bottom() - rowPadY + 1 : 0)};
        }
        const int th = textsHeight(inner);
        const QRect t(rowPadX, rowPadY, inner, th);
        // Under the texts the control starts at their leading edge and is cut to the inner width,
        // so a wide one cannot run past the padding.
        const QRect k(rowPadX, rowPadY + th + belowGap, std::min(c.width(), inner), c.height());
        return {t, k, rowPadY * 2 + th + belowGap + c.height()};
    }

    int heightForWidth(int width) const override { return frames(width).height; }
    QSize sizeHint() const override {
        const QSize c = controlSize();
        // This width less the padding is just what sideBySide() asks for, so a row given its hint
        // shows every text line unbroken beside the control.
        const int w = 2 * rowPadX + textsIdealWidth() + (c.width() ? besideGap + c.width() : 0);
        return {w, heightForWidth(w)};
    }
    QSize minimumSize() const override {
        // Allows far less than the texts' full width, since they can wrap above the control: a
        // control of 80 gives 24 + 80 = 104, and a row without one 24 + 60 = 84.
        const int w = 2 * rowPadX + std::max(controlSize().width(), 60);
        return {w, heightForWidth(w)};
    }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const Frames f = frames(rect.width());
        texts_->setGeometry(f.texts.translated(rect.topLeft()));
        if (control_) control_->setGeometry(f.control.translated(rect.topLeft()));
    }

  private:
    SettingsRow* row_;
    QWidgetItem* texts_;
    QWidgetItem* control_ = nullptr;
};

SettingsRow::SettingsRow(const std::string& title, std::optional<std::string> detail, QWidget* control, QWidget* parent)
    : QWidget(parent), control_(control) {
    auto* texts = new QWidget(this);
    auto* column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(detailGap);
    title_ = plainText(title, pointFont(13), tokenColor(P::textPrimary()), texts);
    column->addWidget(title_);
    // The detail label exists even when there is no detail, so that setDetail() can fill it later.
    // Hiding it explicitly is what makes hiddenOnPurpose() leave it out of the measuring.
    detail_ = plainText(detail.value_or(""), pointFont(11), tokenColor(P::textSecondary()), texts);
    detail_->setVisible(detail.has_value());
    column->addWidget(detail_);
    column->addStretch(1);
    // The layout does not reparent what it places, so the control must become the row's child
    // here, before the layout is made.
    if (control_) control_->setParent(this);
    layout_ = new Layout(this, texts);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SettingsRow::setDetail(const std::string& detail) {
    detail_->setText(qs(detail));
    detail_->setVisible(true);
    // The label sits in a nested widget with its own column, so the row's layout is told directly
    // that its height and arrangement may have changed. An empty detail is shown too and still
    // takes its gap.
    layout_->invalidate();
}

bool SettingsRow::isSideBySide() const { return layout_->sideBySide(std::max(0, width() - 2 * rowPadX)); }

// ---- RowDivider ----

RowDivider::RowDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(12, 0, std::max(0, width() - 12), 1), tokenColor(P::hairline()));
}

// ---- OptionalNumberField ----

QString OptionalNumberField::format(std::optional<double> value, const QLocale& locale) {
    if (!value) return {};
    if (!std::isfinite(*value)) return {};
    QLocale l = locale;
    // The text is meant to be edited, so 1500 is written as 1500 rather than with a separator in
    // the middle.
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = l.toString(*value, 'f', 4);
    const QString point = l.decimalPoint();
    // Zeros go only after a decimal point: 20.0000 loses its four zeros and then the point, and
    // the loop cannot reach the 0 of 20.
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    // A small negative number such as -0.00001 rounds to zero at four digits and would otherwise
    // keep its minus sign.
    if (text == QStringLiteral("-0")) text = QStringLiteral("0");
    return text;
}

OptionalNumberField::Parsed OptionalNumberField::parse(const QString& text, const QLocale& locale) {
    // Horizontal white space only: a pasted line break is not quietly dropped.
    auto horizontal = [](QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r') &&
                                           c.category() != QChar::Separator_Line && c.category() != QChar::Separator_Paragraph; };
    qsizetype from = 0, to = text.size();
    while (from < to && horizontal(text[from])) ++from;
    while (to > from && horizontal(text[to - 1])) --to;
    const QString trimmed = text.mid(from, to - from);
    if (trimmed.isEmpty()) return {Parsed::Kind::empty, 0};
    bool ok = false;
    // The locale goes first so that its grouping counts: in US English 1,500 reads as 1500, while
    // 1,5 is not grouped properly there and falls through to be read as 1.5.
    const double localeNumber = locale.toDouble(trimmed, &ok);
    if (ok) return {Parsed::Kind::number, localeNumber};
    QString plain = trimmed;
    plain.replace(QLatin1Char(','), QLatin1Char('.'));
    const QByteArray bytes = plain.toUtf8();
    double number = 0;
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    if (begin != end && *begin == '+') ++begin;  // from_chars takes no plus sign; a typed one is harmless
    const auto [ptr, ec] = std::from_chars(begin, end, number);
    // The number must use up the whole text, so 12abc is refused although it starts with digits.
    // The words inf and nan do pass as numbers here; the range check in edited() turns them down.
    if (ec == std::errc() && ptr == end) return {Parsed::Kind::number, number};
    return {};
}

OptionalNumberField::OptionalNumberField(const std::string& label, const std::string& placeholder,
                                         std::optional<double> value, double lower, double upper, int width,
                                         QWidget* parent)
    : QLineEdit(parent), value_(value), lower_(lower), upper_(upper) {
    setAccessibleName(qs(label));
    setPlaceholderText(qs(placeholder));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont f = pointFont(12.5);
    f.setStyleHint(QFont::Monospace);
    setFont(f);
    setFixedWidth(width);
    setText(format(value_, locale_));
    // textEdited: the user's edits only, never the field's own rewrites from setValue.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { edited(t); });
    connect(this, &QLineEdit::editingFinished, this, [this] { finished(); });
}

void OptionalNumberField::edited(const QString& text) {
    // The outer optional tells whether an edit is running and the inner one what the value was, so
    // an edit begun on an empty field is still known as an edit. Only the first keystroke stores
    // it.
    if (!editStart_) editStart_ = value_;
    const Parsed p = parse(text, locale_);
    // Starting from the held value means a refused text changes nothing: typing 150 with an upper
    // bound of 100 stores 1, then 15, and keeps 15 at the last key.
    std::optional<double> next = value_;
    switch (p.kind) {
    case Parsed::Kind::notANumber: invalid_ = true; break;
    case Parsed::Kind::empty:
        invalid_ = false;
        next = std::nullopt;
        break;
    case Parsed::Kind::number:
        // NaN compares outside every range; infinities are refused even by an unbounded one.
        invalid_ = !(std::isfinite(p.number) && p.number >= lower_ && p.number <= upper_);
        if (!invalid_) next = p.number;
        break;
    }
    update();
    if (next != value_) {
        value_ = next;
        if (onChange_) {
            // The earlier state is put back rather than plain false, so a nested call cannot end
            // the outer one's protection. value_ is already new here, so a callback that sets the
            // same value returns at once from setValue().
            const bool outer = std::exchange(answering_, true);
            onChange_(value_);
            answering_ = outer;
        }
    }
}

void OptionalNumberField::finished() {
    const auto start = std::exchange(editStart_, std::nullopt);
    // Each keystroke writes what it makes acceptable, so an edit that ends refused has left the value of
    // some prefix of the text behind; the value the user had stays instead, and the outline says why.
    if (invalid_) {
        // Nothing is reported when no keystroke came before or the value is back where it began.
        // Otherwise the callback hears the old value again, because it has already been given the
        // values of the prefixes.
        if (!start || *start == value_) return;
        value_ = *start;
        if (onChange_) onChange_(value_);
        return;
    }
    showValue();
}

void OptionalNumberField::focusOutEvent(QFocusEvent* event) {
    // The base class goes first because it may emit editingFinished, and finished() has to settle
    // the value before the text is compared with it.
    QLineEdit::focusOutEvent(event);
    // Leaving without a further edit emits no editingFinished, yet an outside change may have arrived
    // while the field had focus.
    if (!invalid_) showValue();
}

void OptionalNumberField::setValue(std::optional<double> value) {
    // Setting the value already held leaves the text alone, even a refused one with its outline.
    if (value == value_) return;
    value_ = value;
    // While the user is in the field, the text is theirs: a store that turns an emptied field into its
    // default (or truncates a count) would otherwise refill it under the cursor, and the next key typed
    // would land after the refill. The same holds for the store's answer to the write being made now,
    // focused or not. The text catches up when the edit ends.
    if (hasFocus() || answering_) return;
    showValue();
}

void OptionalNumberField::showValue() {
    const Parsed p = parse(text(), locale_);
    if (p.kind == Parsed::Kind::number && value_ && p.number == *value_) return;
    if (p.kind == Parsed::Kind::empty && !value_) return;
    // setText() does not emit textEdited, so rewriting leaves value_ as it is: 0.33333 is shown as
    // 0.3333 but stays whole in the field.
    setText(value_ ? format(value_, locale_) : QString());
    // The rewritten text decides the outline again.
    const Parsed now = parse(text(), locale_);
    invalid_ = now.kind == Parsed::Kind::notANumber ||
               (now.kind == Parsed::Kind::number &&
                !(std::isfinite(now.number) && now.number >= lower_ && now.number <= upper_));
    update();
}

void OptionalNumberField::showEvent(QShowEvent* event) {
    QLineEdit::showEvent(event);
    // Coming back into view drops a refused text left from before and shows the held value. A
    // field with focus keeps what the user typed.
    if (!hasFocus()) {
        setText(format(value_, locale_));
        invalid_ = false;
    }
}

void OptionalNumberField::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    if (!invalid_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tokenColor(P::danger()), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
}

// ---- InlineNote ----

QColor InlineNote::symbolColor(BadgeTone tone) { return badgeColor(tone); }

QColor InlineNote::textColor(BadgeTone tone) {
    return tokenColor(tone == BadgeTone::neutral ? P::textSecondary() : P::textPrimary());
}

InlineNote::InlineNote(const std::string& text, std::string_view symbol, BadgeTone tone, QWidget* parent)
    : QWidget(parent), tone_(tone) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    constexpr int glyphSize = 11;
    auto* glyph = Detail::symbolGlyph(symbol, symbolColor(tone), glyphSize, this);
    // The symbol sits on the first line of the text.
    glyph->setContentsMargins(0, 1, 0, 0);
    row->addWidget(glyph, 0, Qt::AlignTop);
    text_ = plainText(text, pointFont(11.5), textColor(tone), this);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The stretch gives the text the width the symbol leaves, and the height-for-width policy
    // below lets the note grow as the text wraps.
    row->addWidget(text_, 1);
    setAccessibleName(qs(text));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

}  // namespace AIModelsUI
