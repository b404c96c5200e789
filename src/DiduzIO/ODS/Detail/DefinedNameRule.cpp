/*
 * Tests a name's length and characters first, then its clashes with cell addresses and reserved
 * words.
 */
#include "DiduzIO/ODS/Detail/DefinedNameRule.hpp"

#include <unicode/uchar.h>

#include "DiduzCore/Model/Address.hpp"
#include "Platform/Text/Unicode.hpp"

namespace DiduzIO {

bool isValidDefinedName(std::string_view name) {
    // Counted in UTF-16 units, so an emoji uses two of the 255.
    if (name.empty() || Platform::utf16Length(name) > 255) return false;
    std::size_t i = 0;
    bool first = true;
    while (i < name.size()) {
        const auto cp = static_cast<UChar32>(Platform::decodeUTF8(name, i));
        const auto mask = U_GET_GC_MASK(cp);
        const bool letter = mask & (U_GC_L_MASK | U_GC_M_MASK);
        const bool special = cp == '\\' || cp == '_';
        // Digits, '.' and '?' may follow but not lead: "_1" gets past this loop, "1_" does not.
        if (first && !letter && !special) return false;
        if (!letter && !special && cp != '.' && cp != '?' && !(mask & U_GC_N_MASK)) return false;
        first = false;
    }
    // Text left over after the address lets the name through.
    if (auto cell = DiduzCore::A1::parseCell(name); cell && cell->rest.empty()) return false;
    const std::string upper = Platform::toUpper(name);
    // Compared in upper case, so "r" and "True" are refused too.
    return upper != "R" && upper != "C" && upper != "TRUE" && upper != "FALSE";
}

}  // namespace DiduzIO
