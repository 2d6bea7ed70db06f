/*
 * Shows the active context source of the current scene with its row, its modulation connections
 * and its editor, stacked from top to bottom. refresh() is the centre: it looks up the source and
 * its connections, compares them with what is on show and rebuilds just the part that differs. It
 * then lays the children out and reports a changed preferred height through a callback. The height
 * calculations and resized() share the same row rule, so they have to be changed together.
 */
#include "ui/context/ContextEditorDisplay.h"
#include "plugin/MultiFXChainElement.h"
#include "ui/look/ShottyLook.h"

// Both pointers may be null; the display then works with what remains.
ContextEditorDisplay::ContextEditorDisplay (ContextEditorManager* m, ModulationList* connections)
    : manager (m), list (connections)
{
    if (m != nullptr)
        m->addChangeListener (this);

    if (connections != nullptr)
        connections->addChangeListener (this);

    refresh();
}

ContextEditorDisplay::~ContextEditorDisplay()
{
    if (auto* m = manager.get())
        m->removeChangeListener (this);

    if (auto* l = list.get())
        l->removeChangeListener (this);

    // The rows go before the models they show may go.
    connectionRows.clear();
    editor.reset();
    sourceRow.reset();
}

// Null stands for a missing manager, a missing scene or a scene without an active source. The
// manager's lock covers the whole lookup.
ContextEditorSource* ContextEditorDisplay::findActiveSource() const
{
    auto* m = manager.get();

    if (m == nullptr)
        return nullptr;

    const juce::ScopedLock sl (m->getLock());
    auto* scene = m->getCurrentScene();
    return scene != nullptr ? scene->getActiveSource() : nullptr;
}

juce::Array<ModulationConnection*> ContextEditorDisplay::findConnections (ContextEditorSource* active) const
{
    juce::Array<ModulationConnection*> found;

    // The first matching type wins, so a source that is also a connection holder lists its
    // getConnections(). With a null source every cast fails, and the connections made last from a
    // menu can still appear.
    if (auto* source = dynamic_cast<ModulationSource*> (active))
    {
        found = source->getConnections();
    }
    else if (auto* element = dynamic_cast<MultiFXChainElement*> (active))
    {
        // An element (a band) shows the connections of all its parameters.
        found = element->getConnectionsHeld();

        // If the element holds A and its parameters have A and B, the result is A, B: duplicates
        // are skipped and the held ones come first.
        for (auto* p : element->getParameters())
            for (auto* c : p->getConnections())
                found.addIfNotAlreadyThere (c);
    }
    else if (auto* holder = dynamic_cast<ModulationConnectionSource*> (active))
    {
        found = holder->getConnectionsHeld();
    }

    // The connections made last from a control's menu, while they are still listed.
    if (auto* l = list.get())
        for (auto* c : l->getTargetConnections())
            if (l->getTypedMembers().contains (c))
                found.addIfNotAlreadyThere (c);

    return found;
}

void ContextEditorDisplay::refresh()
{
    auto* active = findActiveSource();
    const auto connections = findConnections (active);

    bool sameConnections = connections.size() == shownConnections.size();

    // The comparison goes by position, so the same connections in another order also count as a
    // change.
    for (int i = 0; sameConnections && i < connections.size(); ++i)
        sameConnections = shownConnections.getReference (i).get() == connections.getUnchecked (i);

    // showsSource is compared as well as the pointer, so that going from a source to none counts
    // as a change even if shownSource already reads null.
    const bool sameSource = showsSource == (active != nullptr) && shownSource.get() == active;

    // Leaving early keeps the existing editor and rows, with whatever state they hold, when
    // nothing relevant has changed.
    if (sameSource && sameConnections)
        return;

    if (! sameSource)
    {
        editor.reset();
        sourceRow.reset();
        shownSource = active;
        showsSource = active != nullptr;

        if (auto* source = dynamic_cast<ModulationSource*> (active))
        {
            sourceRow.reset (source->createComponent());
            // A modulation source gets a row and an editor; a chain element gets neither and shows
            // its connections alone.
            editor.reset (source->createEditor());
        }
        else if (active != nullptr && dynamic_cast<MultiFXChainElement*> (active) == nullptr)
        {
            editor.reset (active->createContextEditor());
        }

        for (auto* c : { sourceRow.get(), editor.get() })
            if (c != nullptr)
                addAndMakeVisible (c);

        // The editor's own height has to be read before resized() stretches or squeezes it. A
        // height of zero means it set none, and the default is used.
        editorHeight = editor == nullptr ? 0 : (editor->getHeight() > 0 ? editor->getHeight() : defaultEditorHeight);
    }

    if (! sameConnections)
    {
        connectionRows.clear();
        shownConnections.clear();

        for (auto* c : connections)
        {
            shownConnections.add (c);

            // A connection may supply no component; the null entry stays in the list, which is why
            // the loops over the rows test for it.
            if (auto* row = connectionRows.add (c->createConnectionGUI()))
                addAndMakeVisible (row);
        }
    }

    // Measured before the layout, because resized() can shorten rows when the display is too small
    // for them.
    const int wanted = computePreferredHeight();
    resized();

    if (wanted != preferredHeight)
    {
        // Stored before the callback runs, so that a listener asking for the height gets the new
        // value.
        preferredHeight = wanted;

        if (onPreferredHeightChanged)
            onPreferredHeightChanged();
    }
}

// With a row height of 20, a source row of 30, connection rows of 0 and 25 and an editor of 200,
// the sum is 30 + 20 + 25 + 200 = 275.
int ContextEditorDisplay::computePreferredHeight() const
{
    const int row = ShottyLook::getInstance()->rowHeight;
    int h = 0;

    if (sourceRow != nullptr)
        h += juce::jmax (row, sourceRow->getHeight());

    for (auto* r : connectionRows)
        if (r != nullptr)
            h += juce::jmax (row, r->getHeight());

    return h + editorHeight;
}

int ContextEditorDisplay::getMinimumHeight() const
{
    int usable = minimumEditorHeight;

    if (auto* sized = dynamic_cast<const MinimumHeightProvider*> (editor.get()))
        usable = juce::jmax (usable, sized->getMinimumHeight());

    // The rows keep their full height and the editor alone gives way: of 275 with an editor of 200
    // that can go down to 120, 195 remain. An editor already smaller than the usable height is
    // counted at its own height.
    return preferredHeight - editorHeight + juce::jmin (editorHeight, usable);
}

void ContextEditorDisplay::resized()
{
    const int row = ShottyLook::getInstance()->rowHeight;
    auto area = getLocalBounds();

    if (sourceRow != nullptr)
        sourceRow->setBounds (area.removeFromTop (juce::jmax (row, sourceRow->getHeight())));

    for (auto* r : connectionRows)
        if (r != nullptr)
            r->setBounds (area.removeFromTop (juce::jmax (row, r->getHeight())));

    if (editor != nullptr)
        editor->setBounds (area);
}

void ContextEditorDisplay::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);
}
