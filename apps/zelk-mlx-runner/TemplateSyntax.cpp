/*
 * Turns the source of a chat template into a tree of nodes and expressions. segments() first cuts
 * the source at its tags and settles whitespace control, so later stages see only text and tag
 * contents. BodyParser then walks the segments once, recursing for nested blocks, and gives each
 * tag to a fresh ExprParser, which tokenizes it and parses it by recursive descent. A nested body
 * ends at a keyword its caller names, and the unread rest of that tag waits in pending_ for the
 * caller. Faults are thrown as TemplateError.
 */
#include "TemplateSyntax.hpp"

#include <cctype>
#include <cstdlib>

#include "ChatTemplate.hpp"

namespace MLXRunner::TemplateSyntax {

namespace {

// Limits two separate depths: blocks within blocks, counted by BodyParser::body, and nested
// expression() calls within one tag. Depth 200 still parses, 201 throws.
constexpr int maxNesting = 200;
// Tokens in one tag. Operator chains build trees as deep as they are long, and rendering recurses over
// them, so a tag is kept far below what a thread's stack can hold; real templates use a few dozen.
constexpr std::size_t maxTagTokens = 2048;

// One piece of the template source: text, an output tag or a statement tag, with its whitespace control.
struct Segment {
    enum class Kind { text, output, statement } kind;
    std::string content;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Each round takes the text before the next tag and then the tag itself. The two trim flags carry
// what the end of one tag asks of the following text into the next round. Comments leave no
// segment, but trim whitespace as statement tags do.
std::vector<Segment> segments(std::string_view src) {
    std::vector<Segment> out;
    std::size_t i = 0;
    bool trimNextLeading = false, trimBlockNewline = false;
    while (i < src.size()) {
        std::size_t open = src.find('{', i);
        // A lone brace is ordinary text, so the search goes on until a second brace, '%' or '#'
        // follows. In `{"a": {{ x }}` the first brace stays in the text.
        while (open != std::string_view::npos && open + 1 < src.size() && src[open + 1] != '{' && src[open + 1] != '%' && src[open + 1] != '#')
            open = src.find('{', open + 1);
        if (open + 1 >= src.size()) open = std::string_view::npos;
        std::string text(src.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i));
        // Whether the text starts a line of the source, for lstrip_blocks.
        bool lineStart = i == 0 || src[i - 1] == '\n';
        // Exactly one newline after a block tag goes. What follows it starts a line, although the
        // source character before the text is '}', so in "{% a %}\n  {% b %}" the two spaces are
        // still removed by the lstrip step below.
        if (trimBlockNewline && !text.empty() && text[0] == '\n') text.erase(0, 1), lineStart = true;
        if (trimNextLeading) {
            std::size_t k = 0;
            while (k < text.size() && isSpace(text[k])) ++k;
            text.erase(0, k);
        }
        trimNextLeading = trimBlockNewline = false;
        if (open == std::string_view::npos) {
            if (!text.empty()) out.push_back({Segment::Kind::text, std::move(text)});
            break;
        }
        const char type = src[open + 1];
        const bool stripBefore = open + 2 < src.size() && src[open + 2] == '-';
        const bool keepBefore = open + 2 < src.size() && src[open + 2] == '+';
        if (stripBefore) {
            while (!text.empty() && isSpace(text.back())) text.pop_back();
        } else if (type != '{' && !keepBefore) {
            // lstrip_blocks: spaces and tabs between the start of a line and a block tag go.
            std::size_t k = text.size();
            while (k > 0 && (text[k - 1] == ' ' || text[k - 1] == '\t')) --k;
            // k is where the trailing run of spaces and tabs begins. The run goes only if a
            // newline stands right before it, or if it fills the whole text and that text starts a
            // line. The blank in `}} {% if x %}` therefore stays.
            if (k > 0 ? text[k - 1] == '\n' : lineStart) text.erase(k);
        }
        if (!text.empty()) out.push_back({Segment::Kind::text, std::move(text)});
        const std::string_view close = type == '{' ? "}}" : type == '%' ? "%}" : "#}";
        const std::size_t start = open + 2 + ((stripBefore || keepBefore) ? 1 : 0);
        const std::size_t end = src.find(close, start);
        if (end == std::string_view::npos) throw TemplateError("The template has an unclosed tag.");
        std::string_view inner = src.substr(start, end - start);
        // A '-' strips all leading whitespace of the next text, a '+' keeps it whole. With
        // neither, statement and comment tags drop one newline, while a newline after an output
        // tag is kept.
        if (!inner.empty() && inner.back() == '-') trimNextLeading = true, inner.remove_suffix(1);
        else if (!inner.empty() && inner.back() == '+') inner.remove_suffix(1);
        else if (type != '{') trimBlockNewline = true;
        if (type == '{') out.push_back({Segment::Kind::output, std::string(inner)});
        else if (type == '%') out.push_back({Segment::Kind::statement, std::string(inner)});
        i = end + 2;
    }
    return out;
}

struct Token {
    enum class Kind { name, string, integer, number, op, end } kind;
    std::string text;
};

std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (isSpace(c)) { ++i; continue; }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            out.push_back({Token::Kind::name, std::string(s.substr(i, j - i))});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t j = i;
            bool real = false;
            // A dot joins the number only once, and only with a digit after it: `1.5` is one
            // token, but in `1.x` the dot is left over as an operator.
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || (s[j] == '.' && !real && j + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[j + 1])))))
                real |= s[j] == '.', ++j;
            out.push_back({real ? Token::Kind::number : Token::Kind::integer, std::string(s.substr(i, j - i))});
            i = j;
        } else if (c == '"' || c == '\'') {
            std::string v;
            std::size_t j = i + 1;
            // The escapes n, t and r become control characters; any other escaped character stands
            // for itself. Stepping over it here also keeps an escaped quote from ending the
            // string.
            for (; j < s.size() && s[j] != c; ++j) {
                if (s[j] == '\\' && j + 1 < s.size()) {
                    const char e = s[++j];
                    v += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                } else v += s[j];
            }
            if (j >= s.size()) throw TemplateError("The template has an unterminated string.");
            out.push_back({Token::Kind::string, std::move(v)});
            i = j + 1;
        } else {
            static const char* two[] = {"==", "!=", "<=", ">=", "//", "**"};
            std::string op(1, c);
            // A two-character operator replaces the single one, so `<=` does not reach the parser
            // as `<` and `=`. No parse method reads `**`: in `2 ** 3` the expression stops after 2
            // and expectEnd reports the rest.
            for (const char* t : two)
                if (s.substr(i, 2) == t) op = t;
            if (std::string_view("+-*/%~|.,:()[]{}=<>!").find(c) == std::string_view::npos)
                throw TemplateError(std::string("The template has an unexpected character '") + c + "'.");
            out.push_back({Token::Kind::op, op});
            i += op.size();
        }
    }
    if (out.size() > maxTagTokens) throw TemplateError("A tag of the template is too long.");
    // This sentinel lets the parser look at t_[p_ + 1] without a bounds check whenever the current
    // token is not the end itself.
    out.push_back({Token::Kind::end, {}});
    return out;
}

// Each precedence level is a method that calls the next tighter one, from `or` down to the postfix
// forms. The binary levels loop and wrap what they have so far, so `a - b - c` becomes (a - b) -
// c.
class ExprParser {
  public:
    explicit ExprParser(std::string_view s) : t_(tokenize(s)) {}

    // Parses a full expression, with the conditional form as its loosest level. Parentheses,
    // subscripts, arguments, list members and else parts all come back here, so counting at this
    // point bounds their nesting.
    ExprPtr expression() {
        if (++depth_ > maxNesting) throw TemplateError("The template nests too deeply.");
        ExprPtr e = orExpr();
        if (isName("if")) {
            ++p_;
            // Operands are stored in source order as [value, condition, alternative], with a null
            // alternative when there is no else. The else part is a whole expression, so `a if x
            // else b if y else c` groups to the right.
            auto c = make(Expr::Kind::conditional);
            c->args.push_back(std::move(e));
            c->args.push_back(orExpr());
            if (isName("else")) ++p_, c->args.push_back(expression());
            else c->args.push_back(nullptr);
            e = std::move(c);
        }
        --depth_;
        return e;
    }
    bool atEnd() const { return t_[p_].kind == Token::Kind::end; }
    bool isName(std::string_view n) const { return t_[p_].kind == Token::Kind::name && t_[p_].text == n; }
    bool isOp(std::string_view o) const { return t_[p_].kind == Token::Kind::op && t_[p_].text == o; }
    std::string name() {
        if (t_[p_].kind != Token::Kind::name) throw TemplateError("The template expects a name.");
        return t_[p_++].text;
    }
    void expectOp(std::string_view o) {
        if (!isOp(o)) throw TemplateError("The template expects '" + std::string(o) + "'.");
        ++p_;
    }
    void expectEnd() {
        if (!atEnd()) throw TemplateError("The template has unexpected text in a tag: " + t_[p_].text);
    }
    // The for tag calls this directly because it must stop before `if`: in `for x in xs if x.ok`,
    // expression() would take `xs if x.ok` as a conditional.
    ExprPtr orExpr() {
        ExprPtr e = andExpr();
        while (isName("or")) ++p_, e = bin("or", std::move(e), andExpr());
        return e;
    }

  private:
    std::vector<Token> t_;
    std::size_t p_ = 0;
    int depth_ = 0;

    static ExprPtr make(Expr::Kind k) {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        return e;
    }
    static ExprPtr bin(std::string op, ExprPtr a, ExprPtr b) {
        auto e = make(Expr::Kind::binary);
        e->text = std::move(op);
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }
    ExprPtr andExpr() {
        ExprPtr e = notExpr();
        while (isName("and")) ++p_, e = bin("and", std::move(e), notExpr());
        return e;
    }
    ExprPtr notExpr() {
        // `not` takes the whole comparison after it, so `not a == b` negates the equality.
        // Repeated `not` recurses outside the count in expression(); the token limit of a tag
        // bounds it instead.
        if (isName("not")) {
            ++p_;
            auto e = make(Expr::Kind::unary);
            e->text = "not";
            e->args.push_back(notExpr());
            return e;
        }
        return compare();
    }
    ExprPtr compare() {
        ExprPtr e = additive();
        for (;;) {
            if (isOp("==") || isOp("!=") || isOp("<") || isOp(">") || isOp("<=") || isOp(">=")) {
                std::string op = t_[p_++].text;
                e = bin(op, std::move(e), additive());
            } else if (isName("in")) {
                ++p_, e = bin("in", std::move(e), additive());
            } else if (isName("not") && t_[p_ + 1].kind == Token::Kind::name && t_[p_ + 1].text == "in") {
                p_ += 2, e = bin("not in", std::move(e), additive());
            } else if (isName("is")) {
                ++p_;
                auto t = make(Expr::Kind::test);
                if (isName("not")) ++p_, t->negated = true;
                t->text = name();
                t->args.push_back(std::move(e));
                // Without parentheses only a string or integer literal is taken as argument, as in
                // `n is divisibleby 3`. A name is left alone, so the `and` in `x is defined and y`
                // goes back to the caller.
                if (isOp("(")) callArgs(*t);
                else if (!atEnd() && (t_[p_].kind == Token::Kind::string || t_[p_].kind == Token::Kind::integer))
                    t->args.push_back(primary());
                e = std::move(t);
            } else return e;
        }
    }
    ExprPtr additive() {
        ExprPtr e = concat();
        while (isOp("+") || isOp("-")) {
            std::string op = t_[p_++].text;
            e = bin(op, std::move(e), concat());
        }
        return e;
    }
    // `~` binds tighter than + and -, so `a + b ~ c` is a + (b ~ c).
    ExprPtr concat() {
        ExprPtr e = multiplicative();
        while (isOp("~")) ++p_, e = bin("~", std::move(e), multiplicative());
        return e;
    }
    ExprPtr multiplicative() {
        ExprPtr e = unary();
        while (isOp("*") || isOp("/") || isOp("//") || isOp("%")) {
            std::string op = t_[p_++].text;
            e = bin(op, std::move(e), unary());
        }
        return e;
    }
    // The sign applies to the operand with all its postfix parts: `-x|abs` negates the filtered
    // value. A leading + leaves no node.
    ExprPtr unary() {
        if (isOp("-")) {
            ++p_;
            auto e = make(Expr::Kind::unary);
            e->text = "-";
            e->args.push_back(unary());
            return e;
        }
        if (isOp("+")) ++p_;
        return postfix(primary());
    }
    // Adds to what the caller has already stored: for calls, filters and tests alike, args[0] is
    // the callee or the value worked on. A comma before the closing parenthesis is accepted.
    void callArgs(Expr& call) {
        expectOp("(");
        while (!isOp(")")) {
            // A name is a keyword only when a single `=` follows. `==` is a token of its own, so
            // `f(a == b)` passes a comparison.
            if (t_[p_].kind == Token::Kind::name && t_[p_ + 1].kind == Token::Kind::op && t_[p_ + 1].text == "=") {
                std::string k = t_[p_].text;
                p_ += 2;
                call.kwargs.emplace_back(std::move(k), expression());
            } else call.args.push_back(expression());
            if (!isOp(")")) expectOp(",");
        }
        ++p_;
    }
    ExprPtr postfix(ExprPtr e) {
        for (;;) {
            if (isOp(".")) {
                ++p_;
                auto a = make(Expr::Kind::attribute);
                a->text = name();
                a->args.push_back(std::move(e));
                e = std::move(a);
            } else if (isOp("[")) {
                ++p_;
                // The parts are start, stop and step, and each colon moves n to the next one.
                // `x[1:]` fills only parts[0] and `x[::2]` only parts[2]; the others reach the
                // tree as null operands.
                ExprPtr parts[3];
                int n = 0;
                bool isSlice = false;
                while (!isOp("]")) {
                    if (isOp(":")) {
                        ++p_, isSlice = true;
                        if (++n > 2) throw TemplateError("The template has a malformed slice.");
                        continue;
                    }
                    parts[n] = expression();
                }
                ++p_;
                if (isSlice) {
                    auto s = make(Expr::Kind::slice);
                    s->args.push_back(std::move(e));
                    for (auto& part : parts) s->args.push_back(std::move(part));
                    e = std::move(s);
                } else {
                    if (!parts[0]) throw TemplateError("The template has an empty subscript.");
                    auto x = make(Expr::Kind::index);
                    x->args.push_back(std::move(e));
                    x->args.push_back(std::move(parts[0]));
                    e = std::move(x);
                }
            } else if (isOp("(")) {
                auto c = make(Expr::Kind::call);
                c->args.push_back(std::move(e));
                callArgs(*c);
                e = std::move(c);
            } else if (isOp("|")) {
                ++p_;
                auto f = make(Expr::Kind::filter);
                f->text = name();
                f->args.push_back(std::move(e));
                if (isOp("(")) callArgs(*f);
                e = std::move(f);
            } else return e;
        }
    }
    // Consumes one operand or throws. The loops that collect arguments, subscripts and list
    // members rely on this to finish when the tag ends early, since the end token throws here.
    ExprPtr primary() {
        const Token& t = t_[p_];
        auto lit = [&](TemplateValue v) { auto e = make(Expr::Kind::literal); e->value = std::move(v); ++p_; return e; };
        switch (t.kind) {
            case Token::Kind::string: {
                std::string s = t.text;
                ++p_;
                while (t_[p_].kind == Token::Kind::string) s += t_[p_++].text;  // adjacent literals join
                auto e = make(Expr::Kind::literal);
                e->value = std::move(s);
                return e;
            }
            // strtoll clamps a literal beyond the signed 64-bit range to the largest value instead
            // of failing.
            case Token::Kind::integer: return lit(static_cast<std::int64_t>(std::strtoll(t.text.c_str(), nullptr, 10)));
            case Token::Kind::number: return lit(std::strtod(t.text.c_str(), nullptr));
            case Token::Kind::name: {
                if (t.text == "true" || t.text == "True") return lit(true);
                if (t.text == "false" || t.text == "False") return lit(false);
                if (t.text == "none" || t.text == "None") return lit(TemplateValue::none());
                auto e = make(Expr::Kind::name);
                e->text = t.text;
                ++p_;
                return e;
            }
            case Token::Kind::op:
                if (t.text == "(") {
                    ++p_;
                    ExprPtr e = expression();
                    expectOp(")");
                    return e;
                }
                if (t.text == "[" || t.text == "{") {
                    const bool isList = t.text == "[";
                    ++p_;
                    auto e = make(isList ? Expr::Kind::list : Expr::Kind::dict);
                    while (!isOp(isList ? "]" : "}")) {
                        // A dict stores keys and values in turn, so `{'a': 1, 'b': 2}` has four
                        // operands. Looking for the closer after each member allows a trailing
                        // comma.
                        e->args.push_back(expression());
                        if (!isList) expectOp(":"), e->args.push_back(expression());
                        if (!isOp(isList ? "]" : "}")) expectOp(",");
                    }
                    ++p_;
                    return e;
                }
                break;
            case Token::Kind::end: break;
        }
        throw TemplateError("The template has an incomplete expression.");
    }
};

// Builds nodes from the segments. i_ is shared by all levels of the recursion, so a nested body
// starts where its parent stopped, and the parent goes on after the nested block's closing tag.
class BodyParser {
  public:
    explicit BodyParser(std::vector<Segment> s) : s_(std::move(s)) {}

    // Parses until one of the given statement keywords (or the end when none); returns the keyword met.
    std::string body(Body& out, std::initializer_list<std::string_view> stops, int depth) {
        if (depth > maxNesting) throw TemplateError("The template nests too deeply.");
        while (i_ < s_.size()) {
            Segment& seg = s_[i_++];
            if (seg.kind == Segment::Kind::text) {
                auto n = std::make_unique<Node>();
                n->text = std::move(seg.content);
                out.push_back(std::move(n));
                continue;
            }
            ExprParser p(seg.content);
            if (seg.kind == Segment::Kind::output) {
                auto n = std::make_unique<Node>();
                n->kind = Node::Kind::output;
                n->expr = p.expression();
                p.expectEnd();
                out.push_back(std::move(n));
                continue;
            }
            const std::string word = p.name();
            // Stop words are checked before statement(), so a closer that the innermost block does
            // not wait for, such as `endfor` directly inside an `if`, is refused there as an
            // unsupported tag.
            for (auto stop : stops)
                if (word == stop) {
                    // The caller may still have to read what follows the keyword, such as the
                    // condition of an elif. The parser owns its tokens, so moving it here keeps
                    // them alive after this method returns.
                    pending_ = std::make_unique<ExprParser>(std::move(p));
                    return word;
                }
            out.push_back(statement(word, p, depth));
        }
        // The segments ran out while a block still waited for its closer. Only the outermost body,
        // called without stop words, may end this way.
        if (stops.size() > 0) throw TemplateError("The template has an unclosed block.");
        return {};
    }

  private:
    std::vector<Segment> s_;
    std::size_t i_ = 0;
    std::unique_ptr<ExprParser> pending_;  // the rest of the tag that ended a body

    std::unique_ptr<Node> statement(const std::string& word, ExprParser& p, int depth) {
        auto n = std::make_unique<Node>();
        if (word == "if") {
            n->kind = Node::Kind::ifs;
            ExprPtr cond = p.expression();
            p.expectEnd();
            // Each round pairs the condition already read with the body behind it, then takes the
            // next condition from the tag that ended that body. A chain of `if a`, `elif b` and
            // `else` gives branches with the conditions a, b and null.
            for (;;) {
                Body b;
                const std::string end = body(b, {"elif", "else", "endif"}, depth + 1);
                n->branches.emplace_back(std::move(cond), std::move(b));
                if (end == "endif") break;
                if (end == "elif") cond = pending_->expression();
                else cond = nullptr;
                pending_->expectEnd();
                if (end == "else") {
                    Body e;
                    body(e, {"endif"}, depth + 1);
                    n->branches.emplace_back(nullptr, std::move(e));
                    break;
                }
            }
        } else if (word == "for") {
            n->kind = Node::Kind::fors;
            n->targets.push_back(p.name());
            while (p.isOp(",")) p.expectOp(","), n->targets.push_back(p.name());
            if (!p.isName("in")) throw TemplateError("The template's for lacks 'in'.");
            p.name();
            n->expr = p.orExpr();
            if (p.isName("if")) p.name(), n->filter = p.orExpr();
            if (p.isName("recursive")) throw TemplateError("The template uses a recursive loop.");
            p.expectEnd();
            const std::string end = body(n->body, {"else", "endfor"}, depth + 1);
            if (end == "else") body(n->elseBody, {"endfor"}, depth + 1);
        } else if (word == "set") {
            n->kind = Node::Kind::set;
            n->targets.push_back(p.name());
            if (p.isOp(".")) p.expectOp("."), n->attribute = p.name();
            while (p.isOp(",")) p.expectOp(","), n->targets.push_back(p.name());
            // The `=` is mandatory, so a set tag that opens a block instead of assigning a value
            // is refused.
            p.expectOp("=");
            n->expr = p.expression();
            p.expectEnd();
        } else if (word == "generation") {
            // Groups its nodes without a condition or variable of its own.
            n->kind = Node::Kind::block;
            body(n->body, {"endgeneration"}, depth + 1);
        } else {
            throw TemplateError("The template uses the unsupported tag '" + word + "'.");
        }
        return n;
    }
};

}  // namespace

// The empty stop list makes the outermost body run to the end of the source. Segments copy their
// text, so the tree keeps no view into source.
Body parseTemplate(std::string_view source) {
    BodyParser p(segments(source));
    Body out;
    p.body(out, {}, 0);
    return out;
}

}  // namespace MLXRunner::TemplateSyntax
