// Writes the processor state block that automation-timing.sh and reopen-export.sh put into
// Ardour's session (ORB_STATE_BLOCK): one linear-phase bell at 1 kHz, 0 dB, its gain bound
// to the first host-automation slot (Ardour's parameter 1). Not part of the CMake build
// (the .cc keeps it out of the benchmarks' glob); built by hand against a release build:
//   R=build/release
//   c++ -O1 -std=c++17 <the DEFINES and INCLUDES of any src/program tool in $R/build.ninja> \
//       -c bench/plugin/ardour/write-state-block.cc -o /tmp/write-state-block.o
//   (cd $R && c++ -fuse-ld=lld /tmp/write-state-block.o -o /tmp/write-state-block liborbalinde_lib.a \
//       liborbalinde_juce.a -lGL -lasound -lfreetype -lz -lrt -ldl -lpthread -lpng16 -ljpeg \
//       liborbalinde_icons.a -lfftw3 liborbalinde_fft_wisdom_data.a)
//   /tmp/write-state-block /tmp/orbalinde-state.bin
#include "curves/ClassicModulationSources.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/MultiFxFrame.h"
#include <juce_events/juce_events.h>
#include <iostream>
int main (int, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    ClassicModulationSources::installAsProductModulation();
    auto frame = std::make_unique<MultiFxFrame>();
    auto* product = new ModulatableMultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
    auto* eq = dynamic_cast<EQScenes*> (product->getMainElement());
    frame->prepareToPlay (48000.0, 1024);
    auto& scene = eq->getScene();
    auto* band = scene.createBand (nullptr, BandTypeParameter::peak, 1000.0, 0.0);
    scene.dispatchPendingMessages();
    band->linearPhase.setValue (nullptr, {}, true, 1.0);
    auto& slots = dynamic_cast<ClassicModulationSources*> (product->getModulation())->getHostSlots();
    if (band->gain.connectSource (slots.getSlot (0), 0, nullptr) == nullptr) { std::cerr << "no binding\n"; return 1; }

    juce::MemoryBlock block;
    frame->getStateInformation (block);
    juce::File (argv[1]).replaceWithData (block.getData(), block.getSize());
    std::cout << "slot index " << slots.getBaseIndex() << " of " << frame->getParameters().size() << ", " << block.getSize() << " bytes\n";
    frame.reset();
    ProductModulation::setMaker (nullptr);
    return 0;
}
