#pragma once

// The state types of Python Studio that the views render: a run's status, the console's segments, the
// figures, tables and cell changes of the last run, the results tabs and a pending consent request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "DiduzCore/Model/Address.hpp"
#include "DiduzPython/PythonModel.hpp"

namespace FeaturePython {

struct StudioRunStatus {
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    struct Succeeded {
        double duration = 0;
        std::int64_t writes = 0;
        bool operator==(const Succeeded&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct Stopped {
        std::string message;
        bool operator==(const Stopped&) const = default;
    };
    std::variant<Idle, Running, Succeeded, Failed, Stopped> value;

    bool isRunning() const { return std::holds_alternative<Running>(value); }
    bool operator==(const StudioRunStatus&) const = default;
};

struct ConsoleSegment {
    enum class Kind : std::uint8_t { stdout_, stderr_, info, success, failure };
    std::int64_t id = 0;
    Kind kind = Kind::info;
    std::string text;
    std::size_t units = 0;  // the text's length in UTF-16 code units
    bool operator==(const ConsoleSegment&) const = default;
};

// A figure of the last run: the PNG bytes as read and the size its header gives; the picture itself is
// decoded only when it is shown.
struct StudioFigure {
    std::string id;
    std::string title;
    std::string png;
    std::int64_t width = 0, height = 0;
};

// Where one block of a run's writes lands (or would have landed).
struct WriteTarget {
    std::int64_t id = 0;          // the block's position among the run's writes
    std::int64_t sheetIndex = 0;
    std::string sheetName;
    DiduzCore::RangeRef range;
    bool formulas = false;
    std::int64_t cells() const { return range.count(); }
    bool operator==(const WriteTarget&) const = default;
};

struct StudioChange {
    WriteTarget target;
    bool applied = false;
    bool operator==(const StudioChange&) const = default;
};

enum class StudioTab : std::uint8_t { console, tables, plots, changes, history };
inline constexpr StudioTab allStudioTabs[] = {StudioTab::console, StudioTab::tables, StudioTab::plots, StudioTab::changes,
                                              StudioTab::history};
std::string_view tabID(StudioTab tab);
std::string tabTitle(StudioTab tab);

// The undo step a run's writes became: the engine's change count and undo depth right after the step.
// Any later edit, undo or redo moves the change count, so while both still match, the newest undo step is
// that run's and nothing else.
struct UndoToken {
    std::int64_t changeCount = -1;
    std::size_t depth = 0;
    bool operator==(const UndoToken&) const = default;
};

}  // namespace FeaturePython
