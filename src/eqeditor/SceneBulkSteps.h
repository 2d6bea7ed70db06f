#pragma once

#include "core/VexoHistory.h"
#include "eq/EQScene.h"

#include <memory>

/** Brackets the undo steps a gesture makes on many bands of one scene (a menu's
    "duplicate" or "remove" on every selected band) with two steps of its own, so that
    the scene takes them as one bulk change whenever they run: performed, undone or
    redone, the scene regroups its bands and publishes its plan once, at the end, not
    once per band. Without a history only the gesture itself is bracketed. */
class SceneBulkSteps
{
public:
    /** The first step: the bulk change begins. Message thread. */
    SceneBulkSteps (EQScene& scene, VexoHistory* history);

    /** The last step: the bulk change ends. */
    ~SceneBulkSteps();

    /** The bracket of the steps of one gesture: begun and ended by its two steps, and
        ended at the message loop's next turn at the latest (an undo that stopped half
        way leaves no bulk change open). */
    struct Bracket;

private:
    std::shared_ptr<Bracket> bracket;
    juce::WeakReference<VexoHistory> history;

    JUCE_DECLARE_NON_COPYABLE (SceneBulkSteps)
};
