// The model store on a folder of the test's own: install, replace, removal, what never counts as a
// model, and verification of files against the manifest and the card.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "LocalModelRuntime/FileHasher.hpp"
#include "LocalModelRuntime/ModelStore.hpp"
#include "Platform/Crypto.hpp"

namespace {

namespace fs = std::filesystem;
using namespace LocalModelRuntime;

// A fixed time, 2027-01-15T08:00:00Z, so that the manifest text is predictable; WhatIsNeverAModel
// edits that very string.
const std::chrono::sys_seconds when{std::chrono::seconds(1'800'000'000)};

struct StoreTest : ::testing::Test {
    fs::path root = fs::temp_directory_path() / ("zelk-store-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder does not exist yet: SetUp removes without creating, so a test starts before the
    // store has made anything. root has to be declared first because this path is built from it.
    ModelStore store{root / "Models"};
    void SetUp() override { fs::remove_all(root); }
    void TearDown() override { fs::remove_all(root); }

    static void write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        // The temporary stream closes with the statement, so the bytes are on disk when the caller
        // hashes or installs the file.
        std::ofstream(file, std::ios::binary) << text;
    }
    static LocalModelCard card(const std::string& id, const std::string& revision, const std::string& content) {
        LocalModelCard c;
        c.id = id;
        c.revision = revision;
        // The card carries no hashes of its own, which leaves the ones handed to install as the
        // means of verifying the file later.
        c.files = {{"model.gguf", static_cast<std::int64_t>(content.size()), std::nullopt, std::nullopt}};
        c.totalBytes = static_cast<std::int64_t>(content.size());
        return c;
    }
    // Stages and installs one file whose text is `content`.
    InstalledModel install(const std::string& id, const std::string& revision, const std::string& content) {
        const auto c = card(id, revision, content);
        store.prepare();
        const fs::path staging = store.stagingDirectory(c);
        write(staging / "model.gguf", content);
        // The hash is computed while the file is still in staging, because install moves that
        // folder away.
        return store.install(c, staging, {{"model.gguf", FileHasher::sha256(staging / "model.gguf")}}, when);
    }
};

TEST_F(StoreTest, InstallReplaceAndRemove) {
    EXPECT_TRUE(store.installed().empty());
    EXPECT_EQ(store.installedBytes(), 0);
    EXPECT_TRUE(store.freeDiskBytes().has_value());  // measured on the parent before the root exists

    install("b-model", "0123456789abcdef", "first");
    // Belongs to the first revision only. A replacement that merged folders instead of swapping
    // them would leave it behind.
    write(store.directory("b-model") / "old-only.bin", "x");
    const auto m = install("b-model", "fedcba9876543210", "second revision");
    install("a-model", "abc", "tiny");  // a revision shorter than 8 characters
    EXPECT_EQ(m.directory, store.directory("b-model"));

    // The replacement holds exactly the new files; the staging folders are gone.
    EXPECT_EQ(relativeFiles(store.directory("b-model")), (std::vector<std::string>{"manifest.json", "model.gguf"}));
    // A staging folder is named after the id and the first eight characters of the revision, which
    // is why the three-character "abc" is worth installing.
    EXPECT_FALSE(fs::exists(root / "Models" / ".staging" / "b-model-fedcba98"));
    const auto all = store.installed();
    ASSERT_EQ(all.size(), 2u);
    // Models are listed by id, not by date of installation: a-model was installed last.
    EXPECT_EQ(all[0].id, "a-model");
    // What is read back from the manifest equals what install returned, the time included.
    EXPECT_EQ(all[1], m);
    EXPECT_EQ(all[1].revision, "fedcba9876543210");
    // "tiny" has 4 bytes and "second revision" has 15; the manifests do not count.
    EXPECT_EQ(store.installedBytes(), 4 + 15);
    EXPECT_TRUE(fs::exists(root / "Models" / "CACHEDIR.TAG"));
    struct stat st {};
    ::stat((store.directory("b-model") / "manifest.json").c_str(), &st);
    // The mask removes the file type bits and leaves the permissions: the manifest and the root
    // are open to their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::stat(store.root().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // What is on disk is measured as read: a file removed by hand no longer counts.
    EXPECT_EQ(m.bytesOnDisk, 15);
    EXPECT_EQ(m.missingFiles, 0u);
    fs::remove(store.directory("b-model") / "model.gguf");
    // Read again from disk, since m is a snapshot taken at installation.
    const auto gone = store.installedModel("b-model");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->bytesOnDisk, 0);
    EXPECT_EQ(gone->missingFiles, 1u);
    EXPECT_EQ(gone->sizeBytes, 15) << "the card's size stays what was installed";

    store.uninstall("b-model");
    EXPECT_FALSE(store.installedModel("b-model"));
    // Removal passes through .trash, which must be left empty afterwards.
    EXPECT_TRUE(fs::is_empty(root / "Models" / ".trash"));
}

TEST_F(StoreTest, FailedMoveKeepsTheStagingFolderAndTheInstalledModel) {
    install("m", "11111111", "old");
    // A staging folder on another file system cannot be renamed into place.
    const fs::path staging = fs::path("/dev/shm") / ("zelk-staging-" + std::to_string(::getpid()));
    write(staging / "model.gguf", "new");
    try {
        // rename cannot cross file systems, so the last step fails after the manifest has been
        // written. This needs /dev/shm to be a different file system from the temporary folder.
        store.install(card("m", "22222222", "new"), staging, {}, when);
        // Records the failure without leaving the test, so the clean-up at the end still runs.
        ADD_FAILURE() << "installed across file systems";
    } catch (const ModelStoreError& e) {
        EXPECT_EQ(e.kind(), ModelStoreError::Kind::io);
        EXPECT_TRUE(std::string(e.what()).starts_with("\u201cm\u201d could not be installed: "));
    }
    // The staged files survive together with their manifest, so the failure does not cost the
    // download.
    EXPECT_TRUE(fs::exists(staging / "manifest.json"));
    EXPECT_EQ(store.installedModel("m")->revision, "11111111");
    // Lies outside root, where TearDown does not reach.
    fs::remove_all(staging);
}

TEST_F(StoreTest, WhatIsNeverAModel) {
    install("good", "1", "g");
    // A valid manifest serves as the base, so each variant below differs from it in one place.
    const std::string manifest = encodeManifest(*store.installedModel("good"));
    auto variant = [&](const std::string& from, const std::string& to) {
        std::string s = manifest;
        // If the text to replace is absent, find returns npos and replace throws, so a change in
        // the manifest format cannot go unnoticed.
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const struct {
        const char* folder;
        std::string manifest;
    } cases[] = {
        {".hidden", manifest},
        {"other-id", manifest},  // names "good"
        {"broken", "{not json"},
        {"fraction", variant("2027-01-15T08:00:00Z", "2027-01-15T08:00:00.5Z")},
        {"nosize", variant("\"sizeBytes\"", "\"sizeBytesX\"")},
    };
    for (const auto& c : cases) write(root / "Models" / c.folder / "manifest.json", c.manifest);
    // A plain file among the model folders is passed over.
    write(root / "Models" / "stray-file", "x");
    const auto all = store.installed();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].id, "good");
    // The manifest in that folder names "good", and a model counts only under the id its manifest
    // gives.
    EXPECT_FALSE(store.installedModel("other-id"));
    // Looking up an id that is a path finds nothing and does not throw, whereas uninstall below
    // refuses such ids with an error.
    EXPECT_FALSE(store.installedModel("../good"));
    // Nothing that was there is deleted by looking.
    for (const auto& c : cases) EXPECT_TRUE(fs::exists(root / "Models" / c.folder / "manifest.json")) << c.folder;

    // An empty id joined to the root would name the root itself, and .trash is the store's own
    // folder, so the id must be refused before a path is built from it.
    for (const char* unsafe : {"../a", "", ".trash", "a/b"}) {
        try {
            store.uninstall(unsafe);
            ADD_FAILURE() << unsafe;
        } catch (const ModelStoreError& e) {
            EXPECT_EQ(e.kind(), ModelStoreError::Kind::unsafeID) << unsafe;
        }
    }
    try {
        store.uninstall("absent");
        ADD_FAILURE();
    } catch (const ModelStoreError& e) {
        // A well-formed id that is not installed gets its own message instead of the unsafeID
        // error.
        EXPECT_EQ(std::string(e.what()), "\u201c" "absent" "\u201d is not installed.");
    }
}

TEST_F(StoreTest, RemovalNeverFollowsALinkOutOfTheModel) {
    install("m", "1", "weights");
    const fs::path outside = root / "outside";
    write(outside / "precious.txt", "keep");
    // The link sits inside the model's folder, where a recursive delete that followed it would
    // empty the folder outside.
    fs::create_directory_symlink(outside, store.directory("m") / "link");
    const auto v = verifyModel(store.installedModel("m")->card, store.installedModel("m")->fileHashes, store.directory("m"));
    EXPECT_TRUE(v.isIntact());  // the link is neither a file of the model nor walked into
    store.uninstall("m");
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

TEST_F(StoreTest, HashesMatchKnownDigests) {
    write(root / "hello", "hello\n");
    write(root / "empty", "");
    EXPECT_EQ(FileHasher::sha256(root / "hello"), "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03");
    // Git hashes the header "blob 6" and a zero byte ahead of the contents, so this differs from a
    // plain SHA-1 of the file.
    EXPECT_EQ(FileHasher::gitBlobSHA1(root / "hello"), "ce013625030ba8dba906f756967f9e9ca394464a");
    // An empty file still has the header "blob 0", which gives git's well-known id of the empty
    // blob.
    EXPECT_EQ(FileHasher::gitBlobSHA1(root / "empty"), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
    // A file spanning several 4 MiB reads hashes as one.
    const std::string big(FileHasher::chunkBytes * 2 + 3, 'z');
    // Two full chunks and 3 bytes more, 8388611 in all, so the hasher has to handle both chunk
    // boundaries and a short last read.
    write(root / "big", big);
    Platform::Digest d(Platform::Digest::Algorithm::sha256);
    EXPECT_EQ(FileHasher::sha256(root / "big"), d.update(big).finishHex());
    fs::create_symlink(root / "hello", root / "link");
    // The target exists and is readable; the link itself is refused.
    EXPECT_THROW(FileHasher::sha256(root / "link"), std::system_error);
}

TEST_F(StoreTest, VerificationFindsMissingDamagedAndStrayFiles) {
    const fs::path folder = root / "folder";
    write(folder / "a.gguf", "hello\n");        // checked by the manifest's SHA-256
    write(folder / "b.json", "hello\n");        // by the card's git blob id
    write(folder / "c.txt", "hellO\n");         // damaged
    write(folder / "d.txt", "short");           // wrong size
    write(folder / "e.txt", "hello\n");         // nothing to compare with
    write(folder / "sub" / "stray.bin", "x");
    // The store's own manifest is not listed in the card, yet it must not be reported as
    // unexpected.
    write(folder / "manifest.json", "{}");
    // Leads to a file with the right size and contents, but still counts as missing because the
    // model does not hold the file itself.
    fs::create_symlink(folder / "a.gguf", folder / "f.gguf");  // a link in a card file's place
    LocalModelCard c;
    c.id = "m";
    c.files = {{"a.gguf", 6, std::nullopt, std::nullopt},
               {"b.json", 6, std::nullopt, "ce013625030ba8dba906f756967f9e9ca394464a"},
               {"c.txt", 6, "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03", std::nullopt},
               {"d.txt", 6, std::nullopt, std::nullopt},
               {"e.txt", 6, std::nullopt, std::nullopt},
               {"f.gguf", 6, std::nullopt, std::nullopt},
               {"g.gguf", 6, std::nullopt, std::nullopt}};
    // Gives a hash for a.gguf alone; the other files depend on what the card says about them.
    const auto v = verifyModel(c, {{"a.gguf", FileHasher::sha256(folder / "a.gguf")}}, folder);
    EXPECT_EQ(v.missing, (std::vector<std::string>{"f.gguf", "g.gguf"}));
    // c.txt has the right length and fails on its hash, d.txt has 5 bytes instead of 6, and e.txt
    // has the right size but no hash, so it cannot be confirmed and counts as corrupted.
    EXPECT_EQ(v.corrupted, (std::vector<std::string>{"c.txt", "d.txt", "e.txt"}));
    EXPECT_EQ(v.unexpected, (std::vector<std::string>{"sub/stray.bin"}));
    // Joins missing and corrupted files; the stray file is left out, since downloading would not
    // cure it.
    EXPECT_EQ(v.needsDownload(), (std::vector<std::string>{"c.txt", "d.txt", "e.txt", "f.gguf", "g.gguf"}));
}

TEST(ModelPath, SafeIDsAndWeights) {
    const struct {
        std::string id;
        bool safe;
    } cases[] = {{"qwen-2.5_7b", true}, {"modèle", true}, {"", false}, {".x", false}, {"a/b", false},
                 {"a b", false},        {std::string(129, 'a'), false}, {std::string(128, 'a'), true}};
    // The length limit is inclusive: 128 characters pass and 129 do not.
    for (const auto& c : cases) EXPECT_EQ(ModelPath::isSafeID(c.id), c.safe) << c.id;
    LocalModelCard card;
    card.files = {{"m.GGUF", 10, {}, {}}, {"w.safetensors", 5, {}, {}}, {"config.json", 100, {}, {}}};
    // 10 + 5: the extension is matched without regard to case, and config.json is not counted as
    // weights.
    EXPECT_EQ(card.weightsBytes(), 15);
    // Adding this to the 15 bytes already counted would overflow a signed 64-bit integer.
    card.files.push_back({"huge.gguf", INT64_MAX, {}, {}});
    EXPECT_EQ(card.weightsBytes(), INT64_MAX);  // saturates
}

}  // namespace
