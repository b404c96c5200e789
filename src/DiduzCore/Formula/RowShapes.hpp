#pragma once

// Formulas filled down a column repeat one text but for the row numbers of their relative references
// ("A1+1" in row 2, "A2+1" in row 3). A RowShapes parses the first formula of each such shape and makes
// the tree of every later one by moving the template's relative rows, which gives the tree the parser
// would build from the later text (the same nodes, compared as trees) at a fraction of the cost.
//
// The shape of a text is the text itself with the row of every reference written with a relative row
// replaced by its distance from the formula's row. Only ASCII texts without table or workbook references
// ("[") are given a shape, and a template is kept only when its tree holds no row or column ranges and
// its reference corners with a relative row are exactly the references its text writes with one: every
// relative row of the tree then comes from a reference whose row the later texts move by the same distance.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "DiduzCore/Model/AST.hpp"

namespace DiduzCore {

class RowShapes {
  public:
    // The shape of `text`, the formula of 0-based row `row`, written into `key`, and how many references
    // with a relative row it has; none when the text is not given a shape.
    static std::optional<std::int32_t> shapeOf(std::string_view text, std::int64_t row, std::string& key);
    // Whether `tree`, parsed from `text` of row `row`, may be the template of the text's shape: the text
    // has a shape, the tree holds no row or column range, and its reference corners with a relative row
    // are, position for position, the references the text writes with a relative row.
    static bool qualifies(std::string_view text, std::int64_t row, const Expr& tree);

    // What parse() gives: the tree, whether it was moved from a template, and the small value kept with
    // the template it was moved from or was kept as (null when neither), for facts of the tree that do not
    // depend on its rows: the caller reads it after a reuse and sets it after a first parse.
    struct Parsed {
        Expr tree;
        bool reused = false;
        std::uint8_t* mark = nullptr;
    };
    // The tree of `text`, the formula of 0-based row `row`, as `parse(text)` returns it: moved from the
    // template of its shape when there is one, else parsed (and kept as the template when it qualifies and
    // `keeps(text)`, for a text whose parse is more than the parser's: what `keeps` looks for must hold no
    // digit, so that it is in every text of a shape or in none). `parse` throws as it would; a text that
    // fails leaves no template.
    template <class Parse, class Keeps>
    Parsed parse(std::string_view text, std::int64_t row, Parse&& parse, Keeps&& keeps) {
        if (!shapeOf(text, row, key_)) return {parse(text)};
        if (const auto it = templates_.find(key_); it != templates_.end())
            return {moved(it->second, row), true, &it->second.mark};
        Parsed out{parse(text)};
        if (keeps(text) && qualifies(text, row, out.tree))
            out.mark = &templates_.emplace(key_, Template{out.tree, row, 0}).first->second.mark;
        return out;
    }
    template <class Parse>
    Parsed parse(std::string_view text, std::int64_t row, Parse&& parse) {
        return this->parse(text, row, parse, [](std::string_view) { return true; });
    }

    void clear() { templates_.clear(); }
    std::size_t size() const { return templates_.size(); }

  private:
    struct Template {
        Expr tree;
        std::int64_t row = 0;
        std::uint8_t mark = 0;
    };
    static Expr moved(const Template& t, std::int64_t row);

    std::unordered_map<std::string, Template> templates_;
    std::string key_;
};

}  // namespace DiduzCore
