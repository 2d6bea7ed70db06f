#pragma once

#include "params/Parameter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A name a skin control may give to bind to the parameter. */
struct NamedParameter
{
    juce::String name;
    Parameter* parameter = nullptr;
};

/** What a product needs of its skin. The skin itself (pictures, controls, the skinned
    editor) lives with the editors; the program installs a maker for it when it starts.
    Without a maker a product has no skin and always shows its standard editor. */
class ProductSkin
{
public:
    virtual ~ProductSkin() = default;

    /** Reads the skin document and starts loading its pictures. */
    virtual void loadSkinFile (const juce::File& file) = 0;
    virtual juce::File getLoadedSkinFile() const = 0;

    /** True when the loaded document gives the skin a positive width and height. */
    virtual bool hasSkinSize() const = 0;

    /** The skin's bounds at its current scale. */
    virtual juce::Rectangle<int> getScaledSkinBounds() const = 0;

    virtual double getSkinScale() const = 0;
    virtual void setSkinScale (double scale, bool notifyNow) = 0;

    virtual bool showsSkinReadouts() const = 0;
    virtual void setShowSkinReadouts (bool show) = 0;

    /** The title and rows of the skin's section in the global settings panel. */
    virtual juce::String getSkinPropertiesTitle() = 0;
    virtual juce::Array<juce::PropertyComponent*> getSkinPropertyComponents() = 0;

    /** A new skinned editor; the caller owns it. */
    virtual juce::Component* createSkinEditor() = 0;

    /** Binds each of the skin's controls to the first parameter named as the control;
        a control whose name is not in the list is unbound (an empty list unbinds all). */
    virtual void bindParameters (const juce::Array<NamedParameter>& parameters) = 0;

    using Maker = std::function<std::unique_ptr<ProductSkin>()>;

    /** Installs the maker products use from then on (null removes it). */
    static void setMaker (Maker maker);

    /** A new skin from the installed maker; null when none is installed. */
    static std::unique_ptr<ProductSkin> make();
};
