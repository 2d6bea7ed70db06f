#include "plugin/ProductModulation.h"

namespace
{
ProductModulation::Maker& installedMaker()
{
    static ProductModulation::Maker maker;
    return maker;
}
} // namespace

void ProductModulation::setMaker (Maker maker)
{
    installedMaker() = std::move (maker);
}

std::unique_ptr<ProductModulation> ProductModulation::make (VexoFrame& frame)
{
    return installedMaker() ? installedMaker() (frame) : nullptr;
}
