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
    return { 0, 0, (int) (getSkinWidth() * getScale()), (int) (getSkinHeight() * getScale()) };
}

SkinComp* VexoSkin::createComp()
{
    return new VexoSkinComp (this);
}

void VexoSkin::bindSkinComps (const juce::Array<Parameter*>& parameters)
{
    for (int i = parameters.size(); --i >= 0;)
        if (auto* p = parameters.getUnchecked (i))
            if (auto* c = dynamic_cast<VexoSkinComp*> (findComp (p->getName())))
                c->setParameter (p);

    // A control that names no parameter stays inert; the skin's author hears of it
    // once, not on every rebinding.
    auto& controls = getComps();

    for (int i = 0; i < controls.size(); ++i)
    {
        auto* bound = dynamic_cast<VexoSkinComp*> (controls.getTypedItem (i));

        if (bound == nullptr || bound->getType() == 0 || bound->getParameter() != nullptr
            || reportedUnbound.contains (bound->getName()))
            continue;

        reportedUnbound.add (bound->getName());
        juce::Logger::writeToLog ("skin \"" + getName() + "\": no parameter is named \"" + bound->getName()
                                  + "\"; the control does nothing");
    }
}

//==============================================================================
VexoSkinComp::VexoSkinComp (Skin* s)
    : SkinComp (s)
{
}

VexoSkinComp::~VexoSkinComp()
{
    if (auto* p = parameter.get())
        p->removeListener (this);
}

void VexoSkinComp::setParameter (Parameter* p)
{
    if (auto* old = parameter.get())
        old->removeListener (this);

    parameter = p;

    if (p == nullptr)
        return;

    p->addListener (this);

    // The skin's help replaces the parameter's own; a control the skin says nothing of
    // keeps it (the parameter is the window's too, and a skin chosen and left again
    // would leave it without help).
    if (getHelp().isNotEmpty())
        p->setHelpText (getHelp());

    if (getTitle().isNotEmpty())
        p->setHostName (getTitle());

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

    return getDisplayValue();
}

void VexoSkinComp::setDisplayValue (double value)
{
    if (auto* p = parameter.get())
        p->setNormalisedValue (nullptr, true, value);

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
    setAlpha (0.0f);
    setOpaque (false);
}

bool VexoSkinCompParameterSlider::canShowPopup()
{
    auto* s = skin.get();
    return s != nullptr && s->showsReadouts();
}
