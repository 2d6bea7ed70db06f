/*
 * Builds a complete example skin in memory and saves it as one XML document plus PNG pictures.
 * writeTo drives it: the document places the controls on a 400 by 300 panel, and the draw methods
 * paint the background and the strips whose frames show a control's states. A strip stacks its
 * frames downwards, so frame k starts at k times the frame height. Document and strips take their
 * frame counts from the same DemoSkin constants, but the areas in the document and the shapes in
 * the background are separate numbers that must be changed together.
 */
#include "editor/DemoSkin.h"

#include <cmath>

namespace
{

const auto panelTop = juce::Colour (0xff2b3138);
const auto panelBottom = juce::Colour (0xff15181c);
const auto accent = juce::Colour (0xfff0a030);
const auto dialFace = juce::Colour (0xff50575f);

// The new element belongs to comps; the returned pointer is only for adding further attributes.
// end is the index of the last frame, not the count, so callers pass frames - 1.
juce::XmlElement* addComp (juce::XmlElement& comps, const juce::String& id, int type, int clip, int end,
                           const juce::String& area)
{
    auto* c = comps.createNewChildElement ("comp");
    c->setAttribute ("id", id);
    c->setAttribute ("type", type);
    c->setAttribute ("clip", clip);
    c->setAttribute ("start", 0);
    c->setAttribute ("end", end);
    c->setAttribute ("graphicarea", area);
    return c;
}

bool writePicture (const juce::Image& image, const juce::File& file)
{
    // The pictures keep the ".jpg" names skins use; their contents are PNG, which the
    // reader recognises from the data, so the frames stay exact.
    file.deleteFile();
    // An output stream on an existing file starts at its end, so without the deletion above a
    // second run would append the new picture behind the old one.
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

} // namespace

std::unique_ptr<juce::XmlElement> DemoSkin::createDocument()
{
    auto doc = std::make_unique<juce::XmlElement> ("skin");
    doc->setAttribute ("name", "demo");
    doc->setAttribute ("screenRatio", 0.5);
    doc->setAttribute ("bounds", "0,0,400,300");

    auto* comps = doc->createNewChildElement ("comps");
    // 32 frames give an end of 31. The 80 by 80 area equals dialSize, so a frame fits it without
    // scaling.
    auto* dial = addComp (*comps, "gain", 1, 1, dialFrames - 1, "60,90,80,80");
    dial->setAttribute ("interpolation", 1);
    dial->setAttribute ("title", "gain");
    dial->setAttribute ("help", "drag up or down to change the gain");

    auto* power = addComp (*comps, "power", 2, 0, 1, "170,115,60,30");
    power->setAttribute ("title", "power");
    power->setAttribute ("help", "click to switch the plug-in on or off");

    auto* meter = addComp (*comps, "meter", 0, 0, meterFrames - 1, "300,70,24,160");
    meter->setAttribute ("gradient", 0.1);
    meter->setAttribute ("help", "a level meter: in a skin it shows the parameter named \"meter\"; the equaliser has none, so this example's stays dark");

    // The equaliser names each band's settings by the band's place in its list too:
    // this dial moves the first band's frequency, whatever the bands are called.
    auto* band = addComp (*comps, bandDialId, 1, 1, dialFrames - 1, "160,190,80,80");
    band->setAttribute ("interpolation", 1);
    band->setAttribute ("title", "band frequency");
    band->setAttribute ("help", "drag up or down to move the first band's frequency");
    return doc;
}

juce::Image DemoSkin::drawBackground()
{
    juce::Image image (juce::Image::RGB, 400, 300, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (panelTop, 0, 0, panelBottom, 0, 300, false));
    g.fillAll();

    // Frame, a groove around each control and the dial's scale.
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (8.0f, 8.0f, 384.0f, 284.0f, 10.0f, 3.0f);
    // These grooves reach 6 pixels beyond the control areas in createDocument: the switch at
    // 170,115,60,30 gets 164,109,72,42.
    g.fillRoundedRectangle (164.0f, 109.0f, 72.0f, 42.0f, 6.0f);
    g.fillRoundedRectangle (294.0f, 64.0f, 36.0f, 172.0f, 4.0f);
    g.fillEllipse (54.0f, 84.0f, 92.0f, 92.0f);
    g.fillEllipse (154.0f, 184.0f, 92.0f, 92.0f);

    g.setColour (accent.withAlpha (0.7f));

    // Eleven marks, 27 degrees apart, from -135 to +135 degrees clockwise from the top, the same
    // sweep as the pointer in drawDialStrip. The centre 100,130 is the middle of the gain dial's
    // area, and radius 50 starts just outside its groove of radius 46.
    for (int i = 0; i <= 10; ++i)
    {
        const auto angle = juce::MathConstants<float>::pi * (-0.75f + 1.5f * (float) i / 10.0f);
        const juce::Point<float> centre (100.0f, 130.0f);
        g.drawLine ({ centre.getPointOnCircumference (50.0f, angle), centre.getPointOnCircumference (56.0f, angle) }, 2.0f);
    }

    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRect (16, 16, 368, 30);
    return image;
}

juce::Image DemoSkin::drawDialStrip()
{
    juce::Image image (juce::Image::RGB, dialSize, dialSize * dialFrames, true);
    juce::Graphics g (image);

    for (int k = 0; k < dialFrames; ++k)
    {
        const auto frame = juce::Rectangle<float> (0.0f, (float) (k * dialSize), (float) dialSize, (float) dialSize);
        const auto centre = frame.getCentre();
        // Dividing by dialFrames - 1 makes the last frame reach the end of the sweep: k = 0 gives
        // -135 degrees, k = 31 gives +135. With an even count no frame points straight up; 15 and
        // 16 stand about 4.4 degrees either side.
        const auto angle = juce::MathConstants<float>::pi * (-0.75f + 1.5f * (float) k / (float) (dialFrames - 1));

        g.setColour (panelBottom);
        g.fillRect (frame);
        // The gradient's coordinates are those of the whole strip, so it is set anew per frame; a
        // single one would spread the shading over all the dials.
        g.setGradientFill (juce::ColourGradient (dialFace.brighter (0.4f), centre.x, frame.getY(), dialFace.darker (0.6f),
                                                 centre.x, frame.getBottom(), false));
        g.fillEllipse (frame.reduced (2.0f));
        g.setColour (accent);
        g.drawLine ({ centre.getPointOnCircumference (8.0f, angle), centre.getPointOnCircumference (34.0f, angle) }, 6.0f);
    }

    return image;
}

juce::Image DemoSkin::drawSwitchStrip()
{
    juce::Image image (juce::Image::RGB, switchWidth, switchHeight * 2, true);
    juce::Graphics g (image);

    for (int k = 0; k < 2; ++k)
    {
        const auto frame = juce::Rectangle<float> (0.0f, (float) (k * switchHeight), (float) switchWidth, (float) switchHeight);
        g.setColour (k == 0 ? juce::Colour (0xff3a3f45) : juce::Colour (0xff2f8f4a));
        g.fillRect (frame);
        g.setColour (juce::Colours::white.withAlpha (k == 0 ? 0.3f : 0.9f));
        // Off puts a faint knob in the left half, on a bright one in the right half; the 30 pixel
        // square shrinks to 22.
        const auto knob = k == 0 ? frame.withWidth (frame.getWidth() / 2) : frame.withTrimmedLeft (frame.getWidth() / 2);
        g.fillRoundedRectangle (knob.reduced (4.0f), 4.0f);
    }

    return image;
}

juce::Image DemoSkin::drawMeterStrip()
{
    juce::Image image (juce::Image::RGB, meterWidth, meterHeight * meterFrames, true);
    juce::Graphics g (image);
    // One segment fewer than frames, because frame 0 shows none lit and frame 15 shows all 15.
    constexpr int segments = meterFrames - 1;
    const float segment = (float) meterHeight / (float) segments;

    for (int k = 0; k < meterFrames; ++k)
    {
        const float top = (float) (k * meterHeight);
        g.setColour (juce::Colours::black);
        g.fillRect (0.0f, top, (float) meterWidth, (float) meterHeight);

        // Frame k lights the k lowest segments.
        for (int s = 0; s < k; ++s)
        {
            // Of segments 0 to 14, 13 and 14 are red, 10 to 12 take the accent colour and the rest
            // are green.
            const auto colour = s >= segments - 2 ? juce::Colours::red : s >= segments - 5 ? accent : juce::Colour (0xff40c060);
            g.setColour (colour);
            // Segments count up from the frame's bottom. Each is 160 / 15 = 10.67 pixels high and
            // loses a pixel at top and bottom, so s = 0 starts 150.33 below the frame's top and is
            // 8.67 high.
            g.fillRect (2.0f, top + meterHeight - (float) (s + 1) * segment + 1.0f, (float) meterWidth - 4.0f, segment - 2.0f);
        }
    }

    return image;
}

bool DemoSkin::writeTo (const juce::File& folder)
{
    if (! folder.createDirectory())
        return false;

    bool ok = createDocument()->writeTo (folder.getChildFile ("skin.vexoskin"));
    // The call stands before "&& ok" so that the remaining files are still written after one
    // fails. Picture names are the control ids plus ".jpg", so renaming an id means renaming its
    // file here.
    ok = writePicture (drawBackground(), folder.getChildFile ("background.jpg")) && ok;
    ok = writePicture (drawDialStrip(), folder.getChildFile ("gain.jpg")) && ok;
    ok = writePicture (drawSwitchStrip(), folder.getChildFile ("power.jpg")) && ok;
    ok = writePicture (drawMeterStrip(), folder.getChildFile ("meter.jpg")) && ok;
    ok = writePicture (drawDialStrip(), folder.getChildFile (juce::String (bandDialId) + ".jpg")) && ok;
    return ok;
}
