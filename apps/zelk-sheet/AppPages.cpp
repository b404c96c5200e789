#include "AppPages.hpp"

#include <simdjson.h>

#include <algorithm>
#include <charconv>

#include "AppConnection.hpp"

namespace CLI {

namespace {

// Answers are received with this much room past their end (AppConnection), so that a page is parsed in
// place rather than copied into a padded buffer first.
static_assert(simdjson::SIMDJSON_PADDING <= 64);

using simdjson::dom::element;
using simdjson::dom::element_type;

std::optional<std::string> stringMember(const simdjson::dom::object& object, const char* name) {
    std::string_view text;
    if (object[name].get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
    return std::string(text);
}

template <class Integer>
void appendDigits(std::string& out, Integer n) {
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}

// The cell's text as appendCellText gives it for the same JSON value: the common kinds here, the rest
// (objects, arrays) through the general path.
void appendText(std::string& out, element cell) {
    switch (cell.type()) {
        case element_type::NULL_VALUE: return;
        case element_type::BOOL: out += bool(cell.get_bool()) ? "TRUE" : "FALSE"; return;
        case element_type::INT64: appendDigits(out, std::int64_t(cell.get_int64())); return;
        case element_type::UINT64: appendDigits(out, std::uint64_t(cell.get_uint64())); return;
        case element_type::DOUBLE: appendCellText(out, nlohmann::json(double(cell.get_double()))); return;
        case element_type::STRING: {
            const std::string_view text = cell.get_string();
            if (text.find_first_of("\t\n\r\\") == std::string_view::npos) out += text;
            else out += escapedCell(std::string(text));
            return;
        }
        default: appendCellText(out, nlohmann::json::parse(simdjson::minify(cell))); return;
    }
}

}  // namespace

std::vector<std::vector<std::string>> PageText::rows() const {
    std::vector<std::vector<std::string>> out;
    out.reserve(cells.size());
    std::size_t at = 0;
    for (const std::uint32_t count : cells) {
        auto& row = out.emplace_back();
        row.reserve(count);
        for (std::uint32_t j = 0; j < count; ++j) {
            const std::size_t end = std::min(text.find_first_of(j + 1 == count ? "\n" : "\t", at), text.size());
            row.emplace_back(text, at, end - at);
            at = end + 1;
        }
        if (count == 0) ++at;  // the empty row's line feed
    }
    return out;
}

void TextGrid::append(const PageText& page) {
    if (rows_ == 0 && !page.cells.empty() && whole) {
        // The first page's size per row times the rows of the whole range, so that the text grows once.
        const std::size_t rows = static_cast<std::size_t>(whole->r1 - whole->r0 + 1);
        text_.reserve(std::min<std::size_t>((page.text.size() + 1) / page.cells.size() * rows / 10 * 11,
                                            std::size_t(256) << 20));
    }
    if (page.cells.empty()) return;
    if (rows_) text_ += '\n';
    text_ += page.text;
    rows_ += page.cells.size();
}

void TextGrid::add(const std::optional<std::string>& range, const PageText& page) {
    if (!grid_) {
        std::optional<DiduzCore::RangeRef> at;
        if (range) at = DiduzCore::RangeRef::fromA1(*range);
        if (!whole || !at || (at->c0 == whole->c0 && at->r0 - whole->r0 == static_cast<std::int64_t>(rows_))) {
            append(page);
            return;
        }
        // The rows so far become grid rows; a row of no cells comes back as one empty cell, which the grid
        // shows and extends alike.
        grid_.emplace();
        grid_->whole = whole;
        std::size_t start = 0;
        for (std::size_t r = 0; r < rows_; ++r) {
            const std::size_t end = std::min(text_.find('\n', start), text_.size());
            auto& row = grid_->rows.emplace_back();
            for (std::size_t from = start;;) {
                const std::size_t tab = std::min(text_.find('\t', from), end);
                row.emplace_back(text_, from, tab - from);
                if (tab == end) break;
                from = tab + 1;
            }
            start = end + 1;
        }
        text_.clear();
    }
    auto rows = page.rows();
    grid_->add(range, rows);
}

std::string TextGrid::take() {
    if (!grid_) return std::move(text_);
    std::string text;
    for (std::size_t i = 0; i < grid_->rows.size(); ++i) {
        if (i) text += '\n';
        const auto& row = grid_->rows[i];
        for (std::size_t j = 0; j < row.size(); ++j) {
            if (j) text += '\t';
            text += row[j];
        }
    }
    return text;
}

std::optional<TextPage> textPage(const std::string& body, const char* member) {
    // One parser for every page of the run: it keeps its buffers.
    static simdjson::dom::parser parser;
    element document;
    if (parser.parse(body).get(document) != simdjson::SUCCESS) return std::nullopt;
    simdjson::dom::object envelope, output;
    bool ok = false;
    if (document.get_object().get(envelope) != simdjson::SUCCESS || envelope["ok"].get_bool().get(ok) != simdjson::SUCCESS ||
        !ok || envelope.at_pointer("/result/output").get_object().get(output) != simdjson::SUCCESS)
        return std::nullopt;
    TextPage page;
    page.range = stringMember(output, "range");
    page.fullRange = stringMember(output, "fullRange");
    page.nextCursor = stringMember(output, "nextCursor");
    bool more = false;
    page.hasMore = output["hasMore"].get_bool().get(more) == simdjson::SUCCESS && more;
    simdjson::dom::array matrix;
    if (output[member].get_array().get(matrix) != simdjson::SUCCESS) return page;
    PageText cells;
    cells.text.reserve(body.size());
    for (element row : matrix) {
        simdjson::dom::array values;
        if (row.get_array().get(values) != simdjson::SUCCESS) return page;  // not a matrix: no cells
        cells.addRow(static_cast<std::uint32_t>(values.size()));
        bool firstCell = true;
        for (element cell : values) {
            if (!firstCell) cells.text += '\t';
            firstCell = false;
            appendText(cells.text, cell);
        }
    }
    page.cells = std::move(cells);
    return page;
}

}  // namespace CLI
