/*
 * Turns a skin document into a list of controls with areas, frame ranges and clip shapes, decodes
 * the pictures beside it on a background thread and keeps the scale at which everything is drawn.
 * Skin::fromXml() empties the old list, sets the skin's bounds, adds the controls, fits the scale
 * and starts the loader last. The loader walks the control list without a lock, so it has to be
 * stopped before the list, the skin file or the images change. Scale changes from the panel, the
 * editor or a new document all end in setScale(), which limits the scale and tells the controls.
 */
#include "editor/Skin.h"
#include "editor/SkinGUI.h"
#include "core/BoundedFile.h"

#include <algorithm>
#include <cmath>

namespace
{

// Used for every picture name built here. The content may still be PNG or GIF, since
// readPictureSize() goes by the first bytes and not by the name.
const juce::String pictureExtension = "jpg";

/** Width and height from the header of a PNG, GIF or JPEG file; empty when the file
    is none of these or its header is cut short. */
juce::Rectangle<int> readPictureSize (const juce::File& file)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    // Zeroed and 26 bytes long, enough for the PNG size fields, which end at byte 24. Each format
    // below checks how many bytes were really read before it trusts its fields.
    juce::uint8 head[26] = {};
    const auto got = in.read (head, (int) sizeof (head));

    auto be16 = [] (const juce::uint8* p) { return (p[0] << 8) | p[1]; };
    // The top byte is widened to 64 bits before the shift, so a size of 0x80000000 or more is cut
    // to the largest int instead of turning negative.
    auto be32 = [] (const juce::uint8* p) { return (int) std::min<juce::int64> (((juce::int64) p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3], std::numeric_limits<int>::max()); };

    if (got >= 24 && head[0] == 0x89 && head[1] == 'P' && head[2] == 'N' && head[3] == 'G')
        return { 0, 0, be32 (head + 16), be32 (head + 20) };

    // GIF stores its sizes low byte first, unlike PNG and JPEG: the bytes 0x40 0x01 mean 320.
    if (got >= 10 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F')
        return { 0, 0, head[6] | (head[7] << 8), head[8] | (head[9] << 8) };

    if (got < 4 || head[0] != 0xff || head[1] != 0xd8)
        return {};

    // JPEG: walk the segments up to the first start-of-frame marker.
    in.setPosition (2);

    while (! in.isExhausted())
    {
        juce::uint8 marker[4];

        if (in.read (marker, 4) != 4 || marker[0] != 0xff)
            return {};

        const int code = marker[1];
        const int length = be16 (marker + 2);

        // The markers 0xc4, 0xc8 and 0xcc lie in the same range but do not start a frame, so they
        // are skipped like any other segment.
        const bool startOfFrame = code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;

        if (startOfFrame)
        {
            juce::uint8 frame[5];

            if (in.read (frame, 5) != 5)
                return {};

            // The frame starts with one byte of sample precision, then the height, then the width,
            // so the width is read from the later offset.
            return { 0, 0, be16 (frame + 3), be16 (frame + 1) };
        }

        // The stored length counts its own two bytes, which are already read: a length of 16
        // leaves 14 bytes to skip. A length below 2 would move backwards and could keep the loop
        // going for ever, so it ends the walk.
        if (length < 2 || ! in.setPosition (in.getPosition() + length - 2))
            return {};
    }

    return {};
}

} // namespace

/** Decodes a picture unless its header promises more than a skin ever needs. */
static juce::Image loadPicture (const juce::File& file)
{
    if (file == juce::File() || ! file.existsAsFile())
        return {};

    // The header is read before decoding, so a small file that claims a huge picture is turned
    // away before memory for its pixels is reserved.
    const auto size = readPictureSize (file);
    constexpr juce::int64 maxPixels = (juce::int64) Skin::maxSize * Skin::maxSize;

    // The height has no limit of its own, because a strip stacks its frames downwards: the limit
    // of 8192 x 8192 pixels lets a strip 100 wide be up to 671088 high. The product is taken in 64
    // bits so it cannot overflow.
    if (size.isEmpty() || size.getWidth() > Skin::maxSize
        || (juce::int64) size.getWidth() * size.getHeight() > maxPixels)
        return {};

    return juce::ImageCache::getFromFile (file);
}

/** A document's area with negative sizes refused and everything outside the skin cut off. */
static juce::Rectangle<int> limitToSkin (juce::Rectangle<int> area, Skin* skin)
{
    if (area.getWidth() < 0 || area.getHeight() < 0 || skin == nullptr || ! skin->hasSize())
        return {};

    // An area of -10, 0, 50, 20 in a skin of 0, 0, 400, 300 becomes 0, 0, 40, 20. An area wholly
    // outside comes back empty.
    return area.getIntersection (skin->getBounds().getRectangle());
}

//==============================================================================
SkinComp::SkinComp (Skin* owningSkin)
    : skin (owningSkin)
{
    graphicArea.setBounds (0, 0, 20, 20);
    controlArea.setBounds (0, 0, 20, 20);
    graphicArea.addChangeListener (this);
}

SkinComp::~SkinComp()
{
    // The area must not call back into a control that is being destroyed. Clearing the master
    // reference then makes weak references to this control read null.
    graphicArea.removeChangeListener (this);
    masterReference.clear();
}

void SkinComp::fromXml (const juce::XmlElement& e)
{
    interpolation = e.getBoolAttribute ("interpolation", false);
    // Read before the areas, because changeListenerCallback() looks at this flag to decide whether
    // a change of the graphic area overwrites the control area.
    useControlArea = e.getBoolAttribute ("usecontrollarea", false);
    setName (e.getStringAttribute ("id"), false);

    // Without the attribute the present sensitivity stays, which is 100 for a new control.
    if (e.hasAttribute ("sensitivity"))
        sensitivity = e.getDoubleAttribute ("sensitivity");

    // Both areas are cut against the skin's bounds, so these must be set before any control is
    // read. A skin without a size leaves both areas empty.
    graphicArea.setRectangle (limitToSkin (Skin::parseBounds (e.getStringAttribute ("graphicarea")), skin.get()));
    controlArea.setRectangle (limitToSkin (Skin::parseBounds (e.getStringAttribute ("controllarea")), skin.get()));
    type = e.getIntAttribute ("type", 0);
    clip = e.getIntAttribute ("clip", 0);

    start = e.getIntAttribute ("start", 0);
    end = juce::jmax (end, start);
    end = e.getIntAttribute ("end", 0);
    // A start above the end is lowered to it, so the span is never negative: start 10 and end 4
    // give the range 4 to 4.
    start = juce::jmin (start, end);

    // Compared in 64 bits, since a far negative start and a large end would overflow an int. The
    // sum below cannot overflow, as it stays under the old end.
    if ((juce::int64) end - start > maxFrameSpan)
        end = start + maxFrameSpan;

    title = e.getStringAttribute ("title");
    help = e.getStringAttribute ("help");
    gradient = e.getDoubleAttribute ("gradient", 0.0);
    // Dropped so that the next getImage() loads the picture of the new id.
    strip = {};
    // Without the attribute the control takes its getIndex(), which is asked only after
    // Skin::fromXml() has put it into the list.
    parameterIndex = e.getIntAttribute ("parameterIndex", getIndex());
    sendChangeMessage();
}

// Stores the value as it comes; chooseFrame() limits it when a frame is picked. The change message
// then makes the views and the knob read it again.
void SkinComp::setDisplayValue (double value)
{
    displayValue = value;
    sendChangeMessage();
}

// Spreads the value over the frame span. With a span of 10, the value 0.37 gives position 3.7:
// frame 3, and with interpolation the next frame at opacity 0.7. Type 2 has only two pictures,
// frame 0 at position zero and frame 1 otherwise. A value that is not finite counts as 0.
SkinComp::FrameChoice SkinComp::chooseFrame()
{
    const int span = getFrameSpan();
    const double value = getDisplayValue();
    const double p = std::isfinite (value) ? span * juce::jlimit (0.0, 1.0, value) : 0.0;

    FrameChoice choice;
    choice.frame = type == 2 ? (p != 0.0 ? 1 : 0) : (int) p;
    choice.frame = juce::jlimit (0, juce::jmax (0, span), choice.frame);

    const auto remainder = (float) (p - choice.frame);

    // At the last frame there is no next one to blend, so the opacity stays 0 and the painter
    // never reads past the span.
    if (usesInterpolation() && remainder != 0.0f && choice.frame < span)
        choice.nextOpacity = juce::jlimit (0.0f, 1.0f, remainder);

    return choice;
}

juce::File SkinComp::getImageFile()
{
    auto* s = skin.get();
    const auto id = getName();

    // Both kinds of slash and the colon are refused on every platform, so the same document names
    // the same pictures everywhere. An id with spaces at its ends is refused too.
    if (s == nullptr || id.isEmpty() || id == "." || id == ".." || id.containsAnyOf ("/\\:")
        || id.containsChar (0) || id.trim() != id)
        return {};

    const auto folder = s->getSkinFile().getParentDirectory();
    const auto file = folder.getChildFile (id + "." + pictureExtension);

    // Checked again on the finished path: whatever the id did to it, the picture must lie directly
    // in the skin's folder.
    return file.getParentDirectory() == folder ? file : juce::File();
}

juce::Image SkinComp::getImage()
{
    auto* s = skin.get();

    // While the loader writes the strip on its thread, nobody else may even read it.
    if (s != nullptr && ! s->mayTouchPictures())
        return {};

    // A picture that cannot be loaded leaves the strip invalid, so each later call tries again.
    // Loader::run() calls this first, which spares the message thread the decoding.
    if (! strip.isValid() && s != nullptr)
        strip = loadPicture (getImageFile());

    return strip;
}

// Clip 0 and 2 give a rectangle, clip 1 an ellipse, and the gradient is the share of the size over
// which the edge fades out. A gradient of 0 gives a hard edge.
juce::Image SkinComp::createClipMask (juce::Rectangle<int> area)
{
    const int w = area.getWidth(), h = area.getHeight();

    // A mask is never larger than the biggest skin at the biggest scale.
    if (w <= 0 || h <= 0 || w > Skin::maxSize * 5 || h > Skin::maxSize * 5)
        return {};

    // Starts fully transparent, so any other clip number hides the picture altogether.
    juce::Image mask (juce::Image::ARGB, w, h, true);
    juce::Graphics g (mask);
    const auto g0 = getGradient();
    const auto black = juce::Colours::black, clear = juce::Colours::transparentBlack;

    if (clip == 0 || clip == 2)
    {
        // For 100 x 50 and a gradient of 0.2, ew is 20 and eh is 10, so the opaque middle runs
        // from 10, 5 to 90, 45 and half of each margin lies on either side.
        const int ew = (int) (w * g0), eh = (int) (h * g0);
        const float l = ew / 2.0f, t = eh / 2.0f, r = l + (float) (w - ew), b = t + (float) (h - eh);
        const float fw = (float) w, fh = (float) h;

        g.setColour (black);
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (l, t, r, b));

        if (g0 != 0.0)
        {
            auto trapezoid = [&] (juce::Point<float> a, juce::Point<float> b2, juce::Point<float> c, juce::Point<float> d,
                                  juce::Point<float> from, juce::Point<float> to)
            {
                juce::Path p;
                p.startNewSubPath (a);
                p.lineTo (b2);
                p.lineTo (c);
                p.lineTo (d);
                p.closeSubPath();
                g.setGradientFill (juce::ColourGradient (black, from, clear, to, false));
                g.fillPath (p);
            };

            // The four border pieces meet along the diagonals from the outer to the inner corners,
            // so each fades straight towards its own edge and they do not cover one another.
            trapezoid ({ 0, 0 }, { fw, 0 }, { r, t }, { l, t }, { l, t }, { l, 0 });
            trapezoid ({ l, t }, { l, b }, { 0, fh }, { 0, 0 }, { l, t }, { 0, t });
            trapezoid ({ r, t }, { r, b }, { fw, fh }, { fw, 0 }, { r, t }, { fw, t });
            trapezoid ({ l, b }, { r, b }, { fw, fh }, { 0, fh }, { l, b }, { l, fh });
        }
    }
    else if (clip == 1)
    {
        if (g0 != 0.0)
        {
            juce::ColourGradient radial (black, w / 2.0f, h / 2.0f, clear, w / 2.0f, 0.0f, true);
            // Keeps the inner part opaque: with a gradient of 0.2 the fade begins at 80% of the
            // radius, which is half the height.
            radial.addColour (juce::jlimit (0.0, 1.0, 1.0 - g0), black);
            g.setGradientFill (radial);
        }
        else
        {
            g.setColour (black);
        }

        g.fillEllipse (0.0f, 0.0f, (float) w, (float) h);
    }

    return mask;
}

juce::Component* SkinComp::createComponent()
{
    return new SkinKnob (this);
}

void SkinComp::checkBounds (juce::Rectangle<int>& b, const juce::Rectangle<int>&, const juce::Rectangle<int>&,
                            bool, bool, bool, bool)
{
    // Negative positions move to 0 and sides grow to at least 4 pixels: -3, 5, 2, 10 becomes 0, 5,
    // 4, 10. The limits and the dragged edges are not looked at.
    b = { juce::jmax (0, b.getX()), juce::jmax (0, b.getY()), juce::jmax (4, b.getWidth()), juce::jmax (4, b.getHeight()) };
}

void SkinComp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &graphicArea && ! usesControlArea())
        controlArea.setFrom (graphicArea);
}

//==============================================================================
Skin::Loader::Loader (Skin& skin)
    : juce::Thread ("skinloader"),
      owner (skin)
{
}

Skin::Loader::~Loader()
{
    // The thread uses members of this class, so it has to end before they are destroyed, not in
    // the base class's destructor.
    stopLoading();
}

void Skin::Loader::startLoading()
{
    stopLoading();
    // Reset before the thread starts, so isFinished() cannot still report the previous load while
    // the new thread is coming up.
    progress.store (0.0, std::memory_order_release);
    startThread();
}

void Skin::Loader::stopLoading()
{
    // Decoding one picture cannot be interrupted; the thread is waited for rather than
    // killed, so nothing it reads is deleted under it.
    signalThreadShouldExit();
    // A time of -1 waits without limit. This must never be called on the loader thread, for
    // instance from the step observer, which would then wait for itself.
    waitForThreadToExit (-1);
}

void Skin::Loader::step (double value)
{
    // Stored before the observer and the listeners are told, so they read the new value. The
    // observer runs on this thread, while the change message reaches its listeners later on the
    // message thread.
    progress.store (value, std::memory_order_release);

    if (stepObserver)
        stepObserver (value);

    sendChangeMessage();
}

// The background counts as one step beside the n controls: with three controls the progress goes
// 0.25, 0.5, 0.75, 1. Each step comes after its picture is loaded, so 1 is reached only when the
// loader has no more images to write. A stopped run leaves the progress where it was.
void Skin::Loader::run()
{
    progress.store (0.0, std::memory_order_release);

    if (threadShouldExit())
        return;

    auto& comps = owner.comps;
    const int n = comps.size();
    int done = 0;

    owner.getBackgroundImage();
    step (n < 1 ? 1.0 : (double) ++done / (n + 1));

    for (int i = n; --i >= 0;)
    {
        if (threadShouldExit())
            return;

        if (auto* c = comps.getTypedItem (i))
            c->getImage();

        step ((double) ++done / (n + 1));
    }

    progress.store (1.0, std::memory_order_release);
}

//==============================================================================
Skin::ResetSizeButton::ResetSizeButton (Skin& s)
    : juce::ButtonPropertyComponent ("reset ui size", false),
      skin (&s)
{
}

void Skin::ResetSizeButton::buttonClicked()
{
    if (auto* s = skin.get())
        s->fitScaleToDisplay();
}

Skin::ScaleSlider::ScaleSlider (Skin& s)
    : juce::SliderPropertyComponent ("scale", 0.1, 10.0, 0.0, 1.0),
      skin (&s)
{
    // The scale reads as a size ("1.25"), not with the seven decimals of a free range.
    slider.setNumDecimalPlacesToDisplay (2);
    slider.setChangeNotificationOnlyOnRelease (true);
    // Shares the skin's own value instead of copying it, so a scale that setScale() limits and
    // writes back is shown here too.
    shownScale.referTo (s.getScaleValue());
    shownScale.addListener (this);
    refresh();
}

Skin::ScaleSlider::~ScaleSlider()
{
    shownScale.removeListener (this);
}

void Skin::ScaleSlider::setValue (double newValue)
{
    // Through the skin's value, as any change of the scale from the panel goes.
    if (auto* s = skin.get())
        s->getScaleValue() = newValue;
}

double Skin::ScaleSlider::getValue() const
{
    // The panel's value, which the skin applies after this row has shown it (listeners
    // of one value hear it newest first) and writes back when it limits it.
    const auto shown = (double) shownScale.getValue();
    // A skin whose scale was never set still holds -1, which the slider shows as 1.
    return shown > 0.0 ? shown : 1.0;
}

void Skin::ScaleSlider::valueChanged (juce::Value&)
{
    // The scale changed elsewhere (the window resized, "reset ui size"): show it,
    // unless the user is dragging the slider right now.
    if (! slider.isMouseButtonDown())
        refresh();
}

//==============================================================================
Skin::Skin()
{
    loader = std::make_unique<Loader> (*this);
    scaleValue.addListener (this);
}

Skin::~Skin()
{
    // Comes first because the loader is the first member and so the last to be destroyed: a thread
    // still running would read controls and images that are already gone.
    loader->stopLoading();
    scaleValue.removeListener (this);
    masterReference.clear();
}

SkinComp* Skin::createComp()
{
    return new SkinComp (this);
}

bool Skin::mayTouchPictures() const
{
    // The second case covers a load that never started or was stopped half way: its progress stays
    // below 1, but no other thread writes the images.
    return loader->isFinished() || ! loader->isThreadRunning()
        || juce::Thread::getCurrentThread() == loader.get();
}

void Skin::loadFromFile (const juce::File& file)
{
    // A skin folder comes from the user: the file goes through the bounded reader
    // (regular files only, size and nesting limited, no document type).
    if (auto xml = BoundedFile::readXml (file))
    {
        // The loader reads the file's folder: it stops before the file changes.
        loader->stopLoading();
        // Set before fromXml(), which starts the loader: the picture paths are built from this
        // file's folder.
        skinFile = file;
        fromXml (*xml);
    }
}

void Skin::fromXml (const juce::XmlElement& element)
{
    clearComps();
    setName (element.getStringAttribute ("name"), false);
    screenRatio = element.getDoubleAttribute ("screenRatio", 0.5);

    auto r = parseBounds (element.getStringAttribute ("bounds"));

    // A refused size leaves the skin empty. hasSize() is then false, the controls get empty areas
    // and the editor shows its file chooser.
    if (r.getWidth() < 0 || r.getHeight() < 0 || r.getWidth() > maxSize || r.getHeight() > maxSize)
        r = {};

    bounds.setRectangle (r);
    background = {};

    if (auto* list = element.getChildByName ("comps"))
    {
        for (auto* child : list->getChildIterator())
        {
            auto* comp = createComp();
            // Joins the list before it reads its element, since SkinComp::fromXml() may fall back
            // on its getIndex().
            comp->moveTo (&comps, -1, nullptr);
            comp->fromXml (*child);
        }
    }

    fitScaleToDisplay();
    // Last, when the list is complete, because run() takes the number of controls once and walks
    // them unlocked.
    loader->startLoading();
}

void Skin::clearComps()
{
    loader->stopLoading();

    for (int i = comps.size(); --i >= 0;)
    {
        // The pointer takes the control over first, so it is deleted at the end of the round,
        // after it has left the list. Going backwards keeps the remaining indices valid.
        std::unique_ptr<SkinComp> comp (comps.getTypedItem (i));
        comp->moveTo (nullptr, -1, nullptr);
    }

    sendChangeMessage();
}

SkinComp* Skin::findComp (const juce::String& name)
{
    for (int i = comps.size(); --i >= 0;)
        if (auto* c = comps.getTypedItem (i); c != nullptr && c->getName() == name)
            return c;

    return nullptr;
}

juce::Image Skin::getBackgroundImage()
{
    if (! mayTouchPictures())
        return {};

    // Loaded again only while there is no valid image, so a missing background is looked for on
    // each call.
    if (! background.isValid() && skinFile != juce::File())
        background = loadPicture (skinFile.getParentDirectory().getChildFile ("background." + pictureExtension));

    return background;
}

void Skin::notifyComps (bool synchronously)
{
    for (int i = comps.size(); --i >= 0;)
    {
        if (auto* c = comps.getTypedItem (i))
        {
            if (synchronously)
                c->sendSynchronousChangeMessage();
            else
                c->sendChangeMessage();
        }
    }
}

// Each separator ends a field, even right after another: "10,20,300,200" gives those four numbers,
// but "10, 20,300,200" gives 10, 0, 20, 300. Fields that are missing or not numbers are 0, and
// "12.5" counts as 12.
juce::Rectangle<int> Skin::parseBounds (const juce::String& text)
{
    auto p = text.getCharPointer();
    const juce::String separators (",; \t\r\n");
    int values[4] = {};

    while (! p.isEmpty() && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r'))
        ++p;

    for (int field = 0; field < 4 && ! p.isEmpty(); ++field)
    {
        while (! p.isEmpty() && (*p == '\v' || *p == '\f'))
            ++p;

        bool negative = false;

        if (*p == '-' || *p == '+')
            negative = (*p++ == '-');

        juce::int64 number = 0;

        // Held at the largest int after every digit, so a long row of digits cannot overflow, and
        // the negated number still fits.
        while (! p.isEmpty() && *p >= '0' && *p <= '9')
            number = std::min<juce::int64> (number * 10 + (*p++ - '0'), std::numeric_limits<int>::max());

        values[field] = (int) (negative ? -number : number);

        while (! p.isEmpty() && ! separators.containsChar (*p))
            ++p;

        if (! p.isEmpty())
            ++p; // the one separator that ends this field
    }

    return { values[0], values[1], values[2], values[3] };
}

//==============================================================================
void Skin::setScale (double newScale, bool notifyNow)
{
    // Compares the request before it is limited. At scale 5 a request of 10 goes on, becomes 5 and
    // is written back to the scale value, so a slider showing 10 returns to 5.
    if (std::isnan (newScale) || newScale == scale)
        return;

    scale = newScale < minScale ? minScale : juce::jmin (newScale, maxScale);

    if (! notifyNow)
    {
        notifyComps (false);
        return;
    }

    sendChangeMessage();
    notifyComps (true);
    // Writing the value calls valueChanged() later, which asks for the scale already set and so
    // ends here without another round. The path without notifyNow does not write it.
    scaleValue = scale;
}

double Skin::getScaleToFitDisplay (juce::Rectangle<int> displayArea) const
{
    if (! hasSize())
        return 1.0;

    const auto ratio = getScreenRatio();
    const auto w = (double) (int) (displayArea.getWidth() * ratio);
    const auto h = (double) (int) (displayArea.getHeight() * ratio);
    // The smaller ratio lets both sides fit. A 1920 x 1080 display with ratio 0.5 leaves 960 x
    // 540; a skin of 800 x 600 gives 1.2 and 0.9, so the scale is 0.9.
    return juce::jmin (w / getSkinWidth(), h / getSkinHeight());
}

double Skin::getDisplayFitScale() const
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return getScaleToFitDisplay (display->totalArea);

    return 1.0;
}

double Skin::getScaleToFit (juce::Rectangle<int> area) const
{
    if (! hasSize())
        return 1.0;

    return juce::jmin ((double) area.getWidth() / getSkinWidth(), (double) area.getHeight() / getSkinHeight());
}

void Skin::fitScaleToDisplay()
{
    // An empty applied size makes the next SkinGUI::updateSize() set the editor's size anew.
    appliedEditorBounds.setSize (0, 0);
    setScale (getDisplayFitScale(), true);
}

namespace
{
/** An on/off switch of a property panel bound to a value, whose button says the
    state it is in ("shown" or "hidden"). */
class ShownHiddenProperty : public juce::BooleanPropertyComponent,
                            private juce::Value::Listener
{
public:
    ShownHiddenProperty (const juce::Value& v, const juce::String& name)
        : juce::BooleanPropertyComponent (name, "shown", "hidden")
    {
        // Bound before refresh(), which reads the state through getState(). Sharing the source
        // means a click here changes the skin's own setting.
        value.referTo (v);
        value.addListener (this);
        refresh();
    }

    void setState (bool shouldBeOn) override
    {
        value = shouldBeOn;
        refresh();
    }

    bool getState() const override { return (bool) value.getValue(); }

private:
    void valueChanged (juce::Value&) override { refresh(); }

    juce::Value value;
};
} // namespace

juce::Array<juce::PropertyComponent*> Skin::getPropertyComponents()
{
    // Brings the value up to date before the slider binds to it, as setScale() without notifyNow
    // leaves it behind.
    scaleValue = scale;

    auto* scaleSlider = new ScaleSlider (*this);
    scaleSlider->setComponentID ("SkinScale");

    auto* reset = new ResetSizeButton (*this);
    reset->setComponentID ("SkinScaleReset");

    auto* readoutsButton = new ShownHiddenProperty (readouts, "show parameter readouts");
    readoutsButton->setComponentID ("SkinReadouts");

    return { scaleSlider, reset, readoutsButton };
}

void Skin::valueChanged (juce::Value& value)
{
    // The editor must resize for a scale set through the value. A value that is no number reads as
    // 0 and is raised to the smallest scale, 0.2.
    appliedEditorBounds.setSize (0, 0);
    setScale ((double) value.getValue(), true);
}

juce::Component* Skin::createEditor (double requestedScale)
{
    return new SkinGUI (this, requestedScale);
}
