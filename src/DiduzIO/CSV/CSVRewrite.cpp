/*
 * Splits the three texts into records of raw field views, then walks them by index and builds the
 * output from the file's own bytes wherever the two writer texts agree. Records and fields are
 * paired by position alone, with no search for moved rows: after a row is inserted, each later
 * record is compared with whatever stood at its new index.
 */
#include "DiduzIO/CSV/CSVRewrite.hpp"

#include <algorithm>
#include <vector>

#include "DiduzIO/CSV/Detail/FieldSplitter.hpp"

namespace DiduzIO::CSVRewrite {
namespace {

// One record: its fields' raw bytes (quotes included) and the line end after it (empty for the last).
struct Record {
    // Views into the text given to records(), so that text must outlive the record.
    std::vector<std::string_view> fields;
    std::string_view lineEnd;
    // Line ends are left out, so "a,b\r\n" equals "a,b\n".
    friend bool operator==(const Record& a, const Record& b) { return a.fields == b.fields; }
};

std::vector<Record> records(std::string_view text, char delimiter) {
    std::vector<Record> out;
    std::string scratch;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        Record record;
        while (true) {
            const char* start = p;
            bool quoted = false;
            // Only how far this moves p matters here: the raw field is measured from start to p,
            // and the contents of scratch go unused.
            detail::readField(p, end, delimiter, scratch, quoted);
            record.fields.emplace_back(start, static_cast<std::size_t>(p - start));
            if (p >= end) break;
            if (*p == delimiter) {
                ++p;
                // A delimiter that ends the text still opens one more field: "a," gives "a" and an
                // empty one.
                if (p >= end) {
                    record.fields.emplace_back();
                    break;
                }
                continue;
            }
            const char* lineEnd = p++;
            // "\r\n" is taken as one line end, a lone "\r" or "\n" as one byte.
            if (*lineEnd == '\r' && p < end && *p == '\n') ++p;
            record.lineEnd = std::string_view(lineEnd, static_cast<std::size_t>(p - lineEnd));
            break;
        }
        out.push_back(std::move(record));
    }
    return out;
}

// One record and its line end: `recordEnd`, or `every` in its place when given and the record has one.
void append(std::string& out, const std::vector<std::string_view>& fields, std::string_view recordEnd,
            char delimiter, std::optional<std::string_view> every) {
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (c > 0) out += delimiter;
        out += fields[c];
    }
    out += every && !recordEnd.empty() ? *every : recordEnd;
}

}  // namespace

std::string keepUnchanged(std::string_view original, std::string_view before, std::string_view after,
                          char delimiter, std::optional<std::string_view> lineEnd) {
    const std::vector<Record> o = records(original, delimiter), b = records(before, delimiter),
                              a = records(after, delimiter);
    std::string out;
    out.reserve(std::max(original.size(), after.size()));
    for (std::size_t r = 0; r < std::max(o.size(), a.size()); ++r) {
        const Record* kept = r < o.size() ? &o[r] : nullptr;
        // kept is not null here: r is below the larger count and not below a.size(), so it is
        // below o.size().
        if (r >= a.size()) {
            append(out, kept->fields, kept->lineEnd, delimiter, lineEnd);
            continue;
        }
        const Record* was = r < b.size() ? &b[r] : nullptr;
        if (kept && was && *was == a[r]) {
            append(out, kept->fields, kept->lineEnd, delimiter, lineEnd);
            continue;
        }
        // With original "+1,a", before "1,a" and after "1,b", the first field goes back to "+1"
        // and the second stays "b", giving "+1,b".
        std::vector<std::string_view> fields = a[r].fields;
        for (std::size_t c = 0; c < fields.size(); ++c)
            if (kept && was && c < was->fields.size() && c < kept->fields.size() && was->fields[c] == fields[c])
                fields[c] = kept->fields[c];
        // The file's own line end; a record that ended the file without one gets one when records follow.
        const bool last = r + 1 == std::max(o.size(), a.size());
        const std::string_view recordEnd = !kept                            ? a[r].lineEnd
                                           : kept->lineEnd.empty() && !last ? a[r].lineEnd
                                                                            : kept->lineEnd;
        append(out, fields, recordEnd, delimiter, lineEnd);
    }
    return out;
}

}  // namespace DiduzIO::CSVRewrite
