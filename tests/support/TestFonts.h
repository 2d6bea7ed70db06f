#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The one typeface every test draws text with (installed by scripts/install-deps.sh),
    so rendered snapshots do not depend on the fonts a machine happens to have. */
inline void useTestTypeface (juce::LookAndFeel& lookAndFeel)
{
    lookAndFeel.setDefaultSansSerifTypefaceName ("DejaVu Sans");
}
