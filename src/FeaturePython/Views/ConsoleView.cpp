/*
 * Mirrors the model's console into a read-only text view, appending only text not shown yet. Each
 * console change reaches follow(), which finds the newest segment already shown by its id, passes
 * the unseen bytes of it and of later segments through draw(), and inserts the result at the end
 * of the document in the segment's colour. draw() carries the state of the current line from call
 * to call, so text arriving in pieces is cut at the same place as text arriving whole. If the
 * remembered segment is gone, rebuild() zeroes that state and replays everything.
 */
#include "FeaturePython/Views/ConsoleView.hpp"

#include <QFontDatabase>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <algorithm>

#include "FeaturePython/StudioModel.hpp"
#include "FeaturePython/Views/StudioLayout.hpp"

namespace FeaturePython::Views {

namespace Z = DiduzUI::ZELK::Tokens;
using Kind = ConsoleSegment::Kind;

namespace {

QTextCharFormat formatFor(Kind kind) {
    QTextCharFormat f;
    switch (kind) {
        case Kind::stdout_: f.setForeground(QColor(color(Z::textPrimary))); break;
        case Kind::stderr_: f.setForeground(QColor(color(Z::danger))); break;
        case Kind::info: f.setForeground(QColor(color(Z::textSecondary))); break;
        case Kind::success: f.setForeground(QColor(color(Z::success))); break;
        case Kind::failure: f.setForeground(QColor(color(Z::danger))); break;
    }
    return f;
}

}  // namespace

ConsoleView::ConsoleView(std::shared_ptr<PythonStudioModel> model, QWidget* parent) : QPlainTextEdit(parent), model_(std::move(model)) {
    setObjectName("python-console");
    setAccessibleName("Console output");
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFrameShape(QFrame::NoFrame);
    subscription_ = model_->consoleChanged.subscribe([this](const StudioConsole::Change& c) { follow(c.trimmed); });
    rebuild();
}

// The counters must be zeroed together with the text: follow(false) then starts at the first
// segment, and since lastID_ is 0 it cannot call back into rebuild().
void ConsoleView::rebuild() {
    clear();
    lastID_ = 0;
    lastShown_ = 0;
    lineUnits_ = 0;
    lineCut_ = false;
    follow(false);
}

void ConsoleView::draw(QString& drawn, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto feed = text.find('\n', at);
        const std::string_view piece =
            text.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at);
        // With lineCut_ set, the rest of the line is skipped, also in later calls, until a line
        // feed clears the flag.
        if (!lineCut_ && !piece.empty()) {
            // For example, with 4000 units drawn the room is 96, so at most 288 bytes are decoded.
            // At exactly 4096 the room is 0, and the next byte on that line adds just the marker.
            const qsizetype room = maxDrawnLineUnits - lineUnits_;
            // Only the bytes that can fill the room are decoded (a unit takes at most three), ending on
            // a character's first byte.
            std::size_t take = std::min(piece.size(), static_cast<std::size_t>(room) * 3);
            while (take > 0 && take < piece.size() &&
                   (static_cast<unsigned char>(piece[take]) & 0xC0) == 0x80)
                --take;
            QString part = QString::fromUtf8(piece.data(), static_cast<qsizetype>(take));
            bool cut = take < piece.size();
            if (part.size() > room) {
                qsizetype keep = room;
                // Keeps a surrogate pair whole: a cut between its halves would leave an invalid
                // unit.
                if (keep > 0 && part.at(keep - 1).isHighSurrogate()) --keep;
                part.truncate(keep);
                cut = true;
            }
            drawn += part;
            lineUnits_ += part.size();
            if (cut) {
                drawn += QString::fromUtf8(cutMarker);
                lineCut_ = true;
            }
        }
        if (feed == std::string_view::npos) break;
        drawn += QLatin1Char('\n');
        lineUnits_ = 0;
        lineCut_ = false;
        at = feed + 1;
    }
}

void ConsoleView::follow(bool rebuildAll) {
    if (rebuildAll) {
        rebuild();
        return;
    }
    const auto& segments = model_->console().segments();
    if (segments.empty()) return;
    // Where the unseen text starts: inside the newest segment shown, or at a segment after it.
    auto it = segments.begin();
    if (lastID_ > 0) {
        // The binary search relies on segment ids ascending.
        it = std::lower_bound(segments.begin(), segments.end(), lastID_, [](const ConsoleSegment& s, std::int64_t id) { return s.id < id; });
        if (it == segments.end() || it->id != lastID_) {
            rebuild();
            return;
        }
    }
    auto* bar = verticalScrollBar();
    // Read before the insertion raises the maximum; a reader who has scrolled up by more than 4 is
    // left in place.
    const bool atEnd = bar->value() >= bar->maximum() - 4;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (; it != segments.end(); ++it) {
        // A segment that grew from 10 to 25 bytes gives only bytes 10 to 24; later segments start
        // at 0.
        const std::size_t from = it->id == lastID_ ? lastShown_ : 0;
        if (from < it->text.size()) {
            QString drawn;
            draw(drawn, std::string_view(it->text).substr(from));
            if (!drawn.isEmpty()) cursor.insertText(drawn, formatFor(it->kind));
        }
        lastID_ = it->id;
        lastShown_ = it->text.size();
    }
    cursor.endEditBlock();
    if (atEnd) bar->setValue(bar->maximum());
}

}  // namespace FeaturePython::Views
