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
VexoSkinCompParameterSlider::VexoSkinCompParameterSlider (VexoSkinComp* c, Parameter* p, const juce::String& text, bool)
    : skin (c != nullptr ? c->getSkin() : nullptr),
      comp (c),
      parameter (p),
      caption (text)
{
    setRange (0.0, 1.0, 0.0);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSliderStyle (juce::Slider::LinearVertical);
    setSliderSnapsToMousePosition (false);
    setVisible (c != nullptr && c->getType() != 0);
    setAlpha (0.0f);

    if (c != nullptr)
    {
        c->addChangeListener (this);
        setMouseDragSensitivity (juce::jmax (1, c->getSensitivity()));
    }

    changeListenerCallback (nullptr);
}

VexoSkinCompParameterSlider::~VexoSkinCompParameterSlider()
{
    if (auto* c = comp.get())
        c->removeChangeListener (this);
}

bool VexoSkinCompParameterSlider::canShowPopup()
{
    auto* s = skin.get();
    return s != nullptr && s->showsReadouts();
}

void VexoSkinCompParameterSlider::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* p = parameter.get())
    {
        const juce::ScopedValueSetter<bool> guard (following, true);
        setValue (p->getNormalisedValue(), juce::dontSendNotification);
    }
}

void VexoSkinCompParameterSlider::valueChanged()
{
    auto* p = parameter.get();

    if (p == nullptr || following)
        return;

    const juce::ScopedLock lock (LockSource::findLock (this));
    p->setNormalisedValue (nullptr, true, getValue());
}

void VexoSkinCompParameterSlider::mouseDown (const juce::MouseEvent& event)
{
    if (auto* p = parameter.get())
        p->beginChange();

    juce::Slider::mouseDown (event);
}

void VexoSkinCompParameterSlider::mouseUp (const juce::MouseEvent& event)
{
    juce::Slider::mouseUp (event);
    endGesture();
}

void VexoSkinCompParameterSlider::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (auto* p = parameter.get())
        p->beginChange();

    juce::Slider::mouseWheelMove (event, wheel);
    endGesture();
}

void VexoSkinCompParameterSlider::endGesture()
{
    if (auto* p = parameter.get())
    {
        const juce::ScopedLock lock (LockSource::findLock (this));
        p->recordChange (HistorySource::findHistory (this), caption.isNotEmpty() ? caption : p->getLabel());
    }
}
