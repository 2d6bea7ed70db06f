#include "ui/look/IconButton.h"

#include "ui/look/SVGIcon.h"
#include "ui/look/ShottyLook.h"

IconButton::IconButton (const juce::String& icon, const juce::String& buttonName)
    : juce::ShapeButton (buttonName.isEmpty() ? icon : buttonName,
                         ShottyLook::getInstance()->textColour,
                         ShottyLook::getInstance()->overColour,
                         ShottyLook::getInstance()->downColour),
      iconName (icon)
{
    applyIcon();
    addListener (this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setBufferedToImage (true);
}

IconButton::~IconButton()
{
    removeListener (this);
}

void IconButton::applyIcon()
{
    setShape (SVGIcon::getInstance()->getPath (iconName), false, true, true);
}

void IconButton::setIconName (const juce::String& id)
{
    if (id == iconName)
        return;

    iconName = id;
    applyIcon();
}

void IconButton::setActive (bool active)
{
    setInterceptsMouseClicks (active, active);
    setEnabled (active);
    setMouseCursor (active ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setAlpha (active ? 1.0f : 0.3f);
    buttonStateChanged (this);
}

void IconButton::setToggleStateQuietly (bool on)
{
    setToggleState (on, juce::dontSendNotification);
    buttonStateChanged (this);
}

void IconButton::buttonStateChanged (juce::Button*)
{
    const auto& look = *ShottyLook::getInstance();
    setColours (getToggleState() ? look.highlightColour : look.textColour, look.overColour, look.highlightColour);
    repaint();
}

void IconButton::paint (juce::Graphics& g)
{
    ShottyLook::getInstance()->fillRoundedBaseBox (g, 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 5.0f);
    juce::ShapeButton::paint (g);
}

void IconButton::paintOverChildren (juce::Graphics& g)
{
    const auto& look = *ShottyLook::getInstance();
    look.drawBevel (g, look.baseColour, 0.0f, 0.0f, (float) getWidth(), (float) getHeight(),
                    isDown() ? -10.0f : 10.0f);

    if (! isEnabled())
        g.fillAll (look.disabledColour);
}

//==============================================================================
BevelOverlayComp::BevelOverlayComp()
{
    setInterceptsMouseClicks (false, false);
    setBufferedToImage (true);
}

void BevelOverlayComp::paintOverChildren (juce::Graphics& g)
{
    const auto& look = *ShottyLook::getInstance();
    look.drawBevel (g, look.baseColour, 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 10.0f);
}
