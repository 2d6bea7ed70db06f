#include "support/ToleratedAssertion.h"

#include <mutex>

namespace
{
std::mutex lock;
juce::StringArray places;
} // namespace

ToleratedAssertion::ToleratedAssertion (const juce::String& fileAndLine)
    : place (fileAndLine)
{
    const std::lock_guard<std::mutex> guard (lock);
    places.add (place);
}

ToleratedAssertion::~ToleratedAssertion()
{
    const std::lock_guard<std::mutex> guard (lock);
    places.remove (places.indexOf (place));
}

bool ToleratedAssertion::tolerates (const juce::String& message)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& p : places)
        if (message.endsWith (p) && message.startsWith ("JUCE Assertion failure in "))
            return true;

    return false;
}
