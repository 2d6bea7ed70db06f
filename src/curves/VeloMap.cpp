/*
 * Turns an editable shape into a lookup table and passes changes on to the clients that read it.
 * Curve changes arrive in loopChanged and broadcasts from the drawn steps in
 * changeListenerCallback; both lead to notifyClients, as do the setters and restoreFromXml.
 * notifyClients has computeTable build a fresh table for the current mode, publishes it and then
 * calls the clients. ScopedRead works on the published table alone, so it touches neither the
 * curve nor the lock of the drawn steps.
 */
#include "curves/VeloMap.h"

namespace
{
MakerHook<juce::Component, VeloMap>& contextEditorMaker()
{
    static MakerHook<juce::Component, VeloMap> hook;
    return hook;
}

constexpr int bytesPerStep = (int) sizeof (double);
} // namespace

//==============================================================================
double DrawableMap::getStep (int index) const
{
    // Takes no lock itself: computeTable holds the lock around its whole loop, so that the count
    // and the steps it reads belong together.
    return juce::isPositiveAndBelow (index, steps.size) ? steps.data[index] : 0.0;
}

void DrawableMap::setSteps (const double* values, int n, bool notify)
{
    {
        const juce::ScopedLock sl (lock);
        steps.resize (n);

        for (int i = 0; i < steps.size; ++i)
            steps.data[i] = values[i];
    }

    if (notify)
        sendChangeMessage();
}

void DrawableMap::setStep (int index, double value, bool notify)
{
    {
        const juce::ScopedLock sl (lock);

        if (! juce::isPositiveAndBelow (index, steps.size))
            return;

        steps.data[index] = value;
    }

    if (notify)
        sendChangeMessage();
}

void DrawableMap::copyStepsTo (ModulationBuffer& target)
{
    const juce::ScopedLock sl (lock);
    target.resize (steps.size);
    std::copy (steps.data, steps.data + steps.size, target.data);
}

//==============================================================================
namespace
{
void copyBuffer (const ModulationBuffer& from, ModulationBuffer& to)
{
    to.resize (from.size);
    std::copy (from.data, from.data + from.size, to.data);
}
} // namespace

DrawableMap::UndoableChange::UndoableChange (DrawableMap* m, const ModulationBuffer& b, const ModulationBuffer& a)
    : map (m)
{
    copyBuffer (b, before);
    copyBuffer (a, after);
}

bool DrawableMap::UndoableChange::apply (const ModulationBuffer& values)
{
    auto* m = map.get();

    if (m == nullptr)
        return false;

    m->setSteps (values.data, values.size);
    return true;
}

void DrawableMap::resize (int n)
{
    const juce::ScopedLock sl (lock);

    if (n <= steps.allocated)
    {
        steps.resize (n);
        return;
    }

    // Growing beyond the storage goes through a temporary copy: from 4 to 6 steps, the first four
    // values come back and the last two are 0.
    juce::HeapBlock<double> kept ((size_t) steps.size);
    const int keptSize = steps.size;
    std::copy (steps.data, steps.data + keptSize, kept.get());
    steps.resize (n);
    std::copy (kept.get(), kept.get() + keptSize, steps.data);
    std::fill (steps.data + keptSize, steps.data + steps.size, 0.0);
}

juce::XmlElement* DrawableMap::createXml()
{
    auto* element = new juce::XmlElement ("drawablemap");
    juce::MemoryBlock block;

    {
        const juce::ScopedLock sl (lock);
        element->setAttribute ("numsteps", steps.size);
        block.setSize ((size_t) steps.size * bytesPerStep);

        for (int i = 0; i < steps.size; ++i)
        {
            juce::uint64 bits;
            std::memcpy (&bits, steps.data + i, sizeof (bits));
            bits = juce::ByteOrder::swapIfBigEndian (bits);
            block.copyFrom (&bits, i * bytesPerStep, sizeof (bits));
        }
    }

    element->addTextElement (block.toBase64Encoding());
    return element;
}

bool DrawableMap::restoreFromXml (const juce::XmlElement* element)
{
    if (element == nullptr)
        return false;

    auto* first = element->getFirstChildElement();

    if (first == nullptr || ! first->isTextElement())
        return false;

    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (element->getAllSubText().removeCharacters (" \t\r\n")))
        return false;

    const int n = element->getIntAttribute ("numsteps", 0);

    if (n < 1 || block.getSize() != (size_t) n * bytesPerStep)
        return false;

    // Values are decoded and checked here first, so a non-finite number in the middle cannot leave
    // the steps half replaced.
    juce::HeapBlock<double> values ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        juce::uint64 bits;
        block.copyTo (&bits, i * bytesPerStep, sizeof (bits));
        bits = juce::ByteOrder::swapIfBigEndian (bits);
        std::memcpy (values + i, &bits, sizeof (bits));

        if (! std::isfinite (values[i]))
            return false;
    }

    const juce::ScopedLock sl (lock);
    steps.resize (n);
    std::copy (values.get(), values.get() + n, steps.data);
    return true;
}

//==============================================================================
VeloMapClient::~VeloMapClient()
{
    masterReference.clear();

    // The map holds a plain pointer to this client, which would dangle if it stayed in the list.
    if (auto* m = map.get())
        m->clients.removeAllInstancesOf (this);
}

void VeloMapClient::veloMapChanged (VeloMap* changed)
{
    // Counting down with a second bounds check keeps the index valid when a listener removes
    // itself or others during the call.
    for (int i = listeners.size(); --i >= 0;)
        if (i < listeners.size())
            listeners.getUnchecked (i)->veloMapClientChanged (this, changed);
}

void VeloMapClient::setVeloMap (VeloMap* newMap)
{
    if (newMap == map.get())
        return;

    if (auto* old = map.get())
        old->clients.removeAllInstancesOf (this);

    map = newMap;

    if (newMap != nullptr)
        newMap->clients.add (this);

    veloMapChanged (newMap);
    sendChangeMessage();
}

//==============================================================================
VeloMap::VeloMap (const juce::String& name, int n, double initialValue)
{
    setName (name, false);

    numSteps = juce::jmax (0, n);
    drawn.resize (numSteps);
    table.publish (std::make_unique<const std::vector<double>> ((size_t) numSteps, 0.0));
    x = initialValue * initialValue;

    {
        juce::HeapBlock<double> ramp ((size_t) numSteps);

        // With 5 steps and an initial value of 2 the exponent is 4, so step 2 is 0.5 to the power
        // 4, or 0.0625. A single step has no span to divide by and uses base 0.
        for (int i = 0; i < numSteps; ++i)
            ramp[i] = std::pow (numSteps > 1 ? (double) i / (numSteps - 1) : 0.0, x);

        drawn.setSteps (ramp, numSteps, false);
    }

    drawn.addChangeListener (this);

    curve.growableLength = false;

    auto addFixedNode = [this] (double position, float value)
    {
        auto* node = curve.createItem (nullptr);
        node->setMinimum (position);
        node->setMaximum (position);
        node->setPosition (true, position);
        node->setValue (value);
        node->setFixed (true);
        node->moveTo (&curve);
    };

    addFixedNode (0.0, 1.0f);
    addFixedNode (1.0, 0.0f);

    // Attached only after both end nodes are in place, so adding them causes no loopChanged here;
    // the closing notifyClients computes the first table from the curve.
    curve.addListener (this);
    presets.setPresetSource (this);
    presets.addListener (this);
    notifyClients();
}

VeloMap::~VeloMap()
{
    masterReference.clear();
    curve.removeListener (this);
    drawn.removeChangeListener (this);
}

void VeloMap::setMode (int newMode)
{
    // Any number is stored; computeTable treats values other than 0 and 1 as flat.
    mode = newMode;
    notifyClients();
}

void VeloMap::setNumSteps (int n)
{
    numSteps = juce::jmax (0, n);
    drawn.resize (numSteps);
    notifyClients();
}

std::unique_ptr<const std::vector<double>> VeloMap::computeTable()
{
    // Entries the curve does not reach keep what the table held before.
    auto next = std::make_unique<std::vector<double>> ((size_t) numSteps, 0.0);

    if (const auto* current = table.getNewest())
        std::copy (current->begin(), current->begin() + (std::ptrdiff_t) juce::jmin (current->size(), next->size()), next->begin());

    const int n = numSteps;
    double* target = next->data();

    if (mode == 0)
    {
        curve.getValueAt (target, n);
        return next;
    }

    if (mode == 1)
    {
        const juce::ScopedLock sl (drawn.getLock());
        const int d = drawn.getNumSteps();

        if (d > 0)
        {
            // Stretches d drawn steps over n entries. With 4 steps and 8 entries the ratio is 0.5:
            // entry 3 falls at 1.5, midway between steps 1 and 2, and entry 7 at 3.5 blends step 3
            // with step 0, since the index wraps.
            const double ratio = (double) d / n;

            for (int i = 0; i < n; ++i)
            {
                const double p = i * ratio;
                const int k = (int) p;
                const double f = p - k;
                target[i] = (1.0 - f) * drawn.getStep (k % d) + f * drawn.getStep ((k + 1) % d);
            }

            return next;
        }
    }

    // Reached in any other mode, and in mode 1 when there are no drawn steps.
    std::fill (target, target + n, 1.0);
    return next;
}

const double* VeloMap::getTable()
{
    // The returned pointer leads into the table just published; the next call replaces that table,
    // so callers must not keep the pointer.
    table.publish (computeTable());
    return table.getNewest()->data();
}

void VeloMap::notifyClients()
{
    getTable();

    // A client may leave the map from inside its callback through setVeloMap, which shortens the
    // list, hence the second bounds check.
    for (int i = clients.size(); --i >= 0;)
        if (i < clients.size())
            clients.getUnchecked (i)->veloMapChanged (this);
}

juce::XmlElement* VeloMap::createXml (int flags)
{
    auto* element = new juce::XmlElement ("velomap");
    XmlAble::setDoubleAttribute (*element, "x", x);
    element->setAttribute ("mode", mode);
    element->setAttribute ("name", getName());
    element->addChildElement (drawn.createXml());
    curve.addToXml (*element, flags);
    return element;
}

void VeloMap::restoreFromXml (const juce::XmlElement* element, int flags, VexoHistory* history)
{
    if (element == nullptr)
        return;

    // While this is set loopChanged does nothing, so loading the curve does not recompute the
    // table from half-restored settings.
    const juce::ScopedValueSetter<bool> quiet (restoring, true);

    const double storedX = XmlAble::readDoubleAttribute (*element, "x", 0.0);
    x = std::isfinite (storedX) ? storedX : 0.0;
    mode = element->getIntAttribute ("mode", 0);
    setName (element->getStringAttribute ("name", getName()), false);
    // May bring back a step count other than numSteps, which stays as it is; computeTable then
    // resamples the steps to the table size.
    drawn.restoreFromXml (element->getChildByName ("drawablemap"));
    curve.loadFromParent (*element, flags, history);

    // Cleared before notifying, so a curve change made by a client in its callback is not ignored.
    restoring = false;
    notifyClients();
    sendChangeMessage();
}

VeloMap::ScopedRead::ScopedRead (const VeloMap& map) noexcept : reading (map.table)
{
}

double VeloMap::ScopedRead::interpolate (double position) const noexcept
{
    const int n = size();

    if (n <= 0 || ! std::isfinite (position))
        return 0.0;

    const double* values = data();
    // With 4 entries, position -0.5 wraps to 3.5 and blends entry 3 with entry 0 in equal parts.
    const double wrapped = position - n * std::floor (position / n);
    // A tiny negative position can round up to exactly n when wrapped; the limit then gives the
    // last entry with a fraction of 1, which yields entry 0.
    const int k = juce::jlimit (0, n - 1, (int) wrapped);
    const double f = wrapped - k;
    return (1.0 - f) * values[k] + f * values[(k + 1) % n];
}

void VeloMap::loopChanged()
{
    if (! restoring)
        notifyClients();
}

void VeloMap::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &drawn)
        notifyClients();
}

void VeloMap::presetChanged (PresetListBase*, const juce::XmlElement* preset, VexoHistory* history, int flags)
{
    restoreFromXml (preset, flags, history);
}

Preset* VeloMap::createPreset (PresetListBase*, int)
{
    // createXml hands over ownership, so the element is freed here once the preset is built from
    // it.
    std::unique_ptr<juce::XmlElement> xml (createXml (1));
    return new Preset (*xml);
}

juce::Component* VeloMap::createContextEditor()
{
    return contextEditorMaker().make (*this);
}

void VeloMap::setContextEditorMaker (std::function<juce::Component* (VeloMap&)> maker)
{
    contextEditorMaker().set (std::move (maker));
}
