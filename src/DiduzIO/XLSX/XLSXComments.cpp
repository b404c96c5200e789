// Comments and notes: the legacy comments part and its VML drawing, and threaded comments.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "DiduzIO/XLSX/Detail/Comments.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/WorksheetWriter.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/XML/XMLText.hpp"

namespace DiduzIO {

using namespace DiduzCore;

namespace {

// A cell reference that is the whole text ("$" markers allowed).
std::optional<CellRef> wholeCell(std::string_view text) {
    // Text left over after the reference, or a row or column at or past the sheet limits, gives
    // nothing; the readers below then drop the comment that carries it.
    const auto p = A1::parseCell(text);
    if (!p || !p->rest.empty() || p->row >= Limits::maxRows || p->col >= Limits::maxCols) return std::nullopt;
    return CellRef(p->row, p->col);
}

// An ISO 8601 time stamp, with or without fractional seconds and zone (none meaning UTC), as seconds
// since 2001-01-01.
std::optional<double> commentDate(std::string_view s) {
    // Reads exactly n decimal digits at a position. A sign, a space or the end of the text gives
    // nothing, so a field cut short is refused and not read as a smaller number.
    auto num = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        if (at + n > s.size()) return std::nullopt;
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    // The first 19 characters have fixed places, as in 2024-03-05T14:07:09. This length check also
    // makes the indexing of the separators valid.
    if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    const auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
    // Second 60 is let through for leap seconds. Month and day are left to ymd.ok() below, which
    // also knows the month lengths.
    if (!y || !mo || !d || !h || !mi || !se || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
    std::size_t i = 19;
    double fraction = 0;
    if (i < s.size() && s[i] == '.') {
        double scale = 0.1;
        ++i;
        const std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            fraction += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        // A point must be followed by at least one digit.
        if (i == start) return std::nullopt;
    }
    int offset = 0;
    const std::string_view zone = s.substr(i);
    if (zone.empty() || zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        const auto oh = num(i + 1, 2), om = num(i + 4, 2);
        if (!oh || !om) return std::nullopt;
        // Minutes east of UTC: +02:00 gives 120 and -05:30 gives -330.
        offset = (*oh * 60 + *om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*mo)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    // Refuses dates that do not exist, such as 2023-02-29.
    if (!ymd.ok()) return std::nullopt;
    // The zone offset is subtracted to get UTC. For 2001-01-01T01:00:00+01:00 the hour adds 3,600
    // seconds and the offset takes them away, leaving 978,307,200, the Unix time of the reference
    // date, so the result is 0.
    const auto unix = std::chrono::sys_days(ymd).time_since_epoch().count() * 86400.0 + *h * 3600.0 +
                      (*mi - offset) * 60.0 + *se + fraction;
    return unix - CellComment::referenceDateUnixSeconds;
}

}  // namespace

namespace XLSXDetail {

// Reads the comments part as a stream of SAX events. Author names are gathered first, as the part
// lists them before the comments; each comment then collects its text and runs, and is stored when
// its element ends. `formattedNotes` may be null; otherwise it is raised by one for each note
// whose formatting noteRuns() would not write back. The meter is charged along the way and can
// stop the load by throwing.
CommentList readComments(std::span<const std::uint8_t> part, std::string_view name, LoadMeter& meter,
                         std::int64_t* formattedNotes) {
    CommentList out;
    std::vector<std::string> authors;
    std::optional<CellRef> cell;
    std::int64_t author = 0;
    std::string text;
    // Depth of open rPh elements. Their text is a reading aid for East Asian text, not part of the
    // note, so t elements inside them are skipped.
    int phonetic = 0;
    // The formatting of each run of a note's text: a note whose runs differ (Excel's bold author name before
    // the text) or that has a bold, italic, underlined or struck-out run is formatted in parts.
    // Excel's own notes start with the author's name and a colon in bold, the text after it plain: that
    // form is written back as it came (see `writeComments`), so it alone is not formatting that is lost.
    struct Run {
        // The run's properties joined in file order as name=value pairs, such as b=;sz=9; for a
        // bold run of size 9. Two runs count as alike only if these strings are equal, so the
        // order of the properties matters too.
        std::string format, text;
        bool emphasised = false;
    };
    std::vector<Run> runs;
    std::string runFormat, runText;
    bool runEmphasised = false, inRun = false;
    auto formattedInParts = [&](const std::string& who) {
        std::set<std::string> formats;
        bool emphasis = false;
        for (const Run& r : runs) {
            formats.insert(r.format);
            emphasis = emphasis || r.emphasised;
        }
        // A text without runs, or whose runs share one format with no emphasis, has nothing that
        // counts as lost.
        if (!emphasis && formats.size() <= 1) return false;
        // From here only the form with the author's name passes: the first run must be exactly the
        // name and a colon, so a run reading "Ann: check" does not qualify for Ann.
        if (runs.empty() || who.empty() || XMLText::ooxmlUnescape(runs.front().text) != who + ":")
            return true;
        std::string head = runs.front().format;
        // Looks for a b element without a val. The check of the character before it makes sure the
        // match is a whole property and not the tail of a longer element name.
        const auto bold = head.find("b=;");
        if (bold == std::string::npos || (bold > 0 && head[bold - 1] != ';')) return true;
        // Without its bold mark the first run must look like all the others: b=;sz=9; becomes
        // sz=9;, which each later run has to equal.
        head.erase(bold, 3);
        for (std::size_t i = 1; i < runs.size(); ++i)
            if (runs[i].emphasised || runs[i].format != head) return true;
        return false;
    };
    ClosureSAX h;
    h.textElements = {"author", "t"};
    h.onStart = [&](std::string_view element, const XMLAttributes& a) {
        if (element == "comment") {
            // An unusable reference leaves `cell` empty, and the comment is then dropped when its
            // element ends. Text and runs are cleared so that nothing carries over from the
            // comment before.
            cell = wholeCell(a.value("ref"));
            author = parseInt(a.value("authorId")).value_or(0);
            text.clear();
            runs.clear();
        } else if (element == "rPh") {
            ++phonetic;
        } else if (element == "r") {
            inRun = true;
            runFormat.clear();
            runText.clear();
            // Whatever else starts inside a run is taken as one of its properties.
            runEmphasised = false;
        } else if (inRun && element != "rPr" && element != "t") {
            const std::string_view v = a.value("val");
            runFormat += std::string(element) + "=" + std::string(v) + ";";
            // A property can be present and still switched off, as in u with the value none. It
            // goes into the format string all the same but does not count as emphasis.
            const bool off = v == "0" || v == "false" || v == "none";
            if ((element == "b" || element == "i" || element == "u" || element == "strike") && !off)
                runEmphasised = true;
        }
    };
    h.onEnd = [&](std::string_view element, const std::string& collected) {
        if (element == "author") {
            meter.addCellText(static_cast<std::int64_t>(collected.size()));
            authors.push_back(collected);
        } else if (element == "rPh") {
            if (phonetic > 0) --phonetic;
        } else if (element == "t") {
            if (phonetic == 0) {
                // Checked before the text grows, because a comment can be split over many t
                // elements that are each within the budget but not together.
                if (static_cast<std::int64_t>(text.size() + collected.size()) > meter.budget().maxCellTextBytes)
                    meter.addCellText(static_cast<std::int64_t>(text.size() + collected.size()));  // throws
                text += collected;
                if (inRun) runText += collected;
            }
        } else if (element == "r") {
            inRun = false;
            if (phonetic == 0) runs.push_back({runFormat, runText, runEmphasised});
        } else if (element == "comment" && cell) {
            meter.addCellText(static_cast<std::int64_t>(text.size()));
            meter.addBytes(LoadBudget::bytesPerValueCell);
            meter.tick();
            // An author index outside the list gives an empty name, and the comment itself is
            // kept. Names are stored as they stand in the file and unescaped here.
            const std::string who =
                author >= 0 && author < static_cast<std::int64_t>(authors.size()) ? XMLText::ooxmlUnescape(authors[static_cast<std::size_t>(author)]) : "";
            if (formattedNotes && formattedInParts(who)) ++*formattedNotes;
            out.emplace_back(*cell, CellComment(who, XMLText::ooxmlUnescape(text), true));
            cell.reset();
        }
    };
    SAX::parse(part, name, true, h);
    return out;
}

// Counts the notes set to stay visible, read from the VML drawing. Form controls have ClientData
// elements too, so a Visible element counts only inside one whose ObjectType is Note.
std::int64_t visibleNotes(std::span<const std::uint8_t> part, std::string_view name) {
    std::int64_t visible = 0;
    bool note = false;
    ClosureSAX h;
    h.onStart = [&](std::string_view element, const XMLAttributes& a) {
        if (element == "ClientData")
            note = a.value("ObjectType") == "Note";
        else if (element == "Visible" && note)
            ++visible;
    };
    h.onEnd = [&](std::string_view element, const std::string&) {
        if (element == "ClientData") note = false;
    };
    SAX::parse(part, name, true, h);
    return visible;
}

// Folds each thread into a single comment per cell. The first entry for a cell gives the author
// and date; later entries are appended to its text and counted as replies, the second value
// returned. `persons` maps person ids to names, and an unknown id gives an empty author.
std::pair<CommentList, std::int64_t> readThreadedComments(std::span<const std::uint8_t> part,
                                                          std::string_view name,
                                                          const std::map<std::string, std::string>& persons,
                                                          LoadMeter& meter) {
    std::map<CellRef, CellComment> byCell;
    // Cells in the order they first appear, since the map sorts them and the list is returned in
    // file order.
    std::vector<CellRef> order;
    std::int64_t replies = 0;
    std::optional<CellRef> cell;
    std::string author;
    std::optional<double> date;
    ClosureSAX h;
    h.textElements = {"text"};
    h.onStart = [&](std::string_view element, const XMLAttributes& a) {
        if (element != "threadedComment") return;
        cell = wholeCell(a.value("ref"));
        author.clear();
        if (auto id = a.find("personId"))
            if (auto it = persons.find(std::string(*id)); it != persons.end()) author = it->second;
        // Cleared first, so that an entry without a usable time stamp does not inherit the one
        // before.
        date.reset();
        if (auto dt = a.find("dT")) date = commentDate(*dt);
    };
    h.onEnd = [&](std::string_view element, const std::string& text) {
        if (element != "text" || !cell) return;
        meter.addCellText(static_cast<std::int64_t>(text.size()));
        meter.addBytes(LoadBudget::bytesPerValueCell);
        meter.tick();
        if (auto it = byCell.find(*cell); it != byCell.end()) {
            // Each reply goes on a line of its own, with its author's name only when that differs
            // from the first entry's author: "Check this" by Ann and "Done" by Bob become "Check
            // this", a line break and "Bob: Done".
            std::string joined = it->second.text + "\n";
            if (!author.empty() && author != it->second.author) joined += author + ": ";
            joined += text;
            // The joined text is measured, not just the reply, so a thread of many short replies
            // still meets the limit on a cell's text.
            meter.addCellText(static_cast<std::int64_t>(joined.size()));
            it->second.text = std::move(joined);
            ++replies;
        } else {
            order.push_back(*cell);
            byCell.emplace(*cell, CellComment(author, text, false, date));
        }
    };
    SAX::parse(part, name, true, h);
    CommentList out;
    for (const auto& c : order) out.emplace_back(c, byCell.at(c));
    return {std::move(out), replies};
}

}  // namespace XLSXDetail

namespace {

// A note's text as the runs of the comments part. A text that starts with its author's name and a colon, as
// Excel writes a new note, gets Excel's look back: the name in bold, all in 9-point Tahoma in the note
// colour.
std::string noteRuns(const std::string& author, const std::string& text) {
    // This split must stay in step with formattedInParts() in readComments(), which treats exactly
    // this form as not lost. For Ann, a text of "Ann: check" becomes a bold run "Ann:" and a plain
    // run " check"; xml:space keeps the leading space.
    const std::string head = author + ":";
    if (author.empty() || !text.starts_with(head))
        return "<t xml:space=\"preserve\">" + XMLText::ooxmlEscape(text) + "</t>";
    static constexpr std::string_view font =
        "<sz val=\"9\"/><color indexed=\"81\"/><rFont val=\"Tahoma\"/><family val=\"2\"/>";
    std::string out = "<r><rPr><b/>" + std::string(font) + "</rPr><t xml:space=\"preserve\">" +
                      XMLText::ooxmlEscape(head) + "</t></r>";
    // A text of nothing but the name and colon ends with the bold run, so no empty run is written.
    if (text.size() > head.size())
        out += "<r><rPr>" + std::string(font) + "</rPr><t xml:space=\"preserve\">" +
               XMLText::ooxmlEscape(text.substr(head.size())) + "</t></r>";
    return out;
}

}  // namespace

// Makes two parts from one pass over the notes: the comments part with authors and texts, and the
// VML drawing with a box for each note. Both go into out_ with a relationship each. It takes shape
// blocks from the shared save context, so it belongs to the write() step, in sheet order, and not
// to the printing of parts.
void WorksheetWriter::writeComments(const SheetMeta& meta) {
    std::vector<std::pair<CellRef, const CellComment*>> list;
    for (const auto& [cell, comment] : meta.comments)  // CellRef orders by row, then column
        if (cell.isValid()) list.emplace_back(cell, &comment);
    // Returns before any shape block is taken, so a sheet without notes gets no parts and no
    // relationships.
    if (list.empty()) return;
    std::vector<std::string> authors;
    std::map<std::string, std::size_t> authorIndex;
    std::string commentList, shapes;
    // Shape ids come in blocks of 1,024 that the drawing declares in its id map; a sheet takes as many
    // fresh blocks as its notes need, so ids never collide within or across sheets.
    const std::int64_t blocks = (static_cast<std::int64_t>(list.size()) + 1023) / 1024;
    const std::int64_t firstBlock = ctx_.takeShapeBlocks(blocks);
    for (std::size_t p = 0; p < list.size(); ++p) {
        const auto& [cell, comment] = list[p];
        // The size of `authors` is used as the index only if the name is new, so map and list stay
        // in step and each author is listed once.
        auto [it, added] = authorIndex.emplace(comment->author, authors.size());
        if (added) authors.push_back(comment->author);
        // The text is cut to the cell limit before it is escaped, so the cut cannot fall inside an
        // escape sequence.
        commentList += "<comment ref=\"" + cell.a1() + "\" authorId=\"" + std::to_string(it->second) +
                       "\"><text>" + noteRuns(comment->author, limited(comment->text)) + "</text></comment>";
        // With a first block of 1, the first note gets 1025 and the 1,025th, the first of the next
        // block, gets 2049.
        const std::int64_t shapeID = 1024 * (firstBlock + static_cast<std::int64_t>(p) / 1024) + static_cast<std::int64_t>(p % 1024) + 1;
        // The box starts one column right of the cell and one row above it, two columns wide and
        // four rows high. The caps keep its far corner on the sheet, and row 0 cannot go higher.
        // For C5 (row 4, column 2) left and top are both 3, and the anchor reads 3, 15, 3, 10, 5,
        // 15, 7, 4.
        const std::int64_t left = std::min<std::int64_t>(cell.col + 1, Limits::maxCols - 3);
        const std::int64_t top = std::min<std::int64_t>(std::max<std::int64_t>(cell.row - 1, 0), Limits::maxRows - 5);
        const std::string anchor = std::to_string(left) + ", 15, " + std::to_string(top) + ", " +
                                   (cell.row == 0 ? "2" : "10") + ", " + std::to_string(left + 2) + ", 15, " +
                                   std::to_string(top + 4) + ", 4";
        // The boxes are written hidden. Row and Column, counted from 0, tie a box to its cell and
        // must name the same cell as the ref in the comments part.
        shapes += "<v:shape id=\"_x0000_s" + std::to_string(shapeID) +
                  "\" type=\"#_x0000_t202\" style=\"position:absolute;margin-left:59.25pt;margin-top:1.5pt;width:108pt;"
                  "height:59.25pt;z-index:" +
                  std::to_string(p + 1) +
                  ";visibility:hidden\" fillcolor=\"#ffffe1\" o:insetmode=\"auto\"><v:fill color2=\"#ffffe1\"/>"
                  "<v:shadow on=\"t\" color=\"black\" obscured=\"t\"/><v:path o:connecttype=\"none\"/>"
                  "<v:textbox style=\"mso-direction-alt:auto\"><div style=\"text-align:left\"></div></v:textbox>"
                  "<x:ClientData ObjectType=\"Note\"><x:MoveWithCells/><x:SizeWithCells/><x:Anchor>" +
                  anchor + "</x:Anchor><x:AutoFill>False</x:AutoFill><x:Row>" + std::to_string(cell.row) +
                  "</x:Row><x:Column>" + std::to_string(cell.col) + "</x:Column></x:ClientData></v:shape>";
    }
    std::string part(OPC::declaration);
    part += "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors>";
    // Written in index order, because authorId is the position in this list.
    for (const auto& a : authors) part += "<author>" + XMLText::ooxmlEscape(a) + "</author>";
    part += "</authors><commentList>" + commentList + "</commentList></comments>";
    std::string idmap;
    // Lists each block taken, separated by commas: two blocks from 3 on give 3,4.
    for (std::int64_t b = 0; b < blocks; ++b) idmap += (b ? "," : "") + std::to_string(firstBlock + b);
    std::string vml = "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap "
                      "v:ext=\"edit\" data=\"" +
                      idmap +
                      "\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
                      "path=\"m,l,21600r21600,l21600,xe\"><v:stroke joinstyle=\"miter\"/><v:path gradientshapeok=\"t\" "
                      "o:connecttype=\"rect\"/></v:shapetype>" +
                      shapes + "</xml>";
    // The same number as in partPath(), which keeps the part names of different sheets apart.
    const std::string n = std::to_string(index_ + 1);
    const std::string commentsPath = "xl/comments" + n + ".xml";
    const std::string vmlPath = "xl/drawings/zelkCommentsDrawing" + n + ".vml";
    // This id is kept because the legacyDrawing element must name it; the comments part is found
    // by the type of its relationship, so its id is not needed.
    const std::string vmlID = addRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing",
                                     OPC::relativeTarget(partPath(), vmlPath), false);
    addRel("http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments",
           OPC::relativeTarget(partPath(), commentsPath), false);
    out_.comments.emplace(commentsPath, std::move(part));
    out_.vml.emplace(vmlPath, std::move(vml));
    // Appended where s_ now ends, so the caller must call this at the point where the schema
    // places legacyDrawing among the worksheet's elements.
    s_ += "<legacyDrawing r:id=\"" + vmlID + "\"/>";
}

}  // namespace DiduzIO
