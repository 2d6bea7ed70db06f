// The help texts the program installs on first start. Keys are component IDs and
// parameter labels; titles of parameter labels are also the names hosts show.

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
Takes back the last change. The name of the change shows while you hover the button.

#RedoButton/Redo
Does again what undo took back.

#FilterClearButton/Clear search
Empties the search field, so every entry of the list shows again.

#SaveDefault/Save as default
Stores the current state as the state new instances start with.

#Meter/Level meter
The level of the signal, in dB.

#Power/Power
Switches processing on or off. While off, the signal passes unchanged.

#ShowHelp/Help pop-ups
Shows a longer help text next to the control under the mouse after a short delay.

#HelpDelay/Help delay
How long, in seconds, the mouse must rest on a control before its help pop-up appears.

#OpenGL/Graphics acceleration
Draws the editor with the graphics card. Switch it off if the editor shows drawing errors.

#Dry/Dry
The share of the unprocessed signal in the output.

#Wet/Wet
The share of the processed signal in the output.

#Lock/Lock
A locked item cannot be removed.

#OverSamplingRatio/Oversampling
How many times the sample rate is raised while processing. Higher ratios reduce aliasing of saturation and cost more CPU.

#OverSamplingType/Oversampling filter
The filter used to raise and lower the sample rate.

#OverSamplingSync/Oversampling sync
Uses the same oversampling for playback and offline rendering.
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

#BandWidth/Width
How wide the band acts around its frequency.

#BandTypeControl/Band type
The shape of the band: peak, shelves, band pass, low and high pass, notch or plain gain.

#BandChannel/Channel
Which channels the band acts on: all, left, right, mid or side.

#BandDynamicThreshold/Threshold
The level above which the band starts to react to the signal.

#BandDynamicRatio/Dynamic ratio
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

#ReferenceGroup/Reference group
Instances see each other only within the same group.

#InstanceName/Instance name
The name other instances use to find this one.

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

#MonitorVolume/Monitor volume
The level of the band you listen to with the middle mouse button.

#GlobalMenu/Menu
Presets, settings and help.

#Freq/Frequency
The centre or corner frequency of the band.

#Gain/Gain
The boost or cut of the band, as a share of the graph's range.

#Q/Width
The width of the band.

#Type/Band type
The shape of the band.

#Chan/Channel
The channels the band acts on.

#Ratio/Dynamic ratio
How strongly the band follows the level above the threshold.

#Range/Range
A level added to the band's gain, in dB.

#Threshold/Threshold
The level above which the band reacts.

#Attack/Attack
How fast the band reacts when the level rises.

#Release/Release
How fast the band returns when the level falls.

#BypassDynamics/Dynamics bypass
Switches the band's dynamics off.

#LinearPhase/Linear phase
Processes the band without phase shift, at the cost of latency.

#GainQinteraction/Gain-width interaction
Narrows the band as its gain grows.

#Scale/Graph range
The level at the top edge of the graph, in dB.

#Bypass/Equaliser on
Switches the equaliser's processing on or off.

#BypassEq/Bands off
Bypasses every band while saturation stays active.

#Saturation/Saturation
Adds harmonic saturation before and after the bands.

#Mix/Mix
The share of the saturated signal.

#Drive/Drive
How hard the saturation is driven.

#LinPhase/Linear phase
Processes every band without phase shift, at the cost of latency.

#ShowPopUps/Value pop-ups
Shows values next to the controls while you change them.

#InvertQWheel/Invert width wheel
Reverses the direction of the mouse wheel on band handles.

#ChooseOnCreate/Choose type on create
Asks for the band type whenever a band is added.

#MonitorLegacyMode/Classic monitoring
Listens to a band as band pass rather than alone.

#MonitorFollowChannel/Monitor follows channel
Listens to a band on its own channel only.

#GridContrast/Grid contrast
How visible the grid lines of the graph are.

#DotScale/Handle size
The size of band handles.

#Mono/Mono
Processes the sum of both channels.
)HELP";
}
