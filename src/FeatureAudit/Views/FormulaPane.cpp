/*
 * Builds a scrolling pane that explains the active cell: its value, its coloured formula, the
 * source of an error, the evaluation steps, a comparison with its neighbours, and links to the
 * cells it reads and is read by. Session notifications are gathered into one queued refresh(),
 * which makes a FormulaInsight when the cell or the content has changed and then calls rebuild().
 * rebuild() discards the whole widget tree and makes it again from insight_, so nothing on screen
 * is updated in place. State that must outlast a rebuild, such as key_, calculating_ and
 * showAllSteps_, therefore lives in the pane. The session is held weakly, and each click handler
 * locks it again before use.
 */
#include "FeatureAudit/Views/FormulaPane.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzUI/Design/Tokens.hpp"
#include "DiduzUI/Views/AccessibleRoles.hpp"
#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/SelectableText.hpp"
#include "FeatureAudit/Support/AuditLocalization.hpp"
#include "FeatureAudit/Support/CurrentValues.hpp"
#include "FeatureAudit/Support/SessionRegistry.hpp"
#include "FeatureAudit/Views/PaneKit.hpp"

namespace FeatureAudit {

namespace P = DiduzUI::ZELK::Palette;
using Kind = Audit::FormulaHighlighter::TokenKind;

namespace {

// The alpha goes first, as in #AARRGGBB, so a translucent tint stays translucent in a style sheet;
// plain name() would drop it and paint the tint solid.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

// The arrow between the cells of an error's chain: drawn, not a label, so that a screen reader reads the
// chain as its cells alone.
class ChainArrow : public QWidget {
  public:
    // The size is measured after setFont, since fontMetrics() follows the widget's current font.
    // Measured earlier, the box would fit the default font and not the bold 8 point one that
    // paintEvent draws with.
    explicit ChainArrow(QWidget* parent) : QWidget(parent) {
        QFont f = font();
        f.setPointSizeF(8);
        f.setBold(true);
        setFont(f);
        setFixedSize(fontMetrics().horizontalAdvance(glyph()) + 2, fontMetrics().height());
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(qcolor(P::textTertiary()));
        p.drawText(rect(), Qt::AlignCenter, glyph());
    }

  private:
    static QString glyph() { return QStringLiteral("\u2190"); }
};

// Makes the wrapping label used throughout the pane. The parent may be null when the caller hands
// the label on, as section() does with its trailing text. Size, weight and family go through QFont
// while the style sheet carries only the colour, so a caller that sets its own style sheet
// replaces the colour given here.
QLabel* text(const std::string& s, double size, const DiduzUI::DynamicColor& color, QWidget* parent, bool bold = false,
             bool mono = false) {
    auto* l = new QLabel(qs(s), parent);
    // Formula text breaks after its separators and operators, so that a long one wraps to the pane's width
    // instead of widening it.
    if (mono) DiduzUI::setFormulaText(*l, qs(s));
    QFont f = l->font();
    f.setPointSizeF(size);
    f.setBold(bold);
    if (mono) f.setFamily(QStringLiteral("DejaVu Sans Mono"));
    l->setFont(f);
    l->setWordWrap(true);
    // Cell values and formulas are arbitrary text. Without this the label would guess the format,
    // and a value such as <b>x</b> would be shown as bold markup instead of as typed.
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(qcolor(color))));
    return l;
}

// Gives the colour of a token by its kind. References don't come through here from colored(),
// which gives them a colour by index; kinds without a case of their own take the primary text
// colour.
const DiduzUI::DynamicColor& colorOf(Kind k) {
    switch (k) {
    case Kind::function: return P::accentSecondary();
    case Kind::string: return P::success();
    case Kind::operator_:
    case Kind::punctuation: return P::textSecondary();
    case Kind::error: return P::danger();
    case Kind::name: return P::accent();
    case Kind::boolean: return P::warning();
    default: return P::textPrimary();
    }
}

// The seven colours of referenced ranges.
QColor referenceColor(std::int64_t index) {
    static const std::uint32_t colors[] = {0x0891B2, 0xD9480F, 0x7048E8, 0x2F9E44, 0xC2255C, 0x1971C2, 0xE67700};
    // The second modulo keeps the index in 0 to 6 for negative input too, where % alone gives a
    // negative result: 8 becomes 1, and -1 becomes -1 + 7 = 6. Equal indexes get equal colours,
    // and the eighth range shares the first one's.
    return QColor::fromRgb(colors[((index % 7) + 7) % 7]);
}

// A kit section whose content the caller appends to its layout; the trailing text, where given, is read by
// `trailingName` where that says more than the text alone.
QWidget* section(QWidget* parent, const std::string& title, const char* id, const std::string& trailing = {},
                 const std::string& trailingName = {}) {
    // The label is made without a parent because the section that will hold it doesn't exist yet;
    // paneSection receives it. With no trailing text there is no label at all, and trailingName is
    // then ignored.
    QLabel* after = trailing.empty() ? nullptr : text(trailing, 10.5, P::textTertiary(), nullptr);
    if (after && !trailingName.empty()) after->setAccessibleName(qs(trailingName));
    QWidget* w = paneSection(title, after, nullptr, parent);
    w->setObjectName(QString::fromLatin1(id));
    return w;
}

QWidget* divider(QWidget* parent) { return paneDivider(parent); }

}  // namespace

// Turns the highlighter's spans into rich text. The output is joined from the spans' own texts,
// and the formula argument is used only when there are no spans, so the spans have to cover the
// whole formula in order: a gap between them would be missing on screen.
QString FormulaPane::colored(const std::string& formula, const std::vector<Audit::FormulaHighlighter::Span>& spans) {
    if (spans.empty()) return qs(formula).toHtmlEscaped();
    QString out;
    for (const auto& s : spans) {
        // A reference without a colour index falls back to the first colour of the table.
        const QColor c = s.kind == Kind::reference ? referenceColor(s.colorIndex.value_or(0)) : qcolor(colorOf(s.kind));
        // Escaping comes before the marks and tags are added, so an operator such as < is shown as
        // a character and can't open a tag.
        QString piece = qs(s.text).toHtmlEscaped();
        // The layout would break after a sheet's "!"; a reference stays on one line.
        if (s.kind == Kind::reference) piece.replace(QStringLiteral("!"), QStringLiteral("!") + QChar(DiduzUI::keepTogether));
        out += QStringLiteral("<span style=\"color:%1;%2\">%3</span>")
                   .arg(c.name(), s.kind == Kind::function ? QStringLiteral("font-weight:600;") : QString(), piece);
        // A long formula wraps after its separators and operators (a zero-width space marks the place).
        if (s.kind == Kind::punctuation || s.kind == Kind::operator_) out += QChar(DiduzUI::breakPoint);
    }
    // Spaces keep their width (a text in quotes shows as typed), may break a long line and are copied as
    // spaces.
    return QStringLiteral("<div style=\"white-space:pre-wrap\">") + out + QStringLiteral("</div>");
}

// Writes one side of a diff: the equal tokens plus those of the kind asked for, leaving the other
// kind out. With equal tokens * and 2, added C5 and removed B5, showing added gives =C5*2 and
// showing removed gives =B5*2. The equals sign is written here, so the segments are expected to
// start after it.
QString FormulaPane::coloredDiff(const Audit::FormulaDiff& diff, Audit::FormulaDiff::Kind showing) {
    using K = Audit::FormulaDiff::Kind;
    const QString secondary = qcolor(P::textSecondary()).name();
    // Tokens found only in this cell are marked in the danger colour, those only in the copied
    // formula in the success colour. The underline repeats the mark for readers who can't tell the
    // two apart.
    const QColor mark = qcolor(showing == K::added ? P::danger() : P::success());
    QString out = QStringLiteral("<span style=\"color:%1\">=</span>").arg(secondary);
    for (const auto& seg : diff.segments) {
        const QString token = qs(seg.token).toHtmlEscaped();
        if (seg.kind == K::equal) out += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(secondary, token);
        else if (seg.kind == showing)
            out += QStringLiteral("<span style=\"color:%1; background-color:%2; text-decoration:underline\">%3</span>")
                       .arg(mark.name(), QColor(mark.red(), mark.green(), mark.blue(), 36).name(QColor::HexArgb), token);
        else continue;
        // Reached only for tokens that were written: the continue above skips this as well, so an
        // omitted token leaves no stray break point behind.
        out += QChar(DiduzUI::breakPoint);
    }
    return out;
}

FormulaPane::FormulaPane(DiduzUI::WorkbookSession& session, QWidget* parent)
    : QScrollArea(parent), session_(session.weak_from_this()) {
    setObjectName(QStringLiteral("formula-pane"));
    // The content follows the viewport's width. Word wrapping depends on this, as there is no
    // horizontal scroll bar to reach anything wider.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // long texts wrap to the pane's width
    // However many notifications arrive before control returns to the event loop, one refresh
    // runs. The delay also means that a link whose click changes the session finishes its handler
    // before rebuild() deletes the link. The timer is bound to this pane, so a pending refresh is
    // dropped if the pane is destroyed first.
    watch_ = session.addListener([this] {
        if (queued_) return;
        queued_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before refresh(), so that a notification raised during the refresh queues
            // another one instead of being lost.
            queued_ = false;
            refresh();
        });
    });
    refresh();
}

// Brings insight_ in line with the active cell. If the values can't be had yet, the previous
// insight and its key stay and calculating_ is set; the pane is still rebuilt, to show that state,
// and the next notification tries again.
void FormulaPane::refresh() {
    auto s = session_.lock();
    if (!s) return;
    SessionRegistry::shared().note(*s);
    const auto active = s->selection().active;
    // Identifies what the insight was made from: sheet id, row, column and content revision, for
    // example 3|4|1|27. The separators keep row 1, column 12 apart from row 11, column 2.
    const std::string key = std::to_string(s->sheet().id()) + "|" + std::to_string(active.row) + "|" +
                            std::to_string(active.col) + "|" + std::to_string(s->contentRevision.get());
    // A matching key alone isn't enough to skip the work: after a failed attempt calculating_ is
    // still set, and the pane has to be rebuilt to drop its pill even if the user has gone back to
    // the cell already shown.
    if (key == key_ && insight_ && !calculating_) return;
    auto made = withCurrentValues(*s, [&] { return FormulaInsight::make(s->engine(), s->sheetIndex(), active, s->syntax()); });
    calculating_ = !made;
    // The insight and its key change together. Storing the key after a failed attempt would label
    // the old cell's insight as the new one's.
    if (made) {
        insight_ = std::move(*made);
        key_ = key;
        ++builds_;
    }
    rebuild();
}

// All the links of the pane end here. If the session is gone, the click does nothing.
void FormulaPane::jump(std::int64_t sheet, const DiduzCore::RangeRef& range) {
    if (auto s = session_.lock()) Navigator::reveal(*s, sheet, range);
}

// Needs insight_ to be set, since it is dereferenced unchecked; rebuild() returns before this call
// when there is none.
QWidget* FormulaPane::header(QWidget* parent) {
    auto s = session_.lock();
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    const auto& in = *insight_;
    const std::string address = in.cell.a1();
    row->addWidget(text(address, 15, P::textPrimary(), w, true, true));
    if (in.isSpill) row->addWidget(pill(T("Spilled"), P::accentSecondary(), w));
    // Shown when the last refresh got no values: the address and the sections below then still
    // belong to the last insight that could be made.
    if (calculating_) row->addWidget(pill(T("Calculating…"), P::textSecondary(), w));
    row->addStretch(1);
    const std::string shown = s ? displayText(*s, in.sheet, in.cell) : std::string();
    // A long value wraps beside the address rather than widen the pane.
    auto* value = text(shown, 13, in.value.isError() ? P::danger() : P::textPrimary(), w, true);
    DiduzUI::setFormulaText(*value, qs(shown));
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value->setObjectName(QStringLiteral("formula-value"));
    row->addWidget(value, 1);
    w->setAccessibleName(qs(T("Cell %@, value %@", {address, shown})));
    return w;
}

// Lists precedents or dependents as buttons. The heading counts the whole list while at most 60
// rows are made: for 200 links it says 200, shows 60 and adds "+140 more". An empty list shows its
// message and returns before the footer.
QWidget* FormulaPane::links(QWidget* parent, const std::string& title, const std::vector<FormulaInsight::Link>& list,
                            const std::string& empty, const char* id, const std::string& footer) {
    QWidget* w = section(parent, title, id, list.empty() ? std::string() : std::to_string(list.size()));
    // The cast is unchecked, here and in the other sections: it relies on paneSection giving its
    // widget a QVBoxLayout.
    auto* col = static_cast<QVBoxLayout*>(w->layout());
    if (list.empty()) {
        col->addWidget(text(empty, 12, P::textTertiary(), w));
        return w;
    }
    for (std::size_t i = 0; i < list.size() && i < 60; ++i) {
        const auto& l = list[i];
        auto* b = new RowButton(qs(l.address + (l.formula ? "  \u0192" : "") + "    " + l.preview), false, w);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(qs(l.formula.value_or(l.preview)));
        b->setAccessibleName(qs(T("Go to %@", {l.address}) + ", " + l.preview));
        // Sheet and range are copied into the handler. A reference to the list's entry would
        // dangle, as the list belongs to insight_, which a refresh replaces.
        connect(b, &QPushButton::clicked, this, [this, sheet = l.sheet, range = l.range] { jump(sheet, range); });
        col->addWidget(b);
    }
    if (list.size() > 60) col->addWidget(text(T("+%d more", {static_cast<long long>(list.size() - 60)}), 11, P::textTertiary(), w));
    if (!footer.empty()) col->addWidget(text(footer, 11, P::textTertiary(), w));
    return w;
}

// Shows the error and its summary, a card for each cause with links to the cells involved, the
// chain of cells the error came through, and a suggestion. Causes, chain and suggestion are each
// left out when the explanation has none.
QWidget* FormulaPane::errorSection(QWidget* inner, const Audit::ErrorExplanation& e) {
    QWidget* w = section(inner, T("Error"), "formula-error");
    auto* c = static_cast<QVBoxLayout*>(w->layout());
    auto* row = new QHBoxLayout();
    row->addWidget(text(std::string(DiduzCore::toString(e.error)), 12.5, P::danger(), w, true, true));
    row->addWidget(text(e.summary, 12, P::textPrimary(), w), 1);
    c->addLayout(row);
    for (const auto& cause : e.causes) {
        auto* card = new QWidget(w);
        card->setAttribute(Qt::WA_StyledBackground);
        card->setObjectName(QStringLiteral("formula-cause"));
        card->setStyleSheet(QStringLiteral("#formula-cause { background: %1; border-radius: 8px; }").arg(css(qcolor(P::danger(), 0.07))));
        auto* cc = new QVBoxLayout(card);
        cc->setContentsMargins(8, 8, 8, 8);
        cc->addWidget(text(cause.expression, 11.5, P::textPrimary(), card, false, true));
        // Its explanation may quote a long part of the formula, which wraps as the formula does.
        auto* detail = text(cause.detail, 12, P::textSecondary(), card);
        DiduzUI::setFormulaText(*detail, qs(cause.detail), 24);
        cc->addWidget(detail);
        if (!cause.cells.empty()) {
            auto* cells = new QWidget(card);
            auto* flow = new DiduzUI::FlowLayout(4, cells);
            // The references are texts, resolved against the session only on a click; one that no
            // longer parses then leads nowhere. Each handler holds its own copy of the text.
            for (const auto& ref : cause.cells)
                flow->addWidget(refLink(ref, {}, [this, ref] {
                    if (auto s = session_.lock())
                        if (auto t = Navigator::parse(ref, *s)) jump(t->sheet, t->range);
                }, cells));
            cc->addWidget(cells);
        }
        c->addWidget(card);
    }
    // A chain of one cell has nothing to connect, so it is left out. Three cells give three links
    // with two arrows between them.
    if (e.chain.size() >= 2) {
        c->addWidget(text(T("The error comes from"), 11.5, P::textSecondary(), w));
        auto* chain = new QWidget(w);
        auto* flow = new DiduzUI::FlowLayout(4, chain);
        for (std::size_t i = 0; i < e.chain.size(); ++i) {
            if (i > 0) flow->addWidget(new ChainArrow(chain));
            const std::string ref = e.chain[i];
            flow->addWidget(refLink(ref, {}, [this, ref] {
                if (auto s = session_.lock())
                    if (auto t = Navigator::parse(ref, *s)) jump(t->sheet, t->range);
            }, chain));
        }
        c->addWidget(chain);
    }
    if (!e.suggestion.empty()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        auto* bulb = new QLabel(w);
        bulb->setPixmap(auditIcon("lightbulb").pixmap(12, 12));
        row->addWidget(bulb, 0, Qt::AlignTop);
        row->addWidget(text(e.suggestion, 12, P::textPrimary(), w), 1);
        c->addLayout(row);
    }
    return w;
}

// Lists the evaluation steps, one row each, with number, expression, result, the references read
// and an optional note. The heading shows the bare count, while its accessible name says it in
// words.
QWidget* FormulaPane::stepsSection(QWidget* inner, const Audit::FormulaExplanation& x) {
    const auto& steps = x.steps;
    QWidget* w = section(inner, T("Step-by-step evaluation"), "formula-steps", std::to_string(steps.size()),
                         T("%d steps", {static_cast<long long>(steps.size())}));
    auto* c = static_cast<QVBoxLayout*>(w->layout());
    // Up to 12 steps are shown in full. With 30 steps, 12 rows are made until the toggle sets
    // showAllSteps_, then all 30.
    const std::size_t shown = showAllSteps_ || steps.size() <= 12 ? steps.size() : 12;
    for (std::size_t i = 0; i < shown; ++i) {
        const auto& st = steps[i];
        // Compared with the last step of the whole list and not with the last row shown, so only
        // the final result is highlighted. A collapsed list of 30 distinct steps has no
        // highlighted row.
        const bool last = st.index == steps.back().index;
        // A group whose children on the bus are its texts and chips: the drawn badge and arrow are left out.
        auto* row = new QFrame(w);
        setAccessibleRole(row, QAccessible::Grouping);
        row->setObjectName(last ? QStringLiteral("formula-step-last") : QStringLiteral("formula-step"));
        auto* r = new QHBoxLayout(row);
        r->setContentsMargins(0, 5, 0, 5);
        auto* badge = text(std::to_string(st.index), 10, last ? P::surface() : P::textSecondary(), row, true);
        badge->setFixedSize(20, 18);
        badge->setAlignment(Qt::AlignCenter);
        // This replaces the style sheet that text() set, so it has to name the text colour again
        // as well as the background.
        badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 5px;")
                                 .arg(css(qcolor(last ? P::accent() : P::surfaceRaised())),
                                      css(last ? QColor(Qt::white) : qcolor(P::textSecondary()))));
        // The row's name says the step's number: the badge only draws it.
        DiduzUI::hideFromAccessibility(*badge);
        r->addWidget(badge, 0, Qt::AlignTop);
        auto* body = new QVBoxLayout();
        body->setSpacing(3);
        body->addWidget(text(st.expression, 11.5, P::textPrimary(), row, false, true));
        // An array's values break after their separators, so that a long one wraps within the pane.
        auto* value = text("\u21B3 " + st.value.display, 12, st.value.isError() ? P::danger() : P::textPrimary(), row, true);
        DiduzUI::setFormulaText(*value, qs("\u21B3 " + st.value.display));
        // The arrow only points at the value: a screen reader hears the value alone.
        value->setAccessibleName(qs(st.value.display));
        body->addWidget(value);
        if (!st.references.empty()) {
            // The chips are the row's own children, so that no unnamed container lies between them and it.
            auto* flow = new DiduzUI::FlowLayout(4);
            body->addLayout(flow);
            // At most eight chips are made for a step; further references are left out without a
            // note.
            for (std::size_t k = 0; k < st.references.size() && k < 8; ++k) {
                const auto ref = st.references[k];
                flow->addWidget(refLink(
                    ref.range.a1(), ref.address + " = " + ref.value.display,
                    [this, ref] {
                        // The sheet is looked up by name at the time of the click, so the link
                        // still finds it after sheets have been reordered and does nothing if the
                        // name no longer exists.
                        auto s = session_.lock();
                        if (!s) return;
                        if (auto idx = s->workbook().sheetIndex(std::string_view(ref.sheet)))
                            jump(*idx, ref.range);
                    },
                    row));
            }
        }
        if (st.note) body->addWidget(text(*st.note, 11, P::textSecondary(), row));
        r->addLayout(body, 1);
        row->setAccessibleName(qs(T("Step %d: %@ gives %@", {static_cast<long long>(st.index), st.expression, st.value.display})));
        c->addWidget(row);
    }
    if (steps.size() > 12) {
        auto* toggle = new QPushButton(qs(showAllSteps_ ? T("Show fewer steps")
                                                        : T("Show all %d steps", {static_cast<long long>(steps.size())})),
                                       w);
        toggle->setObjectName(QStringLiteral("formula-steps-toggle"));
        toggle->setFlat(true);
        connect(toggle, &QPushButton::clicked, this, [this] {
            // The choice is kept by the pane and isn't reset when another cell becomes active, so
            // a list once expanded stays so for the next formula.
            showAllSteps_ = !showAllSteps_;
            // rebuild() deletes the current content, including this button, whose clicked signal
            // is still being delivered. The zero timer lets the handler return first.
            QTimer::singleShot(0, this, [this] { rebuild(); });
        });
        c->addWidget(toggle);
    }
    // Independent of the toggle: the explanation itself was cut short, so even the expanded list
    // doesn't hold every step.
    if (x.isTruncated) c->addWidget(inlineNote(Tone::info, T("The formula has more steps than can be listed."), w));
    return w;
}

// Makes one card for each neighbour compared. A neighbour with the same pattern gets only the
// heading row; a different one also gets both formulas and a summary of the difference.
QWidget* FormulaPane::comparisonSection(QWidget* inner, const FormulaInsight& in) {
    QWidget* w = section(inner, T("Compared with neighbours"), "formula-compare");
    auto* c = static_cast<QVBoxLayout*>(w->layout());
    for (const auto& cmp : in.comparisons) {
        const bool same = cmp.isCopy();
        auto* card = new QWidget(w);
        card->setAttribute(Qt::WA_StyledBackground);
        card->setObjectName(QStringLiteral("formula-comparison"));
        card->setStyleSheet(QStringLiteral("#formula-comparison { background: %1; border-radius: 8px; }")
                                .arg(css(qcolor(P::surfaceRaised()))));
        auto* cc = new QVBoxLayout(card);
        cc->setContentsMargins(8, 8, 8, 8);
        auto* row = new QHBoxLayout();
        row->addWidget(text(T(cmp.side == FormulaInsight::Side::left ? "Cell to the left" : "Cell above"), 12, P::textPrimary(), card, true));
        row->addWidget(refLink(cmp.neighbour.a1(), {}, [this, n = cmp.neighbour] {
            if (auto s = session_.lock()) jump(s->sheetIndex(), DiduzCore::RangeRef(n));
        }, card));
        row->addStretch();
        row->addWidget(text(T(same ? "Same pattern" : "Different"), 11.5, same ? P::success() : P::warning(), card));
        cc->addLayout(row);
        if (!same) {
            // Captures by reference, which is sound because it is called only within this pass of
            // the loop and isn't stored.
            auto diffLine = [&](const std::string& caption, const QString& rich) {
                auto* line = new QHBoxLayout();
                line->setSpacing(6);
                auto* l = text(caption, 11, P::textTertiary(), card);
                // A fixed caption width makes the two formulas start at the same place, one above
                // the other, so that their differences line up.
                l->setFixedWidth(62);
                line->addWidget(l, 0, Qt::AlignTop);
                auto* f = new QLabel(rich, card);
                f->setTextFormat(Qt::RichText);
                // Read out as the formula it shows, without the marks that let it wrap.
                f->setAccessibleName(DiduzUI::withoutBreakPoints(QTextDocumentFragment::fromHtml(rich).toPlainText()));
                f->setWordWrap(true);
                f->setStyleSheet(QStringLiteral("font-family: 'DejaVu Sans Mono'; background: transparent;"));
                line->addWidget(f, 1);
                cc->addLayout(line);
            };
            // Both lines come from the same diff: the first drops the removed tokens and gives
            // this cell's formula, the second drops the added ones and gives what copying the
            // neighbour would have put here.
            diffLine(T("This cell"), coloredDiff(cmp.diff, Audit::FormulaDiff::Kind::added));
            diffLine(T("If copied"), coloredDiff(cmp.diff, Audit::FormulaDiff::Kind::removed));
            cc->addWidget(text(cmp.diff.summary(), 11, P::textTertiary(), card, false, true));
        }
        c->addWidget(card);
    }
    return w;
}

// Replaces the pane's whole content from insight_. It must not run directly inside a signal of a
// widget in the pane, since setWidget deletes the old content; callers here reach it from a timer
// or from the constructor.
void FormulaPane::rebuild() {
    // Has no parent until setWidget takes ownership, so every way out of this method has to pass
    // it on, as the early return does.
    auto* inner = new QWidget();
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 8, 0, 8);
    col->setSpacing(4);
    // Happens only until the first insight has been made; later failures keep the old one, and the
    // header marks it instead.
    if (!insight_) {
        col->addWidget(paneEmpty("function", T("Calculating…"), {}, true));
        setWidget(inner);
        return;
    }
    const auto& in = *insight_;
    col->addWidget(header(inner));
    if (in.inconsistency) {
        QWidget* note = inlineNote(Tone::warning, *in.inconsistency, inner);
        note->setObjectName(QStringLiteral("formula-inconsistent"));
        col->addWidget(note);
    }
    // Shared by both branches below, so the error follows the formula where there is one and the
    // header where there isn't. It dereferences in.error, so callers test that first. The explicit
    // this-> is needed because the lambda hides the method of the same name.
    auto errorSection = [&] {
        col->addWidget(divider(inner));
        col->addWidget(this->errorSection(inner, *in.error));
    };
    if (in.formula) {
        col->addWidget(divider(inner));
        QWidget* f = section(inner, T("Formula"), "formula-section");
        auto* fc = static_cast<QVBoxLayout*>(f->layout());
        auto* formula = new QLabel(colored(*in.formula, in.spans), f);
        formula->setObjectName(QStringLiteral("formula-text"));
        formula->setTextFormat(Qt::RichText);
        formula->setWordWrap(true);
        formula->setAccessibleName(qs(T("Formula %@", {*in.formula})));
        formula->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        DiduzUI::copyAsWritten(*formula);
        formula->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; padding: 8px; font-family: 'DejaVu Sans Mono';"
                                              " font-size: 12.5pt;")
                                   .arg(css(qcolor(P::surfaceRaised()))));
        fc->addWidget(formula);
        if (in.explanation && !in.explanation->description.empty()) {
            auto* d = text(in.explanation->description, 12, P::textSecondary(), f);
            // Prose: only the formulas it quotes break inside, its own words stay whole.
            DiduzUI::setFormulaText(*d, qs(in.explanation->description), 24);
            d->setObjectName(QStringLiteral("formula-description"));
            d->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            fc->addWidget(d);
        }
        col->addWidget(f);
        if (in.error) errorSection();
        if (in.explanation && !in.explanation->steps.empty()) {
            col->addWidget(divider(inner));
            col->addWidget(stepsSection(inner, *in.explanation));
        }
        if (!in.comparisons.empty()) {
            col->addWidget(divider(inner));
            col->addWidget(comparisonSection(inner, in));
        }
    } else {
        if (in.error) errorSection();
        col->addWidget(divider(inner));
        col->addWidget(paneEmpty("function", T(in.value.isBlank() ? "Empty cell" : "This cell holds a typed value"),
                                 T("Select a cell with a formula to see how it is evaluated, step by step."), true));
    }
    col->addWidget(divider(inner));
    col->addWidget(links(inner, T("Precedents"), in.precedents,
                         T(in.formula ? "This formula reads no cell." : "A typed value reads no other cell."),
                         "formula-precedents", {}));
    col->addWidget(divider(inner));
    // The 200 is fixed in this text and not taken from the list, so it has to change together with
    // the limit behind dependentsTruncated. It is separate from the 60 rows that links() shows.
    col->addWidget(links(inner, T("Dependents"), in.dependents, T("No formula reads this cell."), "formula-dependents",
                         in.dependentsTruncated ? T("Only the first %d are listed.", {200LL}) : std::string()));
    col->addWidget(divider(inner));
    QWidget* graph = section(inner, T("Graph"), "formula-graph");
    auto* open = new QPushButton(auditIcon("point.3.connected.trianglepath.dotted"), qs(T("Open Dependency Graph")), graph);
    open->setObjectName(QStringLiteral("formula-open-graph"));
    // The button only records the wanted pane in the session and invalidates it; nothing is opened
    // from here.
    connect(open, &QPushButton::clicked, this, [this] {
        if (auto s = session_.lock()) {
            s->studioPane.set(std::string("dependencies"));
            s->invalidate(false);
        }
    });
    graph->layout()->addWidget(open);
    col->addWidget(graph);
    // Takes up the spare height, so that short content stays at the top instead of being spread
    // over the viewport.
    col->addStretch(1);
    // Done last, when the layout is complete: a scroll area needs its widget's layout to exist
    // before the widget is set. This call also deletes the previous content.
    setWidget(inner);
}

}  // namespace FeatureAudit
