#include "DiduzUI/Views/BreakPoints.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <QFontMetrics>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "DiduzUI/Views/SelectableText.hpp"

namespace DiduzUI {

QString withoutBreakPoints(QString text) { return text.remove(QChar(breakPoint)).remove(QChar(keepTogether)); }

QString breakable(const QString& text) {
    constexpr int run = 16;
    // The text layout's own break opportunities, not a guess from the characters: a hyphen or a slash
    // before digits ("2024/12/31", "id-1234") is no break point, and a run of them would widen its column;
    // a path or an address breaks at its slashes and hyphens first, not inside its words.
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    QString out;
    out.reserve(text.size() + text.size() / run);
    int unbroken = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        lines.setPosition(i);
        if (i > 0 && lines.isAtBoundary()) unbroken = 0;
        out.append(c);
        if (c.isSpace() || c == QChar(breakPoint)) {
            unbroken = 0;
            continue;
        }
        if (c.isHighSurrogate()) continue;
        ++unbroken;
        const qsizetype next = i + 1;
        if (unbroken < run || next >= text.size() || text[next] == QChar(breakPoint)) continue;
        // Never between a letter and its accent, nor inside a pair of surrogates.
        graphemes.setPosition(next);
        lines.setPosition(next);
        if (!graphemes.isAtBoundary() || lines.isAtBoundary()) continue;
        out.append(QChar(breakPoint));
        unbroken = 0;
    }
    return out;
}

namespace {

// A cell or range reference, with the sheet it names: "C2", "$A$1:B20", "Sheet1!A:C", "Data!1:4".
const QRegularExpression& referencePattern() {
    static const QRegularExpression pattern(QStringLiteral(
        "(?<![\\w.$])(?:[A-Za-z_][\\w.]*!)?(?:\\$?[A-Za-z]{1,3}\\$?\\d+(?::\\$?[A-Za-z]{1,3}\\$?\\d+)?"
        "|\\$?[A-Za-z]{1,3}:\\$?[A-Za-z]{1,3}(?![\\w(])|\\$?\\d+:\\$?\\d+)"));
    return pattern;
}

}  // namespace

QString breakableFormula(const QString& text, int longRun) {
    const auto isOperator = [](QChar c) { return QStringView(u"+-*/^&=<>").contains(c); };
    QString out;
    out.reserve(text.size() + text.size() / 3);
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        out += c;
        if (c == '"') quoted = !quoted;
        if (quoted || i == 0 || i + 1 >= text.size() || text[i + 1].isSpace()) continue;
        // "<=", "<>" and ">=" stay together, and so does a sign with its number.
        const bool sign = (c == '-' || c == '+') && (isOperator(text[i - 1]) || QStringView(u"(,;").contains(text[i - 1]));
        // A parenthesis that opens a word, as in "(24×3)", keeps to it; one after a function's name opens
        // its arguments.
        const bool call = c == '(' && !text[i - 1].isSpace() && text[i - 1] != '(';
        const bool separator = c == ',' || c == ';' || call || (isOperator(c) && !sign && !isOperator(text[i + 1]));
        if (separator) out += QChar(breakPoint);
    }
    // A long name or number has no separator inside: a break every few characters keeps it in its column,
    // except inside a reference ("Sheet1!A1:B200" stays whole, however long).
    const QRegularExpression& reference = referencePattern();
    constexpr int step = 6;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, out);
    QString broken;
    broken.reserve(out.size() + out.size() / step);
    for (qsizetype i = 0; i < out.size();) {
        qsizetype end = i;
        while (end < out.size() && !out[end].isSpace() && out[end] != QChar(breakPoint)) ++end;
        std::vector<std::pair<qsizetype, qsizetype>> whole;
        if (end - i > longRun)
            for (auto m = reference.globalMatch(out, i); m.hasNext();) {
                const auto match = m.next();
                if (match.capturedStart() >= end) break;
                whole.emplace_back(match.capturedStart(), std::min(match.capturedEnd(), end));
            }
        const auto insideReference = [&](qsizetype k) {
            return std::any_of(whole.begin(), whole.end(), [k](const auto& r) { return k > r.first && k < r.second; });
        };
        int since = 0;
        for (qsizetype k = i; k < end; ++k, ++since) {
            // A closing parenthesis, a separator or an operator never starts a line.
            if (end - i > longRun && since >= step && !insideReference(k) && !QStringView(u"),;}+-*/^&=<>").contains(out[k])) {
                graphemes.setPosition(k);
                if (graphemes.isAtBoundary()) {
                    broken += QChar(breakPoint);
                    since = 0;
                }
            }
            broken += out[k];
        }
        if (end < out.size()) broken += out[end];
        i = end + 1;
    }
    // The layout itself would break after the "!" of a sheet's name; the reference stays on one line.
    QList<qsizetype> afterSheet;
    for (auto m = reference.globalMatch(broken); m.hasNext();) {
        const auto match = m.next();
        if (const qsizetype bang = broken.indexOf(u'!', match.capturedStart()); bang >= 0 && bang < match.capturedEnd() - 1)
            afterSheet.append(bang + 1);
    }
    for (qsizetype k = afterSheet.size() - 1; k >= 0; --k) broken.insert(afterSheet[k], QChar(keepTogether));
    return broken;
}

QString breakableToWidth(const QString& text, const QFontMetrics& metrics, int width) {
    width = std::max(width, 1);
    QTextBoundaryFinder lines(QTextBoundaryFinder::Line, text);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    QString out;
    out.reserve(text.size());
    qsizetype start = 0;
    while (start < text.size()) {
        lines.setPosition(start);
        qsizetype end = lines.toNextBoundary();
        if (end < 0 || end > text.size()) end = text.size();
        // The run without the spaces the layout may hang past the line's end.
        qsizetype last = end;
        while (last > start && text[last - 1].isSpace()) --last;
        const QStringView run = QStringView(text).mid(start, last - start);
        if (metrics.horizontalAdvance(run.toString()) <= width) {
            out += QStringView(text).mid(start, end - start);
        } else {
            graphemes.setPosition(start);
            qsizetype from = start, fits = start;  // the piece being laid and how much of it is known to fit
            for (qsizetype at = graphemes.toNextBoundary(); at > 0 && at <= last; at = graphemes.toNextBoundary()) {
                // A piece holds at least one character, however wide.
                if (fits == from || metrics.horizontalAdvance(text.mid(from, at - from)) <= width) {
                    fits = at;
                    continue;
                }
                out += QStringView(text).mid(from, fits - from);
                out += QChar(breakPoint);
                from = fits;
                fits = at;
            }
            out += QStringView(text).mid(from, end - from);
        }
        start = end;
    }
    return out;
}

void setBreakableText(QLabel& label, const QString& text) {
    const QString shown = breakable(text);
    label.setTextFormat(Qt::PlainText);
    label.setText(shown);
    // Without marks the label's own text is its name, and follows a plain setText later.
    label.setAccessibleName(shown.contains(QChar(breakPoint)) ? withoutBreakPoints(shown) : QString());
    copyAsWritten(label);
}

void setFormulaText(QLabel& label, const QString& text, int longRun) {
    label.setTextFormat(Qt::PlainText);
    label.setText(breakableFormula(text, longRun));
    label.setAccessibleName(withoutBreakPoints(text));
    copyAsWritten(label);
}

}  // namespace DiduzUI
