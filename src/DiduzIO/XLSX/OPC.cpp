/*
 * Reads relationship and content-type XML into plain structs, writes relationship XML, and
 * converts between part names and relationship targets. parseRels and parseContentTypes run the
 * SAX parser with a handler that appends to a local result, so a handler lives for one parse only.
 * Internal targets pass through resolve as they are read, which walks their segments over a stack
 * of folders; relativeTarget goes the other way. relsXML does no path conversion, so its caller
 * hands over the target text exactly as it is to appear, before XML escaping.
 */
#include "DiduzIO/XLSX/OPC.hpp"

#include <algorithm>

#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/XML/XMLText.hpp"

namespace DiduzIO::OPC {

namespace {

// Empty pieces are skipped: "/xl//a.xml" gives "xl" and "a.xml", and an empty path gives no
// segments. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) out.push_back(path.substr(start, end - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

// Returns -1 for a character that is no hex digit, which decodeSegment tests before it combines
// two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes one segment; an invalid escape leaves the segment as written.
std::string decodeSegment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            out += segment[i];
            continue;
        }
        if (i + 2 >= segment.size()) return std::string(segment);
        const int hi = hexValue(segment[i + 1]);
        const int lo = hexValue(segment[i + 2]);
        if (hi < 0 || lo < 0) return std::string(segment);
        // For "%2e" the digits are 2 and 14, so 2 * 16 + 14 = 46, a dot. Decoding is a single
        // pass: "%252e" becomes "%2e" and is not decoded again.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Folds only A to Z, so the result does not depend on the locale.
bool asciiEqualIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The set of forbidden characters is given its length of 3 because it ends in NUL; built from the
// bare literal, the view would stop before that character.
bool cleanSegment(std::string_view s) {
    return !s.empty() && s != "." && s != ".." && s.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

class RelsHandler final : public SAXHandler {
  public:
    RelsHandler(std::string_view source, std::vector<Relationship>& out) : source_(source), out_(out) {}
    void start(std::string_view name, const XMLAttributes& a) override {
        if (name != "Relationship") return;
        const auto id = a.find("Id");
        const auto type = a.find("Type");
        const auto target = a.find("Target");
        if (!id || !type || !target) return;
        Relationship r;
        r.id = std::string(*id);
        r.type = std::string(*type);
        // The loop keeps overwriting, so the last segment stays: a type ending in
        // "/relationships/worksheet" gives "worksheet". A type without segments leaves the kind
        // empty.
        for (auto s : segments(*type)) r.kind = std::string(s);
        // The standard spells the mode "External", but some producers write it in lower case; reading such a
        // link as a part name would turn it into a package path and break it on the next save.
        r.external = asciiEqualIgnoringCase(a.value("TargetMode"), "External");
        if (r.external) {
            r.target = std::string(*target);
        } else {
            auto resolved = resolve(*target, source_);
            if (!resolved) return;
            r.target = std::move(*resolved);
        }
        out_.push_back(std::move(r));
    }
    void end(std::string_view) override {}
    void text(std::string_view) override {}
    bool wantsText() const override { return false; }

  private:
    // Neither member owns its data: the source name and the output vector must outlive the
    // handler.
    std::string_view source_;
    std::vector<Relationship>& out_;
};

class TypesHandler final : public SAXHandler {
  public:
    explicit TypesHandler(ContentTypes& out) : out_(out) {}
    void start(std::string_view name, const XMLAttributes& a) override {
        if (name == "Default") {
            const auto ext = a.find("Extension");
            const auto type = a.find("ContentType");
            if (!ext || !type) return;
            std::string key(*ext);
            // Extensions are keyed in lower case, so "PNG" and "png" share one entry and a lookup
            // must use lower case too.
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            out_.defaults[key] = std::string(*type);
        } else if (name == "Override") {
            const auto part = a.find("PartName");
            const auto type = a.find("ContentType");
            if (!part || !type) return;
            std::string_view p = *part;
            // Overrides name parts with a leading slash, while part names elsewhere here have
            // none; removing it lets the key match a resolved target.
            if (p.starts_with('/')) p.remove_prefix(1);
            out_.overrides[std::string(p)] = std::string(*type);
        }
    }
    void end(std::string_view) override {}
    void text(std::string_view) override {}
    bool wantsText() const override { return false; }

  private:
    ContentTypes& out_;
};

}  // namespace

std::string relsPath(std::string_view part) {
    if (part.empty()) return "_rels/.rels";
    // The "_rels" folder sits beside the part: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels".
    const auto slash = part.rfind('/');
    if (slash == std::string_view::npos) return "_rels/" + std::string(part) + ".rels";
    return std::string(part.substr(0, slash)) + "/_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// Example: "../media/image1.png" relative to "xl/drawings/drawing1.xml" starts with the stack xl,
// drawings; ".." removes drawings, and the result is "xl/media/image1.png".
std::optional<std::string> resolve(std::string_view target, std::string_view relativeTo) {
    // The fragment is cut before any decoding, so an encoded "%23" remains part of the name.
    if (const auto hash = target.find('#'); hash != std::string_view::npos) target = target.substr(0, hash);
    std::vector<std::string> stack;
    if (target.starts_with('/')) {
        target.remove_prefix(1);
    } else {
        auto folders = segments(relativeTo);
        // The last segment of the source is its file name, and targets are relative to its folder.
        // The package itself has an empty name and no folders, so its targets start at the root.
        if (!folders.empty()) folders.pop_back();
        for (auto f : folders) stack.emplace_back(f);
    }
    for (auto raw : segments(target)) {
        if (raw == ".") continue;
        if (raw == "..") {
            if (stack.empty()) return std::nullopt;
            stack.pop_back();
            continue;
        }
        // Decoding comes before the checks, so that "%2e%2e" or "%2f" can never become a step.
        std::string decoded = decodeSegment(raw);
        if (!cleanSegment(decoded)) return std::nullopt;
        stack.push_back(std::move(decoded));
    }
    std::string out;
    for (const auto& s : stack) {
        if (!out.empty()) out += '/';
        out += s;
    }
    return out;
}

std::string relativeTarget(std::string_view from, std::string_view to) {
    auto folders = segments(from);
    if (!folders.empty()) folders.pop_back();
    const auto parts = segments(to);
    // Counts the leading folders both paths share. The last segment of the destination is never
    // counted, so the result always keeps its file name. From "xl/worksheets/sheet1.xml" to
    // "xl/drawings/drawing1.xml" one folder is shared, one ".." leaves worksheets, and the text is
    // "../drawings/drawing1.xml".
    std::size_t common = 0;
    while (common < folders.size() && common + 1 < parts.size() && folders[common] == parts[common]) ++common;
    std::string out;
    for (std::size_t i = common; i < folders.size(); ++i) {
        if (!out.empty()) out += '/';
        out += "..";
    }
    for (std::size_t i = common; i < parts.size(); ++i) {
        if (!out.empty()) out += '/';
        out += parts[i];
    }
    return out;
}

std::vector<Relationship> parseRels(std::span<const std::uint8_t> data, std::string_view sourcePart) {
    std::vector<Relationship> out;
    RelsHandler handler(sourcePart, out);
    SAX::parse(data, relsPath(sourcePart), true, handler);
    return out;
}

ContentTypes parseContentTypes(std::span<const std::uint8_t> data) {
    ContentTypes out;
    TypesHandler handler(out);
    SAX::parse(data, "[Content_Types].xml", true, handler);
    return out;
}

std::string relsXML(const std::vector<RelationshipOut>& rels) {
    std::string s(declaration);
    s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& r : rels) {
        s += "<Relationship Id=\"" + XMLText::escape(r.id) + "\" Type=\"" + XMLText::escape(r.type) +
             "\" Target=\"" + XMLText::escape(r.target) + "\"";
        // Internal is the default mode in the packaging standard, so only external links need the
        // attribute.
        if (r.external) s += " TargetMode=\"External\"";
        s += "/>";
    }
    s += "</Relationships>";
    return s;
}

}  // namespace DiduzIO::OPC
