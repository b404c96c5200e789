/*
 * Turns the selected area into a set of chart cards, decides which of them can be drawn from the
 * data, and renders a small picture for each. make() finds the area and its layout, and rebuild()
 * derives the rest from them: specs, one snapshot of the cells, fitness, suggestions, family cards
 * and the selection. A change of a layout option runs rebuild() again and then renderThumbnails(),
 * which must come second because it reads the new generation, snapshot and candidates. Insertion
 * goes through selected(), so a sample card can be selected but is never inserted.
 */
#include "FeatureCharts/Picker/ChartPickerModel.hpp"

#include <algorithm>
#include <cctype>

#include "DiduzCharts/Render/ChartRenderer.hpp"
#include "DiduzCharts/Samples/ChartSamples.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "FeatureCharts/Core/ChartEditor.hpp"
#include "FeatureCharts/Core/ChartFormat.hpp"
#include "Platform/Dispatch/ParallelLoop.hpp"
#include "Platform/Dispatch/ThreadPool.hpp"

namespace FeatureCharts {

using DiduzCharts::ChartKind;

// session_ is declared before results_, so it is already set when its main queue is read here; the
// parameter has been moved from by then.
ChartPickerModel::ChartPickerModel(std::shared_ptr<DiduzUI::WorkbookSession> session, double scale, bool dark)
    : session_(std::move(session)), scale_(scale), dark_(dark), results_(std::make_shared<PostTarget>(session_->mainQueue())) {}

std::shared_ptr<ChartPickerModel> ChartPickerModel::make(const std::shared_ptr<DiduzUI::WorkbookSession>& session, double scale,
                                                         bool dark) {
    std::shared_ptr<ChartPickerModel> m(new ChartPickerModel(session, scale, dark));
    m->area_ = ChartInsertion::selectionArea(*session);
    m->detection_ = ChartBuilder::detect(m->area_, session->workbook());
    m->rebuild();
    return m;
}

namespace {

// A spec fits when a trial layout of 320 by 200 yields at least one hit item. rebuild() calls this
// from several threads at once, so it works only on its arguments and the calling thread's own
// measurer.
bool fits(const ChartSpec& spec, const ChartSnapshot& snapshot) {
    const auto data = DiduzCharts::ChartData::resolve(spec, snapshot);
    return !DiduzCharts::ChartRenderer::layout(spec, data, {320, 200}, threadMeasurer()).hitItems.empty();
}

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// rebuild() also uses this title to tell duplicates, so two suggestions that differ in anything
// other than kind and stacking count as the same.
std::string suggestionTitle(const ChartSpec& spec) {
    const std::string kind(ChartPayload::kindName(spec.kind));
    switch (spec.options.stacking) {
    case DiduzCharts::StackMode::stacked: return "Stacked " + lowered(kind);
    case DiduzCharts::StackMode::percent: return "100% stacked " + lowered(kind);
    default: return kind;
    }
}

}  // namespace

void ChartPickerModel::rebuild() {
    // Pictures still being rendered for the previous build carry the old number, so they are
    // dropped on arrival instead of being filed under ids that may now mean another chart.
    ++generation_;
    thumbnails_.clear();
    suggested_.clear();
    families_.clear();
    const bool data = detection_ && detection_->hasData();
    // Indexed by the value of ChartKind, as is the second part of `fitting`; each kind listed in a
    // family must therefore have a value below 21.
    std::vector<ChartSpec> kindSpecs(21);
    // The elements are written from several threads, which vector<char> allows for distinct
    // indexes; vector<bool> packs its flags into shared words and would race.
    std::vector<char> fitting;  // suggestions first, then the 21 kinds
    std::size_t suggestionCount = 0;
    if (data) {
        std::vector<ChartSpec> suggestions = ChartBuilder::suggestions(*detection_, area_, session_->workbook());
        std::vector<ChartSpec> all = suggestions;
        suggestionCount = suggestions.size();
        for (std::size_t k = 0; k < 21; ++k) {
            kindSpecs[k] = ChartBuilder::spec(static_cast<ChartKind>(k), *detection_);
            all.push_back(kindSpecs[k]);
        }
        // One capture covers all the specs, so the cards agree on the cell values.
        snapshot_ = std::make_shared<const ChartSnapshot>(
            ChartSnapshot::captureLocked(all, session_->workbook(), session_->engine().lock()));
        // Whether a chart can be drawn is told from the data's first rows (a contour of 10,000 rows takes
        // a second to lay out, its first 500 rows a few milliseconds). The layouts read only that copy,
        // each with its thread's measurer, side by side on the pool, the main thread taking its share.
        const ChartSnapshot sample = snapshot_->firstRows(fitnessRows);
        fitting.assign(all.size(), 0);
        Platform::forEach(Platform::ThreadPool::shared(), all.size(), 8,
                          [&](std::size_t i) { fitting[i] = fits(all[i], sample) ? 1 : 0; });
        // Walks past suggestions that do not fit until eight are taken. The id keeps the index in
        // the full list, so if the second one does not fit, the ids run s0, s2.
        for (std::size_t i = 0; i < suggestions.size() && suggested_.size() < 8; ++i) {
            if (!fitting[i]) continue;
            std::string title = suggestionTitle(suggestions[i]);
            if (std::any_of(suggested_.begin(), suggested_.end(), [&](const auto& c) { return c.title == title; })) continue;
            suggested_.push_back({"s" + std::to_string(i), suggestions[i], false, title});
        }
    }
    for (ChartFamily f : allFamilies) {
        FamilyItems group{f, {}};
        for (ChartKind k : kinds(f)) {
            ChartCandidate c{"k-" + std::string(DiduzCharts::EnumNames<ChartKind>::names[static_cast<std::size_t>(k)]), {},
                             false, std::string(ChartPayload::kindName(k))};
            const ChartSpec& built = kindSpecs[static_cast<std::size_t>(k)];
            // `data` must be tested first, since `fitting` is empty without it. With 5
            // suggestions, the kind of value 3 is looked up at index 8.
            if (data && fitting[suggestionCount + static_cast<std::size_t>(k)]) c.spec = built;
            else c.spec = DiduzCharts::ChartSamples::sample(k, DiduzCharts::ChartTheme::light()), c.isSample = true;
            group.items.push_back(std::move(c));
        }
        families_.push_back(std::move(group));
    }
    const auto candidates = all();
    auto realWith = [&](const std::string& id) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const auto& c) { return c.id == id && !c.isSample; });
    };
    // A selection survives the rebuild only while its id still names a card with real data.
    // Otherwise the first suggestion is taken, then the first fitting kind card, and with neither
    // nothing stays selected.
    if (!(selectedID_ && realWith(*selectedID_))) {
        selectedID_.reset();
        if (!suggested_.empty()) selectedID_ = suggested_.front().id;
        else
            for (const auto& c : candidates)
                if (!c.isSample) {
                    selectedID_ = c.id;
                    break;
                }
    }
    changed();
}

// An id that no card has is accepted; selected() then finds nothing and canInsert() is false.
void ChartPickerModel::setSelectedID(std::optional<std::string> id) {
    if (id == selectedID_) return;
    selectedID_ = std::move(id);
    changed();
}

void ChartPickerModel::setFirstRowIsHeader(bool on) {
    if (detection_) detection_->firstRowIsHeader = on;
    rebuild();
    renderThumbnails();
}
void ChartPickerModel::setFirstColumnIsCategories(bool on) {
    if (detection_) detection_->firstColumnIsCategories = on;
    rebuild();
    renderThumbnails();
}
void ChartPickerModel::setSeriesInRows(bool on) {
    if (detection_) detection_->seriesInRows = on;
    rebuild();
    renderThumbnails();
}

std::vector<ChartCandidate> ChartPickerModel::all() const {
    std::vector<ChartCandidate> out = suggested_;
    for (const auto& f : families_) out.insert(out.end(), f.items.begin(), f.items.end());
    return out;
}

std::optional<ChartCandidate> ChartPickerModel::selected() const {
    if (!selectedID_) return std::nullopt;
    for (auto& c : all())
        if (c.id == *selectedID_) return c;
    return std::nullopt;
}

bool ChartPickerModel::canInsert() const {
    auto s = selected();
    return s && !s->isSample;
}

std::string ChartPickerModel::summary() const {
    if (!detection_) return "The selection is empty.";
    const auto ref = ChartFormat::text(DiduzCharts::DataRef::range(detection_->sheetName, detection_->range), "");
    const auto d = detection_->dataRange();
    // Both ends of the range are inclusive, hence the + 1: rows 1 to 10 give 10 points. Points run
    // across the columns when the series lie in rows.
    const std::int64_t points = detection_->seriesInRows ? d.c1 - d.c0 + 1 : d.r1 - d.r0 + 1;
    return ref + " \u2014 " + std::to_string(points) + " points, " + std::to_string(detection_->seriesCount()) + " series";
}

std::optional<DiduzCore::SheetObject> ChartPickerModel::insert() {
    auto s = selected();
    if (!s || s->isSample) return std::nullopt;
    return ChartInsertion::insert(s->spec, *session_);
}

// Works on a resolved copy, so the card's own spec, which insert() uses, keeps its titles, legend
// and theme.
ChartSpec ChartPickerModel::thumbnailSpec(const ChartSpec& spec, bool dark) {
    ChartSpec t = ChartValue{spec, false}.resolved(dark);
    t.title.clear();
    t.subtitle.clear();
    t.legend.position = DiduzCharts::LegendPosition::none;
    t.xAxis.title.clear();
    t.xAxis.unit.clear();
    t.yAxis.title.clear();
    t.yAxis.unit.clear();
    if (t.y2Axis) t.y2Axis->title.clear();
    t.theme.fonts = t.theme.fonts.scaled(6.5);
    t.theme.lineWidth = 1.4;
    t.theme.markerSize = 3.5;
    t.theme.padding = 5;
    t.options.showColorBar = false;
    t.options.dataLabels.show = false;
    if (t.kind == ChartKind::pie || t.kind == ChartKind::donut) t.options.pieLabelMode = DiduzCharts::PieLabelMode::none;
    return t;
}

std::optional<Surface> ChartPickerModel::thumbnail(const RenderJob& job, double scale) {
    return RenderJob::image(job.scene({thumbnailWidth, thumbnailHeight}, true), scale, RenderJob::Edges::quick);
}

namespace {

// About how long a thumbnail takes, for starting the slow ones first: the kinds drawn through every
// value cost in proportion to the values, each at its own rate per value (as measured on 600 values:
// a contour's bands and lines cost eight times a scatter's points); binned and summarised kinds hardly
// depend on the data's size.
double thumbnailCost(const ChartSpec& spec, const ChartSnapshot& snapshot) {
    using K = ChartKind;
    static constexpr std::pair<K, double> rates[] = {{K::contour, 8}, {K::surface3D, 6}, {K::bubble, 4}, {K::area, 4},
                                                     {K::radar, 3},   {K::line, 2},      {K::timeSeries, 2},
                                                     {K::combo, 1},   {K::scatter, 1}};
    const auto* rate = std::ranges::find(rates, spec.kind, &std::pair<K, double>::first);
    // Kinds without a rate get 0 and so start last.
    if (rate == std::end(rates)) return 0;
    double values = 0;
    for (const auto& s : spec.series)
        if (s.values) {
            // Rows times columns, so a contour over 100 by 6 cells costs 8 * 600 = 4800 and a
            // scatter over one column of 600 costs 600.
            const auto [rows, cols] = snapshot.shape(*s.values);
            values += static_cast<double>(rows * cols);
        }
    return rate->second * values;
}

}  // namespace

void ChartPickerModel::renderThumbnails() {
    const std::int64_t generation = generation_;
    auto formatter = ChartFormat::formatter(DiduzFormat::FormatLocale::enUS(), snapshot_->date1904());
    std::weak_ptr<ChartPickerModel> weak = weak_from_this();
    std::shared_ptr<PostTarget> queue = results_;
    const double scale = scale_;
    auto candidates = all();
    // The sort is stable, so cards of equal cost keep the order of all().
    std::ranges::stable_sort(candidates, std::greater<>(), [&](const ChartCandidate& c) { return thumbnailCost(c.spec, *snapshot_); });
    for (const auto& c : candidates) {
        auto job = std::make_shared<const RenderJob>(RenderJob{thumbnailSpec(c.spec, dark_), snapshot_, formatter});
        // The task holds shared handles to the job and the queue, so it can outlast the model.
        Platform::ThreadPool::shared().submit([job, scale, generation, weak, queue, id = c.id] {
            auto image = thumbnail(*job, scale);
            // A failed render posts nothing, so its id stays absent from thumbnails_.
            if (!image) return;
            queue->post([weak, generation, id, image] {
                auto self = weak.lock();  // only here, on the main thread
                if (!self || self->generation_ != generation) return;
                self->thumbnails_[id] = *image;
                self->changed();
            });
        });
    }
}

}  // namespace FeatureCharts
