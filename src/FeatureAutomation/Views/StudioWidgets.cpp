/*
 * Builds the studio's small widgets and the colour strings they are styled with. Colours start as
 * design tokens: color turns a token into a QColor, and css writes that as text for a style sheet,
 * fixed at the moment of the call. The free functions hand back plain Qt pointers, so callers
 * change an eliding label or a method badge through setElidedText and showMethod rather than
 * through its concrete class. List headers and rows pair an item holding the height with a widget
 * holding the text. The status label turns a service status into look, tone and markup, and
 * remembers the last one shown to skip repeated work.
 */
#include "FeatureAutomation/Views/StudioWidgets.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Views/HeadingLabel.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "FeatureAutomation/Studio/ServerStatusText.hpp"

namespace FeatureAutomation::StudioWidgets {

namespace P = DiduzUI::ZELK::Palette;

QColor color(const DiduzUI::DynamicColor& token) { return DiduzUI::chromeColor(token); }

// Only red, green and blue come from the token; alpha is `opacity` alone, as a whole number from 0
// to 255 with the fraction cut off. An opacity of 0.13 gives 33.15, written as 33, and the default
// of 1 gives 255.
QString css(const DiduzUI::DynamicColor& token, double opacity) {
    const QColor c = color(token);
    return QString("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(static_cast<int>(opacity * 255));
}

QWidget* hairline(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QWidget(parent);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QString("background:%1;").arg(css(P::hairline())));
    return line;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette p = label->palette();
    // The label draws its text in WindowText, so the placeholder colour is copied into that role;
    // setting PlaceholderText itself would change nothing on a QLabel.
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    label->setPalette(p);
    return label;
}

QWidget* emptyState(const std::string& symbol, const QString& title, const QString& message, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("studio-empty-state");
    auto* column = new QVBoxLayout(box);
    // This stretch and the one at the end share the spare height equally, which keeps the group in
    // the vertical middle.
    column->addStretch();
    auto* icon = new QLabel;
    icon->setPixmap(DiduzUI::chromeIcon(symbol, color(P::textTertiary()), 30).pixmap(30, 30));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto* heading = new DiduzUI::EmptyStateText(title, DiduzUI::chromeFont({15, DiduzUI::ZELK::FontWeight::semibold}),
                                                color(P::textPrimary()), 520);
    heading->setObjectName("studio-empty-title");
    column->addWidget(heading);
    if (!message.isEmpty()) {
        auto* text = new DiduzUI::EmptyStateText(message, DiduzUI::chromeFont({12, DiduzUI::ZELK::FontWeight::regular}),
                                                 color(P::textSecondary()), 420);
        text->setObjectName("studio-empty-message");
        column->addWidget(text);
    }
    column->addStretch();
    return box;
}

ProblemLine::ProblemLine(QWidget* parent) : QLabel(parent) {
    setObjectName("studio-problem");
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setStyleSheet(QString("color:%1;").arg(css(P::danger())));
    hide();
}

// Hides QWidget::show() for calls made on a ProblemLine, so showing always goes with a text. An
// empty problem hides the line.
void ProblemLine::show(const QString& problem) {
    setText(problem);
    setVisible(!problem.isEmpty());
}

// Goes through show so that the line is hidden as well as emptied. QLabel::clear is not virtual:
// called through a QLabel pointer, it would empty the text and leave the line visible.
void ProblemLine::clear() { show({}); }

DiduzUI::DynamicColor methodTint(const std::string& method) {
    using DiduzUI::DynamicColor;
    if (method == "GET") return DynamicColor::twoWay(0x0E7490, 0x22D3EE);
    if (method == "POST") return DynamicColor::twoWay(0x12925A, 0x34D399);
    if (method == "PUT") return DynamicColor::twoWay(0xB45309, 0xFBBF24);
    if (method == "PATCH") return DynamicColor::twoWay(0x7C3AED, 0xC4A5FF);
    if (method == "DELETE") return DynamicColor::twoWay(0xC62633, 0xFF6B76);
    return P::textSecondary();
}

QLabel* methodBadge(const std::string& method, QWidget* parent) {
    auto* badge = new QLabel(parent);
    badge->setObjectName("studio-method-badge");
    showMethod(*badge, method);
    return badge;
}

// Sets all that depends on the method, so one label can be switched from method to method; the
// object name is left as it was. The fixed size keeps the surrounding row still when the text
// changes.
void showMethod(QLabel& label, const std::string& method) {
    auto* badge = &label;
    badge->setText(method == "DELETE" ? QString("DEL") : QString::fromStdString(method));
    badge->setTextFormat(Qt::PlainText);
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(40, 17);
    badge->setAccessibleName(QString::fromStdString(method));
    const auto tint = methodTint(method);
    badge->setStyleSheet(
        QString("QLabel{color:%1;background:%2;border-radius:4px;font-family:'Liberation Mono';"
                "font-size:9.5pt;font-weight:700;padding:0;}")
            .arg(css(tint), css(tint, 0.13)));
}

namespace {

QLabel* smallHeading(const QString& text, double points, double spacing, QWidget* parent) {
    auto* label = new DiduzUI::HeadingLabel(text.toUpper(), parent);
    label->setTextFormat(Qt::PlainText);
    // Without this a screen reader would be given the upper-cased text.
    label->setAccessibleName(text);
    QFont f = label->font();
    f.setPointSizeF(points);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    label->setFont(f);
    label->setStyleSheet(QString("color:%1;").arg(css(P::textTertiary())));
    return label;
}

}  // namespace

QLabel* blockTitle(const QString& title, QWidget* parent) {
    return new DiduzUI::SectionHeaderLabel(title, parent);
}

QLabel* tableHeading(const QString& text, int width, QWidget* parent) {
    auto* label = smallHeading(text, 9.5, 0.5, parent);
    if (width > 0) label->setFixedWidth(width);
    return label;
}

namespace {

// Keeps the whole text in full_ while text() holds what fits. Shortening always starts from full_,
// so letters come back when the label widens.
class ElidedLabel final : public QLabel {
  public:
    ElidedLabel(const QString& text, Qt::TextElideMode elide, QWidget* parent)
        : QLabel(parent), full_(text), elide_(elide) {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        // The width hint is ignored because it follows the shortened text: honouring it would let
        // each shortening shrink the label further.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setText(text);
    }
    void setFullText(const QString& text) {
        full_ = text;
        setText(fontMetrics().elidedText(full_, elide_, width()));
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString shown = fontMetrics().elidedText(full_, elide_, width());
        // Setting a text asks for a new layout, so an unchanged result is skipped during a resize.
        if (shown != text()) setText(shown);
    }
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // A new font changes the letter widths without a resize, so the text is fitted again here.
        if (event->type() == QEvent::FontChange) setText(fontMetrics().elidedText(full_, elide_, width()));
    }

  private:
    QString full_;
    Qt::TextElideMode elide_;
};

// Unlike ElidedLabel, leaves text() whole and shortens only while painting, so the size hint stays
// that of the full text.
class ShortenedLine final : public QLabel {
  public:
    ShortenedLine(const QString& text, Qt::TextElideMode elide, QWidget* parent)
        : QLabel(text, parent), elide_(elide) {
        setTextFormat(Qt::PlainText);
        setToolTip(text);
    }
    QSize minimumSizeHint() const override {
        // A QLabel without wrapping asks for its full text as minimum width, which would stop a
        // layout from squeezing it. Three letters and an ellipsis are enough here: "Customers" may
        // shrink to "Cus…".
        return {fontMetrics().horizontalAdvance(text().left(3) + QChar(0x2026)),
                QLabel::minimumSizeHint().height()};
    }

  protected:
    // Replaces QLabel's painting entirely, so the label's own alignment has no effect: text is
    // drawn at the left, centred vertically.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(palette().color(foregroundRole()));
        p.setFont(font());
        p.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), elide_, contentsRect().width()));
    }

  private:
    Qt::TextElideMode elide_;
};

}  // namespace

QLabel* shortenedLine(const QString& text, Qt::TextElideMode elide, QWidget* parent) {
    return new ShortenedLine(text, elide, parent);
}

QLabel* elidedLabel(const QString& text, Qt::TextElideMode elide, QWidget* parent) {
    return new ElidedLabel(text, elide, parent);
}

void setElidedText(QLabel& label, const QString& text) {
    // A ShortenedLine takes the else branch too, and still fits its text when painted.
    if (auto* elided = dynamic_cast<ElidedLabel*>(&label))
        elided->setFullText(text);
    else
        label.setText(text);
}

QListWidgetItem* addListHeader(QListWidget& list, const QString& title, std::optional<std::size_t> count) {
    // The item's own text would be painted under its widget: the widget carries every text.
    auto* item = new QListWidgetItem(&list);
    // Leaving out ItemIsSelectable keeps a group header from being selected like a row.
    item->setFlags(Qt::ItemIsEnabled);
    auto* heading = smallHeading(title, 10, 0.6, nullptr);
    heading->setObjectName("studio-list-header");
    heading->setContentsMargins(10, 0, 10, 0);
    // Tests that a count was given, not its value, so 0 is shown. Title "Pets" with 3 draws "PETS"
    // and "3", and is named "Pets, 3".
    if (count) {
        heading->setAccessibleName(title + QString(", %1").arg(*count));
        // The heading paints its title itself; this layout on top of it only pushes the number to
        // the right edge.
        auto* line = new QHBoxLayout(heading);
        line->setContentsMargins(10, 0, 10, 0);
        line->addStretch(1);
        auto* number = new QLabel(QString::number(*count));
        number->setStyleSheet(heading->styleSheet());
        QFont f = number->font();
        f.setPointSizeF(10);
        number->setFont(f);
        line->addWidget(number);
    }
    item->setSizeHint(QSize(0, 24));
    DiduzUI::setAccessibleItemWidget(list, item, heading);
    return item;
}

QListWidgetItem* addListRow(QListWidget& list, QWidget* content, int height, const QString& name) {
    // Constructing the item with the list appends it and gives the list ownership, so the returned
    // pointer is valid only while the item stays there. `content` must not be null.
    auto* item = new QListWidgetItem(&list);
    content->setAccessibleName(name);
    item->setSizeHint(QSize(0, height));
    DiduzUI::setAccessibleItemWidget(list, item, content);
    return item;
}

QString routeListStyle() {
    return QString(
               "QListWidget{background:%1;border:none;outline:none;}"
               "QListWidget::item{border:none;padding:0;}"
               "QListWidget::item:selected{background:%2;border-left:2px solid %3;}")
        .arg(css(P::surface()), css(P::accent(), 0.13), css(P::accent()));
}

DiduzUI::DynamicColor toneColor(ServerStatusLook::Tone tone) {
    switch (tone) {
        case ServerStatusLook::Tone::success: return P::success();
        case ServerStatusLook::Tone::warning: return P::warning();
        case ServerStatusLook::Tone::danger: return P::danger();
        // Leaves the switch for the shared return, which also gives any value outside the
        // enumerators a colour.
        case ServerStatusLook::Tone::tertiary: break;
    }
    return P::textTertiary();
}

ServerStatusLabel::ServerStatusLabel(QWidget* parent) : QLabel(parent) {
    setObjectName("studio-server-status");
    setTextFormat(Qt::RichText);
    setFixedHeight(24);
    setAccessibleName("Automation API");
}

void ServerStatusLabel::setStatus(const DiduzAPIHost::ServiceStatus& status) {
    // ServerStatusControl calls this on every poll, so an equal status returns before any text or
    // style is rebuilt. shown_ starts empty and equals no status, so the first one is always
    // drawn.
    if (shown_ == status) return;
    shown_ = status;
    const auto look = serverStatusLook(status);
    const auto tone = toneColor(look.tone);
    const QString family = look.monospaced ? QStringLiteral("font-family:'Liberation Mono';") : QString();
    // The text goes into rich text, so it is escaped to keep a "<" from being read as markup.
    // Passing the three values in one arg call also keeps a "%1" inside one of them from being
    // replaced.
    setText(QString("<span style='color:%1;font-size:8pt;'>\u25CF</span>&nbsp;<span style='%2'>%3</span>")
                .arg(css(tone), family, QString::fromStdString(look.text).toHtmlEscaped()));
    setStyleSheet(QString("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:12px;padding:0 8px;"
                          "font-size:11pt;font-weight:500;}")
                      .arg(css(P::textPrimary()), css(tone, 0.1), css(tone, 0.25)));
    // The accessible name stays "Automation API"; the changing state goes into the description.
    setAccessibleDescription(QString::fromStdString(look.accessibilityValue));
    setToolTip(QString::fromStdString(look.accessibilityValue));
}

}  // namespace FeatureAutomation::StudioWidgets
