/*
 * Produces a repeating modulation signal between -1 and 1 by reading a drawn table at a speed tied
 * to musical time. LFO holds the table, the rate, tempo and phase parameters and the current
 * sample rate, while LFOPolyClient reads them back through its LFO reference and writes into the
 * LFO's poly buffer. Nothing is written until prepareToPlay has supplied a buffer, a sample rate
 * and a control step. recalculate turns "freq" into the factor that stretches or shortens each
 * cycle. The render loop reads the table once per control step and ramps in between.
 */
#include "curves/LFO.h"
#include "core/VexoHistory.h"

LFO::LFO()
{
    SimpleNamableObject::setName ("LFO", false);
    setPolyFlag (true);

    freq.setRecalculator (this);
    freq.setTextConverter (this);

    tempo.setIconName ("tempo");

    // Cycles per beat, a beat being a quarter note: "1/4" gives 1 cycle per beat, "1/16" gives 4,
    // and the whole note "1" gives 0.25, a cycle of four beats.
    const std::pair<const char*, double> divisions[] = {
        { "64", 1.0 / 256 }, { "32", 1.0 / 128 }, { "16", 1.0 / 64 }, { "8", 1.0 / 32 },
        { "4", 1.0 / 16 },   { "2", 1.0 / 8 },    { "1", 0.25 },      { "1/2", 0.5 },
        { "1/4", 1.0 },      { "1/8", 2.0 },      { "1/16", 4.0 },    { "1/32", 8.0 },
        { "1/64", 16.0 }
    };

    for (const auto& [name, cyclesPerBeat] : divisions)
        tempo.addOption (new ParameterOption (name, cyclesPerBeat));

    phaseMarker.setMinimum (0.0);
    phaseMarker.setMaximum (1.0);
    phaseMarker.setIconName ("phase");
    phaseMarker.setLabel ("LFOPhase"); // its help, wherever it is shown
    loop.addMarker (&phaseMarker);

    shape.setMode (1);
    shape.getCurve().addListener (this);

    renderer = std::make_unique<LFOPolyClient> (*this);
    setTableSize (defaultTableSize);

    // A sine, 0..1, as the drawn steps.
    const int n = defaultTableSize;
    juce::HeapBlock<double> sine ((size_t) n);

    // Kept in 0..1, the range render expects before it stretches values to -1..1. Step 128 of 512
    // is a quarter cycle, so it holds 0.5 * 1 + 0.5 = 1.
    for (int i = 0; i < n; ++i)
        sine[i] = 0.5 * std::sin (juce::MathConstants<double>::twoPi * (double) ((float) i * (1.0f / (float) n))) + 0.5;

    shape.getDrawn().setSteps (sine, n, false);
    shape.notifyClients();
}

LFO::~LFO()
{
    // Off the signal path before any of it is torn down: a block may still read a
    // connection of it until then.
    unwireAllConnections();
    shape.getCurve().removeListener (this);
    // The marker is a member, so the loop must only unlink it, not delete it.
    loop.removeMarker (&phaseMarker, false);
    masterReference.clear();
}

void LFO::setTableSize (int n)
{
    shape.setNumSteps (n);
    recalculate (nullptr);
}

void LFO::prepareToPlay (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    ModulationSource::prepareToPlay (newSampleRate, blockSize);
    // A whole number of samples, rounded down: 44100 Hz gives 44, and 500 Hz gives 1 instead of 0.
    controlStep = controlStepAt (newSampleRate);
    recalculate (nullptr);
}

void LFO::followProcessingRate (double newSampleRate)
{
    sampleRate = newSampleRate;
    controlStep = controlStepAt (newSampleRate);
}

void LFO::recalculate (Parameter*)
{
    // This multiplies the cycle length, so it is the reciprocal of the speed: "freq" at 1 gives
    // 0.1 and a cycle ten times shorter, which valueToText shows as 10x.
    rateFactor = 1.0 / std::pow (10.0, freq.getValue());
}

juce::String LFO::valueToText (Parameter* parameter, double value)
{
    if (parameter == &freq)
        return juce::String (std::pow (10.0, value)) + "x";

    // The qualified call goes straight to Parameter's own formatting, past any override.
    return parameter != nullptr ? parameter->Parameter::valueToText (parameter, value) : juce::String();
}

ModulationConnection* LFO::createConnection (ModulationTarget* target, int targetIndex)
{
    auto* c = new ModulationConnection (this, target);
    c->setTargetIndex (targetIndex);
    return c;
}

juce::Array<ModulationConnection*> LFO::getInternalConnections()
{
    juce::Array<ModulationConnection*> result;
    result.addArray (freq.getConnections());
    result.addArray (tempo.getConnections());
    result.addArray (phaseMarker.getConnections());
    return result;
}

juce::Component* LFO::createComponent()
{
    // A registered row takes precedence; the base class component is used when the hook answers
    // null.
    if (auto* row = SourceEditorHooks<LFO>::row().make (*this))
        return row;

    return ModulationSource::createComponent();
}

void LFO::toXml (juce::XmlElement& element, int flags)
{
    ModulationSource::toXml (element, flags);
    element.addChildElement (shape.createXml (flags));
    freq.addToParametersXml (element, flags, {});
    tempo.addToParametersXml (element, flags, {});
    phaseMarker.addToParametersXml (element, flags, {});
}

void LFO::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    ModulationSource::fromXml (element, flags, history);

    // Without this child the step is skipped and the shape is left as it stands.
    if (auto* stored = element.getChildByName ("velomap"))
        shape.restoreFromXml (stored, flags, history);

    freq.loadFromParametersXml (element, flags, history, {});
    tempo.loadFromParametersXml (element, flags, history, {});
    phaseMarker.loadFromParametersXml (element, flags, history, {});
    shape.notifyClients();
}

void LFO::nodeClicked (AutomationNode* node, const juce::MouseEvent& event)
{
    if (node == nullptr || ! event.mods.isPopupMenu())
        return;

    juce::PopupMenu menu;
    buildNodeMenu (menu, *node);
    showNodeMenu (*this, *node, event, menu);
}

void LFO::buildNodeMenu (juce::PopupMenu& menu, AutomationNode& node)
{
    // The id 1 is the result handleNodeMenuResult acts on. Fixed nodes show the item greyed out.
    menu.addItem (1, "delete", ! node.isFixed(), false);
}

void LFO::handleNodeMenuResult (int result, AutomationNode* node, VexoHistory* history)
{
    // A dismissed menu gives 0 and ends here. Deletion runs through the history, so without one
    // nothing is removed.
    if (result != 1 || node == nullptr || node->isFixed() || history == nullptr)
        return;

    auto* curve = node->getLoop();

    if (curve == nullptr)
        return;

    // A copy, so that trashing nodes cannot change the list being walked. The clicked node only
    // leads to its curve; the curve's selection is what goes, in one transaction.
    const auto selected = curve->getSelection().getItemArray();
    history->beginNewTransaction ("remove nodes");

    for (int i = selected.size(); --i >= 0;)
        selected.getUnchecked (i)->moveToTrash (history);
}

//==============================================================================
LFOPolyClient::LFOPolyClient (LFO& owner) : lfo (owner) {}

void LFOPolyClient::startVoice()
{
    phase = (float) lfo.getPhaseParameter().getValue();
    // Zero makes the next rendered sample read the table afresh instead of finishing an old ramp.
    counter = 0;
}

void LFOPolyClient::followBlockRate (double fs) noexcept
{
    // Written as a negation so that NaN is rejected along with zero and negative rates.
    if (! (fs > 0.0) || fs == blockRate)
        return;

    // Before the first told rate the voice ran at the LFO's rate, so being told that same rate
    // leaves the current ramp alone.
    const double before = blockRate > 0.0 ? blockRate : lfo.getSampleRate();
    blockRate = fs;
    blockStep = LFO::controlStepAt (fs);

    // The phase counts in beats: only the ramp of the control step under way was made
    // for the rate before. The next value starts a step from the phase reached.
    if (fs != before)
        counter = 0;
}

void LFOPolyClient::render (int numSamples, int startSample, const juce::AudioPlayHead::CurrentPositionInfo* position)
{
    auto& buffer = lfo.polyBuffer;
    const bool rated = blockRate > 0.0;
    const int step = rated ? blockStep : lfo.getControlStep();
    const double sampleRate = rated ? blockRate : lfo.getSampleRate();
    // The range is cut to the buffer: a start of -4 with 64 samples writes 0 to 63.
    const int begin = juce::jmax (0, startSample);
    const int end = juce::jmin (buffer.size, begin + juce::jmax (0, numSamples));

    // Nothing is rendered before prepare, nor past the prepared size.
    if (buffer.data == nullptr || step < 1 || ! (sampleRate > 0.0) || end <= begin)
        return;

    // A tempo that is zero, negative, infinite or NaN would spoil the divisions below, so 120
    // stands in.
    const bool hostTempo = position != nullptr && position->bpm > 0.0 && std::isfinite (position->bpm);
    const double bpm = hostTempo ? position->bpm : 120.0;

    // A position that moves drives the phase; one that stands still does not.
    bool hostMoves = false;

    if (hostTempo && std::isfinite (position->ppqPosition))
    {
        // The first position seen counts as a move. After that, a repeated position means a
        // stopped transport and the voice continues from ownPosition.
        hostMoves = ! hostPositionSeen || position->ppqPosition != lastHostPosition;
        lastHostPosition = position->ppqPosition;
        hostPositionSeen = true;
    }

    const double ppq = hostMoves ? position->ppqPosition : ownPosition;

    // The floor keeps the division below away from zero.
    const double tempo = juce::jmax (LFO::slowestTempo, lfo.getTempoParameter().getValue());
    // With tempo 1, factor 1, 120 bpm and 48000 Hz, a cycle lasts one beat and each sample
    // advances 1/24000 of a cycle, so the LFO runs at 2 Hz.
    const double beatsPerCycle = (1.0 / tempo) * lfo.getRateFactor();
    const double beatsPerSample = bpm / (sampleRate * 60.0);
    const double phaseIncrement = beatsPerSample / beatsPerCycle;

    // One table for the whole block, however the map changes meanwhile.
    const VeloMap::ScopedRead shape (lfo.getShape());
    const int tableSize = shape.size();

    const double stepIndexIncrement = phaseIncrement * step * tableSize;
    // floor rather than truncation keeps positions before zero in range: -0.25 with one beat per
    // cycle becomes 0.75.
    const double wrapped = ppq - beatsPerCycle * std::floor (ppq / beatsPerCycle);
    double currentPhase = wrapped / beatsPerCycle + lfo.getPhaseParameter().getValue();

    double* out = buffer.data;

    for (int i = begin; i < end; ++i)
    {
        // The counter outlives the block, so a ramp can span two blocks. The modulo also brings it
        // back in range if the step has shrunk.
        counter %= step;

        if (counter == 0)
        {
            phase = (float) currentPhase;
            const double x = currentPhase * tableSize;
            const double a = 2.0 * shape.interpolate (x) - 1.0;
            // The value one control step ahead. The phase is not wrapped inside the loop, so the
            // indices passed here can exceed tableSize.
            const double b = 2.0 * shape.interpolate (x + stepIndexIncrement) - 1.0;
            slope = (float) ((b - a) / step);
            value = (float) a;
        }

        out[i] = (double) value;
        value += slope;
        ++counter;
        currentPhase += phaseIncrement;
    }

    // Stored even while the host drives the phase, so that a stopped transport continues from the
    // end of the last block without a jump.
    ownPosition = ppq + (end - begin) * beatsPerSample;
}
