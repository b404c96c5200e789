/*
 * Builds the registry of standard tools: six that need no host service are put in at once, then
 * the document, file and web tools are added for the services the host supplies.
 */
#include "HalyxAgents/Builtin/StandardTools.hpp"

#include "HalyxAgents/Builtin/Calculator.hpp"
#include "HalyxAgents/Builtin/DataTransform.hpp"
#include "HalyxAgents/Builtin/TextTools.hpp"
#include "HalyxAgents/Builtin/UnitConverter.hpp"

namespace HalyxAgents {

ToolRegistry ToolRegistry::standard(const StandardToolHosts& hosts) {
    ToolRegistry r({std::make_shared<CalculatorTool>(), std::make_shared<DateTimeTool>(hosts.now, hosts.defaultTimeZone),
                    std::make_shared<DataTransformTool>(), std::make_shared<TextStatsTool>(),
                    std::make_shared<RegexExtractTool>(BoundedRegex::defaultTimeLimit),
                    std::make_shared<UnitConvertTool>()});
    if (hosts.documents) r.add(std::make_shared<DocumentSearchTool>(hosts.documents));
    // Reading and writing share one service object, so a host gets both tools or neither. Only the
    // writing tool reports the risk writesUserData.
    if (hosts.files) {
        r.add(std::make_shared<ReadFileTool>(hosts.files));
        r.add(std::make_shared<WriteFileTool>(hosts.files));
    }
    if (hosts.web)
        r.add(std::make_shared<WebFetchTool>(hosts.web, hosts.webPolicy, standardWebMaxBytes, standardWebMaxCharacters,
                                             standardWebTimeout));
    return r;
}

}  // namespace HalyxAgents
