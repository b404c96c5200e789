/*
 * Shows JSON text in colour and fills the clipboard for the studio. setJSON takes the cut text and
 * its coloured byte ranges from highlightJSON, turns them into UTF-16 runs and hands the text to
 * the document. The nested highlighter then paints block by block from that shared run list,
 * without parsing anything itself. The clipboard function stands apart from the view and uses a
 * timer to take secrets back.
 */
#include "FeatureAutomation/Views/JSONView.hpp"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTimer>

#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAutomation/Studio/JSONHighlighter.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;

// Colours each block from the runs worked out once for the whole text.
class JSONView::Highlighter final : public QSyntaxHighlighter {
  public:
    // The run list is held by reference, so the view must refill the same vector rather than
    // replace it. A run's tone indexes the six formats directly and has to stay within 0 to 5.
    Highlighter(QTextDocument* document, const std::vector<Run>& runs) : QSyntaxHighlighter(document), runs_(runs) {
        const DiduzUI::DynamicColor tones[] = {P::textSecondary(), P::accentText(), P::textPrimary(),
                                               P::accentSecondary(), P::warning(), P::textTertiary()};
        for (int i = 0; i < 6; ++i) formats_[i].setForeground(StudioWidgets::color(tones[i]));
    }

  protected:
    void highlightBlock(const QString& text) override {
        const int start = currentBlock().position();
        const int end = start + static_cast<int>(text.size());
        // Finds the first run that ends after the block's start, which needs runs in ascending
        // order without overlap. With runs 0–5 and 8–12 and a block starting at 5, the first is
        // skipped and the second is taken.
        auto it = std::upper_bound(runs_.begin(), runs_.end(), start, [](int at, const Run& r) { return at < r.begin + r.length; });
        for (; it != runs_.end() && it->begin < end; ++it) {
            // A run may cross block borders, so it is clipped to this block. For a block at 10–20
            // and a run at 8–13, the first 3 characters are coloured.
            const int from = std::max(it->begin, start);
            const int to = std::min(it->begin + it->length, end);
            if (to > from) setFormat(from - start, to - from, formats_[it->tone]);
        }
    }

  private:
    const std::vector<Run>& runs_;
    QTextCharFormat formats_[6];
};

JSONView::JSONView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(QFont("Liberation Mono", 9));
    setStyleSheet(QString("QPlainTextEdit{background:%1;border:none;}").arg(StudioWidgets::css(P::canvas())));
    highlighter_ = new Highlighter(document(), runs_);
}

void JSONView::setJSON(const std::string& text) {
    const auto highlighted = highlightJSON(text);
    runs_.clear();
    runs_.reserve(highlighted.runs.size());
    // Byte offsets become UTF-16 offsets in one pass over the text.
    const std::string& shown = highlighted.text;
    int utf16 = 0;
    std::size_t byte = 0;
    auto advance = [&](std::size_t to) {
        for (; byte < to; ++byte) {
            const unsigned char c = static_cast<unsigned char>(shown[byte]);
            // Continuation bytes add nothing, and a four-byte character counts as 2 because UTF-16
            // stores it as a surrogate pair. The position only moves forward, so the ranges must
            // come in ascending order.
            if ((c & 0xC0) != 0x80) utf16 += c >= 0xF0 ? 2 : 1;
        }
    };
    for (const auto& r : highlighted.runs) {
        advance(r.begin);
        const int begin = utf16;
        advance(r.end);
        runs_.push_back({begin, utf16 - begin, static_cast<int>(r.tone)});
    }
    // The runs already describe the new text while the document still holds the old one, so the
    // highlighter stays detached until both agree. Attaching it again makes it colour the whole
    // text.
    highlighter_->setDocument(nullptr);
    setPlainText(QString::fromStdString(shown));
    highlighter_->setDocument(document());
}

void StudioClipboard::copy(const std::string& text, bool secret) {
    auto* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    const QString value = QString::fromStdString(text);
    data->setText(value);
    if (secret) data->setData("x-kde-passwordManagerHint", "secret");
    clipboard->setMimeData(data);
    if (!secret) return;
    // Tied to the application, not to a widget, so the secret is cleared even if the view that
    // copied it has closed. The comparison spares whatever was copied in the meantime.
    QTimer::singleShot(secretLifetimeMs, qApp, [value] {
        auto* board = QGuiApplication::clipboard();
        if (board->text() == value) board->clear();
    });
}

}  // namespace FeatureAutomation
