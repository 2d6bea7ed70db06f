// The editor's size and layout: the rows laid out in the window, the skin's bounds, the
// source editor's room, the limits a host or the window may resize to, and the window
// kept on the screen as it grows or shrinks around its rows.

#include "editor/VexoFrameGUI.h"
#include "editor/MultiFXEditor.h"

#include <limits>
#include <utility>

//==============================================================================
void VexoFrameGUI::showRestoredLayout (VexoFrame& f, Product& product)
{
    // The size the state gave, before a layout below writes the window's own.
    const juce::Point<int> restoredSize (f.getEditorWidth(), f.getEditorHeight());
    uiStateRead = product.getUIStateGeneration();
    readAgain (*this);
    updateSizeLimits();

    if (restoredSize.x > 0 && restoredSize.y > 0)
        setSize (restoredSize.x, restoredSize.y);
}

void VexoFrameGUI::resized()
{
    const juce::ScopedValueSetter<bool> busy (layingOut, true);
    const int w = getWidth(), h = getHeight();
    int t = 0;

    if (toolbar != nullptr)
    {
        toolbar->setBounds (0, 0, w, toolbar->getPreferredHeight (w));
        t = toolbar->getHeight();
    }

    const int s = statusBar != nullptr ? currentStatusHeight() : 0;

    if (statusBar != nullptr)
    {
        statusBar->setBounds (0, h - s, w, s);

        if (auto* shown = statusBar->getChildComponent (0))
            shown->setBounds (0, 0, statusBar->getWidth(), s);
    }

    if (content != nullptr)
    {
        const int room = juce::jmax (0, h - s - t);

        if (showsSkin())
        {
            const auto b = getProduct()->getSkinBounds().toFloat();
            content->setBounds (0, t, w, (int) ((float) w / b.getWidth() * b.getHeight()));

            // A skin keeps its proportions: there is no room for the source editor.
            if (sourceEditor != nullptr)
                sourceEditor->setBounds (0, t + room, w, 0);
        }
        else
        {
            const int e = sourceEditorHeight (room);
            content->setBounds (0, t, w, room - e);

            if (sourceEditor != nullptr)
                sourceEditor->setBounds (0, t + room - e, w, e);
        }

        // Sized from outside (by the user, the host), the content wants what it got;
        // else it keeps wanting what the window could not give it yet.
        givenContentHeight = content->getHeight();
        const bool resizedFromOutside = ! fitting && getLocalBounds() != laidOutBounds;
        wantedContentHeight = resizedFromOutside ? givenContentHeight : juce::jmax (wantedContentHeight, givenContentHeight);
        laidOutBounds = getLocalBounds();
    }

    resizer.setBounds (getLocalBounds());

    if (auto* f = frame.get(); f != nullptr && w > 0 && h > 0)
        f->setEditorSize (w, h);

    updateSizeLimits();
    repaintWindowOnceResized();
}

void VexoFrameGUI::repaintWindowOnceResized()
{
    // The window follows the editor's size after this call, and on X11 the framework's
    // peer clips a repaint to the window's size as it stood: the area a grown editor
    // asks for as it is laid out can be cut off, and the window's newly exposed strip
    // then stays unpainted until something else repaints it. Once the window has
    // followed, the whole of it is asked for again.
    if (std::exchange (boundsWindowRepaintedFor, getLocalBounds()) == getLocalBounds())
        return;

    juce::Component::SafePointer<juce::Component> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* c = self.getComponent())
            c->getTopLevelComponent()->repaint();
    });
}

bool VexoFrameGUI::showsSkin()
{
    auto* product = getProduct();
    return product != nullptr && product->hasSkinFile() && product->getSkinBounds().getWidth() > 0;
}

int VexoFrameGUI::contentMinimumHeight() const
{
    auto* rows = dynamic_cast<MultiFXEditorII*> (content.get());
    return rows != nullptr ? rows->getMinimumHeight() : 0;
}

int VexoFrameGUI::sourceEditorMinimumHeight() const
{
    return sourceEditor != nullptr ? sourceEditor->getMinimumHeight() : 0;
}

int VexoFrameGUI::sourceEditorHeight (int room) const
{
    if (sourceEditor == nullptr)
        return 0;

    // The area gives way first: it takes what the content leaves above its least height,
    // up to what it asks for, and nothing once that is less than its own least (a window
    // made smaller than everything needs keeps the equaliser, not a squeezed source).
    const int spare = room - contentMinimumHeight();
    const int e = juce::jmin (sourceEditor->getPreferredHeight(), spare);

    if (e < sourceEditorMinimumHeight() || sourceEditor->getPreferredHeight() == 0)
        return 0;

    // The room the content's rows cannot use (its graph collapsed) goes to the area too.
    auto* rows = dynamic_cast<MultiFXEditorII*> (content.get());
    const int most = rows != nullptr ? rows->getMaximumHeight() : std::numeric_limits<int>::max();
    return juce::jlimit (0, room, most < room ? juce::jmax (e, room - most) : e);
}

void VexoFrameGUI::updateSizeLimits()
{
    auto* product = getProduct();

    if (product == nullptr)
        return;

    laidOut = true;

    if (product->hasSkinFile() && product->getSkinBounds().getWidth() > 0)
    {
        const auto b = product->getSkinBounds().toFloat();
        const float w = (float) getWidth();
        const float t = toolbar != nullptr ? (float) toolbar->getHeight() : 0.0f;
        const float s = statusBar != nullptr ? (float) currentStatusHeight() : 0.0f;
        const float total = t + s + w * b.getHeight() / b.getWidth();
        const float ratio = total > 0.0f ? w / total : 0.0f;
        // No minimum: the standard editor's, when it was shown before, would fight the ratio.
        constrainer.setMinimumWidth (0);
        constrainer.setMinimumHeight (0);
        constrainer.setFixedAspectRatio (juce::jmax (0.0, (double) ratio));
    }
    else
    {
        // At least what the toolbar, the shown rows, the source editor area and the
        // status bar need together.
        const auto m = product->getMinimumBounds();
        const int t = toolbar != nullptr ? toolbar->getHeight() : 0;
        const int s = statusBar != nullptr ? currentStatusHeight() : 0;
        const int rows = t + contentMinimumHeight() + sourceEditorMinimumHeight() + s;
        constrainer.setFixedAspectRatio (0.0); // a skin chosen before kept its proportions
        constrainer.setMinimumSize ((int) m.getWidth(), juce::jmax ((int) m.getHeight(), rows));
    }
}

void VexoFrameGUI::childBoundsChanged (juce::Component* child)
{
    // The layout below moves the content too: only the content's own changes count.
    if (child == nullptr || child != content.get() || layingOut)
        return;

    // A skin is as tall as it makes itself. Rows shown or hidden change the height the
    // content wants by what they change its given height by: what the window could not
    // give before stays wanted, so that a row hidden again gives its height back to the
    // rows it was taken from (the graph).
    if (showsSkin())
        wantedContentHeight = content->getHeight();
    else
        wantedContentHeight += content->getHeight() - givenContentHeight;

    fitAround (content->getWidth(), wantedContentHeight);
}

void VexoFrameGUI::fitAround (int w, int contentHeight)
{
    const juce::ScopedValueSetter<bool> busy (fitting, true);
    const bool skinned = showsSkin();
    const int s = statusBar != nullptr ? statusHeight (w) : 0;
    const int t = toolbar != nullptr ? toolbar->getPreferredHeight (w) : 0;
    const int e = sourceEditor != nullptr && ! skinned ? sourceEditor->getPreferredHeight() : 0;
    const int wanted = t + contentHeight + e + s;
    int h = wanted;

    if (! skinned)
    {
        // What does not fit above the bottom of the display the content takes from its
        // graph, down to what its rows need; below the minimum size the content gets
        // the rest.
        if (wanted > getHeight())
            h = juce::jmax (getHeight(), juce::jmin (wanted, getGrowthLimit()));

        if (laidOut)
        {
            const int rows = t + contentMinimumHeight() + sourceEditorMinimumHeight() + s;
            const auto m = getProduct() != nullptr ? (int) getProduct()->getMinimumBounds().getHeight() : 0;
            h = juce::jmax (h, rows, m);
        }
    }

    if (w == getWidth() && h == getHeight())
        resized(); // the same size: the rows are placed again all the same
    else
        setSize (w, h);

    keepWindowOnScreen();
}

void VexoFrameGUI::makeRoomForSourceEditor()
{
    if (content == nullptr || ! laidOut || showsSkin())
    {
        resized();
        return;
    }

    const int s = statusBar != nullptr ? currentStatusHeight() : 0;
    const int t = toolbar != nullptr ? toolbar->getHeight() : 0;
    const int e = sourceEditor->getPreferredHeight();
    const bool grew = ! grownForSourceEditor.isOrigin() && grownForSourceEditor.y == getHeight();
    const bool tooSmall = getHeight() - t - s - contentMinimumHeight() < sourceEditorMinimumHeight();

    if (e == 0 ? grew : tooSmall)
    {
        // A window too small for the content's least height and the area's grows as far
        // as the area asks (up to the bottom of the display), and shrinks back once the
        // area closes, unless resized since.
        const int before = getHeight();
        fitAround (getWidth(), wantedContentHeight);
        grownForSourceEditor = e == 0 ? juce::Point<int>() : juce::Point<int> (before, getHeight());
        return;
    }

    // Elsewhere the area takes its room from the content (the graph gives way first),
    // not from the screen: the window keeps its size, and closed again, the area gives
    // its room back to the content.
    grownForSourceEditor = {};
    resized();

    // The content wants what it now has: a row shown or hidden later changes the window
    // by that row alone, not by the area's room as well.
    wantedContentHeight = givenContentHeight;
}

void VexoFrameGUI::keepWindowOnScreen()
{
    auto* window = hostWindow.getComponent();

    if (window == nullptr || ! window->isOnDesktop() || ! window->isShowing())
        return;

    const auto bounds = window->getBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);

    if (display == nullptr)
        return;

    auto area = display->userArea;

    if (auto* peer = window->getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            area = border->subtractedFrom (area);

    const auto inside = bounds.constrainedWithin (area);

    if (inside.getPosition() != bounds.getPosition())
        window->setTopLeftPosition (inside.getPosition());
}

int VexoFrameGUI::getGrowthLimit() const
{
    // A window on screen grows no further than the bottom of the display it is on; what
    // the content asked for beyond that it takes from its own rows.
    auto* top = getTopLevelComponent();

    if (top == nullptr || ! top->isOnDesktop() || ! top->isShowing())
        return std::numeric_limits<int>::max();

    const auto screen = top->getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (screen);

    if (display == nullptr)
        return std::numeric_limits<int>::max();

    int frameBottom = 0;

    if (auto* peer = top->getPeer())
        if (const auto border = peer->getFrameSizeIfPresent())
            frameBottom = border->getBottom();

    const int around = top->getHeight() - getHeight();
    return display->userArea.getBottom() - frameBottom - screen.getY() - around;
}
