// Runs the built zelk-sheet as a user would: Damaged inputs, outputs that would destroy the input, and what a CSV output neutralises.
#include "CliHarness.hpp"

#include <chrono>
#include <fstream>
#include <tuple>

#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"

using namespace zelk_cli;

namespace {

// ---- damaged inputs and outputs that would destroy the input ----

// A package of the sample damaged in the way the case names: inside the package file the tool saved, or,
// for the last case, in the package folder that earlier versions saved.
class ZelkSheetDamage : public ZelkSheetFiles {
  protected:
    std::string damagedPackage(const std::string& how) {
        const std::string pkg = path("d.zelksheet");
        EXPECT_EQ(run({"convert", sales, pkg}).status, 0);
        DiduzIO::NativeFormat::Parts parts = DiduzIO::NativeFormat::loadArchive(pkg);
        std::vector<std::uint8_t>& cells = parts["sheets/1.cells"];
        if (how == "flipped byte") {
            cells[cells.size() / 2] ^= 0xFF;
        } else if (how == "truncated chunk") {
            cells.resize(cells.size() / 2);
        } else if (how == "missing manifest") {
            parts.erase("manifest.json");
        }
        std::filesystem::remove(pkg);
        if (how != "linked sheets folder") {
            std::string file;
            for (const auto& run : DiduzIO::NativeFormat::archive(parts, std::chrono::system_clock::now()))
                file.append(run.begin(), run.end());
            writeFile(pkg, file);
            return pkg;
        }
        for (const auto& [name, bytes] : parts) {
            std::filesystem::create_directories((std::filesystem::path(pkg) / name).parent_path());
            writeFile(std::filesystem::path(pkg) / name, std::string(bytes.begin(), bytes.end()));
        }
        const std::filesystem::path elsewhere = dir / "elsewhere";
        std::filesystem::rename(std::filesystem::path(pkg) / "sheets", elsewhere);
        std::filesystem::create_directory_symlink(elsewhere, std::filesystem::path(pkg) / "sheets");
        return pkg;
    }
};

// Every command that answers from a damaged file prints its answer, lists the losses on standard error and
// ends with status 2, so that a script never takes the answer for a clean one.
TEST_F(ZelkSheetDamage, EveryCommandReportsTheLossesOfReading) {
    for (const std::string how : {"flipped byte", "truncated chunk", "missing manifest", "linked sheets folder"}) {
        const std::string pkg = damagedPackage(how);
        Outcome eval = run({"eval", pkg, "=COUNTA(A1:F19)"});
        EXPECT_EQ(eval.status, 2) << how;
        EXPECT_FALSE(eval.out.empty()) << how;
        EXPECT_NE(eval.err.find("zelk-sheet eval: warning: " + pkg + ": ["), std::string::npos)
            << how << eval.err;
        Outcome json = run({"eval", pkg, "=COUNTA(A1:F19)", "--json"});
        EXPECT_EQ(json.status, 2) << how;
        nlohmann::json j = parsed(json);
        EXPECT_EQ(j["damaged"], true) << how;
        EXPECT_FALSE(j["readIssues"].empty()) << how;
        for (const std::string command : {"info", "audit"}) {
            Outcome r = run({command, pkg});
            EXPECT_EQ(r.status, 2) << command << " " << how;
            EXPECT_FALSE(r.out.empty()) << command << " " << how;
            EXPECT_NE(r.err.find("zelk-sheet " + command + ": warning: "), std::string::npos) << how;
        }
        std::filesystem::remove_all(pkg);
        std::filesystem::remove_all(dir / "elsewhere");
    }
    // What survives of a damaged file prints to PDF with the same status (its one sheet survives here).
    Outcome pdf = run({"convert", damagedPackage("missing manifest"), path("d.pdf")});
    EXPECT_EQ(pdf.status, 2) << pdf.err;
    EXPECT_NE(pdf.out.find("Wrote " + path("d.pdf") + " (pdf, 1 page)"), std::string::npos) << pdf.out;
    // A clean package says nothing on standard error and carries no mark.
    const std::string clean = path("c.zelksheet");
    ASSERT_EQ(run({"convert", sales, clean}).status, 0);
    Outcome ok = run({"eval", clean, "A1", "--json"});
    EXPECT_EQ(ok.status, 0);
    EXPECT_TRUE(ok.err.empty()) << ok.err;
    EXPECT_FALSE(parsed(ok).contains("damaged"));
}

TEST_F(ZelkSheetDamage, ADamagedFileIsNeverSavedOver) {
    const std::string pkg = damagedPackage("flipped byte");
    const std::string before = slurp(pkg);
    Outcome inPlace = run({"recalc", pkg});
    EXPECT_EQ(inPlace.status, 2);
    EXPECT_NE(inPlace.err.find("Not saving over " + pkg + ": it is damaged"), std::string::npos) << inPlace.err;
    EXPECT_NE(inPlace.err.find("Nothing was written; use --out"), std::string::npos);
    EXPECT_EQ(slurp(pkg), before);

    // Another output is allowed, and says what the input lost.
    const std::string out = path("recovered.zelksheet");
    Outcome elsewhere = run({"recalc", pkg, "--out", out, "--json"});
    EXPECT_EQ(elsewhere.status, 2) << elsewhere.err;
    EXPECT_EQ(parsed(elsewhere)["damaged"], true);
    EXPECT_TRUE(std::filesystem::exists(out));

    // convert --fail-on-loss counts what reading lost.
    Outcome strict = run({"convert", pkg, path("x.json"), "--fail-on-loss"});
    EXPECT_EQ(strict.status, 2);
    EXPECT_NE(strict.err.find("reading the input and converting to json; nothing was written"),
              std::string::npos)
        << strict.err;
    EXPECT_FALSE(std::filesystem::exists(path("x.json")));
}

// A package of another format whose part fails its check is as damaged as a native one: what the part held
// is a loss of reading, commands end with status 2 and the file is not saved over.
TEST_F(ZelkSheetFiles, ADamagedPartOfAnExchangeFileIsADamagedFile) {
    for (const auto& [extension, part, marker] : {std::tuple{"xlsx", "docProps/core.xml", "cp:coreProperties"},
                                                  std::tuple{"ods", "settings.xml", "config:config-item-set"}}) {
        const std::string file = path(std::string("book.") + extension);
        ASSERT_EQ(run({"convert", sales, file}).status, 0);
        // The part stored uncompressed, so that one of its bytes can be flipped in the file.
        DiduzIO::ZipWriter zip;
        const DiduzIO::ZipArchive original{std::filesystem::path(file)};
        for (const std::string& name : original.names()) {
            const auto bytes = original.data(name);
            zip.add(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                    name != part && name != "mimetype");
        }
        const std::vector<std::uint8_t> written = zip.finish();
        std::string text(written.begin(), written.end());
        const std::size_t at = text.find(marker);
        ASSERT_NE(at, std::string::npos) << part;
        text[at + 1] ^= 0x01;
        writeFile(file, text);

        Outcome info = run({"info", file});
        EXPECT_EQ(info.status, 2) << part << info.err;
        EXPECT_NE(info.err.find("Damaged file: The part \u201C" + std::string(part) + "\u201D is damaged (CRC-32 mismatch)"),
                  std::string::npos)
            << info.err;
        Outcome inPlace = run({"recalc", file});
        EXPECT_EQ(inPlace.status, 2) << part;
        EXPECT_NE(inPlace.err.find("Not saving over " + file + ": it is damaged (" + part + ")"), std::string::npos)
            << inPlace.err;
        EXPECT_EQ(slurp(file), text);
        Outcome strict = run({"convert", file, path("copy.xlsx"), "--fail-on-loss"});
        EXPECT_EQ(strict.status, 2) << part;
        EXPECT_FALSE(std::filesystem::exists(path("copy.xlsx")));
    }
}

// A package file whose mimetype is not this format's opens with a note of what is wrong with it, and is
// not saved over: something else wrote it, or it is damaged.
TEST_F(ZelkSheetFiles, ANativePackageWithAWrongMimetypeIsNotedAndNotSavedOver) {
    const std::string pkg = path("book.zelksheet");
    const struct {
        const char* type;  // none: no mimetype entry
        const char* says;
    } cases[] = {{"", "is empty"},
                 {"\x01\x02junk", "holds no media type"},
                 {nullptr, "has no mimetype entry"},
                 {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "names another format"}};
    for (const auto& c : cases) {
        ASSERT_EQ(run({"convert", sales, pkg, "--overwrite"}).status, 0);
        DiduzIO::ZipWriter zip;
        if (c.type) zip.add("mimetype", std::string_view(c.type), false);
        for (const auto& [name, bytes] : DiduzIO::NativeFormat::loadArchive(pkg))
            zip.add(name, std::string(bytes.begin(), bytes.end()));
        const std::vector<std::uint8_t> bytes = zip.finish();
        writeFile(pkg, std::string(bytes.begin(), bytes.end()));
        Outcome info = run({"info", pkg});
        EXPECT_EQ(info.status, 2) << c.says;
        EXPECT_NE(info.err.find(c.says), std::string::npos) << info.err;
        EXPECT_NE(info.err.find("a Zelk Vedur workbook\u2019s mimetype is application/x-zelksheet"), std::string::npos);
        Outcome inPlace = run({"recalc", pkg});
        EXPECT_EQ(inPlace.status, 2) << c.says;
        EXPECT_NE(inPlace.err.find("it is damaged (mimetype)"), std::string::npos) << inPlace.err;
        EXPECT_EQ(slurp(pkg), std::string(bytes.begin(), bytes.end()));
    }
}

TEST_F(ZelkSheetFiles, AnOutputThatIsTheInputIsRefused) {
    const std::string input = writeFile(path("x.csv"), "a,b\n1,2\n");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(input, dir / "link.csv");
    std::filesystem::create_hard_link(input, dir / "hard.csv");
    const std::vector<std::vector<std::string>> cases = {
        {"convert", input, input},
        {"convert", input, path("sub/../x.csv")},
        {"convert", input, path("link.csv")},
        {"convert", input, path("hard.csv")},
        {"recalc", input, "--out", path("./x.csv")},
    };
    for (const auto& args : cases) {
        Outcome r = run(args);
        EXPECT_EQ(r.status, 64) << args[2];
        EXPECT_NE(r.err.find("is the input file itself"), std::string::npos) << r.err;
        EXPECT_EQ(slurp(input), "a,b\n1,2\n");
    }
}

TEST_F(ZelkSheetFiles, WritingThroughASymbolicLinkReplacesTheFileItNames) {
    const std::string target = writeFile(path("target.csv"), "old\n");
    std::filesystem::create_symlink(target, dir / "link.csv");
    Outcome r = run({"convert", sales, path("link.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.csv"));
    EXPECT_NE(slurp(target).find("Region"), std::string::npos) << slurp(target);

    // A recalculation in place through a link (to a link, by a relative path) saves into the workbook the
    // links lead to.
    std::filesystem::create_directory(dir / "books");
    const std::string book = writeXLSX(dir / "books" / "real.xlsx", R"(<row r="1"><c r="A1"><f>1+1</f><v>0</v></c></row>)");
    std::filesystem::create_symlink("books/real.xlsx", dir / "first.xlsx");
    std::filesystem::create_symlink("first.xlsx", dir / "second.xlsx");
    Outcome recalc = run({"recalc", path("second.xlsx")});
    ASSERT_EQ(recalc.status, 0) << recalc.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "second.xlsx"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "first.xlsx"));
    EXPECT_NE(partOf(book, "xl/worksheets/sheet1.xml").find("<v>2</v>"), std::string::npos);

    // An exported workflow template goes the same way, and the answer names the path as typed.
    const std::string flow = writeFile(path("books/flow.zelkflow"), "old\n");
    std::filesystem::create_symlink("books/flow.zelkflow", dir / "flow.zelkflow");
    Outcome exported = run({"templates", "--export", "CSV report", "--out", path("flow.zelkflow")});
    ASSERT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "Wrote " + path("flow.zelkflow") + "\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "flow.zelkflow"));
    EXPECT_NE(slurp(flow).find("\"CSV report\""), std::string::npos) << slurp(flow);
}

// A save that was killed left its temporary file beside the document; the next save removes it, also
// while the killed process is not yet waited for (a script that killed it and goes on saving).
TEST_F(ZelkSheetFiles, TheTemporaryOfAKilledSaveIsRemovedByTheNextSave) {
    const auto ended = [](bool waited) {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        siginfo_t info{};
        // Without WNOWAIT the child is reaped; with it, it has ended and stays a zombie until waited for.
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | (waited ? 0 : WNOWAIT));
        return pid;
    };
    const pid_t reaped = ended(true), zombie = ended(false);
    for (const pid_t owner : {reaped, zombie}) {
        for (const char* name : {"book.xlsx", "book.zelksheet"}) {
            const std::filesystem::path stray =
                dir / ("." + std::string(name) + ".zelk-" + std::to_string(owner) + "-0-42.tmp");
            writeFile(stray, "half a save");
            Outcome r = run({"convert", sales, path(name)});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_FALSE(std::filesystem::exists(stray)) << name << (owner == zombie ? " (zombie)" : "");
            EXPECT_TRUE(std::filesystem::exists(dir / name));
        }
    }
    // The temporary of a process that still runs is never touched.
    const std::filesystem::path live = dir / (".book.xlsx.zelk-" + std::to_string(getpid()) + "-0-42.tmp");
    writeFile(live, "a save going on");
    ASSERT_EQ(run({"convert", sales, path("book.xlsx")}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(live));
    waitpid(zombie, nullptr, 0);
}

// A native package whose mimetype entry names an OpenDocument spreadsheet is refused with the mismatch
// named, not as an OpenDocument file without its content.
TEST_F(ZelkSheetFiles, ANativePackageWhoseMimetypeSaysOpenDocumentIsRefusedWithTheMismatch) {
    const std::string pkg = path("book.zelksheet");
    ASSERT_EQ(run({"convert", sales, pkg}).status, 0);
    DiduzIO::ZipWriter zip;
    zip.add("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    for (const auto& [name, bytes] : DiduzIO::NativeFormat::loadArchive(pkg)) zip.add(name, std::string(bytes.begin(), bytes.end()));
    const std::vector<std::uint8_t> bytes = zip.finish();
    writeFile(pkg, std::string(bytes.begin(), bytes.end()));
    Outcome r = run({"info", pkg});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("mimetype): it names an OpenDocument spreadsheet, but the file holds the parts of a Zelk "
                         "Vedur workbook (manifest.json, workbook.json) and no content.xml"),
              std::string::npos)
        << r.err;
}

TEST_F(ZelkSheetFiles, NeutralisedFormulasOnCSVOutput) {
    const std::string input = writeFile(path("in.json"), R"([["=1+2", "plain"]])");
    const std::string out = path("out.csv");
    Outcome r = run({"convert", input, out, "--neutralise-formulas"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(out).rfind("'=1+2,plain", 0), 0u) << slurp(out);
    EXPECT_NE(r.out.find("[info] Formula-like text"), std::string::npos) << r.out;
    // Without the option the text is written as it is, with a warning.
    Outcome kept = run({"convert", input, path("kept.csv"), "--neutralize-formulas=no"});
    EXPECT_EQ(kept.status, 64);
    Outcome plain = run({"convert", input, path("kept.csv")});
    EXPECT_NE(plain.out.find("[warning] Formula-like text"), std::string::npos) << plain.out;
}

TEST_F(ZelkSheetFiles, ACSVThatLostContentInReadingIsNeverSavedOver) {
    const std::string text = "a,b\n1,\"open\n2,3\n";
    const std::string file = writeFile(path("q.csv"), text);
    Outcome r = run({"recalc", file});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Not saving over " + file + ": reading it lost content (Quotes: "), std::string::npos)
        << r.err;
    EXPECT_EQ(slurp(file), text);
}

TEST_F(ZelkSheetFiles, APipeOrADeviceIsRefusedAsAnErrorOfTheFile) {
    ASSERT_EQ(::mkfifo(path("pipe.csv").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.csv");
    for (const char* name : {"pipe.csv", "zero.csv"}) {
        Outcome r = run({"info", path(name)});
        EXPECT_EQ(r.status, 1) << name << r.err;
        EXPECT_NE(r.err.find("not a file; only files and document packages can be opened."), std::string::npos)
            << r.err;
    }
}

// A folder given where a file is read is named as a folder, with the status of an input that cannot be
// read, by every command that takes an input path, also when the folder is named like a workbook file; a
// JSON option of app write says it cannot read it.
TEST_F(ZelkSheetFiles, AFolderGivenAsTheInputIsReportedAsAFolder) {
    std::filesystem::create_directory(dir / "s7");
    std::filesystem::create_directory(dir / "book.xlsx");
    const std::string workflow = path("report.zelkflow");
    ASSERT_EQ(run({"templates", "--export", "CSV report", "--out", workflow}).status, 0);
    // app write reads its values once it has a token (without one it reports the missing token first).
    const std::string token = path("cli.token");
    std::ofstream(token) << "zelk_test_token\n";
    std::filesystem::permissions(token,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"info", path("s7")},
         "Cannot open " + path("s7") + ": \u201Cs7\u201D is a folder, not a workbook file."},
        {{"info", path("book.xlsx")}, "\u201Cbook.xlsx\u201D is a folder, not a workbook file."},
        {{"convert", path("s7"), path("out.xlsx")}, "\u201Cs7\u201D is a folder, not a workbook file."},
        {{"recalc", path("s7")}, "\u201Cs7\u201D is a folder, not a workbook file."},
        {{"eval", path("s7"), "=1+1"}, "\u201Cs7\u201D is a folder, not a workbook file."},
        {{"audit", path("s7")}, "\u201Cs7\u201D is a folder, not a workbook file."},
        {{"sql", path("s7"), "SELECT 1"}, path("s7") + " is a folder, not a data file."},
        {{"run", path("s7")}, "Cannot read " + path("s7") + ": it is a folder, not a file"},
        {{"run", workflow, "--workbook", path("s7")}, "\u201Cs7\u201D is a folder, not a workbook file."},
        {{"app", "write", ".", "A1", "--values", "@" + path("s7"), "--token-file", token},
         "--values: cannot read " + path("s7") + "."},
    };
    for (const auto& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("not recognised"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xlsx"));
}

// ---- files the caller may not write or read ----

// A save renames a new file over the old one, which the folder's permission alone allows: a file the caller
// may not write is therefore refused as the output, in place or elsewhere, unless --overwrite asks for it.
TEST_F(ZelkSheetFiles, AFileYouMayNotWriteIsReplacedOnlyWithOverwrite) {
    const std::string input = writeFile(path("in.csv"), "a\n=1+1\n");
    const std::string kept = "old\n";
    const struct {
        std::vector<std::string> args;  // the read-only file last but for the options
        std::string target;
    } cases[] = {
        {{"convert", input, path("ro.csv")}, path("ro.csv")},
        {{"convert", input, path("ro.xlsx")}, path("ro.xlsx")},
        {{"recalc", input, "--out", path("ro.json")}, path("ro.json")},
        {{"recalc", path("ro-in.csv")}, path("ro-in.csv")},
    };
    for (const auto& c : cases) {
        writeFile(c.target, c.target.ends_with("ro-in.csv") ? "a\n2\n" : kept);
        std::filesystem::permissions(c.target, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::others_read);
        const std::string before = slurp(c.target);
        // The superuser may write every file (access(2) says so), so nothing is refused to it.
        if (::geteuid() != 0) {
            Outcome refused = run(c.args);
            EXPECT_EQ(refused.status, 1) << c.target << refused.err;
            EXPECT_NE(refused.err.find("Not replacing " + c.target + ": you may not write to it (Permission denied). "
                                       "Nothing was written; use --overwrite to replace it anyway."),
                      std::string::npos)
                << refused.err;
            EXPECT_EQ(slurp(c.target), before) << c.target;
        }
        std::vector<std::string> forced = c.args;
        forced.push_back("--overwrite");
        Outcome replaced = run(forced);
        EXPECT_EQ(replaced.status, 0) << c.target << replaced.err;
        if (c.args[0] == "convert") {
            EXPECT_NE(slurp(c.target), before) << c.target;
        }
        // The new file keeps the mode of the one it replaced.
        EXPECT_EQ(std::filesystem::status(c.target).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                      std::filesystem::perms::others_read)
            << c.target;
    }
}

// A file the caller may not read is reported as such, not as a damaged file of its format.
TEST_F(ZelkSheetFiles, AFileYouMayNotReadIsReportedAsUnreadable) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may read every file, so none is refused to it";
    const std::string csv = writeFile(path("secret.csv"), "a\n1\n");
    const std::string book = writeXLSX(path("secret.xlsx"), R"(<row r="1"><c r="A1"><v>1</v></c></row>)");
    for (const std::string& file : {csv, book}) {
        std::filesystem::permissions(file, std::filesystem::perms::none);
        for (const std::string command : {"info", "recalc"}) {
            Outcome r = run({command, file});
            EXPECT_EQ(r.status, 1) << file;
            EXPECT_NE(r.err.find("cannot be read: permission denied"), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("damaged"), std::string::npos) << r.err;
        }
    }
}

// Cells the reader had to leave out make the answer one from a damaged file: status 2 after the output.
TEST_F(ZelkSheetFiles, CellsDroppedInReadingEndWithStatusTwo) {
    const struct {
        const char* name;
        const char* sheetData;
    } cases[] = {
        {"row0.xlsx", R"(<row r="0"><c r="A0"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row>)"},
        {"col.xlsx", R"(<row r="2"><c r="A2"><v>2</v></c><c r="XFE2"><v>1</v></c></row>)"},
    };
    for (const auto& c : cases) {
        const std::string book = writeXLSX(path(c.name), c.sheetData);
        Outcome eval = run({"eval", book, "A2"});
        EXPECT_EQ(eval.status, 2) << c.name << eval.err;
        EXPECT_EQ(eval.out, "2\n") << c.name;
        EXPECT_NE(eval.err.find("[loss] Cells"), std::string::npos) << eval.err;
        EXPECT_EQ(run({"info", book}).status, 2) << c.name;
        Outcome convert = run({"convert", book, path("out.csv")});
        EXPECT_EQ(convert.status, 2) << c.name << convert.err;
        EXPECT_TRUE(std::filesystem::exists(path("out.csv")));
        std::filesystem::remove(path("out.csv"));
    }
    // A clean workbook of the same shape ends with 0, also with the expansion limit lifted.
    const std::string clean = writeXLSX(path("clean.xlsx"), R"(<row r="2"><c r="A2"><v>2</v></c></row>)");
    EXPECT_EQ(run({"eval", clean, "A2"}).status, 0);
    EXPECT_EQ(run({"eval", clean, "A2", "--allow-expansion"}).status, 0);
}

// An OpenDocument spreadsheet whose one sheet has the rows given in content.xml's markup.
std::string writeODS(const std::filesystem::path& path, const std::string& rows) {
    DiduzIO::ZipWriter zip;
    zip.add("mimetype", std::string_view("application/vnd.oasis.opendocument.spreadsheet"), false);
    zip.add("content.xml",
            R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content )"
            R"(xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" )"
            R"(xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" )"
            R"(xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.3">)"
            R"(<office:body><office:spreadsheet><table:table table:name="S1">)" +
                rows + "</table:table></office:spreadsheet></office:body></office:document-content>");
    const std::vector<std::uint8_t> bytes = zip.finish();
    return writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// --allow-expansion is offered where it opens the file: for a small file that unfolds into a huge workbook,
// not for one that declares more repeated spaces than any file may, which it does not lift.
TEST_F(ZelkSheetFiles, TheExpansionRefusalOffersTheOptionOnlyWhereItHelps) {
    const std::string hint = "Pass --allow-expansion to open it anyway";
    const std::string unfolding =
        writeODS(path("unfolding.ods"), R"(<table:table-row table:number-rows-repeated="100000">)"
                                        R"(<table:table-cell office:value-type="float" office:value="1" )"
                                        R"(table:number-columns-repeated="100"/></table:table-row>)");
    Outcome ratio = run({"info", unfolding});
    EXPECT_EQ(ratio.status, 1);
    EXPECT_NE(ratio.err.find("unfolds into more than"), std::string::npos) << ratio.err;
    EXPECT_NE(ratio.err.find(hint), std::string::npos) << ratio.err;

    std::string cells;
    for (int i = 0; i < 65; ++i)
        cells += R"(<table:table-cell><text:p><text:s text:c="1048576"/></text:p></table:table-cell>)";
    const std::string spaces =
        writeODS(path("spaces.ods"), "<table:table-row>" + cells + "</table:table-row>");
    for (const bool allow : {false, true}) {
        std::vector<std::string> args{"info", spaces};
        if (allow) args.push_back("--allow-expansion");
        Outcome r = run(args);
        EXPECT_EQ(r.status, 1) << allow;
        EXPECT_EQ(r.err, "zelk-sheet info: Cannot open " + spaces +
                             ": The file declares more than 64 MB of repeated spaces. It was not opened.\n")
            << allow;
    }
}

}  // namespace
