/*
 * Makes skins through an installed maker, which both functions reach through the same hook.
 */
#include "plugin/ProductSkin.h"

#include "core/MakerHook.h"

void ProductSkin::setMaker (Maker maker)
{
    installedHook<ProductSkin, SharedMaker<ProductSkin>>().set (std::move (maker));
}

std::unique_ptr<ProductSkin> ProductSkin::make()
{
    return installedHook<ProductSkin, SharedMaker<ProductSkin>>().call();
}
