// zelk-sheet recalc: recalculates every formula of a workbook and saves it.

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "Commands.hpp"
#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzIO/CSV/CSVRewrite.hpp"
#include "DiduzIO/CSV/CSVWriter.hpp"
#include "DiduzIO/SaveOptions.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "Formats.hpp"
#include "FullRecalc.hpp"
#include "LoadWorkbook.hpp"
#include "Support.hpp"
#include "WorkbookFacts.hpp"

namespace CLI {
namespace {

std::string threeDecimals(double seconds) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3f", seconds);
    return buffer;
}

// A CSV or TSV file rewritten in place keeps its delimiter, encoding, byte-order mark and decimal
// convention, and its formulas as formula texts (the file cannot hold their values as well); its lines end
// with a line feed, as every text file the tool writes.
bool rewritesText(const LoadedWorkbook& loaded, DiduzIO::FileFormat format, bool toOtherFile) {
    return !toOtherFile && (format == DiduzIO::FileFormat::csv || format == DiduzIO::FileFormat::tsv) &&
           loaded.result.textDialect;
}

// What the save still loses or changes (a page setup that an OpenDocument file cannot hold, the other
// sheets of a text file), for the refusal to save over a file and for the JSON report; no compatibility
// report is printed. The check sees the content kept from the file whether or not the format writes it.
std::vector<DiduzIO::CompatibilityIssue> saveIssues(const LoadedWorkbook& loaded, DiduzIO::FileFormat format,
                                                    const DiduzIO::SaveOptions& options) {
    return DiduzIO::WorkbookWriter::preflight(*loaded.workbook, format, options,
                                              loaded.result.preserved ? &*loaded.result.preserved : nullptr);
}

// The text file as it will be rewritten: its own bytes for every field that the recalculation left as it
// was (written the same before and after it), so that a number text such as 00123 or a 20-digit code keeps
// every character, and the new text elsewhere; every line ends with a line feed. None when the file cannot
// be read again; a file in UTF-16 is written anew.
std::optional<std::string> textRewrite(const LoadedWorkbook& loaded, bool tsv,
                                       const DiduzIO::CSVWriteOptions& options, const std::string& before) {
    const std::string after = DiduzIO::CSVWriter::data(*loaded.workbook, tsv, options).data;
    const auto encoding = loaded.result.textDialect->encoding;
    if (encoding == DiduzIO::TextEncoding::utf16LE || encoding == DiduzIO::TextEncoding::utf16BE) return {};
    const auto original = DiduzIO::FileIO::readAll(loaded.url);
    if (!original) return {};
    const std::string_view text(reinterpret_cast<const char*>(original->data()), original->size());
    return DiduzIO::CSVRewrite::keepUnchanged(text, before, after, options.delimiter.front(), "\n");
}

}  // namespace

int recalcCommand(std::span<const std::string> args) {
    Arguments parsed(args, {"out"}, {"json", "overwrite", kAllowExpansion});
    if (parsed.positionals.size() != 1) throw CLIError{64, "Usage: zelk-sheet recalc <file> [--out file]"};
    const auto out = parsed.value("out");
    // The load issues are not printed: a file that reading left incomplete is refused below (with the reason)
    // rather than saved over, and with --out the status says that it was damaged.
    LoadedWorkbook loaded = loadWorkbook(
        parsed.positionals[0],
        {.command = "recalc", .allowExpansion = parsed.flag(kAllowExpansion), .reportDamage = false});
    const std::filesystem::path destination =
        out ? outputPath(fileURL(*out), loaded.url, *out) : followLinks(loaded.url);
    if (!out) checkSaveInPlace(loaded, parsed.positionals[0]);
    checkReplaceable(destination, out ? *out : parsed.positionals[0], parsed.flag("overwrite"));

    // The format the file was read in: detecting it again would read the whole file again.
    const DiduzIO::FileFormat format = out                   ? writableFormat(destination)
                                       : loaded.result.format ? *loaded.result.format
                                                              : readableFormat(loaded.url);
    if (isUnwritable(format))
        throw CLIError{1, std::string(DiduzIO::FileFormats::displayName(format)) +
                              " cannot be written; use --out with another format."};
    DiduzIO::SaveOptions options;
    options.csv.lineEnding = DiduzIO::CSVWriteOptions::LineEnding::lf;
    const bool rewriteText = rewritesText(loaded, format, out.has_value());
    const bool tsv = format == DiduzIO::FileFormat::tsv;
    // The file as it would be written before the recalculation, to tell what the recalculation changed.
    std::string before;
    if (rewriteText) {
        loaded.result.textDialect->apply(options.csv);
        options.csv.lineEnding = DiduzIO::CSVWriteOptions::LineEnding::lf;
        options.csv.formulaCells = DiduzIO::CSVWriteOptions::FormulaCells::formulas;
        before = DiduzIO::CSVWriter::data(*loaded.workbook, tsv, options.csv).data;
    }

    // The engine (its graph, dirty set and caches) is let go once the values are in the workbook: saving
    // reads only the workbook, so the writer's buffers take the graph's place instead of adding to the
    // process's peak. Freeing it takes about 20 ms on a million formulas, and handing the free pages back
    // (what the engine held stays with the allocator's arenas, mostly those of the pool's threads, which the
    // writer's threads do not all draw from again) some 10 ms more; both happen on a thread of their own
    // while the save writes, which raised the peak by about 10 MB on 1,200,000 formulas where keeping the
    // engine raised it by 80. Saving changes no value, so the report's facts (counted in the same walk as
    // the errors) are read on that thread too, once the engine is gone.
    auto engine =
        std::make_unique<DiduzCore::CalcEngine>(loaded.workbook, DiduzCore::FunctionRegistry::standard(), true);
    // A formula that gave a value in the file and gives #NAME? or #REF! once recalculated uses a name or a
    // reference the file no longer holds (a table written as plain cells by a program that kept no name for
    // it): saving would put the error in place of the value, so nothing is saved.
    const HeldValues held = heldValues(*loaded.workbook);
    const DiduzCore::RecalcStats stats = recalculateFully(*engine);
    if (const BrokenFormulas broken = brokenFormulas(*loaded.workbook, held, 3); broken.count > 0) {
        std::string cells;
        for (const auto& e : broken.first) cells += (cells.empty() ? "" : ", ") + e.location + " " + e.error;
        if (broken.count > std::ssize(broken.first)) cells += ", \u2026";
        throw CLIError{
            1, "Not saving " + (out ? *out : parsed.positionals[0]) + ": " + std::to_string(broken.count) +
                   " formula(s) that held values in " + parsed.positionals[0] +
                   " give errors once recalculated (" + cells +
                   "): a name or reference they use is missing from the file. Nothing was written."};
    }
    CellFacts facts;
    std::exception_ptr factsFailure;
    std::jthread beside([e = std::move(engine), &facts, &factsFailure, &loaded,
                         limit = std::size_t{parsed.flag("json") ? 100u : 10u}]() mutable {
        e.reset();
        ::malloc_trim(0);
        try {
            facts = cellFacts(*loaded.workbook, limit);
        } catch (...) {
            factsFailure = std::current_exception();
        }
    });

    const DiduzIO::PreservedParts* preserved =
        keepsPreservedParts(format) && loaded.result.preserved ? &*loaded.result.preserved : nullptr;
    const std::optional<std::string> rewrite =
        rewriteText ? textRewrite(loaded, tsv, options.csv, before) : std::nullopt;
    const std::vector<DiduzIO::CompatibilityIssue> issues = saveIssues(loaded, format, options);
    // Saving over the file must not drop what it holds, as with what reading it lost: a text file
    // rewritten in place keeps every field it does not change, a workbook package is written anew.
    // The values of formulas that the format cannot hold (a function value, an array, NaN, a circular
    // error) are no such loss: the formulas are kept and give them again.
    static constexpr std::string_view formulaValues[] = {"LAMBDA values", "Array values", "Numbers",
                                                         "Errors"};
    if (!out && !rewriteText)
        for (const auto& issue : issues)
            if (issue.severity == DiduzIO::CompatibilityIssue::Severity::loss &&
                std::ranges::find(formulaValues, issue.feature) == std::end(formulaValues))
                throw CLIError{1, "Not saving over " + parsed.positionals[0] + ": saving it as " +
                                      std::string(DiduzIO::FileFormats::displayName(format)) +
                                      " would lose content (" + issue.feature + ": " + issue.detail +
                                      "). Nothing was written; use --out to save the workbook to another "
                                      "file."};
    if (rewrite) {
        try {
            DiduzIO::FileIO::writeAtomically(destination, *rewrite);
        } catch (const std::exception& error) {
            throw CLIError{1, "Cannot write " + destination.string() + ": " + describe(error)};
        }
    } else {
        saveWorkbook(loaded, destination, format, options, preserved);
    }

    beside.join();
    if (factsFailure) std::rethrow_exception(factsFailure);
    if (parsed.flag("json")) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : facts.errors) list.push_back({{"location", e.location}, {"error", e.error}});
        printOut(jsonString({{"file", loaded.url.string()},
                             {"saved", destination.string()},
                             {"format", std::string(DiduzIO::FileFormats::rawValue(format))},
                             {"formulas", facts.formulas},
                             {"evaluated", stats.evaluated},
                             {"seconds", stats.seconds},
                             {"errorValues", facts.errorValues},
                             {"errors", list},
                             {"damaged", loaded.damaged()},
                             {"readIssues", issuesJSON(loaded.damageIssues())},
                             {"rewriteIssues", issuesJSON(issues)}}));
        return loaded.exitStatus(0);
    }
    printOut("Formulas: " + std::to_string(facts.formulas));
    printOut("Evaluated: " + std::to_string(stats.evaluated) + " in " + threeDecimals(stats.seconds) + " s");
    printOut("Error values: " + std::to_string(facts.errorValues));
    for (const auto& e : facts.errors) printOut("  " + e.location + "  " + e.error);
    printOut("Saved " + destination.string());
    return loaded.exitStatus(0);
}

}  // namespace CLI
