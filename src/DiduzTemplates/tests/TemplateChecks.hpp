#pragma once

// What every template test checks of a build: its problems, the error values among its formula results,
// values at given cells, and the same values after a round trip through the native package and XLSX.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzTemplates/TemplateLibrary.hpp"
#include "TestSupport/Show.hpp"
#include "TestSupport/TempDir.hpp"

namespace TemplateChecks {

// A quoted figure: a number, within the tolerance (absolute: 0.005 for a figure quoted to the cent),
// or a text ("English|French" where the languages differ).
struct Expect {
    const char* id;
    int sheet;         // sheet position
    const char* cell;  // A1 text
    std::variant<double, std::string> want;
    double tolerance = 1e-6;
};

inline DiduzCore::Value at(const DiduzCore::Workbook& wb, int sheet, std::string_view cell) {
    const auto r = DiduzCore::RangeRef::fromA1(cell);
    return wb.sheets.at(sheet)->value(r->r0, r->c0);
}

inline void expectValue(const DiduzCore::Workbook& wb, const Expect& e, const std::string& where, bool french) {
    const auto v = at(wb, e.sheet, e.cell);
    if (const double* n = std::get_if<double>(&e.want)) {
        const auto got = v.numberValue();
        ASSERT_TRUE(got) << where << " " << e.id << " " << e.sheet << "!" << e.cell << ": " << TestSupport::show(v);
        const double tol = std::max(e.tolerance, 1e-12 * std::abs(*n));
        EXPECT_NEAR(*got, *n, tol) << where << " " << e.id << " " << e.sheet << "!" << e.cell;
    } else {
        std::string want = std::get<std::string>(e.want);
        if (const auto bar = want.find('|'); bar != std::string::npos) want = french ? want.substr(bar + 1) : want.substr(0, bar);
        EXPECT_EQ(TestSupport::show(v), "\"" + want + "\"")
            << where << " " << e.id << " " << e.sheet << "!" << e.cell;
    }
}

// "Sheet!A1 #DIV/0!" for every formula result that is an error (inside arrays too).
inline std::vector<std::string> errorCells(const DiduzCore::Workbook& wb) {
    std::vector<std::string> out;
    for (const auto& sheet : wb.sheets)
        sheet->cells().forEachFormula([&](int64_t row, int64_t col, const DiduzCore::CellView& c) {
            const auto& v = c.computed();
            bool bad = v.errorValue().has_value();
            if (const auto* a = v.arrayValue())
                for (int64_t i = 0; i < a->rows() && !bad; ++i)
                    for (int64_t j = 0; j < a->cols() && !bad; ++j) bad = (*a)(i, j).errorValue().has_value();
            if (bad) out.push_back(sheet->name() + "!" + DiduzCore::CellRef(row, col).a1() + " " + TestSupport::show(v));
        });
    return out;
}

// The workbook written in the format and read back.
inline DiduzCore::WorkbookPtr roundTrip(const DiduzCore::Workbook& wb, DiduzIO::FileFormat format, const char* ext) {
    DiduzIO::registerFileFormats();
    TestSupport::TempDir dir;
    const auto path = dir.path / (std::string("book.") + ext);
    DiduzIO::WorkbookWriter::save(wb, path, format);
    return DiduzIO::WorkbookReader::load(path, format).workbook;
}

// Builds every template of the table's ids in both languages and checks problems, error values, the
// quoted figures and the round trips.
inline void checkTemplates(const std::vector<Expect>& table) {
    std::vector<std::string> ids;
    for (const auto& e : table)
        if (ids.empty() || ids.back() != e.id) ids.push_back(e.id);
    for (const auto& id : ids) {
        const auto* t = DiduzTemplates::TemplateLibrary::find(id);
        ASSERT_NE(t, nullptr) << id;
        for (const char* lang : {"en", "fr"}) {
            std::vector<std::string> problems;
            const auto wb = t->build(icu::Locale(lang), problems);
            const std::string where = id + " (" + lang + ")";
            EXPECT_TRUE(problems.empty()) << where << ": " << (problems.empty() ? "" : problems.front());
            const auto errors = errorCells(*wb);
            EXPECT_TRUE(errors.empty()) << where << ": " << errors.size() << " errors, first " << (errors.empty() ? "" : errors.front());
            for (const auto& e : table)
                if (e.id == id) expectValue(*wb, e, where, lang[0] == 'f');
            for (auto [format, ext] : {std::pair{DiduzIO::FileFormat::zelksheet, "zelksheet"}, {DiduzIO::FileFormat::xlsx, "xlsx"}}) {
                const auto back = roundTrip(*wb, format, ext);
                ASSERT_TRUE(back) << where << " " << ext;
                ASSERT_EQ(back->sheets.size(), wb->sheets.size()) << where << " " << ext;
                for (const auto& e : table)
                    if (e.id == id) expectValue(*back, e, where + " after " + ext, lang[0] == 'f');
                for (std::size_t s = 0; s < wb->sheets.size(); ++s) {
                    EXPECT_EQ(back->sheets[s]->name(), wb->sheets[s]->name()) << where << " " << ext;
                    // Chart objects live in the native package; XLSX does not carry them yet.
                    if (format == DiduzIO::FileFormat::zelksheet) {
                        EXPECT_EQ(back->sheets[s]->meta().objects.size(), wb->sheets[s]->meta().objects.size())
                            << where << " charts of " << wb->sheets[s]->name();
                    }
                }
            }
        }
    }
}

}  // namespace TemplateChecks
