/*
 * Draws frequency and level lines for a pane and turns pointer positions back into frequencies and
 * levels for a help bar. A change message from the pane triggers a repaint, and paint() combines
 * the pane's frequencies with the rows and labels computed by two static helpers. Mouse events
 * from the hover source decide whether help is offered; the info bar then listens to that same
 * source and asks infoTextAt() for its text. Pane and analyser scale are held through weak
 * references, so they are checked for null before being read.
 */
#include "ui/analysers/GritComp.h"

#include "ui/look/ShottyLook.h"

#include <charconv>
#include <cmath>
#include <iterator>

// The cast gives a null scale when the pane is null or is no AnalyserSettings; levelAtRow() then
// returns nothing and the info text leaves the analyser level out.
GritComp::GritComp (FreqPane* p) : pane (p), analyserScale (dynamic_cast<AnalyserSettings*> (p))
{
    if (p != nullptr)
        p->addChangeListener (this);

    // The drawing is cached, so whatever alters the picture has to call repaint(), as the opacity
    // setter and the change callback do.
    setBufferedToImage (true);
    gridOpacity = 0.2;
    repaint();
}

GritComp::~GritComp()
{
    // Passing the grid itself detaches it from a foreign source without registering a new
    // listener.
    setHoverSource (this);

    if (auto* p = pane.get())
        p->removeChangeListener (this);
}

void GritComp::setHoverSource (juce::Component* source)
{
    // The grid receives its own mouse events without being registered, so it is neither added to
    // nor removed from itself here. Registering it would deliver its events twice.
    if (auto* old = hoverSource.getComponent(); old != nullptr && old != this)
        old->removeMouseListener (this);

    hoverSource = source;

    if (source != nullptr && source != this)
        source->addMouseListener (this, true);
}

void GritComp::mouseEnter (const juce::MouseEvent& e)
{
    // The info bar is the help of the display's empty places; a part that explains
    // itself shows its own help (the editor's hover finds it), so the offer is withdrawn.
    for (auto* c = e.eventComponent; c != nullptr && c != hoverSource.getComponent(); c = c->getParentComponent())
    {
        // The walk goes from the component under the pointer up to, but not including, the hover
        // source, so a property set on a parent also covers its children. An absent property reads
        // as false.
        if (c->getProperties()[ownHelpProperty])
        {
            HelpRenderer::notifyHover (nullptr, this, true);
            return;
        }
    }

    HelpRenderer::notifyHover (this, this, true);
}

void GritComp::mouseExit (const juce::MouseEvent& e)
{
    // Moving between the display's children is no exit from the display.
    auto* source = hoverSource.getComponent();

    // The event may come from a child, so its position is converted to the source's coordinates
    // before the bounds test.
    if (source != nullptr && source->getLocalBounds().contains (e.getEventRelativeTo (source).getPosition()))
        return;

    HelpRenderer::notifyHover (nullptr, this, true);
}

std::optional<double> GritComp::levelAtRow (float y) const
{
    auto* s = analyserScale.get();

    if (s == nullptr || getHeight() <= 0)
        return std::nullopt;

    // The inverse of the curves' row = -((centre + level) / range) x height.
    return -(double) y / getHeight() * s->getGainRange() - s->getCenter();
}

std::optional<double> GritComp::gridLevelAtRow (float y) const
{
    auto* p = pane.get();

    if (! readsGridLevel || p == nullptr || getHeight() <= 0)
        return std::nullopt;

    // The labels' scale: +range on the top edge, -range on the bottom one.
    return p->getRange() * (1.0 - 2.0 * (double) y / getHeight());
}

juce::String GritComp::infoTextAt (juce::Point<float> position) const
{
    const auto hz = frequencyAtColumn (position.x);
    const auto analyserLevel = levelAtRow (position.y);

    // The grid level picks the three-part text; without it the analyser level, if there is one,
    // follows the frequency unnamed.
    if (const auto gridLevel = gridLevelAtRow (position.y))
        return infoText (hz, *gridLevel, analyserLevel);

    return infoText (hz, analyserLevel);
}

void GritComp::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void GritComp::setGridOpacity (double opacity)
{
    gridOpacity = opacity;
    repaint();
}

juce::Component* GritComp::createHelpComponent()
{
    return new InfoBar (this);
}

juce::String GritComp::frequencyText (float hz)
{
    // The shortest text that reads back as the value ("40", "12000"), whatever the
    // C locale.
    char text[32];
    const auto result = std::to_chars (std::begin (text), std::end (text), hz);
    // to_chars writes no terminating zero, so the length is taken from the end pointer it returns.
    return juce::String (text, (size_t) (result.ptr - text)) + "Hz";
}

juce::String GritComp::infoText (double hz)
{
    char text[32];
    // General format with precision 6 turns 12345.678 into "12345.7" and drops trailing zeros.
    const auto result = std::to_chars (std::begin (text), std::end (text), hz, std::chars_format::general, 6);
    return juce::String (text, (size_t) (result.ptr - text)) + "Hz";
}

juce::String GritComp::infoText (double hz, std::optional<double> level)
{
    return level.has_value() ? infoText (hz) + " " + levelText (*level) : infoText (hz);
}

juce::String GritComp::infoText (double hz, double gridLevel, std::optional<double> analyserLevel)
{
    auto text = infoText (hz) + "  " + levelText (gridLevel);

    if (analyserLevel.has_value())
        text << "  (analyser " << levelText (*analyserLevel) << ")";

    return text;
}

juce::String GritComp::levelText (double db)
{
    return juce::String (db, 1) + "dB";
}

double GritComp::frequencyAtColumn (float x) const
{
    auto* p = pane.get();

    if (p == nullptr)
        return 0.0;

    const int w = getWidth();
    // Dividing by width - 1 puts the last column at position 1: in a grid 101 pixels wide, column
    // 50 is at 0.5. The width test also prevents a division by zero.
    const double position = w > 1 ? (double) x / (double) (w - 1) : 0.0;
    return p->getNyquistFrequency() * p->positionToRelativeFrequency (position);
}

void GritComp::paint (juce::Graphics& g)
{
    auto* look = ShottyLook::getInstance();

    if (isOpaque())
        g.fillAll (look->lightColour);

    auto* p = pane.get();

    // Without a pane there are no frequencies or range to draw, so at most the background is
    // filled.
    if (p == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    g.setColour (look->dimTextColour.withAlpha ((float) gridOpacity));
    g.setFont (g.getCurrentFont().withHeight (g.getCurrentFont().getHeight() * 0.75f));

    const double top = p->getNyquistFrequency();
    const double range = p->getRange();
    const auto frequencies = p->getPlaceableFrequencies();

    for (int i = frequencies.size(); --i >= 0;)
    {
        const float f = frequencies.getUnchecked (i);
        const double x = w * p->relativeFrequencyToPosition (f / top);
        g.drawVerticalLine ((int) x, 0.0f, (float) h);

        // Written downwards along the line, on its left side.
        const juce::Graphics::ScopedSaveState state (g);
        g.addTransform (juce::AffineTransform::translation ((float) x, 5.0f)
                            .rotated (juce::MathConstants<float>::halfPi, (float) x, 5.0f));
        g.drawText (frequencyText (f), 0, 0, w, 15, juce::Justification::centredLeft, true);
    }

    for (auto y : levelRows (h))
        g.drawHorizontalLine (y, 0.0f, (float) w);

    for (const auto& label : levelLabels (w, h, range))
        g.drawText (label.text, label.box, juce::Justification::centredLeft, true);
}

juce::Array<int> GritComp::levelRows (int height)
{
    juce::Array<int> rows;

    // The rows are cut down to whole pixels: height 240 gives 0, 40, 80, 120, 160 and 200.
    for (int i = 0; i < 6; ++i)
        rows.add ((int) ((float) height * ((float) i * (1.0f / 6.0f))));

    return rows;
}

// With height 240 and range 60, the labels 60, 40 and 20 start at rows 0, 40 and 80. The lower
// three, -20, -40 and -60, start 25 pixels below rows 120, 160 and 200, so that their 15 pixel
// boxes end at 160, 200 and 240.
juce::Array<GritComp::LevelLabel> GritComp::levelLabels (int width, int height, double range)
{
    juce::Array<LevelLabel> labels;
    const int step = height / 6 - 15;
    const auto rows = levelRows (height);

    for (int i = 0; i < rows.size(); ++i)
    {
        const bool upper = i < 3;
        // A zero range is handled apart because multiplying it by the negative factors of the
        // lower labels would give negative zero.
        const double level = range == 0.0 ? 0.0 : (upper ? range * (3 - i) / 3.0 : range * (2 - i) / 3.0);
        labels.add ({ levelText (level), { 5, upper ? rows[i] : rows[i] + step, width, 15 } });
    }

    return labels;
}

//==============================================================================
GritComp::InfoBar::InfoBar (GritComp* grid)
    : juce::Label ({}, {}), target (grid), source (grid != nullptr ? grid->getHoverSource() : nullptr)
{
    if (auto* s = source.getComponent())
        s->addMouseListener (this, true);
}

GritComp::InfoBar::~InfoBar()
{
    if (auto* s = source.getComponent())
        s->removeMouseListener (this);
}

void GritComp::InfoBar::mouseMove (const juce::MouseEvent& e)
{
    auto* grid = target.getComponent();

    if (grid == nullptr)
        return;

    // The event can come from any child of the source, hence the conversion to grid coordinates
    // before the text is computed.
    auto text = grid->infoTextAt (e.getEventRelativeTo (grid).position);

    // The bar stands in for the hover help over the display: what the part under the
    // pointer says of itself (an add-band area's hint) follows the values.
    if (auto* client = dynamic_cast<juce::TooltipClient*> (e.eventComponent))
        if (const auto tip = client->getTooltip(); tip.isNotEmpty())
            text << "   " << tip;

    setText (text, juce::dontSendNotification);
}
