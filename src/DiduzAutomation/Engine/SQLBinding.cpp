/*
 * Finds the {{references}} of a query and builds the SQL text and parameter list that replace
 * them. One scanner, walk, tracks whether it stands in plain SQL, a literal, a quoted name or a
 * comment, and hands text and placeholders to two callbacks in query order. placeholders() keeps
 * only the references while bind() joins both, so the two agree on each placement. The scanner
 * reads the query alone, never the values, so a quote inside a value can't shift the placement of
 * a later reference.
 */
#include "DiduzAutomation/Engine/SQLBinding.hpp"

#include "DiduzAutomation/Model/WorkflowError.hpp"

namespace DiduzAutomation::SQLBinding {

std::string_view describe(Placement placement) {
    // There is no default case, so a compiler that checks switches over enums can point at a
    // Placement added without a text.
    switch (placement) {
        case Placement::bound: return "bound parameter";
        case Placement::inString: return "inside a text literal";
        case Placement::inIdentifier: return "inside a quoted name";
        case Placement::quotedByModifier: return "quoted by its modifier";
        case Placement::inComment: return "in a comment (left out)";
    }
    return "";
}

namespace {

enum class State { plain, single, dbl, lineComment, blockComment };

// A neighbour of this kind would merge with the replacement: {{n}}0 would turn into $10, the tenth
// parameter, instead of $1 followed by 0. Bytes from 0x80 up belong to non-ASCII UTF-8 characters,
// which can be part of a name.
bool gluing(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '\'' || c == '"' || (static_cast<unsigned char>(c) & 0x80);
}

bool quotedByModifier(const WorkflowVariables::Reference& r) {
    // Only the last modifier counts, since one applied after the quoting could change the quoted
    // text again.
    return !r.modifiers.empty() && (r.modifiers.back() == "sqlString" || r.modifiers.back() == "sqlIdentifier");
}

// Walks the query, handing each reference (with its placement) and each stretch of plain text to the
// callbacks in order.
template <class Text, class Ref>
void walk(std::string_view sql, Text&& text, Ref&& ref) {
    State state = State::plain;
    // start marks the beginning of the text not yet handed over. In "a = {{x}}" the reference is
    // met at i = 4, the text "a = " goes out first, and both i and start move to 9.
    std::size_t i = 0, start = 0;
    while (i < sql.size()) {
        if (sql.compare(i, 2, "{{") == 0) {
            const auto close = sql.find("}}", i + 2);
            // A "{{" that is never closed is no reference; the rest of the query, braces included,
            // goes out as text by the last call below.
            if (close == std::string_view::npos) break;
            text(sql.substr(start, i - start));
            Placeholder p;
            p.reference = WorkflowVariables::references(sql.substr(i, close + 2 - i)).front();
            if (state == State::single) p.placement = Placement::inString;
            else if (state == State::dbl) p.placement = Placement::inIdentifier;
            else if (state != State::plain) p.placement = Placement::inComment;
            else if (quotedByModifier(p.reference)) p.placement = Placement::quotedByModifier;
            // Inside quotes or a comment the neighbours are part of the same token, so only plain
            // SQL is tested.
            if (state == State::plain) {
                const bool before = i > 0 && gluing(sql[i - 1]);
                const bool after = close + 2 < sql.size() && gluing(sql[close + 2]);
                p.glued = before || after;
            }
            ref(p);
            i = close + 2;
            start = i;
            continue;
        }
        const char c = sql[i];
        switch (state) {
            case State::plain:
                if (c == '\'') state = State::single;
                else if (c == '"') state = State::dbl;
                else if (sql.compare(i, 2, "--") == 0) state = State::lineComment;
                else if (sql.compare(i, 2, "/*") == 0) state = State::blockComment;
                break;
            case State::single:
                if (c == '\'') state = State::plain;  // a doubled '' closes and reopens: same effect
                break;
            case State::dbl:
                if (c == '"') state = State::plain;
                break;
            case State::lineComment:
                if (c == '\n') state = State::plain;
                break;
            case State::blockComment:
                if (sql.compare(i, 2, "*/") == 0) {
                    state = State::plain;
                    ++i;
                }
                break;
        }
        ++i;
    }
    text(sql.substr(start));
}

// Keeps a value inside its quotes: O'Brien in a '…' literal becomes O''Brien, which SQL reads back
// as one apostrophe.
std::string doubled(const std::string& value, char quote) {
    std::string out;
    for (const char c : value) {
        out += c;
        if (c == quote) out += quote;
    }
    return out;
}

}  // namespace

std::vector<Placeholder> placeholders(std::string_view sql) {
    std::vector<Placeholder> out;
    walk(sql, [](std::string_view) {}, [&](const Placeholder& p) { out.push_back(p); });
    return out;
}

Bound bind(std::string_view sql, const WorkflowVariables::Values& values) {
    Bound out;
    walk(
        sql, [&](std::string_view text) { out.sql.append(text); },
        [&](const Placeholder& p) {
            // placeholders() reports such a reference without failing; here it stops the step,
            // even when it sits in a comment.
            if (p.reference.name.empty())
                throw WorkflowError::step("\u201C" + p.reference.text + "\u201D is not a valid parameter reference.");
            const std::string value = WorkflowVariables::value(p.reference, values);
            switch (p.placement) {
                case Placement::bound:
                    // Each value is bound as a string, digits included. Pushing first makes the
                    // new size the parameter's number, and a repeated reference gets its own: "a =
                    // {{x}} OR b = {{x}}" becomes "a = $1 OR b = $2", with the value stored twice.
                    out.parameters.push_back(DiduzData::DataValue::string(value));
                    out.sql += "$" + std::to_string(out.parameters.size());
                    break;
                case Placement::inString: out.sql += doubled(value, '\''); break;
                case Placement::inIdentifier: out.sql += doubled(value, '"'); break;
                case Placement::quotedByModifier: out.sql += value; break;
                case Placement::inComment: break;
            }
            // Tested after each replacement, so a runaway expansion stops early. Bound values add
            // only their "$n" to this size.
            if (out.sql.size() > WorkflowVariables::maxSubstitutedBytes)
                throw WorkflowError::step("The settings of this step expand to more than " +
                                          std::to_string(WorkflowVariables::maxSubstitutedBytes) + " bytes.");
        });
    return out;
}

}  // namespace DiduzAutomation::SQLBinding
