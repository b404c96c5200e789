/*
 * Converts the layout of a sheet between DiduzCore::SheetMeta and the JSON of its package part.
 * Saving builds a SheetMetaFile from the meta and calls toJSON(); loading calls fromJSON() and
 * then meta(). Tables, formats, validations, objects and index sets count what they had to drop
 * while reading, and those counts stay on the SheetMetaFile, so a caller has to ask for them
 * there. The protection permissions also stay outside SheetMeta: neither the constructor nor
 * meta() touches them. Infinite and NaN values travel as text, so that one such number does not
 * cost the whole part.
 */
#include "DiduzIO/Native/SheetMetaFile.hpp"

#include <cmath>
#include <limits>

namespace DiduzIO::NativeSchema {

namespace RJ = DiduzCore::RecordJSON;
using DiduzCore::DecodingError;

namespace {

template <class T>
std::vector<CellNote<T>> notesOf(const std::map<DiduzCore::CellRef, T>& map) {
    // CellRef orders by row, then column.
    std::vector<CellNote<T>> out;
    out.reserve(map.size());
    for (const auto& [cell, v] : map) out.push_back(CellNote<T>{cell.row, cell.col, v});
    return out;
}

// An exception from one entry is not caught here, so a single bad comment or link fails the whole
// layout part, unlike a bad table or object, which is dropped and counted.
template <class T>
std::vector<CellNote<T>> readNotes(const Json& o, std::string_view key, std::string_view path) {
    return RJ::arrayMember<CellNote<T>>(
        o, key, path, [](const Json& e, const std::string& p) { return CellNote<T>::fromJSON(e, p); });
}

// Reads at 64 bits and checks the range before narrowing: 2147483647 passes, 2147483648 is
// reported as corrupted data and not wrapped to a negative number.
std::int32_t readInt32(const Json& j, std::string_view path) {
    std::int64_t v = RJ::readInt(j, path);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        RJ::fail(DecodingError::Kind::dataCorrupted, path,
                 "Parsed JSON number <" + std::to_string(v) + "> does not fit in Int32.");
    return static_cast<std::int32_t>(v);
}

// For types with their own JSON conversion, which may throw the library's exceptions. Those become
// a DecodingError that names the path. A DecodingError passes through unchanged, and its handler
// has to stand first because the general one would catch it too and replace its kind and path.
template <class T>
T decodeWith(const Json& j, std::string_view path) {
    try {
        return j.get<T>();
    } catch (const DecodingError&) {
        throw;
    } catch (const std::exception& e) {
        RJ::fail(DecodingError::Kind::dataCorrupted, path, e.what());
    }
}

// Floating-point members of the nested page-setup and object forms. Their own JSON forms would
// write a non-finite value as null, which no reader accepts; the package writes the three strings
// and turns them back into numbers before the nested record reads them, so the sanitizing step can
// repair the value instead of the whole layout part being lost.
constexpr std::string_view printDoubles[] = {"paperWidthPt", "paperHeightPt", "marginTop",    "marginBottom",
                                             "marginLeft",   "marginRight",   "headerMargin", "footerMargin"};
constexpr std::string_view objectDoubles[] = {"x", "y", "width", "height"};

// Works on its own copy and looks only at the listed members of the object itself, not at deeper
// levels. A value that is no object comes back unchanged.
template <std::size_t N>
Json withNonFiniteAsText(Json j, const std::string_view (&keys)[N]) {
    if (!j.is_object()) return j;
    for (std::string_view key : keys) {
        auto it = j.find(key);
        // At this point the Json value still holds the infinity or NaN; it would turn into null
        // only when the text is written. A margin of 0.75 stays a number, and integers are skipped
        // by the type test.
        if (it != j.end() && it->is_number_float() && !std::isfinite(it->get<double>()))
            *it = writeDouble(it->get<double>());
    }
    return j;
}

// The reverse of withNonFiniteAsText, to be applied before the nested record reads the object.
template <std::size_t N>
Json withNonFiniteAsNumbers(Json j, const std::string_view (&keys)[N]) {
    if (!j.is_object()) return j;
    for (std::string_view key : keys) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) continue;
        const std::string& s = it->get_ref<const std::string&>();
        // Only these exact spellings are converted; a member holding other text, such as "12", is
        // left for the nested reader to judge. `s` refers into *it, so it must not be used after
        // the assignment.
        if (s == "+inf" || s == "-inf" || s == "nan") *it = readDouble(*it, key);
    }
    return j;
}

}  // namespace

// Copies every member from the meta except `protection`, which SheetMeta does not supply. It stays
// empty, and toJSON() writes no permissions unless the caller sets it first.
SheetMetaFile::SheetMetaFile(const DiduzCore::SheetMeta& m)
    : colWidths(m.colWidths),
      rowHeights(m.rowHeights),
      defaultColWidth(m.defaultColWidth),
      defaultRowHeight(m.defaultRowHeight),
      hiddenRows(m.hiddenRows),
      hiddenCols(m.hiddenCols),
      filteredRows(m.filteredRows),
      rowOutline(m.rowOutline),
      colOutline(m.colOutline),
      collapsedRows(m.collapsedRows),
      collapsedCols(m.collapsedCols),
      colStyles(m.colStyles),
      rowStyles(m.rowStyles),
      merges(m.merges),
      frozenRows(m.frozenRows),
      frozenCols(m.frozenCols),
      tables(m.tables),
      conditionalFormats(m.conditionalFormats),
      validations(m.validations),
      comments(notesOf(m.comments)),
      hyperlinks(notesOf(m.hyperlinks)),
      autoFilter(m.autoFilter),
      objects(m.objects),
      print(m.print),
      showGridlines(m.showGridlines),
      showHeadings(m.showHeadings),
      zoom(m.zoom),
      tabColor(m.tabColor),
      isHidden(m.isHidden),
      isProtected(m.isProtected),
      protectionKey(m.protectionKey) {}

// Builds an independent copy and checks nothing: positions, sizes and style numbers come out as
// they were read. On loading, readLayoutPart runs sanitize() on the result before it reaches a
// sheet.
DiduzCore::SheetMeta SheetMetaFile::meta() const {
    DiduzCore::SheetMeta m;
    m.colWidths = colWidths;
    m.rowHeights = rowHeights;
    m.defaultColWidth = defaultColWidth;
    m.defaultRowHeight = defaultRowHeight;
    // Only the indexes are taken over; the count of dropped runs is left behind and has to be read
    // through droppedIndexRuns().
    m.hiddenRows = hiddenRows.set;
    m.hiddenCols = hiddenCols.set;
    m.filteredRows = filteredRows.set;
    m.rowOutline = rowOutline;
    m.colOutline = colOutline;
    m.collapsedRows = collapsedRows.set;
    m.collapsedCols = collapsedCols.set;
    m.colStyles = colStyles;
    m.rowStyles = rowStyles;
    m.merges = merges;
    m.frozenRows = frozenRows;
    m.frozenCols = frozenCols;
    m.tables = tables.items;
    m.conditionalFormats = conditionalFormats.items;
    m.validations = validations.items;
    // Two notes for the same cell are possible in the list but not in the map; the later one wins.
    for (const auto& n : comments) m.comments.insert_or_assign(DiduzCore::CellRef{n.row, n.col}, n.value);
    for (const auto& n : hyperlinks) m.hyperlinks.insert_or_assign(DiduzCore::CellRef{n.row, n.col}, n.value);
    m.autoFilter = autoFilter;
    m.objects = objects.items;
    m.print = print;
    m.showGridlines = showGridlines;
    m.showHeadings = showHeadings;
    m.zoom = zoom;
    m.tabColor = tabColor;
    m.isHidden = isHidden;
    m.isProtected = isProtected;
    m.protectionKey = protectionKey;
    return m;
}

// Kept apart from droppedIndexRuns() because the loader reports the two differently: these as
// skipped items, the runs together with the repaired layout settings.
std::int64_t SheetMetaFile::droppedItems() const {
    return tables.dropped + conditionalFormats.dropped + validations.dropped + objects.dropped;
}

std::int64_t SheetMetaFile::droppedIndexRuns() const {
    return hiddenRows.dropped + hiddenCols.dropped + filteredRows.dropped + collapsedRows.dropped +
           collapsedCols.dropped;
}

Json SheetMetaFile::toJSON() const {
    // Widths and heights go through writeDouble, so a non-finite one is written in a form that
    // readDouble takes back.
    auto number = [](double d) { return writeDouble(d); };
    auto integer = [](auto v) { return Json(v); };
    // A default Json is null, so without array() a sheet with no merges would be written with null
    // in place of an empty list. The lists below start the same way for the same reason.
    Json mergesJSON = Json::array();
    for (const auto& r : merges) mergesJSON.push_back(RJ::writeRange(r));
    Json commentsJSON = Json::array(), linksJSON = Json::array();
    for (const auto& n : comments) commentsJSON.push_back(n.toJSON());
    for (const auto& n : hyperlinks) linksJSON.push_back(n.toJSON());
    Json objectsJSON = Json::array();
    // Written one by one, unlike tables or validations, because each object needs its non-finite
    // numbers replaced.
    for (const auto& o : objects.items) objectsJSON.push_back(withNonFiniteAsText(o.toJSON(), objectDoubles));
    // The members in this list are written even at their defaults, and fromJSON() reads them as
    // required. The four added after it are left out when unset and are read as optional, so a
    // member has to be on the same side in both methods.
    Json j{{"colWidths", writeIntMap(colWidths, number)},
           {"rowHeights", writeIntMap(rowHeights, number)},
           {"defaultColWidth", writeDouble(defaultColWidth)},
           {"defaultRowHeight", writeDouble(defaultRowHeight)},
           {"hiddenRows", hiddenRows.toJSON()},
           {"hiddenCols", hiddenCols.toJSON()},
           {"filteredRows", filteredRows.toJSON()},
           {"rowOutline", writeIntMap(rowOutline, integer)},
           {"colOutline", writeIntMap(colOutline, integer)},
           {"collapsedRows", collapsedRows.toJSON()},
           {"collapsedCols", collapsedCols.toJSON()},
           {"colStyles", writeIntMap(colStyles, integer)},
           {"rowStyles", writeIntMap(rowStyles, integer)},
           {"merges", std::move(mergesJSON)},
           {"frozenRows", frozenRows},
           {"frozenCols", frozenCols},
           {"tables", tables.toJSON()},
           {"conditionalFormats", conditionalFormats.toJSON()},
           {"validations", validations.toJSON()},
           {"comments", std::move(commentsJSON)},
           {"hyperlinks", std::move(linksJSON)},
           {"objects", std::move(objectsJSON)},
           {"print", withNonFiniteAsText(print.toJSON(), printDoubles)},
           {"showGridlines", showGridlines},
           {"showHeadings", showHeadings},
           {"zoom", writeDouble(zoom)},
           {"isHidden", isHidden},
           {"isProtected", isProtected}};
    if (autoFilter) j["autoFilter"] = RJ::writeRange(*autoFilter);
    if (tabColor) j["tabColor"] = Json(*tabColor);
    // Present but empty permissions are written as an empty object, which reads back as present
    // and empty, not as absent.
    if (protection) {
        Json permissions = Json::object();
        for (const auto& [name, locked] : *protection) permissions[name] = locked;
        j["protection"] = std::move(permissions);
    }
    if (protectionKey) j["protectionKey"] = writeProtectionKey(*protectionKey);
    return j;
}

// Reads member by member and throws at the first one it cannot accept, so the error names only
// that one. `path` is the prefix for the places named in errors.
SheetMetaFile SheetMetaFile::fromJSON(const Json& j, std::string_view path) {
    RJ::requireObject(j, path);
    auto number = [](const Json& v, const std::string& p) { return readDouble(v, p); };
    auto integer = [](const Json& v, const std::string& p) { return RJ::readInt(v, p); };
    auto int32 = [](const Json& v, const std::string& p) { return readInt32(v, p); };
    auto indexSet = [&](std::string_view key) {
        return BoundedIndexSet::fromJSON(RJ::member(j, key, path), RJ::child(path, key));
    };
    SheetMetaFile f;
    f.colWidths = readIntMap<double>(j, "colWidths", path, number);
    f.rowHeights = readIntMap<double>(j, "rowHeights", path, number);
    f.defaultColWidth = doubleMember(j, "defaultColWidth", path);
    f.defaultRowHeight = doubleMember(j, "defaultRowHeight", path);
    f.hiddenRows = indexSet("hiddenRows");
    f.hiddenCols = indexSet("hiddenCols");
    f.filteredRows = indexSet("filteredRows");
    f.rowOutline = readIntMap<std::int64_t>(j, "rowOutline", path, integer);
    f.colOutline = readIntMap<std::int64_t>(j, "colOutline", path, integer);
    f.collapsedRows = indexSet("collapsedRows");
    f.collapsedCols = indexSet("collapsedCols");
    // Style numbers are 32-bit and pass the range check of readInt32, while the outline levels
    // above are kept at 64 bits.
    f.colStyles = readIntMap<std::int32_t>(j, "colStyles", path, int32);
    f.rowStyles = readIntMap<std::int32_t>(j, "rowStyles", path, int32);
    f.merges = RJ::arrayMember<DiduzCore::RangeRef>(
        j, "merges", path, [](const Json& e, const std::string& p) { return RJ::readRange(e, p); });
    f.frozenRows = RJ::intMember(j, "frozenRows", path);
    f.frozenCols = RJ::intMember(j, "frozenCols", path);
    // An element that cannot be decoded is dropped and counted here, not thrown, so one unreadable
    // table leaves the rest of the layout usable. Merges, comments and links have no such count.
    f.tables =
        LossyArray<DiduzCore::TableDef>::fromJSON(RJ::member(j, "tables", path), RJ::child(path, "tables"));
    f.conditionalFormats = LossyArray<DiduzCore::ConditionalFormat>::fromJSON(
        RJ::member(j, "conditionalFormats", path), RJ::child(path, "conditionalFormats"));
    f.validations = LossyArray<DiduzCore::DataValidation>::fromJSON(RJ::member(j, "validations", path),
                                                                    RJ::child(path, "validations"));
    f.comments = readNotes<DiduzCore::CellComment>(j, "comments", path);
    f.hyperlinks = readNotes<DiduzCore::Hyperlink>(j, "hyperlinks", path);
    if (const Json* a = RJ::optionalMember(j, "autoFilter"))
        f.autoFilter = RJ::readRange(*a, RJ::child(path, "autoFilter"));
    // A copy, because `j` is read-only and the objects are changed before they are decoded. If the
    // member is no array, the loop is skipped and LossyArray gets it as it stands.
    Json objectsJSON = RJ::member(j, "objects", path);
    if (objectsJSON.is_array())
        for (Json& o : objectsJSON) o = withNonFiniteAsNumbers(std::move(o), objectDoubles);
    f.objects = LossyArray<DiduzCore::SheetObject>::fromJSON(objectsJSON, RJ::child(path, "objects"));
    // The text forms have to become numbers before PrintSettings sees them, because its own reader
    // knows nothing of the three strings.
    f.print = DiduzCore::PrintSettings::fromJSON(
        withNonFiniteAsNumbers(RJ::member(j, "print", path), printDoubles), RJ::child(path, "print"));
    f.showGridlines = RJ::boolMember(j, "showGridlines", path);
    f.showHeadings = RJ::boolMember(j, "showHeadings", path);
    f.zoom = doubleMember(j, "zoom", path);
    if (const Json* t = RJ::optionalMember(j, "tabColor"))
        f.tabColor = decodeWith<DiduzCore::RGBA>(*t, RJ::child(path, "tabColor"));
    f.isHidden = RJ::boolMember(j, "isHidden", path);
    f.isProtected = RJ::boolMember(j, "isProtected", path);
    if (const Json* p = RJ::optionalMember(j, "protection")) {
        const std::string at = RJ::child(path, "protection");
        PreservedParts::ProtectionPermissions permissions;
        // Walks the known names and not the keys of the part, so unknown keys are ignored and the
        // result follows the order of the name list. A name that the part does not hold is left
        // out, not given a default.
        for (std::string_view name : PreservedParts::protectionPermissionNames)
            if (const auto locked = RJ::optionalBool(*p, name, at)) permissions.emplace_back(name, *locked);
        f.protection = std::move(permissions);
    }
    if (const Json* k = RJ::optionalMember(j, "protectionKey"))
        f.protectionKey = readProtectionKey(*k, RJ::child(path, "protectionKey"));
    return f;
}

}  // namespace DiduzIO::NativeSchema
