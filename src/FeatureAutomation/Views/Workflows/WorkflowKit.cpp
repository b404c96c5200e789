#include "FeatureAutomation/Views/Workflows/WorkflowKit.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QStyle>

#include "Platform/Folders.hpp"

namespace FeatureAutomation::WorkflowKit {

QColor color(const DiduzUI::ZELK::Token& token, double opacity) {
    QColor c = QColor::fromRgb(token.light);
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string str(const QString& text) { return text.toStdString(); }

QString css(const DiduzUI::ZELK::Token& token, double opacity) {
    const QColor c = color(token, opacity);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QLabel* chip(const std::string& text, const DiduzUI::ZELK::Token& tint, bool filled, QWidget* parent) {
    auto* l = new QLabel(qs(text), parent);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 7px; font-size: 10.5pt; }")
                         .arg(css(tint), css(tint, filled ? 0.16 : 0.09)));
    l->setAccessibleName(qs(text));
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return l;
}

QLabel* heading(const std::string& text, QWidget* parent) {
    auto* l = new QLabel(qs(text).toUpper(), parent);
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: 10pt; font-weight: 600; letter-spacing: 0.6px; }")
                         .arg(css(DiduzUI::ZELK::Tokens::textTertiary)));
    l->setAccessibleName(qs(text));
    return l;
}

QFrame* hairline(bool vertical, QWidget* parent) {
    auto* f = new QFrame(parent);
    if (vertical) f->setFixedWidth(1);
    else f->setFixedHeight(1);
    f->setStyleSheet(QStringLiteral("background: %1;").arg(css(DiduzUI::ZELK::Tokens::hairline)));
    return f;
}

namespace {

template <class Label>
Label* styled(Label* l, double points, const DiduzUI::ZELK::Token& tint, bool bold) {
    l->setStyleSheet(QStringLiteral("QLabel { color: %1; font-size: %2pt; font-weight: %3; }")
                         .arg(css(tint))
                         .arg(points)
                         .arg(bold ? 600 : 400));
    return l;
}

}  // namespace

QLabel* label(const std::string& text, double points, const DiduzUI::ZELK::Token& tint, bool bold, QWidget* parent) {
    return styled(new QLabel(qs(text), parent), points, tint, bold);
}

WrappedLabel* wrappedLabel(const std::string& text, double points, const DiduzUI::ZELK::Token& tint, QWidget* parent) {
    return styled(new WrappedLabel(qs(text), parent), points, tint, false);
}

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

// The sizes follow QLabel's own rules for word-wrapped plain text: the hint tries 80 average characters,
// then half and a quarter of that while the text stays short; the minimum is as wide as the widest word
// and as tall as the text on its unbroken lines.
// An empty text is QLabel's to measure: a label that never had a text has no text sizes at all.
QSize WrappedLabel::sizeHint() const { return text().isEmpty() ? QLabel::sizeHint() : sizeForWidth(-1); }

QSize WrappedLabel::minimumSizeHint() const {
    if (text().isEmpty()) return QLabel::minimumSizeHint();
    const QSize hint = sizeForWidth(-1);
    QSize least(sizeForWidth(0).width(), sizeForWidth(QWIDGETSIZE_MAX).height());
    if (hint.height() < least.height()) least.setHeight(hint.height());
    return least;
}

int WrappedLabel::heightForWidth(int width) const { return text().isEmpty() ? QLabel::heightForWidth(width) : sizeForWidth(width).height(); }

QSize WrappedLabel::sizeForWidth(int width) const {
    ensurePolished();
    if (minimumWidth() > 0) width = std::max(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const QFontMetrics metrics = fontMetrics();
    int hextra = 2 * margin(), vextra = hextra;
    int indent = this->indent();
    if (indent < 0 && frameWidth()) indent = metrics.horizontalAdvance(u'x') - margin() * 2;
    if (indent > 0) {
        const auto align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (align & (Qt::AlignLeft | Qt::AlignRight)) hextra += indent;
        if (align & (Qt::AlignTop | Qt::AlignBottom)) vextra += indent;
    }
    const bool tryWidth = width < 0;
    if (tryWidth) width = std::min(metrics.averageCharWidth() * 80, maximumWidth());
    width -= hextra + margins.left() + margins.right();
    QSize box = measured(width);
    if (tryWidth && box.height() < 4 * metrics.lineSpacing() && box.width() > width / 2) box = measured(width / 2);
    if (tryWidth && box.height() < 2 * metrics.lineSpacing() && box.width() > width / 4) box = measured(width / 4);
    return QSize(box.width() + hextra + margins.left() + margins.right(), box.height() + vextra + margins.top() + margins.bottom())
        .expandedTo(minimumSize());
}

QSize WrappedLabel::measured(int width) const {
    const QString now = text();
    const QFont font = this->font();
    const Qt::Alignment flags =
        (QStyle::visualAlignment(now.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment()) & ~(Qt::AlignVCenter | Qt::AlignHCenter)) |
        Qt::Alignment(Qt::TextWordWrap);
    if (now != text_ || font != font_ || flags != flags_) {
        text_ = now;
        font_ = font;
        flags_ = flags;
        unwrapped_ = QSize();
        widths_.clear();
    }
    const QFontMetrics metrics(font_);
    const auto layOut = [&](int w) { return metrics.boundingRect(0, 0, w, 2000, static_cast<int>(flags_), text_).size(); };
    if (unwrapped_.isEmpty()) unwrapped_ = layOut(QWIDGETSIZE_MAX);
    // Lines that fit with room to spare for a glyph's overhang are broken only where the text breaks them.
    if (width >= unwrapped_.width() + metrics.height()) return unwrapped_;
    for (const auto& [w, size] : widths_)
        if (w == width) return size;
    const QSize size = layOut(width);
    if (widths_.size() >= 8) widths_.erase(widths_.begin());
    widths_.emplace_back(width, size);
    return size;
}

std::string pathLabel(const std::vector<std::int64_t>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) out += (i ? "." : "") + std::to_string(path[i] + 1);
    return out;
}

std::string homeShortened(const std::string& path) {
    std::string home;
    try {
        home = Platform::Folders::home().string();
    } catch (const std::exception&) {
        return path;
    }
    if (!home.empty() && path.rfind(home, 0) == 0 && (path.size() == home.size() || path[home.size()] == '/'))
        return "~" + path.substr(home.size());
    return path;
}

void restyle(QWidget* widget, const QString& sheet) {
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

void clearLayout(QWidget* widget) {
    if (auto* old = widget->layout()) {
        while (auto* item = old->takeAt(0)) {
            if (auto* child = item->widget()) child->deleteLater();
            delete item;
        }
        delete old;
    }
}

CommitField::CommitField(const std::string& value, const std::string& placeholder, std::function<void(const std::string&)> commit,
                         QWidget* parent)
    : QLineEdit(qs(value), parent), commit_(std::move(commit)), shown_(value) {
    setPlaceholderText(qs(placeholder));
}

void CommitField::setValue(const std::string& value) {
    if (hasFocus() && isModified()) return;
    shown_ = value;
    // The same text is left alone, so the caret stays where the user put it.
    if (const QString text = qs(value); this->text() != text) setText(text);
    setModified(false);
}

void CommitField::commitNow() {
    const std::string now = str(text());
    setModified(false);
    if (now == shown_) return;
    shown_ = now;
    if (commit_) commit_(now);
}

void CommitField::focusOutEvent(QFocusEvent* event) {
    commitNow();
    QLineEdit::focusOutEvent(event);
}

void CommitField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commitNow();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        setText(qs(shown_));
        setModified(false);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

CommitText::CommitText(const std::string& value, std::function<void(const std::string&)> commit, QWidget* parent)
    : QPlainTextEdit(qs(value), parent), commit_(std::move(commit)), shown_(value) {
    setFixedHeight(72);
}

void CommitText::setValue(const std::string& value) {
    if (hasFocus() && str(toPlainText()) != shown_) return;
    shown_ = value;
    if (const QString text = qs(value); toPlainText() != text) setPlainText(text);
}

void CommitText::commitNow() {
    const std::string now = str(toPlainText());
    if (now == shown_) return;
    shown_ = now;
    if (commit_) commit_(now);
}

void CommitText::focusOutEvent(QFocusEvent* event) {
    commitNow();
    QPlainTextEdit::focusOutEvent(event);
}

void CommitText::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ControlModifier)) {
        commitNow();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

}  // namespace FeatureAutomation::WorkflowKit
