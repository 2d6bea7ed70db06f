#include "core/ItemNames.h"

#include <gtest/gtest.h>

namespace item_names_test
{

TEST (ItemNames, NumberedTakesTheLowestFreeNumber)
{
    struct Case
    {
        juce::StringArray taken;
        const char* expected;
    };

    const Case cases[] = {
        { {}, "Band 1" },
        { { "Band 1", "Band 2" }, "Band 3" },
        { { "Band 2", "Band 3" }, "Band 1" },
        { { "band 1" }, "Band 2" },          // case is ignored
        { { "Band 1 copy", "Band" }, "Band 1" }, // only the exact name counts
    };

    for (const auto& c : cases)
        EXPECT_EQ (ItemNames::numbered ("Band", c.taken), c.expected) << c.taken.joinIntoString ("|");
}

TEST (ItemNames, ACopyNamesWhatItCopiesWithoutPilingUpSuffixes)
{
    struct Case
    {
        const char* name;
        juce::StringArray taken;
        const char* expected;
    };

    const Case cases[] = {
        { "Band 3", {}, "Band 3 copy" },
        { "Band 3", { "Band 3 copy" }, "Band 3 copy 2" },
        { "Band 3 copy", { "Band 3 copy" }, "Band 3 copy 2" },
        { "Band 3 copy 2", { "Band 3 copy", "Band 3 copy 2" }, "Band 3 copy 3" },
        { "Band 3 copy", { "BAND 3 COPY", "band 3 copy 2" }, "Band 3 copy 3" },
        { "Photocopy", {}, "Photocopy copy" },     // no suffix of its own
        { "A copy 2b", {}, "A copy 2b copy" },     // not a copy number
        { "Kick ", {}, "Kick copy" },              // trailing blanks go
    };

    for (const auto& c : cases)
        EXPECT_EQ (ItemNames::copyOf (c.name, c.taken), c.expected) << c.name;
}

} // namespace item_names_test
