#include "plugin/ProductSkin.h"

namespace
{
struct MakerSlot
{
    juce::CriticalSection lock;
    ProductSkin::Maker maker;
};

MakerSlot& slot()
{
    static MakerSlot s;
    return s;
}
} // namespace

void ProductSkin::setMaker (Maker maker)
{
    const juce::ScopedLock sl (slot().lock);
    slot().maker = std::move (maker);
}

std::unique_ptr<ProductSkin> ProductSkin::make()
{
    Maker maker;

    {
        const juce::ScopedLock sl (slot().lock);
        maker = slot().maker;
    }

    return maker != nullptr ? maker() : nullptr;
}
