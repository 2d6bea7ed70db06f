#include "plugin/ProductSkin.h"

#include "core/MakerHook.h"

namespace
{
SharedMaker<ProductSkin>& skinMaker()
{
    static SharedMaker<ProductSkin> maker;
    return maker;
}
} // namespace

void ProductSkin::setMaker (Maker maker)
{
    skinMaker().set (std::move (maker));
}

std::unique_ptr<ProductSkin> ProductSkin::make()
{
    return skinMaker().make();
}
