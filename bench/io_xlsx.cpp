// XLSX read and write of 1,000,000 cells (100,000 rows x 10 columns: six numeric, four texts that go
// through the shared strings), each against its baseline in the same run: reading against inflating
// the same parts and passing them through expat with a handler that does nothing, writing against
// deflating the same parts. Counters: cells, the memory the read keeps and its resident peak. The same
// cells with their texts inline (t="inlineStr", as streaming writers put every text) are read too, against
// the shared-string form.
//
// The save of a sheet of formulas (100,000 rows: a value, a formula of it, a running total, an exact
// VLOOKUP, an IF and a SUMIF, 500,000 formulas with their results, and the two lookup tables) against
// deflating its worksheet part in pieces as the ZIP writer does; counters: the resident peak of the
// save above the workbook, and the part's size.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzIO/XLSX/XLSXPreflight.hpp"
#include "DiduzIO/XLSX/XLSXReader.hpp"
#include "DiduzIO/XLSX/XLSXWriter.hpp"
#include "DiduzIO/XML/SAX.hpp"
#include "DiduzIO/Zip/Deflate.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "io_sample.hpp"

namespace {

using namespace DiduzCore;

// Builds two workbooks in memory and times saving them, reading one back and the bare container
// work for the same bytes. The data flows through cached steps: sampleBook() is saved by
// sampleFile(), whose package inlineStringFile() rewrites, while formulaBook() is saved by
// formulaSheetXML(), which keeps only the worksheet part. Each step is a static local built on
// first use and unchanged afterwards, so the benchmarks can run in any order or alone. They fetch
// their input outside the timed loop, which keeps that building out of the figures.
constexpr std::int64_t kRows = 100'000;

const Workbook& sampleBook() {
    static const std::shared_ptr<Workbook> wb = [] {
        auto w = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
        CellStore& cells = w->sheets[0]->cells();
        const char* names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
        // Of the 400,000 texts, 110,007 are distinct: 5 names, 10,000 codes, 100,000 customers and
        // yes/no. The shared strings thus get both heavy repetition and a long run of texts used
        // once.
        for (std::int64_t r = 0; r < kRows; ++r) {
            cells.append(r, 0, Value::num(static_cast<double>(r)));
            cells.append(r, 1, Value::num(static_cast<double>(r % 100'000) + 0.25));
            cells.append(r, 2, Value::text(names[r % 5]));
            cells.append(r, 3, Value::num(static_cast<double>(r * 7 % 1'000'003)));
            cells.append(r, 4, Value::text("code-" + std::to_string(r % 10'000)));
            // Negated while still an integer, so a remainder of 0 gives plain 0 and not a negative
            // zero; the values run from 0 down to -0.976.
            cells.append(r, 5, Value::num(static_cast<double>(-(r % 977)) / 1000));
            cells.append(r, 6, Value::text("customer " + std::to_string(r)));
            cells.append(r, 7, Value::num(static_cast<double>(r % 13)));
            cells.append(r, 8, Value::text(r % 2 ? "yes" : "no"));
            cells.append(r, 9, Value::num(45'000.0 + static_cast<double>(r % 3650)));
        }
        return w;
    }();
    return *wb;
}

// Kept as a string because bytesOf() and measureLoads() take one.
const std::string& sampleFile() {
    static const std::string bytes = [] {
        const auto out = DiduzIO::XLSXWriter::data(sampleBook(), false, DiduzIO::SaveOptions(), nullptr);
        return std::string(out.data.begin(), out.data.end());
    }();
    return bytes;
}

// The archive is given a vector of its own, so each timed read starts by copying the packed file.
// The baseline makes the same copy inside its loop, which keeps the two comparable.
std::vector<std::uint8_t> copyOf(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// The sample with every shared-string cell's text written inline, and no shared strings part left in use.
const std::string& inlineStringFile() {
    // Works on the XML as text: first it lists the shared strings, then it puts each one in place
    // of the index that refers to it. This relies on how the sample is written, with one <t> per
    // shared string and t="s" as the last attribute of a cell, directly before its <v>.
    static const std::string bytes = [] {
        const DiduzIO::ZipArchive source(copyOf(ZelkBench::bytesOf(sampleFile())));
        // A string's position here is its index in the shared strings part, so none may be
        // skipped, not even an empty one.
        std::vector<std::string> strings;
        {
            const std::vector<std::uint8_t> data = source.data("xl/sharedStrings.xml");
            const std::string_view sst(reinterpret_cast<const char*>(data.data()), data.size());
            // Searching for "<t" without the closing bracket also finds a <t> that carries
            // attributes; the text then starts after the next '>'. The search resumes at "</t>",
            // which does not match "<t" itself.
            for (std::size_t at = sst.find("<t"); at != std::string_view::npos; at = sst.find("<t", at)) {
                const std::size_t from = sst.find('>', at) + 1, to = sst.find("</t>", from);
                // Copied still escaped, so an &amp; stays valid when it is pasted into the
                // worksheet. The copy is also needed because the view ends with this block.
                strings.emplace_back(sst.substr(from, to - from));
                at = to;
            }
        }
        DiduzIO::ZipWriter out;
        for (const auto& e : source.entries()) {
            const std::vector<std::uint8_t> data = source.data(e);
            std::string text(data.begin(), data.end());
            if (e.name == "xl/worksheets/sheet1.xml") {
                std::string rewritten;
                rewritten.reserve(text.size() * 2);
                std::size_t done = 0;
                // Text before `done` has already been copied or replaced. With "alpha" at index 0,
                // `<c r="C1" t="s"><v>0</v></c>` becomes `<c r="C1"
                // t="inlineStr"><is><t>alpha</t></is></c>`.
                for (std::size_t at = text.find(" t=\"s\">"); at != std::string::npos; at = text.find(" t=\"s\">", done)) {
                    // The pattern is 7 characters long, so v lands on "<v>"; 3 more skip that tag
                    // and leave the digits up to "</v>".
                    const std::size_t v = at + 7, end = text.find("</v>", v);
                    const std::size_t index = std::stoul(text.substr(v + 3, end - v - 3));
                    rewritten.append(text, done, at - done);
                    rewritten += " t=\"inlineStr\"><is><t>" + strings.at(index) + "</t></is>";
                    // Steps over the 4 characters of "</v>", so the next copy starts with the
                    // cell's own "</c>".
                    done = end + 4;
                }
                // The rest after the last text cell; without it the sheet would lose its closing
                // tags.
                rewritten.append(text, done);
                text = std::move(rewritten);
            } else if (e.name == "xl/sharedStrings.xml") {
                // The part is emptied, not dropped: the other parts are copied unchanged, and
                // whatever refers to it still finds it.
                text = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="0" uniqueCount="0"/>)";
            }
            out.add(e.name, text);
        }
        const std::vector<std::uint8_t> zipped = out.finish();
        return std::string(zipped.begin(), zipped.end());
    }();
    return bytes;
}

// Asks for text although it ignores it, so that the baseline covers handing over character data as
// well as tags.
class NoOp final : public DiduzIO::SAXHandler {
  public:
    void start(std::string_view, const DiduzIO::XMLAttributes&) override {}
    void end(std::string_view) override {}
    void text(std::string_view) override {}
    bool wantsText() const override { return true; }
};

void BM_Baseline_InflateAndExpat(benchmark::State& state) {
    const std::string& file = sampleFile();
    for (auto _ : state) {
        DiduzIO::ZipArchive archive(copyOf(ZelkBench::bytesOf(file)));
        for (const auto& e : archive.entries()) {
            NoOp handler;
            // Entries that are not XML by their suffix are only inflated, since the parser would
            // have nothing valid to read.
            if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) {
                benchmark::DoNotOptimize(archive.data(e));
                continue;
            }
            // Inflated and parsed piece by piece, as the reader does with worksheets.
            DiduzIO::SAX::parse([&](const auto& feed) { archive.stream(e, feed); }, e.name, true, handler);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
}
BENCHMARK(BM_Baseline_InflateAndExpat)->Unit(benchmark::kMillisecond);

void BM_XLSX_Read(benchmark::State& state) {
    DiduzIO::LoadOptions options;
    ZelkBench::measureLoads(state, sampleFile(), [&](std::span<const std::uint8_t> bytes) {
        // Local to the load, so the archive is gone before measureLoads() stops the probe and
        // reads the heap.
        DiduzIO::ZipArchive archive(copyOf(bytes));
        return DiduzIO::XLSXReader::read(archive, options, nullptr, static_cast<std::int64_t>(bytes.size()));
    });
}
BENCHMARK(BM_XLSX_Read)->Unit(benchmark::kMillisecond);

// The byte rate is taken from this file's own packed size, which differs from the shared-string
// file's, so compare the two reads by time and not by rate.
void BM_XLSX_ReadInlineStrings(benchmark::State& state) {
    DiduzIO::LoadOptions options;
    ZelkBench::measureLoads(state, inlineStringFile(), [&](std::span<const std::uint8_t> bytes) {
        DiduzIO::ZipArchive archive(copyOf(bytes));
        return DiduzIO::XLSXReader::read(archive, options, nullptr, static_cast<std::int64_t>(bytes.size()));
    });
}
BENCHMARK(BM_XLSX_ReadInlineStrings)->Unit(benchmark::kMillisecond);

void BM_Baseline_Deflate(benchmark::State& state) {
    std::vector<std::vector<std::uint8_t>> parts;
    DiduzIO::ZipArchive archive(copyOf(ZelkBench::bytesOf(sampleFile())));
    // Inflated once, ahead of the loop, so only deflating is timed.
    for (const auto& e : archive.entries()) parts.push_back(archive.data(e));
    for (auto _ : state)
        for (const auto& p : parts) benchmark::DoNotOptimize(DiduzIO::Deflate::compress(p, 6, true));
}
BENCHMARK(BM_Baseline_Deflate)->Unit(benchmark::kMillisecond);

void BM_XLSX_Write(benchmark::State& state) {
    const Workbook& wb = sampleBook();
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::XLSXWriter::data(wb, false, DiduzIO::SaveOptions(), nullptr));
    // Asked for after the loop, so a first call that still has to build the file does not count as
    // writing.
    state.counters["fileMiB"] = static_cast<double>(sampleFile().size()) / 1048576.0;
}
BENCHMARK(BM_XLSX_Write)->Unit(benchmark::kMillisecond);

// Every formula gets its result by hand, so the workbook can be saved without a calculation.
// Columns are zero-based: 7 and 8 are H and I, 10 and 11 are K and L, the tables the formulas
// refer to.
const Workbook& formulaBook() {
    static const std::shared_ptr<Workbook> wb = [] {
        auto w = std::make_shared<Workbook>(std::vector<std::string>{"Data"});
        CellStore& cells = w->sheets[0]->cells();
        auto formula = [&](std::int64_t r, std::int64_t c, const std::string& text, double value) {
            // Parsed anew for each cell, because the references in the text change with the row.
            auto f = makeFormula(FormulaParser::parse(text));
            f->value = Value::num(value);
            cells.set(r, c, Cell(Value(), f));
        };
        double total = 0;
        for (std::int64_t r = 0; r < kRows; ++r) {
            const std::string row = std::to_string(r + 1);
            const double a = static_cast<double>(r);
            cells.set(r, 0, Cell(Value::num(a)));
            formula(r, 1, "A" + row + "*2+1", 2 * a + 1);
            total += 2 * a + 1;
            // The first row has no total above it, so it refers to B1 alone. The second is C1+B2
            // with the result 1 + 3 = 4.
            formula(r, 2, r == 0 ? "B1" : "C" + std::to_string(r) + "+B" + row, total);
            formula(r, 3, "VLOOKUP(A" + row + ",$H$1:$I$10000,2,FALSE)", r < 10'000 ? a / 2 : 0);
            // The result changes sign halfway: r = 49,999 gives -99,999 and r = 50,000 gives
            // 100,001.
            formula(r, 4, "IF(B" + row + ">100000,B" + row + ",-B" + row + ")", 2 * a + 1 > 100'000 ? 2 * a + 1 : -(2 * a + 1));
            formula(r, 5, "SUMIF($K$1:$K$1000,MOD(A" + row + ",97),$L$1:$L$1000)", static_cast<double>(5335 + r % 97));
            if (r < 10'000) {
                // The lookup table pairs each key with its half, so looking up 7 gives 3.5.
                cells.set(r, 7, Cell(Value::num(a)));
                cells.set(r, 8, Cell(Value::num(a / 2)));
            }
            if (r < 1'000) {
                // The criteria repeat every 97 rows, so each of 0 to 96 occurs 10 or 11 times in
                // the 1,000 rows.
                cells.set(r, 10, Cell(Value::num(static_cast<double>(r % 97))));
                cells.set(r, 11, Cell(Value::num(a)));
            }
        }
        return w;
    }();
    return *wb;
}

// The worksheet part of the formula workbook, as the writer writes it.
const std::string& formulaSheetXML() {
    static const std::string xml = [] {
        const auto out = DiduzIO::XLSXWriter::data(formulaBook(), false, DiduzIO::SaveOptions(), nullptr);
        DiduzIO::ZipArchive archive(std::vector<std::uint8_t>(out.data));
        const auto bytes = archive.data("xl/worksheets/sheet1.xml");
        return std::string(bytes.begin(), bytes.end());
    }();
    return xml;
}

void BM_Baseline_DeflateFormulaSheet(benchmark::State& state) {
    const std::string& xml = formulaSheetXML();
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::Deflate::compressInPieces(ZelkBench::bytesOf(xml), 6));
    state.counters["partMiB"] = static_cast<double>(xml.size()) / 1048576.0;
}
// Measured by wall clock, which also covers work done on threads other than the benchmark's own.
BENCHMARK(BM_Baseline_DeflateFormulaSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_XLSX_WriteFormulas(benchmark::State& state) {
    const Workbook& wb = formulaBook();
    // Called for its effect: if the XML is not cached yet, one whole save runs here, before the
    // probe takes its first base figure.
    formulaSheetXML();
    ZelkBench::MemoryProbe probe;
    // The probe keeps only its latest measurement, so the highest over all iterations is collected
    // here.
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Started while the clock stands still, as it trims the heap and reads /proc. The workbook
        // is already resident by now, so it is part of the base and not of the peak.
        probe.start();
        state.ResumeTiming();
        auto out = DiduzIO::XLSXWriter::data(wb, false, DiduzIO::SaveOptions(), nullptr);
        state.PauseTiming();
        probe.stop();
        peak = std::max(peak, probe.peakMiB());
        benchmark::DoNotOptimize(out);
        // Freed before the next probe.start(), or the old package would raise the base and hide
        // part of the next peak.
        out = {};
        state.ResumeTiming();
    }
    state.counters["peakMiB"] = peak;
}
BENCHMARK(BM_XLSX_WriteFormulas)->Unit(benchmark::kMillisecond)->UseRealTime();

// The save's own compatibility checks of the same workbook (run first by every save).
void BM_XLSX_PreflightFormulas(benchmark::State& state) {
    const Workbook& wb = formulaBook();
    for (auto _ : state) benchmark::DoNotOptimize(DiduzIO::XLSXPreflight::check(wb, false, nullptr));
}
BENCHMARK(BM_XLSX_PreflightFormulas)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
