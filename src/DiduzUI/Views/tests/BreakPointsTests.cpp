// Invisible break points in long unbroken texts: where they go (after a formula's separators, never inside
// a reference, a quoted text, a two-character operator, a letter and its accent or a surrogate pair), and
// that a label drawn with them still reads, copies and selects as written.

#include <vector>

#include <QAccessible>
#include <QClipboard>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

#include "DiduzUI/Views/BreakPoints.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

namespace {

enum class Kind { prose, formula, quotingProse };

struct Case {
    const char* text;
    Kind kind;
    int longestPiece;                 // characters between two break opportunities, at most
    std::vector<const char*> whole;   // parts no break may split
};

QString broken(const Case& c) {
    const QString text = QString::fromUtf8(c.text);
    switch (c.kind) {
    case Kind::prose: return DiduzUI::breakable(text);
    case Kind::formula: return DiduzUI::breakableFormula(text);
    case Kind::quotingProse: return DiduzUI::breakableFormula(text, 24);
    }
    return text;
}

void show(QLabel& label, const Case& c) {
    const QString text = QString::fromUtf8(c.text);
    if (c.kind == Kind::prose) DiduzUI::setBreakableText(label, text);
    else DiduzUI::setFormulaText(label, text, c.kind == Kind::formula ? 10 : 24);
}

}  // namespace

TEST(BreakPoints, LongTextsBreakWhereTheyMayAndReadAsWritten) {
    DiduzUITest::app();
    const QString hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const Case cases[] = {
        {"=IF(SUMPRODUCT(C2:C25,D2:D25)>AVERAGE(C2:E25)*1000,\"low-end, or none\")", Kind::formula, 10,
         {"\"low-end, or", "C2:C25,", "AVERAGE("}},
        {"=SUM(Sheet1!A1:B200)/COUNT(Sheet1!A1:B200)", Kind::formula, 17, {"Sheet1!A1:B200)/"}},
        {"AVERAGE(Sheet1!B2:B20)*3", Kind::formula, 16, {"Sheet1!B2:B20)*"}},
        {"14.5138888888889", Kind::formula, 10, {}},
        {"{10,12,8;17,17,11;11,22,…} (24×3)", Kind::formula, 10, {"8;", "(24×3)"}},
        {"=A1<=-5", Kind::formula, 10, {"<=-5"}},
        {"Returns the sum of the multiplications", Kind::quotingProse, 24, {"multiplications"}},
        {"Adds up SUMPRODUCT(C2:C25,D2:D25) when it is over 1000", Kind::quotingProse, 24, {"C2:C25,"}},
        {"Read the quarterly report first.", Kind::prose, 16, {"quarterly"}},
        {"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", Kind::prose, 16, {}},
        // Twenty accented letters written as letter and accent, and twenty letters outside the basic plane.
        {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81"
         "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81",
         Kind::prose, 40, {}},
        {"𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀𝐀", Kind::prose, 40, {}},
    };
    const QChar mark(DiduzUI::breakPoint);
    QWidget window;
    window.resize(400, 200);
    // One label for every case: its name follows each new text, with or without break points.
    auto* label = new QLabel(&window);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    window.show();
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text), shown = broken(c);
        EXPECT_EQ(DiduzUI::withoutBreakPoints(shown), text);
        for (const QString& piece : shown.split(QRegularExpression("[\\s\\x{200B}]+"), Qt::SkipEmptyParts))
            EXPECT_LE(piece.size(), c.longestPiece) << piece.toStdString();
        for (const char* part : c.whole) {
            // No mark inside the part, and (but at its spaces and hyphens) no place where the layout itself
            // would break it.
            const QString p = QString::fromUtf8(part);
            const bool solid = !p.contains(' ') && !p.contains('-');
            const qsizetype at = text.indexOf(p);
            ASSERT_GE(at, 0) << part;
            std::vector<qsizetype> position;  // of each character of the text in what is shown
            for (qsizetype i = 0; i < shown.size(); ++i)
                if (shown[i] != mark && shown[i] != QChar(DiduzUI::keepTogether)) position.push_back(i);
            const qsizetype first = position[std::size_t(at)], last = position[std::size_t(at + p.size() - 1)];
            QTextBoundaryFinder lines(QTextBoundaryFinder::Line, shown);
            for (qsizetype i = first + 1; i <= last; ++i) {
                lines.setPosition(i);
                EXPECT_FALSE(shown[i] == mark || (solid && lines.isAtBoundary())) << part << " may break at " << i << " in " << shown.toStdString();
            }
        }
        for (qsizetype i = 1; i + 1 < shown.size(); ++i) {
            if (shown[i] != mark) continue;
            EXPECT_FALSE(shown[i - 1].isHighSurrogate()) << "inside a surrogate pair at " << i;
            EXPECT_NE(shown[i + 1].category(), QChar::Mark_NonSpacing) << "before an accent at " << i;
        }

        show(*label, c);
        EXPECT_EQ(label->text(), shown);
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << "a formula with < and > is no markup";
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), text) << "a screen reader hears it as written";
        if (c.kind == Kind::formula) {
            EXPECT_LE(label->minimumSizeHint().width(), 120);
        }

        label->setFocus();
        clipboard->clear();
        QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
        ASSERT_TRUE(label->hasSelectedText());
        if (clipboard->supportsSelection()) {
            EXPECT_EQ(clipboard->text(QClipboard::Selection), text);
        }
        QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(clipboard->text(), text) << "copied as written";
    }
    EXPECT_EQ(DiduzUI::breakable(hash), DiduzUI::breakable(DiduzUI::breakable(hash))) << "marks are not added twice";
}

// A text broken to a width: every run between two break opportunities fits the width, words that fit are
// never split, a letter keeps its accent, and without the marks the text is as written.
TEST(BreakPoints, RunsWiderThanTheColumnBreakWhereTheyReachItsEdge) {
    DiduzUITest::app();
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(11);
    const QFontMetrics fm(font);
    const QString replacement(40, QChar(0xFFFD));
    struct Fit {
        QString text;
        int width;
        bool broken;  // whether any break point is added
    };
    const std::vector<Fit> cases = {
        {"Floor area in square metres", 60, false},  // every word fits: the layout wraps at the spaces
        {"Missing", 30, true},
        {replacement, 120, true},
        {QString(24, QChar(0x2550)), 90, true},               // a rule of box-drawing signs
        {QString::fromUtf8("e\u0301te\u0301s\u0301\u0301\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"), 12, true},
        {"short", 1, true},  // below one character: one character a line
        {"", 50, false},
    };
    for (const Fit& c : cases) {
        const QString shown = DiduzUI::breakableToWidth(c.text, fm, c.width);
        EXPECT_EQ(DiduzUI::withoutBreakPoints(shown), c.text);
        EXPECT_EQ(shown.contains(QChar(DiduzUI::breakPoint)), c.broken) << c.text.toStdString();
        QTextBoundaryFinder lines(QTextBoundaryFinder::Line, shown);
        for (qsizetype from = 0; from < shown.size();) {
            lines.setPosition(from);
            qsizetype to = lines.toNextBoundary();
            if (to <= from) to = shown.size();
            const QString piece = DiduzUI::withoutBreakPoints(shown.mid(from, to - from)).trimmed();
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, piece);
            const bool one = graphemes.toNextBoundary() >= piece.size();
            EXPECT_TRUE(one || fm.horizontalAdvance(piece) <= c.width)
                << "\"" << piece.toStdString() << "\" of \"" << c.text.toStdString() << "\" is wider than " << c.width;
            from = to;
        }
        // No break point sits between a letter and its accents.
        for (qsizetype i = 0; i + 1 < shown.size(); ++i)
            if (shown[i] == QChar(DiduzUI::breakPoint)) {
                EXPECT_NE(shown[i + 1].category(), QChar::Mark_NonSpacing);
            }
    }
}
