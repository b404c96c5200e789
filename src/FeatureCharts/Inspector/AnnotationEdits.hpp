#pragma once

// The annotation list of the chart inspector, as pure functions over a ChartSpec: the name a list row
// shows, a new note, arrow, line or band placed where the chart's data lies, and the position fields an
// annotation of each kind offers. The inspector applies every change through ChartEditor.apply.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DiduzCharts/Data/ChartDataSource.hpp"
#include "DiduzCharts/Model/ChartSpec.hpp"

namespace FeatureCharts::AnnotationEdits {

// "Text note", "Arrow", "Horizontal line", "Vertical line", "Horizontal band", "Vertical band".
std::string_view name(const DiduzCharts::Annotation& annotation);

// The six choices of the Add menu, in its order, with their names.
struct Choice {
    DiduzCharts::AnnotationKind kind;
    DiduzCharts::AnnotationOrientation orientation;
};
const std::array<Choice, 6>& choices();

// A new annotation of the kind in the middle of the data the chart reads from `data`: a note above the
// middle point, an arrow pointing down at it, a line through the middle of the values (or of the points
// along x), a band over the middle half. Charts without data get positions in 0…1.
DiduzCharts::Annotation make(Choice choice, const DiduzCharts::ChartSpec& spec, const DiduzCharts::ChartDataSource& data);

// The numbers of an annotation the inspector edits, with their labels: X and Y for a note; from X, from
// Y, to X, to Y for an arrow; the position of a line; the start and end of a band.
struct Position {
    std::string_view label;
    double DiduzCharts::Annotation::* member;
};
std::vector<Position> positions(const DiduzCharts::Annotation& annotation);

}  // namespace FeatureCharts::AnnotationEdits
