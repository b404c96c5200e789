/*
 * Hooks into the session's calculation engine and passes each structural change through the pivot
 * payloads of the workbook. The output position follows the change for pivots on the changed
 * sheet, while a range source is matched by its sheet id from any sheet, since a pivot may read
 * cells that lie elsewhere.
 */
#include "FeatureData/Pivot/PivotAnchors.hpp"

#include "DiduzCore/Engine/CalcEngine.hpp"
#include "DiduzCore/Engine/RefRewrite.hpp"
#include "DiduzCore/Model/Workbook.hpp"
#include "DiduzUI/Session/WorkbookSession.hpp"
#include "FeatureData/Pivot/PivotPayload.hpp"

namespace FeatureData::PivotAnchors {

namespace {

void rewrite(const DiduzCore::RefTransform& t, DiduzCore::Workbook& wb) {
    const auto target = t.targetSheet();
    if (!target) return;
    const auto targetIndex = wb.sheetIndex(std::string_view(*target));
    if (!targetIndex) return;
    const std::int64_t targetID = wb.sheets[static_cast<std::size_t>(*targetIndex)]->id();
    for (std::size_t i = 0; i < wb.sheets.size(); ++i) {
        auto& sheet = *wb.sheets[i];
        for (auto& object : sheet.meta().objects) {
            auto p = PivotPayload::of(object);
            if (!p) continue;
            const PivotPayload before = *p;
            if (static_cast<std::int64_t>(i) == *targetIndex) {
                if (const auto e = p->extent()) {
                    if (const auto moved = t.apply(*e)) {
                        p->anchor = DiduzCore::CellRef{moved->r0, moved->c0};
                        // Both ends are inclusive: an output moved to rows 5 to 10 has 10 - 5 + 1
                        // = 6 rows.
                        p->rows = moved->r1 - moved->r0 + 1;
                        p->columns = moved->c1 - moved->c0 + 1;
                    } else {
                        // The anchor keeps its old value here; a zero size is what marks the
                        // output as gone.
                        p->rows = 0;
                        p->columns = 0;
                    }
                } else if (const auto a = t.apply(p->anchor)) {
                    p->anchor = *a;
                }
            }
            if (auto* src = std::get_if<DiduzData::Pivot::RangeSource>(&p->spec.source); src && src->sheetID == targetID)
                if (const auto moved = t.apply(src->range)) src->range = *moved;
            // Objects whose payload comes out equal are not encoded again.
            if (!(*p == before)) object.payload = p->encoded();
        }
    }
}

}  // namespace

void install(DiduzUI::WorkbookSession& session) { session.engine().structuralObservers["pivot-anchors"] = rewrite; }

}  // namespace FeatureData::PivotAnchors
