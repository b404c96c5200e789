#include "FeatureAutomation/Views/StudioWidgets.hpp"

#include <QVBoxLayout>

#include "DiduzUI/Views/EmptyStateText.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/ChromeWidgets.hpp"
#include "FeatureAutomation/Studio/ServerStatusText.hpp"

namespace FeatureAutomation::StudioWidgets {

namespace P = DiduzUI::ZELK::Palette;

QColor color(const DiduzUI::DynamicColor& token) { return DiduzUI::chromeColor(token); }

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
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    label->setPalette(p);
    return label;
}

QWidget* emptyState(const std::string& symbol, const QString& title, const QString& message, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("studio-empty-state");
    auto* column = new QVBoxLayout(box);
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

void ProblemLine::show(const QString& problem) {
    setText(problem);
    setVisible(!problem.isEmpty());
}

void ProblemLine::clear() { show({}); }

DiduzUI::DynamicColor toneColor(ServerStatusLook::Tone tone) {
    switch (tone) {
        case ServerStatusLook::Tone::success: return P::success();
        case ServerStatusLook::Tone::warning: return P::warning();
        case ServerStatusLook::Tone::danger: return P::danger();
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
    if (shown_ == status) return;
    shown_ = status;
    const auto look = serverStatusLook(status);
    const auto tone = toneColor(look.tone);
    const QString family = look.monospaced ? QStringLiteral("font-family:'Liberation Mono';") : QString();
    setText(QString("<span style='color:%1;font-size:8pt;'>\u25CF</span>&nbsp;<span style='%2'>%3</span>")
                .arg(css(tone), family, QString::fromStdString(look.text).toHtmlEscaped()));
    setStyleSheet(QString("QLabel{color:%1;background:%2;border:1px solid %3;border-radius:12px;padding:0 8px;"
                          "font-size:11pt;font-weight:500;}")
                      .arg(css(P::textPrimary()), css(tone, 0.1), css(tone, 0.25)));
    setAccessibleDescription(QString::fromStdString(look.accessibilityValue));
    setToolTip(QString::fromStdString(look.accessibilityValue));
}

}  // namespace FeatureAutomation::StudioWidgets
