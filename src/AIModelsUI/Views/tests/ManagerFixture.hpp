/*
 * Gives a page test a fresh model manager model and the means to read the widgets drawn from it.
 * SetUp builds the services and then the model over them, and TearDown releases them in the
 * opposite order and deletes their folder. In between, a test sets the model's fields, builds a
 * page on the model and looks up widgets by object name or by text. The lookups first let pending
 * redraws and deletions run, so a plain widget pointer kept from an earlier lookup may be dangling
 * after the next one.
 */
#pragma once

// A model manager's model over a services root in test mode (empty folders, keys in memory, no helper
// started), whose fields the tests fill with made-up entries, downloads, hub results, benchmark results
// and usage reports; and the finders the page tests look their widgets up with. Results of the model's
// own work go to a queue that the tests never run, so nothing overwrites what they set.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "DiduzUI/Views/EmptyStateText.hpp"
#include "AIModelsUI/ModelManagerModel.hpp"
#include "DiduzAIHost/AIServices.hpp"
#include "DiduzUI/Views/tests/QtTestApp.hpp"

namespace AIModelsUITest {

// The queue is declared first and so destroyed last: the services and the model are both given its
// address.
struct ManagerFixture : ::testing::Test {
    Platform::MainQueue queue;
    std::shared_ptr<DiduzAIHost::AIServices> ai;
    std::shared_ptr<AIModelsUI::ModelManagerModel> model;
    std::filesystem::path folder;

    void SetUp() override {
        if (!QApplication::instance()) DiduzUITest::app();
        auto env = DiduzAIHost::AIEnvironment::app({"ZelkVedur", "-ZELKTesting", "YES"});
        // Read here because env is moved into the services two lines further down.
        folder = env.supportDirectory.parent_path();
        env.mainQueue = &queue;
        ai = DiduzAIHost::AIServices::make(std::move(env));
        AIModelsUI::ModelManagerModel::Options o;
        o.queue = &queue;
        o.timeZoneID = "UTC";
        model = AIModelsUI::ModelManagerModel::make(ai, AIModelsUI::ModelManagerTab::installed, o);
        // Without a reason set, the pages for local models are shown instead of the explanation,
        // whatever this machine can run.
        model->mlxUnavailableReason.set(std::nullopt);
    }
    // Also runs after a SetUp that skipped early, when model is null and folder is empty; hence
    // the two checks.
    void TearDown() override {
        if (model) model->close();
        model.reset();
        ai.reset();
        // With an error code, a file that cannot be deleted does not throw out of TearDown.
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    static LocalModelRuntime::ModelRegistryEntry entry(const std::string& id, const std::string& name, bool installed,
                                                  LocalModelRuntime::CompatibilityReport::Class fit =
                                                      LocalModelRuntime::CompatibilityReport::Class::compatible,
                                                  std::vector<LocalModelRuntime::ModelCategory> categories = {
                                                      LocalModelRuntime::ModelCategory::recommended}) {
        LocalModelRuntime::ModelRegistryEntry e;
        e.card.id = id;
        e.card.displayName = name;
        e.card.publisher = "Tiny Labs";
        e.card.family = "tiny";
        e.card.repo = "tiny-labs/" + id;
        e.card.revision = "0123456789abcdef";
        e.card.architecture = "llama";
        e.card.quantization = "Q4_K_M";
        e.card.parameterCount = 1'500'000'000;
        e.card.totalBytes = 980'000'000;
        e.card.contextLength = 32768;
        e.card.estimatedRuntimeMemoryBytes = 1'400'000'000;
        e.card.capabilities = {LocalModelRuntime::LocalCapability::text, LocalModelRuntime::LocalCapability::tools};
        e.card.licenseID = "apache-2.0";
        e.card.licenseURL = "https://www.apache.org/licenses/LICENSE-2.0";
        e.compatibility.modelID = id;
        e.compatibility.compatibility = fit;
        e.compatibility.headline = fit == LocalModelRuntime::CompatibilityReport::Class::unsupported ? "The runtime cannot load it."
                                                                                              : "Fits comfortably next to your workbooks.";
        e.categories = categories;
        // The installed copy takes its revision, card and size from the entry as it is now; a test
        // that changes e.card afterwards does not change the copy.
        if (installed) {
            LocalModelRuntime::InstalledModel copy;
            copy.id = id;
            copy.revision = e.card.revision;
            copy.card = e.card;
            copy.sizeBytes = e.card.totalBytes;
            copy.bytesOnDisk = e.card.totalBytes;  // every file in place, as the store reads it
            e.installed = copy;
            e.categories.push_back(LocalModelRuntime::ModelCategory::installed);
        }
        return e;
    }
    // The default byte counts make a download that is a quarter done: 250 of 1,000 million bytes,
    // shown as 25 %.
    static LocalModelRuntime::DownloadStatus download(const std::string& id, LocalModelRuntime::DownloadStatus::State::Kind kind,
                                                 std::int64_t done = 250'000'000, std::int64_t total = 1'000'000'000) {
        LocalModelRuntime::DownloadStatus s;
        s.id = id;
        s.state.kind = kind;
        s.bytesDone = done;
        s.bytesTotal = total;
        return s;
    }
};

// Lets the deferred redraws, shows and deletions run, so that only the widgets of the last redraw
// remain.
inline void settle() {
    // One round can post work for the next, such as a redraw that deletes old widgets. Outside a
    // running event loop processEvents leaves deleteLater objects alive, so their deletion events
    // are sent explicitly.
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

template <class W = QWidget>
W* named(QWidget* root, const QString& name) {
    settle();
    // Under a visible root, hidden matches are passed over; under a root that was never shown, the
    // first match counts.
    for (auto* w : root->findChildren<W*>(name))
        if (w->isVisibleTo(root) || !root->isVisible()) return w;
    return nullptr;
}

inline std::vector<QString> texts(QWidget* root) {
    settle();
    std::vector<QString> out;
    for (auto* l : root->findChildren<QLabel*>())
        if (l->isVisibleTo(root) || !root->isVisible()) out.push_back(l->text());
    for (auto* l : root->findChildren<DiduzUI::EmptyStateText*>())
        if (l->isVisibleTo(root) || !root->isVisible()) out.push_back(l->text());
    return out;
}

// Compares whole texts, so a part of a longer label does not match.
inline bool showsText(QWidget* root, const QString& text) {
    for (const auto& t : texts(root))
        if (t == text) return true;
    return false;
}

inline QAbstractButton* button(QWidget* root, const QString& text) {
    settle();
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text && (b->isVisibleTo(root) || !root->isVisible())) return b;
    return nullptr;
}

}  // namespace AIModelsUITest
