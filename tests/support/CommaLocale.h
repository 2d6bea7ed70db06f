#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace testsupport
{
/** Switches the C numeric locale to one whose decimal separator is a comma for the
    lifetime of the object. When the system has no such locale compiled, one is built
    from the installed locale sources into a temporary folder (LOCPATH). */
class ScopedCommaLocale
{
public:
    ScopedCommaLocale()
    {
        previous = std::setlocale (LC_NUMERIC, nullptr);
        active = trySet() || (buildLocale() && trySet());
    }

    ~ScopedCommaLocale()
    {
        std::setlocale (LC_NUMERIC, previous.toRawUTF8());

        if (built != juce::File())
        {
            unsetenv ("LOCPATH");
            built.deleteRecursively();
        }
    }

    /** True when printf now writes a decimal comma. */
    bool isActive() const
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%.2f", 0.5);
        return active && juce::String (text) == "0,50";
    }

private:
    static bool trySet()
    {
        for (auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE" })
            if (std::setlocale (LC_NUMERIC, name) != nullptr)
                return true;

        return false;
    }

    /** Builds de_DE.UTF-8 into a folder of this process (several test runs may build
        at once) and points LOCPATH at it. */
    bool buildLocale()
    {
        built = juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("orbalinde-test-locales-" + juce::String ((int) ::getpid()));
        built.createDirectory();

        juce::ChildProcess localedef;
        const juce::StringArray command { "localedef", "-i", "de_DE", "-f", "UTF-8",
                                          built.getChildFile ("de_DE.UTF-8").getFullPathName() };

        if (! localedef.start (command, 0) || ! localedef.waitForProcessToFinish (60000)
            || ! built.getChildFile ("de_DE.UTF-8").isDirectory())
            return false;

        setenv ("LOCPATH", built.getFullPathName().toRawUTF8(), 1);
        return true;
    }

    juce::String previous;
    juce::File built;
    bool active = false;
};
} // namespace testsupport
