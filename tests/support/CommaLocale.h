#pragma once

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace testsupport
{
/** Switches the C numeric locale to one whose decimal separator is a comma for the
    lifetime of the object: a German or French locale of the system when it has one,
    else the one the CTest fixture "comma-locale" builds beside the test binary
    (tests/scripts/build-comma-locale.sh, into "test-locales"), found through LOCPATH.
    The locale is never built here: localedef takes minutes on a loaded machine. */
class ScopedCommaLocale
{
public:
    ScopedCommaLocale()
    {
        previous = std::setlocale (LC_NUMERIC, nullptr);
        active = trySet() || trySetBuilt();
    }

    ~ScopedCommaLocale()
    {
        std::setlocale (LC_NUMERIC, previous.toRawUTF8());

        if (! usedLocPath)
            return;

        if (previousLocPath.isNotEmpty())
            setenv ("LOCPATH", previousLocPath.toRawUTF8(), 1);
        else
            unsetenv ("LOCPATH");
    }

    /** True when printf now writes a decimal comma. */
    bool isActive() const
    {
        char text[16];
        std::snprintf (text, sizeof (text), "%.2f", 0.5);
        return active && juce::String (text) == "0,50";
    }

    /** The folder the fixture builds the locale into: "test-locales" beside the test
        binary (build/<preset>/test-locales). */
    static juce::File builtFolder()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("test-locales");
    }

    /** What a failed test tells the person who ran it. */
    static juce::String howToBuild()
    {
        return "no decimal-comma locale: the system has none and " + builtFolder().getFullPathName()
             + " holds none; build it once with `ctest --preset <preset> -R comma-locale` (or `bash "
               "tests/scripts/build-comma-locale.sh "
             + builtFolder().getFullPathName() + "`), then run the test again";
    }

private:
    static bool trySet()
    {
        for (auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE" })
            if (std::setlocale (LC_NUMERIC, name) != nullptr)
                return true;

        return false;
    }

    bool trySetBuilt()
    {
        const auto folder = builtFolder();

        if (! folder.getChildFile ("de_DE.UTF-8").getChildFile ("LC_NUMERIC").existsAsFile())
            return false;

        if (const char* path = std::getenv ("LOCPATH"))
            previousLocPath = path;

        setenv ("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
        usedLocPath = true;
        return std::setlocale (LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }

    juce::String previous, previousLocPath;
    bool active = false, usedLocPath = false;
};
} // namespace testsupport
