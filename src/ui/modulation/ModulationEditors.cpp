#include "ui/modulation/ModulationEditors.h"

#include "ui/modulation/MapEditor.h"
#include "ui/modulation/MidiModulationConnectionGUI.h"
#include "ui/modulation/ModulationSourceGUI.h"

void ModulationEditors::install()
{
    ModulationConnection::setEditorFactory ([] (ModulationConnection& c) -> juce::Component* {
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

    VeloMap::setContextEditorMaker ([] (VeloMap& map) -> juce::Component* { return new MapEditorII (&map); });
}
