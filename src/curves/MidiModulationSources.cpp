/*
 * Turns MIDI notes, pitch bends and controller messages into table indices that drive modulation
 * connections, and passes MIDI buffers on to listeners. The source list picks a node for a
 * message; the node clamps and stores the value, then pushes it to its wired connections, which
 * look it up in their own tables. Listener arrays, map tables and the controller table are built
 * whole and then published, so the delivering side reads a snapshot without taking the lock that
 * guards edits. Teardown therefore has a fixed order: withdraw an object from what is published,
 * wait for readers, then destroy it.
 */
#include "curves/MidiModulationSources.h"

#include "core/MakerHook.h"
#include "core/VexoHistory.h"

#include <algorithm>

// Registering only records the listener. It receives nothing until setListening (true) also puts
// it among the active ones.
MidiListener::MidiListener (MidiSender* s) : sender (s)
{
    if (sender != nullptr)
    {
        const juce::ScopedLock sl (sender->registryLock);
        sender->registered.addIfNotAlreadyThere (this);
    }
}

// The derived part is already gone when this runs, so a derived class that is still listening has
// to call setListening (false) in its own destructor.
MidiListener::~MidiListener()
{
    if (sender == nullptr)
        return;

    const juce::ScopedLock sl (sender->registryLock);
    sender->registered.removeAllInstancesOf (this);
    sender->active.removeAllInstancesOf (this);

    // A delivery that took the array naming this listener ends first.
    sender->publishActive (true);
}

void MidiListener::handleMessage (const juce::MidiMessage& message)
{
    if (message.isNoteOn (false))
        handleNoteOn (message);
    else if (message.isNoteOff (true))
        handleNoteOff (message);
}

void MidiListener::handleBuffer (const juce::MidiBuffer& buffer)
{
    for (const auto metadata : buffer)
        if (metadata.numBytes <= 3)
            handleMessage (metadata.getMessage());
}

void MidiListener::setListening (bool shouldListen)
{
    if (sender == nullptr)
        return;

    const juce::ScopedLock sl (sender->registryLock);

    if (shouldListen)
        sender->active.addIfNotAlreadyThere (this);
    else
        sender->active.removeAllInstancesOf (this);

    // Joining need not wait, since an older array merely lacks the newcomer. Leaving must, since
    // an older array still names this listener.
    sender->publishActive (! shouldListen);
}

MidiSender::~MidiSender()
{
    // Listeners may outlive the sender. Their destructor and setListening both test this pointer,
    // so clearing it turns those calls into no-ops.
    const juce::ScopedLock sl (registryLock);

    for (int i = registered.size(); --i >= 0;)
        registered.getUnchecked (i)->sender = nullptr;

    for (auto* l : active)
        l->sender = nullptr;
}

void MidiSender::publishActive (bool waitForDeliveries)
{
    // Publishes a copy, so later edits of active cannot disturb an array that a delivery is
    // walking. The callers hold registryLock, which keeps the published arrays in the order of the
    // edits.
    delivered.publish (std::make_unique<const std::vector<MidiListener*>> (active.begin(), active.end()));

    if (waitForDeliveries)
        delivered.waitUntilReplacedAreDeleted();
}

void MidiSender::sendBuffer (const juce::MidiBuffer& buffer)
{
    // Held until the last handler has returned, because this reading is what a leaving listener
    // waits for. It is empty until a listener first joins or leaves.
    const auto listeners = delivered.read();

    if (listeners)
        for (auto* l : *listeners.get())
            l->handleBuffer (buffer);
}

juce::Array<MidiListener*> MidiSender::getRegisteredListeners() const
{
    const juce::ScopedLock sl (registryLock);
    return registered;
}

juce::Array<MidiListener*> MidiSender::getActiveListeners() const
{
    const juce::ScopedLock sl (registryLock);
    return active;
}

//==============================================================================
MidiMapTable::MidiMapTable (int n, float value)
{
    // At least one entry exists from the start, so the clamp in valueAt has a valid range and
    // fillFrom has a table to copy.
    published.publish (std::make_unique<const std::vector<float>> ((size_t) juce::jmax (1, n), value));
}

void MidiMapTable::resize (int n, const VeloMap& map)
{
    publish (std::vector<float> ((size_t) juce::jmax (1, n), 0.0f), map);
}

void MidiMapTable::fillFrom (const VeloMap& map)
{
    // Starts from a copy of the newest table to keep its length. Reading it without a snapshot
    // relies on there being a single writer.
    const auto* current = published.getNewest();
    publish (std::vector<float> (current->begin(), current->end()), map);
}

void MidiMapTable::publish (std::vector<float> table, const VeloMap& map)
{
    // The map's table as its clients were told of it (published whole, like this one).
    const VeloMap::ScopedRead mapped (map);
    const double* values = mapped.data();
    const int steps = mapped.size();
    const int size = (int) table.size();

    // Interpolation needs two neighbouring steps, so a map of one step or none takes the plain
    // copy below.
    if (size > steps && steps > 1)
    {
        // Ties the last entry to the last step. With 8193 entries over 128 steps the ratio is 127
        // / 8192, so entry 4096 falls at 63.5, halfway between steps 63 and 64.
        const double ratio = (double) (steps - 1) / (size - 1);

        for (int i = 0; i < size; ++i)
        {
            const double p = i * ratio;
            // For the last entry p is 127; holding k at 126 makes the fraction 1 and yields step
            // 127. Without the limit, values[k + 1] would read past the end.
            const int k = juce::jmin ((int) p, steps - 2);
            table[(size_t) i] = (float) (values[k] + (p - k) * (values[k + 1] - values[k]));
        }
    }
    else
    {
        for (int i = 0; i < juce::jmin (size, steps); ++i)
            table[(size_t) i] = (float) values[i];
    }

    published.publish (std::make_unique<const std::vector<float>> (std::move (table)));
}

int MidiMapTable::size() const noexcept
{
    const auto table = published.read();
    return table ? (int) table->size() : 0;
}

float MidiMapTable::valueAt (int index) const noexcept
{
    const auto table = published.read();
    // The size and the entry come from the same reading, so a resize in between cannot put the
    // index out of range. In a table of 128, index 200 reads entry 127 and -5 reads entry 0.
    return table ? (*table)[(size_t) juce::jlimit (0, (int) table->size() - 1, index)] : 0.0f;
}

//==============================================================================
MidiModulationNode::MidiModulationNode()
    : table (ClassicMidiModulationSources::noteTableSize, 0.0f)
{
    connectionsUseOwnBuffer = true;
    fixed = true;
    setVeloMap (&map);
}

MidiModulationNode::~MidiModulationNode()
{
    // Off the signal path before any of it is torn down (see ~LFO).
    unwireAllConnections();
    // The map is a member and is destroyed after this body, so the node lets go of it while it is
    // still whole.
    setVeloMap (nullptr);
    masterReference.clear();
}

// The fallback also reaches matchesId and the default getSourceId, so nodes without a name share
// the id "unnamed".
juce::String MidiModulationNode::getName()
{
    auto name = SimpleNamableObject::getName();
    return name.isEmpty() ? juce::String ("unnamed") : name;
}

void MidiModulationNode::setTableSize (int n)
{
    // Connections take their length from the node when they are created, so set the size before
    // making any. The stored input index is not clamped again here; lookups clamp it.
    table.resize (n, map);
}

void MidiModulationNode::veloMapChanged (VeloMap* changed)
{
    // The table is refilled before the base class hears of the change. A null map leaves the last
    // table in place.
    if (changed != nullptr)
        table.fillFrom (*changed);

    VeloMapClient::veloMapChanged (changed);
}

void MidiModulationNode::setInputValue (int value)
{
    const int index = juce::jlimit (0, getTableSize() - 1, value);
    // Stored before the connections are told, because a connection being wired meanwhile fetches
    // this index in buffersConnected.
    inputValue.store (index, std::memory_order_relaxed);

    // The connections as the blocks see them: published once made and wired, and freed
    // only once no reading holds them.
    for (auto* registry : { &monoConnections, &polyConnections })
        for (const auto& wired : registry->read())
            if (auto* midi = dynamic_cast<MidiModulationConnection*> (wired.connection))
                midi->inputChanged (index);
}

ModulationConnection* MidiModulationNode::createConnection (ModulationTarget* target, int targetIndex)
{
    // Both tables start with the same length, so one index addresses matching entries in the
    // source's and the connection's table.
    auto* c = new MidiModulationConnection (this, target, getTableSize());
    c->setTargetIndex (targetIndex);

    if (target != nullptr && target->isPoly())
        c->setVoiceConstant (true);

    return c;
}

void MidiModulationNode::toXml (juce::XmlElement& element, int flags)
{
    ModulationSource::toXml (element, flags);
    element.addChildElement (map.createXml (flags));
    // getSourceId is virtual: a fixed source writes its name here, while controller 7 writes
    // "cc7".
    element.setAttribute ("id", getSourceId());
}

void MidiModulationNode::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    ModulationSource::fromXml (element, flags, history);
    map.restoreFromXml (element.getChildByName ("velomap"), flags, history);
    // The lookup table itself is not saved. This notice lets veloMapChanged rebuild it from the
    // restored map.
    map.notifyClients();
}

//==============================================================================
ControllerModulationSource::ControllerModulationSource (int n, ClassicMidiModulationSources* list)
    : number (n), sources (list)
{
    // The base constructor marks every node as fixed, but learned sources can come and go.
    fixed = false;
    SimpleNamableObject::setName (nameFor (n), false);
}

ControllerModulationSource::~ControllerModulationSource()
{
    // Off the signal path while the whole object still stands: a block reading it through
    // a connection calls into it, so its destruction may begin only once no block can.
    unwireAllConnections();
}

juce::String ControllerModulationSource::nameFor (int n)
{
    const juce::String name (juce::MidiMessage::getControllerName (n));
    return name.isNotEmpty() ? name : "CC:" + juce::String (n);
}

ClassicMidiModulationSources* ControllerModulationSource::getOwningList() const
{
    // Null once the list has been destroyed, as only a weak reference is held. Callers have to
    // check it.
    return sources.get();
}

void ControllerModulationSource::toXml (juce::XmlElement& element, int flags)
{
    MidiModulationNode::toXml (element, flags);
    element.setAttribute ("ccno", number);
    element.setAttribute ("encodermode", encoderMode);
}

void ControllerModulationSource::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    MidiModulationNode::fromXml (element, flags, history);
    // The number is not read here: it is set at construction, and the list reads "ccno" to find or
    // make the source before calling this.
    encoderMode = element.getIntAttribute ("encodermode", 0);
}

//==============================================================================
ClassicMidiModulationSources::UndoableControllerLearn::UndoableControllerLearn (ClassicMidiModulationSources* s,
                                                                                  int f, int t)
    : sources (s), from (f), to (t)
{
}

// Reports success even when apply finds nothing to do, because juce::UndoManager drops an action
// whose perform returns false.
bool ClassicMidiModulationSources::UndoableControllerLearn::perform()
{
    apply (from, to);
    return true;
}

bool ClassicMidiModulationSources::UndoableControllerLearn::undo()
{
    apply (to, from);
    return true;
}

// Takes source x out and puts source y in, where a negative number means none. Learning 7 applies
// (-1, 7) and its undo (7, -1), which shelves the source in kept; redo then puts that same object
// back with its map and settings.
void ClassicMidiModulationSources::UndoableControllerLearn::apply (int x, int y)
{
    auto* list = sources.get();

    if (list == nullptr)
        return;

    ControllerModulationSource* source = x >= 0 ? list->findControllerSource (x) : nullptr;

    if (source != nullptr)
    {
        // Leaves the list before kept takes ownership, so the source never has two owners.
        source->moveTo (nullptr, -1, nullptr);
        kept.reset (source);
    }

    if (y < 0)
        return;

    // One source per number: if y is already learned, that source stays and nothing is added.
    if (list->findControllerSource (y) != nullptr)
        return;

    // Reusing the shelved object keeps pointers to it valid and its settings intact; a new one is
    // made only when none with this number was kept.
    if (kept != nullptr && kept->getControllerNumber() == y)
        source = kept.release();
    else
        source = new ControllerModulationSource (y, list);

    source->moveTo (list, -1, nullptr);
}

//==============================================================================
ClassicMidiModulationSources::ClassicMidiModulationSources()
{
    createFixedSources();
}

ClassicMidiModulationSources::~ClassicMidiModulationSources()
{
    // Weak references turn null before the members go, so undo steps and controller sources find
    // no list instead of a half-destroyed one.
    masterReference.clear();
}

void ClassicMidiModulationSources::createFixedSources()
{
    SimpleNamableObject::setName ("MIDI", false);

    // The order matters: handleMidi addresses these by index, 0 to 3. The halves of the bend
    // differ in size because values above the centre give 0 to 8191, while those below give 0 to
    // 8192.
    const std::pair<const char*, int> fixedKinds[] = {
        { "bendUp", bendTableUp }, { "bendDown", bendTableDown }, { "velocity", noteTableSize }, { "key", noteTableSize }
    };

    for (auto& kind : fixedKinds)
    {
        auto* node = new MidiModulationNode();
        node->setTableSize (kind.second);
        node->SimpleNamableObject::setName (kind.first, false);
        // Holds only a weak reference; the source itself goes to the list through moveTo. Users of
        // fixedSources therefore check for null.
        fixedSources.add (node);
        node->moveTo (this, -1, nullptr);
    }
}

// Changes only the displayed text. Ids and saved files keep "bendUp" and "bendDown".
juce::String MidiModulationNode::getMenuName()
{
    const auto name = getName();

    if (name == "bendUp")
        return "bend up";

    if (name == "bendDown")
        return "bend down";

    return name;
}

MidiModulationNode* ClassicMidiModulationSources::getFixedSource (const juce::String& name) const
{
    for (auto& ref : fixedSources)
        if (auto* node = ref.get())
            if (node->SimpleNamableObject::getName() == name)
                return node;

    return nullptr;
}

ControllerModulationSource* ClassicMidiModulationSources::findControllerSource (int number)
{
    // A number that is not filed yields null, the map's default value. The thread running the
    // blocks uses the published table instead of this lock.
    const juce::ScopedLock sl (getLock());
    return controllers[number];
}

ControllerModulationSource* ClassicMidiModulationSources::getControllerSource (int number)
{
    if (auto* existing = findControllerSource (number))
        return existing;

    auto* source = new ControllerModulationSource (number, this);
    source->moveTo (this, -1, nullptr);
    return source;
}

void ClassicMidiModulationSources::insertItem (ListItem* item, int)
{
    if (auto* controller = dynamic_cast<ControllerModulationSource*> (item))
    {
        // Files and publishes the source under one lock, so the table matches the map it was built
        // from.
        const juce::ScopedLock sl (getLock());
        controllers.set (controller->getControllerNumber(), controller);
        publishControllers();
    }

    OwnedModulationSourceList::insertItem (item, -1);
}

void ClassicMidiModulationSources::removeItem (ListItem* item)
{
    if (auto* controller = dynamic_cast<ControllerModulationSource*> (item))
    {
        const juce::ScopedLock sl (getLock());

        // A later source with the same number may have taken over the entry, which must then stay.
        if (controllers[controller->getControllerNumber()] == controller)
            controllers.remove (controller->getControllerNumber());

        // The table without the source has to be out before the base class removes it, as
        // blocksMayReach also looks in the tables that may still be read.
        publishControllers();
    }

    // Returns once no block can reach the source, through either array.
    OwnedModulationSourceList::removeItem (item);
}

void ClassicMidiModulationSources::publishControllers()
{
    auto table = std::make_unique<ControllerTable>();
    table->fill (nullptr);

    // A number outside 0 to 127, say 200 from a loaded element, stays in the map but gets no slot,
    // so no message reaches it.
    for (juce::HashMap<int, ControllerModulationSource*>::Iterator it (controllers); it.next();)
        if (juce::isPositiveAndBelow (it.getKey(), (int) table->size()))
            (*table)[(size_t) it.getKey()] = it.getValue();

    controllerTable.publish (std::move (table));
}

bool ClassicMidiModulationSources::blocksMayReach (const ModulationSource* source)
{
    // Blocks can find a source through its base class wiring or through the controller table, so
    // both must be clear of it before it may go.
    return OwnedModulationSourceList::blocksMayReach (source)
        || controllerTable.mayBeRead ([source] (const ControllerTable& table)
                                      { return std::find (table.begin(), table.end(), source) != table.end(); });
}

MidiModulationNode* ClassicMidiModulationSources::handleMidi (const juce::MidiMessage& m, MidiModulationNode** second)
{
    auto set = [this] (int fixedIndex, int value) -> MidiModulationNode*
    {
        auto* node = fixedSources[fixedIndex].get();

        if (node != nullptr)
            node->setInputValue (value);

        return node;
    };

    if (second != nullptr)
        *second = nullptr;

    if (m.isNoteOn (false))
    {
        // Key and velocity are both set before returning, so the caller is told of them when both
        // belong to the same note.
        auto* key = set (3, m.getNoteNumber());

        if (second != nullptr)
            *second = key;

        return set (2, m.getVelocity());
    }

    if (m.isPitchWheel())
    {
        // Every bend sets both halves, so crossing the centre resets the other one. The centre
        // 8192 gives 0 and 0, 16383 gives up 8191 and down 0, and 0 gives up 0 and down 8192.
        const int v = m.getPitchWheelValue();
        auto* down = set (1, juce::jmax (0, 8192 - v));

        if (second != nullptr)
            *second = down;

        return set (0, juce::jmax (0, v - 8192));
    }

    if (m.isController())
    {
        // Held across setInputValue, so a source found in the table cannot finish being removed
        // during that call.
        const PublishedSnapshot<ControllerTable>::Reading table (controllerTable);
        const int number = m.getControllerNumber();

        if (table && juce::isPositiveAndBelow (number, (int) table->size()))
            if (auto* controller = (*table)[(size_t) number])
            {
                controller->setInputValue (m.getControllerValue());
                return controller;
            }
    }

    // Note-offs end here too, so velocity and key keep the values of the last note-on.
    return nullptr;
}

void ClassicMidiModulationSources::toXml (juce::XmlElement& element, int flags)
{
    for (auto* source : getTypedMembers())
        source->addToXml (element, flags);
}

void ClassicMidiModulationSources::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // Walks a copy, since moveTo takes entries out of the member list. Each source leaves the list
    // before it is deleted.
    for (auto* source : juce::Array<ModulationSource*> (getTypedMembers()))
        if (dynamic_cast<ControllerModulationSource*> (source) != nullptr)
            source->moveTo (nullptr, -1, nullptr), delete source;

    for (auto* child : element.getChildIterator())
    {
        // A repeated "ccno" finds the source made for the first one and reads into it again. Other
        // elements are matched by "name", or by "id" if that is absent, and unknown ones are
        // skipped.
        if (child->hasTagName (ControllerModulationSource::getStaticTypeName()))
            getControllerSource (child->getIntAttribute ("ccno", 0))->fromXml (*child, flags, history);
        else if (auto* node = getFixedSource (child->getStringAttribute ("name", child->getStringAttribute ("id"))))
            node->fromXml (*child, flags, history);
    }
}

//==============================================================================
MidiRemoteHub::MidiRemoteHub()
{
    SimpleNamableObject::setName ("MIDI", false);
}

namespace
{
using LearnPopupHook = InstalledHook<void (MidiRemoteHub&, ModulationTarget*, juce::Component*)>;
} // namespace

void MidiRemoteHub::setLearnPopup (LearnPopup popup)
{
    installedHook<MidiRemoteHub, LearnPopupHook>().set (std::move (popup));
}

ModulationSource* MidiRemoteHub::createSource (int kind, ModulationTarget* target, juce::Component* from)
{
    if (kind == 0)
        installedHook<MidiRemoteHub, LearnPopupHook>().call (*this, target, from);

    return nullptr;
}

MidiRemoteHub::~MidiRemoteHub()
{
    masterReference.clear();
}

//==============================================================================
KeyRange::KeyRange()
{
    recompute();
}

void KeyRange::setLowKey (int key)
{
    // Limiting each end by the other keeps low <= high. Moving a zone from 0-40 to 50-70 therefore
    // needs the high key first: setLowKey (50) would stop at 40.
    low = juce::jlimit (0, high, key);
    recompute();
}

void KeyRange::setHighKey (int key)
{
    high = juce::jlimit (low, 127, key);
    recompute();
}

void KeyRange::setRootKey (int key)
{
    // Not limited, as the root may lie outside the zone: root 60 with a zone of 72 to 84 gives
    // ratios from 2.0 to 4.0.
    root = key;
    recompute();
}

void KeyRange::recompute()
{
    for (int k = 0; k < 128; ++k)
        inRange[(size_t) k] = low <= k && k <= high;

    // Twelve keys double the ratio: with root 60, key 72 gives 2.0 and key 48 gives 0.5. Only keys
    // inside the zone are computed, so check isInRange before relying on a ratio.
    for (int k = low; k <= high; ++k)
        keyTracking[(size_t) k] = std::pow (2.0, (k - root) / 12.0);

    // The shift that brings the root to key 60: root 48 gives 12. The message goes out last, when
    // all the derived values agree, and even if nothing changed.
    transpose = 60 - root;
    sendChangeMessage();
}

//==============================================================================
MidiModulationConnection::MidiModulationConnection (MidiModulationNode* node, ModulationTarget* parameter, int n)
    : ModulationConnection (node, parameter), map ("map", n, 1.0), table (n, 1.0f)
{
    // Attached before setMode, so that a change announced by that call would reach the table.
    setVeloMap (&map);
    map.setMode (2);
}

MidiModulationConnection::~MidiModulationConnection()
{
    releaseResources();
    setVeloMap (nullptr);
}

void MidiModulationConnection::veloMapChanged (VeloMap* changed)
{
    if (changed != nullptr)
        table.fillFrom (*changed);

    // Runs after the refill, so the current input takes its new mapped value at once instead of at
    // the next MIDI event.
    if (auto* node = dynamic_cast<MidiModulationNode*> (getSource()))
        inputChanged (node->getCurrentIndex());

    VeloMapClient::veloMapChanged (changed);
}

int MidiModulationConnection::getCurrentIndex() const
{
    if (auto* node = dynamic_cast<MidiModulationNode*> (getSource()))
        return node->getCurrentIndex();

    return 0;
}

void MidiModulationConnection::inputChanged (int index)
{
    // Uses this connection's table alone; the source's own table enters only in valueFor.
    setScalarValue (table.valueAt (index));
}

void MidiModulationConnection::buffersConnected()
{
    inputChanged (getCurrentIndex());
}

float MidiModulationConnection::valueFor (const MidiModulationNode& node, int index) const noexcept
{
    // The two maps multiply: a source value of 0.5 and a connection value of 0.8 give 0.4.
    return node.getTableValue (index) * table.valueAt (index);
}

void MidiModulationConnection::deleteSelectedMapNodes (VexoHistory* history)
{
    // Without a history nothing is removed, so a deletion made here can be undone.
    if (history == nullptr)
        return;

    auto& curve = map.getCurve();
    juce::Array<AutomationNode*> doomed;

    // Collects the nodes first, because trashing them while walking the curve could shift the
    // indices.
    for (int i = 0; i < curve.getNumNodes(); ++i)
        if (auto* node = curve.getNode (i))
            if (node->isSelected() && ! node->isFixed())
                doomed.add (node);

    if (doomed.isEmpty())
        return;

    // Opened only once there is something to remove, which avoids an empty undo step.
    history->beginNewTransaction ("remove nodes");

    for (int i = doomed.size(); --i >= 0;)
        doomed.getUnchecked (i)->moveToTrash (history);
}

void MidiModulationConnection::toXml (juce::XmlElement& element, int flags)
{
    ModulationConnection::toXml (element, flags);
    // Set after the base class has written its attributes, so "type" ends as "midi".
    element.setAttribute ("type", "midi");
    element.addChildElement (map.createXml (flags));
}

void MidiModulationConnection::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    ModulationConnection::fromXml (element, flags, history);
    map.restoreFromXml (element.getChildByName ("velomap"), flags, history);
    map.notifyClients();
}

void MidiModulationConnection::notifyClients (VexoHistory* history)
{
    // Fetched before the base call, so the steps below do not depend on what that call does to the
    // source.
    auto* controller = dynamic_cast<ControllerModulationSource*> (getSource());
    ModulationConnection::notifyClients (history);

    // While undoing or redoing, the history replays its recorded steps itself, so no new one may
    // be added.
    if (history == nullptr || controller == nullptr || history->isPerformingUndoRedo())
        return;

    // The history owns the action and runs it at once: for controller 7, (7, -1) takes the source
    // out of the list and keeps it for undo.
    if (auto* list = controller->getOwningList())
        history->perform (new ClassicMidiModulationSources::UndoableControllerLearn (list, controller->getControllerNumber(), -1));
}
