// "preserved.plist": the preserved foreign content as a binary property list. The record is a
// dictionary keyed by field names; maps are dictionaries (the per-sheet map keyed by the sheet id in
// decimal), lists are arrays, part bytes are data, counts and ids are integers. Optional fields are
// left out when absent, as are the lists of relationships to parts of unknown kinds when empty; every other
// key is required when reading.

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "Platform/Text/UTF8.hpp"

#include <plist/plist.h>

namespace DiduzIO {

namespace {

// Names the part in the errors that undecodable raises.
constexpr std::string_view preservedPart = "preserved.plist";

// plist_free releases a node together with everything below it. Only the root may be held by a
// Node; a child with an owner of its own would be freed twice.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// ---- encoding ----

[[noreturn]] void unencodable(const std::string& what) {
    // Content that cannot be stored faithfully fails the whole save, so that nothing is lost
    // without notice.
    throw DiduzIOError::writeFailed("the preserved content cannot be stored (" + what + ")");
}

// Property-list texts are NUL-terminated UTF-8; anything else would not read back unchanged.
const char* checkedText(const std::string& text, const char* field) {
    // A NUL inside the text would cut it short: "a", NUL, "b" would come back as just "a". The
    // pointer returned belongs to the caller's string and is valid only while that string lives
    // and stays unchanged.
    if (text.find('\0') != std::string::npos || !Platform::UTF8::isValid(text))
        unencodable(std::string(field) + " holds a text that is not valid UTF-8");
    return text.c_str();
}

// The new node holds its own copy of the text, so the source string may go away afterwards. The
// field name serves the error message only.
plist_t stringNode(const std::string& text, const char* field) {
    return plist_new_string(checkedText(text, field));
}

// A negative value survives the round trip: -1 is stored as 18446744073709551615 and readInt casts
// it back to -1.
plist_t intNode(std::int64_t v) {
    // Stored as the same 64 bits; read back by the same cast.
    return plist_new_uint(static_cast<std::uint64_t>(v));
}

// The dictionary takes ownership of the value, which must not be freed or attached elsewhere
// afterwards. Keys go through the same text check as values, because a part name or content type
// key is foreign data too.
void set(plist_t dict, const std::string& key, plist_t value, const char* field) {
    plist_dict_set_item(dict, checkedText(key, field), value);
}

// Keeps the order of the list, and an empty list still yields an array, which the required keys of
// decodePreserved depend on.
plist_t stringList(const std::vector<std::string>& list, const char* field) {
    plist_t a = plist_new_array();
    for (const auto& s : list) plist_array_append_item(a, stringNode(s, field));
    return a;
}

plist_t stringMap(const std::map<std::string, std::string>& map, const char* field) {
    plist_t d = plist_new_dict();
    for (const auto& [k, v] : map) set(d, k, stringNode(v, field), field);
    return d;
}

// ---- decoding ----

[[noreturn]] void undecodable(const std::string& reason) {
    // Every decoding problem ends here and is reported as a corrupted part, with the reason naming
    // the key at fault.
    throw DiduzIOError::corrupted(std::string(preservedPart), reason);
}

// The node returned still belongs to the dictionary and must not be freed. The path is only a
// prefix for messages: "sheets.3." with the key "pivotTables" reports "sheets.3.pivotTables".
plist_t required(plist_t dict, const char* key, plist_type type, const std::string& path) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node) undecodable("missing key \u201C" + path + key + "\u201D");
    if (plist_get_node_type(node) != type) undecodable("\u201C" + path + key + "\u201D has the wrong type");
    return node;
}

// Only absence is tolerated and gives null. A key that is present with the wrong type is still
// treated as corruption.
plist_t optionalItem(plist_t dict, const char* key, plist_type type, const std::string& path) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node) return nullptr;
    if (plist_get_node_type(node) != type) undecodable("\u201C" + path + key + "\u201D has the wrong type");
    return node;
}

// The type is tested again here because array items and the values from forEachEntry arrive
// without having passed through required. The library allocates the text it returns, so it is
// copied and then released.
std::string readString(plist_t node, const std::string& what) {
    if (plist_get_node_type(node) != PLIST_STRING) undecodable("\u201C" + what + "\u201D is not a text");
    char* raw = nullptr;
    plist_get_string_val(node, &raw);
    std::string out = raw ? raw : "";
    std::free(raw);
    return out;
}

// The cast back to signed undoes the one in intNode.
std::int64_t readInt(plist_t node, const std::string& what) {
    if (plist_get_node_type(node) != PLIST_UINT) undecodable("\u201C" + what + "\u201D is not an integer");
    std::uint64_t v = 0;
    plist_get_uint_val(node, &v);
    return static_cast<std::int64_t>(v);
}

// A part of zero bytes is legal and gives an empty vector. The test before the copy keeps the
// pointer arithmetic away from a null buffer.
std::vector<std::uint8_t> readData(plist_t node, const std::string& what) {
    if (plist_get_node_type(node) != PLIST_DATA) undecodable("\u201C" + what + "\u201D is not data");
    char* raw = nullptr;
    std::uint64_t length = 0;
    plist_get_data_val(node, &raw, &length);
    std::vector<std::uint8_t> out;
    if (raw && length > 0)
        out.assign(reinterpret_cast<std::uint8_t*>(raw), reinterpret_cast<std::uint8_t*>(raw) + length);
    std::free(raw);
    return out;
}

// Calls f(key, value) for every entry of a dictionary.
template <class F>
void forEachEntry(plist_t dict, F&& f) {
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    if (!iter) return;
    // The iterator is allocated by the library and has to be released on every way out. The
    // callbacks throw on bad entries, so a guard object does it rather than a call after the loop.
    struct IterFree {
        plist_dict_iter it;
        ~IterFree() { std::free(it); }
    } guard{iter};
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        // A null value marks the end of the dictionary.
        if (!value) {
            std::free(key);
            break;
        }
        // Each step allocates a new key text. It is copied and freed before f runs, so an
        // exception from f cannot leak it. The value stays the dictionary's own.
        std::string k = key ? key : "";
        std::free(key);
        f(k, value);
    }
}

// Expects a node already known to be an array, as its callers ensure through required. An item
// that is not a text rejects the whole list, and the message names the list, not the position.
std::vector<std::string> readStringList(plist_t array, const std::string& what) {
    std::vector<std::string> out;
    std::uint32_t n = plist_array_get_size(array);
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) out.push_back(readString(plist_array_get_item(array, i), what));
    return out;
}

std::map<std::string, std::string> readStringMap(plist_t dict, const std::string& what) {
    std::map<std::string, std::string> out;
    // The key is added to the reported name, so a bad value under "xml" in "contentTypes" is
    // reported as "contentTypes.xml".
    forEachEntry(dict, [&](const std::string& k, plist_t v) {
        out.insert_or_assign(k, readString(v, what + "." + k));
    });
    return out;
}

// The relationships to parts of unknown kinds: an array of {type, target} dictionaries, stored only when
// there are some (earlier documents have no such key).
void setLinks(plist_t root, const char* key, const std::vector<PreservedParts::Link>& links) {
    // Leaving the key out loses nothing, since readLinks turns a missing key into an empty list.
    if (links.empty()) return;
    // The array is hung on the root before it is filled, and each entry on the array before its
    // texts are set. If a text is then refused, the exception unwinds to the owner of the root,
    // which frees them all.
    plist_t a = plist_new_array();
    set(root, key, a, key);
    for (const auto& l : links) {
        plist_t entry = plist_new_dict();
        plist_array_append_item(a, entry);
        set(entry, "type", stringNode(l.type, key), key);
        set(entry, "target", stringNode(l.target, key), key);
    }
}

std::vector<PreservedParts::Link> readLinks(plist_t root, const char* key) {
    std::vector<PreservedParts::Link> out;
    plist_t a = optionalItem(root, key, PLIST_ARRAY, "");
    if (!a) return out;
    for (std::uint32_t i = 0, n = plist_array_get_size(a); i < n; ++i) {
        plist_t l = plist_array_get_item(a, i);
        // The index goes into the message path, so a fault in the first link reads
        // "workbookRelationships.0.type".
        const std::string path = std::string(key) + "." + std::to_string(i) + ".";
        if (plist_get_node_type(l) != PLIST_DICT) undecodable("\u201C" + path + "\u201D is not a dictionary");
        out.push_back({readString(required(l, "type", PLIST_STRING, path), path + "type"),
                       readString(required(l, "target", PLIST_STRING, path), path + "target")});
    }
    return out;
}

}  // namespace

// Builds the tree under a root that the Node owns, then turns it into bytes. The keys and node
// types must match those decodePreserved asks for: a new key that is required there would make
// documents written earlier unreadable, so additions should be optional.
std::vector<std::uint8_t> NativeFormat::encodePreserved(const PreservedParts& p) {
    Node root(plist_new_dict());
    plist_t r = root.get();
    set(r, "sourceFormat", stringNode(p.sourceFormat, "sourceFormat"), "sourceFormat");

    plist_t parts = plist_new_dict();
    set(r, "parts", parts, "parts");
    // The map's key is the part's name and the bytes are copied into the node. A name that is not
    // valid UTF-8 stops the save.
    for (const auto& [name, bytes] : p.parts)
        set(parts, name, plist_new_data(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "parts");
    set(r, "contentTypes", stringMap(p.contentTypes, "contentTypes"), "contentTypes");
    set(r, "defaultContentTypes", stringMap(p.defaultContentTypes, "defaultContentTypes"),
        "defaultContentTypes");

    plist_t sheets = plist_new_dict();
    set(r, "sheets", sheets, "sheets");
    // Dictionary keys can only be texts, so the id 12 becomes "12". Every sheet in the map gets an
    // entry, even with neither drawing nor code name, and its "pivotTables" array is written even
    // when empty because the reader insists on it.
    for (const auto& [id, a] : p.sheets) {
        plist_t entry = plist_new_dict();
        set(sheets, std::to_string(id), entry, "sheets");
        if (a.drawing) set(entry, "drawing", stringNode(*a.drawing, "drawing"), "sheets");
        set(entry, "pivotTables", stringList(a.pivotTables, "pivotTables"), "sheets");
        if (a.codeName) set(entry, "codeName", stringNode(*a.codeName, "codeName"), "sheets");
    }
    if (p.vbaProject) set(r, "vbaProject", stringNode(*p.vbaProject, "vbaProject"), "vbaProject");
    if (p.workbookCodeName)
        set(r, "workbookCodeName", stringNode(*p.workbookCodeName, "workbookCodeName"), "workbookCodeName");
    set(r, "externalLinks", stringList(p.externalLinks, "externalLinks"), "externalLinks");
    plist_t caches = plist_new_array();
    set(r, "pivotCaches", caches, "pivotCaches");
    // An array keeps the caches in their order. Each id is stored beside its part name rather than
    // as a key, so it stays an integer.
    for (const auto& c : p.pivotCaches) {
        plist_t entry = plist_new_dict();
        plist_array_append_item(caches, entry);
        set(entry, "cacheID", intNode(c.cacheID), "pivotCaches");
        set(entry, "part", stringNode(c.part, "pivotCaches"), "pivotCaches");
    }
    set(r, "customXML", stringList(p.customXML, "customXML"), "customXML");
    if (p.customProperties)
        set(r, "customProperties", stringNode(*p.customProperties, "customProperties"), "customProperties");
    if (p.theme) set(r, "theme", stringNode(*p.theme, "theme"), "theme");
    plist_t inventory = plist_new_dict();
    set(r, "inventory", inventory, "inventory");
    for (const auto& [kind, count] : p.inventory) set(inventory, kind, intNode(count), "inventory");
    setLinks(r, "workbookRelationships", p.workbookRelationships);
    setLinks(r, "packageRelationships", p.packageRelationships);

    // The library allocates the output buffer, and a null pointer is how a failure shows. The
    // bytes are copied into the vector before the buffer is released.
    char* out = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(r, &out, &length);
    if (!out) unencodable("the property-list encoder failed");
    std::vector<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(out),
                                    reinterpret_cast<std::uint8_t*>(out) + length);
    std::free(out);
    return bytes;
}

// Reverses encodePreserved and checks every node's type before use. It either returns a complete
// record or throws; a partly filled one never reaches the caller.
PreservedParts NativeFormat::decodePreserved(std::span<const std::uint8_t> bytes) {
    // The length test must come first, or memcmp could read past a short input. "bplist00" is the
    // header of the binary form, so a property list in XML is refused.
    if (bytes.size() < 8 || std::memcmp(bytes.data(), "bplist00", 8) != 0)
        undecodable("not a binary property list");
    // The library takes a 32-bit length. Without this test the cast below would cut a larger size
    // down and only part of the data would be parsed.
    if (bytes.size() > std::numeric_limits<std::uint32_t>::max())
        undecodable("the property list is too large");
    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()),
                   &raw);
    // The root gets its owner before the checks that follow, so their exceptions release the tree.
    // A null root is harmless, as unique_ptr does not call its deleter for null.
    Node root(raw);
    if (!raw) undecodable("the property list cannot be read");
    if (plist_get_node_type(raw) != PLIST_DICT) undecodable("the property list is not a dictionary");

    PreservedParts p;
    p.sourceFormat = readString(required(raw, "sourceFormat", PLIST_STRING, ""), "sourceFormat");
    forEachEntry(required(raw, "parts", PLIST_DICT, ""), [&](const std::string& k, plist_t v) {
        p.parts.insert_or_assign(k, readData(v, "parts." + k));
    });
    p.contentTypes = readStringMap(required(raw, "contentTypes", PLIST_DICT, ""), "contentTypes");
    p.defaultContentTypes =
        readStringMap(required(raw, "defaultContentTypes", PLIST_DICT, ""), "defaultContentTypes");
    forEachEntry(required(raw, "sheets", PLIST_DICT, ""), [&](const std::string& k, plist_t v) {
        std::int64_t id = 0;
        // from_chars stops at the first character that does not fit, hence the test that it
        // reached the end: "12a" would otherwise pass as 12. A leading plus sign or space is
        // refused as well, while "-5" is accepted.
        auto [end, ec] = std::from_chars(k.data(), k.data() + k.size(), id);
        if (ec != std::errc() || end != k.data() + k.size() || k.empty())
            undecodable("\u201Csheets\u201D has the key \u201C" + k + "\u201D, which is not a sheet id");
        if (plist_get_node_type(v) != PLIST_DICT)
            undecodable("\u201Csheets." + k + "\u201D is not a dictionary");
        std::string path = "sheets." + k + ".";
        PreservedParts::SheetAttachments a;
        if (plist_t d = optionalItem(v, "drawing", PLIST_STRING, path))
            a.drawing = readString(d, path + "drawing");
        // Required, unlike the two texts around it, because the writer stores the array for each
        // sheet. Its absence therefore means damage, not an empty list.
        a.pivotTables = readStringList(required(v, "pivotTables", PLIST_ARRAY, path), path + "pivotTables");
        if (plist_t c = optionalItem(v, "codeName", PLIST_STRING, path))
            a.codeName = readString(c, path + "codeName");
        p.sheets.insert_or_assign(id, std::move(a));
    });
    if (plist_t v = optionalItem(raw, "vbaProject", PLIST_STRING, ""))
        p.vbaProject = readString(v, "vbaProject");
    if (plist_t v = optionalItem(raw, "workbookCodeName", PLIST_STRING, ""))
        p.workbookCodeName = readString(v, "workbookCodeName");
    p.externalLinks = readStringList(required(raw, "externalLinks", PLIST_ARRAY, ""), "externalLinks");
    plist_t caches = required(raw, "pivotCaches", PLIST_ARRAY, "");
    // The items are taken in stored order. Each must be a dictionary before its keys are looked
    // up, and a wrong one is reported by its index, counted from 0.
    for (std::uint32_t i = 0, n = plist_array_get_size(caches); i < n; ++i) {
        plist_t c = plist_array_get_item(caches, i);
        std::string path = "pivotCaches." + std::to_string(i) + ".";
        if (plist_get_node_type(c) != PLIST_DICT) undecodable("\u201C" + path + "\u201D is not a dictionary");
        p.pivotCaches.push_back(
            PreservedParts::PivotCache{readInt(required(c, "cacheID", PLIST_UINT, path), path + "cacheID"),
                                       readString(required(c, "part", PLIST_STRING, path), path + "part")});
    }
    p.customXML = readStringList(required(raw, "customXML", PLIST_ARRAY, ""), "customXML");
    if (plist_t v = optionalItem(raw, "customProperties", PLIST_STRING, ""))
        p.customProperties = readString(v, "customProperties");
    if (plist_t v = optionalItem(raw, "theme", PLIST_STRING, "")) p.theme = readString(v, "theme");
    // The counts come back through readInt, so an entry of any other type rejects the whole
    // record.
    forEachEntry(required(raw, "inventory", PLIST_DICT, ""), [&](const std::string& k, plist_t v) {
        p.inventory.insert_or_assign(k, readInt(v, "inventory." + k));
    });
    p.workbookRelationships = readLinks(raw, "workbookRelationships");
    p.packageRelationships = readLinks(raw, "packageRelationships");
    return p;
}

}  // namespace DiduzIO
