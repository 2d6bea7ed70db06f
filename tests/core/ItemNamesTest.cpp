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
        { { "Band 01", "Band 1x", "Band +1", "Band  1", "Band 1 " }, "Band 1" }, // and the number as written
    };

    for (const auto& c : cases)
        EXPECT_EQ (ItemNames::numbered ("Band", c.taken), c.expected) << c.taken.joinIntoString ("|");

    // A thousand bands with one gap, and without.
    juce::StringArray many;

    for (int n = 1; n <= 1000; ++n)
        many.add ("Band " + juce::String (n == 500 ? 1001 : n));

    EXPECT_EQ (ItemNames::numbered ("Band", many), "Band 500");
    many.add ("Band 500");
    EXPECT_EQ (ItemNames::numbered ("Band", many), "Band 1002");
    many.add ("Band 4294967297"); // beyond int: no number of the sequence
    EXPECT_EQ (ItemNames::numbered ("Band", many), "Band 1002");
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
        { "Band 3", { "Band 3 copy", "Band 3 copy 3", "Band 3 copy 02" }, "Band 3 copy 2" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ItemNames::copyOf (c.name, c.taken), c.expected) << c.name;
}

} // namespace item_names_test
