#pragma once

// The pieces that describe a local model on the manager's cards, and their texts:
//
// - `ModelFacts`: the fact rows of a card (architecture, parameters, quantization, download, memory,
//   context) and the titles of categories, download states, capabilities, compatibility classes, what a
//   verdict rests on and memory pressure levels.
// - `modelCardHeader`: the provider mark, the name, the publisher and the status badges (compatibility,
//   basis, loaded, default, update).
// - `factGrid`: label and value chips that wrap, in list order.
// - `localCapabilityRow`: chips of a model's capabilities; vision is always shown struck through (the
//   local runtime is text-only).
// - `recordedMeasurement`: one recorded speed measurement (speed, first token, peak memory, system).
// - `downloadProgressView`: a download's bar and its state, bytes and percent line.
//
// Pure presentation: they are given values and keep nothing. Model names, publishers and every other
// text from the registry are plain text. Main thread only (the widgets); the texts on any thread.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "LocalModelRuntime/DownloadStatus.hpp"
#include "LocalModelRuntime/LocalAIService.hpp"
#include "LocalModelRuntime/ModelRegistry.hpp"

namespace AIModelsUI {

namespace ModelFacts {
using Fact = std::pair<std::string, std::string>;
// "%@ B" in billions with at most one decimal from 1,000,000,000, else "%@ M" in whole millions;
// nothing when absent or below 1.
std::optional<std::string> parameters(std::optional<std::int64_t> count);
// Architecture, Parameters (when known), Quantization (when given), Download, the memory row (measured
// here, or an estimate) and Context.
std::vector<Fact> facts(const LocalModelRuntime::ModelRegistryEntry& entry);
std::string pressure(LocalModelRuntime::MemoryPressure level);
std::string categoryTitle(LocalModelRuntime::ModelCategory category);
std::string capabilityName(LocalModelRuntime::LocalCapability capability);
std::string compatibilityTitle(LocalModelRuntime::CompatibilityReport::Class c);
std::string basisTitle(LocalModelRuntime::CompatibilityReport::Basis basis);
}  // namespace ModelFacts

QWidget* modelCardHeader(const LocalModelRuntime::ModelRegistryEntry& entry, bool loaded, bool isDefault, QWidget* parent = nullptr);
QWidget* factGrid(const std::vector<ModelFacts::Fact>& facts, QWidget* parent = nullptr);
QWidget* localCapabilityRow(const std::vector<LocalModelRuntime::LocalCapability>& capabilities, QWidget* parent = nullptr);
QWidget* recordedMeasurement(const LocalModelRuntime::VerifiedRecord& record, const std::string& source, QWidget* parent = nullptr);
QWidget* downloadProgressView(const LocalModelRuntime::DownloadStatus& status, QWidget* parent = nullptr);

}  // namespace AIModelsUI
