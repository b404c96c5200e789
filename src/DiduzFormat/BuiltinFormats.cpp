/*
 * Keeps the number-format tables and answers lookups between ids and codes in both directions. All
 * id lookups derive from codes(): canonicalTable() inverts it, and reverseTable() copies that and
 * adds alternative spellings. Each table is a function-local static, built on first use and
 * returned by reference, so the references stay valid afterwards. The builders call one another in
 * one direction only; a call back from codes() would re-enter a static that is still being
 * initialised, which is undefined.
 */
#include "DiduzFormat/BuiltinFormats.hpp"

namespace DiduzFormat::BuiltinFormats {

namespace {

// The four sections are for positive, negative, zero and text values. In these raw strings the
// last parenthesis before the closing quote belongs to the delimiter, so the code itself ends in
// "_(@_)". The id table and the catalogue share the constants, which keeps a picked accounting row
// findable by canonicalID().
const char* const kAccounting41 = R"(_(* #,##0_);_(* \(#,##0\);_(* "-"_);_(@_))";
const char* const kAccounting42 = R"(_($* #,##0_);_($* \(#,##0\);_($* "-"_);_(@_))";
const char* const kAccounting43 = R"(_(* #,##0.00_);_(* \(#,##0.00\);_(* "-"??_);_(@_))";
const char* const kAccounting44 = R"(_($* #,##0.00_);_($* \(#,##0.00\);_($* "-"??_);_(@_))";

}  // namespace

const std::map<int, std::string>& codes() {
    static const std::map<int, std::string> table{
        {0, "General"},
        {1, "0"},
        {2, "0.00"},
        {3, "#,##0"},
        {4, "#,##0.00"},
        {5, "$#,##0_);($#,##0)"},
        {6, "$#,##0_);[Red]($#,##0)"},
        {7, "$#,##0.00_);($#,##0.00)"},
        {8, "$#,##0.00_);[Red]($#,##0.00)"},
        {9, "0%"},
        {10, "0.00%"},
        {11, "0.00E+00"},
        {12, "# ?/?"},
        {13, "# ?\?/?\?"},
        {14, "m/d/yyyy"},
        {15, "d-mmm-yy"},
        {16, "d-mmm"},
        {17, "mmm-yy"},
        {18, "h:mm AM/PM"},
        {19, "h:mm:ss AM/PM"},
        {20, "h:mm"},
        {21, "h:mm:ss"},
        {22, "m/d/yyyy h:mm"},
        {37, "#,##0_);(#,##0)"},
        {38, "#,##0_);[Red](#,##0)"},
        {39, "#,##0.00_);(#,##0.00)"},
        {40, "#,##0.00_);[Red](#,##0.00)"},
        {41, kAccounting41},
        {42, kAccounting42},
        {43, kAccounting43},
        {44, kAccounting44},
        {45, "mm:ss"},
        {46, "[h]:mm:ss"},
        {47, "mm:ss.0"},
        {48, "##0.0E+0"},
        {49, "@"},
    };
    return table;
}

const std::vector<int>& definedIDs() {
    // Iterating a std::map visits the keys in ascending order, so the list needs no sort.
    static const std::vector<int> ids = [] {
        std::vector<int> v;
        for (const auto& [id, code] : codes()) v.push_back(id);
        return v;
    }();
    return ids;
}

namespace {

// The transparent comparator std::less<> lets find() take a string_view without first building a
// std::string.
const std::map<std::string, int, std::less<>>& canonicalTable() {
    static const std::map<std::string, int, std::less<>> table = [] {
        std::map<std::string, int, std::less<>> t;
        // The codes are all different today. If two ids ever shared one, emplace would keep the
        // first, which is the lower id.
        for (const auto& [id, code] : codes()) t.emplace(code, id);
        return t;
    }();
    return table;
}

const std::map<std::string, int, std::less<>>& reverseTable() {
    static const std::map<std::string, int, std::less<>> table = [] {
        // Works on a copy, so the alternative spellings below stay out of canonicalTable().
        auto t = canonicalTable();
        // These spellings map one way only: "m/d/yy" gives id 14, but code(14) gives back
        // "m/d/yyyy". Matching stays case-sensitive, so "GENERAL" and "general" each need their
        // own entry and "GeneraL" is not found.
        t.emplace("mm-dd-yy", 14);
        t.emplace("m/d/yy", 14);
        t.emplace("m/d/yy h:mm", 22);
        t.emplace("GENERAL", 0);
        t.emplace("general", 0);
        return t;
    }();
    return table;
}

}  // namespace

std::optional<std::string> code(int forID) {
    const auto& t = codes();
    if (auto it = t.find(forID); it != t.end()) return it->second;
    return std::nullopt;
}

std::optional<int> id(std::string_view forCode) {
    const auto& t = reverseTable();
    if (auto it = t.find(forCode); it != t.end()) return it->second;
    return std::nullopt;
}

// When this returns an id, code() of that id gives back exactly the same text, so replacing the
// code by its id loses nothing. For "m/d/yy" it returns nothing, where id() returns 14.
std::optional<int> canonicalID(std::string_view forCode) {
    const auto& t = canonicalTable();
    if (auto it = t.find(forCode); it != t.end()) return it->second;
    return std::nullopt;
}

const std::vector<CatalogEntry>& catalog() {
    // The second column is fixed text, mostly a sample of the output, and is not computed from the
    // code beside it; a change to one needs the other changed by hand. The catalogue and the id
    // table only overlap: "$#,##0" and "0.0%" have no built-in id, while the code of id 6 has no
    // row here.
    static const std::vector<CatalogEntry> rows{
        {"General", "General", "General"},
        {"Number", "1234", "0"},
        {"Number", "1234.10", "0.00"},
        {"Number", "1,234", "#,##0"},
        {"Number", "1,234.10", "#,##0.00"},
        {"Number", "1,234 / (1,234)", "#,##0_);(#,##0)"},
        {"Number", "1,234.10 / (1,234.10)", "#,##0.00_);(#,##0.00)"},
        {"Number", "1,234.10 / red (1,234.10)", "#,##0.00_);[Red](#,##0.00)"},
        {"Currency", "$1,234", "$#,##0"},
        {"Currency", "$1,234.10", "$#,##0.00"},
        {"Currency", "$1,234 / ($1,234)", "$#,##0_);($#,##0)"},
        {"Currency", "$1,234.10 / ($1,234.10)", "$#,##0.00_);($#,##0.00)"},
        {"Currency", "$1,234.10 / red ($1,234.10)", "$#,##0.00_);[Red]($#,##0.00)"},
        {"Currency", "€1,234.10", "[$€-2] #,##0.00"},
        {"Currency", "1 234,10 $ (fr-CA)", "#,##0.00 [$$-C0C]"},
        {"Accounting", "$ 1,234", kAccounting42},
        {"Accounting", "$ 1,234.10", kAccounting44},
        {"Accounting", "1,234 (no symbol)", kAccounting41},
        {"Accounting", "1,234.10 (no symbol)", kAccounting43},
        {"Percent", "12%", "0%"},
        {"Percent", "12.3%", "0.0%"},
        {"Percent", "12.34%", "0.00%"},
        {"Scientific", "1.23E+03", "0.00E+00"},
        {"Scientific", "1.2E+3 (engineering)", "##0.0E+0"},
        {"Fraction", "Up to one digit (1/4)", "# ?/?"},
        {"Fraction", "Up to two digits (21/25)", "# ?\?/?\?"},
        {"Fraction", "Up to three digits (312/943)", "# ?\?\?/?\?\?"},
        {"Fraction", "Halves (1/2)", "# ?/2"},
        {"Fraction", "Quarters (2/4)", "# ?/4"},
        {"Fraction", "Eighths (4/8)", "# ?/8"},
        {"Fraction", "Sixteenths (8/16)", "# ?\?/16"},
        {"Fraction", "Tenths (3/10)", "# ?/10"},
        {"Fraction", "Hundredths (30/100)", "# ?\?/100"},
        {"Date", "2026-03-14", "yyyy-mm-dd"},
        {"Date", "3/14/2026", "m/d/yyyy"},
        {"Date", "14/03/2026", "dd/mm/yyyy"},
        {"Date", "14-Mar-26", "d-mmm-yy"},
        {"Date", "14-Mar", "d-mmm"},
        {"Date", "Mar-26", "mmm-yy"},
        {"Date", "March 14, 2026", "mmmm d, yyyy"},
        {"Date", "Saturday, March 14, 2026", "dddd, mmmm d, yyyy"},
        {"Date", "14 March 2026", "d mmmm yyyy"},
        {"Date", "2026-03-14 13:30", "yyyy-mm-dd hh:mm"},
        {"Date", "3/14/2026 13:30", "m/d/yyyy h:mm"},
        {"Time", "13:30", "h:mm"},
        {"Time", "13:30:55", "h:mm:ss"},
        {"Time", "1:30 PM", "h:mm AM/PM"},
        {"Time", "1:30:55 PM", "h:mm:ss AM/PM"},
        {"Time", "30:55 (minutes:seconds)", "mm:ss"},
        {"Time", "30:55.0", "mm:ss.0"},
        {"Time", "37:30:55 (elapsed)", "[h]:mm:ss"},
        {"Text", "Text", "@"},
        {"Special", "Thousands (1 K)", R"(#,##0, "K")"},
        {"Special", "Millions (1.2 M)", R"(#,##0.0,, "M")"},
        {"Special", "Zip code", "00000"},
        {"Special", "Phone number", "[<=9999999]###-####;(###) ###-####"},
        {"Special", "Social insurance number", "000 000 000"},
    };
    return rows;
}

}  // namespace DiduzFormat::BuiltinFormats
