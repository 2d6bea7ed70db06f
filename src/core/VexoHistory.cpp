#include "core/VexoHistory.h"

VexoHistory::VexoHistory (juce::CriticalSection* l)
    : juce::UndoManager (maxUnits, minTransactions),
      lock (l != nullptr ? l : &ownLock),
      trash (std::make_unique<TrashList>())
{
}

VexoHistory::~VexoHistory()
{
    // Parked items go before the recorded steps; the steps only hold weak references.
    masterReference.clear();
    trash.reset();
}

void VexoHistory::clearHistory()
{
    clearUndoHistory();
    trash->deleteAllItemsSilently();
}

//==============================================================================
XmlAbleUndoableAction::XmlAbleUndoableAction (XmlAble* t, const juce::XmlElement& state, int f)
    : target (t), flags (f)
{
    if (t != nullptr)
    {
        oldState.reset (t->createXmlElement());
        t->toXml (*oldState, flags);
    }

    newState = std::make_unique<juce::XmlElement> (state);
}

bool XmlAbleUndoableAction::perform()
{
    auto* t = target.get();

    if (t == nullptr)
        return false;

    t->fromXml (*newState, flags, nullptr);
    return target.get() != nullptr;
}

bool XmlAbleUndoableAction::undo()
{
    auto* t = target.get();

    if (t == nullptr || oldState == nullptr)
        return false;

    t->fromXml (*oldState, flags, nullptr);
    return target.get() != nullptr;
}
