// Rebuilding a workbook from the parts of a package: what each damaged or missing part costs in
// strict and lenient reading, and the issues that name the sheet and the part.

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "DiduzCore/Model/NameMatch.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Native/SheetMetaFile.hpp"
#include "DiduzIO/Native/SheetMetaSanitizer.hpp"
#include "DiduzIO/Native/NativeCells.hpp"
#include "DiduzIO/Native/NativeRebuild.hpp"
#include "DiduzIO/Native/WorkbookFile.hpp"
#include "DiduzIO/Support/SheetNameIndex.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"

namespace DiduzIO {

using Severity = CompatibilityIssue::Severity;

// Gives the wording for an exception inside a larger message, such as the parentheses
// readWorkbookRecord puts after a failed decode. The most specific type is tried first: a
// DecodingError by its kind, then a DiduzIOError by its own description, and what() for the rest.
std::string NativeFormat::describe(const std::exception& error) {
    if (const auto* d = dynamic_cast<const DiduzCore::DecodingError*>(&error)) {
        switch (d->kind()) {
            case DiduzCore::DecodingError::Kind::keyNotFound: {
                const std::string& m = d->message();
                // The key is the text between the first two double quotes of the message, so a
                // message containing "sheets" in quotes gives sheets. With fewer than two quotes
                // close is npos and the path stands in for the key. A missing first quote is
                // passed on as npos because npos + 1 wraps to 0 and would start the search again
                // at the beginning.
                std::size_t open = m.find('"');
                std::size_t close = open == std::string::npos ? open : m.find('"', open + 1);
                std::string key =
                    close == std::string::npos ? d->path() : m.substr(open + 1, close - open - 1);
                return "missing key \u201C" + key + "\u201D";
            }
            case DiduzCore::DecodingError::Kind::typeMismatch:
            case DiduzCore::DecodingError::Kind::valueNotFound:
            case DiduzCore::DecodingError::Kind::dataCorrupted:
                return d->what();
        }
        // Reached only when the kind matches none of the cases above.
        return "invalid data";
    }
    if (const auto* e = dynamic_cast<const DiduzIOError*>(&error)) return e->errorDescription();
    return error.what();
}

namespace NativeRebuild {

// A warning leaves the damaged set alone; that is its difference from loss().
void Reporter::warning(std::string feature, std::string detail, std::optional<std::string> at) {
    issues.add(Severity::warning, std::move(feature), std::move(detail), std::move(at));
}

// Records the place in the damaged set as well as adding the issue. Callers therefore choose `at`
// with care: a part path marks that part, and no value marks the whole document.
void Reporter::loss(std::string feature, std::string detail, std::optional<std::string> at) {
    // Has to come before the next statement, which moves `at` away.
    damaged.insert(at.value_or("document"));
    issues.add(Severity::loss, std::move(feature), std::move(detail), std::move(at));
}

namespace {

// Returns a pointer into the parts map, not a copy, so it is good only while that map is alive and
// the entry stays in it. Null means the part is absent; a part of zero bytes still gives a
// non-null pointer.
const std::vector<std::uint8_t>* find(const NativeFormat::Parts& parts, const std::string& path) {
    auto it = parts.find(path);
    return it == parts.end() ? nullptr : &it->second;
}

// The view borrows the bytes and has no terminating null, so the vector must outlive it.
std::string_view textOf(const std::vector<std::uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string inQuotes(const std::string& name) {
    return "\u201C" + name + "\u201D";
}

// A null token means the read cannot be cancelled. Cancellation leaves by exception, so it unwinds
// the whole rebuild without a result.
void checkCancelled(const LoadCancellationPtr& token) {
    if (token && token->isCancelled()) throw DiduzIOError::cancelled();
}

// The stored identifiers are kept when they are unique, at least 1 and at most 100,000.
bool identifiersUsable(const std::vector<NativeSchema::SheetEntry>& sheets) {
    // insert() reports false in `second` for a value already present: identifiers 1, 2, 2 fail at
    // the third entry. An empty list passes.
    std::set<std::int64_t> seen;
    for (const auto& e : sheets)
        if (e.id < 1 || e.id > 100'000 || !seen.insert(e.id).second) return false;
    return true;
}

// 1. workbook.json: the part is required, and a record that cannot be decoded fails the read.
NativeSchema::WorkbookFile readWorkbookRecord(const Input& in) {
    const std::string wbPath(NativeFormat::workbookPath);
    const auto* wbBytes = find(in.parts, wbPath);
    if (!wbBytes) throw DiduzIOError::corrupted(wbPath, "the part is missing");
    NativeSchema::WorkbookFile record;
    try {
        // Parsing and record decoding share one try block, so broken JSON syntax and a missing or
        // mistyped member both end as a corrupted error on workbook.json.
        record = NativeSchema::WorkbookFile::fromJSON(NativeSchema::parse(textOf(*wbBytes)));
    } catch (const std::exception& e) {
        // When the checksum failed too, the mismatch is named in place of the decoder's detail.
        if (in.verifyFailed.contains(wbPath))
            throw DiduzIOError::corrupted(wbPath, "checksum mismatch and the content cannot be decoded");
        throw DiduzIOError::corrupted(wbPath,
                                      "the content cannot be decoded (" + NativeFormat::describe(e) + ")");
    }
    // From here the record has been decoded, so a bad checksum costs only a warning, in strict
    // reading as well, and the part is not marked as damaged.
    if (in.verifyFailed.contains(wbPath))
        in.report.warning("Integrity",
                          "workbook.json does not match its checksum but could be read; check the sheet list "
                          "and names.",
                          wbPath);
    // Checked before a single sheet is created, so an oversized list stops the read before any
    // layout or cell part is decoded.
    if (static_cast<std::int64_t>(record.sheets.size()) > NativeFormat::maxSheetCount)
        throw DiduzIOError::tooLarge("The document lists " + std::to_string(record.sheets.size()) +
                                     " sheets; a document can hold at most " +
                                     std::to_string(NativeFormat::maxSheetCount) + ".");
    return record;
}

// 2-4. The workbook, its styles and settings.
DiduzCore::WorkbookPtr makeWorkbook(const NativeSchema::WorkbookFile& record, const Input& in) {
    const std::string wbPath(NativeFormat::workbookPath);
    auto wb = std::make_shared<DiduzCore::Workbook>();
    // Styles are referred to by their position in this table, so each one has to be interned in
    // order and get its own index as id. With a table A, B, B the third entry comes back as 1
    // instead of 2, and what follows moves down by one too, which raises a warning for each
    // shifted entry. Entry 0 is not compared.
    for (std::size_t i = 0; i < record.styles.size(); ++i) {
        std::int32_t id = wb->styles.intern(record.styles[i]);
        if (i > 0 && static_cast<std::size_t>(id) != i)
            in.report.warning(
                "Styles", "The style table contains duplicates; some cells may show another format.", wbPath);
    }
    wb->date1904 = record.date1904;
    wb->properties = record.properties;
    wb->defaultFontName = record.defaultFontName;
    // Unlike the members around it, the size is taken through usableFontSize() and not copied as
    // stored.
    wb->defaultFontSize = record.usableFontSize();
    wb->protection = record.protection;
    return wb;
}

// 5. Sheet identifiers: whether the stored ones are kept; when they are, the workbook's next identifier is
// moved past the largest of them.
bool reserveIdentifiers(DiduzCore::Workbook& wb, const NativeSchema::WorkbookFile& record, const Input& in) {
    const std::string wbPath(NativeFormat::workbookPath);
    // The answer covers the sheet list as a whole: one bad or repeated identifier gives up all the
    // stored ones, so kept and new identifiers are never mixed in a workbook.
    bool keepIDs = identifiersUsable(record.sheets);
    if (keepIDs) {
        std::int64_t largest = 0;
        for (const auto& e : record.sheets) largest = std::max(largest, e.id);
        // Stored identifiers 3, 7 and 5 put the next one at 8 or higher; a counter already at 10
        // stays at 10. Without this step a sheet added later could get an identifier that a loaded
        // sheet holds.
        wb.restoreNextSheetID(std::max(wb.nextSheetID(), largest + 1));
    } else if (!record.sheets.empty()) {
        in.report.warning("Sheets", "Sheet identifiers were invalid and have been renumbered.", wbPath);
    }
    return keepIDs;
}

// The name a sheet entry gets: its stored name, or a unique one when another sheet already has it.
std::string sheetName(const DiduzCore::Workbook& wb, const NativeSchema::SheetEntry& entry, SheetNameIndex& taken,
                      const Input& in) {
    const std::string wbPath(NativeFormat::workbookPath);
    // Called before the sheet is added, so the number of sheets so far is the position the new
    // sheet will take. `taken` has to be the same index for the whole loop in readSheets, or
    // earlier names would not be seen.
    std::string name = taken.claim(entry.name, static_cast<std::int64_t>(wb.sheets.size()));
    if (name != entry.name)
        in.report.warning("Sheet names",
                          "Two sheets were named " + inQuotes(entry.name) +
                              " (sheet names are compared without regard to case); the second one was "
                              "renamed " +
                              inQuotes(name) + ".",
                          wbPath);
    return name;
}

// A new sheet at the end of the workbook, with the stored identifier when those are kept.
DiduzCore::SheetPtr addSheet(DiduzCore::Workbook& wb, std::int64_t storedID, const std::string& name,
                             bool keepIDs) {
    DiduzCore::SheetPtr sheet;
    // The stored identifier needs the sheet to be built directly and appended by hand, because
    // wb.addSheet() takes only a name. The direct way relies on reserveIdentifiers having moved
    // the workbook's counter first.
    if (keepIDs) {
        sheet = std::make_shared<DiduzCore::Sheet>(storedID, name);
        wb.sheets.push_back(sheet);
    } else {
        sheet = wb.addSheet(name);
    }
    return sheet;
}

// The layout part of a sheet: damaged settings are repaired or dropped; a missing or undecodable part fails
// a strict read and leaves the defaults in a lenient one. Gives the permissions of the sheet's protection
// that the part keeps for Excel saves.
std::optional<PreservedParts::ProtectionPermissions> readLayoutPart(DiduzCore::Sheet& sheet, const std::string& metaPath,
                                                                    const std::string& name, std::int64_t styleCount,
                                                                    const Input& in) {
    std::optional<PreservedParts::ProtectionPermissions> protection;
    if (const auto* bytes = find(in.parts, metaPath)) {
        // Stays empty when decoding throws. The exception's text is not used: the branch below
        // reports the part as undecodable or damaged without further detail.
        std::optional<NativeSchema::SheetMetaFile> file;
        try {
            file = NativeSchema::SheetMetaFile::fromJSON(NativeSchema::parse(textOf(*bytes)));
        } catch (const std::exception&) {
        }
        if (file) {
            DiduzCore::SheetMeta meta = file->meta();
            // The repair runs on the local copy before it reaches the sheet, with styleCount as
            // the size of the style table. Two settings repaired by sanitize() and one dropped
            // index run are reported together as 3. Neither repairs nor skipped items fail a
            // strict read.
            std::int64_t repairs = NativeSchema::sanitize(meta, styleCount) + file->droppedIndexRuns();
            std::int64_t skipped = file->droppedItems();
            sheet.meta() = std::move(meta);
            if (skipped > 0) {
                in.report.loss("Sheet metadata",
                               std::to_string(skipped) +
                                   " item(s) written by a newer version could not be read and were skipped.",
                               name);
                // The loss above is reported under the sheet's name, which is what loss() puts in
                // the damaged set, so the path of the part has to be added separately.
                in.report.damaged.insert(metaPath);
            }
            if (repairs > 0) {
                in.report.loss("Integrity",
                               std::to_string(repairs) + " layout setting(s) of sheet " + inQuotes(name) +
                                   " were invalid (positions outside the grid, inverted ranges, impossible "
                                   "sizes) and were dropped or reset.",
                               metaPath);
                in.report.damaged.insert(metaPath);
            }
            if (in.verifyFailed.contains(metaPath))
                in.report.warning(
                    "Integrity",
                    "The layout part of the sheet does not match its checksum but could be read.", metaPath);
            // meta() does not carry the permissions, so they leave through the return value;
            // rebuild() later puts them into the preserved parts.
            protection = std::move(file->protection);
        } else {
            if (in.strict) throw DiduzIOError::corrupted(metaPath, "the content cannot be decoded");
            // The sheet's meta has not been touched on this path, so it keeps the values it was
            // created with.
            in.report.loss("Integrity",
                           "The layout of sheet " + inQuotes(name) + " (" + metaPath +
                               ") is damaged; column widths, formats and objects of this sheet were reset.",
                           metaPath);
        }
    } else {
        if (in.strict) throw DiduzIOError::corrupted(metaPath, "the part is missing");
        in.report.loss(
            "Integrity",
            "The layout of sheet " + inQuotes(name) + " (" + metaPath + ") is missing; defaults are used.",
            metaPath);
    }
    return protection;
}

// The cell part of a sheet, charged to `remaining` (the cells the read may still hold): limits and
// cancellation always fail the read; damage fails a strict read and empties the sheet, or the damaged
// chunks, in a lenient one.
void readCellPart(DiduzCore::Sheet& sheet, const std::string& cellsPath, const std::string& name,
                  std::int64_t& remaining, const Input& in) {
    if (const auto* bytes = find(in.parts, cellsPath)) {
        std::optional<NativeCells::DecodeResult> decoded;
        try {
            // `remaining` goes in as the limit for this sheet. `decoded` stays empty if the call
            // throws, and the block further down is then skipped.
            decoded = NativeCells::decode(*bytes, in.strict, remaining, &in.meter);
        } catch (const DiduzIOError& e) {
            using K = DiduzIOError::Kind;
            // These kinds say that the read must stop, not that the part is damaged. Without the
            // rethrow a lenient read would report a cancelled load or an exceeded limit as an
            // empty sheet and carry on.
            if (e.kind() == K::tooLarge || e.kind() == K::limitExceeded || e.kind() == K::cancelled) throw;
            if (in.strict) throw DiduzIOError::corrupted(cellsPath, e.text().empty() ? "damaged" : e.text());
            in.report.loss("Integrity",
                           "The cells of sheet " + inQuotes(name) + " (" + cellsPath +
                               ") are damaged and could not be recovered; the sheet is empty.",
                           cellsPath);
        }
        if (decoded) {
            // Counted before the store is moved out in the next line. With maxCells at 1,000 and
            // 400 cells here, the following sheets share 600.
            remaining -= decoded->store.count();
            sheet.cells() = std::move(decoded->store);
            // One loss per damaged chunk, each with the decoder's note, while the cells that were
            // decoded stay in the sheet.
            for (const std::string& note : decoded->badChunks)
                in.report.loss("Integrity",
                               "Part of the cells of sheet " + inQuotes(name) +
                                   " is damaged and was skipped (" + note + ").",
                               cellsPath);
            if (decoded->lostCells > 0)
                in.report.loss("Integrity",
                               std::to_string(decoded->lostCells) + " cell(s) of sheet " + inQuotes(name) +
                                   " could not be recovered.",
                               cellsPath);
            if (decoded->unparsedFormulas > 0)
                in.report.loss("Formulas",
                               std::to_string(decoded->unparsedFormulas) + " formula(s) of sheet " +
                                   inQuotes(name) + " could not be parsed; their last values were kept.",
                               cellsPath);
            // Only when no chunk was bad: with bad chunks the losses above already account for the
            // mismatch, and the statement that every chunk passed would be untrue.
            if (decoded->badChunks.empty() && in.verifyFailed.contains(cellsPath))
                in.report.warning("Integrity",
                                  "The cells of sheet " + inQuotes(name) +
                                      " do not match the manifest checksum, but every chunk passed its own "
                                      "check.",
                                  cellsPath);
        }
    } else {
        if (in.strict) throw DiduzIOError::corrupted(cellsPath, "the part is missing");
        in.report.loss(
            "Integrity",
            "The cells of sheet " + inQuotes(name) + " (" + cellsPath + ") are missing; the sheet is empty.",
            cellsPath);
    }
}

// 6. Sheets, in order, each with its layout and cell parts. Gives the map from stored to new identifiers,
// and the protection permissions of the layout parts by the new identifiers.
std::map<std::int64_t, std::int64_t> readSheets(DiduzCore::Workbook& wb,
                                                const NativeSchema::WorkbookFile& record, bool keepIDs,
                                                const Input& in,
                                                std::map<std::int64_t, PreservedParts::ProtectionPermissions>& protections) {
    std::map<std::int64_t, std::int64_t> idMap;
    // One budget for the whole workbook, lowered by readCellPart after each sheet, not a limit per
    // sheet.
    std::int64_t remaining = in.maxCells;
    const std::size_t sheetCount = record.sheets.size();
    SheetNameIndex taken;
    for (std::size_t i = 0; i < sheetCount; ++i) {
        const NativeSchema::SheetEntry& entry = record.sheets[i];
        // Checked once per sheet, before anything of that sheet is added.
        checkCancelled(in.cancellation);
        const std::string name = sheetName(wb, entry, taken, in);
        DiduzCore::SheetPtr sheet = addSheet(wb, entry.id, name, keepIDs);
        // emplace keeps the first entry for a repeated identifier. If stored 4, 4, 9 become 1, 2,
        // 3, the map holds 4 to 1 and 9 to 3, so names and preserved content of sheet 4 go to the
        // first of the two.
        idMap.emplace(entry.id, sheet->id());
        // The style count is final here because makeWorkbook has interned the whole table; the
        // layout's style numbers are checked against it.
        if (auto protection = readLayoutPart(*sheet, entry.meta, name, wb.styles.count(), in))
            protections.insert_or_assign(sheet->id(), std::move(*protection));
        readCellPart(*sheet, entry.cells, name, remaining, in);
        // The sheets take the span from 0.1 to 0.95. With four sheets the first ends at 0.1 + 0.85
        // * 0.25 = 0.3125 and the last at 0.95. An empty list never gets here, so there is no
        // division by zero.
        if (in.progress)
            in.progress(0.1 + 0.85 * static_cast<double>(i + 1) / static_cast<double>(sheetCount));
    }
    return idMap;
}

// 7. Defined names, their scopes moved to the new sheet identifiers.
void addDefinedNames(DiduzCore::Workbook& wb, const NativeSchema::WorkbookFile& record,
                     const std::map<std::int64_t, std::int64_t>& idMap, bool keepIDs) {
    for (const NativeSchema::Name& n : record.names) {
        std::optional<std::int64_t> scope = n.scopeSheetID;
        // A name without a scope stays without one, and a scope that matches no listed sheet keeps
        // its stored number.
        if (scope)
            if (auto it = idMap.find(*scope); it != idMap.end()) scope = it->second;
        DiduzCore::DefinedName dn(n.name, n.formula, scope, n.comment);
        dn.hidden = n.hidden;
        dn.base = n.base;
        // The stored key was written next to the old identifiers, so it is used only while those
        // are kept; otherwise setDefinedName files the name. With the stored key, a later name
        // with the same key replaces the earlier one.
        if (keepIDs)
            wb.names.insert_or_assign(n.key, std::move(dn));
        else
            wb.setDefinedName(std::move(dn));
    }
}

// 9. Attachments: a missing one is a loss, a damaged one is kept with a warning.
void addAttachments(DiduzCore::Workbook& wb, const NativeSchema::WorkbookFile& record, const Input& in) {
    for (const NativeSchema::Attachment& a : record.attachments) {
        if (const auto* bytes = find(in.parts, a.path)) {
            // The bytes are copied, since the parts are read-only here. Of two attachments with
            // one name, the later replaces the earlier.
            wb.attachments.insert_or_assign(a.name, *bytes);
            if (in.verifyFailed.contains(a.path))
                in.report.warning("Integrity",
                                  "The attachment " + inQuotes(a.name) + " does not match its checksum.",
                                  a.path);
        } else {
            // Strict reading does not throw for a missing attachment either; the loss is the only
            // trace.
            in.report.loss("Integrity", "The attachment " + inQuotes(a.name) + " is missing.", a.path);
        }
    }
}

// 10. Preserved content, its sheet entries moved to the new sheet identifiers; damaged content is dropped.
std::optional<PreservedParts> readPreserved(const Input& in,
                                            const std::map<std::int64_t, std::int64_t>& idMap, bool keepIDs) {
    const std::string preservedPath(NativeFormat::preservedPath);
    if (const auto* bytes = find(in.parts, preservedPath)) {
        try {
            PreservedParts p = NativeFormat::decodePreserved(*bytes);
            if (!keepIDs) {
                // Entries go into a second map because old and new identifiers can overlap: when 2
                // becomes 1 and 1 becomes 2, changing keys in place would overwrite one of them.
                // Entries for a sheet that is not in idMap are left behind.
                std::map<std::int64_t, PreservedParts::SheetAttachments> moved;
                for (auto& [stored, entry] : p.sheets)
                    if (auto it = idMap.find(stored); it != idMap.end())
                        moved.emplace(it->second, std::move(entry));
                p.sheets = std::move(moved);
            }
            return p;
        } catch (const DiduzIOError&) {
            // Reported as a loss in strict reading too, and the function then returns no content,
            // as it does without an issue when the part is absent.
            in.report.loss("Integrity",
                           "The preserved Excel content (charts, macros\u2026) is damaged and was dropped.",
                           preservedPath);
        }
    }
    return std::nullopt;
}

}  // namespace

// The order of the steps matters. Styles come before the sheets that refer to them, the identifier
// decision before the first sheet is created, and the sheets before names and preserved content,
// which need idMap. An exception from any step ends the rebuild with no Output.
Output rebuild(const Input& in) {
    const NativeSchema::WorkbookFile record = readWorkbookRecord(in);
    DiduzCore::WorkbookPtr wb = makeWorkbook(record, in);
    const bool keepIDs = reserveIdentifiers(*wb, record, in);
    std::map<std::int64_t, PreservedParts::ProtectionPermissions> protections;
    const std::map<std::int64_t, std::int64_t> idMap = readSheets(*wb, record, keepIDs, in, protections);
    addDefinedNames(*wb, record, idMap, keepIDs);
    // 8. Active sheet.
    wb->activeSheet = record.clampedActiveSheet(static_cast<std::int64_t>(wb->sheets.size()));
    addAttachments(*wb, record, in);
    Output out;
    out.preserved = readPreserved(in, idMap, keepIDs);
    // Comes after readPreserved, whose result would otherwise overwrite the permissions. A
    // workbook with permissions but no preserved content gets an empty PreservedParts just to hold
    // them.
    if (!protections.empty()) {
        if (!out.preserved) out.preserved.emplace();
        out.preserved->sheetProtections = std::move(protections);
    }
    out.workbook = std::move(wb);
    return out;
}

}  // namespace NativeRebuild
}  // namespace DiduzIO
