/*
 * Holds small views and helpers around parameters: a popup slider placed at an anchor, a help
 * panel, a property row, a radio group and a list of a product's sliders. The popup is shown
 * through the shared CompPopup and takes its lock and history from the anchor, so it closes when
 * the anchor goes. The help panel and the radio group read functions that are shared by the whole
 * process and may be empty. The anchor, the group's members and the product may die first, so each
 * is tested before use.
 */
#include "ui/params/ParameterPopup.h"

#include "plugin/Product.h"
#include "ui/look/ShottyLook.h"
#include "ui/popup/CompPopup.h"
#include "ui/status/StatusBar.h"

namespace
{
// Built on first use, so a caller at start-up cannot meet it unbuilt. It is empty until
// setHelpLookup fills it.
ParameterAnalyzer::Lookup& titleLookup()
{
    static ParameterAnalyzer::Lookup lookup;
    return lookup;
}

ParameterAnalyzer::Lookup& textLookup()
{
    static ParameterAnalyzer::Lookup lookup;
    return lookup;
}

// While this is empty, parameterChanged reads the real keyboard state.
std::function<juce::ModifierKeys()>& modifierQuery()
{
    static std::function<juce::ModifierKeys()> query;
    return query;
}
} // namespace

//==============================================================================
ParameterPopup::ParameterPopup (Parameter* p, juce::Component* anchorComponent)
    : captionLabel ({}, {}), slider (p, {}, true), anchor (anchorComponent), parameter (p)
{
    slider.setIconName ({});
    addAndMakeVisible (captionLabel);
    addAndMakeVisible (slider);
    captionLabel.addMouseListener (this, false);
    captionLabel.setJustificationType (juce::Justification::centred);

    if (anchorComponent != nullptr)
        anchorComponent->addComponentListener (this);

    updateSize();
}

ParameterPopup::~ParameterPopup()
{
    if (auto* a = anchor.get())
        a->removeComponentListener (this);
}

void ParameterPopup::show (Parameter* p, juce::Component* anchorComponent, bool startEditing)
{
    if (p == nullptr || anchorComponent == nullptr)
        return;

    auto* popup = CompPopup::getInstance();
    auto* current = dynamic_cast<ParameterPopup*> (popup->getContent());

    // The same parameter keeps its popup and only changes anchor, so nothing is rebuilt under the
    // user.
    if (current != nullptr && current->slider.getMainParameter() == p)
    {
        if (auto* old = current->anchor.get(); old != anchorComponent)
        {
            // The listener moves with the anchor; otherwise deleting the old one would still close
            // this popup.
            if (old != nullptr)
                old->removeComponentListener (current);

            current->anchor = anchorComponent;
            anchorComponent->addComponentListener (current);
        }

        popup->show (nullptr, anchorComponent);
    }
    else
    {
        current = new ParameterPopup (p, anchorComponent);
        popup->show (current, anchorComponent);
    }

    if (startEditing)
    {
        current->slider.showEditor();
        popup->cancelClose();
    }
}

void ParameterPopup::componentBeingDeleted (juce::Component&)
{
    // Without its anchor the popup has no lock or history to edit with: it goes.
    anchor = nullptr;

    // Closing is put off until the message loop runs, because it could remove this listener while
    // the anchor is still calling its listeners. The lambda looks the popup up again, as it may be
    // gone by then.
    if (auto* popup = CompPopup::getInstanceWithoutCreating(); popup != nullptr && popup->getContent() == this)
        juce::MessageManager::callAsync ([] { if (auto* pp = CompPopup::getInstanceWithoutCreating()) pp->closeNow(); });

    // Stops edits between now and the close, since there is no anchor left to take a lock from.
    setEnabled (false);
}

void ParameterPopup::updateSize()
{
    auto* p = parameter.get();

    if (p == nullptr)
        return;

    const auto captionText = p->getHostName();
    const juce::Font font;

    juce::AttributedString wrapped;
    wrapped.setJustification (juce::Justification::horizontallyJustified);
    wrapped.append (captionText, font);
    juce::TextLayout layout;
    layout.createLayout (wrapped, 250.0f);

    captionLabel.setText (captionText, juce::dontSendNotification);
    const float valueWidth = font.getStringWidthFloat (p->getText());
    // The wider of caption and value text, plus 10 pixels: 120 and 40 give 130. The caption is
    // measured as wrapped at 250, so a long name does not widen the popup without limit.
    const int width = (int) (juce::jmax (layout.getWidth(), valueWidth) + 10.0f);
    setSize (width, 2 * ShottyLook::getInstance()->rowHeight);
}

void ParameterPopup::resized()
{
    const int row = ShottyLook::getInstance()->rowHeight;
    captionLabel.setBounds (0, 0, getWidth(), row);
    slider.setBounds (0, captionLabel.getHeight(), getWidth(), row);
}

void ParameterPopup::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &captionLabel && getParentComponent() != nullptr)
        dragger.startDraggingComponent (getParentComponent(), e);
}

void ParameterPopup::mouseUp (const juce::MouseEvent& e)
{
    mouseDown (e);
}

void ParameterPopup::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == &captionLabel && getParentComponent() != nullptr)
        dragger.dragComponent (getParentComponent(), e, nullptr);
}

// The anchor itself is asked first because findLock starts above the component it is given.
juce::CriticalSection& ParameterPopup::getLock()
{
    auto* a = anchor.get();

    if (auto* own = dynamic_cast<LockSource*> (a))
        return own->getLock();

    return LockSource::findLock (a);
}

VexoHistory* ParameterPopup::getHistory()
{
    auto* a = anchor.get();

    if (a == nullptr)
        return nullptr;

    // The lookups start above a component; asking for the anchor's own service too
    // means starting from a child of it, or else from the anchor itself.
    if (auto* own = dynamic_cast<HistorySource*> (a))
        return own->getHistory();

    return HistorySource::findHistory (a);
}

//==============================================================================
ParameterAnalyzer::ParameterAnalyzer (Parameter* p, const juce::String& key, const juce::String& text)
    : textLabel ({}, ShottyLook::getInstance()->getFontForHeight (0.0f, 0.0f)), helpKey (key), ownText (text)
{
    iconButton.setTooltip ({});
    iconButton.setInterceptsMouseClicks (false, false);
    update (p);

    addAndMakeVisible (iconButton);
    addAndMakeVisible (titleLabel);
    titleLabel.setJustificationType (juce::Justification::centred);

    if (slider != nullptr)
        addAndMakeVisible (*slider);

    addAndMakeVisible (textLabel);
    textLabel.setJustificationType (juce::Justification::centred);
}

// The lookups serve all analyzers; a panel already built uses new ones from its next update on.
void ParameterAnalyzer::setHelpLookup (Lookup title, Lookup text)
{
    titleLookup() = std::move (title);
    textLookup() = std::move (text);
}

void ParameterAnalyzer::update (Parameter* p)
{
    parameter = p;

    if (p == nullptr)
        return;

    if (slider != nullptr)
        removeChildComponent (slider.get());

    slider = std::make_unique<ParameterSlider> (p, juce::String(), true);
    slider->setPopupEnabled (false);
    addAndMakeVisible (*slider);

    const auto name = p->getIconName();
    iconButton.setIconName (name.isNotEmpty() ? name : juce::String ("star"));

    // An unset lookup or an empty key gives an empty text, which sends the search on to the next
    // place.
    const auto lookUp = [] (const Lookup& lookup, const juce::String& key) {
        return lookup && key.isNotEmpty() ? lookup (key) : juce::String();
    };

    const auto keyedText = lookUp (textLookup(), helpKey);
    // The help key counts only if it has a text; otherwise both title and text go by the
    // parameter's label.
    const auto key = keyedText.isNotEmpty() ? helpKey : p->getLabel();
    titleLabel.setText (lookUp (titleLookup(), key), juce::dontSendNotification);
    // The first text found wins: the panel's own, the one under the help key, the parameter's help
    // text, then the one under its label.
    helpText = ownText.isNotEmpty() ? ownText : keyedText;

    if (helpText.isEmpty())
        helpText = p->getHelpText();

    if (helpText.isEmpty())
        helpText = lookUp (textLookup(), key);

    updateText();
}

void ParameterAnalyzer::updateText()
{
    textLabel.setHelp (helpText);
}

void ParameterAnalyzer::resized()
{
    if (slider == nullptr)
        return;

    const int h = getHeight(), u = ShottyLook::getInstance()->controlWidth;
    iconButton.setBounds (0, 0, h, h);
    slider->setBounds (getWidth() - 3 * u, 0, 3 * u, h);

    // At height 40, width 600 and unit 30 the title spans 40 to 130 and the text 130 to 510, where
    // the slider begins. In a taller panel title and text are not placed here.
    if (h <= 2 * ShottyLook::getInstance()->rowHeight)
    {
        titleLabel.setBounds (iconButton.getRight(), 0, 3 * u, h);
        textLabel.setBounds (titleLabel.getRight(), 0, juce::jmax (0, slider->getX() - titleLabel.getRight()), h);
    }

    updateText();
}

//==============================================================================
ParameterPropertyComp::ParameterPropertyComp (Parameter* p)
    : juce::PropertyComponent (p != nullptr ? p->getHostName() : juce::String(), 20),
      slider (p, p != nullptr ? p->getHostName() : juce::String(), true)
{
    slider.setComponentID ({});
    addAndMakeVisible (slider);

    if (p != nullptr)
        setComponentID (p->getLabel());
}

void ParameterPropertyComp::resized()
{
    slider.setBounds (getLookAndFeel().getPropertyComponentContentPosition (*this));
}

void ParameterPropertyComp::mouseEnter (const juce::MouseEvent& e)
{
    // Hovering the row itself reports the slider, so its help is asked for there too; events from
    // other components are not reported here.
    if (e.eventComponent == this)
        HelpRenderer::notifyHover (&slider, this, true);
}

void ParameterPropertyComp::mouseExit (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        HelpRenderer::notifyHover (nullptr, this, true);
}

//==============================================================================
ParameterRadioGroup::~ParameterRadioGroup()
{
    for (auto& m : members)
        if (auto* p = m.get())
            p->removeListener (this);
}

void ParameterRadioGroup::setModifierQuery (std::function<juce::ModifierKeys()> query)
{
    modifierQuery() = std::move (query);
}

void ParameterRadioGroup::addParameter (Parameter* p)
{
    if (p == nullptr)
        return;

    bool present = false;

    for (auto& m : members)
        present = present || m.get() == p;

    if (! present)
        members.add (p);

    p->addListener (this);
}

void ParameterRadioGroup::parameterChanged (Parameter* p, VexoHistory* history)
{
    // select sets this so that its own writes do not come back as new changes to spread.
    if (selecting)
        return;

    const auto mods = modifierQuery() ? modifierQuery()() : juce::ModifierKeys::getCurrentModifiersRealtime();

    if (! mods.isCommandDown() || mods.isShiftDown())
        return;

    // The others get the opposite: a member set to 0 turns them to 1, and one set to 0.5 or 1
    // turns them to 0.
    const double target = p->getValue() == 0.0 ? 1.0 : 0.0;

    for (int i = members.size(); --i >= 0;)
    {
        auto* other = members.getReference (i).get();

        if (other == nullptr || other == p)
            continue;

        // Not listening during the write keeps the other member's change from starting a round of
        // its own.
        other->removeListener (this);
        other->setValue (history, {}, true, target);
        other->addListener (this);
    }
}

// With null, or a parameter outside the group, every living member gets 0.
void ParameterRadioGroup::select (Parameter* member, VexoHistory* history)
{
    const juce::ScopedValueSetter<bool> quiet (selecting, true);

    for (int i = members.size(); --i >= 0;)
        if (auto* p = members.getReference (i).get())
            p->setValue (history, {}, true, p == member ? 1.0 : 0.0);
}

//==============================================================================
ParameterSourceGUI::ParameterSourceGUI (Product* product)
    : source (product)
{
    changeListenerCallback (nullptr);
}

void ParameterSourceGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sliders.clear();

    if (auto* product = source.get())
    {
        // Counting down puts the product's last parameter at the top.
        for (int i = product->getNumParameters(); --i >= 0;)
            if (auto* p = product->getParameter (i))
                addAndMakeVisible (sliders.add (new ToolbarSlider (p, {}, false)));
    }

    resized();
}

void ParameterSourceGUI::resized()
{
    if (sliders.isEmpty())
        return;

    // Rounded down: height 100 with three sliders gives 33 each and one pixel left at the bottom.
    // An empty list has returned above, since it would divide by zero.
    const int rowHeight = getHeight() / sliders.size();

    for (int k = 0; k < sliders.size(); ++k)
        sliders.getUnchecked (k)->setBounds (0, k * rowHeight, getWidth(), rowHeight);
}
