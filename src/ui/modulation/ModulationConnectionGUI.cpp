/*
 * Shows one modulation connection as a row and stacks the rows of a holder's connections. A click
 * on a switch changes the connection, not the button: the change goes to the history under the
 * lock, and changeListenerCallback sets the buttons from the connection's state. The row listens
 * to its connection and to the target, since either can alter what it shows. The list builds new
 * rows only when the held connections differ from those shown. Connection, target and holder are
 * held weakly, so each use tests for null first.
 */
#include "ui/modulation/ModulationConnectionGUI.h"

#include "core/VexoHistory.h"
#include "ui/look/ShottyLook.h"

namespace
{
juce::String iconOf (IconSource* node)
{
    return node != nullptr ? node->getIconName() : juce::String ("star");
}
} // namespace

//==============================================================================
ModulationConnectionGUI::ModulationConnectionGUI (ModulationConnection* c)
    : lagSlider (c != nullptr ? &c->getLag().getSpeed() : nullptr, "lag", false),
      sourceIcon (iconOf (c != nullptr ? c->getSource() : nullptr)),
      targetIcon (iconOf (c != nullptr ? c->getTarget() : nullptr)),
      muteButton (c),
      depthSlider (c != nullptr ? &c->getDepth() : nullptr, "depth", false),
      connection (c)
{
    // With nested children included, entering or leaving a button also reaches mouseEnter and
    // mouseExit here, so the highlight holds while the pointer is over the row's parts.
    addMouseListener (this, true);

    if (c != nullptr)
        c->addChangeListener (this);

    // The target tells when it stops or starts following its connections.
    if (auto* t = c != nullptr ? c->getTarget() : nullptr)
    {
        // Kept apart from the connection so that the destructor can stop listening to this very
        // target even when the connection has died first.
        listenedTarget = t;
        t->addChangeListener (this);
    }

    addAndMakeVisible (targetIcon);
    lagSlider.setComponentID ("ModulationLag");
    depthSlider.setComponentID ("ModulationDepth");

    for (auto [part, id] : { std::pair<juce::Component*, const char*> { &targetIcon, "ConnectionTarget" },
                             { &sourceIcon, "ConnectionSource" }, { &sourceName, "ConnectionSourceName" },
                             { &muteButton, "ConnectionMute" }, { &polyButton, "ConnectionPoly" },
                             { &voiceConstantButton, "ConnectionVoiceConstant" }, { &deleteButton, "ConnectionDelete" } })
        part->setComponentID (id);
    addAndMakeVisible (lagSlider);

    for (auto* b : std::initializer_list<juce::Button*> { &deleteButton, &sourceIcon, &polyButton, &voiceConstantButton })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }

    addAndMakeVisible (depthSlider);

    for (auto* b : std::initializer_list<juce::Button*> { &muteButton, &sourceName })
    {
        addAndMakeVisible (b);
        b->addListener (this);
    }

    // The width is left for the owner to set; the height must be right already, because the list
    // adds up row heights before it lays the rows out.
    setSize (getWidth(), ShottyLook::getInstance()->rowHeight);
    changeListenerCallback (c);
}

ModulationConnectionGUI::~ModulationConnectionGUI()
{
    if (auto* c = connection.get())
        c->removeChangeListener (this);

    if (auto* t = listenedTarget.get())
        t->removeChangeListener (this);
}

juce::String ModulationConnectionGUI::describe (ModulationConnection& c)
{
    auto* s = c.getSource();
    auto* t = c.getTarget();

    if (s == nullptr || t == nullptr)
        return {};

    // A host slot's own name is that of the parameter it binds.
    return (s->isHostAutomationSource() ? juce::String ("host automation") : s->getName()) + " > " + t->getName();
}

// The sender is not looked at, so one update serves the connection, the target and the
// constructor's own call. With an end missing, the last texts and states stay as they were.
void ModulationConnectionGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* c = connection.get();
    auto* s = c != nullptr ? c->getSource() : nullptr;
    auto* t = c != nullptr ? c->getTarget() : nullptr;

    if (s != nullptr && t != nullptr)
    {
        polyButton.setEnabled (s->isPoly() && s->isTargetNode() && t->isPoly() && t->isTargetNode());
        // A notifying call would send a click to buttonClicked, which would flip the connection
        // back as a further undo step.
        polyButton.setToggleState (c->isPoly(), juce::dontSendNotification);

        voiceConstantButton.setEnabled (t->isPoly() && t->isPerVoice() && t->isVoiceConstantAllowed() && s->isTargetNode());
        voiceConstantButton.setToggleState (c->isVoiceConstant(), juce::dontSendNotification);

        lagSlider.setEnabled (! c->isPoly());

        unfollowed = ! t->follows (*c);
        const auto reason = unfollowed ? "Not followed: " + t->getUnfollowedReason() + "." : juce::String();
        sourceName.setButtonText (describe (*c) + (unfollowed ? "  (not followed)" : ""));
        sourceName.setTooltip (reason);
        targetIcon.setTooltip (reason);
    }

    repaint();
}

void ModulationConnectionGUI::resized()
{
    const int h = ShottyLook::getInstance()->rowHeight;
    // Six square parts of side h and three equal stretches share the width. At width 400 and h 20,
    // s is (400 - 120) / 3 = 93; the parts up to voice constant end at 379 and delete starts at
    // 380, so the pixel lost in rounding falls before the delete button.
    const int s = (getWidth() - 6 * h) / 3;
    int x = 0;

    const auto place = [&] (juce::Component& c, int width) {
        c.setBounds (x, 0, width, h);
        x = c.getRight();
    };

    place (targetIcon, h);
    place (sourceIcon, h);
    place (sourceName, s);
    place (muteButton, h);
    place (polyButton, h);
    place (depthSlider, s);
    place (lagSlider, s);
    place (voiceConstantButton, h);
    deleteButton.setBounds (getWidth() - h, 0, h, h);
}

void ModulationConnectionGUI::buttonClicked (juce::Button* b)
{
    auto* c = connection.get();

    if (c == nullptr)
        return;

    if (b == &deleteButton)
    {
        // Removal goes through the history; when none is found above the row, the click does
        // nothing.
        if (auto* history = HistorySource::findHistory (this))
        {
            history->beginNewTransaction ("remove modulation");
            const juce::ScopedLock sl (LockSource::findLock (this));
            c->moveToTrash (history);
        }
    }
    else if (b == &sourceName || b == &sourceIcon)
    {
        if (auto* s = c->getSource())
            s->activateFromComponent (this);
    }
    else if (b == &polyButton)
    {
        toggleSwitch (UndoableConnectionSwitch::Switch::poly, ! c->isPoly(), "toggle poly");
    }
    else if (b == &voiceConstantButton)
    {
        toggleSwitch (UndoableConnectionSwitch::Switch::voiceConstant, ! c->isVoiceConstant(), "toggle voice constant");
    }
}

// The callers work out the new state from the connection, not from the button. The transaction is
// opened first so that the switch gets a step of its own.
void ModulationConnectionGUI::toggleSwitch (UndoableConnectionSwitch::Switch which, bool newState, const juce::String& stepName)
{
    HistorySource::beginTransaction (stepName, this);
    const juce::ScopedLock sl (LockSource::findLock (this));
    HistorySource::perform (new UndoableConnectionSwitch (connection.get(), which, newState), this);
}

void ModulationConnectionGUI::mouseEnter (const juce::MouseEvent&)
{
    // The connection keeps the flag, so the row of its source can light up too.
    if (auto* c = connection.get())
        c->setHighlighted (true);
}

void ModulationConnectionGUI::mouseExit (const juce::MouseEvent&)
{
    if (auto* c = connection.get())
        c->setHighlighted (false);
}

void ModulationConnectionGUI::paint (juce::Graphics& g)
{
    ShottyLook::getInstance()->fillRoundedBaseBox (g, 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 5.0f);
}

void ModulationConnectionGUI::paintOverChildren (juce::Graphics& g)
{
    auto* c = connection.get();
    auto& look = *ShottyLook::getInstance();

    if (c != nullptr && c->isHighlighted())
        look.fillRoundedBox (g, look.highlightColour.withAlpha (0.3f), 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 5.0f);

    // A connection its target does not follow is veiled like a muted item: it acts again
    // once the target follows it.
    if (c != nullptr && unfollowed)
        g.fillAll (look.disabledColour);
}

//==============================================================================
ContextModulationConnectionsListGUI::ContextModulationConnectionsListGUI (ModulationConnectionSource* h)
    : holder (h)
{
    if (auto* b = broadcaster())
        b->addChangeListener (this);

    changeListenerCallback (nullptr);
}

ContextModulationConnectionsListGUI::~ContextModulationConnectionsListGUI()
{
    if (auto* b = broadcaster())
        b->removeChangeListener (this);

    rows.clear();
}

juce::ChangeBroadcaster* ContextModulationConnectionsListGUI::broadcaster() const
{
    if (auto* h = holder.get())
        return static_cast<juce::ChangeBroadcaster*> (h);

    return nullptr;
}

void ContextModulationConnectionsListGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* h = holder.get();

    if (h == nullptr)
        return;

    const auto connections = h->getConnectionsHeld();

    // Same connections in the same order: the rows stay, along with a slider being dragged in one
    // of them. The stored pointers are only compared, not followed, so they may outlive their
    // connections.
    if (connections == shownConnections)
        return;

    rows.clear();
    const int minimumHeight = ShottyLook::getInstance()->rowHeight / 2;
    int total = 0;

    // Filled from the back: three held connections give rows 2, 1, 0. resized and getRowFor count
    // from the back too, which puts connection 0 on top.
    for (int i = connections.size(); --i >= 0;)
    {
        auto* c = connections.getUnchecked (i);
        auto* row = c->createConnectionGUI();

        if (row == nullptr)
            row = new ModulationConnectionGUI (c);

        rows.add (row);
        addAndMakeVisible (row);
        total += juce::jmax (row->getHeight(), minimumHeight);
    }

    // An unchanged size makes setSize skip the call to resized, which would leave new rows of the
    // same total height without bounds.
    if (total == getHeight())
        resized();
    else
        setSize (getWidth(), total);

    shownConnections = connections;
}

void ContextModulationConnectionsListGUI::resized()
{
    int y = 0;

    for (int i = rows.size(); --i >= 0;)
    {
        auto* row = rows.getUnchecked (i);
        row->setBounds (0, y, getWidth(), row->getHeight());
        y += row->getHeight();
    }
}
