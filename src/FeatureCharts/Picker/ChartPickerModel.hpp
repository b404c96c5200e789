#pragma once

// The model behind one opening of the Insert Chart picker: the analysed area, up to eight charts
// suggested for it and one card per chart kind grouped by family (a sample chart where the selection does
// not fit the kind), the three layout options, the selected card, and thumbnails rendered on the thread
// pool. A generation counter drops thumbnails of an outdated build; the render tasks hold the model
// weakly and it is looked up only on the main queue. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureCharts/Core/ChartBuilder.hpp"
#include "FeatureCharts/Core/ChartPayload.hpp"
#include "FeatureCharts/Render/RenderJob.hpp"

namespace FeatureCharts {

struct ChartCandidate {
    std::string id;  // "s0", "s1", ... for suggestions, "k-" + kind for the kind cards
    ChartSpec spec;
    bool isSample = false;
    std::string title;
};

class ChartPickerModel : public std::enable_shared_from_this<ChartPickerModel> {
  public:
    struct FamilyItems {
        ChartFamily family;
        std::vector<ChartCandidate> items;
    };
    static constexpr double thumbnailWidth = 176, thumbnailHeight = 112;
    // Rows of each range that the check of whether a candidate can be drawn looks at.
    static constexpr std::int64_t fitnessRows = 500;

    // Builds the candidates at once; call renderThumbnails() to start the pictures.
    static std::shared_ptr<ChartPickerModel> make(const std::shared_ptr<DiduzUI::WorkbookSession>& session,
                                                  double scale = 2, bool dark = false);

    const DiduzCore::AreaRef& area() const { return area_; }
    const std::optional<SeriesDetection>& detection() const { return detection_; }
    const std::vector<ChartCandidate>& suggested() const { return suggested_; }
    const std::vector<FamilyItems>& families() const { return families_; }
    const std::map<std::string, Surface>& thumbnails() const { return thumbnails_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<std::string> id);
    std::int64_t generation() const { return generation_; }

    bool firstRowIsHeader() const { return detection_ && detection_->firstRowIsHeader; }
    bool firstColumnIsCategories() const { return detection_ && detection_->firstColumnIsCategories; }
    bool seriesInRows() const { return detection_ && detection_->seriesInRows; }
    void setFirstRowIsHeader(bool on);
    void setFirstColumnIsCategories(bool on);
    void setSeriesInRows(bool on);

    std::vector<ChartCandidate> all() const;
    std::optional<ChartCandidate> selected() const;
    bool canInsert() const;
    std::string summary() const;
    std::optional<DiduzCore::SheetObject> insert();

    static ChartSpec thumbnailSpec(const ChartSpec& spec, bool dark);
    // One thumbnail of a render job holding a thumbnail spec: laid out at thumbnail size and drawn at
    // `scale` with quick edges. What every render task of renderThumbnails() does.
    static std::optional<Surface> thumbnail(const RenderJob& job, double scale);
    // Starts one render task per candidate of the current build.
    void renderThumbnails();

    // Called on the main thread after each change (candidates, thumbnails, selection).
    std::function<void()> onChange;

  private:
    explicit ChartPickerModel(std::shared_ptr<DiduzUI::WorkbookSession> session, double scale, bool dark);
    void rebuild();
    void changed() {
        if (onChange) onChange();
    }

    std::shared_ptr<DiduzUI::WorkbookSession> session_;
    DiduzCore::AreaRef area_;
    std::optional<SeriesDetection> detection_;
    std::vector<ChartCandidate> suggested_;
    std::vector<FamilyItems> families_;
    std::map<std::string, Surface> thumbnails_;
    std::optional<std::string> selectedID_;
    std::int64_t generation_ = 0;
    SnapshotPtr snapshot_ = std::make_shared<const ChartSnapshot>();
    double scale_;
    bool dark_;
    std::shared_ptr<PostTarget> results_;

  public:
    ~ChartPickerModel() { results_->close(); }
};

}  // namespace FeatureCharts
