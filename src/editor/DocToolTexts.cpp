// The help texts the program installs on first start. Keys are component IDs and
// parameter labels. The title of a parameter label is also the name hosts show for
// that parameter, so those titles are the parameters' established host names, and
// labels shared by parameters with different host names have no entry.

#include "editor/DocTool.h"

// Supplies the help for parts that do not depend on the equaliser: the editor frame, settings,
// undo, presets, modulation sources and their connections, MIDI maps, the skin and the
// oversampling. Texts about bands, the graph and references belong in getDefaultProductHelp(). No
// key occurs twice within or across the two texts, so look through both before adding one. A key
// has to stay equal to the ID or label it describes: FrameToolbar gives its gear the ID
// "GlobalSettings" and the panel behind it "AdvancedSettings", and both have an entry here.
// Renaming one side alone leaves the control without its text.
juce::String DocTool::getDefaultMakerHelp()
{
    // Each entry is a line of "#key/title", then its text on one line, then a blank line. In
    // "#Wet/wet through" the key is "Wet" and the title "wet through". A line that begins with
    // "+", such as "+Saving", heads a further section inside the same entry. The literal is raw,
    // so quotes, as in ("scale"), need no escapes and each line break is part of the text. The
    // first "#" stands right behind the opening bracket so that the text does not begin with an
    // empty line. Keep to plain ASCII, which is what juce::String expects from a char pointer.
    return R"HELP(#UI/Editor
The editor of the plug-in. Hover over any control to read its help in the help bar at the bottom; with help pop-ups switched on, a longer text appears next to the control after a short delay.

#InlineHelpBar/Help bar
Shows the help of the control under the mouse. When the control edits a parameter, the bar shows that parameter's control, which you can use right here.

#GlobalSettings/Settings
Settings that apply to every instance of the plug-in on this computer.
+Saving
Settings are saved when the last editor closes.

#AdvancedSettings/Settings
The settings of the program and of this instance: power, help, graphics, the skin, the oversampling, the saturation types, the analyser and what new bands start with. Click the gear again to close them.

#ElementSettings/Instance settings
Shows or hides this instance's own settings over the editor: its oversampling, the saturation types, the analyser and what new bands start with.

#HistoryClearButton/Clear history
Forgets every step that undo and redo could take. It asks first, and cannot itself be undone.

#UndoButton/Undo
Takes back the last change. While you hover the button, the help bar names the change.

#RedoButton/Redo
Does again what undo took back.

#PresetListGUI/Presets
The presets of what this bar belongs to: the arrows step through them, the name opens the list ("factory" for the presets the program comes with, "user" for yours), load and save go through files, the camera keeps snapshots. The name is dimmed while the settings differ from the preset's file.

#PresetBrowser/Preset list
The current preset's name. Click to choose a preset from the factory and user folders.

#PresetPrev/Previous preset
Loads the preset before this one in the list.

#PresetNext/Next preset
Loads the preset after this one in the list.

#PresetLoad/Load preset
Loads a preset from a file you choose.

#PresetSave/Save preset
Saves the current settings as a preset file in your own folder.

#SnapShotButton/Snapshot
Takes a snapshot of the current settings; it appears as a numbered button beside this one and is kept with the session. Right-click to recall or delete snapshots (hold Alt to delete), or to clear them all.

#SnapShotLoadButton/Snapshot
Recalls this snapshot's settings (one step of undo). Alt+click deletes it.

#ItemName/Name
The name of the item. Double-click to rename it.

#ItemMute/On or off
Switches the item on or off.

#ItemSolo/Solo
Plays only this item of its list.

#ItemDelete/Remove
Removes the item. Undo brings it back.

#SourceRow/Modulation source
A modulation source: click its row to edit it below the rows; drag the row onto a control to connect the source to it.

#LayoutBar/Divider
Drag it to share the room between the parts on either side.

#SourceIcon/Source editor
Shows this source's editor below the rows.

#SourceMute/Source on or off
Switches the source on or off: while it is off, the controls it is connected to stay at their own values.

#SourceSolo/Solo source
Keeps only this source of its list moving the controls.

#SourceName/Source
The modulation source. Drag the row onto a control to connect the source to it; double-click the name to rename it; right-click to remove the source with its connections.

#SourceDelete/Remove source
Removes the source. Undo brings it back.

#ConnectionTarget/Connected control
The control this connection moves.

#ConnectionSource/Connection source
The source that moves the control. Click to show the source and its editor below.

#ConnectionSourceName/Connection source
The name of the source that moves the control. Click to show the source and its editor below.

#ConnectionMute/Connection on or off
Switches this connection on or off, keeping its depth and lag.

#ConnectionPoly/P: per voice
While on, the connection acts for every voice (held note) on its own, each with the source's value for that voice. Available when both the source and the control can act per voice; the lag plays no part then.

#ConnectionVoiceConstant/C: voice constant
While on, each voice (held note) keeps the value the source had when the voice started, instead of following it. Available for controls that act per voice.

#ConnectionDelete/Remove connection
Removes this connection. Undo brings it back.

#ConnectionMap/MIDI map
Shows this connection's map below: how the MIDI value is shaped before it moves the control.

#MapCurveTab/Curve
The map follows a curve through points: double-click to add a point, drag points to shape it.

#MapDrawTab/Drawn
The map follows a line you draw: drag across the area to draw it.

#MapDisabledTab/Disabled
The map is off: it gives its full value everywhere (a constant for an LFO).

#MapDrawing/Drawn map
Drag across to draw the map's values, low to high from bottom to top.

#Skin/Skin
The panel of the skin chosen in the settings. The pictures on it are the program's controls: drag a dial, click a switch, rest the pointer on one for its help. The settings set the skin's size ("scale") and whether its controls show their values; choosing the standard editor there leaves the skin.

#SkinFile/Skin file
The skin's file. Choose another to load that skin.

#SkinScale/scale
The size of the skin: 1 is its own size. The window follows when you let go of the slider.

#SkinScaleReset/reset ui size
Sets the skin's size to the largest that fits the display.

#SkinReadouts/show parameter readouts
Shows each skin control's value as text on the control.

#MinRate/minimum sample rate
The lowest processing rate: at host rates below it the oversampling is raised until the rate reaches it.

#FilterClearButton/Clear search
Empties the search field, so every entry of the list shows again.

#SaveDefault/Save as default
Stores the current state as the state new instances start with.

#Meter/Level meter
The level at the instance's input: left channel above, right below. The bright bar is the level now; the faint bar and the numbers hold the highest peak, in dB, since the meter was cleared. Click the meter to clear the peaks.

#HelpDelay/help delay
How long, in seconds, the mouse must rest on a control before its help pop-up appears.

#OpenGL/openGL
Draws the editor with the graphics card. Switch it off if the editor shows drawing errors.

#Dry/dry through
The share of the unprocessed signal in the output.

#Wet/wet through
The share of the processed signal in the output.

#Lock/lock
A locked item cannot be removed.

#OverSamplingRatio/oversampling ratio
How many times the sample rate is raised while processing. Higher ratios reduce aliasing of saturation and cost more CPU. Greyed out in the offline section while it uses the realtime settings.

#OverSamplingType/oversampling filter type
The filter used to raise and lower the sample rate: polyphase (no latency) or linear phase (no phase shift, with latency). Greyed out in the offline section while it uses the realtime settings.

)HELP";
}

// Supplies the equaliser's share of the help, in the same entry format as getDefaultMakerHelp().
// Some things are described under two keys, one for a control and one for a parameter label:
// "LinearPhaseSwitch" and "LinearPhase", "BandFrequency" and "Freq", "EQScale" and "Scale". Change
// such pairs together, or the user reads different explanations of the same setting. The gain
// control has three entries, "BandGain", "BandGainQ" and "BandGainUnused", because its meaning
// depends on the band type: it sets a gain, sets the Q, or changes nothing heard.
juce::String DocTool::getDefaultProductHelp()
{
    // Figures in these texts are typed by hand and do not follow the processing code, so a changed
    // range or law has to be changed here as well. The follower's attack and release, for example,
    // state a time of one second times the square of the percentage: 20% gives 0.2 x 0.2 = 0.04 s,
    // the 40 ms named in both, and 300% gives 3 x 3 = 9 s. Unlike the maker's text, this one ends
    // without a blank line after its last entry, so a new entry at the end needs one put before
    // it.
    return R"HELP(#EQMainLayout/Equaliser
The equaliser: the graph of its bands over the spectrum, the list of bands, the editor of the selected band and the references to other instances.

#EQMasterUI/Master section
Power, output gain and channel switches of the whole equaliser.

#EQPower/Equaliser power
Switches the equaliser on or off. While off, the signal passes unchanged.

#EQGraph/Graph
The response of all bands over the spectrum. Double-click an empty spot to add a band there; drag a handle to change a band's frequency and gain; use the mouse wheel over a handle to change its width.
+Selecting
Click a handle to select its band; drag on an empty spot to select several bands with a lasso.

#Analyser/Analyser
The spectrum of the input and output signals of this instance and of the references shown.

#EQGraphHandle/Band handle
One band: drag it to change its frequency (left and right) and gain (up and down); the mouse wheel changes its width; double-click removes it; right-click opens its menu (remove, duplicate, mirror, type, channel, move or copy to another instance). A middle-click mutes it, Alt+middle-click solos it; hold Alt while pressing it to listen to what the band does.

#BandList/Bands
Every band of the equaliser. Click to select, shift-click to select a range, drag a band onto another to move it; the arrow keys step through the list.

#SelectedBand/Selected band
The controls of the band selected last. A change applies to every selected band.

#SelectBandEditor/Band editor
The controls of the selected band.

#BandName/Band name
The name of the band. Double-click to rename it.

#EQBandMuteButton/Mute
Switches the band on or off; applies to every selected band.

#BandSolo/Solo
Plays only this band.

#EQBandClearButton/Delete band
Removes the selected bands, or this band when none is selected.

#BandFrequency/Frequency
The centre or corner frequency of the band.

#BandGain/Gain
The boost or cut of the band.

#BandGainQ/Q
For this band type the gain control sets the Q: how narrow the band is, higher is narrower. The control and the band's handle show the Q the band uses; the handle's height on the graph follows it.

#BandGainUnused/Gain (unused)
This band type has a fixed slope: its gain changes nothing heard.

#BandWidth/Width
How wide the band acts around its frequency.

#BandTypeControl/Band type
The shape of the band: peak, shelves, band pass, low and high pass, notch or plain gain.

#BandChannel/Channel
Which channels the band acts on: all, left, right, mid or side.

#Ratio/ratio
How strongly the band follows the level above the threshold. Positive values make it act more as the level rises, negative values less.

#DynamicKeySource/Key source
The signal the band listens to: its own input, the side-chain input, or another instance by name. Available while the band is dynamic.

#DynamicBypass/Dynamics bypass
Switches the dynamic behaviour of the band off, keeping its settings.

#MakeupGain/Range
A level added to the band's gain, in dB.

#LinearPhaseSwitch/Linear phase
Processes the band without phase shift, at the cost of latency.

#ReferencesList/References
Other instances of the equaliser in this session. Show their spectrum in the graph, or edit their bands from here.

#ReferencesPane/References pane
The references to other instances, with search and grouping.

#ReferencesFilterBox/Search references
Shows only the references whose name contains the typed text.

#ReferencesClearButton/Remove missing
Removes the references whose instance no longer exists.

#ReferenceGUI/Reference
Another instance of the equaliser. The buttons choose whether its spectrum and its bands are shown.

#ReferenceButton/References
Shows or hides the references pane.

#ReferenceGroup/reference group
The group of this instance, I to XVI: instances see each other (as references, side chains and masters) only within the same group. Drag or use the wheel to change it.

#InstanceName/Instance name
The name other instances use to find this one.

#InstanceParent/Master
The instance this one follows, "-" for none. Click to choose it. Once an instance has a master, its dynamic bands can take their key from another instance.

#DefaultQ/default Q
The width new bands start with. The bands there already keep theirs.

#DefaultBoostRatio/default boost ratio
The boost ratio new peak bands start with: how much narrower their boost gets than their cut, or the other way round. The bands there already keep theirs.

#DefaultGainQinteraction/default gain-Q-interaction
How much new bands narrow as their gain grows. The bands there already keep theirs.

#LinearPhaseDFTSize/DFT size eq
The size of the transform linear-phase bands filter with: larger sizes shape low frequencies more exactly and add more latency.

#InputSaturationType/input type
The character of the saturation before the bands: off, soft, aggressive or full.

#OutputSaturationType/output type
The character of the saturation after the bands: off, soft, aggressive or full.

#FollowerGain/gain
How much the followed level is raised or lowered, in dB, before it moves the controls.

#FollowerAttack/attack
How fast the follower rises when the level rises. The percentage sets a time that grows with its square: 1% is 0.1 ms, 10% is 10 ms, 20% is 40 ms, 50% is 250 ms and 100% is one second.

#FollowerRelease/release
How fast the follower falls when the level falls. The percentage sets a time that grows with its square: 20% is 40 ms, 50% is 250 ms, 100% is one second and 300% is nine seconds.

#FollowerChannel/channel
The part of the signal the follower listens to: all, left, right, mid or side.

#SegmentTime/time
Stretches or shortens this segment of the envelope against its length as drawn.

#SegmentLevel/level
Scales the level this segment of the envelope leads to: 1 as drawn, 0 down to nothing, 2 twice as high.

#SegmentTimeInRow/time in the envelope's row
Puts this segment's time control into the envelope's row (lit while it is there), where it can be changed without opening the editor and moved by a modulation source. Click again to take it out.

#SegmentLevelInRow/level in the envelope's row
Puts this segment's level control into the envelope's row (lit while it is there), where it can be changed without opening the editor and moved by a modulation source. Click again to take it out.

#SegmentName/Segment
The segment's name, which its controls in the envelope's row carry. Double-click to rename it.

#EnvelopeSegments/Segments
One row per segment of the envelope, from its start: the segment's time and level, and the buttons that put them into the envelope's row. The segment selected on the curve is lit.

#EnvelopeOverview/Envelope shape
The envelope's shape in small, as it plays with each segment's time and level. Click the row to edit the envelope below.

#Envelope/Envelope editor
The segments of the envelope beside its curve. Drag the bar between them to share the width.

#CurveEditor/Curve
The curve the source plays. Double-click an empty spot to add a point there (with the right button it snaps to the grid); drag across an empty spot to select points with a lasso.

#CurvePoint/Point
A point of the curve. Drag it to move it (with the right button it snaps to the grid); click to select it, Shift+click to add it to the selection, Ctrl+click to toggle it; selected points move together. Double-click removes it. On an envelope, a right-click sets the sustain and release points.

#CurveSegment/Curve segment
The stretch of curve from this point to the next. Drag up or down to bend it; right-click to choose its shape (linear, exponential, flex or sine) or to turn the whole curve upside down ("mirror y").

#TimeRuler/Time ruler
The time scale under the curve, in beats. Click it to switch snapping to the grid on or off.

#ZoomNavigator/Overview
The whole curve in small, with the part the editor shows outlined. Drag the outline to scroll, drag its edges to zoom, double-click it to see the whole curve again; a click beside it moves it there.

#LFOPhaseStrip/Phase strip
Holds the LFO's phase marker: where in its cycle the LFO starts. Drag the marker along the strip.

#ColorPicker/Colour
The colour of this instance in other instances' graphs.

#AnalyserToggle/Analyser
Shows or hides the spectrum in the graph.

#AnalyzerGraphSettings/Analyser settings
Speed, resolution and look of the spectrum.

#EQCurveSettins/Curve settings
How band curves are drawn in the graph.

#EQClearButton/Clear bands
Removes every band.

#MonitorVolume/Monitor balance
While you listen to mid or side alone: toward mid lowers the side, toward side lowers the mid.

#GlobalMenu/Menu
Presets, settings and help.

#Freq/frequency
The centre or corner frequency of the band.

#Gain/gain
The boost or cut of the band, as a share of the graph's range.

#Q/Q
The width of the band.

#Chan/channel
The channels the band acts on.

#Range/range
A level added to the band's gain, in dB.

#Threshold/threshold
The level above which the band reacts.

#Attack/attack
How fast the band reacts when the level rises.

#Release/release
How fast the band returns when the level falls.

#LinearPhase/linear phase
Processes the band without phase shift, at the cost of latency.

#GainQinteraction/gain-Q-interaction
Narrows the band as its gain grows.

#BoostRatio/boost ratio
Lets a peak band's boost and cut differ in width: away from the middle one of them gets narrower and the other wider by the same factor; in the middle both have the band's width.

#Scale/scale
The gain scale of every band, in dB: the boost of a band at the top of the graph. Each band's gain is a share of it, so changing it makes every band's boost or cut larger or smaller in proportion; the graph shows this many dB above and below 0 dB.

#Bypass/global enabled
Switches the equaliser's processing on or off.

#LinPhase/default to linear phase
New bands start in linear phase (no phase shift, at the cost of latency); the bands there already keep theirs. Hold Shift while adding a band for the other kind.

#InvertQWheel/invert Q-wheel interaction
Reverses the direction of the mouse wheel on band handles.

#ChooseOnCreate/choose filter type on create
Asks for the band type whenever a band is added.

#DotScale/scale of graph handles
The size of band handles.

#Mono/signal is mono
Processes the sum of both channels.

#BandListButton/Band list
Shows or hides the list of bands below the graph.

#ContextEditorButton/Band editor
Shows or hides the editor of the selected band.

#EQGraphToggle/Graph
Shows or hides the graph with its bands and spectrum.

#EQBandMovePrev/Move band up
Moves the band one place up the list.

#EQBandMoveNext/Move band down
Moves the band one place down the list.

#EQMasterGain/Output gain
The level of the equaliser's output, in dB, after every band.

#EQScale/Gain scale
The gain scale of every band, in dB: the boost of a band at the top of the graph. Each band's gain is a share of it, so changing it makes every band's boost or cut larger or smaller in proportion, and the handles stay where they are. The graph shows this many dB above and below 0 dB.

#EQInstanceMute/Mute instance
Silences this instance's output.

#EQInstanceSolo/Solo instance
While any instance of the equaliser is soloed, only the soloed instances are heard; the others are silent.

#EQLock/Lock
While on, this instance cannot be removed from the references of other instances.

#EQSaturation/Saturation
Switches the input and output saturation on or off.

#EQCurveSwitch/Bands off
Switches every band off at once, to compare with the unequalised sound; gain and saturation stay.

#EQInputSaturation/Input saturation
How much of the saturated signal is mixed in before the bands.

#EQOutputSaturation/Output saturation
How much of the saturated signal is mixed in after the bands.

#ModulationDepth/Depth
How far the source moves the parameter: a share of the parameter's range. Negative depths move it the other way.

#ModulationLag/Lag
Smooths the source's steps: the higher, the slower the parameter follows.

#LFORate/Rate
Speeds the LFO up or slows it down, by up to ten times either way.

#LFOTempo/Cycle length
The length of one cycle of the LFO, in beats of the host's tempo.

#LFOPhase/Phase
Where in its cycle the LFO starts. Under the LFO's curve, drag its marker along the strip (with the right button it snaps to the grid).

#ShowHelp/show help pop-ups
Shows a longer help text beside a control after the mouse rests on it.

#ShowPopUps/show band pop-ups
Shows the gain, frequency and width of a band under its handle while the mouse is over it.

#GridContrast/grid contrast
How bright the grid lines of the graph are.

#MonitorFollowChannel/listen on the band's channel
While you listen to a band, plays the channel it acts on: left, right, mid or side.

#MonitorLegacyMode/listen with a band pass
While you listen to a band, turns it into a band pass 6 dB louder, instead of playing what the band adds or takes away.
)HELP";
}
