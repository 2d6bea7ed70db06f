#include "ui/analysers/GritComp.h"

#include "ui/look/ShottyLook.h"

#include <charconv>
#include <cmath>
#include <iterator>

GritComp::GritComp (FreqPane* p) : pane (p)
{
    if (p != nullptr)
        p->addChangeListener (this);

    setBufferedToImage (true);
    gridOpacity = 0.2;
    repaint();
}

GritComp::~GritComp()
{
    if (auto* p = pane.get())
        p->removeChangeListener (this);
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
    return juce::String (text, (size_t) (result.ptr - text)) + "hz";
}

juce::String GritComp::infoText (double hz)
{
    char text[32];
    const auto result = std::to_chars (std::begin (text), std::end (text), hz, std::chars_format::general, 6);
    return juce::String (text, (size_t) (result.ptr - text)) + "hz";
}

juce::String GritComp::levelText (double db)
{
    return juce::String (db, 1) + "db";
}

double GritComp::frequencyAtColumn (float x) const
{
    auto* p = pane.get();

    if (p == nullptr)
        return 0.0;

    const int w = getWidth();
    const double position = w > 1 ? (double) x / (double) (w - 1) : 0.0;
    return p->getNyquistFrequency() * p->positionToRelativeFrequency (position);
}

void GritComp::paint (juce::Graphics& g)
{
    auto* look = ShottyLook::getInstance();

    if (isOpaque())
        g.fillAll (look->lightColour);

    auto* p = pane.get();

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

    for (int i = 0; i < 6; ++i)
        rows.add ((int) ((float) height * ((float) i * (1.0f / 6.0f))));

    return rows;
}

juce::Array<GritComp::LevelLabel> GritComp::levelLabels (int width, int height, double range)
{
    juce::Array<LevelLabel> labels;
    const int step = height / 6 - 15;
    const auto rows = levelRows (height);

    for (int i = 0; i < rows.size(); ++i)
    {
        const bool upper = i < 3;
        const double level = range == 0.0 ? 0.0 : (upper ? range * (3 - i) / 3.0 : range * (2 - i) / 3.0);
        labels.add ({ levelText (level), { 5, upper ? rows[i] : rows[i] + step, width, 15 } });
    }

    return labels;
}

//==============================================================================
GritComp::InfoBar::InfoBar (GritComp* grid) : juce::Label ({}, {}), target (grid)
{
    if (grid != nullptr)
        grid->addMouseListener (this, true);
}

GritComp::InfoBar::~InfoBar()
{
    if (auto* grid = target.getComponent())
        grid->removeMouseListener (this);
}

void GritComp::InfoBar::mouseMove (const juce::MouseEvent& e)
{
    auto* grid = target.getComponent();

    if (grid == nullptr)
        return;

    setText (infoText (grid->frequencyAtColumn (e.getEventRelativeTo (grid).position.x)), juce::dontSendNotification);
}
