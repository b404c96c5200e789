#include "DiduzIO/XLSX/Detail/SheetDataScan.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "DiduzCore/Engine/ImpliedIntersection.hpp"
#include "DiduzCore/Formula/RowShapes.hpp"
#include "DiduzCore/Model/NodeBlocks.hpp"
#include "DiduzIO/Support/DecimalNumber.hpp"
#include "DiduzIO/XLSX/Detail/Numbers.hpp"
#include "DiduzIO/XLSX/Detail/SheetContent.hpp"
#include "DiduzIO/XLSX/FormulaCompat.hpp"
#include "Platform/Text/UTF8.hpp"

namespace DiduzIO::XLSXDetail {

namespace {

// White space between and inside tags. A carriage return is left to the XML parser, which folds line
// ends; so are tabs and line feeds inside attribute values, which it turns into spaces.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }
bool endsName(char c) { return isSpace(c) || c == '>' || c == '/'; }

// A character the XML parser accepts in a document, as a character reference may name it.
bool isXMLChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

void appendUTF8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Valid UTF-8 without the two non-characters the XML parser refuses (U+FFFE, U+FFFF).
bool validText(std::string_view s) {
    return Platform::UTF8::isValid(s) && s.find("\xEF\xBF\xBE") == std::string_view::npos &&
           s.find("\xEF\xBF\xBF") == std::string_view::npos;
}

class Scanner {
  public:
    Scanner(std::string_view text, const ScanContext& context, ScannedRows& out)
        : p_(text.data()), end_(text.data() + text.size()), context_(context), out_(out) {}

    // Reads every row; false at the first thing the scanner leaves to the XML parser.
    bool rows() {
        for (;;) {
            space();
            if (p_ == end_) return true;
            if (*p_ != '<' || name() != "row" || !row()) return false;
        }
    }

  private:
    bool space() {
        const char* from = p_;
        while (p_ != end_ && isSpace(*p_)) ++p_;
        return p_ != from;
    }

    // At "<": the element name after it, leaving p_ after the name; empty when no plain name (a prefix,
    // an end tag, markup declarations and the like) follows.
    std::string_view name() {
        const char* from = ++p_;
        if (p_ == end_ || !isNameStart(*p_)) return {};
        while (p_ != end_ && isNameChar(*p_)) ++p_;
        if (p_ == end_ || !endsName(*p_)) return {};
        return {from, static_cast<std::size_t>(p_ - from)};
    }

    // The attributes of a start tag up to its ">" or "/>", appended to `into`; with `xmlSpace`, xml:space
    // among them (the one prefix bound without a declaration).
    bool attributes(std::vector<XMLAttributes::Attribute>& into, bool& selfClosing, bool xmlSpace = false) {
        const std::size_t first = into.size();
        for (;;) {
            const bool spaced = space();
            if (p_ == end_) return false;
            if (*p_ == '>' || *p_ == '/') {
                selfClosing = *p_ == '/';
                if (selfClosing && (++p_ == end_ || *p_ != '>')) return false;
                ++p_;
                return true;
            }
            if (!spaced || !isNameStart(*p_)) return false;
            const char* from = p_;
            while (p_ != end_ && isNameChar(*p_)) ++p_;
            if (xmlSpace && p_ - from == 3 && std::string_view(from, 3) == "xml" && end_ - p_ > 6 &&
                std::string_view(p_, 6) == ":space")
                p_ += 6;
            const std::string_view key(from, static_cast<std::size_t>(p_ - from));
            space();
            if (p_ == end_ || *p_ != '=') return false;
            ++p_;
            space();
            if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
            const char quote = *p_++;
            from = p_;
            bool ascii = true;
            for (; p_ != end_ && *p_ != quote; ++p_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c < 0x20 || c == '<' || c == '&') return false;
                if (c >= 0x80) ascii = false;
            }
            if (p_ == end_) return false;
            const std::string_view value(from, static_cast<std::size_t>(p_ - from));
            ++p_;
            if (!ascii && !validText(value)) return false;
            for (std::size_t i = first; i < into.size(); ++i)
                if (into[i].name == key) return false;
            into.push_back({key, value});
        }
    }

    // At "</": the end tag of `element`.
    bool endTag(std::string_view element) {
        p_ += 2;
        if (static_cast<std::size_t>(end_ - p_) < element.size() || std::string_view(p_, element.size()) != element)
            return false;
        p_ += element.size();
        space();
        if (p_ == end_ || *p_ != '>') return false;
        ++p_;
        return true;
    }

    // The character data up to the next "<", decoded.
    bool text(std::string_view& into) {
        const char* from = p_;
        bool plain = true, ascii = true;
        for (; p_ != end_ && *p_ != '<'; ++p_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '&') plain = false;
            else if (c < 0x20 && c != '\t' && c != '\n') return false;
            else if (c == '>' && p_ - from >= 2 && p_[-1] == ']' && p_[-2] == ']') return false;
            else if (c >= 0x80) ascii = false;
        }
        if (p_ == end_) return false;
        const std::string_view raw(from, static_cast<std::size_t>(p_ - from));
        if (!ascii && !validText(raw)) return false;
        if (plain) {
            into = raw;
            return true;
        }
        std::string& decoded = out_.decoded.emplace_back();
        if (!decode(raw, decoded)) return false;
        into = decoded;
        return true;
    }

    static bool decode(std::string_view raw, std::string& out) {
        out.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out += raw[i++];
                continue;
            }
            const std::size_t semi = raw.find(';', i);
            if (semi == std::string_view::npos) return false;
            const std::string_view entity = raw.substr(i + 1, semi - i - 1);
            if (entity == "lt") out += '<';
            else if (entity == "gt") out += '>';
            else if (entity == "amp") out += '&';
            else if (entity == "quot") out += '"';
            else if (entity == "apos") out += '\'';
            else if (!characterReference(entity, out)) return false;
            i = semi + 1;
        }
        return true;
    }

    static bool characterReference(std::string_view entity, std::string& out) {
        if (entity.size() < 2 || entity[0] != '#') return false;
        const bool hex = entity[1] == 'x';
        const std::string_view digits = entity.substr(hex ? 2 : 1);
        if (digits.empty() || digits.size() > 8) return false;
        std::uint32_t code = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
        if (ec != std::errc() || end != digits.data() + digits.size() || !isXMLChar(code)) return false;
        appendUTF8(out, code);
        return true;
    }

    // After "<row": the row's attributes and cells.
    bool row() {
        ScannedRow row;
        row.attributesBegin = static_cast<std::uint32_t>(out_.rowAttributes.size());
        bool selfClosing = false;
        if (!attributes(out_.rowAttributes, selfClosing)) return false;
        row.attributesEnd = static_cast<std::uint32_t>(out_.rowAttributes.size());
        row.cellsBegin = static_cast<std::uint32_t>(out_.cells.size());
        while (!selfClosing) {
            space();
            if (p_ == end_ || *p_ != '<') return false;
            if (end_ - p_ >= 2 && p_[1] == '/') {
                if (!endTag("row")) return false;
                break;
            }
            if (name() != "c" || !cell()) return false;
        }
        row.cellsEnd = static_cast<std::uint32_t>(out_.cells.size());
        out_.rows.push_back(row);
        return true;
    }

    // After "<c": the cell's attributes, value and formula.
    bool cell() {
        ScannedCell& c = out_.cells.emplace_back();
        attributes_.clear();
        bool selfClosing = false;
        if (!attributes(attributes_, selfClosing)) return false;
        for (const auto& a : attributes_) {
            if (a.name == "r") {
                c.r = a.value;
                c.hasR = true;
                if (const auto at = cellPosition(a.value)) {
                    c.at = true;
                    c.row = static_cast<std::int32_t>(at->row);
                    c.col = static_cast<std::int32_t>(at->col);
                }
            } else if (a.name == "s") {
                const auto xf = parseInt(a.value);
                c.xf = xf && *xf >= 0 && *xf <= INT32_MAX ? static_cast<std::int32_t>(*xf) : INT32_MAX;
            } else if (a.name == "t") {
                c.type = valueTypeOf(a.value);
            } else if (a.name == "cm") {
                c.cm = true;
            } else if (!SheetContent::carries("c", a.name, a.value)) {
                return false;  // the XML parser's reading reports what the cell holds beyond this
            }
        }
        while (!selfClosing) {
            space();
            if (p_ == end_ || *p_ != '<') return false;
            if (end_ - p_ >= 2 && p_[1] == '/') return endTag("c");
            const std::string_view element = name();
            if (element == "is") {
                if (c.type != ValueType::inlineString || c.hasValue || !inlineString(c)) return false;
                continue;
            }
            const bool isValue = element == "v";
            if ((!isValue && element != "f") || (isValue ? c.hasValue : c.hasFormula)) return false;
            attributes_.clear();
            bool empty = false;
            if (!attributes(attributes_, empty)) return false;
            std::string_view content;
            if (!empty && (!text(content) || !endTag(element))) return false;
            if (isValue) {
                c.hasValue = true;
                c.value = content;
                if (static_cast<std::int64_t>(content.size()) > context_.maxValueBytes) return false;
                continue;
            }
            c.hasFormula = true;
            c.formula = content.substr(0, static_cast<std::size_t>(context_.maxFormulaBytes));
            for (const auto& a : attributes_) {
                if (a.name == "t") c.formulaType = formulaTypeOf(a.value);
                else if (a.name == "ref") c.ref = a.value, c.hasRef = true;
                else if (a.name == "si") c.si = parseInt(a.value).value_or(-1);
                else if (!SheetContent::carries("f", a.name, a.value)) return false;
            }
        }
        return true;
    }

    // After "<is": an inline string's runs, plain (<t>) or rich (<r> with its <rPr> and <t>), up to "</is>".
    // The texts of the runs make the value, as the XML parser's reading appends them; phonetic runs (<rPh>)
    // and their properties are read past. An inline string without a run has no value.
    bool inlineString(ScannedCell& c) {
        bool selfClosing = false;
        if (!skipAttributes(selfClosing)) return false;
        std::string_view first;
        std::string* joined = nullptr;
        std::size_t runs = 0;
        const auto add = [&](std::string_view run) {
            if (runs++ == 0) {
                first = run;
                return;
            }
            if (!joined) joined = &out_.decoded.emplace_back(first);
            joined->append(run);
        };
        while (!selfClosing) {
            space();
            if (p_ == end_ || *p_ != '<') return false;
            if (end_ - p_ >= 2 && p_[1] == '/') {
                if (!endTag("is")) return false;
                break;
            }
            const std::string_view element = name();
            if (element == "t") {
                std::string_view run;
                if (!textElement(run)) return false;
                c.hasValue = true;
                add(run);
            } else if (element == "r") {
                if (!richRun(c, add)) return false;
            } else if (element == "rPh") {
                bool empty = false;
                if (!skipAttributes(empty) || (!empty && !phoneticRun(c))) return false;
            } else if (element == "phoneticPr") {
                if (!emptyElement()) return false;
            } else {
                return false;
            }
        }
        c.value = joined ? std::string_view(*joined) : first;
        return static_cast<std::int64_t>(c.value.size()) <= context_.maxValueBytes;
    }

    // After "<r": a rich run, its properties and its text.
    template <class Add>
    bool richRun(ScannedCell& c, const Add& add) {
        bool selfClosing = false;
        if (!skipAttributes(selfClosing)) return false;
        while (!selfClosing) {
            space();
            if (p_ == end_ || *p_ != '<') return false;
            if (end_ - p_ >= 2 && p_[1] == '/') return endTag("r");
            const std::string_view element = name();
            if (element == "t") {
                std::string_view run;
                if (!textElement(run)) return false;
                c.hasValue = true;
                add(run);
            } else if (element == "rPr") {
                // Formatted runs are left to the XML parser's reading, which notes that their
                // formatting is not kept.
                return false;
            } else {
                return false;
            }
        }
        return true;
    }

    // After the start tag of <rPh>: its text, read past (the XML parser's reading takes no phonetic text but
    // counts the cell as having a value).
    bool phoneticRun(ScannedCell& c) {
        std::string_view ignored;
        for (;;) {
            space();
            if (p_ == end_ || *p_ != '<') return false;
            if (end_ - p_ >= 2 && p_[1] == '/') return endTag("rPh");
            if (name() != "t" || !textElement(ignored)) return false;
            c.hasValue = true;
        }
    }

    // After "<t": its attributes (xml:space among them) and its text, decoded.
    bool textElement(std::string_view& into) {
        bool selfClosing = false;
        if (!skipAttributes(selfClosing, true)) return false;
        into = {};
        return selfClosing || (text(into) && endTag("t"));
    }

    // After an element's name: attributes up to "/>".
    bool emptyElement() {
        bool selfClosing = false;
        return skipAttributes(selfClosing) && selfClosing;
    }

    bool skipAttributes(bool& selfClosing, bool xmlSpace = false) {
        attributes_.clear();
        return attributes(attributes_, selfClosing, xmlSpace);
    }

    const char* p_;
    const char* end_;
    const ScanContext& context_;
    ScannedRows& out_;
    std::vector<XMLAttributes::Attribute> attributes_;
};

// The work done ahead for the cells of a stretch that scanned whole.
// The formulas of a stretch are parsed once for each shape (see DiduzCore/Formula/RowShapes.hpp), but for
// those that may be too long; a text the file reader rewrites after parsing is no template.
bool fileTemplate(std::string_view text) {
    return text.find("_xl") == std::string_view::npos && text.find("ANCHORARRAY") == std::string_view::npos &&
           text.find("SINGLE(") == std::string_view::npos;
}

void prepare(ScannedRows& out, const ScanContext& context) {
    DiduzCore::RowShapes shapes;
    std::unordered_map<std::string, bool> known;
    std::optional<DiduzCore::ImpliedIntersection> intersections;
    if (context.registry) intersections.emplace(*context.registry);
    for (ScannedCell& c : out.cells) {
        if (c.hasValue && !c.value.empty() && c.type == ValueType::number)
            if (const auto number = DecimalNumber::parse(c.value)) c.number = *number, c.hasNumber = true;
        // An empty text other than a shared follower's is no formula (WorksheetReader::makeFormula).
        if (!c.hasFormula || c.formulaType == FormulaType::dataTable || c.formula.empty()) continue;
        c.parsed = true;
        DiduzCore::Expr expr;
        DiduzCore::RowShapes::Parsed parsed;
        try {
            if (c.at && c.formula.size() <= static_cast<std::size_t>(FormulaCompat::maxFileFormulaLength)) {
                parsed = shapes.parse(c.formula, c.row, FormulaCompat::parseFileFormula, fileTemplate);
                expr = std::move(parsed.tree);
            } else {
                expr = FormulaCompat::parseFileFormula(c.formula);
            }
        } catch (...) {
            c.failure = std::current_exception();  // met again where the cell is stored
            continue;
        }
        // What a shape keeps of its template (its texts differ only in digits, its trees only in rows):
        // whether its formulas may need intersections (the template's text may, and unless the template was
        // read plain, the reading gave it some: it gives every tree of the shape the same), and whether every
        // function is known (the names).
        constexpr std::uint8_t kKept = 1, kMayIntersect = 2, kAllKnown = 4;
        const bool kept = parsed.reused && parsed.mark && (*parsed.mark & kKept);
        bool mayIntersect =
            kept ? (*parsed.mark & kMayIntersect) != 0 : DiduzCore::ImpliedIntersection::mayNeedIntersection(c.formula);
        // As WorksheetReader::makeFormula reads a plain formula without the dynamic-array mark.
        if (intersections && c.formulaType != FormulaType::array && !c.cm && mayIntersect) {
            DiduzCore::Expr read = intersections->add(expr);
            if (!kept) mayIntersect = !read.sameNode(expr);
            expr = std::move(read);
        }
        c.record = std::allocate_shared<DiduzCore::Formula>(DiduzCore::NodeBlocks::Allocator<DiduzCore::Formula>(),
                                                            std::move(expr));
        if (!context.known) {
            if (parsed.mark && !parsed.reused) *parsed.mark = kKept | (mayIntersect ? kMayIntersect : 0);
            continue;
        }
        if (kept) {
            c.allKnown = (*parsed.mark & kAllKnown) != 0;
            continue;
        }
        bool all = true;
        c.record->expr().walk([&](const DiduzCore::Expr& e) {
            const auto* call = e.getIf<DiduzCore::Expr::Call>();
            if (!call || !all) return;
            auto it = known.find(call->name);
            if (it == known.end()) it = known.emplace(call->name, context.known(call->name)).first;
            all = it->second;
        });
        c.allKnown = all;
        if (parsed.mark && !parsed.reused) *parsed.mark = kKept | (mayIntersect ? kMayIntersect : 0) | (all ? kAllKnown : 0);
    }
}

}  // namespace

ValueType valueTypeOf(std::string_view t) {
    return t == "s"           ? ValueType::shared
           : t == "str"       ? ValueType::formulaString
           : t == "inlineStr" ? ValueType::inlineString
           : t == "b"         ? ValueType::boolean
           : t == "e"         ? ValueType::error
           : t == "d"         ? ValueType::isoDate
                              : ValueType::number;
}

FormulaType formulaTypeOf(std::string_view t) {
    return t == "shared" ? FormulaType::shared
           : t == "array" ? FormulaType::array
           : t == "dataTable" ? FormulaType::dataTable
                              : FormulaType::normal;
}

std::optional<CellPosition> cellPosition(std::string_view r) {
    const auto p = DiduzCore::A1::parseCell(r);
    if (!p || !p->rest.empty() || p->row >= DiduzCore::Limits::maxRows || p->col >= DiduzCore::Limits::maxCols)
        return std::nullopt;
    return CellPosition{p->row, p->col};
}

void scanRows(std::string_view text, const ScanContext& context, ScannedRows& out) {
    out.supported = true;
    out.error = nullptr;
    out.rowAttributes.clear();
    out.rows.clear();
    out.cells.clear();
    out.decoded.clear();
    out.lineFeeds = 0;
    try {
        // Room for cells of 16 bytes and more (a cell of a number takes some 20 to 60): the list is a mapping
        // of its own whose pages are touched only as cells fill them, so room left over costs nothing, and
        // a list that grew would be mapped, copied and unmapped again (a flush of every thread's TLB).
        // Beyond a typical stretch the room grows as for cells of 40 bytes.
        out.cells.reserve(std::min(text.size() / 16, text.size() / 40 + 65'536) + 16);
        out.supported = Scanner(text, context, out).rows();
        if (out.supported) {
            out.lineFeeds = std::count(text.begin(), text.end(), '\n');
            prepare(out, context);
        }
    } catch (...) {
        out.error = std::current_exception();
    }
}

std::optional<std::size_t> rowStartAfter(std::string_view text, std::size_t from) {
    std::size_t at = text.find("<row", from);
    while (at != std::string_view::npos && (at + 4 >= text.size() || !endsName(text[at + 4])))
        at = text.find("<row", at + 4);
    if (at == std::string_view::npos) return std::nullopt;
    return at;
}

}  // namespace DiduzIO::XLSXDetail
