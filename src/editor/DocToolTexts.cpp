// The help texts the program installs on first start. Keys are component IDs and
// parameter labels. The title of a parameter label is also the name hosts show for
// that parameter, so those titles are the parameters' established host names, and
// labels shared by parameters with different host names have no entry.

#include "editor/DocTool.h"

juce::String DocTool::getDefaultMakerHelp()
{
    return R"HELP(#UI/Editor
The editor of the plug-in. Hover over any control to read its help in the help bar at the bottom; with help pop-ups switched on, a longer text appears next to the control after a short delay.

#InlineHelpBar/Help bar
Shows the help of the control under the mouse. When the control edits a parameter, the bar shows that parameter's control, which you can use right here.

#GlobalSettings/Settings
Settings that apply to every instance of the plug-in on this computer.
+Saving
Settings are saved when the last editor closes.

#AdvancedSettings/Advanced settings
Rarely needed settings: graphics acceleration and the help delay.

#UndoButton/Undo
Takes back the last change. While you hover the button, the help bar names the change.

#RedoButton/Redo
Does again what undo took back.

#FilterClearButton/Clear search
Empties the search field, so every entry of the list shows again.

#SaveDefault/Save as default
Stores the current state as the state new instances start with.

#Meter/Level meter
The level of the signal, in dB.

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
How many times the sample rate is raised while processing. Higher ratios reduce aliasing of saturation and cost more CPU.

#OverSamplingType/oversampling filter type
The filter used to raise and lower the sample rate.

)HELP";
}

juce::String DocTool::getDefaultProductHelp()
{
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
One band. Drag it to change frequency and gain, turn the mouse wheel to change the width, right-click for the band's menu. The middle button lets you listen to the band alone.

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
Instances see each other only within the same group.

#InstanceName/Instance name
The name other instances use to find this one.

#InstanceParent/Master
The instance this one follows, "-" for none. Click to choose it. Once an instance has a master, its dynamic bands can take their key from another instance.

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
Processes every band without phase shift, at the cost of latency.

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
Where in its cycle the LFO starts.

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
