/*
 * Finds which row of a financial statement holds which item and reads the amounts into a
 * StatementItems. Labels are normalized and searched for English and French keywords, giving a
 * mapping from item id to row index. resolve() lays explicit choices over that automatic match,
 * and encode() and decode() turn a mapping into text and back. statement() finally applies a
 * mapping to a column of values, which must be in the same row order as the labels.
 */
#include "FinanceStudio/Planning/RatioMapping.hpp"

#include <charconv>
#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "FinanceStudio/Support/Support.hpp"
#include "Platform/Text/Unicode.hpp"

namespace FinanceStudio::RatioMapping {

namespace {

// Keywords and exclusions are compared as they stand with normalized labels, so they must be
// written in lower case, without accents and with a straight apostrophe. An entry such as "coût"
// would never match. The member pointer tells statement() where the amount goes.
struct Entry {
    const char* id;
    const char* label;
    std::vector<std::string> keywords, exclude;
    double FinanceModels::StatementItems::*field;
};

// The order is part of the matching, because earlier entries claim rows first. "Cost of sales"
// contains "sales" but goes to costOfGoodsSold, and "Total de l'actif à court terme" contains
// "total de l'actif" but goes to currentAssets. Within an entry, earlier keywords are preferred.
const std::vector<Entry>& table() {
    using S = FinanceModels::StatementItems;
    static const std::vector<Entry> t{
        {"costOfGoodsSold", "Cost of goods sold",
         {"cost of goods", "cost of sales", "cogs", "cout des marchandises", "cout des ventes", "cout des produits vendus"}, {}, &S::costOfGoodsSold},
        {"revenue", "Revenue", {"revenue", "net sales", "sales", "chiffre d'affaires", "produits d'exploitation", "ventes", "revenus"}, {"cost", "cout"},
         &S::revenue},
        {"operatingIncome", "Operating income (EBIT)",
         {"operating income", "operating profit", "ebit", "resultat d'exploitation", "benefice d'exploitation", "baii"}, {"ebitda", "baiia"},
         &S::operatingIncome},
        {"interestExpense", "Interest expense", {"interest expense", "charges d'interets", "frais financiers", "interets", "interest"},
         {"minority", "minoritaire"}, &S::interestExpense},
        {"pretaxIncome", "Pre-tax income", {"pre-tax", "pretax", "before tax", "avant impot", "ebt"}, {}, &S::pretaxIncome},
        {"netIncome", "Net income", {"net income", "net profit", "net earnings", "benefice net", "resultat net"}, {}, &S::netIncome},
        {"depreciationAmortization", "Depreciation & amortization", {"depreciation", "amortization", "amortissement", "d&a"}, {},
         &S::depreciationAmortization},
        {"marketableSecurities", "Marketable securities",
         {"marketable", "short-term investments", "titres negociables", "placements a court terme", "placements"}, {}, &S::marketableSecurities},
        {"cash", "Cash", {"cash and cash equivalents", "cash", "tresorerie", "encaisse"}, {"flow", "flux"}, &S::cash},
        {"receivables", "Accounts receivable", {"receivable", "debiteurs", "comptes clients", "creances", "clients"}, {}, &S::receivables},
        {"inventory", "Inventory", {"inventor", "stocks", "stock"}, {}, &S::inventory},
        {"currentAssets", "Total current assets",
         {"current assets", "actif a court terme", "actifs a court terme", "actifs courants", "actif courant"}, {}, &S::currentAssets},
        {"totalAssets", "Total assets", {"total assets", "total de l'actif", "actif total", "total actif", "total des actifs"}, {}, &S::totalAssets},
        {"payables", "Accounts payable", {"payable", "crediteurs", "fournisseurs"}, {}, &S::payables},
        {"currentLiabilities", "Total current liabilities",
         {"current liabilities", "passif a court terme", "passifs a court terme", "passifs courants", "passif courant"}, {}, &S::currentLiabilities},
        {"totalLiabilities", "Total liabilities", {"total liabilities", "total du passif", "passif total", "total passif", "total des passifs"}, {},
         &S::totalLiabilities},
        {"totalDebt", "Total debt", {"total debt", "dette totale", "total de la dette", "debt", "dette", "emprunts"}, {}, &S::totalDebt},
        {"equity", "Shareholders' equity", {"equity", "capitaux propres", "avoir des actionnaires"}, {}, &S::equity}};
    return t;
}

}  // namespace

std::vector<Item> items() {
    std::vector<Item> out;
    for (const auto& e : table()) out.push_back({e.id, T(e.label), e.keywords, e.exclude});
    return out;
}

// Decomposition splits an accented letter into its base and a combining mark, and the loop drops
// the mark. "Coût des ventes" becomes "cout des ventes", and a typographic apostrophe becomes a
// straight one.
std::string normalize(std::string_view label) {
    const std::string nfd = Platform::toNFD(label);
    std::string kept;
    const auto* s = reinterpret_cast<const std::uint8_t*>(nfd.data());
    const auto length = static_cast<std::int32_t>(nfd.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past one code point, which is why the loop has no increment of its own.
        // Malformed bytes give a negative c, skip both tests and are copied unchanged.
        U8_NEXT(s, i, length, c);
        if (c >= 0 && u_charType(c) == U_NON_SPACING_MARK) continue;
        if (c == 0x2019) {
            kept += '\'';
            continue;
        }
        kept.append(nfd, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return Platform::toLower(Platform::caseFold(kept));
}

// For each item the keywords are tried in order, each over all rows, so a better keyword beats a
// higher row. With the labels "Sales" and "Revenue", the revenue item takes the second row because
// "revenue" is listed before "sales". Items without a match get no key.
Mapping autoMatch(const std::vector<std::string>& labels) {
    std::vector<std::string> folded;
    for (const auto& l : labels) folded.push_back(normalize(l));
    Mapping out;
    std::vector<bool> used(folded.size(), false);
    for (const auto& e : table()) {
        bool found = false;
        for (const auto& k : e.keywords) {
            for (std::size_t r = 0; r < folded.size() && !found; ++r) {
                // A claimed row is passed over, so an automatic match never gives one row to two
                // items.
                if (used[r] || folded[r].empty() || folded[r].find(k) == std::string::npos) continue;
                bool excluded = false;
                // Exclusions reject the row for this item only: "EBITDA" contains "ebit" but is
                // not taken as operating income, and it stays free for other items.
                for (const auto& x : e.exclude) excluded = excluded || folded[r].find(x) != std::string::npos;
                if (excluded) continue;
                out[e.id] = static_cast<std::int64_t>(r);
                used[r] = true;
                found = true;
            }
            if (found) break;
        }
    }
    return out;
}

// Reads text such as "revenue=0;cash=12". A malformed piece is skipped without affecting the rest,
// and when an id occurs twice the last row wins. Negative rows are kept because resolve() gives
// them a meaning.
Mapping decode(std::string_view text) {
    Mapping out;
    std::size_t at = 0;
    while (at <= text.size()) {
        // The last piece has no separator, so npos is cut to the text length; at then passes the
        // end and the loop stops.
        const std::size_t end = std::min(text.find(';', at), text.size());
        const std::string_view piece = text.substr(at, end - at);
        at = end + 1;
        std::vector<std::string_view> parts;
        std::size_t p = 0;
        while (p <= piece.size()) {
            const std::size_t e = std::min(piece.find('=', p), piece.size());
            if (e > p) parts.push_back(piece.substr(p, e - p));
            p = e + 1;
        }
        if (parts.size() != 2) continue;
        std::string_view number = parts[1];
        // from_chars does not accept a leading plus sign, so one is removed first.
        if (!number.empty() && number.front() == '+') number.remove_prefix(1);
        std::int64_t row = 0;
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), row);
        // The whole piece must be a number that fits: "12x", a leading space or an overflowing
        // value is dropped.
        if (number.empty() || ec != std::errc() || ptr != number.data() + number.size()) continue;
        out[std::string(parts[0])] = row;
    }
    return out;
}

std::string encode(const Mapping& mapping) {
    std::string out;
    for (const auto& [id, row] : mapping) out += (out.empty() ? "" : ";") + id + "=" + std::to_string(row);
    return out;
}

// A negative row removes the automatic match, a row within the labels replaces it, and a row past
// the end is ignored. With 20 labels, "revenue=-1" leaves revenue unmapped, "revenue=5" selects
// row 5 and "revenue=40" keeps the automatic match. An explicit row may repeat one already used by
// another item.
Mapping resolve(const std::vector<std::string>& labels, const Mapping& explicitMapping) {
    Mapping m = autoMatch(labels);
    for (const auto& [id, row] : explicitMapping) {
        if (row < 0) m.erase(id);
        else if (row < static_cast<std::int64_t>(labels.size())) m[id] = row;
    }
    return m;
}

FinanceModels::StatementItems statement(const Mapping& mapping, const std::vector<double>& values) {
    FinanceModels::StatementItems s;
    for (const auto& e : table()) {
        const auto it = mapping.find(e.id);
        // An item that is unmapped or points outside the values keeps the default of
        // StatementItems. Ids that are not in the table are never looked up.
        if (it == mapping.end() || it->second < 0 || it->second >= static_cast<std::int64_t>(values.size())) continue;
        const double v = values[static_cast<std::size_t>(it->second)];
        // A value that is not finite counts as 0, so it cannot spread through later calculations.
        s.*e.field = std::isfinite(v) ? v : 0;
    }
    return s;
}

}  // namespace FinanceStudio::RatioMapping
