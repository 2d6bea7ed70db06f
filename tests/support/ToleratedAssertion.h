#pragma once

#include <juce_core/juce_core.h>

/** While alive, the test runner lets one known assertion of JUCE's own code pass (it
    reports every other assertion as a test failure). For what the framework asserts
    about a situation it copes with and that no code of ours can change; say why where
    one is made. */
class ToleratedAssertion
{
public:
    /** fileAndLine: as the assertion names its place, "juce_Something.cpp:123". */
    explicit ToleratedAssertion (const juce::String& fileAndLine);
    ~ToleratedAssertion();

    /** Whether an assertion message ("JUCE Assertion failure in <file>:<line>") names a
        place tolerated now. Any thread. */
    static bool tolerates (const juce::String& message);

private:
    juce::String place;

    JUCE_DECLARE_NON_COPYABLE (ToleratedAssertion)
};
