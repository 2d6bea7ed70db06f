#include "support/ToleratedAssertion.h"

#include "core/ProcessWide.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
/** The places tolerated now. Never destroyed: the framework's leak counters assert from
    the exit handlers (a host that exits with an instance alive), and by then the statics
    made after them are gone, whatever the order the files were put together in. */
struct Places
{
    std::mutex lock;
    std::vector<juce::String> list;
};

Places& places()
{
    static auto& p = makeProcessWide<Places>();
    return p;
}
} // namespace

ToleratedAssertion::ToleratedAssertion (const juce::String& fileAndLine)
    : place (fileAndLine)
{
    auto& p = places();
    const std::lock_guard<std::mutex> guard (p.lock);
    p.list.push_back (place);
}

ToleratedAssertion::~ToleratedAssertion()
{
    auto& p = places();
    const std::lock_guard<std::mutex> guard (p.lock);

    if (const auto found = std::find (p.list.begin(), p.list.end(), place); found != p.list.end())
        p.list.erase (found);
}

bool ToleratedAssertion::tolerates (const juce::String& message)
{
    auto& p = places();
    const std::lock_guard<std::mutex> guard (p.lock);

    for (const auto& tolerated : p.list)
        if (message.endsWith (tolerated) && message.startsWith ("JUCE Assertion failure in "))
            return true;

    return false;
}
