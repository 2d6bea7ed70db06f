#pragma once

#include "analysis/AnalyzerClient.h"
#include "core/RestingTimer.h"
#include "eqeditor/GraphSubscriptions.h"
#include "ui/layout/ViewWatcher.h"

#include <map>
#include <optional>

/** Offers the drawables of one shown instance to the graph: its analyser clients. It
    sends a change message when its set of clients changes. */
class GraphClientSource : public virtual juce::ChangeBroadcaster
{
public:
    ~GraphClientSource() override = default;

    /** The clients; they belong to the source. */
    virtual juce::Array<AnalyzerClient*> getClients() = 0;

    /** Whether a layer in view shows the clients now. A source nobody sees reads no
        analyser: its taps see no reader. */
    virtual void setInView (bool) {}

    /** A count that grows whenever a block that is not silent reaches the analysers of
        the clients; none where the source cannot tell (a layer over it never rests). */
    virtual std::optional<juce::uint32> getSignalCount() { return std::nullopt; }

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (GraphClientSource)
};

/** The analyser curves of one graph client source, refreshed at the analyser rate. A
    refresh repaints only the rows between each column's old and new line (the fill is
    the same pattern wherever it lies), so silent curves repaint nothing; once a refresh
    finds the curves standing still and no signal arrived since the one before, the
    refresh rests until signal arrives or the settings, the curves shown or the view
    change. Only a layer in view (ViewWatcher) reads: out of view it computes nothing
    and tells its source, so the analysers have no reader and their taps stop writing. */
class EQSceneReferenceGUI : public juce::Component,
                            public juce::ChangeListener,
                            public RestingTimer
{
public:
    EQSceneReferenceGUI (GraphClientSource* source, AnalyserSettings* settings);
    ~EQSceneReferenceGUI() override;

    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void paint (juce::Graphics&) override;

    int getNumClients() const;
    GraphClientSource* getSource() const { return source.get(); }

    /** Whether the layer is in view and reads its source. */
    bool isReading() const noexcept { return reading; }

private:
    bool hasNews() override;

    /** The settings' parameters whose changes move the curves (the refresh rate aside). */
    static juce::Array<juce::ChangeBroadcaster*> curveSettingsOf (AnalyserSettings&);

    /** Follows the layer's view: the refresh runs while it is shown in its tree, the
        source is read while it is in view. */
    void updateView();

    juce::WeakReference<GraphClientSource> source;
    juce::WeakReference<AnalyserSettings> settings;
    juce::Array<AnalyzerClient*> clients;
    juce::CriticalSection lock;
    /** The lines of a client's frame as the window shows them. */
    struct Lines
    {
        std::vector<float> curve, peak; // empty while the frame draws nothing
    };

    /** Adds the columns where two frames' lines differ. */
    static void includeChanges (graph::ChangedColumns&, const Lines& before, const Lines& now, int height);

    juce::Rectangle<int> lastDrawn; // what the last refresh's frames drew
    std::map<AnalyzerClient*, Lines> shownLines; // per client, once a refresh saw its lines
    bool reading = false;
    std::optional<juce::uint32> signalSeen; // the source's signal count at the last refresh
    ViewWatcher watcher { *this, [this] { updateView(); } };
};
