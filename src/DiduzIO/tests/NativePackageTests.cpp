/*
 * Follows native packages through their life: build turns a workbook into a map of parts, write
 * puts the parts into one archive, read rebuilds a workbook from a map, a folder, a file or a
 * wrapper, and verify compares digests. The damage tests start from good parts, change something,
 * and compare the default read, which recovers and reports, with the strict read, which throws.
 * The manifest records size and SHA-256 of the other parts, so a test that wants its damage to get
 * past the checksum calls reseal afterwards, and one that wants the mismatch does not. Damage can
 * surface as an issue, as an entry in the Damaged hazard, or both, so the two are checked
 * separately.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "TestSupport/TempDir.hpp"
#include "DiduzCore/Formula/Parser.hpp"
#include "DiduzCore/Model/Formula.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Native/NativeSchema.hpp"
#include "DiduzIO/Native/WorkbookFile.hpp"
#include "DiduzIO/Support/FileIO.hpp"
#include "DiduzIO/Support/WorkbookDiff.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "TestSupport/Cells.hpp"
#include "NativeForms.hpp"

using namespace DiduzCore;
using namespace DiduzIO;
namespace fs = std::filesystem;
namespace NS = DiduzIO::NativeSchema;
using Bytes = std::vector<std::uint8_t>;
using Severity = CompatibilityIssue::Severity;

namespace {

struct TempDir : TestSupport::TempDir {
    TempDir() : TestSupport::TempDir("zelk-native") {}
};

using NativeForms::bytes;

std::string text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

using TestSupport::cachedFormula;

using NativeForms::fullPreserved;
using NativeForms::richWorkbook;

// Paths are relative to root, so expected sets do not depend on where the temporary folder lies.
// Folders themselves are not listed, which means an empty leftover folder would go unnoticed.
std::set<std::string> filesUnder(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).string());
    return out;
}

// An empty result means that the workbooks match under the exact comparison.
std::vector<std::string> diff(const Workbook& a, const Workbook& b) {
    return WorkbookDiff::differences(a, b, WorkbookCompareOptions::exact());
}

// Rewrites the manifest's records for the parts as they now are.
void reseal(NativeFormat::Parts& parts) {
    const std::string path(NativeFormat::manifestPath);
    auto m = NS::Manifest::fromJSON(NS::parse(text(parts.at(path))));
    // Clearing first drops the records of parts that a test has erased; otherwise the read would
    // report those as missing from the manifest's list. The manifest is left out because it cannot
    // hold its own digest. It must be present and decodable when this runs, since its other fields
    // are carried over.
    m.parts.clear();
    for (const auto& [p, b] : parts)
        if (p != path) m.parts[p] = NativeFormat::partInfo(b);
    parts[path] = bytes(NS::encoder().encode(m.toJSON()));
}

NS::WorkbookFile workbookRecord(const NativeFormat::Parts& parts) {
    return NS::WorkbookFile::fromJSON(NS::parse(text(parts.at("workbook.json"))));
}

// Reseals as well, so the checksum of the new record is right and the read judges its content
// alone.
void setWorkbookRecord(NativeFormat::Parts& parts, const NS::WorkbookFile& record) {
    parts["workbook.json"] = bytes(NS::encoder().encode(record.toJSON()));
    reseal(parts);
}

// With strictIntegrity, damage that the default read recovers from is thrown as a DiduzIOError,
// apart from the few losses that tests below show to be accepted in both modes.
LoadOptions strict() {
    LoadOptions o;
    o.strictIntegrity = true;
    return o;
}

// Takes the parts by value because the read consumes them, so the caller can go on using its own
// map. An exception of another type is not caught and fails the test by itself.
DiduzIOError readError(NativeFormat::Parts parts, const LoadOptions& options) {
    try {
        NativeFormat::read(std::move(parts), options);
    } catch (const DiduzIOError& e) {
        return e;
    }
    ADD_FAILURE() << "the read did not fail";
    // The failure is recorded already; this value just lets the caller's comparisons run to the
    // end.
    return DiduzIOError::internalError("no failure");
}

// Returns the first match as a pointer into r.issues, so it is valid as long as the result lives.
// Called on a temporary result, the pointer has to be used within the same expression, as
// ManifestProblems does.
const CompatibilityIssue* findIssue(const LoadResult& r, std::string_view feature) {
    for (const auto& i : r.issues)
        if (i.feature == feature) return &i;
    return nullptr;
}

// A hazard of another kind, such as a newer version, gives the same empty list as no hazard. A
// test that has to tell them apart looks at saveInPlaceHazard itself.
std::vector<std::string> damagedParts(const LoadResult& r) {
    if (!r.saveInPlaceHazard) return {};
    auto* d = std::get_if<SaveInPlaceHazard::Damaged>(&r.saveInPlaceHazard->payload);
    return d ? d->parts : std::vector<std::string>{};
}

}  // namespace

TEST(NativePackage, RoundTripKeepsEverything) {
    TempDir dir;
    auto wb = richWorkbook();
    NativeWriteOptions options;
    // Not a real image: the format treats the preview as opaque bytes and has to hand them back
    // unchanged.
    options.preview = bytes("\x89PNG fake");
    options.appVersion = "2.5";
    fs::path dest = dir.path / "Budget.zelksheet";
    NativeFormat::write(*wb, dest, options);

    ASSERT_TRUE(fs::is_regular_file(dest));
    const ZipArchive archive(dest);
    // mimetype comes first, followed by the manifest, ahead of the other parts in sorted order. A
    // type entry that is first and stored can be recognised from the opening bytes of the file,
    // the convention that EPUB and OpenDocument use too.
    EXPECT_EQ(archive.names(),
              (std::vector<std::string>{
                  "mimetype", "manifest.json", "attachments/0-audit_ignored.json",
                  "attachments/1-figures_themes.json", "preview.png", "sheets/1.cells", "sheets/1.meta.json",
                  "sheets/2.cells", "sheets/2.meta.json", "sheets/7.cells", "sheets/7.meta.json", "workbook.json"}));
    // The type and the parts compressed already are stored; the records deflated.
    for (const ZipEntry& e : archive.entries()) {
        // In ZIP, method 0 means stored and method 8 means deflated.
        if (e.name == "mimetype" || e.name.ends_with(".cells") || e.name == "preview.png") {
            EXPECT_EQ(e.method, 0) << e.name;
        }
        if (e.name == "manifest.json" || e.name == "workbook.json") {
            EXPECT_EQ(e.method, 8) << e.name;
        }
    }
    EXPECT_EQ(text(archive.data("mimetype")), "application/x-zelksheet");
    EXPECT_EQ(filesUnder(dir.path), std::set<std::string>{"Budget.zelksheet"}) << "no temporary is left";
    auto manifest = NS::Manifest::fromJSON(NS::parse(text(archive.data("manifest.json"))));
    // Twelve entries less mimetype and the manifest itself leave ten records.
    EXPECT_EQ(manifest.parts.size(), 10u);
    EXPECT_FALSE(manifest.parts.contains("manifest.json"));
    EXPECT_EQ(manifest.appVersion, "2.5");
    // richWorkbook sets no creation date, so both stamps come from the save.
    // PackageWithoutExtrasHasNoOptionalParts sets one and expects it to be kept.
    EXPECT_EQ(manifest.created, manifest.modified);
    EXPECT_TRUE(NativeFormat::verify(dest).empty());

    LoadResult r = NativeFormat::read(dest, strict());
    EXPECT_TRUE(diff(*wb, *r.workbook).empty()) << ::testing::PrintToString(diff(*wb, *r.workbook));
    EXPECT_TRUE(r.issues.empty());
    EXPECT_TRUE(r.canSaveInPlace());
    EXPECT_EQ(r.nativeFormatVersion, 1);
    EXPECT_FALSE(r.preserved);
    // One above the highest id, 7. A value derived from the number of sheets would be 4 and would
    // later run into existing ids.
    EXPECT_EQ(r.workbook->nextSheetID(), 8);
    EXPECT_EQ(r.workbook->names.at("2!RATE").comment, "VAT");

    // The in-memory wrapper form reads back to the same workbook.
    FileWrapper wrapper = NativeFormat::fileWrappers(*wb, options);
    ASSERT_TRUE(wrapper.children.contains("sheets"));
    EXPECT_TRUE(wrapper.children.at("sheets").isDirectory());
    EXPECT_EQ(*wrapper.children.at("preview.png").contents, *options.preview);
    LoadResult w = NativeFormat::read(wrapper, strict());
    EXPECT_TRUE(diff(*wb, *w.workbook).empty());

    // Through the workbook reader and writer.
    fs::path viaWriter = dir.path / "again.zelksheet";
    // Saves the workbook that was read, not the original, so whatever a first round trip lost
    // would show in the comparison below. The format is then left open on loading, so the reader
    // has to recognise the package by itself.
    WorkbookWriter::save(*r.workbook, viaWriter, FileFormat::zelksheet);
    LoadResult again = WorkbookReader::load(viaWriter, std::nullopt);
    EXPECT_EQ(again.format, FileFormat::zelksheet);
    EXPECT_TRUE(diff(*wb, *again.workbook).empty());
}

// A print record whose values printing bounds (a scale of 5 or 500, a negative margin, a paper side of zero)
// is read without a damage report and written back unchanged.
TEST(NativePackage, PrintSettingsPrintingBoundsAreKeptAsStored) {
    TempDir dir;
    for (const std::int64_t scale : {5, 500}) {
        auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Sheet1"});
        PrintSettings& p = wb->sheets[0]->meta().print;
        p.scalePercent = scale;
        p.marginLeft = -10;
        p.paperWidthPt = 0;
        const fs::path first = dir.path / "first.zelksheet", second = dir.path / "second.zelksheet";
        NativeFormat::write(*wb, first, {});
        // Both modes are needed: the default read would show a damage report as an issue, the
        // strict one would throw.
        for (const LoadOptions& options : {LoadOptions(), strict()}) {
            const LoadResult r = NativeFormat::read(first, options);
            // The message is evaluated on failure alone, when issues holds at least one entry, so
            // front() is not reached on an empty list.
            EXPECT_TRUE(r.issues.empty()) << scale << ": " << r.issues.front().detail;
            EXPECT_EQ(r.workbook->sheets[0]->meta().print, p) << scale;
        }
        WorkbookWriter::save(*NativeFormat::read(first).workbook, second, FileFormat::zelksheet);
        // Looks at the stored text of the second file instead of a reloaded model, so that a value
        // altered on writing cannot be hidden by what the reader does with it.
        const std::string meta = text(ZipArchive(second).data("sheets/1.meta.json"));
        EXPECT_NE(meta.find("\"scalePercent\":" + std::to_string(scale)), std::string::npos) << meta;
        EXPECT_NE(meta.find("\"marginLeft\":-10"), std::string::npos) << meta;
        EXPECT_NE(meta.find("\"paperWidthPt\":0"), std::string::npos) << meta;
    }
}

TEST(NativePackage, PackageWithoutExtrasHasNoOptionalParts) {
    Workbook wb(std::vector<std::string>{"S"});
    auto built = NativeFormat::build(wb);
    std::set<std::string> paths;
    for (const auto& [p, b] : built.parts) paths.insert(p);
    EXPECT_EQ(paths, (std::set<std::string>{"manifest.json", "workbook.json", "sheets/1.cells",
                                            "sheets/1.meta.json"}));
    EXPECT_FALSE(workbookRecord(built.parts).hasPreservedParts);
    std::string manifest = text(built.parts.at("manifest.json"));
    EXPECT_NE(manifest.find('\n'), std::string::npos) << "the manifest is indented";
    EXPECT_EQ(text(built.parts.at("workbook.json")).find('\n'), std::string::npos);

    // Whole seconds, so the comparison does not depend on how finely the manifest stores a time.
    auto created = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    wb.properties.created = created;
    auto m = NS::Manifest::fromJSON(NS::parse(text(NativeFormat::build(wb).parts.at("manifest.json"))));
    EXPECT_EQ(m.created, created);
    // The modified stamp is taken at the build, whatever creation date the workbook carries.
    EXPECT_GT(m.modified, created);
}

TEST(NativePackage, PreservedContentRoundTrip) {
    PreservedParts p = fullPreserved();
    // Encoding and decoding must be inverses, first for a record with its fields filled, then for
    // one with nothing but a code name, where unset fields must come back unset.
    EXPECT_EQ(NativeFormat::decodePreserved(NativeFormat::encodePreserved(p)), p);
    PreservedParts empty;
    empty.workbookCodeName = "Book";
    EXPECT_EQ(NativeFormat::decodePreserved(NativeFormat::encodePreserved(empty)), empty);

    auto wb = richWorkbook();
    auto built = NativeFormat::build(*wb, {}, &p);
    ASSERT_TRUE(built.parts.contains("preserved.plist"));
    EXPECT_EQ(workbookRecord(built.parts).hasPreservedParts, true);
    LoadResult r = NativeFormat::read(built.parts, strict());
    ASSERT_TRUE(r.preserved);
    EXPECT_EQ(*r.preserved, p);
    // richWorkbook has neither macros nor external links of its own; both flags follow from the
    // preserved record that was passed to build.
    EXPECT_TRUE(r.hasMacros);
    EXPECT_TRUE(r.hasExternalLinks);

    // Only a theme: nothing stored. Only a code name: stored.
    PreservedParts themeOnly;
    themeOnly.theme = "<a:theme/>";
    auto t = NativeFormat::build(*wb, {}, &themeOnly);
    EXPECT_FALSE(t.parts.contains("preserved.plist"));
    EXPECT_FALSE(workbookRecord(t.parts).hasPreservedParts);
    EXPECT_TRUE(NativeFormat::build(*wb, {}, &empty).parts.contains("preserved.plist"));

    // Damaged: dropped with a loss in both modes.
    for (const LoadOptions& o : {LoadOptions{}, strict()}) {
        auto parts = built.parts;
        parts["preserved.plist"] = bytes("bplist00 garbage");
        // The digest now matches, so it is the decoding of the plist that fails. Strict mode goes
        // on here as well: the workbook is complete without this part, and the loss is reported.
        reseal(parts);
        LoadResult d = NativeFormat::read(parts, o);
        EXPECT_FALSE(d.preserved);
        const auto* issue = findIssue(d, "Integrity");
        ASSERT_TRUE(issue);
        EXPECT_EQ(issue->detail,
                  "The preserved Excel content (charts, macros\u2026) is damaged and was dropped.");
        EXPECT_EQ(damagedParts(d), std::vector<std::string>{"preserved.plist"});
    }
}

TEST(NativePackage, WriterRefusesDuplicateSheetIDs) {
    TempDir dir;
    Workbook wb;
    // Put into the list directly, since addSheet hands out an unused id. The ids name the part
    // files, so two sheets with id 3 would both claim sheets/3.cells.
    wb.sheets.push_back(std::make_shared<Sheet>(3, "A"));
    wb.sheets.push_back(std::make_shared<Sheet>(3, "B"));
    try {
        NativeFormat::write(wb, dir.path / "x.zelksheet");
        ADD_FAILURE();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::invalidWorkbook);
        EXPECT_EQ(e.errorDescription(), "Two sheets share the identifier 3.");
    }
    // The refusal must leave nothing behind, neither a partial package nor a temporary.
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(NativePackage, WriterDestinations) {
    TempDir dir;
    Workbook wb(std::vector<std::string>{"S"});
    // Missing parent folders are created.
    fs::path nested = dir.path / "a" / "b" / "New.zelksheet";
    NativeFormat::write(wb, nested);
    EXPECT_TRUE(NativeFormat::loadParts(nested).contains("manifest.json"));
    // A plain file is replaced by the package.
    fs::path plain = dir.path / "plain.zelksheet";
    std::ofstream(plain) << "not a package";
    // The old content has no manifest to read, so the check for newer versions does not stop this
    // save.
    NativeFormat::write(wb, plain);
    EXPECT_TRUE(NativeFormat::verify(plain).empty());
    // A package folder with files the writer does not produce becomes the package file, without them.
    fs::remove(nested);
    NativeForms::writeFolder(nested, NativeFormat::build(wb).parts);
    std::ofstream(nested / "stray.txt") << "x";
    fs::create_directories(nested / "newer");
    std::ofstream(nested / "newer" / "part") << "x";
    NativeFormat::write(wb, nested);
    ASSERT_TRUE(fs::is_regular_file(nested));
    // The old folder is replaced as a whole, not merged: stray.txt and newer/part are not carried
    // over into the archive.
    EXPECT_EQ(ZipArchive(nested).names(), (std::vector<std::string>{"mimetype", "manifest.json", "sheets/1.cells",
                                                                    "sheets/1.meta.json", "workbook.json"}));
    EXPECT_EQ(filesUnder(dir.path / "a" / "b"), std::set<std::string>{"New.zelksheet"})
        << "neither the old package nor a temporary remains";
}

TEST(NativePackage, NewerVersionGuard) {
    TempDir dir;
    Workbook wb(std::vector<std::string>{"S"});
    fs::path dest = dir.path / "Budget.zelksheet";
    // The guard reads the manifest of either form at the destination.
    bool asFile = false;
    auto writeManifest = [&](const std::string& content) {
        // remove_all copes with a file as well as a folder, whichever the previous round left at
        // the destination. The new package holds a manifest and nothing else, which is enough for
        // the guard.
        fs::remove_all(dest);
        NativeFormat::Parts parts{{"manifest.json", bytes(content)}};
        if (asFile) NativeForms::writeFile(dest, parts);
        else NativeForms::writeFolder(dest, parts);
    };
    auto manifestText = [](const std::string& format, int version) {
        NS::Manifest m;
        m.format = format;
        m.formatVersion = version;
        return NS::encoder().encode(m.toJSON());
    };
    // Runs the same steps against both forms; asFile is captured by reference, so setting it here
    // switches what writeManifest produces.
    for (bool file : {false, true}) {
    asFile = file;
    writeManifest(manifestText("zelksheet", 2));
    const auto before = NativeFormat::loadParts(dest);
    try {
        NativeFormat::write(wb, dest);
        ADD_FAILURE();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::writeFailed);
        EXPECT_EQ(e.errorDescription(),
                  "The file could not be written: \u201CBudget.zelksheet\u201D was saved by a newer version "
                  "of Zelk "
                  "Vedur (format 2); saving over it with this version (format 1) would destroy what it "
                  "cannot read. "
                  "Save under another name.");
    }
    // A refused save leaves the parts of the newer package as they were and adds no file beside
    // it.
    EXPECT_EQ(NativeFormat::loadParts(dest), before);
    EXPECT_EQ(filesUnder(dir.path).size(), 1u);
    NativeWriteOptions allow;
    // With this option the caller accepts the loss, and the same save that was refused above goes
    // through.
    allow.allowReplacingNewerVersion = true;
    EXPECT_NO_THROW(NativeFormat::write(wb, dest, allow));

    // The guard concerns manifests of this format. Another format name, even at version 9, and
    // text that is not JSON do not block the save.
    for (const std::string& m : {manifestText("other", 9), std::string("not json")}) {
        writeManifest(m);
        EXPECT_NO_THROW(NativeFormat::write(wb, dest)) << m;
    }
    }
}

TEST(NativePackage, FailedSaveLeavesOldPackageIntact) {
    TempDir dir;
    auto wb = richWorkbook();
    fs::path dest = dir.path / "Budget.zelksheet";
    NativeFormat::write(*wb, dest);
    auto before = NativeFormat::loadParts(dest);

    Workbook other(std::vector<std::string>{"Other"});
    struct Case {
        // Passed to write as its last argument, where a throw stands for a failure during the
        // save. The first case shows that a DiduzIOError comes out as it is, without a second
        // prefix; the other shows that a standard exception is turned into a write failure
        // carrying its what() text.
        std::function<void()> hook;
        std::string description;
    } cases[] = {
        {[] { throw DiduzIOError::writeFailed("disk full"); }, "The file could not be written: disk full"},
        {[] { throw std::runtime_error("hook failed"); }, "The file could not be written: hook failed"},
    };
    for (const auto& c : cases) {
        try {
            NativeFormat::write(other, dest, {}, nullptr, c.hook);
            ADD_FAILURE();
        } catch (const DiduzIOError& e) {
            EXPECT_EQ(e.errorDescription(), c.description);
        }
        // The old package must read back part for part as before, which also shows that nothing of
        // the workbook "Other" reached it.
        EXPECT_EQ(NativeFormat::loadParts(dest), before);
        // One entry in the folder is the old package itself, so no temporary is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    }
    // A destination inside a read-only folder cannot be written; nothing there changes.
    if (::geteuid() != 0) {
        // Without write permission nothing new can be made beside the package, though it can still
        // be read. Root is not bound by these bits, hence the check above. EXPECT_THROW does not
        // leave the test, so the permissions are restored even when it fails, and the folder can
        // be deleted.
        fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(NativeFormat::write(other, dest), DiduzIOError);
        fs::permissions(dir.path, fs::perms::owner_all);
        EXPECT_EQ(NativeFormat::loadParts(dest), before);
    }
}

// ---- loading and verification ----

TEST(NativePackage, NotAPackage) {
    TempDir dir;
    // Here a missing manifest is fatal even in the default mode, because no other part identifies
    // a document. ManifestProblems shows the default read getting by without a manifest when the
    // remaining parts are there.
    EXPECT_EQ(readError({}, {}).text(), "this is not a Zelk Vedur document (no manifest)");
    EXPECT_EQ(readError({{"preview.png", bytes("x")}}, {}).part(), "manifest.json");
    try {
        NativeFormat::read(dir.path / "missing.zelksheet");
        ADD_FAILURE();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.kind(), DiduzIOError::Kind::fileNotFound);
    }
    std::ofstream(dir.path / "file.zelksheet") << "x";
    try {
        NativeFormat::read(dir.path / "file.zelksheet");
        ADD_FAILURE();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.errorDescription(),
                  "The file is damaged (file.zelksheet): the file is not a Zelk Vedur workbook (neither a ZIP archive "
                  "nor a package folder)");
    }
    // A package in wrapper form has to be a folder; a wrapper for a single regular file is
    // refused.
    EXPECT_THROW(NativeFormat::read(FileWrapper::regularFile("x", {})), DiduzIOError);
    auto token = std::make_shared<LoadCancellation>();
    token->cancel();
    LoadOptions cancelled;
    cancelled.cancellation = token;
    // An empty map would fail as "not a document", so getting the cancelled error shows that the
    // token is looked at before the parts are judged.
    EXPECT_EQ(readError({}, cancelled).kind(), DiduzIOError::Kind::cancelled);
}

TEST(NativePackage, ManifestProblems) {
    auto good = NativeFormat::build(*richWorkbook()).parts;
    // Missing manifest: lenient opens without verification; strict fails.
    auto noManifest = good;
    noManifest.erase("manifest.json");
    LoadResult r = NativeFormat::read(noManifest);
    // The version is known from the manifest alone, so without one it stays unset and is not
    // assumed to be the current version.
    EXPECT_FALSE(r.nativeFormatVersion);
    EXPECT_EQ(damagedParts(r), std::vector<std::string>{"manifest.json"});
    ASSERT_TRUE(findIssue(r, "Integrity"));
    EXPECT_EQ(findIssue(r, "Integrity")->detail,
              "The manifest is missing; the document was opened without integrity verification.");
    EXPECT_EQ(readError(noManifest, strict()).text(), "the manifest is missing");
    auto badManifest = good;
    badManifest["manifest.json"] = bytes("{");
    EXPECT_EQ(findIssue(NativeFormat::read(badManifest), "Integrity")->detail,
              "The manifest is unreadable; the document was opened without integrity verification.");
    EXPECT_EQ(readError(badManifest, strict()).text(), "the manifest cannot be decoded");

    // Gives a copy of the good package with a changed manifest. No reseal is needed: the manifest
    // has no record of itself, and the records of the other parts still fit.
    auto withManifest = [&](const std::function<void(NS::Manifest&)>& change) {
        auto parts = good;
        auto m = NS::Manifest::fromJSON(NS::parse(text(parts.at("manifest.json"))));
        change(m);
        parts["manifest.json"] = bytes(NS::encoder().encode(m.toJSON()));
        return parts;
    };
    // A manifest that names another format is refused in the default mode too, unlike one that is
    // missing or unreadable. A readable manifest is taken at its word.
    EXPECT_EQ(readError(withManifest([](auto& m) { m.format = "numbers"; }), {}).text(),
              "unexpected format identifier \u201Cnumbers\u201D");
    // Versions.
    auto newer = withManifest([](auto& m) { m.formatVersion = 2; });
    newer["sheets/1.cells"].back() ^= 1;  // damage does not change the hazard of a newer package
    LoadResult n = NativeFormat::read(newer);
    EXPECT_EQ(n.nativeFormatVersion, 2);
    // The newer version takes precedence over the damaged cell part. The hazard holds one kind at
    // a time, so damagedParts would return an empty list for this result.
    EXPECT_EQ(n.saveInPlaceHazard, SaveInPlaceHazard::newerVersion(2, 1));
    EXPECT_FALSE(n.canSaveInPlace());
    ASSERT_TRUE(findIssue(n, "Format version"));
    // A minimum reader of 2 is above the supported version 1, so this package is refused outright,
    // whereas the version 2 package above kept the minimum that build wrote and could be opened.
    auto tooNew = readError(withManifest([](auto& m) {
                                m.formatVersion = 3;
                                m.minReaderVersion = 2;
                            }),
                            {});
    EXPECT_EQ(tooNew.kind(), DiduzIOError::Kind::unsupportedVersion);
    EXPECT_EQ(tooNew.found(), 3);
    // The format version is still 1, so the minimum reader of 5 has no effect, not even in strict
    // mode.
    EXPECT_NO_THROW(NativeFormat::read(withManifest([](auto& m) { m.minReaderVersion = 5; }), strict()));
    for (int v : {0, -2})
        EXPECT_EQ(readError(withManifest([v](auto& m) { m.formatVersion = v; }), {}).text(),
                  "no migration path from format version " + std::to_string(v));
}

TEST(NativePackage, VerificationFailures) {
    auto good = NativeFormat::build(*richWorkbook()).parts;
    auto manifestOf = [](const NativeFormat::Parts& p) {
        return NS::Manifest::fromJSON(NS::parse(text(p.at("manifest.json"))));
    };
    auto setManifest = [](NativeFormat::Parts& p, const NS::Manifest& m) {
        p["manifest.json"] = bytes(NS::encoder().encode(m.toJSON()));
    };
    struct Case {
        const char* what;
        std::function<void(NativeFormat::Parts&)> damage;
        std::string path, strictReason;
    };
    // A changed digest and a changed size share this one reason, so the text alone does not tell
    // which of the two differed.
    const std::string mismatch = "SHA-256 mismatch (the part was modified or is damaged)";
    std::vector<Case> cases = {
        {"tampered preview", [](auto& p) { p["preview.png"] = bytes("changed"); }, "preview.png", mismatch},
        {"upper-case digest",
         [&](auto& p) {
             auto m = manifestOf(p);
             // Digests are compared as text with regard to case: the same hash in capitals counts
             // as a mismatch.
             for (char& c : m.parts["preview.png"].sha256) c = static_cast<char>(std::toupper(c));
             setManifest(p, m);
         },
         "preview.png", mismatch},
        {"wrong size",
         [&](auto& p) {
             auto m = manifestOf(p);
             // The digest is still right here. Size is compared on its own, so being off by one
             // byte is enough for a mismatch.
             m.parts["preview.png"].size += 1;
             setManifest(p, m);
         },
         "preview.png", mismatch},
        {"missing preview", [](auto& p) { p.erase("preview.png"); }, "preview.png", "the part is missing"},
    };
    auto base = good;
    // The good package was built without a preview, so one is added and sealed. Losing a preview
    // costs no document content, which makes it fit to test verification apart from recovery.
    base["preview.png"] = bytes("png");
    reseal(base);
    for (const auto& c : cases) {
        auto parts = base;
        c.damage(parts);
        LoadResult r = NativeFormat::read(parts);
        // The user gets no message about a lost preview, yet the part is still listed as damaged,
        // so the hazard for saving in place remains.
        EXPECT_TRUE(r.issues.empty()) << c.what;
        EXPECT_EQ(damagedParts(r), std::vector<std::string>{c.path}) << c.what;
        auto e = readError(parts, strict());
        EXPECT_EQ(e.part(), c.path) << c.what;
        EXPECT_EQ(e.text(), c.strictReason) << c.what;
    }
    // A file that the manifest does not list is neither verified nor kept.
    auto extra = base;
    extra["stray.bin"] = bytes("x");
    EXPECT_FALSE(NativeFormat::read(extra, strict()).saveInPlaceHazard);
}

TEST(NativePackage, VerifyOnDisk) {
    TempDir dir;
    fs::path dest = dir.path / "V.zelksheet";
    NativeWriteOptions o;
    o.preview = bytes("png");
    // The folder form lets the test change single files on disk without rebuilding an archive.
    NativeForms::writeFolder(dest, NativeFormat::build(*richWorkbook(), o).parts);
    std::ofstream(dest / "preview.png", std::ios::app) << "more";
    fs::remove(dest / "sheets" / "2.meta.json");
    // A part whose content changed and one that is gone are listed alike, without saying which is
    // which.
    EXPECT_EQ(NativeFormat::verify(dest), (std::vector<std::string>{"preview.png", "sheets/2.meta.json"}));
    // A right digest with a wrong size is not listed by verify, but the reader rejects it.
    auto m = NS::Manifest::fromJSON(NS::parse(text(*FileIO::readAll(dest / "manifest.json"))));
    m.parts["workbook.json"].size += 5;
    std::ofstream(dest / "manifest.json", std::ios::trunc) << NS::encoder().encode(m.toJSON());
    // Still the same two parts: verify compares digests and does not look at the recorded size.
    EXPECT_EQ(NativeFormat::verify(dest).size(), 2u);
    LoadResult r = NativeFormat::read(dest);
    ASSERT_TRUE(findIssue(r, "Integrity"));
    // findIssue returns the first match, and workbook.json is reported ahead of the missing layout
    // of sheet 2. The altered preview raises no issue at all.
    EXPECT_EQ(findIssue(r, "Integrity")->location, "workbook.json");
    fs::remove(dest / "manifest.json");
    // Without a manifest there is nothing to compare with, so verify throws, while a default read
    // would still open the document.
    EXPECT_THROW(NativeFormat::verify(dest), DiduzIOError);
}

TEST(NativePackage, DamagedPartsInBothModes) {
    auto wb = richWorkbook();
    auto good = NativeFormat::build(*wb).parts;
    // reseal tells whether the manifest is updated after the damage: if so, the content check has
    // to find it, and if not, the checksum does. An empty strictPart means that the strict read
    // succeeds too.
    struct Case {
        const char* what;
        std::function<void(NativeFormat::Parts&)> damage;
        bool reseal;
        std::string strictPart, strictReason;
        std::string feature, detail, location;
        Severity severity;
    };
    const std::string mismatch = "SHA-256 mismatch (the part was modified or is damaged)";
    // The cells of "Data" as its part header declares them, and that count raised by three.
    const auto& dataCells = good.at("sheets/1.cells");
    std::uint64_t held = 0;
    // The part header holds the number of cells at offset 8 as a little-endian 64-bit integer:
    // byte 8 + i supplies bits 8 * i and up.
    for (int i = 0; i < 8; ++i) held |= std::uint64_t{dataCells[8 + static_cast<std::size_t>(i)]} << (8 * i);
    // "Data" has 120 cells in column A, 7 in column B and 1 in the far corner, so the text says
    // 131 declared and 128 held. The first case below raises the low byte alone, which works
    // because 128 + 3 still fits in one byte.
    const std::string overstated = "the part declares " + std::to_string(held + 3) +
                                   " cell(s) but its chunks hold " + std::to_string(held);
    // The truncated part is not resealed: strict mode stops at the checksum, while the default
    // mode decodes what it can and names the chunk. The missing attachment is resealed, so the
    // manifest no longer lists it and just the workbook record still refers to it; that is
    // reported as a loss, and strict mode accepts it.
    std::vector<Case> cases = {
        {"cell part declares more cells than its chunks hold",
         [](auto& p) { p["sheets/1.cells"][8] = static_cast<std::uint8_t>(p["sheets/1.cells"][8] + 3); },
         true, "sheets/1.cells", overstated, "Integrity",
         "Part of the cells of sheet \u201CData\u201D is damaged and was skipped (" + overstated + ").",
         "sheets/1.cells", Severity::loss},
        {"truncated cells", [](auto& p) { p["sheets/1.cells"].resize(p["sheets/1.cells"].size() - 7); },
         false, "sheets/1.cells", mismatch, "Integrity",
         "Part of the cells of sheet \u201CData\u201D is damaged and was skipped (chunk 0: truncated; the "
         "rest of the "
         "part is unreadable).",
         "sheets/1.cells", Severity::loss},
        {"cells not a cell part", [](auto& p) { p["sheets/2.cells"] = bytes("garbage"); }, true,
         "sheets/2.cells", "not a cell storage part", "Integrity",
         "The cells of sheet \u201CSummary\u201D (sheets/2.cells) are damaged and could not be recovered; "
         "the sheet "
         "is empty.",
         "sheets/2.cells", Severity::loss},
        {"cells missing", [](auto& p) { p.erase("sheets/2.cells"); }, true, "sheets/2.cells",
         "the part is missing", "Integrity",
         "The cells of sheet \u201CSummary\u201D (sheets/2.cells) are missing; the sheet is empty.",
         "sheets/2.cells", Severity::loss},
        {"layout missing", [](auto& p) { p.erase("sheets/1.meta.json"); }, true, "sheets/1.meta.json",
         "the part is missing", "Integrity",
         "The layout of sheet \u201CData\u201D (sheets/1.meta.json) is missing; defaults are used.",
         "sheets/1.meta.json", Severity::loss},
        {"layout undecodable", [](auto& p) { p["sheets/1.meta.json"] = bytes("[1]"); }, true,
         "sheets/1.meta.json", "the content cannot be decoded", "Integrity",
         "The layout of sheet \u201CData\u201D (sheets/1.meta.json) is damaged; column widths, formats and "
         "objects "
         "of this sheet were reset.",
         "sheets/1.meta.json", Severity::loss},
        {"attachment missing", [](auto& p) { p.erase("attachments/1-figures_themes.json"); }, true, "", "",
         "Integrity", "The attachment \u201Cfigures/themes.json\u201D is missing.",
         "attachments/1-figures_themes.json", Severity::loss},
        {"workbook.json altered but readable", [](auto& p) { p["workbook.json"].push_back(' '); }, false,
         "workbook.json", mismatch, "Integrity",
         "workbook.json does not match its checksum but could be read; check the sheet list and names.",
         "workbook.json", Severity::warning},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that damage does not add up from one to the next.
        auto parts = good;
        c.damage(parts);
        if (c.reseal) reseal(parts);
        LoadResult r = NativeFormat::read(parts);
        const auto* issue = findIssue(r, c.feature);
        ASSERT_TRUE(issue) << c.what;
        EXPECT_EQ(issue->detail, c.detail) << c.what;
        EXPECT_EQ(issue->location, c.location) << c.what;
        EXPECT_EQ(issue->severity, c.severity) << c.what;
        auto damaged = damagedParts(r);
        EXPECT_NE(std::find(damaged.begin(), damaged.end(), c.location), damaged.end()) << c.what;
        // What was not damaged is all there.
        EXPECT_EQ(r.workbook->sheets.size(), 3u) << c.what;
        // Index 2 is the sheet with id 7, the hidden one. No case touches its parts, so it has to
        // come through unchanged whatever happens to the other two.
        EXPECT_EQ(r.workbook->sheets[2]->meta().isHidden, true) << c.what;
        // The two defined names live in workbook.json, which is at worst padded with a space in
        // these cases.
        EXPECT_EQ(r.workbook->names.size(), 2u) << c.what;
        if (c.strictPart.empty()) {
            EXPECT_NO_THROW(NativeFormat::read(parts, strict())) << c.what;
        } else {
            auto e = readError(parts, strict());
            EXPECT_EQ(e.part(), c.strictPart) << c.what;
            EXPECT_EQ(e.text(), c.strictReason) << c.what;
        }
        // The same damage in a package folder and in a package file: the same issues, damaged parts,
        // workbook and strict failure.
        TempDir dir;
        // Neither writer checks or repairs the parts, so the damage reaches the disk as it is, and
        // the result read from memory serves as the reference for both forms.
        NativeForms::writeFolder(dir.path / "folder.zelksheet", parts);
        NativeForms::writeFile(dir.path / "file.zelksheet", parts);
        for (const char* form : {"folder.zelksheet", "file.zelksheet"}) {
            LoadResult onDisk = NativeFormat::read(dir.path / form);
            EXPECT_EQ(onDisk.issues, r.issues) << c.what << " in " << form;
            EXPECT_EQ(damagedParts(onDisk), damaged) << c.what << " in " << form;
            EXPECT_TRUE(diff(*onDisk.workbook, *r.workbook).empty()) << c.what << " in " << form;
            if (c.strictPart.empty()) continue;
            try {
                NativeFormat::read(dir.path / form, strict());
                ADD_FAILURE() << c.what << " in " << form;
            } catch (const DiduzIOError& e) {
                EXPECT_EQ(e.part(), c.strictPart) << c.what << " in " << form;
                EXPECT_EQ(e.text(), c.strictReason) << c.what << " in " << form;
            }
        }
    }
    // A truncated cell part keeps the cells of the chunks before the damage.
    auto big = std::make_shared<Workbook>(std::vector<std::string>{"Big"});
    // At 50,000 cells a chunk, this gives chunks of 50,000, 50,000 and 20,000. Cutting ten bytes
    // off the end ruins the third, which leaves 100,000 cells, the last of them in row 99,999.
    for (std::int64_t r = 0; r < 120'000; ++r)
        big->sheets[0]->cells().set(r, 0, Cell(Value::num(static_cast<double>(r))));
    auto parts = NativeFormat::build(*big).parts;
    parts["sheets/1.cells"].resize(parts["sheets/1.cells"].size() - 10);
    LoadResult r = NativeFormat::read(parts);
    EXPECT_EQ(r.workbook->sheets[0]->cells().count(), 100'000);
    EXPECT_EQ(r.workbook->sheets[0]->cell(99'999, 0)->value, Value::num(99'999));

    // workbook.json that cannot be read fails in both modes.
    auto garbage = good;
    garbage["workbook.json"] = bytes("{\"sheets\": 5}");
    // Here both the digest and the content are wrong, and the reason says so. After the reseal
    // below the digest fits, and the reason becomes the decoder's own message.
    EXPECT_EQ(readError(garbage, {}).text(), "checksum mismatch and the content cannot be decoded");
    reseal(garbage);
    // rfind with position 0 returns 0 just when the text starts with the given prefix. The
    // decoder's words in the brackets are left open.
    EXPECT_EQ(readError(garbage, {}).text().rfind("the content cannot be decoded (", 0), 0u);
    auto noKey = good;
    auto record = NS::parse(text(noKey.at("workbook.json")));
    // The JSON stays valid and resealed, so the missing key alone causes the failure. The styles
    // are required: the reader names the key instead of assuming an empty list.
    record.erase("styles");
    noKey["workbook.json"] = bytes(record.dump());
    reseal(noKey);
    EXPECT_EQ(readError(noKey, {}).text(), "the content cannot be decoded (missing key \u201Cstyles\u201D)");
    auto none = good;
    none.erase("workbook.json");
    EXPECT_EQ(readError(none, {}).text(), "the part is missing");
}

TEST(NativePackage, RebuildIdentifiersAndSettings) {
    Workbook wb(std::vector<std::string>{"A", "B", "C"});
    wb.setDefinedName(DefinedName("Local", "=1", 1));
    auto good = NativeFormat::build(wb).parts;

    // Gives the sheets new ids and names and moves the defined name along with the first sheet, in
    // both its scope and its key. Otherwise the name would point to an id that may no longer
    // exist.
    auto withIDs = [&](std::vector<std::int64_t> ids, std::vector<std::string> names = {"A", "B", "C"}) {
        auto parts = good;
        auto rec = workbookRecord(parts);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            rec.sheets[i].id = ids[i];
            rec.sheets[i].name = names[i];
        }
        rec.names[0].scopeSheetID = ids[0];
        rec.names[0].key = std::to_string(ids[0]) + "!LOCAL";
        setWorkbookRecord(parts, rec);
        return parts;
    };
    LoadResult kept = NativeFormat::read(withIDs({3, 1, 2}));
    EXPECT_EQ(kept.workbook->sheets[0]->id(), 3);
    // One above the highest id, 3. Counting on from the last sheet's id, 2, would give 3 a second
    // time.
    EXPECT_EQ(kept.workbook->addSheet()->id(), 4);
    EXPECT_TRUE(kept.issues.empty());
    // The highest id that is kept as it is; the loop below shows 100,001 being renumbered.
    EXPECT_EQ(NativeFormat::read(withIDs({100'000, 1, 2})).workbook->sheets[0]->id(), 100'000);

    // One list for each rule: 0 is too low, 5 occurs twice, 100,001 is too high. A single bad id
    // renumbers the whole list by position, 1 to 3, and names scoped to a sheet follow, so 5!LOCAL
    // becomes 1!LOCAL.
    for (auto ids : std::vector<std::vector<std::int64_t>>{{0, 1, 2}, {5, 5, 6}, {100'001, 1, 2}}) {
        LoadResult r = NativeFormat::read(withIDs(ids));
        ASSERT_TRUE(findIssue(r, "Sheets"));
        EXPECT_EQ(findIssue(r, "Sheets")->detail, "Sheet identifiers were invalid and have been renumbered.");
        EXPECT_EQ(r.workbook->sheets[0]->id(), 1);
        EXPECT_EQ(r.workbook->sheets[2]->id(), 3);
        EXPECT_TRUE(r.workbook->names.contains("1!LOCAL")) << ids[0];
    }

    LoadResult renamed = NativeFormat::read(withIDs({1, 2, 3}, {"Data", "data", "C"}));
    // The later sheet is the one that changes. It keeps its own lower-case spelling and takes the
    // first free number, 2.
    EXPECT_EQ(renamed.workbook->sheets[1]->name(), "data2");
    ASSERT_TRUE(findIssue(renamed, "Sheet names"));
    EXPECT_EQ(findIssue(renamed, "Sheet names")->detail,
              "Two sheets were named \u201Cdata\u201D (sheet names are compared without regard to case); the "
              "second "
              "one was renamed \u201Cdata2\u201D.");

    // An active sheet out of range moves to the nearest end: with three sheets 7 becomes 2 and -1
    // becomes 0. A font size is not moved that way: 1000 is accepted, but 1000.5 falls back to the
    // default 12, not to 1000.
    struct Setting {
        double fontSize;
        std::int64_t active;
        double expectedSize;
        std::int64_t expectedActive;
    } settings[] = {{1000, 7, 1000, 2}, {1000.5, -1, 12, 0}, {9.5, 1, 9.5, 1}};
    for (const auto& s : settings) {
        auto parts = good;
        auto rec = workbookRecord(parts);
        rec.defaultFontSize = s.fontSize;
        rec.activeSheet = s.active;
        setWorkbookRecord(parts, rec);
        LoadResult r = NativeFormat::read(parts);
        EXPECT_EQ(r.workbook->defaultFontSize, s.expectedSize);
        EXPECT_EQ(r.workbook->activeSheet, s.expectedActive);
    }

    // Duplicate styles warn once.
    auto dup = good;
    auto rec = workbookRecord(dup);
    // Three equal styles make two duplicates, yet the result must hold a single issue.
    rec.styles = {CellStyle{}, CellStyle{}, CellStyle{}};
    setWorkbookRecord(dup, rec);
    LoadResult d = NativeFormat::read(dup);
    ASSERT_TRUE(findIssue(d, "Styles"));
    EXPECT_EQ(d.issues.size(), 1u);
}

TEST(NativePackage, SheetListsAreCappedAndTheirNamesIndexed) {
    Workbook wb(std::vector<std::string>{"A"});
    const auto good = NativeFormat::build(wb).parts;
    auto listing = [&](std::size_t count, const std::string& name) {
        auto parts = good;
        auto rec = workbookRecord(parts);
        // A copy, not a reference, because assign overwrites the list that the entry comes from.
        const auto entry = rec.sheets[0];
        rec.sheets.assign(count, entry);
        for (std::size_t i = 0; i < count; ++i) {
            // The ids are valid and distinct, so the names are the one thing left for the reader
            // to repair.
            rec.sheets[i].id = static_cast<std::int64_t>(i + 1);
            rec.sheets[i].name = name;
        }
        setWorkbookRecord(parts, rec);
        return parts;
    };
    // Thousands of sheets of one name: each after the first gets the next free number.
    LoadResult same = NativeFormat::read(listing(3000, "S"));
    ASSERT_EQ(same.workbook->sheets.size(), 3000u);
    // The first sheet keeps "S", so index i gets the number i + 1, up to S3000 at index 2999.
    EXPECT_EQ(same.workbook->sheets[1]->name(), "S2");
    EXPECT_EQ(same.workbook->sheets[2999]->name(), "S3000");
    EXPECT_EQ(same.workbook->addSheet()->id(), 3001);

    // One sheet above the cap fails the whole read even in the default mode. The list is not cut
    // down to what fits, since that would drop sheets.
    const DiduzIOError e = readError(listing(NativeFormat::maxSheetCount + 1, "S"), LoadOptions{});
    EXPECT_EQ(e.kind(), DiduzIOError::Kind::tooLarge);
    EXPECT_EQ(e.message(), "The document lists 50001 sheets; a document can hold at most 50000.");
}

TEST(NativePackage, CellBudgetFailsInBothModes) {
    auto wb = richWorkbook();
    auto parts = NativeFormat::build(*wb).parts;
    for (LoadOptions o : {LoadOptions{}, strict()}) {
        // The workbook has 129 cells, 128 of them in "Data". Going over the budget is a limit, not
        // damage, so the default mode throws as well and does not return a part of the cells.
        o.budget.maxCells = 100;
        EXPECT_EQ(readError(parts, o).kind(), DiduzIOError::Kind::limitExceeded);
    }
}

TEST(NativePackage, DirectoryLoadingSkipsLinksAndDeepWrapperFiles) {
    TempDir dir;
    fs::path dest = dir.path / "L.zelksheet";
    Workbook wb(std::vector<std::string>{"S"});
    NativeForms::writeFolder(dest, NativeFormat::build(wb).parts);
    std::ofstream(dir.path / "outside.txt") << "secret";
    fs::create_symlink(dir.path / "outside.txt", dest / "link.txt");
    // Points back to the folder that contains the package, so following it would lead round in a
    // circle.
    fs::create_directory_symlink(dir.path, dest / "loop");
    auto parts = NativeFormat::loadDirectory(dest);
    // A package with one sheet has four parts: manifest, workbook record, cells and layout.
    // Neither link adds to them.
    EXPECT_EQ(parts.size(), 4u);
    EXPECT_FALSE(parts.contains("link.txt"));
    // Opened through a link to the package, the paths are the same.
    fs::create_directory_symlink(dest, dir.path / "alias.zelksheet");
    // Links are skipped inside the package, but the path of the package itself may be one.
    EXPECT_EQ(NativeFormat::loadDirectory(dir.path / "alias.zelksheet"), parts);

    // A wrapper's files are read up to seven folders deep; deeper ones and links are ignored.
    auto built = NativeFormat::build(wb).parts;
    auto rec = workbookRecord(built);
    std::string seven, eight;
    for (int i = 0; i < 7; ++i) seven += "d/";
    eight = seven + "d/";
    // Both files are listed as attachments, so the one that lies too deep counts as a missing part
    // and ends up in the damage list. An unlisted file would just be ignored.
    rec.attachments = {{"seven", seven + "f"}, {"eight", eight + "f"}};
    built["workbook.json"] = bytes(NS::encoder().encode(rec.toJSON()));
    built[seven + "f"] = bytes("7");
    built[eight + "f"] = bytes("8");
    reseal(built);
    FileWrapper w = FileWrapper::directory();
    for (const auto& [path, content] : built) {
        FileWrapper* at = &w;
        std::size_t start = 0;
        // Goes down one folder for each slash and creates those not yet there. What follows the
        // last slash is the file name, which is added below the loop.
        for (std::size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1) {
            std::string name = path.substr(start, slash - start);
            auto it = at->children.find(name);
            // The pointer has to refer to the child inside the tree, or what is added next would
            // be lost; hence the address of the returned reference or of the map entry, and no
            // copy.
            at = it == at->children.end() ? &at->addFileWrapper(FileWrapper::directory(name)) : &it->second;
        }
        at->addFileWrapper(FileWrapper::regularFile(path.substr(start), content));
    }
    w.addFileWrapper(FileWrapper::symbolicLink("link"));
    LoadResult r = NativeFormat::read(w);
    EXPECT_EQ(r.workbook->attachments.at("seven"), bytes("7"));
    EXPECT_FALSE(r.workbook->attachments.contains("eight"));
    EXPECT_EQ(damagedParts(r), std::vector<std::string>{eight + "f"});
}

TEST(NativePackage, OpeningReadsOnlyListedPartsWithinTheBudget) {
    TempDir dir;
    Workbook wb(std::vector<std::string>{"S"});
    wb.sheets[0]->cells().set(0, 0, Cell(Value::num(1)));
    auto write = [&](const fs::path& dest, const NativeFormat::Parts& parts) { NativeForms::writeFolder(dest, parts); };
    const Bytes large(600'000, 'x');
    LoadOptions small;
    // 512 KiB is 524,288 bytes, so the 600,000 bytes of the large part exceed the budget by
    // themselves.
    small.budget.maxEstimatedBytes = 512 * 1024;

    // A large file that neither the manifest nor the workbook record lists is not read, so it does not count.
    auto parts = NativeFormat::build(wb).parts;
    write(dir.path / "unlisted.zelksheet", parts);
    std::ofstream(dir.path / "unlisted.zelksheet" / "stray.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(large.data()), static_cast<std::streamsize>(large.size()));
    LoadResult r = NativeFormat::read(dir.path / "unlisted.zelksheet", small);
    EXPECT_EQ(r.workbook->sheets[0]->cell(0, 0)->value, Value::num(1));
    EXPECT_FALSE(r.saveInPlaceHazard);
    // The same in the file form: the archive is larger than the budget, but the entry is never read.
    auto withStray = parts;
    // No reseal follows, so neither the manifest nor the workbook record knows of this entry.
    withStray["attachments/stray.bin"] = large;
    NativeForms::writeFile(dir.path / "unlisted-file.zelksheet", withStray);
    // Once with the format given and once left for the reader to detect; neither way may count the
    // unread entry or report it.
    for (const std::optional<FileFormat> format :
         {std::optional(FileFormat::zelksheet), std::optional<FileFormat>()}) {
        r = WorkbookReader::load(dir.path / "unlisted-file.zelksheet", format, small);
        EXPECT_EQ(r.workbook->sheets[0]->cell(0, 0)->value, Value::num(1));
        EXPECT_TRUE(r.issues.empty());
        EXPECT_FALSE(r.saveInPlaceHazard);
        EXPECT_TRUE(r.workbook->attachments.empty());
    }

    // A listed part beyond the budget is refused before it is read.
    parts["preview.png"] = large;
    // Now the manifest lists the same bytes, and that alone turns them from ignored into refused.
    reseal(parts);
    write(dir.path / "listed.zelksheet", parts);
    // The file form counts the sizes its entries declare: the same refusal, before anything is inflated.
    NativeForms::writeFile(dir.path / "listed-file.zelksheet", parts);
    // A part that deflates well is counted by the size it declares, not by what the file holds.
    auto m = NS::Manifest::fromJSON(NS::parse(text(parts.at("manifest.json"))));
    // The writer stores a PNG without compression but deflates JSON, so under this name 600,000
    // equal bytes shrink to very little in the archive. The size to be counted is the declared
    // one.
    m.parts["preview.json"] = NativeFormat::partInfo(large);
    NativeForms::writeFile(dir.path / "compressed.zelksheet",
                           NativeForms::fileBytes({{"manifest.json", bytes(NS::encoder().encode(m.toJSON()))},
                                                   {"workbook.json", parts.at("workbook.json")},
                                                   {"preview.json", large}}));
    // The message gives sizes in whole megabytes, which is why a budget of 512 KiB and a part of
    // 600,000 bytes both read as 1 MB.
    const struct {
        const char* name;
        std::string message;
    } refusals[] = {
        {"listed.zelksheet", "The document package needs more than 1 MB of memory to read its parts "
                             "(\u201Cpreview.png\u201D is 1 MB). It was not opened."},
        {"compressed.zelksheet", "The document package needs more than 1 MB of memory to read its parts "
                                 "(\u201Cpreview.json\u201D is 1 MB). It was not opened."},
        {"listed-file.zelksheet", "The document package needs more than 1 MB of memory to read its parts "
                                  "(\u201Cpreview.png\u201D is 1 MB). It was not opened."},
    };
    for (const auto& c : refusals) {
        try {
            NativeFormat::read(dir.path / c.name, small);
            ADD_FAILURE() << c.name << ": a part larger than the budget was read";
        } catch (const DiduzIOError& e) {
            EXPECT_EQ(e.limit(), LoadLimit::memory) << c.name;
            EXPECT_EQ(e.message(), c.message) << c.name;
        }
        // With the default budget the same packages open, so the limit stopped them and not their
        // content. The compressed one even lacks its sheet parts, which the default read
        // tolerates.
        EXPECT_NO_THROW(NativeFormat::read(dir.path / c.name)) << c.name;
    }
}

TEST(NativePackage, WorkbookReaderAndWriterDispatch) {
    TempDir dir;
    Workbook wb(std::vector<std::string>{"S"});
    try {
        // The native format goes through save with a destination path; asking for one block of
        // data is refused with an error that names the format.
        WorkbookWriter::data(wb, FileFormat::zelksheet);
        ADD_FAILURE();
    } catch (const DiduzIOError& e) {
        EXPECT_EQ(e.errorDescription(),
                  "Zelk Vedur document cannot be serialised to a single block of data.");
    }
    fs::path dest = dir.path / "D.zelksheet";
    WorkbookWriter::save(wb, dest, FileFormat::zelksheet);
    LoadResult r = WorkbookReader::load(dest, std::nullopt);
    EXPECT_EQ(r.format, FileFormat::zelksheet);
    EXPECT_TRUE(r.canSaveInPlace());
}

TEST(NativePackage, ManyChunksDecodeInOrder) {
    // More chunks than one decoding window holds; one damaged chunk in the second window.
    auto wb = std::make_shared<Workbook>(std::vector<std::string>{"Big"});
    auto& cells = wb->sheets[0]->cells();
    // Values alternate between columns 0 and 1, and the million cells fill 20 chunks of 50,000.
    for (std::int64_t r = 0; r < 1'000'000; ++r)
        cells.set(r, r % 2, Cell(Value::num(static_cast<double>(r))));
    auto parts = NativeFormat::build(*wb).parts;
    Bytes& part = parts["sheets/1.cells"];
    auto u32 = [&](std::size_t at) {
        // Little-endian. Each byte is widened to 32 unsigned bits before the shift, since a byte
        // of 0x80 or more shifted by 24 would not fit a signed int.
        return std::uint32_t(part[at]) | std::uint32_t(part[at + 1]) << 8 |
               std::uint32_t(part[at + 2]) << 16 | std::uint32_t(part[at + 3]) << 24;
    };
    // The number of chunks stands at offset 16, and the first chunk starts right after it, at 20.
    ASSERT_EQ(u32(16), 20u);
    std::size_t at = 20;
    // A chunk is a 16-byte header followed by its payload, whose length stands at offset 4 of the
    // header. Skipping 17 of them, 0 to 16, leads to chunk 17.
    for (int i = 0; i < 17; ++i) at += 16 + u32(at + 4);
    // The header's offset 8 holds the number of cells in the chunk, which is how many the read has
    // to lose.
    std::uint32_t damagedCells = u32(at + 8);
    // Flips a byte in the middle of the payload. The header with its length stays intact, so the
    // reader can still find the start of chunk 18.
    part[at + 16 + u32(at + 4) / 2] ^= 0xFF;
    // With the old digest the strict read would stop at the checksum and not get as far as naming
    // the chunk.
    reseal(parts);

    LoadResult r = NativeFormat::read(parts);
    const auto& store = r.workbook->sheets[0]->cells();
    EXPECT_EQ(store.count(), 1'000'000 - static_cast<std::int64_t>(damagedCells));
    // Row 999,999 is odd, so its value lies in column 1. It belongs to the end of the data, which
    // shows that decoding went on past the damaged chunk.
    EXPECT_EQ(store.cell(999'999, 1)->value, Value::num(999'999));
    ASSERT_TRUE(findIssue(r, "Integrity"));
    EXPECT_NE(findIssue(r, "Integrity")->detail.find("(chunk 17: "), std::string::npos);
    auto e = readError(parts, strict());
    EXPECT_EQ(e.part(), "sheets/1.cells");
    EXPECT_EQ(e.text().rfind("chunk 17 ", 0), 0u) << e.text();
}
