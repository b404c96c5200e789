// The package file: one ZIP archive of the package tree, read with the same checks as the package folder,
// which still opens and is replaced by the file on the next save.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DiduzIO/DiduzIOError.hpp"
#include "DiduzIO/FormatRegistration.hpp"
#include "DiduzIO/Native/NativeFormat.hpp"
#include "DiduzIO/Native/NativeSchema.hpp"
#include "DiduzIO/Support/WorkbookDiff.hpp"
#include "DiduzIO/WorkbookReader.hpp"
#include "DiduzIO/WorkbookWriter.hpp"
#include "DiduzIO/Zip/ZipArchive.hpp"
#include "DiduzIO/Zip/ZipWriter.hpp"
#include "NativeForms.hpp"
#include "TestSupport/TempDir.hpp"

using namespace DiduzCore;
using namespace DiduzIO;
namespace fs = std::filesystem;
namespace NS = DiduzIO::NativeSchema;
using Bytes = std::vector<std::uint8_t>;
using NativeForms::bytes;

namespace {

struct TempDir : TestSupport::TempDir {
    TempDir() : TestSupport::TempDir("zelk-native-file") {}
};

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
}

Bytes contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

LoadOptions strict() {
    LoadOptions o;
    o.strictIntegrity = true;
    return o;
}

std::vector<std::string> damagedParts(const LoadResult& r) {
    if (!r.saveInPlaceHazard) return {};
    auto* d = std::get_if<SaveInPlaceHazard::Damaged>(&r.saveInPlaceHazard->payload);
    return d ? d->parts : std::vector<std::string>{};
}

std::optional<DiduzIOError> readFailure(const fs::path& file, const LoadOptions& options) {
    try {
        NativeFormat::read(file, options);
    } catch (const DiduzIOError& e) {
        return e;
    }
    return std::nullopt;
}

// A full dump of a workbook: every part the package writer makes of it, the manifest reduced to its
// part records (its dates are those of the save).
NativeFormat::Parts dump(const Workbook& wb, const PreservedParts* preserved) {
    NativeFormat::Parts parts = NativeFormat::build(wb, {}, preserved).parts;
    auto manifest = NS::Manifest::fromJSON(
        NS::parse(std::string(parts.at("manifest.json").begin(), parts.at("manifest.json").end())));
    std::string records;
    for (const auto& [path, info] : manifest.parts) records += path + " " + info.sha256 + " " + std::to_string(info.size) + "\n";
    parts["manifest.json"] = bytes(records);
    return parts;
}

// Offset `at` of the file, changed.
Bytes flipped(Bytes file, std::size_t at) {
    file.at(at) ^= 0x5A;
    return file;
}

// Where the data of the entry begins in a file written by the package writer (no extra fields).
std::size_t dataOffset(const Bytes& file, const std::string& name) {
    const ZipArchive archive{Bytes(file)};
    const ZipEntry entry = *archive.entry(name);
    return static_cast<std::size_t>(entry.localHeaderOffset) + 30 + name.size();
}

}  // namespace

// Every test workbook reads back from the file exactly as from the folder of the same parts, and both
// give back the workbook that was saved.
TEST(NativeFile, FileAndFolderFormsHoldTheSameWorkbook) {
    registerFileFormats();
    struct Case {
        std::string name;
        WorkbookPtr workbook;
        std::optional<PreservedParts> preserved;
    };
    std::vector<Case> cases = {
        {"rich", NativeForms::richWorkbook(), std::nullopt},
        {"rich with preserved content", NativeForms::richWorkbook(), NativeForms::fullPreserved()},
        {"one empty sheet", std::make_shared<Workbook>(std::vector<std::string>{"S"}), std::nullopt},
    };
    const fs::path fixtures(ZELK_TEST_FIXTURES);
    for (const char* file : {"xlsx/source.xlsx", "xlsx/libreoffice.xlsx", "xlsx/gnumeric.xlsx", "ods/peer-values.ods",
                             "ods/gnumeric-values.ods", "ods/peer-functions.ods"}) {
        LoadResult loaded = WorkbookReader::load(fixtures / file, std::nullopt);
        cases.push_back({file, loaded.workbook, loaded.preserved});
    }
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PreservedParts* preserved = c.preserved ? &*c.preserved : nullptr;
        const fs::path folder = dir.path / "folder.zelksheet", file = dir.path / "file.zelksheet";
        fs::remove_all(folder);
        NativeForms::writeFolder(folder, NativeFormat::build(*c.workbook, {}, preserved).parts);
        NativeFormat::write(*c.workbook, file, {}, preserved);
        ASSERT_TRUE(fs::is_regular_file(file));

        LoadResult fromFolder = NativeFormat::read(folder, strict());
        LoadResult fromFile = WorkbookReader::load(file, std::nullopt, strict());
        EXPECT_EQ(fromFile.format, FileFormat::zelksheet);
        EXPECT_TRUE(fromFile.canSaveInPlace());
        EXPECT_EQ(fromFile.issues, fromFolder.issues);
        EXPECT_EQ(fromFile.preserved, fromFolder.preserved);
        const auto a = dump(*fromFile.workbook, fromFile.preserved ? &*fromFile.preserved : nullptr);
        const auto b = dump(*fromFolder.workbook, fromFolder.preserved ? &*fromFolder.preserved : nullptr);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a, dump(*c.workbook, preserved));
        EXPECT_TRUE(WorkbookDiff::differences(*fromFile.workbook, *c.workbook, WorkbookCompareOptions::exact()).empty());
    }
}

// A folder that an earlier version saved opens in place; saving it replaces the folder by the file,
// which holds the same workbook, and nothing else is left beside it.
TEST(NativeFile, FolderSavedEarlierOpensAndIsSavedAsOneFile) {
    TempDir dir;
    auto wb = NativeForms::richWorkbook();
    const fs::path dest = dir.path / "Budget.zelksheet";
    NativeForms::writeFolder(dest, NativeFormat::build(*wb).parts);
    // A link inside the old folder: replacing the folder removes the link, never what it points to.
    std::ofstream(dir.path / "outside.txt") << "keep";
    fs::create_symlink(dir.path / "outside.txt", dest / "link.txt");

    ASSERT_EQ(FileFormats::detect(dest), FileFormat::zelksheet);
    LoadResult opened = WorkbookReader::load(dest, std::nullopt);
    EXPECT_TRUE(opened.canSaveInPlace());
    WorkbookWriter::save(*opened.workbook, dest, FileFormat::zelksheet);

    ASSERT_TRUE(fs::is_regular_file(dest));
    EXPECT_EQ(namesIn(dir.path), (std::set<std::string>{"Budget.zelksheet", "outside.txt"}));
    EXPECT_EQ(contents(dir.path / "outside.txt"), bytes("keep"));
    EXPECT_TRUE(NativeFormat::hasArchiveSignature(contents(dest)));
    LoadResult again = WorkbookReader::load(dest, std::nullopt, strict());
    EXPECT_TRUE(WorkbookDiff::differences(*again.workbook, *wb, WorkbookCompareOptions::exact()).empty());
    EXPECT_TRUE(NativeFormat::verify(dest).empty());
}

// Damage inside a package file is found as it is in a folder: part by part where the archive still
// reads, and a refusal of the whole file, with no workbook, where the ZIP reader refuses the archive.
TEST(NativeFile, DamagedFiles) {
    TempDir dir;
    auto wb = NativeForms::richWorkbook();
    const NativeFormat::Parts parts = NativeFormat::build(*wb).parts;
    const Bytes good = NativeForms::fileBytes(parts);

    // Damage that the folder form can hold too: the same issues, damaged parts, workbook and strict error.
    struct PartCase {
        const char* what;
        std::function<Bytes()> file;                       // the damaged package file
        std::function<NativeFormat::Parts()> folder;       // the same damage as a folder
    };
    const std::size_t cellsAt = dataOffset(good, "sheets/1.cells");
    const std::vector<PartCase> partCases = {
        {"a byte of a stored part changed (its CRC-32 fails too)", [&] { return flipped(good, cellsAt + 20); },
         [&] {
             auto p = parts;
             p["sheets/1.cells"][20] ^= 0x5A;
             return p;
         }},
        {"a part's digest wrong in the manifest",
         [&] {
             auto p = parts;
             auto m = NS::Manifest::fromJSON(NS::parse(std::string(p["manifest.json"].begin(), p["manifest.json"].end())));
             m.parts["sheets/2.meta.json"].sha256 = std::string(64, '0');
             p["manifest.json"] = bytes(NS::encoder().encode(m.toJSON()));
             return NativeForms::fileBytes(p);
         },
         [&] {
             auto p = parts;
             auto m = NS::Manifest::fromJSON(NS::parse(std::string(p["manifest.json"].begin(), p["manifest.json"].end())));
             m.parts["sheets/2.meta.json"].sha256 = std::string(64, '0');
             p["manifest.json"] = bytes(NS::encoder().encode(m.toJSON()));
             return p;
         }},
        {"a listed part missing",
         [&] {
             auto p = parts;
             p.erase("sheets/7.cells");
             return NativeForms::fileBytes(p);
         },
         [&] {
             auto p = parts;
             p.erase("sheets/7.cells");
             return p;
         }},
        {"a part truncated",
         [&] {
             auto p = parts;
             p["sheets/1.cells"].resize(p["sheets/1.cells"].size() - 9);
             return NativeForms::fileBytes(p);
         },
         [&] {
             auto p = parts;
             p["sheets/1.cells"].resize(p["sheets/1.cells"].size() - 9);
             return p;
         }},
    };
    for (const PartCase& c : partCases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path / "damaged.zelksheet", folder = dir.path / "damaged-folder.zelksheet";
        NativeForms::writeFile(file, c.file());
        fs::remove_all(folder);
        NativeForms::writeFolder(folder, c.folder());
        LoadResult fromFile = NativeFormat::read(file), fromFolder = NativeFormat::read(folder);
        EXPECT_FALSE(damagedParts(fromFile).empty()) << "a damaged file opens as a recovered copy";
        EXPECT_EQ(damagedParts(fromFile), damagedParts(fromFolder));
        EXPECT_EQ(fromFile.issues, fromFolder.issues);
        EXPECT_TRUE(WorkbookDiff::differences(*fromFile.workbook, *fromFolder.workbook, WorkbookCompareOptions::exact()).empty());
        const auto strictFile = readFailure(file, strict()), strictFolder = readFailure(folder, strict());
        ASSERT_TRUE(strictFile && strictFolder);
        EXPECT_EQ(strictFile->part(), strictFolder->part());
        EXPECT_EQ(strictFile->text(), strictFolder->text());
    }

    // Damage to the archive itself: the file is refused in both modes, with the reason.
    Bytes bomb;
    {
        ZipWriter zip;
        zip.add("mimetype", NativeFormat::mimeType, false);
        zip.add("manifest.json", std::string_view("{}"));
        zip.add("sheets/1.cells", Bytes(std::size_t{64} << 20, 0));  // 64 MiB of zeros in a few KiB
        bomb = zip.finish();
    }
    // A name that climbs out of the package, written as "xx/…" and then changed where it is stored.
    Bytes climbing;
    {
        auto p = parts;
        p["xx/1.cells"] = p["sheets/1.cells"];
        climbing = NativeForms::fileBytes(p);
        const std::string from = "xx/1.cells", to = "../1.cells";
        for (auto it = climbing.begin(); (it = std::search(it, climbing.end(), from.begin(), from.end())) != climbing.end();)
            it = std::copy(to.begin(), to.end(), it);
    }
    struct WholeCase {
        const char* what;
        Bytes file;
        DiduzIOError::Kind kind;
        std::string part;  // of a corrupted file
    };
    const std::vector<WholeCase> wholeCases = {
        {"truncated", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2)),
         DiduzIOError::Kind::corrupted, "zip"},
        {"its last byte cut", Bytes(good.begin(), good.end() - 1), DiduzIOError::Kind::corrupted, "zip"},
        {"a ZIP bomb", bomb, DiduzIOError::Kind::unsafeArchive, ""},
        {"an entry named with ..", climbing, DiduzIOError::Kind::unsafeArchive, ""},
        {"not a ZIP archive", bytes("{\"format\": \"zelksheet\"}"), DiduzIOError::Kind::corrupted, "refused.zelksheet"},
    };
    for (const WholeCase& c : wholeCases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir.path / "refused.zelksheet";
        NativeForms::writeFile(file, c.file);
        for (const LoadOptions& options : {LoadOptions{}, strict()}) {
            const auto e = readFailure(file, options);
            ASSERT_TRUE(e) << "a workbook was opened";
            EXPECT_EQ(e->kind(), c.kind) << e->message();
            if (c.kind == DiduzIOError::Kind::corrupted) {
                EXPECT_EQ(e->part(), c.part);
            }
        }
        // Through the workbook reader, as every surface opens a document.
        EXPECT_THROW(WorkbookReader::load(file, FileFormat::zelksheet), DiduzIOError);
    }
}

namespace {

// While it lives, files of this process may not grow past `limit` bytes, and a write past it fails with
// EFBIG instead of raising SIGXFSZ: a disk that fills up part-way through a save. (The limit is the
// process's own rather than a child's, since a forked child would have no threads for the encoder's pool.)
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit r{limit, old_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, previous_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit old_{};
    sighandler_t previous_ = SIG_DFL;
};

bool failsUnderFileSizeLimit(rlim_t limit, const std::function<void()>& body) {
    FileSizeLimit scope(limit);
    try {
        body();
    } catch (const DiduzIOError& e) {
        return e.kind() == DiduzIOError::Kind::writeFailed;
    }
    return false;
}

}  // namespace

// A save that fails at any write of the new file, or just before it replaces the old document, leaves
// the old document as it was, in either form, and no temporary beside it.
TEST(NativeFile, FailedSavesLeaveTheOldDocument) {
    TempDir dir;
    auto old = NativeForms::richWorkbook();
    // Large enough for the archive to be written in several runs (the cell part is one of its own).
    Workbook replacement(std::vector<std::string>{"New"});
    for (std::int64_t r = 0; r < 60'000; ++r)
        replacement.sheets[0]->cells().set(r, 0, Cell(Value::num(static_cast<double>(r) * 1.37)));
    const auto runs = NativeFormat::archive(NativeFormat::build(replacement).parts, std::chrono::system_clock::now());
    ASSERT_GT(runs.size(), 2u);
    // A limit inside every run, so that each of the writes fails in turn, and one at the very start. (Not at
    // the very end: the save's own manifest may differ from this one by a few bytes of its time stamps.)
    std::vector<rlim_t> limits = {0};
    std::uint64_t offset = 0;
    for (const auto& run : runs) {
        limits.push_back(offset + run.size() / 2);
        offset += run.size();
    }

    const fs::path dest = dir.path / "Budget.zelksheet";
    for (bool oldIsFolder : {false, true}) {
        SCOPED_TRACE(oldIsFolder ? "over a folder" : "over a file");
        fs::remove_all(dest);
        if (oldIsFolder) NativeForms::writeFolder(dest, NativeFormat::build(*old).parts);
        else NativeFormat::write(*old, dest);
        const NativeFormat::Parts before = NativeFormat::loadParts(dest);
        for (rlim_t limit : limits) {
            EXPECT_TRUE(failsUnderFileSizeLimit(limit, [&] { NativeFormat::write(replacement, dest); })) << limit;
            EXPECT_EQ(fs::is_directory(dest), oldIsFolder) << limit;
            EXPECT_EQ(NativeFormat::loadParts(dest), before) << limit;
            EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"Budget.zelksheet"}) << limit;
        }
        // The last moment: the file is complete and flushed, the old document not yet touched.
        EXPECT_THROW(NativeFormat::write(replacement, dest, {}, nullptr, [] { throw std::runtime_error("stop"); }),
                     DiduzIOError);
        EXPECT_EQ(NativeFormat::loadParts(dest), before);
        EXPECT_EQ(namesIn(dir.path), std::set<std::string>{"Budget.zelksheet"});
        // Without a failure the same save replaces it.
        NativeFormat::write(replacement, dest);
        EXPECT_EQ(NativeFormat::read(dest).workbook->sheets[0]->cells().count(), 60'000);
    }
}
