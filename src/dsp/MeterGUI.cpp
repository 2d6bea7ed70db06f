/*
 * Draws a meter's reading and polls for new ones with a timer that rests while nothing moves.
 * Attaching as a viewer in the constructor is what makes the meter measure; the destructor
 * detaches again. Two remembered readings steer the refresh: seen is the last one the timer looked
 * at, painted the last one drawn. A wide component gets horizontal bars with peaks in decibels, a
 * square or tall one plain vertical level bars.
 */
#include "dsp/MeterGUI.h"

#include <cmath>

namespace
{
/** Full scale reaches five sixths of a horizontal meter's width, leaving room above 0 dB. */
constexpr double fullScaleWidth = 0.8333333333333334;
constexpr int textColumnWidth = 100;
} // namespace

MeterGUI::MeterGUI (Meter* meterToShow)
    : RestingTimer (static_cast<juce::Component&> (*this)), meter (meterToShow)
{
    setComponentID ("Meter");

    if (meterToShow != nullptr)
    {
        meterToShow->addChangeListener (this);
        meterToShow->addViewer (this);
    }

    // Called by hand once, since no change message has come yet: it starts the timer and asks for
    // the first paint.
    changeListenerCallback (meterToShow);
}

MeterGUI::~MeterGUI()
{
    if (auto* m = meter.get())
    {
        m->removeViewer (this);
        m->removeChangeListener (this);
    }
}

void MeterGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (auto* m = meter.get())
        startRefresh (m->getRefreshInterval());

    repaint();
}

void MeterGUI::timerCallback()
{
    auto* m = meter.get();

    if (m == nullptr)
    {
        stopTimer();
        return;
    }

    // A reading shown, or one asked for already that has not moved since (the meter is
    // hidden), is left as it is: the timer rests until the reading moves.
    const auto r = m->read();
    // Compared before seen is overwritten; the other way round the reading would always match and
    // the timer would rest without repainting.
    const bool asked = same (r, seen);
    seen = r;

    if (same (r, painted) || asked)
        rest();
    else
        repaint();
}

bool MeterGUI::hasNews()
{
    // Asked at every frame: a look at the reading alone (whether the window is shown
    // would ask the display server).
    auto* m = meter.get();
    // Compared with seen, not painted: a hidden meter's reading stays unpainted and would
    // otherwise count as news at every look.
    return m != nullptr && ! same (m->read(), seen);
}

bool MeterGUI::same (const Meter::Reading& a, const Meter::Reading& b)
{
    return a.levelLeft == b.levelLeft && a.levelRight == b.levelRight && a.peakLeft == b.peakLeft
           && a.peakRight == b.peakRight;
}

void MeterGUI::startRefresh (double ms)
{
    // NaN passes through jlimit, and converting it to int is undefined, so it is replaced first.
    // The upper limit still fits an int.
    startTimer ((int) juce::jlimit (1.0, 1.0e9, std::isnan (ms) ? 1.0 : ms));
}

void MeterGUI::mouseUp (const juce::MouseEvent&)
{
    if (auto* m = meter.get())
        m->reset();
}

juce::String MeterGUI::peakText (double peak)
{
    // The logarithm of 0 is minus infinity, so silence gets its own text; a peak of 0.5 reads
    // -6.02.
    if (peak == 0.0)
        return "-inf";

    return juce::String (20.0 * std::log10 (peak), 2);
}

void MeterGUI::paint (juce::Graphics& g)
{
    const auto look = MeterLook::get();
    g.fillAll (look.background);

    auto* m = meter.get();

    if (m == nullptr)
        return;

    const auto reading = m->read();
    // Kept from the same read that is drawn below, so the timer compares against what is really on
    // screen.
    painted = reading;

    if (getWidth() > getHeight())
        paintHorizontal (g, reading, look);
    else
        paintVertical (g, reading);
}

void MeterGUI::paintHorizontal (juce::Graphics& g, const Meter::Reading& r, const MeterLook& look)
{
    const int w = getWidth(), h = getHeight();
    const float halfH = (float) (h * 0.5);

    // Left on the upper half, right on the lower. At a width of 600, a level of 1.0 reaches 500
    // and 1.2 the right edge; more is cut off. The faint peak bars go first, so the opaque level
    // bars cover them.
    const auto fillBars = [&] (double left, double right)
    {
        g.fillRect (0.0f, 0.0f, (float) (w * fullScaleWidth * left), halfH);
        g.fillRect (0.0f, halfH, (float) (w * fullScaleWidth * right), (float) h - halfH);
    };

    g.setColour (look.text);
    g.setOpacity (0.2f);
    fillBars (r.peakLeft, r.peakRight);

    g.setColour (meter->getColour());
    g.setOpacity (1.0f);
    fillBars (r.levelLeft, r.levelRight);

    // The numbers change only with the peaks, so they are drawn once into an image.
    if (r.peakLeft != lastPeakLeft || r.peakRight != lastPeakRight || ! textImage.isValid()
        || textImage.getHeight() != h)
    {
        lastPeakLeft = r.peakLeft;
        lastPeakRight = r.peakRight;
        // Cleared to transparent, so the bars show through around the numbers.
        textImage = juce::Image (juce::Image::ARGB, textColumnWidth, juce::jmax (1, h), true);

        juce::Graphics tg (textImage);
        tg.setColour (look.text);
        tg.drawText (peakText (r.peakLeft), juce::Rectangle<int> (0, 0, textColumnWidth, (int) halfH),
                     juce::Justification::centred, true);
        tg.drawText (peakText (r.peakRight),
                     juce::Rectangle<int> (0, (int) halfH, textColumnWidth, (int) ((float) h - halfH)),
                     juce::Justification::centred, true);
    }

    const auto bounds = getLocalBounds().toFloat();
    g.drawImage (textImage,
                 { bounds.getX() + (bounds.getWidth() - (float) textColumnWidth) * 0.5f,
                   bounds.getY() + (bounds.getHeight() - (float) h) * 0.5f, (float) textColumnWidth, (float) h },
                 juce::RectanglePlacement::stretchToFit, false);
}

void MeterGUI::paintVertical (juce::Graphics& g, const Meter::Reading& r)
{
    const int w = getWidth(), h = getHeight();
    const float halfW = (float) (w * 0.5);
    const float hL = (float) (h * r.levelLeft), hR = (float) (h * r.levelRight);

    g.setColour (meter->getColour());
    // y grows downwards, so a bar starts at its top: at a height of 200, a level of 0.25 fills 50
    // pixels from y = 150. Full scale takes the whole height here.
    g.fillRect (0.0f, (float) h - hL, halfW, hL);
    g.fillRect (halfW, (float) h - hR, halfW, hR);
}
