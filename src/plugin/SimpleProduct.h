#pragma once

#include "plugin/PresetList.h"
#include "plugin/Product.h"

/** A product with a preset list of its own state: the list (kind = the product's
    name, presets under "<name>/presets") is what the processor state saves, and the
    product is its preset source and first listener. */
template <typename PresetType>
class SimpleProduct : public Product
{
public:
    SimpleProduct (VexoFrame* owner, const juce::String& name)
        : Product (owner, name), presetList (name, name + "/presets")
    {
        presetList.setPresetSource (this);
        presetList.addListener (this);
    }

    ~SimpleProduct() override = default;

    /** A "preset" element of the product's type and version; the layers above add the
        state itself. */
    Preset* createPreset (PresetListBase*, int) override
    {
        return new PresetType (getName(), (double) getVersion());
    }

    XmlAble* getStateObject() override { return &presetList; }
    PresetList<PresetType>& getPresetList() { return presetList; }

private:
    PresetList<PresetType> presetList;
};
