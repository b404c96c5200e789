/*
 * Turns a console entry into a flat list of positioned pieces of text and background, and draws,
 * measures, speaks and hit-tests the entry from that list. layout() is worked out afresh on each
 * call, so painting and clicking agree as long as both use the same width and inset. A click on an
 * enabled button ends in press(), which flips a fold in openJSON or openRows, asks the view for a
 * new row height and then calls onHit. The list model holds no entries of its own: it reads the
 * console model's and passes changes on to the views.
 */
#include "FeatureAutomation/Views/ConsoleEntryDelegate.hpp"

#include <QAbstractItemView>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "DiduzUI/Design/Tokens.hpp"
#include "FeatureAutomation/Console/ConsoleTexts.hpp"
#include "FeatureAutomation/Studio/StudioFormat.hpp"
#include "FeatureAutomation/Views/ConsoleStyle.hpp"
#include "FeatureAutomation/Views/StudioWidgets.hpp"
#include "FeatureAutomation/Workflows/AutomationStrings.hpp"

namespace FeatureAutomation {

namespace P = DiduzUI::ZELK::Palette;
using StudioWidgets::color;
using ConsoleStyle::q;
using Hit = ConsoleEntryDelegate::Hit;

namespace {

QFont mono(double points, bool bold = false) {
    auto f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}
QFont body(double points, bool bold = false) {
    QFont f;
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// Table rows drawn while the table is folded (26 px a row within the 220 px cap); unfolded, every row
// of the matrix is drawn (at most 61 with a heading).
constexpr std::size_t maxDrawnRows = 8;

// Lays pieces out top to bottom within a width.
struct Builder {
    explicit Builder(int w) : width(w) {}
    int width;
    // The top of the next piece. text() leaves it alone, so that several pieces can share a line;
    // line() and the callers move it on.
    int y = 0;
    std::vector<ConsoleEntryDelegate::Piece> pieces;
    // Both maps are keyed by an index into pieces, so a piece may be filled in later, but
    // inserting or removing one in the middle would attach names to the wrong pieces.
    std::map<std::size_t, QString> spoken;
    std::map<std::size_t, ConsoleEntryDelegate::Layout::Button> buttons;

    // The last piece laid out is a button called `name`.
    void button(const QString& name, bool enabled = true) { buttons[pieces.size() - 1] = {name, enabled}; }

    // A wrapped text at x; answers its rect.
    QRect text(int x, const QString& t, const QFont& font, const QColor& c, int maxWidth = -1, Hit hit = Hit::none,
               bool wrap = true) {
        // A negative maxWidth takes all that is left to the right of x: width 400 and x 14 give
        // 386. The floor of 20 px keeps the box usable when x is close to the right edge.
        const int w = std::max(20, maxWidth < 0 ? width - x : maxWidth);
        QFontMetrics fm(font);
        // The box is 100000 px tall so that height does not limit the measuring, and wrapping may
        // break inside a word, as a long path or JSON string has no spaces to break at.
        QRect r = wrap ? fm.boundingRect(QRect(0, 0, w, 100000), Qt::TextWrapAnywhere, t) : QRect(0, 0, fm.horizontalAdvance(t), fm.height());
        r.moveTo(x, y);
        r.setWidth(std::min(r.width() + 2, w));
        // The wrap flag stored for drawing is the one used for measuring; if they differed, the
        // drawn lines would not match the height reserved here.
        pieces.push_back({r, t, c, font, static_cast<int>(Qt::AlignLeft | Qt::AlignTop) | (wrap ? static_cast<int>(Qt::TextWrapAnywhere) : 0), false, {}, hit});
        return r;
    }
    void line(int x, const QString& t, const QFont& font, const QColor& c, Hit hit = Hit::none) {
        // QRect::bottom() is the last row inside the rect, so this leaves a gap of 2 px: a text at
        // y 10 that is 14 px high has its bottom at 23, and the next one starts at 26.
        y = text(x, t, font, c, -1, hit).bottom() + 3;
    }
};

void changeSection(Builder& b, int x, const DiduzCommands::ChangeSet& changes, bool preview) {
    const int top = b.y;
    // Pieces are painted in order, so the background has to come before the texts on it. Its
    // height is not known yet, so its place is kept by index; a reference would dangle once the
    // vector grows.
    const std::size_t backgroundAt = b.pieces.size();
    b.pieces.push_back({});  // the background, sized below
    b.y += 8;
    const int in = x + 8;
    b.text(in, preview ? "◉" : "✎", body(10.5), color(P::accentSecondary()));
    b.line(in + 18, q(ConsoleTexts::changeHeading(changes, preview)), body(11.5, true), color(P::textPrimary()));
    const auto cells = ConsoleTexts::cellLines(changes);
    int whereWidth = 0;
    // The widest cell name sets the width of the first column, so that the old values start at the
    // same x in each row.
    for (const auto& c : cells) whereWidth = std::max(whereWidth, QFontMetrics(mono(11)).horizontalAdvance(q(c.where)));
    for (const auto& c : cells) {
        int cx = in;
        b.text(cx, q(c.where), mono(11), color(P::textSecondary()), -1, Hit::none, false);
        cx += whereWidth + 12;
        auto before = b.text(cx, q(c.before), mono(11), color(P::danger()), -1, Hit::none, false);
        // Marks the piece that text() has just added. "∅" stands for an empty input, which has
        // nothing to strike out.
        b.pieces.back().strike = c.before != "∅";
        b.spoken[b.pieces.size() - 1] = q(AT("before: %@", {c.before == "∅" ? AT("empty") : c.before}));
        // From here on a piece starts 12 px after the one before it, so the arrows follow the
        // length of the old value and do not form a column.
        cx = before.right() + 12;
        cx = b.text(cx, "→", body(9), color(P::textTertiary()), -1, Hit::none, false).right() + 12;
        cx = b.text(cx, q(c.after), mono(11), color(P::success()), -1, Hit::none, false).right() + 12;
        // Has to stay ahead of the "format" piece: the index of the last piece is the new value
        // only until another one is added.
        b.spoken[b.pieces.size() - 1] = q(AT("after: %@", {c.after == "∅" ? AT("empty") : c.after}));
        if (c.styleOnly) b.text(cx, q(AT("format")), body(10), color(P::textTertiary()), -1, Hit::none, false);
        // None of the pieces in this row wraps, so one line height is enough for all of them.
        b.y += QFontMetrics(mono(11)).height() + 2;
    }
    if (const auto more = ConsoleTexts::moreCells(changes); !more.empty()) b.line(in, q(more), body(10.5), color(P::textTertiary()));
    for (const auto& l : ConsoleTexts::otherLines(changes)) b.line(in, q(l), body(11), color(P::textSecondary()));
    b.y += 6;
    auto fill = color(P::accentSecondary());
    fill.setAlphaF(0.07);
    // Now that b.y is past the last line, the place kept at the start gets its real rect. It has
    // no text, so drawing fills it and spoken() passes over it.
    b.pieces[backgroundAt] = {QRect(x, top, b.width - x, b.y - top), {}, {}, {}, 0, false, fill, Hit::none};
    b.y += 4;
}

void table(Builder& b, int x, const ConsoleTexts::Matrix& m, bool open) {
    const auto font = mono(11);
    const int rowHeight = QFontMetrics(font).height() + 6;
    // Rows may differ in length, so the longest one gives the number of columns. The check for no
    // rows comes first because max of an empty range is undefined.
    const std::size_t columns = m.rows.empty() ? 0 : std::ranges::max(m.rows, {}, &std::vector<std::string>::size).size();
    if (columns == 0) return;
    // Columns share the width evenly between 48 and 120 px. With width 400 and x 14 there are 378
    // px to share: 4 columns get 94 each, 2 would get 189 and are held to 120, 10 would get 37 and
    // are raised to 48.
    const int cellWidth = std::clamp((b.width - x - 8) / static_cast<int>(columns), 48, 120);
    const std::size_t shown = open ? m.rows.size() : std::min(m.rows.size(), maxDrawnRows);
    const int top = b.y;
    auto surface = color(P::surface());
    b.pieces.push_back({QRect(x, top, std::min(b.width - x, cellWidth * static_cast<int>(columns) + 8), rowHeight * static_cast<int>(shown) + 8),
                        {}, {}, {}, 0, false, surface, Hit::none});
    b.y += 4;
    for (std::size_t r = 0; r < shown; ++r) {
        const bool heading = r < m.headerRows();
        for (std::size_t c = 0; c < m.rows[r].size(); ++c) {
            const int cx = x + 4 + cellWidth * static_cast<int>(c);
            // A column that does not fit whole is left out with those after it. Ten columns of 48
            // px at x 14 in a width of 400 draw seven: the seventh ends at 354, the eighth would
            // end at 402.
            if (cx + cellWidth > b.width) break;
            const QString t = QFontMetrics(font).elidedText(q(m.rows[r][c]), Qt::ElideRight, cellWidth - 6);
            b.pieces.push_back({QRect(cx, b.y, cellWidth - 4, rowHeight), t, heading ? color(P::textSecondary()) : color(P::textPrimary()),
                                heading ? mono(11, true) : font, Qt::AlignLeft | Qt::AlignVCenter, false, {}, Hit::none});
        }
        b.y += rowHeight;
    }
    b.y += 6;
    // The fold that opens the whole table, and closes it again.
    if (m.rows.size() > maxDrawnRows) {
        // The count includes heading rows on both sides: a matrix of 20 rows shows 8 while folded,
        // and the name speaks of 12 more.
        const QString name =
            open ? q(AT("Show fewer rows"))
                 : q(AT("… and %d more row(s)", {static_cast<long long>(m.rows.size() - shown)}));
        b.line(x, (open ? "▾ " : "▸ ") + name, body(10.5), color(P::textSecondary()), Hit::rows);
        // Has to follow the line directly, as button() names the piece added last. The name leaves
        // out the arrow, which is only drawn.
        b.button(name);
    }
}

void output(Builder& b, int x, const std::string& json) {
    // The whole text: it is the only place where all of a result can be read.
    const int top = b.y;
    // As in changeSection(), the background keeps its place first and is sized once the wrapped
    // text has been measured.
    const std::size_t at = b.pieces.size();
    b.pieces.push_back({});
    b.y += 8;
    b.y = b.text(x + 8, q(json), mono(11.5), color(P::textPrimary()), b.width - x - 16).bottom() + 8;
    b.pieces[at] = {QRect(x, top, b.width - x, b.y - top), {}, {}, {}, 0, false, color(P::surface()), Hit::none};
    b.y += 4;
}

}  // namespace

ConsoleEntryList::ConsoleEntryList(std::shared_ptr<ConsoleModel> model, QObject* parent)
    : QAbstractListModel(parent), model_(std::move(model)) {
    watch_ = model_->entriesChanged.subscribe([this](const ConsoleEntriesChange& change) {
        using Kind = ConsoleEntriesChange::Kind;
        // No rows are kept here: rowCount() and entry() read the console model's list directly, so
        // the views only need to be told which row is affected.
        const int row = static_cast<int>(change.index);
        if (change.kind == Kind::appended) {
            beginInsertRows({}, row, row);
            endInsertRows();
        } else if (change.kind == Kind::updated) {
            Q_EMIT dataChanged(index(row), index(row));
        } else {
            // Kinds other than appended and updated are treated as a new list; a reset makes views
            // drop their selection and current row.
            beginResetModel();
            endResetModel();
        }
    });
}

int ConsoleEntryList::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, which would be an entry, has no rows below it.
    return parent.isValid() ? 0 : static_cast<int>(model_->entries().size());
}

// Points into the console model's own list, or is null for a row outside it. Do not keep the
// pointer across anything that may change the entries.
const ConsoleEntry* ConsoleEntryList::entry(int row) const {
    const auto& list = model_->entries();
    return row >= 0 && row < static_cast<int>(list.size()) ? &list[static_cast<std::size_t>(row)] : nullptr;
}

QVariant ConsoleEntryList::data(const QModelIndex& index, int role) const {
    const auto* e = entry(index.row());
    if (!e) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return q(e->text);
    if (role == Qt::AccessibleDescriptionRole && describe) return describe(*e);
    // The id rather than the row, because a row number can come to mean another entry after a
    // reset. The accessible interfaces find their row again through this role.
    if (role == entryRole) return QVariant::fromValue(static_cast<qlonglong>(e->id));
    return {};
}

ConsoleEntryDelegate::ConsoleEntryDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Places the pieces relative to the entry's own top left corner; callers add the position of the
// row and the inset. The height depends on the width and on the two fold sets, so flipping a fold
// has to be followed by a new size hint, as press() does.
ConsoleEntryDelegate::Layout ConsoleEntryDelegate::layout(const ConsoleEntry& entry, int width) const {
    Builder b{width};
    b.y = 5;
    // Header: prompt, the line, the status and the recall button at the right.
    std::string status;
    QColor statusColor = color(P::textTertiary());
    // The state goes before the result, so a running or failed entry shows no duration even if it
    // carries a result. An entry that is neither and has no result gets no status, and its line
    // may use that room.
    if (entry.state == ConsoleEntry::State::running) status = AT("Running…");
    else if (entry.state == ConsoleEntry::State::failed) {
        status = "✕ " + AT("Failed");
        statusColor = color(P::danger());
    } else if (entry.result) {
        if (entry.result->mode == DiduzCommands::ExecutionMode::preview) status = AT("Preview") + "  ";
        if (const auto r = ConsoleTexts::revisionText(*entry.result); !r.empty()) status += r + "  ";
        // The parts are joined by two spaces, so a preview with a revision reads "Preview", the
        // revision, the duration and the check mark in that order.
        status += StudioFormat::milliseconds(entry.result->durationMs) + "  ✓";
        statusColor = color(P::success());
    }
    const int recallX = width - 22;
    b.pieces.push_back({QRect(recallX, b.y - 2, 22, 20), "↩", color(P::textSecondary()), body(12), Qt::AlignCenter, false, {}, Hit::recall});
    b.button(q(AT("Edit this line again")));
    const int statusWidth = status.empty() ? 0 : QFontMetrics(body(10.5)).horizontalAdvance(q(status)) + 8;
    if (!status.empty()) {
        b.pieces.push_back({QRect(recallX - statusWidth, b.y, statusWidth, 18), q(status), statusColor, body(10.5),
                            Qt::AlignRight | Qt::AlignVCenter, false, {}, Hit::none});
        // The check mark of a succeeded entry is heard by its label.
        if (status.ends_with("✓"))
            b.spoken[b.pieces.size() - 1] =
                q(status.substr(0, status.size() - std::string_view("✓").size()) + AT("Succeeded"));
    }
    b.text(0, "›", mono(12, true), color(P::accent()));
    // Starts at 16 and stops 6 px short of the status. With width 400 and a status of 90 px, the
    // recall button is at 378 and the status at 288, so the text gets 266 px and ends at 282.
    const auto lineRect = b.text(16, q(entry.text), mono(12), color(P::textPrimary()), recallX - statusWidth - 22);
    // At least the 18 px of the status are kept, even when the typed line is lower than that.
    b.y = std::max(lineRect.bottom(), b.y + 18) + 5;

    if (entry.error) {
        b.line(14, "✕ " + q(entry.error->message()), mono(11.5), color(P::danger()));
        int x = 29;
        const auto font = mono(10.5);
        // Code, path and column are each optional and share one line. The flag remembers whether
        // any of them was drawn, so that no blank line is left when all are absent.
        bool any = false;
        if (const auto& c = entry.error->code()) x = b.text(x, q(*c), font, color(P::danger()), -1, Hit::none, false).right() + 8, any = true;
        if (const auto& p = entry.error->path()) x = b.text(x, q(*p), font, color(P::textSecondary()), -1, Hit::none, false).right() + 8, any = true;
        // The column counts from 0 in the error and from 1 on screen: 0 is shown as column 1.
        if (const auto& c = entry.error->column())
            b.text(x, q(AT("column %d", {static_cast<long long>(*c + 1)})), body(10.5), color(P::textTertiary()), -1, Hit::none, false), any = true;
        if (any) b.y += QFontMetrics(font).height() + 4;
    }
    if (const auto& result = entry.result) {
        const int x = 14;
        const bool preview = result->mode == DiduzCommands::ExecutionMode::preview;
        if (ConsoleTexts::showsChanges(*result)) {
            // Relies on showsChanges() being true only when the result has a change set, as it is
            // dereferenced here without another test.
            changeSection(b, x, *result->changes, preview);
            if (preview && entry.isPreview()) {
                // Apply can be pressed once at most: an applied or refused preview keeps its
                // button, dimmed and with a new label, and so does a preview that changes nothing,
                // with its label unchanged.
                const bool enabled = !entry.applied && !entry.applyRefused && !result->changes->isEmpty();
                auto fill = color(entry.applyRefused ? P::danger() : P::accentFill());
                if (!enabled) fill.setAlphaF(0.45);
                const QString label = entry.applied        ? "✓ " + q(AT("Applied"))
                                      : entry.applyRefused ? "✕ " + q(AT("Not applied"))
                                                           : q(AT("Apply"));
                // 12 px of padding on each side of the label, measured in the bold font it is
                // drawn with.
                const int w = QFontMetrics(body(11.5, true)).horizontalAdvance(label) + 24;
                b.pieces.push_back({QRect(x, b.y, w, 24), label, QColor(Qt::white), body(11.5, true),
                                    Qt::AlignCenter, false, fill, Hit::apply});
                // Has to come before the note is laid out, or the note would become the button.
                // The name drops the marks "✓" and "✕" of the label.
                b.button(entry.applied        ? q(AT("Applied"))
                         : entry.applyRefused ? q(AT("Not applied"))
                                              : q(AT("Apply")),
                         enabled);
                const auto note = b.text(x + w + 8,
                                         entry.applyRefused
                                             ? q(AT("Apply was refused and nothing was changed (see the line below). Run the preview again to apply it."))
                                             : q(AT("Nothing was changed. Apply runs the same command for real, as one undoable step.")),
                                         body(11), color(P::textSecondary()));
                // The note wraps beside the button and can be taller or lower than it, so the
                // taller of the two decides where the next piece starts.
                b.y = std::max(b.y + 24, note.bottom()) + 6;
            }
        }
        const auto m = ConsoleTexts::matrix(result->output);
        if (m) table(b, x, *m, openRows.contains(entry.id));
        for (const auto& w : result->warnings) b.line(x, "⚠ " + q(w), mono(11), color(P::warning()));
        // The JSON is folded away when a table or a change set already shows the result; otherwise
        // it is the result's only full display and is drawn open, without a button.
        const bool folded = m || (result->changes && !result->changes->isEmpty());
        if (folded) {
            const bool open = openJSON.contains(entry.id);
            b.line(x, (open ? "▾ " : "▸ ") + q(AT("Output as JSON")), body(11), color(P::textSecondary()), Hit::json);
            // The name stays the same whether the fold is open or closed; the open state reaches a
            // screen reader separately, as expanded or collapsed.
            b.button(q(AT("Output as JSON")));
            if (open) output(b, x, ConsoleTexts::outputText(result->output));
        } else {
            output(b, x, ConsoleTexts::outputText(result->output));
        }
    }
    const int height = b.y + 5;
    return {std::move(b.pieces), height, std::move(b.spoken), std::move(b.buttons)};
}

QString ConsoleEntryDelegate::spoken(const ConsoleEntry& entry) const {
    // Wide enough that no column of a table is left out; the prompt, the line itself (the entry's name),
    // the recall button and the arrows between old and new inputs are not read.
    const auto drawn = layout(entry, 4000);
    // Pieces that share a top are joined by two spaces into one line, and a new top starts the
    // next. This follows the order of the pieces, so layout() has to add them in reading order.
    QStringList lines;
    QString line;
    int top = -1;
    bool header = true;
    for (std::size_t i = 0; i < drawn.pieces.size(); ++i) {
        const auto& piece = drawn.pieces[i];
        if (piece.text.isEmpty()) continue;
        // Only the first match is skipped, so an output that repeats the typed line is still read.
        if (header && piece.text == q(entry.text)) {
            header = false;
            continue;
        }
        // Compares the whole text of a piece: a fold or label that merely begins with a symbol is
        // still read.
        if (piece.text == "›" || piece.text == "↩" || piece.text == "→" || piece.text == "◉" ||
            piece.text == "✎")
            continue;
        if (piece.rect.top() != top && !line.isEmpty()) {
            lines << line;
            line.clear();
        }
        top = piece.rect.top();
        line += (line.isEmpty() ? QString() : QString("  ")) +
                (drawn.spoken.contains(i) ? drawn.spoken.at(i) : piece.text);
    }
    if (!line.isEmpty()) lines << line;
    return lines.join('\n');
}

void ConsoleEntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast is unchecked, so the view's model has to be a ConsoleEntryList itself and not a
    // proxy over one.
    const auto* list = static_cast<const ConsoleEntryList*>(index.model());
    const auto* entry = list->entry(index.row());
    if (!entry) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // editorEvent() and helpEvent() subtract the same 12 px, and the accessible buttons add it as
    // pieceInset. The 24 taken off the width is this inset on both sides. Change them together, or
    // clicks miss what is drawn.
    const QPoint origin = option.rect.topLeft() + QPoint(12, 0);
    for (const auto& piece : layout(*entry, option.rect.width() - 24).pieces) {
        const QRect r = piece.rect.translated(origin);
        if (piece.fill.isValid()) {
            QPainterPath path;
            path.addRoundedRect(r, 6, 6);
            painter->fillPath(path, piece.fill);
        }
        if (piece.text.isEmpty()) continue;
        auto font = piece.font;
        // The strike is kept beside the font in the piece, so it has to be put on the font before
        // drawing.
        font.setStrikeOut(piece.strike);
        painter->setFont(font);
        painter->setPen(piece.color);
        painter->drawText(r, piece.flags, piece.text);
    }
    painter->restore();
}

QSize ConsoleEntryDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* list = static_cast<const ConsoleEntryList*>(index.model());
    const auto* entry = list->entry(index.row());
    const int width = option.widget ? option.widget->width() - 4 : option.rect.width();
    if (!entry) return {width, 0};
    // Takes off the same 24 px as paint(). Texts wrap, so the height depends on this width; a view
    // narrower than that is measured as if 200 px were free.
    return {width, layout(*entry, std::max(200, width - 24)).height};
}

bool ConsoleEntryDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* list = static_cast<const ConsoleEntryList*>(model);
    const auto* entry = list->entry(index.row());
    if (!entry) return false;
    // Brings the click into the coordinates of layout(), undoing the shift that paint() applies.
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint() - option.rect.topLeft() - QPoint(12, 0);
    const auto drawn = layout(*entry, option.rect.width() - 24);
    for (const auto& [i, button] : drawn.buttons) {
        const auto& piece = drawn.pieces[i];
        // A disabled button is passed over, so a click on it is reported as not handled.
        if (!button.enabled || !piece.rect.contains(at)) continue;
        // The entry may be gone when this returns, as the handler can change the list, so nothing
        // after it may use the pointer.
        press(*entry, piece.hit, index);
        return true;
    }
    return false;
}

// Does not test whether the button is enabled: editorEvent() and the accessible button do so
// before they call.
void ConsoleEntryDelegate::press(const ConsoleEntry& entry, Hit hit, const QModelIndex& index) {
    const auto copy = entry;  // the handler may change the list
    if (hit == Hit::json || hit == Hit::rows) {
        auto& open = hit == Hit::json ? openJSON : openRows;
        // erase() answers how many ids it removed: 0 means the fold was closed, so the id is added
        // and it opens.
        if (!open.erase(copy.id)) open.insert(copy.id);
        // Sent before onHit, while the index still belongs to this entry; the view then asks for
        // the new height.
        Q_EMIT sizeHintChanged(index);
    }
    // Folds are reported too, after they have been flipped, so a handler that cares only about
    // Apply or recall has to look at the hit.
    if (onHit) onHit(copy, hit);
}

bool ConsoleEntryDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                     const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* list = static_cast<const ConsoleEntryList*>(index.model());
    const auto* entry = list ? list->entry(index.row()) : nullptr;
    if (event && entry && event->type() == QEvent::ToolTip) {
        // The symbol of "Edit this line again" says what it does in its help text.
        const QPoint at = event->pos() - option.rect.topLeft() - QPoint(12, 0);
        const auto drawn = layout(*entry, option.rect.width() - 24);
        // Only the recall symbol gets its help here; over the other buttons the base class
        // decides.
        for (const auto& [i, button] : drawn.buttons)
            if (drawn.pieces[i].hit == Hit::recall && drawn.pieces[i].rect.contains(at)) {
                QToolTip::showText(event->globalPos(), button.name, view);
                return true;
            }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

}  // namespace FeatureAutomation
