#pragma once

#include "analysis/AnalyserSettings.h"
#include "analysis/FreqPane.h"
#include "core/ComponentServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** The background grid of a frequency display: labelled lines at the pane's grid
    frequencies and across its level range, cached in an image redrawn only when the
    pane, the opacity or the size changes. Hovering it (or the display above it, see
    setHoverSource) offers an info bar with the frequency, and the level on the grid's
    lines and the analyser's as far as the grid reads them. */
class GritComp : public juce::Component,
                 public juce::ChangeListener,
                 public HelpCompSource
{
public:
    explicit GritComp (FreqPane* pane);
    ~GritComp() override;

    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** A new info bar following the pointer over this grid (the caller owns it). */
    juce::Component* createHelpComponent() override;

    /** The component whose pointer movements the grid and its info bars follow, with
        all its children: the grid itself at first. A display that draws its curves
        and handles over a grid that takes no mouse events gives itself. */
    void setHoverSource (juce::Component* source);
    juce::Component* getHoverSource() const { return hoverSource.getComponent(); }

    /** The analyser whose level the info bar reads at the pointer's row (its centre
        and range map a level to a row as its curves do). Null for none; a grid over
        analyser settings reads them by default. */
    void setAnalyserScale (AnalyserSettings* settings) { analyserScale = settings; }

    /** The analyser level in dB at a row of the grid, when it has an analyser scale. */
    std::optional<double> levelAtRow (float y) const;

    /** Whether the info bar reads the level on the grid's own level lines (what its
        labels say: +range at the top edge, 0 in the middle, -range at the bottom), as a
        graph of gains over an analyser does; the analyser's level then follows it,
        named. Off at first: the analyser's level alone, when there is a scale. */
    void setReadsGridLevel (bool shouldRead) { readsGridLevel = shouldRead; }

    /** The level on the grid's own lines at a row, when it reads them and has a height. */
    std::optional<double> gridLevelAtRow (float y) const;

    /** The info bar's text at a point: the frequency, then the level of the grid's
        lines and the analyser's level, as far as the grid reads them. */
    juce::String infoTextAt (juce::Point<float> position) const;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    /** A part of the display with this component property set (a band's handle)
        explains itself: over it the grid offers no info bar. */
    static constexpr const char* ownHelpProperty = "showsOwnHelp";

    /** The alpha of lines and labels, 0.2 at first. */
    void setGridOpacity (double opacity);
    double getGridOpacity() const noexcept { return gridOpacity; }

    FreqPane* getPane() const { return pane.get(); }

    /** The frequency label text: the shortest form of the value followed by "Hz". */
    static juce::String frequencyText (float hz);

    /** The info bar's text: the value with at most six significant digits, followed
        by "Hz". */
    static juce::String infoText (double hz);

    /** The same followed by the level (levelText) when there is one. */
    static juce::String infoText (double hz, std::optional<double> level);

    /** The frequency, the graph's level and the analyser's level there, named
        ("1000Hz  3.0dB  (analyser -71.8dB)"). */
    static juce::String infoText (double hz, double gridLevel, std::optional<double> analyserLevel);

    /** The level label text: one decimal place followed by "dB". */
    static juce::String levelText (double db);

    /** One level label: its text and its box. */
    struct LevelLabel
    {
        juce::String text;
        juce::Rectangle<int> box;
    };

    /** The rows of the six level lines of a grid of the height, top first (the bottom
        edge has none). */
    static juce::Array<int> levelRows (int height);

    /** The labels of the level lines, top first: the upper three hang below their
        lines, the lower three sit on the next line down, so each names the line it
        touches and the middle (0 dB) line stays unlabelled. */
    static juce::Array<LevelLabel> levelLabels (int width, int height, double range);

    /** The frequency at a column of the grid: the column over (width - 1), 0 for grids
        narrower than two pixels; 0 while the pane is gone. */
    double frequencyAtColumn (float x) const;

    /** Shows the frequency under the pointer while it moves over the grid, followed by
        the tooltip of the part of the display under it. */
    class InfoBar : public juce::Label
    {
    public:
        explicit InfoBar (GritComp* grid);
        ~InfoBar() override;

        void mouseMove (const juce::MouseEvent&) override;

    private:
        juce::Component::SafePointer<GritComp> target;
        juce::Component::SafePointer<juce::Component> source;

        JUCE_DECLARE_NON_COPYABLE (InfoBar)
    };

private:
    juce::WeakReference<FreqPane> pane;
    double gridOpacity = 0.2;
    juce::Component::SafePointer<juce::Component> hoverSource { this };
    juce::WeakReference<AnalyserSettings> analyserScale;
    bool readsGridLevel = false;

    JUCE_DECLARE_NON_COPYABLE (GritComp)
};
