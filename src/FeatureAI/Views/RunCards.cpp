// The disclosure, question, activity and report cards of an agent run.

#include "FeatureAI/Views/RunCards.hpp"

#include <algorithm>

#include <QCheckBox>
#include <QPainter>
#include <QTextLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "DiduzUI/Chrome/PanelBlocks.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAI/Views/RunTexts.hpp"
#include "FeatureAI/Views/SectionHeading.hpp"
#include "HalyxCore/Domain/ProviderKind.hpp"

namespace FeatureAI::Views {

namespace P = DiduzUI::ZELK::Palette;

namespace {

// The layout comes back without a parent: the caller has to add it to a layout of its card, as the
// cards do with body()->addLayout. An icon that cannot be made is left out together with its glyph
// label, so the title then starts at the left edge. The title takes the stretch, so anything a
// caller appends, such as the report's "Undone" badge, ends up at the right.
QHBoxLayout* titleRow(std::string_view symbol, const QColor& symbolColor, const std::string& text, QWidget* parent) {
    auto* h = new QHBoxLayout();
    h->setSpacing(6);
    const QIcon icon = symbolIcon(symbol, symbolColor, 12);
    if (!icon.isNull()) {
        auto* glyph = new QLabel(parent);
        glyph->setPixmap(icon.pixmap(12, 12));
        h->addWidget(glyph, 0, Qt::AlignTop);
    }
    h->addWidget(plainLabel(text, systemFont(12.5, QFont::DemiBold), color(P::textPrimary()), true, parent), 1);
    return h;
}

// A name that was given wins; only an empty one falls back to the display name of the
// destination's kind. The card resolves the name once and hands the result to its sheet, where it
// passes through here unchanged, so both name the same destination.
std::string providerName(const DiduzAgent::DisclosureProposal& proposal, std::string given) {
    if (!given.empty()) return given;
    return std::string(HalyxCore::displayName(proposal.disclosure.destination.kind));
}

}  // namespace

// ---- disclosure ----

QWidget* disclosureFacts(const DiduzAgent::DisclosureProposal& proposal, QWidget* parent) {
    // Built for both the card and the sheet, so that the two state the same counts and items for
    // one proposal. Everything hangs on the returned box, which belongs to `parent`.
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    v->addWidget(plainLabel(T("%d cells, %d characters of workbook data (%d new since the last request).",
                              {static_cast<long long>(proposal.disclosure.cellCount), static_cast<long long>(proposal.workbookCharacters),
                               static_cast<long long>(proposal.newWorkbookCharacters)}),
                            systemFont(11.5), color(P::textPrimary()), true, box));
    const auto& items = proposal.disclosure.items;
    // Six items at most get a line of their own. With 9 items the loop stops after the sixth and
    // the line below says "and 3 more"; with exactly 6 there is no such line.
    for (std::size_t i = 0; i < items.size() && i < 6; ++i)
        v->addWidget(symbolLabel(items[i].kind == DiduzAI::DataDisclosure::ItemKind::range ? "tablecells" : "doc.text",
                                 disclosureItemText(items[i]), systemFont(11), color(P::textSecondary()), box));
    if (items.size() > 6)
        v->addWidget(plainLabel(T("and %d more", {static_cast<long long>(items.size() - 6)}), systemFont(10.5), color(P::textTertiary()), false, box));
    v->addWidget(plainLabel(T("Nothing is sent until you approve. The request is checked against this approval before it leaves."),
                            systemFont(10.5), color(P::textTertiary()), true, box));
    return box;
}

// The sheet only records the user's choice in outcome_ and closes; it does not resolve the
// proposal itself. The card that opened it reads the outcome when the dialog has finished.
DisclosureSheet::DisclosureSheet(const DiduzAgent::DisclosureProposal& proposal, std::string given, QWidget* parent) : QDialog(parent) {
    const std::string provider = providerName(proposal, std::move(given));
    setWindowTitle(qs(T("What will be shared with %@", {provider})));
    setFixedWidth(600);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 18, 18, 18);
    v->setSpacing(10);
    // The destination's mark beside the title.
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    auto* mark = new ProviderMark(proposal.disclosure.destination.kind, 28, std::nullopt, this);
    mark->setObjectName("ai-disclosure-mark");
    DiduzUI::hideFromAccessibility(*mark);  // the title names the destination
    header->addWidget(mark);  // centred on the title's lines
    auto* head = new QVBoxLayout();
    head->setSpacing(1);
    head->addWidget(plainLabel(T("What will be shared with %@", {provider}), systemFont(15, QFont::DemiBold), color(P::textPrimary()), true, this));
    auto* turn = plainLabel(T("Model turn %d of this run", {static_cast<long long>(proposal.turn)}), systemFont(11),
                            color(P::textSecondary()), false, this);
    // As wide as the title beside the mark, so that the title keeps the width the sheet has.
    turn->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    head->addWidget(turn);
    header->addLayout(head, 1);
    v->addLayout(header);
    v->addWidget(disclosureFacts(proposal, this));
    v->addWidget(sectionHeader(T("Exact content of the request"), this));
    auto* content = new QPlainTextEdit(this);
    content->setReadOnly(true);
    // Set as plain text, so that markup inside the request shows as the characters that are sent
    // instead of being rendered.
    content->setPlainText(qs(proposal.content));
    content->setFont(systemFont(11, QFont::Normal, true));
    content->setMinimumHeight(220);
    content->setMaximumHeight(360);
    content->setAccessibleName(qs(T("Exact content of the request")));
    v->addWidget(content);
    auto* digest = plainLabel(T("SHA-256 %@", {proposal.sha256}), systemFont(10, QFont::Normal, true), color(P::textTertiary()), false, this);
    makeSelectable(*digest);
    // The digest is one long word that cannot wrap. With its width ignored, the layout does not
    // ask for room for the whole line within the sheet's fixed 600 pixels; the text can still be
    // selected and copied.
    digest->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    v->addWidget(digest);
    auto* buttons = new QHBoxLayout();
    auto* close = new QPushButton(qs(T("Close")), this);
    auto* dontSend = new QPushButton(qs(T("Don’t Send")), this);
    auto* send = smallButton(T("Send to %@", {provider}), this, true);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return would then press
    // one of them. With this off for all three, a stray Return cannot send the data or refuse the
    // request.
    for (auto* b : {close, dontSend, send}) b->setAutoDefault(false);
    buttons->addWidget(close);
    buttons->addStretch(1);
    buttons->addWidget(dontSend);
    buttons->addWidget(send);
    v->addLayout(buttons);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(dontSend, &QPushButton::clicked, this, [this] {
        // The outcome is set before accept(), because accept() emits finished() at once and the
        // card's handler reads outcome() there. The send button below keeps the same order.
        outcome_ = Outcome::dontSend;
        accept();
    });
    connect(send, &QPushButton::clicked, this, [this] {
        outcome_ = Outcome::send;
        accept();
    });
}

DisclosureCard::DisclosureCard(const DiduzAgent::DisclosureProposal& proposal, std::function<void(bool)> resolve, std::string given,
                               QWidget* parent)
    : AICard(color(P::accentSecondary()), 12, parent), proposal_(proposal), resolve_(std::move(resolve)),
      provider_(providerName(proposal, std::move(given))) {
    const std::string& provider = provider_;
    setObjectName("ai-disclosure-card");
    setAccessibleName(qs(T("Sharing review for %@", {provider})));
    body()->addLayout(titleRow("arrow.up.forward.app.fill", color(P::accentSecondary()), T("Send this to %@?", {provider}), this));
    body()->addWidget(disclosureFacts(proposal, this));
    // The buttons wrap onto a second line in a narrow pane rather than pass its edge.
    auto* row = new DiduzUI::FlowLayout(6);
    auto* send = smallButton(T("Send"), this, true);
    send->setObjectName("ai-disclosure-send");
    auto* dontSend = smallButton(T("Don’t Send"), this);
    auto* see = new QPushButton(qs(T("See exactly what is sent…")), this);
    see->setFlat(true);
    see->setFont(systemFont(11));
    see->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0 4px; }")
                           .arg(color(P::accentText()).name()));
    row->addWidget(send);
    row->addWidget(dontSend);
    row->addWidget(see);
    body()->addLayout(row);
    // The callback takes true for send and false for don't send, here as well as after the sheet.
    // It is called without a test for emptiness, so `resolve` has to hold a callable.
    connect(send, &QPushButton::clicked, this, [this] { resolve_(true); });
    connect(dontSend, &QPushButton::clicked, this, [this] { resolve_(false); });
    connect(see, &QPushButton::clicked, this, [this] { openSheet(); });
}

// Opens the sheet without blocking: open() returns at once and the decision arrives later through
// finished(). The sheet is a child of the window, not of the card, and deletes itself once closed,
// so the returned pointer is good only until then.
DisclosureSheet* DisclosureCard::openSheet() {
    auto* sheet = new DisclosureSheet(proposal_, provider_, window());
    // Deletion on close is deferred to the event loop, so the sheet still exists while the
    // finished() handler below asks it for its outcome.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QPointer<DisclosureCard> self(this);
    connect(sheet, &QDialog::finished, this, [self, sheet](int) {
        if (!self) return;
        // The sheet goes first; Close (and Escape) decide nothing.
        switch (sheet->outcome()) {
        case DisclosureSheet::Outcome::send: self->resolve_(true); break;
        case DisclosureSheet::Outcome::dontSend: self->resolve_(false); break;
        case DisclosureSheet::Outcome::close: break;
        }
    });
    sheet->open();
    return sheet;
}

// ---- question ----

QuestionCard::QuestionCard(const DiduzAgent::AgentQuestion& question, std::function<void(const std::optional<std::string>&)> answer,
                           QWidget* parent)
    : AICard(color(P::accentSecondary()), 12, parent), answer_(std::move(answer)) {
    setObjectName("ai-question-card");
    setAccessibleName(qs(T("Question from ZELK AI")));
    auto* title = new QHBoxLayout();
    title->setSpacing(6);
    const QIcon icon = symbolIcon("questionmark.bubble.fill", color(P::accentSecondary()), 12);
    if (!icon.isNull()) {
        auto* glyph = new QLabel(this);
        glyph->setPixmap(icon.pixmap(12, 12));
        title->addWidget(glyph, 0, Qt::AlignTop);
    }
    title->addWidget(plainLabel(question.question, systemFont(12.5, QFont::Medium), color(P::textPrimary()), true, this), 1);
    body()->addLayout(title);
    if (!question.options.empty()) {
        auto* options = new QVBoxLayout();
        options->setSpacing(4);
        for (const auto& option : question.options) {
            auto* b = smallButton(option, this);
            // Clicking an option answers at once with its exact text, past the field and its
            // trimming. The option is captured by value because the click comes long after the
            // loop variable is gone.
            connect(b, &QPushButton::clicked, this, [this, option] { answer_(option); });
            options->addWidget(b, 0, Qt::AlignLeft);
        }
        body()->addLayout(options);
    }
    // One row whose direction placeAnswerRow() changes with the card's width: field and buttons
    // side by side, or the field above the buttons.
    answerRow_ = new QBoxLayout(QBoxLayout::LeftToRight);
    answerRow_->setSpacing(6);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(qs(T("Your answer")));
    field_->setAccessibleName(qs(T("Your answer")));  // a placeholder names nothing for a screen reader
    field_->setFont(systemFont(11.5));
    answerButton_ = smallButton(T("Answer"), this);
    skip_ = smallButton(T("Skip"), this);
    // The two buttons have a layout of their own, so that they stay next to each other when the
    // answer row turns vertical. The left alignment set below keeps them from spreading over the
    // full width there.
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(6);
    buttons->addWidget(answerButton_);
    buttons->addWidget(skip_);
    answerRow_->addWidget(field_, 1);
    answerRow_->addLayout(buttons);
    answerRow_->setAlignment(buttons, Qt::AlignLeft);
    body()->addLayout(answerRow_);
    // The field starts empty and textChanged comes only with a change, so the first state has to
    // be set by hand. From then on the button is enabled for just those texts that submit() would
    // accept, since both use trimmed().
    answerButton_->setEnabled(false);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& t) { answerButton_->setEnabled(!trimmed(t.toStdString()).empty()); });
    connect(field_, &QLineEdit::returnPressed, this, &QuestionCard::submit);
    connect(answerButton_, &QPushButton::clicked, this, &QuestionCard::submit);
    // Skipping answers with no value, which the receiver can tell apart from a text; an empty text
    // is never passed on from the field.
    connect(skip_, &QPushButton::clicked, this, [this] { answer_(std::nullopt); });
}

void QuestionCard::resizeEvent(QResizeEvent* event) {
    // The new width is taken from the event and the direction is settled before the base class
    // handles the resize.
    placeAnswerRow(event->size().width());
    AICard::resizeEvent(event);
}

void QuestionCard::placeAnswerRow(int width) {
    // Room for a field that shows a few words of the answer beside both buttons; less than that and the
    // field takes a line of its own above them.
    constexpr int fieldRoom = 120;
    // The room is what is left of the card's width inside its own margins and those of its body
    // layout. It does not depend on the row's present direction, so the row cannot flip back and
    // forth at one width.
    const QMargins card = contentsMargins(), inner = body()->contentsMargins();
    const int room = width - card.left() - card.right() - inner.left() - inner.right();
    // The 6 is the spacing between the two buttons and has to change with the one set in the
    // constructor. With buttons 60 and 45 wide and a row spacing of 6, 120 + 6 + 60 + 6 + 45 =
    // 237: at 236 pixels of room the field goes above the buttons, at 237 it stays beside them.
    const int needed = fieldRoom + answerRow_->spacing() + answerButton_->sizeHint().width() + 6 + skip_->sizeHint().width();
    const auto direction = room < needed ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (answerRow_->direction() != direction) answerRow_->setDirection(direction);
}

// Takes spaces and tabs off both ends and leaves inner ones alone: for "  a b\t" start stops at 2
// and end at 5, which gives "a b". A text of blanks only ends with start equal to end and becomes
// empty. Other white space, such as a line break, is kept.
std::string QuestionCard::trimmed(const std::string& text) {
    std::size_t start = 0, end = text.size();
    auto space = [&](std::size_t i) { return text[i] == ' ' || text[i] == '\t'; };
    while (start < end && space(start)) ++start;
    while (end > start && space(end - 1)) --end;
    return text.substr(start, end - start);
}

void QuestionCard::submit() {
    const std::string text = trimmed(field_->text().toStdString());
    // Return in the field gets here without passing the Answer button, so its disabled state is no
    // protection and the empty text has to be refused here too.
    if (text.empty()) return;
    answer_(text);
}

// ---- timeline ----

namespace {

// A step's detail: wrapped to its width and cut at the end after its last allowed line, as tall as the
// lines it shows. A plain label held to a maximum height would centre the lines it cannot show and cut
// the first and the last in half.
class LineLimitedLabel final : public QLabel {
  public:
    explicit LineLimitedLabel(QWidget* parent) : QLabel(parent) {
        setWordWrap(
            true);  // its text takes as many lines as it needs up to the limit, as a wrapping label's does
        // The vertical policy is Minimum, so a layout may give the label more height than its hint
        // but does not squeeze it below that, which would cut lines off.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // A new limit changes the height as well as the drawing, so the layout is told besides the
    // repaint. The limit has to be at least 1: lines() compares its count with the limit less one,
    // and a lower limit would never match.
    void setMaxLines(int lines) {
        if (lines == maxLines_) return;
        maxLines_ = lines;
        updateGeometry();
        update();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QMargins m = contentsMargins();
        // The height comes from the same lines() that paintEvent draws, so the two cannot
        // disagree. Two lines at a spacing of 14 make 28 plus the margins; an empty text has no
        // lines and takes the margins alone.
        const auto shown = static_cast<int>(lines(width - m.left() - m.right()).size());
        return shown * fontMetrics().lineSpacing() + m.top() + m.bottom();
    }
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const int natural = fontMetrics().horizontalAdvance(text()) + m.left() + m.right();
        // A short text asks for its natural width, a long one for no more than 40 average
        // characters. At 6 pixels a character that is 240: a text of 100 pixels asks for 100, one
        // of 900 asks for 240 and the height of its lines at that width.
        const int width = std::min(natural, fontMetrics().averageCharWidth() * 40);
        return {width, heightForWidth(width)};
    }
    // Far less than the text needs, so that a long detail never keeps the pane from getting
    // narrow; the real height follows from heightForWidth.
    QSize minimumSizeHint() const override { return {fontMetrics().averageCharWidth() * 4, fontMetrics().lineSpacing()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QRect box = contentsRect();
        // drawText with a point places the baseline, not the top, so the first line starts one
        // ascent below the box. Each further line moves by the line spacing that heightForWidth
        // counted with.
        int y = box.top() + fontMetrics().ascent();
        for (const QString& line : lines(box.width())) {
            p.drawText(box.left(), y, line);
            y += fontMetrics().lineSpacing();
        }
    }

  private:
    // The lines shown at `width`: the text's own wrapping (breaking a word longer than the line anywhere),
    // the last allowed line ending in an ellipsis when more text follows.
    std::vector<QString> lines(int width) const {
        std::vector<QString> out;
        const QString full = text();
        if (full.isEmpty() || width <= 0) return out;
        QTextLayout layout(full, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // The width has to be set before the line's start and length are read: it decides
            // where this line ends, and so where the next createLine() begins.
            line.setLineWidth(width);
            // On reaching the last allowed line, all the text from its start is elided, not just
            // the part that fits, so the ellipsis appears only if something is really cut. With a
            // limit of 2 the first line is stored whole; the second finds one line stored, takes
            // the rest and ends the loop. Line breaks in the rest become spaces so that it is
            // shortened as a single line.
            if (static_cast<int>(out.size()) == maxLines_ - 1) {
                QString rest = full.mid(line.textStart());
                rest.replace(QLatin1Char('\n'), QLatin1Char(' '));
                out.push_back(fontMetrics().elidedText(rest, Qt::ElideRight, width));
                break;
            }
            // Trimmed, so that the space at which the text wrapped is not carried into the drawn
            // line.
            out.push_back(full.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return out;
    }
    int maxLines_ = 2;
};

}  // namespace

TimelineRowView::TimelineRowView(const TimelineRow& row, bool technical, QWidget* parent)
    : QWidget(parent), row_(row), technical_(technical) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 3, 0, 3);
    v->setSpacing(3);
    auto* line = new QHBoxLayout();
    line->setSpacing(7);
    auto* glyph = new QLabel(this);
    glyph->setFixedWidth(14);
    const QIcon icon = symbolIcon(row.symbol, toneColor(row.tone), 11);
    if (!icon.isNull()) glyph->setPixmap(icon.pixmap(11, 11));
    line->addWidget(glyph, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(1);
    texts->addWidget(plainLabel(row.title, systemFont(11, QFont::DemiBold), color(P::textPrimary()), true, this));
    detail_ = new LineLimitedLabel(this);
    detail_->setObjectName("ai-timeline-detail");
    detail_->setTextFormat(Qt::PlainText);
    detail_->setText(qs(row.detail));
    detail_->setFont(systemFont(11));
    QPalette detailColours = detail_->palette();
    // The label paints itself with the palette's WindowText colour, so its colour has to be set
    // there.
    detailColours.setColor(QPalette::WindowText, color(P::textSecondary()));
    detail_->setPalette(detailColours);
    detail_->setVisible(!row.detail.empty());
    texts->addWidget(detail_);
    line->addLayout(texts, 1);
    braces_ = new QToolButton(this);
    braces_->setAutoRaise(true);
    braces_->setAccessibleName(qs(T("Raw event")));
    setPlainToolTip(*braces_, T("Raw event (tool input and output are redacted by the engine)"));
    connect(braces_, &QToolButton::clicked, this, &TimelineRowView::togglePayload);
    line->addWidget(braces_, 0, Qt::AlignTop);
    v->addLayout(line);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(220);
    auto* raw = plainLabel(row.technical, systemFont(10, QFont::Normal, true), color(P::textSecondary()), false, scroll);
    raw->setContentsMargins(6, 6, 6, 6);
    makeSelectable(*raw);
    // The scroll area is not told to resize its widget, so the raw text keeps its own size and
    // scrolls inside the 220 pixels rather than being fitted to the pane.
    scroll->setWidget(raw);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: 1px solid %2; border-radius: 6px; }")
                              .arg(color(P::canvas()).name(), color(P::hairline()).name()));
    payload_ = new QWidget(this);
    auto* pv = new QVBoxLayout(payload_);
    // The indent lines the raw event up with the row's texts: 14 for the glyph's fixed width plus
    // 7 for the spacing after it. Change the three together.
    pv->setContentsMargins(21, 0, 0, 0);
    pv->addWidget(scroll);
    v->addWidget(payload_);
    setAccessibleName(qs(row.title + ". " + row.detail));
    refresh();
}

// Whether the raw event was open is left as it is: turning technical details off hides it, and
// turning them on again brings it back as the user left it.
void TimelineRowView::setTechnical(bool technical) {
    if (technical_ == technical) return;
    technical_ = technical;
    refresh();
}

void TimelineRowView::togglePayload() {
    showsPayload_ = !showsPayload_;
    refresh();
}

void TimelineRowView::refresh() {
    // The cast holds because the constructor puts a LineLimitedLabel, and nothing else, into
    // detail_. A row shows up to six lines of detail in technical mode and two otherwise.
    static_cast<LineLimitedLabel*>(detail_)->setMaxLines(technical_ ? 6 : 2);
    braces_->setVisible(technical_);
    braces_->setIcon(symbolIcon(showsPayload_ ? "curlybraces.square.fill" : "curlybraces.square", color(P::textTertiary()), 12));
    // Without an icon for the symbol the button would be blank, so it shows a pair of braces as
    // text.
    if (braces_->icon().isNull()) braces_->setText(QStringLiteral("{}"));
    payload_->setVisible(technical_ && showsPayload_);
}

ActivityView::ActivityView(bool startExpanded, bool forceExpanded, std::function<void(bool)> setTechnical, QWidget* parent)
    : QWidget(parent), expanded_(startExpanded), force_(forceExpanded), setTechnical_(std::move(setTechnical)) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    // A forced view has no header to click, so the toggle, its summary and its chevron are not
    // created. refresh() tests toggle_ before it touches any of the three.
    if (!force_) {
        toggle_ = new QPushButton(this);
        toggle_->setObjectName("ai-activity-toggle");
        toggle_->setFlat(true);
        toggle_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 7px; text-align: left; }")
                                   .arg(color(P::surfaceRaised(), 0.5).name(QColor::HexArgb)));
        auto* h = new QHBoxLayout(toggle_);
        h->setContentsMargins(8, 5, 8, 5);
        h->setSpacing(6);
        auto* glyph = new QLabel(toggle_);
        const QIcon icon = symbolIcon("list.bullet.rectangle", color(P::textTertiary()), 11);
        if (!icon.isNull()) glyph->setPixmap(icon.pixmap(11, 11));
        glyph->setFixedWidth(12);
        h->addWidget(glyph);
        summary_ = plainLabel({}, systemFont(11.5, QFont::Medium), color(P::textSecondary()), false, toggle_);
        // The summary can be a phase text of any length; with its width ignored it is cut in a
        // narrow pane instead of widening it.
        summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        h->addWidget(summary_, 1);
        chevron_ = plainLabel({}, systemFont(9, QFont::DemiBold), color(P::textTertiary()), false, toggle_);
        DiduzUI::hideFromAccessibility(*chevron_);
        h->addWidget(chevron_);
        // A button sizes itself by its own text and icon, not by a layout inside it, and this one
        // has neither. The height is therefore set from the summary label plus the layout's
        // margins, 5 above and 5 below.
        toggle_->setMinimumHeight(summary_->sizeHint().height() + 10);
        connect(toggle_, &QPushButton::clicked, this, &ActivityView::toggle);
        v->addWidget(toggle_);
    }
    open_ = new QWidget(this);
    open_->setObjectName("ai-timeline");
    auto* ov = new QVBoxLayout(open_);
    ov->setContentsMargins(2, 0, 0, 0);
    ov->setSpacing(0);
    auto* switchRow = new QHBoxLayout();
    switchRow->setContentsMargins(0, 0, 0, 2);
    switchRow->addStretch(1);
    technicalSwitch_ = new QCheckBox(qs(T("Technical details")), open_);
    technicalSwitch_->setFont(systemFont(10.5));
    connect(technicalSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        // The switch only reports the wish; state_ is not changed here. The new value takes effect
        // when the owner passes it back through setState(). A value equal to the current state is
        // not reported.
        if (on != state_.showsTechnical && setTechnical_) setTechnical_(on);
    });
    switchRow->addWidget(technicalSwitch_);
    ov->addLayout(switchRow);
    rows_ = new QVBoxLayout();
    rows_->setSpacing(0);
    ov->addLayout(rows_);
    nothing_ = plainLabel(T("Nothing yet."), systemFont(11), color(P::textTertiary()), false, open_);
    ov->addWidget(nothing_);
    v->addWidget(open_);
    refresh();
}

void ActivityView::setState(const State& state) {
    // An equal state is skipped only when rows are already there; with none, the rebuild runs and
    // costs little.
    if (state == state_ && !rowViews_.empty()) return;
    state_ = state;
    // Rows keep their views (and their open raw events) while the timeline grows or technical rows
    // come and go.
    std::vector<TimelineRowView*> kept;
    std::vector<TimelineRowView*> old = std::move(rowViews_);
    for (const auto& row : state_.timeline) {
        if (!state_.showsTechnical && row.technicalOnly) continue;
        // A view is reused only for a row equal in every compared part, so a row whose content
        // changed gets a new view with its raw event closed. The slot in `old` is cleared on a
        // match, which keeps two equal rows from claiming the same view.
        auto it = std::find_if(old.begin(), old.end(), [&](TimelineRowView* v) { return v && v->row() == row; });
        TimelineRowView* view = nullptr;
        if (it != old.end()) {
            view = *it;
            *it = nullptr;
            view->setTechnical(state_.showsTechnical);
            // Taking the view out and adding it again puts it at the end, so the layout follows
            // the timeline's order. Going from A, B to A, C, B: A is moved to the end, C is
            // created after it, then B is moved behind C.
            rows_->removeWidget(view);
        } else
            view = new TimelineRowView(row, state_.showsTechnical, open_);
        rows_->addWidget(view);
        kept.push_back(view);
    }
    for (auto* view : old)
        if (view) {
            rows_->removeWidget(view);
            // What is still in `old` has no row any more. The view is hidden now because
            // deleteLater() leaves it alive until the event loop runs, and it would stay visible
            // out of the layout.
            view->hide();
            view->deleteLater();
        }
    // Stored before refresh(), which reads rowViews_ for the "Nothing yet." line and for the
    // spoken step count.
    rowViews_ = std::move(kept);
    refresh();
}

void ActivityView::toggle() {
    expanded_ = !expanded_;
    refresh();
}

QString ActivityView::summary() const {
    // A phase takes the place of the count while there is one. Otherwise the count leaves
    // technical rows out whether or not they are shown: three rows with one of them technical read
    // as 2 steps.
    if (state_.phase) return qs(*state_.phase);
    long long steps = 0;
    for (const auto& row : state_.timeline) steps += row.technicalOnly ? 0 : 1;
    return qs(steps == 1 ? T("Activity — 1 step") : T("Activity — %d steps", {steps}));
}

QString ActivityView::accessibleValue() const {
    if (state_.phase) return qs(*state_.phase);
    // Counts the rows on show, so technical rows are included while technical details are on.
    return qs(rowViews_.size() == 1 ? T("1 step") : T("%d steps", {static_cast<long long>(rowViews_.size())}));
}

std::vector<const TimelineRowView*> ActivityView::rowViews() const { return {rowViews_.begin(), rowViews_.end()}; }

void ActivityView::refresh() {
    const bool open = expanded();
    open_->setVisible(open);
    // The box is made to follow state_, with its signals blocked so that writing it is not taken
    // for a click. A click the owner did not act on is undone here at the next refresh.
    technicalSwitch_->blockSignals(true);
    technicalSwitch_->setChecked(state_.showsTechnical);
    technicalSwitch_->blockSignals(false);
    nothing_->setVisible(rowViews_.empty());
    if (toggle_) {
        summary_->setText(summary());
        chevron_->setText(open ? QStringLiteral("▾") : QStringLiteral("▸"));
        toggle_->setAccessibleName(qs(T("Activity")));
        toggle_->setAccessibleDescription(accessibleValue());
        setPlainToolTip(*toggle_, T(open ? "Collapses the timeline" : "Expands the timeline"));
    }
}

// ---- report ----

std::optional<QColor> ReportCard::tint(const DiduzAgent::AgentRunReport& report) {
    using S = DiduzAgent::DiduzAgentRunStatus;
    // Called while the base class is still being constructed, so it may use the report but nothing
    // of the card. A completed run without changes gets no tint at all; a status that is not
    // completed, running or failed gets the warning colour.
    const auto& v = report.status.value;
    if (std::holds_alternative<S::Completed>(v)) return report.changes.empty() ? std::nullopt : std::optional(color(P::success()));
    if (std::holds_alternative<S::Running>(v)) return color(P::textSecondary());
    if (std::holds_alternative<S::Failed>(v)) return color(P::danger());
    return color(P::warning());
}

namespace {
std::pair<const char*, QColor> statusLook(const DiduzAgent::DiduzAgentRunStatus& status) {
    using S = DiduzAgent::DiduzAgentRunStatus;
    const auto& v = status.value;
    // Completed is shown in the success colour here even if nothing changed, when the card itself
    // has no tint. Running shares the triangle with the failures but in the secondary text colour;
    // any status not listed falls through to the warning triangle.
    if (std::holds_alternative<S::Completed>(v)) return {"checkmark.seal.fill", color(P::success())};
    if (std::holds_alternative<S::Cancelled>(v)) return {"stop.circle.fill", color(P::warning())};
    if (std::holds_alternative<S::Running>(v)) return {"exclamationmark.triangle.fill", color(P::textSecondary())};
    if (std::holds_alternative<S::Failed>(v)) return {"exclamationmark.triangle.fill", color(P::danger())};
    return {"exclamationmark.triangle.fill", color(P::warning())};
}

// Each count in its own number: one new error cell, one formula mismatch.
std::string validationProblems(const DiduzAgent::VerificationResult& check) {
    const auto errors = static_cast<long long>(check.introducedErrors());
    const auto mismatches = static_cast<long long>(check.mismatches.size());
    return T("Validation found problems: %d new error cells, %d formula mismatches.", {errors, mismatches});
}
}  // namespace

ReportCard::ReportCard(const DiduzAgent::AgentRunReport& report, const ReportState& state, std::function<void()> undo,
                       std::function<void()> resume, QWidget* parent)
    : AICard(tint(report), 12, parent, 6) {
    const std::string title = reportTitle(report.status);
    setObjectName("ai-report-card");
    setAccessibleName(qs(T("Report of the run: %@", {title})));
    const auto [symbol, statusColor] = statusLook(report.status);
    auto* header = titleRow(symbol, statusColor, title, this);
    // The badge is appended to the row that titleRow() returned, after the stretching title, and
    // so sits at its right end.
    if (state.undone) header->addWidget(new AIBadge(T("Undone"), std::string("arrow.uturn.backward"), AIBadge::Tone::neutral, this));
    body()->addLayout(header);
    if (const auto* failed = std::get_if<DiduzAgent::DiduzAgentRunStatus::Failed>(&report.status.value)) {
        auto* message = plainLabel(failed->message, systemFont(11.5), color(P::textSecondary()), true, this);
        makeSelectable(*message);
        body()->addWidget(message);
    }
    if (report.changes.empty())
        body()->addWidget(plainLabel(T("The workbook was not changed."), systemFont(11.5), color(P::textSecondary()), true, this));
    else {
        body()->addWidget(plainLabel(T("%d change(s), %d cell(s) — from the change history",
                                       {static_cast<long long>(report.changes.size()), static_cast<long long>(report.totalCellsChanged)}),
                                     systemFont(11.5, QFont::Medium), color(P::textPrimary()), true, this));
        for (const auto& change : report.changes) {
            auto* row = new QHBoxLayout();
            row->setSpacing(5);
            row->addWidget(plainLabel("•", systemFont(11.5), color(P::textTertiary()), false, this), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout();
            texts->setSpacing(1);
            texts->addWidget(plainLabel(change.summary, systemFont(11.5), color(P::textPrimary()), true, this));
            auto* where = plainLabel(changeLocation(change), systemFont(10.5, QFont::Normal, true), color(P::textTertiary()), false, this);
            where->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            texts->addWidget(where);
            row->addLayout(texts, 1);
            body()->addLayout(row);
        }
    }
    // A report without a verification result says nothing about validation, so a missing check
    // does not read as a passed one.
    if (const auto& check = report.verification) {
        if (check->passed())
            body()->addWidget(
                symbolLabel("checkmark.shield",
                            T("Validation passed: %d formulas re-evaluated, no new error cells.",
                              {static_cast<long long>(check->formulasRechecked)}),
                            systemFont(11), color(P::success()), this));
        else
            body()->addWidget(symbolLabel("exclamationmark.shield", validationProblems(*check), systemFont(11), color(P::warning()), this));
    }
    for (const auto& note : report.notes) body()->addWidget(plainLabel(note, systemFont(10.5), color(P::textTertiary()), true, this));
    auto* usage = plainLabel(UsageLine::text(report.budgets, state.isLocalModel), systemFont(10.5), color(P::textTertiary()), true, this);
    usage->setObjectName("ai-usage");
    usage->setAccessibleName(qs(T("Usage")));
    // The label's accessible name is the word "Usage", which replaces its text for a screen
    // reader; the figures are therefore repeated as the description.
    usage->setAccessibleDescription(usage->text());
    body()->addWidget(usage);
    if (state.undoMessage)
        body()->addWidget(plainLabel(*state.undoMessage, systemFont(11), state.undone ? color(P::textSecondary()) : color(P::warning()), true, this));
    // Undo is offered only for a run that changed something and has not been undone; Resume
    // depends on its own flag alone. With neither, no button row is made, so no empty gap is left
    // at the bottom of the card.
    const bool canUndo = !report.changes.empty() && !state.undone;
    if (canUndo || state.resumable) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        if (canUndo) {
            undo_ = smallButton(T("Undo Run"), this, false, "arrow.uturn.backward");
            undo_->setObjectName("ai-undo-run");
            // While an undo is under way the button stays in place but is disabled, so a second
            // click cannot start another one.
            undo_->setEnabled(!state.isUndoing);
            setPlainToolTip(*undo_, T("Reverts every change of this run, as Edit ▸ Undo would. Refused if the workbook was edited since."));
            // The callback is copied into the connection, since the constructor's parameter is
            // gone by the time of a click. It is called without a test, so `undo` must hold a
            // callable whenever the button is shown; the same goes for `resume` below.
            connect(undo_, &QPushButton::clicked, this, [undo] { undo(); });
            row->addWidget(undo_);
        }
        if (state.resumable) {
            resume_ = smallButton(T("Resume"), this, false, "play.fill");
            setPlainToolTip(*resume_, T("Continues this run from its last checkpoint. Possible while the workbook has not changed."));
            connect(resume_, &QPushButton::clicked, this, [resume] { resume(); });
            row->addWidget(resume_);
        }
        row->addStretch(1);
        body()->addLayout(row);
    }
}

}  // namespace FeatureAI::Views
