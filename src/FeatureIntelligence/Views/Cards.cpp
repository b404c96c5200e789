/*
 * Turns the values of an assistant run into Qt widget trees: one builder per kind of result, plus
 * the availability banner and the error card. Each builder puts its content under the given parent
 * and returns the outermost widget, with no state kept between calls. A card is filled from top to
 * bottom, mostly through the shared row, code box and number disc helpers, and its parts are then
 * read out as one text through labelCard. Buttons do no work themselves: they call the function
 * objects passed in, and an empty one makes the click do nothing. Object names are built from ids,
 * codes and priorities, so these must differ among sibling cards for a lookup by name to find the
 * right one.
 */
#include "FeatureIntelligence/Views/Cards.hpp"

#include <algorithm>
#include <vector>

#include <QHBoxLayout>
#include <QLayout>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>

#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/FlowLayout.hpp"
#include "DiduzUI/Views/SidewaysScroll.hpp"
#include "FeatureIntelligence/Localization.hpp"
#include "FeatureIntelligence/Views/Components.hpp"

namespace FeatureIntelligence::Views {

namespace P = DiduzUI::ZELK::Palette;
namespace Type = DiduzUI::ZELK::Typeface;
namespace DI = DiduzIntelligence;
namespace Texts = AssistantTexts;

namespace {

// Adds the new layout to `into` before returning it, so `into` owns it and the caller must not
// delete it. The margins are zeroed because the surrounding card or view already sets its own
// padding; nested default margins would indent the row.
QHBoxLayout* row(QWidget* parent, QBoxLayout* into, int spacing) {
    auto* h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(spacing);
    into->addLayout(h);
    (void)parent;
    return h;
}

// A card's buttons side by side while they fit whole, the later ones on a line of their own when the card
// is too narrow, so that a label such as "Insert in AF21" is never cut beside its Copy button.
DiduzUI::FlowLayout* buttonRow(QBoxLayout* into, int spacing) {
    // The layout belongs to `into` once it is added. Callers add the main button first, so that
    // one keeps the first line when the others have to move down.
    auto* row = new DiduzUI::FlowLayout(spacing);
    into->addLayout(row);
    return row;
}

// The horizontal Maximum policy keeps the button at the width of its icon and text. With a growing
// policy it would stretch over the free room in its row.
QPushButton* smallButton(const std::string& text, std::string_view symbol, const std::string& id, QWidget* parent) {
    auto* b = new QPushButton(qs(text), parent);
    b->setObjectName(qs(id));
    b->setIcon(symbolIcon(symbol, qcolor(P::textPrimary()), 12));
    b->setFont(typeface(11.5));
    b->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return b;
}

// A box of monospaced text on the pane's surface with a hairline border.
QFrame* codeBox(const std::string& text, const QFont& f, bool wrap, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName("code-box");
    // The rule is bound to the object name because QLabel is itself a QFrame: a bare QFrame
    // selector would also draw the border and background around the text inside the box.
    box->setStyleSheet(QStringLiteral("QFrame#code-box { background: %1; border: 1px solid %2; border-radius: 6px; }")
                           .arg(qcolor(P::surface()).name(), qcolor(P::hairline()).name()));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(8, 6, 8, 6);
    // The two modes differ in how a long line behaves. Wrapped text breaks inside the box and the
    // box grows in height, as a formula needs; unwrapped text keeps its full line width, which the
    // Python card relies on to scroll sideways.
    if (wrap) {
        v->addWidget(new WrappingText(text, f, qcolor(P::textPrimary()), box));
    } else {
        auto* l = label(text, f, qcolor(P::textPrimary()), false, box);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setStyleSheet("background: transparent; border: none;");
        v->addWidget(l);
    }
    return box;
}

// Draws a number in a filled circle: a radius of 9 on a fixed 18 by 18 square rounds it off
// completely, so size and radius must change together. The colour is written as HexArgb because
// the plain name of a QColor leaves out the alpha, and the 14 percent tint would turn into the
// solid accent behind text of the same colour.
QLabel* disc(std::int64_t number, QWidget* parent) {
    auto* l = label(std::to_string(number), typeface(11, QFont::Bold), qcolor(P::accent()), false, parent);
    l->setFixedSize(18, 18);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px;").arg(qcolor(P::accent(), 0.14).name(QColor::HexArgb)));
    return l;
}

}  // namespace

// Picks one of three cards in a fixed order: an empty `availability` means the check is still
// running, then comes the available case, and what remains is unavailable. The order matters
// because the later branches read through the optional. The object name ends in the state, or in
// the reason's code, so the state can be told from the widget alone.
QWidget* availabilityBanner(const std::optional<DI::IntelligenceAvailability>& availability,
                            const std::optional<DI::AnswerLanguage>& language, QWidget* parent) {
    if (!availability) {
        auto* card = new PanelCard(std::nullopt, parent);
        card->setObjectName("assistant-availability-checking");
        auto* h = row(card, card->body(), 8);
        auto* spin = new QProgressBar(card);
        // A range from 0 to 0 puts QProgressBar into its busy mode, which shows activity without a
        // percentage. There is no progress value to report here.
        spin->setRange(0, 0);
        spin->setFixedSize(40, 6);
        spin->setTextVisible(false);
        h->addWidget(spin);
        h->addWidget(label(T("Checking the on-device model…"), typeface(Type::body), qcolor(P::textSecondary()), true, card), 1);
        labelCard(*card, {T("Checking the on-device model…")});
        return card;
    }
    if (availability->isAvailable()) {
        auto* card = new PanelCard(qcolor(P::success()), parent, 6);
        card->setObjectName("assistant-availability-available");
        card->body()->addWidget(iconLabel("checkmark.circle.fill", T("On-device model available"), typeface(12.5, QFont::DemiBold),
                                          qcolor(P::textPrimary()), card));
        card->body()->addWidget(label(availability->modelDescription(), typeface(Type::caption), qcolor(P::textSecondary()), true, card));
        auto* privacy = iconLabel("lock.shield.fill", T("Runs on this computer · nothing leaves the device"), typeface(11, QFont::Medium),
                                  qcolor(P::textPrimary()), card);
        privacy->setObjectName("assistant-on-device-badge");
        privacy->setAccessibleName(qs(T("Runs on this computer · nothing leaves the device")));
        card->body()->addWidget(privacy);
        // The note depends on two things: a language must have been passed, and it must be the
        // English fallback kind. Without a language the card stays silent on the matter.
        if (language && language->kind == DI::AnswerLanguage::Kind::englishFallback) {
            auto* note = label(T("The on-device model does not support this language; it answers in English."),
                               typeface(Type::caption), qcolor(P::warning()), true, card);
            note->setObjectName("assistant-language-note");
            card->body()->addWidget(note);
        }
        labelCard(*card, {T("On-device model available"), availability->modelDescription()});
        return card;
    }
    // Reached only when the model is not available, and the reason is read without a test. An
    // availability that is not available must therefore carry a reason.
    const auto reason = *availability->reason();
    auto* card = new PanelCard(qcolor(P::warning()), parent, 6);
    card->setObjectName(qs("assistant-availability-" + reason.code()));
    card->body()->addWidget(iconLabel("exclamationmark.triangle.fill", T("On-device intelligence is unavailable"),
                                      typeface(12.5, QFont::DemiBold), qcolor(P::textPrimary()), card));
    auto* why = label(Texts::explanation(reason), typeface(Type::body), qcolor(P::textPrimary()), true, card);
    why->setObjectName("assistant-unavailable-reason");
    card->body()->addWidget(why);
    // Guidance is optional: some reasons may have no advice to give, and then the line is left out
    // instead of leaving an empty label with its spacing in the card.
    if (const auto g = Texts::guidance(reason))
        card->body()->addWidget(label(*g, typeface(Type::caption), qcolor(P::textSecondary()), true, card));
    card->body()->addWidget(label(T("The rest of Zelk Vedur is not affected. Facts computed by the engine are still shown below."),
                                  typeface(Type::caption), qcolor(P::textSecondary()), true, card));
    labelCard(*card, {T("On-device intelligence is unavailable"), Texts::explanation(reason)});
    return card;
}

// Shows one suggested formula with its validation outcome. Validity decides the whole card: a
// valid formula gets a neutral frame, its result and an enabled insert button, an invalid one a
// danger tint, the failed stage with its reason and a disabled insert button. Copying stays
// possible in both cases. The suggestion's id is part of the object names, for example
// "suggestion-insert-3" for id 3.
QWidget* formulaSuggestionCard(const DI::FormulaSuggestion& s, const std::string& targetCell,
                               const std::optional<std::string>& preview, std::function<void()> insert,
                               std::function<void()> copy, QWidget* parent) {
    const auto& v = s.validation;
    const std::string n = std::to_string(s.id);
    auto* card = new PanelCard(v.isValid() ? std::nullopt : std::optional(qcolor(P::danger())), parent);
    card->setObjectName(qs("suggestion-card-" + n));
    auto* badges = row(card, card->body(), 5);
    badges->addWidget(new StatusBadge(Texts::formulaBadge(v), card));
    if (s.isRepair) badges->addWidget(new StatusBadge({T("Second attempt"), "arrow.triangle.2.circlepath", Tone::neutral}, card));
    badges->addStretch(1);
    // The validated formula is preferred; the raw text stands in when validation produced none, so
    // that a rejected suggestion can still be read and copied by hand. The spoken text further
    // down makes the same choice and has to stay in step with this line.
    auto* box = codeBox(v.formula.value_or(s.rawText), typeface(Type::mono), true, card);
    box->setAccessibleName(qs(T("Suggested formula")));
    card->body()->addWidget(box);
    if (!v.isValid()) {
        auto* outcome = new QWidget(card);
        outcome->setObjectName(qs("suggestion-reason-" + n));
        auto* o = new QVBoxLayout(outcome);
        o->setContentsMargins(0, 0, 0, 0);
        o->setSpacing(2);
        // The stage title appears only when validation recorded a stage. The reason label is added
        // regardless, with an empty text if there is no reason.
        if (v.failedStage) o->addWidget(label(Texts::stageTitle(*v.failedStage), typeface(11, QFont::DemiBold), qcolor(P::danger()), true, outcome));
        o->addWidget(label(v.reason.value_or(""), typeface(Type::caption), qcolor(P::textSecondary()), true, outcome));
        card->body()->addWidget(outcome);
    } else {
        auto* outcome = new QWidget(card);
        outcome->setObjectName(qs("suggestion-preview-" + n));
        auto* o = new QHBoxLayout(outcome);
        o->setContentsMargins(0, 0, 0, 0);
        o->setSpacing(6);
        o->addWidget(label(T("Engine result in %@", {targetCell}), typeface(Type::caption), qcolor(P::textTertiary()), false, outcome));
        // A preview passed by the caller wins over the one in the validation. The test is for
        // presence, not for content: a passed empty string is shown as empty and does not bring
        // back the validator's preview.
        const std::string result = preview ? *preview : v.preview.value_or("");
        // A formula can be valid and still evaluate to an error value. It is then marked in the
        // warning colour, but stays on the valid branch and can be inserted.
        auto* value = label(result, typeface(Type::value), qcolor(v.evaluatesToError() ? P::warning() : P::textPrimary()), true, outcome);
        value->setObjectName("suggestion-result");
        // A text result is often one long word (a REPT of a letter, an identifier); unbroken it would claim the
        // card's whole width and squeeze everything else in the pane.
        DiduzUI::setFormulaText(*value, qs(result));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Limits the result to two lines. With a line spacing of 16 pixels the label may be 16 * 2
        // + 2 = 34 pixels high; a longer text is cut off below that, so one large result cannot
        // push the buttons far down the pane.
        value->setMaximumHeight(QFontMetrics(value->font()).lineSpacing() * 2 + 2);
        o->addWidget(value, 1);
        card->body()->addWidget(outcome);
    }
    // Warnings are listed for valid and invalid formulas alike, each on a line of its own in the
    // order given.
    for (const auto& w : v.warnings) card->body()->addWidget(iconLabel("info.circle", w, typeface(Type::caption), qcolor(P::warning()), card));
    if (!s.explanation.empty())
        card->body()->addWidget(label(s.explanation, typeface(12), qcolor(P::textSecondary()), true, card));
    auto* buttons = buttonRow(card->body(), 6);
    auto* ins = new AccentButton(T("Insert in %@", {targetCell}), "arrow.down.to.line.compact", true, card);
    ins->setObjectName(qs("suggestion-insert-" + n));
    ins->setEnabled(v.isValid());
    setPlainToolTip(*ins, v.isValid() ? T("Writes the formula into the cell as one undoable step.")
                                      : T("Only formulas that pass validation can be inserted."));
    // The lambda holds its own copy of the function, and the button is the context object, so the
    // copy lives as long as the connection. Whatever the function refers to must outlive the
    // button. The test matters because calling an empty std::function throws.
    QObject::connect(ins, &QPushButton::clicked, ins, [insert] { if (insert) insert(); });
    buttons->addWidget(ins);
    auto* cp = smallButton(T("Copy"), "doc.on.doc", "suggestion-copy-" + n, card);
    QObject::connect(cp, &QPushButton::clicked, cp, [copy] { if (copy) copy(); });
    buttons->addWidget(cp);
    // Collects what a screen reader hears for the card as a whole: badge, repair mark, formula,
    // then the outcome. The branches mirror those that built the widgets, so a change to the
    // visible outcome needs the same change here.
    std::vector<std::string> said{Texts::formulaBadge(v).text};
    if (s.isRepair) said.push_back(T("Second attempt"));
    said.push_back(v.formula.value_or(s.rawText));
    if (v.isValid()) {
        said.push_back(T("Engine result in %@", {targetCell}));
        said.push_back(preview ? *preview : v.preview.value_or(""));
    } else {
        if (v.failedStage) said.push_back(Texts::stageTitle(*v.failedStage));
        said.push_back(v.reason.value_or(""));
    }
    labelCard(*card, said);
    return card;
}

// Shows a proposed chart: its kind with a symbol, an optional title, the columns of each axis and
// the reasoning. Parts without content are skipped, so the smallest card has the kind and the
// badge. It draws no chart and has no buttons.
QWidget* chartSuggestionCard(const DI::ChartSuggestion& chart, QWidget* parent) {
    auto* card = new PanelCard(std::nullopt, parent, 6);
    card->setObjectName(qs("chart-card-" + std::to_string(chart.id)));
    auto* title = row(card, card->body(), 7);
    auto* icon = new QLabel(card);
    icon->setPixmap(symbolIcon(Texts::chartSymbol(chart.kind), qcolor(P::accent()), 16).pixmap(16, 16));
    icon->setFixedWidth(20);
    title->addWidget(icon, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(label(Texts::chartTitle(chart.kind), typeface(12.5, QFont::DemiBold), qcolor(P::textPrimary()), true, card));
    if (!chart.title.empty()) names->addWidget(label(chart.title, typeface(Type::caption), qcolor(P::textSecondary()), true, card));
    title->addLayout(names, 1);
    // Adds one line per axis. The axis name gets a fixed width so that the column lists of X and Y
    // start at the same left edge, and it is aligned to the top so that it stays beside the first
    // line when a long list wraps.
    const auto axis = [&](const std::string& name, const std::vector<std::string>& values) {
        auto* a = row(card, card->body(), 6);
        auto* l = label(name, typeface(10.5, QFont::DemiBold), qcolor(P::textTertiary()), false, card);
        l->setFixedWidth(12);
        a->addWidget(l, 0, Qt::AlignTop);
        a->addWidget(label(Texts::joined(values, ", "), typeface(12, QFont::Medium), qcolor(P::textPrimary()), true, card), 1);
    };
    // The two axes are held differently: X is one optional column, Y a list that may be empty. X
    // is wrapped into a list of one so that both go through the same helper; Y columns "Sales" and
    // "Cost" are shown as "Sales, Cost".
    if (chart.x) axis(T("X"), {*chart.x});
    if (!chart.y.empty()) axis(T("Y"), chart.y);
    if (!chart.rationale.empty()) card->body()->addWidget(label(chart.rationale, typeface(12), qcolor(P::textSecondary()), true, card));
    // The badge is added without a test in this function, so the columns must have been checked
    // before a chart is handed over.
    card->body()->addWidget(new StatusBadge({T("Columns verified"), "checkmark.seal.fill", Tone::good}, card), 0, Qt::AlignLeft);
    // Read as one: everything it shows, in order.
    labelCard(*card, {Texts::chartTitle(chart.kind), chart.title, chart.x ? T("X") + " " + *chart.x : "",
                      chart.y.empty() ? "" : T("Y") + " " + Texts::joined(chart.y, ", "), chart.rationale,
                      T("Columns verified")});
    return card;
}

// Shows the steps of a plan as numbered cards in the order of the vector. The number in the disc
// and in the object name is the step's own id, not its position, so a list with the ids 1 and 3
// shows 1 and 3. An empty plan still gets the copy button and the closing note.
QWidget* planView(const std::vector<DI::PlanStep>& steps, std::function<void()> copy, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* v = new QVBoxLayout(view);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    for (const auto& step : steps) {
        // A step with problems is tinted as a warning but stays in its place, because leaving it
        // out would make the steps after it hard to follow. Its issues are listed inside the card.
        auto* card = new PanelCard(step.isValid() ? std::nullopt : std::optional(qcolor(P::warning())), view);
        card->setObjectName(qs("plan-step-" + std::to_string(step.id)));
        auto* h = row(card, card->body(), 8);
        h->addWidget(disc(step.id, card), 0, Qt::AlignTop);
        auto* details = new QVBoxLayout;
        details->setSpacing(3);
        details->addWidget(label(Texts::operationTitle(step.operation), typeface(12.5, QFont::DemiBold), qcolor(P::textPrimary()), true, card));
        // The column line is built when either list has an entry, so a step that only creates
        // columns still names them. The spoken text below uses the same condition.
        if (!step.columns.empty() || !step.newColumns.empty())
            details->addWidget(label(Texts::columnLine(step), typeface(11.5, QFont::Medium), qcolor(P::accentSecondary()), true, card));
        if (!step.detail.empty()) details->addWidget(label(step.detail, typeface(12), qcolor(P::textSecondary()), true, card));
        for (const auto& issue : step.issues)
            details->addWidget(iconLabel("exclamationmark.triangle.fill", issue, typeface(Type::caption), qcolor(P::warning()), card));
        h->addLayout(details, 1);
        std::vector<std::string> said{
            std::to_string(step.id), Texts::operationTitle(step.operation),
            step.columns.empty() && step.newColumns.empty() ? "" : Texts::columnLine(step), step.detail};
        // The issues come last in the spoken text, as they do on the card. Empty parts such as a
        // missing detail may stay in the list, because labelCard drops them.
        said.insert(said.end(), step.issues.begin(), step.issues.end());
        labelCard(*card, said);
        v->addWidget(card);
    }
    auto* buttons = row(view, v, 6);
    auto* cp = smallButton(T("Copy Plan"), "doc.on.doc", "plan-copy", view);
    QObject::connect(cp, &QPushButton::clicked, cp, [copy] { if (copy) copy(); });
    buttons->addWidget(cp);
    buttons->addStretch(1);
    v->addWidget(label(T("This is a plan to review. Nothing has been changed in the sheet."), typeface(Type::caption),
                       qcolor(P::textTertiary()), true, view));
    return view;
}

// Shows suggested Python code with its syntax badge, unknown calls and two ways to take it over.
// Nothing here executes the code: both buttons only call the functions passed in, and the "Not
// run" badge is shown whatever the syntax check said. A failed check does not disable the buttons
// either.
QWidget* pythonSuggestionView(const DI::PythonSuggestion& s, std::function<void()> open, std::function<void()> copy,
                              QWidget* parent) {
    using K = DI::PythonSuggestion::SyntaxCheck::Kind;
    auto* card = new PanelCard(std::nullopt, parent);
    card->setObjectName("python-card");
    auto* badges = row(card, card->body(), 5);
    badges->addWidget(new StatusBadge(Texts::syntaxBadge(s.syntax), card));
    badges->addWidget(new StatusBadge({T("Not run"), "pause.circle", Tone::neutral}, card));
    badges->addStretch(1);
    // A failed check and a skipped one both explain themselves, in different colours but under the
    // same object name. Only one of the branches can run, so the name stays unique in the card;
    // after a passed check there is no such label.
    if (s.syntax.kind == K::failed) {
        auto* m = label(s.syntax.text, typeface(Type::caption), qcolor(P::danger()), true, card);
        m->setObjectName("python-syntax-message");
        card->body()->addWidget(m);
    } else if (s.syntax.kind == K::skipped) {
        auto* m = label(s.syntax.text, typeface(Type::caption), qcolor(P::textSecondary()), true, card);
        m->setObjectName("python-syntax-message");
        card->body()->addWidget(m);
    }
    if (!s.unknownAPICalls.empty()) {
        auto* w = iconLabel("exclamationmark.triangle.fill", T("Not part of the zelk API: %@", {Texts::joined(s.unknownAPICalls, ", ")}),
                            typeface(Type::caption), qcolor(P::warning()), card);
        w->setObjectName("python-unknown-calls");
        card->body()->addWidget(w);
    }
    // Lines never wrap: a wide line scrolls sideways (the wheel, turned either way, or the arrow keys; no
    // scroll bar is drawn) and the box is as tall as the script.
    auto* scroll = new DiduzUI::SidewaysScroll(card);
    scroll->setObjectName("python-code");
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    // The box is made without wrapping, which gives it the width of the longest line. It is
    // created under the scroll area, and setWidget then makes it the scrolled content and takes
    // ownership.
    auto* box = codeBox(s.code, typeface(11.5, QFont::Normal, true), false, scroll);
    scroll->setWidget(box);
    // Lets the box grow to the full width of the view when the lines are short, so its frame
    // reaches both edges. The box is not squeezed below its minimum size, so longer lines remain
    // reachable by scrolling.
    scroll->setWidgetResizable(true);
    // Takes the height from the finished box, so this must come after the code is in it. No
    // allowance for a horizontal scroll bar is needed because that bar is switched off above.
    scroll->setFixedHeight(box->sizeHint().height());
    scroll->setAccessibleName(qs(T("Suggested Python code")));
    card->body()->addWidget(scroll);
    if (!s.explanation.empty()) card->body()->addWidget(label(s.explanation, typeface(12), qcolor(P::textSecondary()), true, card));
    auto* buttons = buttonRow(card->body(), 6);
    auto* op = new AccentButton(T("Open in Python Studio"), "arrow.up.forward.app", true, card);
    op->setObjectName("python-open");
    setPlainToolTip(*op, T("Copies the code and shows Python Studio. Paste it into the editor; it is not run."));
    QObject::connect(op, &QPushButton::clicked, op, [open] { if (open) open(); });
    buttons->addWidget(op);
    auto* cp = smallButton(T("Copy"), "doc.on.doc", "python-copy", card);
    QObject::connect(cp, &QPushButton::clicked, cp, [copy] { if (copy) copy(); });
    buttons->addWidget(cp);
    card->body()->addWidget(label(T("The code is placed on the clipboard for you to paste into the editor. It is never run from here."),
                                  typeface(Type::caption), qcolor(P::textTertiary()), true, card));
    // The message of the syntax check is spoken unless the check passed. In that case an empty
    // string takes its place, which labelCard leaves out.
    labelCard(*card, {T("Suggested Python code"), Texts::syntaxBadge(s.syntax).text, T("Not run"),
                      s.syntax.kind == K::passed ? "" : s.syntax.text});
    return card;
}

// Shows the model's review of auditor findings: an overview, one card per item, then notes on what
// was discarded or not sent. Items refer to findings by id, and `findings` supplies the rule and
// the location for the title. The items are shown in the order given; they are not sorted by
// priority here.
QWidget* reviewView(const DI::ErrorReview& review, const std::vector<DI::AuditFindingSummary>& findings, QWidget* parent) {
    auto* view = new QWidget(parent);
    auto* v = new QVBoxLayout(view);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    if (!review.overview.empty()) {
        auto* o = label(review.overview, typeface(Type::body), qcolor(P::textPrimary()), true, view);
        o->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->addWidget(o);
    }
    for (const auto& item : review.items) {
        auto* card = new PanelCard(std::nullopt, view, 4);
        card->setObjectName(qs("review-item-" + std::to_string(item.priority)));
        auto* h = row(card, card->body(), 6);
        h->addWidget(disc(item.priority, card), 0, Qt::AlignTop);
        // Searches the list for each item, which costs items times findings. The iterator is used
        // only for the title on the next line, so nothing keeps a reference into `findings` after
        // the view is built.
        const auto found = std::find_if(findings.begin(), findings.end(), [&](const auto& f) { return f.id == item.findingID; });
        // A finding with the rule "Hard-coded number" and the location "B7" gives "Hard-coded
        // number · B7". If the id matches none of the findings passed in, the id itself becomes
        // the title, so the card is never without one.
        const std::string title = found != findings.end() ? found->rule + " \u00B7 " + found->location : item.findingID;
        h->addWidget(label(title, typeface(12, QFont::DemiBold), qcolor(P::textPrimary()), true, card), 1);
        if (!item.explanation.empty()) card->body()->addWidget(label(item.explanation, typeface(12), qcolor(P::textPrimary()), true, card));
        if (!item.suggestedFix.empty())
            card->body()->addWidget(iconLabel("wrench.adjustable", item.suggestedFix, typeface(12), qcolor(P::textSecondary()), card));
        labelCard(*card, {std::to_string(item.priority), title, item.explanation, item.suggestedFix});
        v->addWidget(card);
    }
    // Items that named an unknown finding are reported as a count and not shown, so the reader
    // knows that the answer held more than is listed.
    if (!review.rejectedIDs.empty())
        v->addWidget(iconLabel("hand.raised.fill",
                               T("%d item(s) were discarded because they did not match an auditor finding.",
                                 {static_cast<long long>(review.rejectedIDs.size())}),
                               typeface(Type::caption), qcolor(P::warning()), view));
    // Tells the reader when the review covers part of the findings. With 20 reviewed out of 35 the
    // note appears; with 35 of 35 it does not, since the comparison is strict.
    if (review.reviewedCount < review.totalFindings)
        v->addWidget(label(T("The model was given the first %d of %d findings.",
                             {static_cast<long long>(review.reviewedCount), static_cast<long long>(review.totalFindings)}),
                           typeface(Type::caption), qcolor(P::textTertiary()), true, view));
    return view;
}

// The error's code goes into the object name, while the visible title and message come from the
// text helpers. The same title and message are passed to labelCard, so the heard text matches the
// seen one.
QWidget* errorCard(const DI::IntelligenceError& error, QWidget* parent) {
    auto* card = new PanelCard(qcolor(P::danger()), parent, 4);
    card->setObjectName(qs("assistant-error-" + error.code()));
    card->body()->addWidget(iconLabel("exclamationmark.octagon.fill", Texts::errorTitle(error), typeface(12.5, QFont::DemiBold),
                                      qcolor(P::danger()), card));
    auto* message = label(Texts::panelMessage(error), typeface(12), qcolor(P::textPrimary()), true, card);
    message->setObjectName("assistant-error-message");
    card->body()->addWidget(message);
    card->body()->addWidget(label(T("Nothing was changed in the workbook."), typeface(Type::caption), qcolor(P::textTertiary()), true, card));
    labelCard(*card, {Texts::errorTitle(error), Texts::panelMessage(error),
                      T("Nothing was changed in the workbook.")});
    return card;
}

}  // namespace FeatureIntelligence::Views
