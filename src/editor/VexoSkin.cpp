/*
 * Connects skin controls to parameters by name and keeps the two in step while bound. A list of
 * parameters becomes name and parameter pairs, and each control is handed its match or null.
 * Binding swaps help text and titles between the two, and release() undoes that swap, so it runs
 * before a new binding and on destruction. Values then flow from a mouse slider or
 * setDisplayValue() into the parameter, whose listener call posts a change message.
 */
#include "editor/VexoSkin.h"

VexoSkin::VexoSkin()
{
    getReadouts() = false;
}

void VexoSkin::installAsProductSkin()
{
    ProductSkin::setMaker ([] { return std::make_unique<VexoSkin>(); });
}

juce::Rectangle<int> VexoSkin::getScaledSkinBounds() const
{
    // The product is cut off, not rounded: a width of 333 at scale 1.5 gives 499.
    return { 0, 0, (int) (getSkinWidth() * getScale()), (int) (getSkinHeight() * getScale()) };
}

SkinComp* VexoSkin::createComp()
{
    return new VexoSkinComp (this);
}

void VexoSkin::bindNamedParameters (const juce::Array<NamedParameter>& parameters)
{
    // One parameter per control, so binding changes no other parameter of the same name.
    const auto firstNamed = [&parameters] (const juce::String& name) -> Parameter*
    {
        // Entries without a parameter are passed over, so a later entry of the same name can still
        // match.
        for (auto& named : parameters)
            if (named.parameter != nullptr && named.name == name)
                return named.parameter;

        return nullptr;
    };

    auto& controls = getComps();

    // Controls without a match get null, which releases their former parameter; an empty list
    // therefore unbinds them all.
    for (int i = 0; i < controls.size(); ++i)
        if (auto* c = dynamic_cast<VexoSkinComp*> (controls.getTypedItem (i)))
            c->setParameter (firstNamed (c->getName()));

    // Unbinding everything is no news; otherwise a control that names no parameter
    // stays inert, and the skin's author hears of it once, not on every rebinding.
    if (parameters.isEmpty())
        return;

    for (int i = 0; i < controls.size(); ++i)
    {
        auto* bound = dynamic_cast<VexoSkinComp*> (controls.getTypedItem (i));

        if (bound == nullptr || bound->getType() == 0 || bound->getParameter() != nullptr
            || reportedUnbound.contains (bound->getName()))
            continue;

        // Keyed by name, so two unbound controls sharing a name give one log line.
        reportedUnbound.add (bound->getName());
        juce::Logger::writeToLog ("skin \"" + getName() + "\": no parameter is named \"" + bound->getName()
                                  + "\"; the control does nothing");
    }
}

void VexoSkin::bindSkinComps (const juce::Array<Parameter*>& parameters)
{
    juce::Array<NamedParameter> named;

    for (auto* p : parameters)
        if (p != nullptr)
            named.add ({ p->getName(), p });

    bindNamedParameters (named);
}

//==============================================================================
VexoSkinComp::VexoSkinComp (Skin* s)
    : SkinComp (s)
{
}

VexoSkinComp::~VexoSkinComp()
{
    release();
}

void VexoSkinComp::release()
{
    // The flag is kept apart from the weak reference: if the parameter was deleted while bound,
    // the control's own title must still come back.
    if (! bound)
        return;

    if (auto* old = parameter.get())
    {
        old->removeListener (this);
        old->setHostName (parameterHostName);
        old->setHelpText (parameterHelpText);
    }

    setTitle (ownTitle);
    parameter = nullptr;
    bound = false;
}

void VexoSkinComp::setParameter (Parameter* p)
{
    if (p != nullptr && p == parameter.get())
        return;

    // Releasing first puts the control's own title back; otherwise ownTitle below would save the
    // former parameter's host name.
    release();

    if (p == nullptr)
        return;

    parameter = p;
    bound = true;
    p->addListener (this);
    // Saved before the overwriting below, since release() restores from these copies.
    parameterHostName = p->getSetHostName();
    parameterHelpText = p->getHelpText();
    ownTitle = getTitle();
    // The skin's help replaces the parameter's own; a control the skin says nothing of
    // keeps it (the parameter is the window's too).
    if (getHelp().isNotEmpty())
        p->setHelpText (getHelp());

    if (getTitle().isNotEmpty())
        p->setHostName (getTitle());

    // Read after the control's title was handed over, so the control shows the name the parameter
    // now answers with.
    if (const auto hostName = p->getHostName(); hostName.isNotEmpty())
        setTitle (hostName);
}

void VexoSkinComp::parameterChanged (Parameter*, VexoHistory*)
{
    sendChangeMessage();
}

double VexoSkinComp::getDisplayValue()
{
    if (auto* p = parameter.get())
        return p->getNormalisedValue();

    return SkinComp::getDisplayValue();
}

double VexoSkinComp::getDefaultValue()
{
    if (auto* p = parameter.get())
        return p->getNormalisedDefault();

    // Unbound, the default is the current value, so a reset to default moves nothing.
    return getDisplayValue();
}

void VexoSkinComp::setDisplayValue (double value)
{
    if (auto* p = parameter.get())
        p->setNormalisedValue (nullptr, true, value);

    // The base class gets the value too, as getDisplayValue() falls back to it once the parameter
    // is gone.
    SkinComp::setDisplayValue (value);
    sendChangeMessage();
}

juce::Component* VexoSkinComp::createComponent()
{
    if (auto* p = parameter.get())
        return new VexoSkinCompParameterSlider (this, p, {}, false);

    return nullptr;
}

//==============================================================================
VexoSkinCompParameterSlider::VexoSkinCompParameterSlider (VexoSkinComp* c, Parameter* p, const juce::String& captionText,
                                                          bool showValueAlways)
    : ParameterSlider (p, captionText, showValueAlways),
      skin (c != nullptr ? c->getSkin() : nullptr)
{
    setVisible (c != nullptr && c->getType() != 0);
    // Fully transparent but still visible, so it goes on receiving the mouse; setVisible (false)
    // would stop that.
    setAlpha (0.0f);
    setOpaque (false);
}

bool VexoSkinCompParameterSlider::canShowPopup()
{
    auto* s = skin.get();
    return s != nullptr && s->showsReadouts();
}
