#pragma once

// Small workbooks for the PDF tests: numbers in a block, charts over them, and hand-built PDF files whose
// structure (cross-reference tables or streams, object streams, page trees) each test chooses.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DiduzCharts/Model/ChartSpec.hpp"
#include "DiduzCore/Model/Cell.hpp"
#include "DiduzCore/Model/Sheet.hpp"
#include "DiduzCore/Model/Workbook.hpp"

namespace PDFFixtures {

// rows × cols numbers (row * 10 + col) from A1.
inline void fill(DiduzCore::Sheet& sheet, std::int64_t rows, std::int64_t cols) {
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c)
            sheet.cells().set(r, c, DiduzCore::Cell(DiduzCore::Value::num(static_cast<double>(r * 10 + c))));
}

// A column chart over A1:A<rows> of the sheet, placed at (x, y) with the given size in points.
inline DiduzCore::SheetObject chart(const std::string& sheetName, std::int64_t rows, double x, double y,
                                    double w, double h) {
    DiduzCharts::ChartSpec spec;
    spec.kind = DiduzCharts::ChartKind::column;
    spec.title = "Totals";
    DiduzCharts::SeriesSpec series;
    series.name = "Values";
    series.values = DiduzCharts::DataRef::range(sheetName, DiduzCore::RangeRef(0, 0, rows - 1, 0));
    spec.series.push_back(series);
    return spec.sheetObject("Chart", x, y, w, h);
}

// A PDF file of the given objects (numbered from 1; object 1 is the catalog), with a classic
// cross-reference table or, with `xrefStream`, an uncompressed cross-reference stream. Objects listed in
// `packed` go into one object stream instead of standing on their own (only with a stream).
inline std::string pdfOf(const std::vector<std::string>& objects, bool xrefStream = false,
                         const std::vector<std::size_t>& packed = {}) {
    auto isPacked = [&](std::size_t n) {
        for (std::size_t p : packed)
            if (p == n) return true;
        return false;
    };
    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    const std::size_t n = objects.size();
    std::vector<std::size_t> offsets(n + 3, 0), index(n + 3, 0);
    for (std::size_t i = 1; i <= n; ++i) {
        if (isPacked(i)) continue;
        offsets[i] = out.size();
        out += std::to_string(i) + " 0 obj\n" + objects[i - 1] + "\nendobj\n";
    }
    const std::size_t stm = n + 1, xref = n + 2;
    if (!packed.empty()) {
        std::string header, body;
        std::size_t k = 0;
        for (std::size_t p : packed) {
            header += std::to_string(p) + " " + std::to_string(body.size()) + " ";
            body += objects[p - 1] + "\n";
            index[p] = k++;
        }
        offsets[stm] = out.size();
        out += std::to_string(stm) + " 0 obj\n<< /Type /ObjStm /N " + std::to_string(packed.size()) +
               " /First " + std::to_string(header.size()) + " /Length " +
               std::to_string(header.size() + body.size()) + " >>\nstream\n" + header + body +
               "\nendstream\nendobj\n";
    }
    const std::size_t start = out.size();
    if (!xrefStream) {
        out += "xref\n0 " + std::to_string(n + 1) + "\n0000000000 65535 f \n";
        char line[32];
        for (std::size_t i = 1; i <= n; ++i) {
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[i]);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(n + 1) + " /Root 1 0 R >>\n";
    } else {
        std::string rows;
        auto row = [&](int type, std::size_t a, std::size_t b) {
            rows += static_cast<char>(type);
            for (int s = 24; s >= 0; s -= 8) rows += static_cast<char>((a >> s) & 0xFF);
            rows += static_cast<char>(b);
        };
        row(0, 0, 255);
        for (std::size_t i = 1; i <= xref; ++i) {
            if (i <= n && isPacked(i))
                row(2, stm, index[i]);
            else if (i == stm && packed.empty())
                row(0, 0, 0);
            else
                row(1, i == xref ? start : offsets[i], 0);
        }
        out += std::to_string(xref) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref + 1) +
               " /W [1 4 1] /Root 1 0 R /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
               "\nendstream\nendobj\n";
    }
    out += "startxref\n" + std::to_string(start) + "\n%%EOF\n";
    return out;
}

}  // namespace PDFFixtures
