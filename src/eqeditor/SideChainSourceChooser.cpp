/*
 * Shows where a band takes its key signal from and lets a click change it. A click builds the menu
 * and records the instances behind its ids, the presenter shows it, and the chosen id comes back
 * later to be looked up in that record and written to the band. The label listens to the band and
 * rereads its text on each change message, so applying a choice does not set the text itself. Band
 * and instances are held weakly, since either may go while the menu is open.
 */
#include "eqeditor/SideChainSourceChooser.h"
#include "core/RepaintBeforeWork.h"

#include "eqeditor/GraphSubscriptions.h"
#include "ui/look/ShottyLook.h"

SideChainSourceChooser::SideChainSourceChooser (EQSceneBand* b) : juce::Label ({}, {}), band (b)
{
    setJustificationType (juce::Justification::centred);

    if (b != nullptr)
        b->addChangeListener (this);

    // Capturing this is sound because the function is a member and goes with the label. Callers
    // may replace it to answer without a menu on screen.
    presentMenu = [this] (juce::PopupMenu& menu, std::function<void (int)> chosen) {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), std::move (chosen));
    };

    updateText();
}

SideChainSourceChooser::~SideChainSourceChooser()
{
    if (auto* b = band.get())
        b->removeChangeListener (this);
}

void SideChainSourceChooser::updateText()
{
    auto* b = band.get();

    if (b == nullptr)
        return;

    juce::String text ("-");

    // A source instance takes precedence over the external mode; the dash stays only when neither
    // is set.
    if (auto* source = dynamic_cast<EQScenes*> (b->findSideChainSource()))
        text = source->getName();
    else if (b->getSideChainMode())
        text = "external";

    setText (text, juce::dontSendNotification);
}

void SideChainSourceChooser::buildMenu (juce::PopupMenu& menu)
{
    // Cleared before the early return, so ids from an earlier menu no longer find an instance.
    menuInstances.clearQuick();
    auto* b = band.get();
    auto* owner = b != nullptr ? graph::instanceOf (*b) : nullptr;

    if (b == nullptr || owner == nullptr)
        return;

    auto* current = dynamic_cast<EQScenes*> (b->findSideChainSource());

    // Other instances are offered only when the owner has a master; otherwise the menu holds just
    // "none" and perhaps "external".
    if (owner->getMaster() != nullptr)
    {
        const auto instances = EQInstanceList::getInstance()->getInstances();

        // Every entry gets a slot, even the owner or one that fails the cast, so that positions
        // match the ids. With A, B and the owner registered, B is listed first as id 2, then A as
        // id 1, and slot 2 goes unused.
        for (auto* entry : instances)
            menuInstances.add (dynamic_cast<EQScenes*> (entry));

        for (int i = instances.size(); --i >= 0;)
        {
            auto* instance = dynamic_cast<EQScenes*> (instances.getUnchecked (i));

            if (instance == nullptr || instance == owner)
                continue;

            // An instance keyed by the owner would close a loop of key signals. A master
            // link carries no signal: a band may take its key from its own master. The
            // source is kept by id, so the instance checked here is the one the band
            // will read.
            const bool circular = instance->isKeyedBy (*owner);
            menu.addItem (i + 1, instance->getName(), ! circular, instance == current);
        }

        menu.addSeparator();
    }

    // Inputs beyond the outputs signal a side-chain: 4 in and 2 out offers "external", 2 in and 2
    // out does not.
    if (owner->getNumInputChannels() > owner->getNumOutputChannels())
    {
        menu.addItem (externalId, "external", true, b->getSideChainMode());
        menu.addSeparator();
    }

    menu.addItem (noneId, "none", true, current == nullptr && ! b->getSideChainMode());
}

void SideChainSourceChooser::applyMenuResult (int result)
{
    auto* b = band.get();

    // JUCE reports 0 when a menu is dismissed without a choice.
    if (b == nullptr || result == 0)
        return;

    EQScenes* chosen = nullptr;

    if (result != externalId && result != noneId)
    {
        // Id 1 reads slot 0. The result is null if the instance has been deleted since or the
        // index is out of range, and the band then keeps its source.
        chosen = menuInstances[result - 1].get();

        if (chosen == nullptr)
            return;
    }

    const graph::ModelChange change (b, this);

    if (result == externalId)
    {
        b->setSideChainMode (true);
        return;
    }

    // For "none" the chosen pointer is still null, so this clears the source, and the next call
    // turns the external mode off too.
    b->setSideChainSource (chosen);
    b->setSideChainMode (false);
}

void SideChainSourceChooser::mouseUp (const juce::MouseEvent&)
{
    juce::PopupMenu menu;
    buildMenu (menu);

    juce::Component::SafePointer<SideChainSourceChooser> self (this);
    presentMenu (menu, RepaintBeforeWork::choice<int> (this, [self] (int result) {
        if (auto* chooser = self.getComponent())
            chooser->applyMenuResult (result);
    }));
}

void SideChainSourceChooser::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);
    juce::Label::paint (g);
}
