#include "DiduzIO/ODS/ODSReader.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/ODS/Detail/ContentHandler.hpp"
#include "DiduzIO/ODS/Detail/ODFValues.hpp"
#include "DiduzIO/SaveOptions.hpp"
#include "DiduzIO/Support/DamagedParts.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/Support/LoadMeter.hpp"
#include "DiduzIO/TextEncoding.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "Platform/ClockTime.hpp"
#include "Platform/Text/NumberText.hpp"

namespace DiduzIO {

using Severity = CompatibilityIssue::Severity;

namespace {

std::optional<std::chrono::system_clock::time_point> clockTime(std::optional<Platform::Instant> t) {
    return t ? Platform::clockTime(*t) : std::nullopt;
}

std::string_view trimmed(std::string_view t) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!t.empty() && isSpace(t.front())) t.remove_prefix(1);
    while (!t.empty() && isSpace(t.back())) t.remove_suffix(1);
    return t;
}

bool isValidUTF8(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        const auto c = static_cast<unsigned char>(t[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > t.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

void checkMimetype(const ZipArchive& archive) {
    if (!archive.contains("mimetype")) return;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = archive.data("mimetype");
    } catch (const DiduzIOError&) {
        return;
    }
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!isValidUTF8(raw)) return;
    const std::string_view type = trimmed(raw);
    if (type == "application/vnd.oasis.opendocument.spreadsheet" || type.find("spreadsheet") != std::string_view::npos)
        return;
    throw DiduzIOError::unsupported("This OpenDocument file is not a spreadsheet (" + std::string(type) + ").");
}

void checkEncryption(const ZipArchive& archive) {
    if (!archive.contains("META-INF/manifest.xml")) return;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = archive.data("META-INF/manifest.xml");
    } catch (const DiduzIOError&) {
        return;
    }
    // Invalid sequences cannot form the ASCII marker, so the raw bytes are searched as they are.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.find("manifest:encryption-data") != std::string_view::npos)
        throw DiduzIOError::unsupported(
            "The document is password-protected; encrypted OpenDocument files cannot be opened.");
}

std::optional<std::int64_t> splitPosition(const std::map<std::string, std::string>& items, const char* key) {
    auto it = items.find(key);
    return ODF::integer(it == items.end() ? std::string_view() : std::string_view(it->second));
}

// Whether the document properties name this program as the producer. A damaged or oversized part answers
// no: its own reading reports it.
bool writtenByThisProgram(const ZipArchive& archive) {
    const auto entry = archive.entry("meta.xml");
    if (!entry || entry->uncompressedSize > (1 << 20)) return false;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = archive.data(*entry);
    } catch (const DiduzIOError&) {
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    static constexpr std::string_view tag = "<meta:generator>";
    const auto at = text.find(tag);
    return at != std::string_view::npos && text.substr(at + tag.size()).starts_with(SaveOptions{}.applicationName);
}

// Inflates the part piece by piece into the parser, so that a large part is never held whole (the
// archive checks its size and CRC-32 after the last piece; a mismatch then fails the load).
void parsePart(const ZipArchive& archive, const ZipEntry& entry, std::string_view part, SAXHandler& handler) {
    SAX::parse([&](const auto& sink) { archive.stream(entry, sink); }, part, false, handler);
}

}  // namespace

LoadResult ODSReader::load(const ZipArchive& archive, const LoadOptions& options, std::int64_t sourceBytes,
                           const ProgressFunction& progress) {
    if (!archive.contains("content.xml")) {
        // A native package whose mimetype entry says OpenDocument is taken for one; name what is wrong.
        if (archive.contains(NativeFormat::manifestPath) && archive.contains(NativeFormat::workbookPath))
            throw DiduzIOError::corrupted(
                "mimetype", "it names an OpenDocument spreadsheet, but the file holds the parts of a Zelk Vedur "
                            "workbook (manifest.json, workbook.json) and no content.xml; a Zelk Vedur workbook's "
                            "mimetype is " + std::string(NativeFormat::mimeType) + ".");
        throw DiduzIOError::corrupted("content.xml", "the document content is missing");
    }
    checkMimetype(archive);
    checkEncryption(archive);
    auto workbook = std::make_shared<DiduzCore::Workbook>();
    LoadMeter meter(options.budget, sourceBytes, options.cancellation);
    meter.checkCancelled();
    ODSContentHandler handler(*workbook, options, meter);
    handler.matricesFillTheirArea = !writtenByThisProgram(archive);

    if (archive.contains("styles.xml")) {
        handler.stylesOnly = true;
        const auto entry = archive.entry("styles.xml");
        if (!entry) throw DiduzIOError::corrupted("styles.xml", "part is missing from the archive");
        parsePart(archive, *entry, "styles.xml", handler);
        handler.stylesOnly = false;
    }
    if (progress) progress(0.1);
    const auto entry = archive.entry("content.xml");
    if (!entry) throw DiduzIOError::corrupted("content.xml", "part is missing from the archive");
    handler.progress = progress;
    handler.expectedBytes = entry->uncompressedSize;
    parsePart(archive, *entry, "content.xml", handler);
    if (workbook->sheets.empty()) throw DiduzIOError::corrupted("content.xml", "the document contains no sheet");
    handler.applyNames();

    // Settings and properties are optional, but a damaged part is no absent one: the load goes on with the
    // defaults and reports the file as damaged, so that it is not saved over without what the part holds.
    DamagedParts damaged;
    const auto readPart = [&](const char* part, const char* lost, const auto& reader) {
        if (!archive.contains(part)) return;
        try {
            reader(archive.data(part));
        } catch (const DiduzIOError& e) {
            damaged.add(handler.issues, part, e, lost);
        }
    };
    readPart("settings.xml", "the view settings (split panes, zoom, grid lines)",
             [&](std::span<const std::uint8_t> data) { readSettings(data, *workbook); });
    readPart("meta.xml", "the document properties",
             [&](std::span<const std::uint8_t> data) { readMeta(data, *workbook, &handler.issues); });

    for (const auto& [name, count] : handler.unknownFunctions)
        handler.issues.add(Severity::warning, "Functions",
                           name + " is not available in this version: " + Platform::formatInt(count) + " formula" +
                               (count == 1 ? " keeps" : "s keep") +
                               " the value stored in the file and cannot be recalculated.",
                           name);
    for (const auto& [name, misfit] : handler.misfitCalls) {
        std::string counts;
        for (const std::size_t n : misfit.counts)
            counts += (counts.empty() ? "" : " or ") + Platform::formatInt(static_cast<std::int64_t>(n));
        const auto [least, most] = misfit.arity;
        const std::string takes = least == most ? Platform::formatInt(least)
                                  : most == DiduzCore::variadic
                                      ? Platform::formatInt(least) + " or more"
                                      : Platform::formatInt(least) + " to " + Platform::formatInt(most);
        handler.issues.add(
            Severity::warning, "Functions",
            name + " is given " + counts +
                (misfit.counts.size() == 1 && *misfit.counts.begin() == 1 ? " argument" : " arguments") +
                ", where this version takes " + takes + ": " + Platform::formatInt(misfit.formulas) +
                " formula" + (misfit.formulas == 1 ? " keeps" : "s keep") +
                " the value stored in the file and cannot be recalculated.",
            name);
    }
    handler.reportDroppedStyleProperties();
    handler.carried.report(handler.issues);
    CarriedContent::reportParts(archive.names(), handler.issues);
    if (progress) progress(1.0);

    LoadResult result(workbook, handler.issues.result());
    result.unreadableFormulaCells = std::move(handler.unreadableFormulas);
    damaged.apply(result);
    return result;
}

void ODSReader::readSettings(std::span<const std::uint8_t> data, DiduzCore::Workbook& workbook) {
    std::optional<std::string> entryName, itemName, activeTable;
    std::map<std::string, std::map<std::string, std::string>> tables;
    ClosureSAX sax;
    sax.textElements = {"config:config-item"};
    sax.onStart = [&](std::string_view name, const XMLAttributes& a) {
        auto n = a.find("config:name");
        if (name == "config:config-item-map-entry")
            entryName = n ? std::optional<std::string>(std::string(*n)) : std::nullopt;
        else if (name == "config:config-item")
            itemName = n ? std::optional<std::string>(std::string(*n)) : std::nullopt;
    };
    sax.onEnd = [&](std::string_view name, const std::string& text) {
        if (name == "config:config-item" && itemName) {
            if (entryName) {
                // Only the items read below are kept, so a crafted part cannot make this grow.
                static const std::set<std::string, std::less<>> wanted = {
                    "HorizontalSplitMode", "HorizontalSplitPosition", "VerticalSplitMode",
                    "VerticalSplitPosition", "ZoomValue", "ShowGrid"};
                if (wanted.contains(*itemName) && tables.size() < workbook.sheets.size() + 64)
                    tables[*entryName][*itemName] = text;
            } else if (*itemName == "ActiveTable") {
                activeTable = text;
            }
        } else if (name == "config:config-item-map-entry") {
            entryName.reset();
        }
    };
    SAX::parse(data, "settings.xml", false, sax);
    for (const auto& sheet : workbook.sheets) {
        auto it = tables.find(sheet->name());
        if (it == tables.end()) continue;
        const auto& items = it->second;
        auto item = [&](const char* key) -> std::string_view {
            auto f = items.find(key);
            return f == items.end() ? std::string_view() : std::string_view(f->second);
        };
        DiduzCore::SheetMeta& meta = sheet->meta();
        if (item("HorizontalSplitMode") == "2")
            if (auto p = splitPosition(items, "HorizontalSplitPosition"); p && *p >= 1 && *p <= 16'383)
                meta.frozenCols = *p;
        if (item("VerticalSplitMode") == "2")
            if (auto p = splitPosition(items, "VerticalSplitPosition"); p && *p >= 1 && *p <= 1'048'575)
                meta.frozenRows = *p;
        if (auto z = DecimalNumber::parse(item("ZoomValue")); z && *z >= 10 && *z <= 400) meta.zoom = *z / 100;
        if (item("ShowGrid") == "false") meta.showGridlines = false;
    }
    if (activeTable)
        if (auto index = workbook.sheetIndex(std::string_view(*activeTable))) workbook.activeSheet = *index;
}

void ODSReader::readMeta(std::span<const std::uint8_t> data, DiduzCore::Workbook& workbook, IssueCollector* issues) {
    // Keywords come one element each; a crafted part repeating them must not grow the text without end.
    constexpr std::size_t maxKeywordBytes = 1 << 20;
    DiduzCore::WorkbookProperties properties;
    bool customProperties = false;
    ClosureSAX sax;
    sax.textElements = {"dc:title", "meta:initial-creator", "dc:subject", "dc:description",
                        "meta:keyword", "meta:creation-date", "dc:date"};
    // What LibreOffice keeps as custom properties of a file it converted from Excel's format: the stamps of
    // the program that wrote it, which no user entered.
    static const std::set<std::string_view> stamps = {"AppVersion", "Application", "Company", "DocSecurity",
                                                      "HyperlinksChanged", "LinksUpToDate", "ScaleCrop",
                                                      "ShareDoc", "SharedDoc", "TotalTime"};
    sax.onStart = [&](std::string_view name, const XMLAttributes& a) {
        if (name == "meta:user-defined" && !stamps.contains(a.value("meta:name"))) customProperties = true;
    };
    sax.onEnd = [&](std::string_view name, const std::string& text) {
        if (name == "dc:title") properties.title = text;
        else if (name == "meta:initial-creator") properties.author = text;
        else if (name == "dc:subject") properties.subject = text;
        else if (name == "dc:description") properties.comments = text;
        else if (name == "meta:keyword" && properties.keywords.size() + text.size() < maxKeywordBytes)
            properties.keywords = properties.keywords.empty() ? text : properties.keywords + ", " + text;
        else if (name == "meta:creation-date") properties.created = clockTime(ODF::dateTime(text));
        else if (name == "dc:date") properties.modified = clockTime(ODF::dateTime(text));
    };
    SAX::parse(data, "meta.xml", false, sax);
    workbook.properties = std::move(properties);
    if (customProperties && issues)
        issues->add(Severity::loss, "Document properties",
                    "Custom document properties are not loaded and will be dropped on save.");
}

}  // namespace DiduzIO
