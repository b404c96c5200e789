#include "DiduzCore/Model/DefinedName.hpp"

#include "DiduzCore/Model/DefinedNameLookup.hpp"
#include "DiduzCore/Model/NameMatch.hpp"
#include "DiduzCore/Model/RecordHash.hpp"

namespace DiduzCore {

std::string DefinedName::key(std::string_view name, std::optional<std::int64_t> scopeSheetID) {
    std::string upper = upperCaseName(name);
    if (!scopeSheetID) return upper;
    return scopedNameKey(*scopeSheetID, upper);
}

std::string scopedNameKey(std::int64_t scopeSheetID, std::string_view upperName) {
    std::string key = std::to_string(scopeSheetID);
    key += '!';
    key += upperName;
    return key;
}

std::size_t DefinedName::hash() const {
    return RecordHasher()
        .add(name)
        .add(formula)
        .add(scopeSheetID)
        .add(comment)
        .add(hidden)
        .add(base ? base->row : std::int64_t{-1})
        .add(base ? base->col : std::int64_t{-1})
        .value();
}

}  // namespace DiduzCore
