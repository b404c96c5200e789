// GCC 12 reports the JSON variant inside a modified decision as maybe-uninitialized when it is moved.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The approval card with its change preview, code review and modify-input sheet.

#include <algorithm>
#include <set>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "FeatureAI/Views/MarkdownViews.hpp"
#include "FeatureAI/Views/RunCards.hpp"
#include "FeatureAI/Views/RunTexts.hpp"

namespace FeatureAI::Views {

namespace P = DiduzUI::ZELK::Palette;
using DiduzCommands::ChangeSet;

// The switch has no default, so the return after it serves a value outside the enumerators with
// the neutral colour.
QColor toneColor(Tone tone) {
    switch (tone) {
    case Tone::neutral: return color(P::textSecondary());
    case Tone::accent: return color(P::accentText());
    case Tone::good: return color(P::success());
    case Tone::warn: return color(P::warning());
    case Tone::bad: return color(P::danger());
    }
    return color(P::textSecondary());
}

// ---- ChangePreviewView ----

ChangePreviewView::ChangePreviewView(const ChangeSet& preview, bool* showsAll, QWidget* parent)
    : QWidget(parent), preview_(preview), showsAll_(showsAll) {
    // The expanded state lives with the caller: showsAll_ points at its flag, which must outlive
    // this view because build() reads it and the toggle writes it.
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(6);
    build();
}

namespace {

// A text kept to `lines` lines of the width it is given: one that needs more keeps its start and its end,
// with an ellipsis where the middle was dropped (a digest, a long formula, a long value). A screen reader
// hears the whole text.
class MiddleElidedLabel : public QLabel {
  public:
    // The horizontal policy is Ignored so that a long formula or digest never widens the card; the
    // label takes the width its layout gives it. At least one line is kept, because fitted() looks
    // up the span at lines_ - 1.
    MiddleElidedLabel(QString text, QWidget* parent, int lines = 1) : QLabel(parent), full_(std::move(text)), lines_(std::max(1, lines)) {
        setTextFormat(Qt::PlainText);
        setAccessibleName(full_);
        setText(full_);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    void setLook(const QFont& font, const QColor& textColor) {
        setFont(font);
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, textColor);
        setPalette(pal);
    }

  protected:
    // The text is fitted anew from full_ and not from what is shown now, so widening the card
    // brings dropped characters back.
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        const QString shown = fitted(contentsRect().width());
        // Setting the text and the height can cause another layout pass. Returning when nothing
        // changed lets that pass come to rest.
        if (shown == text()) return;
        setText(shown);
        const QMargins m = contentsMargins();
        // The height follows the number of lines really shown: one line break means two lines, so
        // twice the line spacing plus the margins.
        setFixedHeight(fontMetrics().lineSpacing() * static_cast<int>(shown.count(QLatin1Char('\n')) + 1) + m.top() + m.bottom());
    }

  private:
    // The lines the text takes at this width, broken between words where it can and anywhere else (a
    // formula has no spaces); past the last line allowed, the end that fits behind an ellipsis.
    QString fitted(int width) const {
        const QFontMetrics metrics = fontMetrics();
        // Before the label has any width there is nothing to fit to, and the whole text stays.
        if (width <= 0) return full_;
        if (lines_ == 1) return metrics.elidedText(full_, Qt::ElideMiddle, width);
        QTextLayout layout(full_, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        std::vector<std::pair<int, int>> spans;
        // Lays out the whole text, also past the allowed lines, because the number of spans tells
        // below whether something must be dropped.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            spans.emplace_back(line.textStart(), line.textLength());
        }
        layout.endLayout();
        QStringList out;
        for (std::size_t i = 0; i < spans.size() && static_cast<int>(i) < lines_; ++i)
            out << full_.mid(spans[i].first, spans[i].second).trimmed();
        // With two lines allowed and a text that takes four, the first line stays as it is and the
        // second is replaced by an ellipsis and the end of the text.
        if (static_cast<int>(spans.size()) > lines_) {
            const QString ellipsis(QChar(0x2026));
            const int from = spans[static_cast<std::size_t>(lines_ - 1)].first;
            QString tail;
            // The tail grows backwards from the last character, one at a time, until the ellipsis
            // and the tail no longer fit the width. It stops short of the start of the last
            // allowed line, so it cannot repeat text of the lines above. If not even one character
            // fits, the ellipsis stands alone.
            for (int at = full_.size() - 1; at > from && metrics.horizontalAdvance(ellipsis + full_.mid(at).trimmed()) <= width; --at)
                tail = full_.mid(at).trimmed();
            out.back() = ellipsis + tail;
        }
        return out.join(QLatin1Char('\n'));
    }

    QString full_;
    int lines_;
};

// Draws one side of a change. When the content changes from 5 to 7, the 5 is struck through in the
// secondary colour and the 7 has the primary one. When just the style changes, both sides are
// secondary and neither is struck, since the value stays. A dash is not struck either.
QWidget* cellStateView(const ChangeSet::CellState& state, bool isAfter, bool styleOnly, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    const std::string shown = ChangePreview::display(state);
    QFont f = systemFont(11, QFont::Normal, shown.starts_with('='));
    const bool struck = !isAfter && !styleOnly && shown != "—";
    f.setStrikeOut(struck);
    const QColor c = isAfter && !styleOnly ? color(P::textPrimary()) : color(P::textSecondary());
    auto* value = new MiddleElidedLabel(qs(shown), box, 2);
    value->setLook(f, c);
    v->addWidget(value);
    if (auto computed = ChangePreview::computed(state))
        v->addWidget(plainLabel("= " + *computed, systemFont(10), color(P::textTertiary()), false, box));
    return box;
}

}  // namespace

// Builds the whole view from preview_ and the caller's flag, and runs again each time the toggle
// is clicked. It therefore starts by clearing the layout and resetting toggle_ and visibleRows_,
// which would otherwise describe the earlier contents.
void ChangePreviewView::build() {
    clearLayout(layout_);
    toggle_ = nullptr;
    layout_->addWidget(plainLabel(preview_.summary(), systemFont(11.5, QFont::Medium), color(P::textPrimary()), true, this));
    const auto& cells = preview_.cells;
    visibleRows_ = 0;
    if (!cells.empty()) {
        auto* box = new QFrame(this);
        box->setObjectName("ai-change-preview");
        box->setStyleSheet(QStringLiteral("#ai-change-preview { background: %1; border: 1px solid %2; border-radius: 8px; }")
                               .arg(color(P::surface()).name(), color(P::hairline()).name()));
        auto* v = new QVBoxLayout(box);
        v->setContentsMargins(8, 4, 8, 4);
        v->setSpacing(0);
        auto* grid = new QGridLayout();
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(0);
        const QFont head = systemFont(10, QFont::DemiBold);
        int col = 0;
        for (const char* h : {"Cell", "Before", "After"}) {
            auto* l = plainLabel(T(h), head, color(P::textTertiary()), false, box);
            l->setContentsMargins(0, 3, 0, 3);
            grid->addWidget(l, 0, col++, Qt::AlignLeft | Qt::AlignTop);
        }
        std::set<std::string> sheets;
        for (const auto& c : cells) sheets.insert(c.sheet);
        // Addresses carry their sheet's name once the listed cells touch two different sheets:
        // "Sheet1!A1" instead of "A1".
        const bool qualified = sheets.size() >= 2;
        const std::size_t shown = *showsAll_ || cells.size() <= ChangePreview::cap ? cells.size() : ChangePreview::cap;
        // Row 0 holds the headings. Each cell then takes two grid rows, a hairline and its
        // content: the first cell uses rows 1 and 2, the second rows 3 and 4.
        int row = 1;
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& c = cells[i];
            grid->addWidget(hairline(box), row++, 0, 1, 3);
            auto* address = plainLabel(qualified ? c.sheet + "!" + c.cell : c.cell, systemFont(11, QFont::Medium, true),
                                       color(P::textSecondary()), false, box);
            address->setContentsMargins(0, 3, 0, 3);
            grid->addWidget(address, row, 0, Qt::AlignLeft | Qt::AlignTop);
            // A cell whose content did not change is passed as style only, here and for the after
            // side, so that its old value does not look removed.
            auto* before = cellStateView(c.before, false, !c.contentChanged, box);
            before->setContentsMargins(0, 3, 0, 3);
            grid->addWidget(before, row, 1, Qt::AlignTop);
            auto* after = new QWidget(box);
            auto* av = new QVBoxLayout(after);
            av->setContentsMargins(0, 3, 0, 3);
            av->setSpacing(1);
            av->addWidget(cellStateView(c.after, true, !c.contentChanged, after));
            if (c.styleChanged) av->addWidget(plainLabel(T("formatting"), systemFont(9.5, QFont::Medium), color(P::accentSecondary()), false, after));
            if (c.spill) av->addWidget(plainLabel(T("spills to %@", {*c.spill}), systemFont(9.5), color(P::textTertiary()), false, after));
            grid->addWidget(after, row, 2, Qt::AlignTop);
            // The address label speaks for the whole row, so a screen reader hears both values
            // next to the cell they belong to.
            address->setAccessibleName(qs(T("%@: before %@, after %@",
                                            {c.cell, ChangePreview::display(c.before), ChangePreview::display(c.after)})));
            ++row;
            ++visibleRows_;
        }
        // The value labels ask for no width of their own, so the two value columns get theirs from
        // these equal stretches.
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(2, 1);
        v->addLayout(grid);
        // Two separate limits: many means that this view can hide listed cells behind the toggle,
        // capped means that the change set itself lists fewer cells than it counts. With 500 cells
        // listed and a cellCount of 2000, showing all still shows 500, and the footer names the
        // 2000.
        const bool many = cells.size() > ChangePreview::cap;
        const bool capped = static_cast<std::int64_t>(cells.size()) < preview_.cellCount;
        if (many || capped) {
            auto* footer = new QHBoxLayout();
            footer->setContentsMargins(0, 4, 0, 0);
            footer->setSpacing(6);
            if (many) {
                toggle_ = new QPushButton(qs(*showsAll_ ? T("Show fewer") : T("Show all %d listed cells", {static_cast<long long>(cells.size())})), box);
                toggle_->setFlat(true);
                toggle_->setFont(systemFont(11));
                toggle_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; }").arg(color(P::accentText()).name()));
                connect(toggle_, &QPushButton::clicked, this, [this] {
                    *showsAll_ = !*showsAll_;
                    build();
                });
                footer->addWidget(toggle_);
            }
            if (capped)
                footer->addWidget(plainLabel(T("%d cells in total; the list is limited.", {static_cast<long long>(preview_.cellCount)}),
                                             systemFont(10.5), color(P::textTertiary()), false, box));
            footer->addStretch(1);
            v->addLayout(footer);
        }
        layout_->addWidget(box);
    }
    // The lines from here on stand outside the cell table, so a change with no listed cells still
    // shows its structural steps, objects and recalculation effects.
    for (const auto& s : preview_.structural)
        layout_->addWidget(symbolLabel("square.split.2x2", s.description, systemFont(11), color(P::textSecondary()), this));
    for (const auto& o : preview_.objects)
        layout_->addWidget(symbolLabel("chart.bar.xaxis", ChangePreview::objectLine(o), systemFont(11), color(P::textSecondary()), this));
    const auto& recalc = preview_.recalculation;
    if (recalc.dependentsChanged > 0) {
        layout_->addWidget(symbolLabel(
            "arrow.triangle.branch",
            T("%d dependent cells would change", {static_cast<long long>(recalc.dependentsChanged)}),
            systemFont(11), color(P::textSecondary()), this));
        // At most three dependents are named; the line above gives the full count.
        for (std::size_t i = 0; i < recalc.sample.size() && i < 3; ++i) {
            auto* l = new MiddleElidedLabel(qs(ChangePreview::dependentLine(recalc.sample[i])), this);
            l->setLook(systemFont(10.5, QFont::Normal, true), color(P::textTertiary()));
            layout_->addWidget(l);
        }
    }
    // Only a rise is reported: 2 errors before and 5 after give "3 new error cells", while a
    // change that removes errors adds no line.
    if (recalc.errorsAfter > recalc.errorsBefore)
        layout_->addWidget(symbolLabel(
            "exclamationmark.triangle.fill",
            T("%d new error cells", {static_cast<long long>(recalc.errorsAfter - recalc.errorsBefore)}),
            systemFont(11), color(P::danger()), this));
}

// ---- code review ----

QWidget* codeReviewView(const DiduzAgent::AgentApprovalRequest& request, QWidget* parent) {
    // Every badge and line added below is also collected in spoken, which becomes the accessible
    // name of the box. A new line must go through badge() or add(), or be added to spoken by hand
    // as the digest is, to be heard.
    const auto review = CodeReview::review(request);
    auto* box = new QWidget(parent);
    box->setObjectName("ai-code-review");
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    // The badges wrap in a narrow card rather than cut "Never automatic" off.
    auto* badgeRow = new QWidget(box);
    auto* badges = new DiduzUI::FlowLayout(5, 4, badgeRow);
    QStringList spoken;
    auto badge = [&](const std::string& text, std::optional<std::string> symbol, AIBadge::Tone tone) {
        badges->addWidget(new AIBadge(text, std::move(symbol), tone, badgeRow));
        spoken << qs(text);
    };
    if (review.mode) {
        if (*review.mode == "unrestricted")
            badge(T("Unrestricted mode"), std::string("exclamationmark.shield.fill"), AIBadge::Tone::bad);
        else
            badge(T("Restricted sandbox"), std::string("lock.shield.fill"), AIBadge::Tone::good);
    }
    // No badge appears when the syntax was not judged: an absent result is neither valid nor an
    // error.
    if (review.syntaxOK)
        *review.syntaxOK ? badge(T("Syntax valid"), std::nullopt, AIBadge::Tone::neutral)
                         : badge(T("Syntax error"), std::nullopt, AIBadge::Tone::bad);
    // Added without a condition, so it appears whatever the review found.
    badge(T("Never automatic"), std::string("hand.raised.fill"), AIBadge::Tone::warn);
    v->addWidget(badgeRow);
    auto add = [&](const std::string& text, const QFont& font, const QColor& c, bool wrap = true) {
        auto* l = plainLabel(text, font, c, wrap, box);
        v->addWidget(l);
        spoken << qs(text);
        return l;
    };
    if (review.syntaxError && !review.syntaxError->empty()) add(*review.syntaxError, systemFont(11), color(P::danger()));
    if (!review.imports.empty()) {
        std::string joined;
        for (const auto& m : review.imports) joined += (joined.empty() ? "" : ", ") + m;
        add(T("Imports: %@", {joined}), systemFont(11), color(P::textSecondary()));
    }
    const auto [line, warns] = CodeReview::analysisLine(request, review);
    add(line, systemFont(11), warns ? color(P::warning()) : color(P::textSecondary()));
    for (const auto& e : review.evidence) {
        auto* l = add(e, systemFont(10.5, QFont::Normal, true), color(P::textTertiary()));
        // Shows about two lines of a piece of evidence and clips the rest; the spoken text keeps
        // all of it.
        l->setMaximumHeight(l->fontMetrics().lineSpacing() * 2 + 2);
    }
    if (review.hash) {
        const std::string digest = T("SHA-256 %@", {*review.hash});
        auto* l = new MiddleElidedLabel(qs(digest), box);
        l->setLook(systemFont(10, QFont::Normal, true), color(P::textTertiary()));
        v->addWidget(l);
        spoken << qs(digest);
    }
    // One element for a screen reader, in sentences: a text that ends its own sentence gets no second stop.
    QString name;
    // "Never automatic" followed by "Imports: math" is spoken as "Never automatic. Imports: math",
    // while a part that already ends in a full stop is followed by just a space.
    for (const QString& part : spoken) {
        if (!name.isEmpty()) name += name.endsWith(QLatin1Char('.')) ? QStringLiteral(" ") : QStringLiteral(". ");
        name += part;
    }
    box->setAccessibleName(name);
    DiduzUI::setAccessibleLeaf(*box, QAccessible::StaticText);
    return box;
}

// ---- ModifyInputSheet ----

ModifyInputSheet::ModifyInputSheet(const DiduzAgent::AgentApprovalRequest& request, QWidget* parent) : QDialog(parent) {
    setWindowTitle(qs(T("Modify the proposed change")));
    setFixedWidth(520);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 18, 18, 18);
    v->setSpacing(10);
    v->addWidget(plainLabel(T("Modify the proposed change"), systemFont(15, QFont::DemiBold), color(P::textPrimary()), true, this));
    v->addWidget(plainLabel(T("This is the input of “%@”. Edit it, then preview again: the new input is validated and shown "
                              "to you before anything is written.",
                              {request.commandTitle}),
                            tokenFont(DiduzUI::ZELK::Typeface::body), color(P::textSecondary()), true, this));
    editor_ = new QPlainTextEdit(this);
    editor_->setFont(tokenFont(DiduzUI::ZELK::Typeface::mono));
    editor_->setMinimumSize(460, 240);
    editor_->setPlainText(qs(request.input.text(true)));
    editor_->setAccessibleName(qs(T("Input of the command, as JSON")));
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 6px; }").arg(color(P::hairline()).name()));
    v->addWidget(editor_);
    problem_ = plainLabel({}, systemFont(11.5), color(P::danger()), true, this);
    // Hidden means that there is no problem: problem() reads this state, not the text.
    problem_->hide();
    v->addWidget(problem_);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(qs(T("Cancel")), this);
    auto* preview = smallButton(T("Preview Again"), this, true);
    // Preview is the dialog's default button. Cancel gives up auto-default so that it does not
    // become the default when it has the focus.
    preview->setDefault(true);
    preview->setAutoDefault(true);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(preview, &QPushButton::clicked, this, &ModifyInputSheet::previewAgain);
    buttons->addWidget(cancel);
    buttons->addWidget(preview);
    v->addLayout(buttons);
}

std::optional<std::string> ModifyInputSheet::problem() const {
    // isHidden() asks whether the label itself was hidden. isVisible() would also be false while
    // the sheet is not on screen, and a problem would go unreported.
    if (problem_->isHidden()) return std::nullopt;
    return problem_->text().toStdString();
}

// Checks only that the text is a JSON object and keeps it in result_; the card sends it on once
// the sheet has finished. A failed attempt leaves the sheet open with the user's text, so it can
// be corrected.
void ModifyInputSheet::previewAgain() {
    const std::string text = editor_->toPlainText().toStdString();
    try {
        // The command layer's parser caps nesting, so a hostile input cannot exhaust the stack.
        auto value = DiduzCommands::JSONValue::parse(text);
        // Text such as [1] or 5 parses but is not an object, so it falls through to the same
        // message as text that does not parse.
        if (value.isObject()) {
            result_ = std::move(value);
            accept();
            return;
        }
    } catch (const std::exception&) {
        // Not JSON: the same message as any other non-object.
    }
    problem_->setText(qs(T("This is not a JSON object.")));
    problem_->show();
}

// ---- ApprovalCard ----

ApprovalCard::ApprovalCard(const DiduzAgent::AgentApprovalRequest& request, ApprovalActions actions, QWidget* parent)
    : AICard(color(P::warning()), 12, parent), request_(request), actions_(std::move(actions)) {
    setObjectName("ai-approval-card");
    setAccessibleName(qs(T("Approval request: %@", {request.commandTitle})));
    auto* body = this->body();
    auto* title = new QHBoxLayout();
    title->setSpacing(6);
    const QIcon hand = symbolIcon("hand.raised.fill", color(P::warning()), 11);
    // Where the platform gives no icon for the symbol, the title stands without one instead of
    // keeping an empty gap.
    if (!hand.isNull()) {
        auto* icon = new QLabel(this);
        icon->setPixmap(hand.pixmap(11, 11));
        title->addWidget(icon);
    }
    title->addWidget(plainLabel(T("Approve this change?"), systemFont(12.5, QFont::DemiBold), color(P::textPrimary()), false, this));
    title->addStretch(1);
    if (request.modification >= 1) title->addWidget(new AIBadge(T("Modified"), std::nullopt, AIBadge::Tone::indigo, this));
    body->addLayout(title);
    auto* command = new QVBoxLayout();
    command->setSpacing(2);
    command->addWidget(plainLabel(request.commandTitle, systemFont(12, QFont::Medium), color(P::textPrimary()), true, this));
    command->addWidget(plainLabel(request.commandID, systemFont(10.5, QFont::Normal, true), color(P::textTertiary()), true, this));
    body->addLayout(command);
    if (!request.reasons.empty()) {
        std::string joined;
        for (const auto& r : request.reasons) joined += (joined.empty() ? "" : "; ") + r;
        body->addWidget(plainLabel(T("Why you are asked: %@", {joined}), systemFont(11), color(P::textSecondary()), true, this));
    }
    for (const auto& w : request.warnings)
        body->addWidget(symbolLabel("exclamationmark.triangle.fill", w, systemFont(11), color(P::warning()), this));
    if (request.code && !request.code->empty()) {
        auto* code = new CodeBlockView(T("Code to run"), *request.code, this);
        body->addWidget(code);
    }
    // The review has a wider condition than the code block above: a request whose risk is running
    // code gets it even when it carries no code text.
    if (request.code || request.risk == DiduzAgent::AgentToolRisk::executesCode) body->addWidget(codeReviewView(request, this));
    if (request.preview)
        body->addWidget(new ChangePreviewView(*request.preview, &showsAll_, this));
    else
        body->addWidget(symbolLabel("eye.slash", T("This command cannot be previewed. Its effect is not known before it runs."),
                                    systemFont(11), color(P::textSecondary()), this));

    // The holder has no layout yet. The buttons are made as its children here, and arrange()
    // places them.
    buttons_ = new QWidget(this);
    approve_ = smallButton(T("Approve"), buttons_, true);
    approve_->setObjectName("ai-approve");
    connect(approve_, &QPushButton::clicked, this, [this] { actions_.decide(DiduzAgent::AgentApprovalDecision::approve()); });
    // Approve for this run and Show on grid depend on the request and on the actions given, so the
    // code that measures and places buttons tests each pointer first.
    if (request.canApproveForRun) {
        approveForRun_ = smallButton(T("Approve for this run"), buttons_);
        setPlainToolTip(*approveForRun_, T("Also approves later calls of the same command on the same sheets, until this run ends."));
        connect(approveForRun_, &QPushButton::clicked, this,
                [this] { actions_.decide(DiduzAgent::AgentApprovalDecision::approveForRun()); });
    }
    if (actions_.showOnGrid) {
        showOnGrid_ = smallButton(T("Show on grid"), buttons_, false, "scope");
        setPlainToolTip(*showOnGrid_, T("Selects the target cells in the sheet. Nothing is written."));
        connect(showOnGrid_, &QPushButton::clicked, this, [this] { actions_.showOnGrid(); });
    }
    modify_ = smallButton(T("Modify…"), buttons_);
    setPlainToolTip(*modify_, T("Edit the proposed input. It is validated and previewed again before anything is written."));
    connect(modify_, &QPushButton::clicked, this, [this] { openModifySheet(); });
    reject_ = smallButton(T("Reject"), buttons_);
    reject_->setObjectName("ai-reject");
    reject_->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(color(P::danger()).name()));
    connect(reject_, &QPushButton::clicked, this, [this] { actions_.decide(DiduzAgent::AgentApprovalDecision::reject()); });
    body->addWidget(buttons_);
    // A first layout for an assumed width, so the buttons have their places before the card has
    // its size; resizeEvent() then arranges them for the real one.
    arrange(300);
}

// Picks the arrangement with the fewest lines that fits; the groups measured here must match the
// ones arrange() builds. An absent button has width 0 and takes no spacing. With widths 70, 0, 90,
// 70 and 60 and spacing 6, one line needs 308. At width 300 the second arrangement is chosen, as
// its wider line needs 166. At 150 it is the third, which needs 136, and at 130 the fourth.
int ApprovalCard::arrangement(int width, int approve, int approveForRun, int showOnGrid, int modify, int reject, int spacing) {
    auto row = [spacing](std::initializer_list<int> widths) {
        int sum = 0, n = 0;
        for (int w : widths)
            if (w > 0) {
                sum += w;
                ++n;
            }
        return sum + spacing * std::max(0, n - 1);
    };
    if (row({approve, approveForRun, showOnGrid, modify, reject}) <= width) return 1;
    if (std::max(row({approve, approveForRun, reject}), row({modify, showOnGrid})) <= width) return 2;
    if (std::max({row({approve, reject}), approveForRun, modify, showOnGrid}) <= width) return 3;
    return 4;
}

// The layout's own minimum follows the current arrangement, and a single row of buttons would keep
// the card from shrinking to the width at which it is arranged anew. The width is therefore
// lowered to what the buttons need at their narrowest: with Approve 70, Reject 60 and no button
// wider than 136, that is 136 plus 24, so 160.
QSize ApprovalCard::minimumSizeHint() const {
    const QSize hint = AICard::minimumSizeHint();
    int widest = 0;
    for (const QPushButton* b : {approve_, approveForRun_, showOnGrid_, modify_, reject_})
        if (b) widest = std::max(widest, b->sizeHint().width());
    // Approve and Reject share the narrowest arrangement's first line.
    const int buttons = std::max(widest, approve_->sizeHint().width() + 6 + reject_->sizeHint().width()) + 24;
    // The smaller of the two widths, so this can lower the card's own hint but not raise it.
    return {std::min(hint.width(), buttons), hint.height()};
}

void ApprovalCard::resizeEvent(QResizeEvent* event) {
    AICard::resizeEvent(event);
    // The 24 is the part of the card's width that the buttons do not get; minimumSizeHint() adds
    // the same amount, and the two must stay equal.
    arrange(event->size().width() - 24);
}

void ApprovalCard::arrange(int width) {
    auto w = [](QPushButton* b) { return b ? b->sizeHint().width() : 0; };
    const int chosen = arrangement(width, w(approve_), w(approveForRun_), w(showOnGrid_), w(modify_), w(reject_));
    // Most steps of a resize keep the same arrangement, and then the layout is left alone.
    if (chosen == arrangement_) return;
    arrangement_ = chosen;
    // A widget holds one layout at a time, so the old one must go before a new one is set.
    // Deleting a layout also deletes the lines nested in it but not the buttons, which belong to
    // buttons_ and are placed again below.
    delete buttons_->layout();
    auto line = [](std::initializer_list<QPushButton*> buttons, bool stretch) {
        auto* h = new QHBoxLayout();
        h->setSpacing(6);
        for (auto* b : buttons)
            if (b) h->addWidget(b);
        if (stretch) h->addStretch(1);
        return h;
    };
    auto* v = new QVBoxLayout(buttons_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    switch (chosen) {
    case 1: {
        // The stretch comes after the approving buttons, so the others are pushed to the right
        // edge.
        auto* h = line({approve_, approveForRun_}, true);
        for (auto* b : {showOnGrid_, modify_, reject_})
            if (b) h->addWidget(b);
        v->addLayout(h);
        break;
    }
    case 2:
        v->addLayout(line({approve_, approveForRun_, reject_}, true));
        v->addLayout(line({modify_, showOnGrid_}, true));
        break;
    case 3:
        v->addLayout(line({approve_, reject_}, true));
        for (auto* b : {approveForRun_, modify_, showOnGrid_})
            if (b) v->addWidget(b, 0, Qt::AlignLeft);
        break;
    // The narrowest case: one button to a line, with Reject last.
    default:
        for (auto* b : {approve_, approveForRun_, modify_, showOnGrid_, reject_})
            if (b) v->addWidget(b, 0, Qt::AlignLeft);
    }
}

// Opens the sheet or returns the one already open, so a card has one at a time. open() returns at
// once, and the outcome arrives through the finished signal.
ModifyInputSheet* ApprovalCard::openModifySheet() {
    if (sheet_) return sheet_;
    sheet_ = new ModifyInputSheet(request_, window());
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->setWindowModality(Qt::WindowModal);
    QPointer<ApprovalCard> self(this);
    connect(sheet_, &QDialog::finished, this, [self, sheet = sheet_.data()](int) {
        if (!self) return;
        // The sheet is closed first; only an accepted object is sent.
        auto value = sheet->result();
        // The input is taken while the sheet still exists, and sheet_ is cleared before the
        // decision goes out. Deciding can remove the request and this card with it, so nothing may
        // touch the card after that call.
        self->sheet_ = nullptr;
        // Cancelling leaves no value. No decision is sent then, and the request goes on waiting
        // for an answer.
        if (value) self->actions_.decide(DiduzAgent::AgentApprovalDecision::modify(std::move(*value)));
    });
    sheet_->open();
    return sheet_;
}

}  // namespace FeatureAI::Views
