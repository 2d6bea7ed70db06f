/*
 * Connects the model's hooks to the components that edit it, so that the model can ask for an
 * editor without knowing the editor classes. Each hook gets a function that builds a new component
 * and returns it or, for the learn popup, puts it in a slot. install has to run before the model
 * is first asked for an editor.
 */
#include "ui/modulation/ModulationEditors.h"

#include "ui/layout/LayoutSlotProvider.h"
#include "ui/modulation/MapEditor.h"
#include "ui/modulation/MidiLearner.h"
#include "ui/modulation/MidiModulationConnectionGUI.h"
#include "ui/modulation/ModulationSourceGUI.h"

void ModulationEditors::install()
{
    ModulationConnection::setEditorFactory ([] (ModulationConnection& c) -> juce::Component* {
        // The MIDI type is tested first because the plain row would take it as well.
        if (auto* midi = dynamic_cast<MidiModulationConnection*> (&c))
            return new MidiModulationConnectionGUI (midi);

        return new ModulationConnectionGUI (&c);
    });

    ModulationSource::setRowMaker ([] (ModulationSource& s) -> juce::Component* { return new ModulationSourceGUI (&s); });

    SourceEditorHooks<MidiModulationNode>::editor().set ([] (MidiModulationNode& node) -> juce::Component* {
        return new MapEditorII (&node.getMap());
    });

    SourceEditorHooks<ControllerModulationSource>::editor().set ([] (ControllerModulationSource& source) -> juce::Component* {
        auto* editor = new ControllerModulationSourceEditor (&source);
        editor->setSize (100, 100);
        return editor;
    });

    // The learn popup sits over the window, keyed by the hub: asking again closes it.
    MidiRemoteHub::setLearnPopup ([] (MidiRemoteHub& hub, ModulationTarget* target, juce::Component* from) {
        // With no slot provider found from the component, the request is dropped.
        if (auto* provider = LayoutSlotProvider::findFor (from))
            provider->showInSlot (new MidiModulationConnectionCreator (&hub, target), &hub, {}, {});
    });

    VeloMap::setContextEditorMaker ([] (VeloMap& map) -> juce::Component* { return new MapEditorII (&map); });
}
