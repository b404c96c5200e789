#pragma once

// Tiny test models installed through the model store, as a download would leave them: the runner's
// tiny GGUF written into the store's staging folder, its card and manifest hashes, then install.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "LocalModelRuntime/FileHasher.hpp"
#include "LocalModelRuntime/ModelStore.hpp"
#include "TinyModel.hpp"

namespace LocalModelRuntimeTest {

inline const std::string tinyRevision = "0123456789abcdef0123456789abcdef01234567";

// A verified llama card with one weights file, sized and hashed from `gguf` when it exists.
inline LocalModelRuntime::LocalModelCard tinyCard(const std::string& id, const std::filesystem::path& gguf = {}) {
    LocalModelRuntime::LocalModelCard c;
    c.id = id;
    c.displayName = id;
    c.revision = tinyRevision;
    c.architecture = "llama";
    c.contextLength = 4096;
    c.sheet.verification = LocalModelRuntime::VerificationLevel::divodiziDiDezav;
    std::error_code ec;
    if (std::filesystem::exists(gguf, ec)) {
        const auto size = static_cast<std::int64_t>(std::filesystem::file_size(gguf));
        c.files = {{"model.gguf", size, LocalModelRuntime::FileHasher::sha256(gguf), std::nullopt}};
        c.totalBytes = size;
    }
    return c;
}

// `context` is the model's trained context, in its file and on its card; `chatTemplate` replaces the
// tiny model's own ("" for none).
inline LocalModelRuntime::InstalledModel installTiny(const LocalModelRuntime::ModelStore& store,
                                                     const std::string& id, std::uint32_t seed = 7,
                                                     std::uint32_t context = 4096,
                                                     std::optional<std::string> chatTemplate = std::nullopt) {
    store.prepare();
    const auto staging = store.stagingDirectory(tinyCard(id));
    MLXRunner::TinyModel::Options options;
    options.seed = seed;
    options.contextLength = context;
    options.chatTemplate = std::move(chatTemplate);
    MLXRunner::TinyModel::write(staging, options);
    auto card = tinyCard(id, staging / "model.gguf");
    card.contextLength = context;
    return store.install(card, staging, {{"model.gguf", *card.files[0].sha256}},
                         std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace LocalModelRuntimeTest
