/*
 * Reads the parameter name from a parsed LAMBDA argument and builds the bracketed form.
 * lambdaParameter leaves bracketed arguments to isOptionalParameter, which lets through one bare
 * column whose name passes readsAsName.
 */
#include "DiduzCore/Formula/LambdaParameter.hpp"

#include <string_view>

namespace DiduzCore {

namespace {

// A column name that reads as a name: a letter, "_", "\" or a non-ASCII byte first, then letters,
// digits, "_" and ".".
bool readsAsName(std::string_view s) {
    if (s.empty()) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool later = i > 0 && ((c >= '0' && c <= '9') || c == '.');
        // A digit or a period passes from the second byte on, a backslash just as the first: "a.1"
        // reads as a name, "1a" does not.
        if (!letter && !later && !(i == 0 && c == '\\')) return false;
    }
    return true;
}

}  // namespace

bool isOptionalParameter(const Expr& argument) {
    const auto* s = argument.getIf<Expr::Structured>();
    if (!s) return false;
    const StructuredRef& r = s->ref;
    return !r.table && r.items.empty() && !r.thisRow && r.colStart && !r.colEnd && readsAsName(*r.colStart);
}

const std::string* lambdaParameter(const Expr& argument) {
    if (const auto* n = argument.getIf<Expr::Name>()) return n->sheet ? nullptr : &n->name;
    // Points into the argument, so the result must not outlive it.
    if (isOptionalParameter(argument)) return &*argument.as<Expr::Structured>().ref.colStart;
    return nullptr;
}

Expr optionalParameter(std::string name) {
    StructuredRef ref;
    ref.colStart = std::move(name);
    return Expr::structured(std::move(ref));
}

}  // namespace DiduzCore
