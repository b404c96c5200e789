/*
 * Turns Markdown text into a column of Qt widgets and keeps that column current while more text
 * arrives. Text enters through setText, which updates stream_ and then draws at once or leaves the
 * draw to the pending_ timer, as throttle_ allows. render compares the parsed blocks with those
 * last drawn and has build make new widgets just where they differ. Inline styling becomes rich
 * text HTML on labels whose link clicks go through openLink. Opening links and copying code go
 * through two replaceable function objects, linkOpener and copier.
 */
#include "FeatureAI/Views/MarkdownViews.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/SelectableText.hpp"
#include "DiduzUI/Views/SidewaysScroll.hpp"
#include "FeatureAI/Views/AIKit.hpp"

namespace FeatureAI::Views {

namespace P = DiduzUI::ZELK::Palette;
namespace Type = DiduzUI::ZELK::Typeface;

namespace {

// The order matters: breakable works on the raw text, so it cannot split an entity such as &amp;,
// and newlines are replaced after escaping, so the <br> tags stay tags. For example, "a<b", a
// newline and "c" come out as "a&lt;b<br>c", apart from any break points.
QString escaped(const std::string& text) {
    QString s = DiduzUI::breakable(qs(text)).toHtmlEscaped();
    s.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return s;
}

// Builds the label used for styled text. With selectable false the label keeps QLabel's default
// interaction, so links can still be clicked but the text cannot be marked.
QLabel* richLabel(const QString& html, const QFont& font, const QColor& textColor, QWidget* parent, bool selectable = true) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setText(html);
    l->setFont(font);
    l->setWordWrap(true);
    // With this off, QLabel emits linkActivated instead of opening the address itself, so a click
    // reaches the checks in openLink.
    l->setOpenExternalLinks(false);
    if (selectable) {
        l->setTextInteractionFlags(Qt::TextBrowserInteraction);
        DiduzUI::copyAsWritten(*l);
    }
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, textColor);
    pal.setColor(QPalette::Text, textColor);
    l->setPalette(pal);
    // Wrapped text gets taller as it gets narrower. Setting a new policy drops the old flags, so
    // height-for-width has to be set on it here, or layouts would not ask for the height at the
    // real width.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    l->setSizePolicy(policy);
    QObject::connect(l, &QLabel::linkActivated, l, [](const QString& link) { openLink(link); });
    return l;
}

QString inlineOf(const std::string& text, bool caret = false) { return inlineHtml(MarkdownInline::styled(text), caret); }

// What a styled text reads as, for a screen reader: its characters without markup or break points.
QString spokenOf(const QString& html) {
    return DiduzUI::withoutBreakPoints(QTextDocumentFragment::fromHtml(html).toPlainText());
}

}  // namespace

// Wraps each run from the inside out: code, then bold, italic, strikethrough, link and address
// suffix. A run "x" that is both strong and emphasised gives <i><b>x</b></i>. The outer pre-wrap
// span keeps repeated spaces that HTML would otherwise collapse.
QString inlineHtml(const std::vector<MarkdownInline::Run>& runs, bool caret) {
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    for (const auto& run : runs) {
        QString piece = escaped(run.text);
        // Both values go into one arg call, which fills the places in a single pass. Chained calls
        // would replace a "%1" that is part of the run's own text.
        if (run.code)
            piece = QStringLiteral("<span style=\"font-family:'Liberation Mono'; font-size:9pt; background-color:%1\">%2</span>")
                        .arg(color(P::surfaceRaised()).name(), piece);
        if (run.strong) piece = "<b>" + piece + "</b>";
        if (run.emphasis) piece = "<i>" + piece + "</i>";
        if (run.strikethrough) piece = "<s>" + piece + "</s>";
        // The address is escaped as well, quotes included, so one that holds a quote mark stays
        // within the href attribute.
        if (run.link)
            piece = QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:underline\">%3</a>")
                        .arg(qs(*run.link).toHtmlEscaped(), color(P::accentText()).name(), piece);
        if (run.addressSuffix)
            piece = QStringLiteral("<span style=\"color:%1; font-size:8.25pt\">%2</span>").arg(color(P::textTertiary()).name(), piece);
        html += piece;
    }
    // This caret is a character in the text flow, so it follows the last word across line wraps.
    // It does not pulse, unlike StreamingCaret.
    if (caret) html += QStringLiteral("<span style=\"color:%1\"> \u258D</span>").arg(color(P::accent()).name());
    return html + QStringLiteral("</span>");
}

// Returns a reference to one function shared by the whole process: assigning to it changes how
// links open everywhere. It must not be left empty, since openLink calls it without a check.
std::function<void(const QUrl&)>& linkOpener() {
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

// Returns true once the address has been handed to linkOpener, which does not mean that a page
// opened. An address that fails a check, for instance one with a mailto scheme, returns false and
// nothing else happens.
bool openLink(const QString& address) {
    const std::string text = address.toStdString();
    if (!MarkdownInline::isWebLink(text)) return false;
    // Strict mode makes a malformed address invalid, where the default mode would try to repair
    // it.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return false;
    linkOpener()(url);
    return true;
}

// Shared and replaceable in the same way as linkOpener; CodeBlockView::copy calls it without
// checking for an empty function.
std::function<void(const QString&)>& copier() {
    static std::function<void(const QString&)> copy = [](const QString& text) {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };
    return copy;
}

// ---- StreamingCaret ----

StreamingCaret::StreamingCaret(QWidget* parent) : QWidget(parent) {
    // The timer is only set up here. It runs between showEvent and hideEvent, and each tick flips
    // on_ and asks for a repaint.
    setFixedSize(6, 13);
    setAccessibleName(qs(T("Writing…")));
    timer_.setInterval(600);
    connect(&timer_, &QTimer::timeout, this, [this] {
        on_ = !on_;
        update();
    });
}

void StreamingCaret::showEvent(QShowEvent*) {
    // Each showing begins in the on state, whatever phase the last one ended in. With reduced
    // motion the timer is not started.
    on_ = true;
    if (!DiduzUI::ZELK::Motion::isReduced()) timer_.start();
}

void StreamingCaret::hideEvent(QHideEvent*) { timer_.stop(); }

void StreamingCaret::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Reduced motion is read again at each paint, so switching it on while the caret pulses gives
    // a steady, fully opaque bar from the next paint.
    p.setBrush(color(P::accent(), DiduzUI::ZELK::Motion::isReduced() ? 1.0 : opacity()));
    p.drawRoundedRect(QRectF(rect()), 1, 1);
}

// ---- CodeBlockView ----

CodeBlockView::CodeBlockView(const std::optional<std::string>& language, const std::string& text, QWidget* parent)
    : QWidget(parent) {
    // Stacks a header with the language and copy button, a hairline and the scrolling code. The
    // one-pixel margin leaves room for the outline drawn in paintEvent.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(1, 1, 1, 1);
    v->setSpacing(0);
    auto* header = new QWidget(this);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(8, 4, 8, 4);
    h->setSpacing(6);
    h->addWidget(plainLabel(language ? *language : T("Code"), systemFont(10.5, QFont::DemiBold), color(P::textTertiary()), false, header));
    h->addStretch(1);
    copy_ = new QToolButton(header);
    copy_->setAutoRaise(true);
    copy_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copy_->setFont(systemFont(10.5, QFont::Medium));
    copy_->setAccessibleName(qs(T("Copy code")));
    connect(copy_, &QToolButton::clicked, this, &CodeBlockView::copy);
    h->addWidget(copy_);
    v->addWidget(header);
    v->addWidget(hairline(this));
    // Long lines scroll sideways, by the wheel and the arrow keys, with no scroll bar drawn or offered.
    auto* scroll = new DiduzUI::SidewaysScroll(this);
    scroll->setObjectName(QStringLiteral("ai-code-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet("QScrollArea { background: transparent; }");
    body_ = plainLabel({}, tokenFont(Type::mono), color(P::textPrimary()), false, scroll);
    body_->setContentsMargins(8, 8, 8, 8);
    makeSelectable(*body_);
    body_->setAutoFillBackground(false);
    body_->setStyleSheet(QStringLiteral("background: transparent;"));
    // This makes body_ a child of the scroll area's viewport. It has to come before setCode, which
    // finds the scroll area by going up two parents from body_.
    scroll->setWidget(body_);
    v->addWidget(scroll);
    setCode(text);
    setCopied(false);
    setAccessibleName(language ? qs(T("Code block, %@", {*language})) : qs(T("Code block")));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void CodeBlockView::setCode(const std::string& text) {
    code_ = qs(text);
    // An empty block keeps the height of one line.
    body_->setText(code_.isEmpty() ? QStringLiteral(" ") : code_);
    auto* scroll = qobject_cast<QScrollArea*>(body_->parentWidget()->parentWidget());
    if (scroll) scroll->setFixedHeight(body_->sizeHint().height());
}

// Copies code_ rather than the label's text, so an empty block copies an empty string and not the
// space shown. The timer is tied to this widget, so it does not fire after the block has been
// deleted.
void CodeBlockView::copy() {
    copier()(code_);
    setCopied(true);
    QTimer::singleShot(1400, this, [this] { setCopied(false); });
}

void CodeBlockView::setCopied(bool copied) {
    copied_ = copied;
    copy_->setText(qs(T(copied ? "Copied" : "Copy")));
    copy_->setIcon(symbolIcon(copied ? "checkmark" : "doc.on.doc", color(P::textSecondary()), 11));
}

void CodeBlockView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(P::hairline()), 1));
    p.setBrush(color(P::canvas()));
    // The half-pixel inset centres the one-pixel pen on whole pixels, which keeps the outline
    // sharp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- MarkdownTableView ----

MarkdownTableView::MarkdownTableView(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                                     QWidget* parent)
    : QWidget(parent), columns_(std::max<int>(1, static_cast<int>(header.size()))), rowCount_(static_cast<int>(rows.size())) {
    // The header sets the number of columns, with a minimum of one. Under a header of three, a row
    // of five cells loses its last two and a row of one gets two blank cells.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new DiduzUI::SidewaysScroll(this);
    scroll_ = scroll;
    scroll->setObjectName(QStringLiteral("ai-table-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The grid keeps its natural width instead of being squeezed into the viewport, which is what
    // lets a wide table scroll.
    scroll->setWidgetResizable(false);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; } QScrollBar:horizontal { height: %1px; }")
            .arg(scrollBarHeight));
    scroll->viewport()->setAutoFillBackground(false);
    grid_ = new QWidget(scroll);
    auto* g = new QGridLayout(grid_);
    g->setContentsMargins(0, 0, 0, 0);
    g->setSpacing(0);
    g->setSizeConstraint(QLayout::SetFixedSize);
    auto cell = [&](const std::string& text, bool isHeader, std::optional<QColor> fill) {
        QFont f = systemFont(11.5, isHeader ? QFont::DemiBold : QFont::Normal);
        auto* l = richLabel(inlineOf(text), f, color(P::textPrimary()), grid_, !isHeader);
        // Undoes the wrapping that richLabel turned on, so a cell's height does not depend on its
        // width and the grid can be measured once.
        l->setWordWrap(false);
        l->setContentsMargins(8, isHeader ? 5 : 4, 8, isHeader ? 5 : 4);
        if (fill) {
            l->setAutoFillBackground(true);
            QPalette pal = l->palette();
            pal.setColor(QPalette::Window, *fill);
            l->setPalette(pal);
        }
        return l;
    };
    for (int c = 0; c < columns_; ++c)
        g->addWidget(cell(c < static_cast<int>(header.size()) ? header[static_cast<std::size_t>(c)] : std::string(), true,
                          color(P::surfaceRaised())),
                     0, c);
    // The header is grid row 0, and each data row takes two more: a hairline at 1 + 2r and its
    // cells at 2 + 2r. So r = 0 uses rows 1 and 2, and r = 2 uses rows 5 and 6.
    for (int r = 0; r < rowCount_; ++r) {
        g->addWidget(hairline(grid_), 1 + 2 * r, 0, 1, columns_);
        const auto& row = rows[static_cast<std::size_t>(r)];
        std::optional<QColor> fill;
        if (tinted(r)) fill = color(P::surfaceRaised(), 0.35);
        for (int c = 0; c < columns_; ++c)
            g->addWidget(cell(c < static_cast<int>(row.size()) ? row[static_cast<std::size_t>(c)] : std::string(), false, fill),
                         2 + 2 * r, c);
    }
    scroll->setWidget(grid_);
    grid_->adjustSize();
    scroll->setFixedHeight(grid_->sizeHint().height());
    v->addWidget(scroll);
    setAccessibleName(qs(T("Table, %d columns, %d rows", {static_cast<long long>(columns_), static_cast<long long>(rowCount_)})));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The extra 2 covers the one-pixel margin on each side. A grid 300 wide limits the table to
    // 302, so it does not stretch past its content.
    setMaximumWidth(grid_->sizeHint().width() + 2);
}

bool MarkdownTableView::scrolls() const {
    return grid_->width() > scroll_->width();
}

void MarkdownTableView::resizeEvent(QResizeEvent* event) {
    // Adds the scroll bar's height only when the grid is wider than the scroll area: a grid 60
    // high in too narrow a place gets 60 + scrollBarHeight. Setting the height only when it
    // differs avoids needless new layout passes.
    QWidget::resizeEvent(event);
    // A table wider than its place scrolls sideways, its bar below the last row rather than over it.
    const int height =
        grid_->sizeHint().height() + (grid_->sizeHint().width() > scroll_->width() ? scrollBarHeight : 0);
    if (scroll_->height() != height) scroll_->setFixedHeight(height);
}

void MarkdownTableView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(P::hairline()), 1));
    p.setBrush(color(P::surface()));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// ---- MarkdownView ----

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    pending_.setSingleShot(true);
    // A delayed draw is reported to the throttle too, so later updates are spaced from it. The
    // result of admit is ignored because the draw happens either way.
    connect(&pending_, &QTimer::timeout, this, [this] {
        throttle_.admit(RefreshThrottle::Clock::now());
        render();
    });
    // An identifier only: the answer around it carries the name a screen reader reads.
    setObjectName(QStringLiteral("ai-answer"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

// stream_ is updated on each call, even when drawing is put off. While pending_ is running,
// further calls start no second timer, so several updates in one waiting span end in one draw of
// the newest text. The final, non-streaming text skips the throttle and cancels any waiting draw.
void MarkdownView::setText(const std::string& text, bool streaming) {
    stream_.update(text);
    streaming_ = streaming;
    if (!streaming) {
        pending_.stop();
        render();
        return;
    }
    const auto now = RefreshThrottle::Clock::now();
    if (throttle_.admit(now)) {
        pending_.stop();
        render();
    } else if (!pending_.isActive()) {
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(throttle_.nextAllowed() - now);
        // The cast drops fractions, so a wait of 0.4 ms would become 0; the lower limit keeps the
        // delay at 1 ms or more.
        pending_.start(static_cast<int>(std::max<long long>(1, wait.count())));
    }
}

// Draws what stream_ holds without asking the throttle, and leaves streaming_ as it was.
void MarkdownView::flush() {
    pending_.stop();
    render();
}

// isHidden reports only an explicit hide, so this also answers true while the surrounding window
// is not on screen.
bool MarkdownView::pulsingCaretShown() const { return caret_ && !caret_->isHidden(); }

// Relies on shown_ and widgets_ matching by index: widgets_[i] displays shown_[i], and caretAfter_
// is the index drawn with a caret last time. All three must be brought up to date before
// returning, or the next comparison would keep stale widgets.
void MarkdownView::render() {
    ++redraws_;
    const auto& blocks = stream_.blocks();
    std::optional<std::size_t> caretAt;
    // Only a closing paragraph takes the inline caret; a list, heading, table or code block at the
    // end is drawn without one.
    if (streaming_ && !blocks.empty() && blocks.back().kind == MarkdownBlock::Kind::paragraph) caretAt = blocks.size() - 1;
    // Blocks the stream kept are unchanged and never carried the caret (it sits on the last block,
    // which is always parsed again): only the blocks after them are compared.
    const std::size_t from = std::min(stream_.keptBlocks(), shown_.size());
    for (std::size_t i = from; i < blocks.size(); ++i) {
        const bool caret = caretAt == i;
        const bool had = caretAfter_ == i;
        // The caret is compared along with the content. When a new block follows a paragraph, that
        // paragraph's text may be unchanged, yet it has to be rebuilt to lose its caret.
        if (i < shown_.size() && shown_[i] == blocks[i] && caret == had) continue;
        QWidget* w = build(blocks[i], caret);
        if (i < widgets_.size()) {
            layout_->replaceWidget(widgets_[i], w);
            // deleteLater waits for the event loop, so the old widget is hidden now to keep it
            // from showing beside its replacement.
            widgets_[i]->hide();
            widgets_[i]->deleteLater();
            widgets_[i] = w;
        } else {
            // Inserting at i, rather than appending, keeps blocks ahead of caret_, which stays in
            // the layout even while hidden.
            layout_->insertWidget(static_cast<int>(i), w);
            widgets_.push_back(w);
        }
    }
    while (widgets_.size() > blocks.size()) {
        layout_->removeWidget(widgets_.back());
        widgets_.back()->hide();
        widgets_.back()->deleteLater();
        widgets_.pop_back();
    }
    shown_.resize(from);
    shown_.insert(shown_.end(), blocks.begin() + static_cast<std::ptrdiff_t>(from), blocks.end());
    caretAfter_ = caretAt;
    // The separate pulsing caret stands in only until the first block exists. It is created on
    // first need and then reused, and its visibility starts and stops its timer.
    const bool pulse = streaming_ && blocks.empty();
    if (pulse && !caret_) {
        caret_ = new StreamingCaret(this);
        layout_->addWidget(caret_, 0, Qt::AlignLeft);
    }
    if (caret_) caret_->setVisible(pulse);
    shownStreaming_ = streaming_;
}

// Makes a new widget for one block, parented to this view; render places it in the layout. A
// changed block is replaced whole, so a growing code block or table starts again at its left edge.
QWidget* MarkdownView::build(const MarkdownBlock& block, bool caret) {
    using K = MarkdownBlock::Kind;
    const QColor primary = color(P::textPrimary());
    switch (block.kind) {
    case K::paragraph: return richLabel(inlineOf(block.text, caret), tokenFont(Type::body), primary, this);
    case K::heading: {
        const double size = block.level == 1 ? 16 : block.level == 2 ? 14.5 : 13;
        auto* l = richLabel(inlineOf(block.text), systemFont(size, QFont::DemiBold), primary, this);
        l->setContentsMargins(0, block.level <= 2 ? 4 : 2, 0, 0);
        // The label's own text is HTML with break points in it, so the plain reading is given as
        // the name.
        l->setAccessibleName(spokenOf(inlineOf(block.text)));
        DiduzUI::setAccessibleHeading(*l);
        return l;
    }
    case K::bullet:
    case K::numbered: {
        auto* list = new QWidget(this);
        auto* v = new QVBoxLayout(list);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(4);
        for (const auto& item : block.items) {
            auto* row = new QWidget(list);
            auto* h = new QHBoxLayout(row);
            // Nesting is shown by the left margin alone, 14 pixels a level: an item with indent 2
            // starts at 28.
            h->setContentsMargins(14 * item.indent, 0, 0, 0);
            h->setSpacing(6);
            QFont markerFont = tokenFont(Type::body);
            auto* marker = plainLabel(item.marker, markerFont, color(P::textTertiary()), false, row);
            marker->setMinimumWidth(12);
            marker->setAlignment(Qt::AlignRight | Qt::AlignTop);
            h->addWidget(marker, 0, Qt::AlignTop);
            h->addWidget(richLabel(inlineOf(item.text), tokenFont(Type::body), primary, row), 1);
            // Marker and text read as one element.
            row->setAccessibleName(qs(item.marker) + QLatin1Char(' ') + spokenOf(inlineOf(item.text)));
            DiduzUI::setAccessibleLeaf(*row, QAccessible::ListItem);
            v->addWidget(row);
        }
        return list;
    }
    case K::quote: {
        auto* row = new QWidget(this);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        auto* bar = new QFrame(row);
        bar->setFixedWidth(3);
        bar->setAutoFillBackground(true);
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, color(P::accentSecondary(), 0.6));
        bar->setPalette(pal);
        h->addWidget(bar);
        h->addWidget(richLabel(inlineOf(block.text), tokenFont(Type::body), color(P::textSecondary()), row), 1);
        return row;
    }
    case K::code: return new CodeBlockView(block.language, block.text, this);
    case K::table: return new MarkdownTableView(block.header, block.rows, this);
    case K::rule: {
        auto* holder = new QWidget(this);
        auto* v = new QVBoxLayout(holder);
        v->setContentsMargins(0, 2, 0, 2);
        v->addWidget(hairline(holder));
        // The line is decoration, so screen readers pass over it.
        DiduzUI::hideFromAccessibility(*holder);
        return holder;
    }
    }
    // A kind that none of the cases handles gets an empty widget, so render always has a real one
    // to place and widgets_ stays in step with the blocks.
    return new QWidget(this);
}

}  // namespace FeatureAI::Views
