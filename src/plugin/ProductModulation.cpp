/*
 * Makes modulation systems through an installed maker. Both functions must name the same hook
 * types, or make() would miss what setMaker() stored.
 */
#include "plugin/ProductModulation.h"

#include "core/MakerHook.h"

namespace
{
using ModulationMaker = SharedMaker<ProductModulation, VexoFrame&>;
} // namespace

void ProductModulation::setMaker (Maker maker)
{
    installedHook<ProductModulation, ModulationMaker>().set (std::move (maker));
}

std::unique_ptr<ProductModulation> ProductModulation::make (VexoFrame& frame)
{
    return installedHook<ProductModulation, ModulationMaker>().call (frame);
}
