// The consent sheet, the restricted-mode explanation and the parts the sheets share; the environment sheet is in EnvironmentSheet.cpp.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "DiduzUI/Design/Localization.hpp"
#include "DiduzUI/Views/ChromeQt.hpp"
#include "DiduzUI/Views/SectionHeaderLabel.hpp"
#include "FeaturePython/Views/CodeEditorView.hpp"
#include "FeaturePython/Views/Detail/EditorText.hpp"
#include "FeaturePython/Views/Detail/SheetKit.hpp"
#include "FeaturePython/Views/StudioLayout.hpp"
#include "FeaturePython/Views/StudioSheets.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FeaturePython::Views {

using DiduzUI::L;
using DiduzUI::qtext;
namespace Palette = DiduzUI::ZELK::Palette;

QColor paletteColor(const DiduzUI::DynamicColor& color) { return DiduzUI::chromeColor(color); }

// Takes a size in design points, which are pixels, and asks Qt for the typographic size, 72 points
// to 96 pixels: 12 becomes 9 pt and 16 becomes 12 pt.
QFont sheetFont(double points, QFont::Weight weight) {
    QFont f("Liberation Sans");
    f.setPointSizeF(points * 0.75);  // the design's points are pixels at 96 dpi
    f.setWeight(weight);
    return f;
}

// Wrapping and mouse selection are on by default, so a caller that needs one line, such as a
// bullet or a fact's value, must turn wrapping off again afterwards.
QLabel* sheetLabel(const std::string& text, double points, const QColor& color, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(qtext(text), parent);
    label->setFont(sheetFont(points, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Installs the returned column as the dialog's own layout. A widget takes only one layout, so call
// this once per sheet, before adding content. In the 620 wide consent sheet the margins leave 572
// for that content.
QVBoxLayout* sheetColumn(QDialog& sheet, const std::string& title) {
    sheet.setWindowTitle(qtext(title));
    sheet.setModal(true);
    QPalette pal = sheet.palette();
    pal.setColor(QPalette::Window, paletteColor(Palette::surface()));
    sheet.setPalette(pal);
    sheet.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&sheet);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    return column;
}

QLabel* symbolLabel(std::string_view symbol, const QColor& color, int size, QWidget* parent) {
    auto* icon = new QLabel(parent);
    icon->setPixmap(DiduzUI::chromeIcon(symbol, color, size).pixmap(size, size));
    icon->setFixedSize(size, size);
    return icon;
}

FactList::FactList(const std::string& title, const QColor& color, const std::vector<std::string>& items, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    // The icon follows from the colour: a list whose colour equals the success colour gets the
    // checkmark, and a list in another colour gets the warning triangle. Changing a caller's
    // colour can therefore also change its symbol.
    head->addWidget(symbolLabel(color == paletteColor(Palette::success()) ? "checkmark" : "exclamationmark.triangle.fill",
                                color, 14, this));
    head->addWidget(sheetLabel(title, 12, color, QFont::DemiBold, this), 1);
    column->addLayout(head);
    for (const auto& item : items) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* bullet = sheetLabel("\u2022", 12, paletteColor(Palette::textTertiary()), QFont::Normal, this);
        // The bullet stays on one line at the top of its row, next to the first line of an item
        // that wraps.
        bullet->setWordWrap(false);
        bullet->setAlignment(Qt::AlignTop);
        row->addWidget(bullet, 0, Qt::AlignTop);
        row->addWidget(sheetLabel(item, 12, paletteColor(Palette::textPrimary()), QFont::Normal, this), 1);
        column->addLayout(row);
    }
}

HighlightedCode::HighlightedCode(const std::string& code, QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName("consent-code");
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(EditorTheme::font());
    document()->setDefaultFont(EditorTheme::font());
    document()->setDocumentMargin(8);
    setTabStopDistance(4 * QFontMetricsF(EditorTheme::font()).horizontalAdvance(QLatin1Char(' ')));
    QPalette p = palette();
    p.setColor(QPalette::Base, EditorTheme::color(EditorTheme::Role::background));
    p.setColor(QPalette::Text, EditorTheme::color(EditorTheme::Role::text));
    setPalette(p);
    setStyleSheet(QString("QPlainTextEdit#consent-code { border: 1px solid %1; border-radius: 8px; }")
                      .arg(paletteColor(Palette::hairline()).name()));
    new PythonHighlighter(document());
    QTextCursor c(document());
    // The script goes in through a cursor and not as the widget's plain text, because hidden
    // characters are shown as markers. What the document holds can therefore differ from `code`,
    // so take the exact text from `code` and not from here.
    insertScript(c, Platform::toUTF16(code));
    document()->clearUndoRedoStacks();
    // The widget's own cursor sat where the text was inserted and was pushed to the end with it;
    // this brings the view back to the first line.
    moveCursor(QTextCursor::Start);
}

// Both lists are built from `caps`; `restrictedOn` reaches the summary alone, so the lists read
// the same whether restriction is on or off. When the sandbox is not available the summary turns
// to the warning colour.
RestrictedInfoView::RestrictedInfoView(const SandboxCapabilities& caps, bool restrictedOn, QWidget* parent) : QWidget(parent) {
    setObjectName("restricted-info");
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(sheetLabel(L("Restricted mode"), 14, paletteColor(Palette::textPrimary()), QFont::DemiBold, this));
    column->addWidget(sheetLabel(RestrictedFacts::summary(caps, restrictedOn), 12,
                                 paletteColor(caps.available ? Palette::textSecondary() : Palette::warning()), QFont::Normal, this));
    // With nothing enforced the list is left out, as FactList would still show its heading and
    // icon above no items.
    if (const auto enforced = RestrictedFacts::enforced(caps); !enforced.empty())
        column->addWidget(new FactList(L("Enforced when restricted"), paletteColor(Palette::success()), enforced, this));
    column->addWidget(new FactList(L("Not enforced"), paletteColor(Palette::warning()), RestrictedFacts::notEnforced(caps), this));
    column->addWidget(sheetLabel(L("If the sandbox cannot be applied, restricted runs are refused rather than run unprotected."),
                                 11, paletteColor(Palette::textTertiary()), QFont::Normal, this));
}

namespace {

QWidget* factsGrid(const ConsentContent& content, const ConsentFacts& facts, QWidget* parent) {
    auto* grid = new QWidget(parent);
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(4);
    const QColor primary = paletteColor(Palette::textPrimary());
    // The mode row takes the success colour only when the run is restricted and the sandbox is
    // available; either one missing gives the warning colour. The time limit is cut to whole
    // seconds for `%lld`, so 59.9 reads as 59.
    const struct {
        std::string label, value;
        QColor color;
    } rows[] = {
        {L("Interpreter"), "Python " + content.interpreterVersion + " \u2014 " + content.interpreterPath, primary},
        {L("Mode"), RestrictedFacts::modeText(content.capabilities, content.restricted),
         paletteColor(content.restricted && content.capabilities.available ? Palette::success() : Palette::warning())},
        {L("Time limit"), L("%lld seconds", {static_cast<long long>(content.timeout)}), primary},
        {L("Fingerprint"), facts.fingerprint, primary},
    };
    int r = 0;
    for (const auto& row : rows) {
        auto* label = sheetLabel(row.label, 11, paletteColor(Palette::textTertiary()), QFont::Normal, grid);
        label->setWordWrap(false);
        layout->addWidget(label, r, 0, Qt::AlignRight | Qt::AlignVCenter);
        // The label gets its font and the full text first, since the shortening below measures
        // with that font. The limit of 470 fits the consent sheet: 572 inside the margins, less 12
        // between the columns and 470 here, leaves 90 for the names on the left.
        auto* value = sheetLabel(row.value, 12, row.color, QFont::Normal, grid);
        value->setWordWrap(false);
        // One line, shortened in the middle; the tooltip and a copy keep the whole value.
        value->setText(value->fontMetrics().elidedText(qtext(row.value), Qt::ElideMiddle, 470));
        value->setToolTip(qtext(row.value));
        layout->addWidget(value, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++r;
    }
    layout->setColumnStretch(1, 1);
    return grid;
}

QPushButton* filledButton(const std::string& text, const QColor& fill, QWidget* parent) {
    auto* button = new QPushButton(qtext(text), parent);
    setFilledStyle(*button, fill);
    button->setFont(sheetFont(12.5, QFont::DemiBold));
    return button;
}

}  // namespace

// `facts_` is worked out from the code before the body runs, because the grid, the warnings and
// the line count below all read it. `content` is needed only while the sheet is being built; the
// buttons later use `answer_` alone.
ConsentSheet::ConsentSheet(const ConsentContent& content, std::function<void(PythonConsent::Choice)> answer, QWidget* parent)
    : QDialog(parent), facts_(consentFacts(content.code)), answer_(std::move(answer)) {
    using PythonConsent::Choice;
    setObjectName("consent-sheet");
    setFixedWidth(620);
    auto* column = sheetColumn(*this, L("Run this Python script?"));

    // Needs both: restriction asked for and a sandbox to apply it. A restricted request without a
    // sandbox gets the warning look here and, further down, disabled run buttons; an unrestricted
    // one gets the same look but can be run.
    const bool safe = content.restricted && content.capabilities.available;
    const QColor tone = paletteColor(safe ? Palette::accent() : Palette::warning());
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(symbolLabel(safe ? "checkmark" : "exclamationmark.triangle.fill", tone, 26, this), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(sheetLabel(L("Run this Python script?"), 16, paletteColor(Palette::textPrimary()), QFont::DemiBold, this));
    const std::string message =
        content.reason == PythonConsent::Reason::unrestricted
            ? L("\u201C%@\u201D is about to run without restrictions, which you have not approved for this exact text.",
                {content.scriptName})
            : L("\u201C%@\u201D came with this workbook and you have not approved this exact text. Read it before running: it "
                "will execute on your computer.",
                {content.scriptName});
    titles->addWidget(sheetLabel(message, 13, paletteColor(Palette::textSecondary()), QFont::Normal, this));
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addWidget(factsGrid(content, facts_, this));

    // What a reader cannot see in the text: each warning with its count.
    for (const auto& warning : facts_.warnings) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(symbolLabel("exclamationmark.triangle.fill", paletteColor(Palette::warning()), 14, this), 0, Qt::AlignTop);
        auto* text = sheetLabel(warning, 12, paletteColor(Palette::warning()), QFont::DemiBold, this);
        text->setObjectName("consent-warning");
        row->addWidget(text, 1);
        column->addLayout(row);
    }

    auto* caption = new DiduzUI::SectionHeaderLabel(
        L("Script (%lld lines)", {static_cast<long long>(facts_.lineCount)}), this);
    column->addWidget(caption);
    auto* code = new HighlightedCode(content.code, this);
    code->setMinimumHeight(150);
    code->setMaximumHeight(260);
    column->addWidget(code, 1);

    // Three cases: restricted with a sandbox lists what the script can do in the success colour
    // with a checkmark, restricted without one lists it in the warning colour, and unrestricted
    // uses a list that is asked for without the capabilities.
    column->addWidget(content.restricted
                          ? new FactList(L("In restricted mode this script can"), paletteColor(safe ? Palette::success() : Palette::warning()),
                                         RestrictedFacts::restrictedCan(content.capabilities), this)
                          : new FactList(L("Without restrictions this script can"), paletteColor(Palette::warning()),
                                         RestrictedFacts::unrestricted(), this));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->setContentsMargins(0, 2, 0, 0);
    auto* cancel = new QPushButton(qtext(L("Cancel")), this);
    cancel->setObjectName("consent-cancel");
    auto* always = new QPushButton(qtext(L("Always Trust This Script")), this);
    always->setObjectName("consent-always");
    always->setToolTip(qtext(L("Remembers this exact text, in this workbook and in any other workbook that contains the same "
                               "text. Any change to the script asks again.")));
    auto* once = filledButton(L("Run Once"), tone, this);
    once->setObjectName("consent-run-once");
    once->setDefault(true);
    // A restricted run cannot happen without the sandbox: the engine would refuse it, so the sheet offers
    // only Cancel.
    once->setEnabled(!content.restricted || content.capabilities.available);
    always->setEnabled(once->isEnabled());
    buttons->addWidget(cancel);
    buttons->addStretch();
    buttons->addWidget(always);
    buttons->addWidget(once);
    column->addLayout(buttons);
    // The answer must go out before the dialog closes. `accept` and `reject` both end in `done`,
    // which answers cancel if nothing has been sent yet, so calling `accept` first would turn Run
    // Once into a cancel.
    connect(cancel, &QPushButton::clicked, this, [this] { answerOnce(Choice::cancel); reject(); });
    connect(always, &QPushButton::clicked, this, [this] { answerOnce(Choice::alwaysTrust); accept(); });
    connect(once, &QPushButton::clicked, this, [this] { answerOnce(Choice::runOnce); accept(); });
    once->setFocus();
}

// Covers a sheet destroyed without passing through `done`, for instance together with its parent.
// After a normal close this finds `answer_` empty and does nothing.
ConsentSheet::~ConsentSheet() { answerOnce(PythonConsent::Choice::cancel); }

void ConsentSheet::done(int result) {
    answerOnce(PythonConsent::Choice::cancel);  // closed by Escape or the window: no answer yet means cancel
    QDialog::done(result);
}

// `answer_` is emptied before the call, so if the callback closes the sheet and comes back here,
// the second answer is dropped. The explicit null is needed because a moved-from `std::function`
// is not guaranteed to be empty.
void ConsentSheet::answerOnce(PythonConsent::Choice choice) {
    if (!answer_) return;
    auto answer = std::move(answer_);
    answer_ = nullptr;
    answer(choice);
}

}  // namespace FeaturePython::Views
