// Weak default definitions of the family registration routines whose real definitions live in other files of
// this library. A default registers nothing, so the library links while a family is still missing; a real
// (strong) definition replaces it. This file is placed last in the library archive (see CMakeLists.txt) so
// that the linker always prefers a real definition. Remove a default once its family exists.

#include "FunctionsNumeric/NumericFunctions.hpp"

namespace FunctionsNumeric::NumericFunctions {

#define ZELK_PENDING_FAMILY(routine) \
    __attribute__((weak)) void routine(FunctionRegistry&) {}

// PENDING: families not yet built.
ZELK_PENDING_FAMILY(registerStatsBasic)
ZELK_PENDING_FAMILY(registerStatsRank)
ZELK_PENDING_FAMILY(registerStatsPaired)
ZELK_PENDING_FAMILY(registerRegression)
ZELK_PENDING_FAMILY(registerDistributionsContinuous)
ZELK_PENDING_FAMILY(registerDistributionsDiscrete)
ZELK_PENDING_FAMILY(registerStatTests)
ZELK_PENDING_FAMILY(registerEngineeringBases)
ZELK_PENDING_FAMILY(registerConvert)
ZELK_PENDING_FAMILY(registerComplex)
ZELK_PENDING_FAMILY(registerBessel)

#undef ZELK_PENDING_FAMILY

}  // namespace FunctionsNumeric::NumericFunctions
