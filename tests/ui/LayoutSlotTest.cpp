// Layout slots: the modal panel kept by the processor's store, toggled, replaced and
// closed through a host's provider, over a named slot or the whole host.

#include "UITestSupport.h"

#include "plugin/MultiFxFrame.h"
#include "ui/layout/LayoutSlotProvider.h"

namespace layout_slot_test
{

using namespace uitest;

namespace
{

/** An editor-like host: a slot place "product" and a button under the backdrop. */
struct Host : juce::Component,
              LayoutSlotProvider
{
    // The component base is built before the provider base, so the provider can be given this as
    // its component. The children are members and don't exist yet at that point, so the slot is
    // registered in the body instead.
    explicit Host (LayoutStore* layouts) : LayoutSlotProvider (layouts, this)
    {
        addAndMakeVisible (place);
        // Added after place and overlapping it, so the button is what a click at (70, 60) finds
        // when no backdrop is over it.
        addAndMakeVisible (underneath);
        setSize (400, 300);
        place.setBounds (50, 40, 200, 100);
        underneath.setBounds (60, 50, 20, 20);
        registerSlotComponent (&place, "product");
        // A juce component starts invisible, and getComponentAt finds nothing in an invisible one.
        setVisible (true);
    }

    // An opaque white ground makes the colour under the dimming backdrop predictable.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }

    // Members are destroyed before the bases, so the registered slot is gone by the time the
    // provider's destructor runs.
    juce::Component place;
    juce::TextButton underneath;
};

struct Panel : juce::Component
{
    // The default size of 0 by 0 stands for a panel with no size of its own, which fills its area
    // instead of being centred.
    Panel (int w = 0, int h = 0) { setSize (w, h); }
};

struct LayoutSlotFixture : LookFixture
{
    /** Lets the backdrop's fades run to their end (however slowly the machine runs them). */
    void finishFades()
    {
        runMessages (80);
        // Asks about every component on the desktop's shared animator. The result of the wait is
        // dropped, so a fade that never ends shows up in the caller's expectations.
        runMessagesUntil ([] { return ! juce::Desktop::getInstance().getAnimator().isAnimating(); });
    }

    float backdropAlpha() { return host.getBackdrop().getAlpha(); }

    // Declared before the host, which keeps a pointer to it, so the host is destroyed first.
    LayoutStore store;
    Host host { &store };
    // Only the addresses matter: they tell one owner from another, and the values are never read.
    int ownerA = 0, ownerB = 0;
};

} // namespace

TEST_F (LayoutSlotFixture, SameOwnerTogglesTheOpenPanel)
{
    auto* panel = new Panel (100, 50);
    // Turns null when the panel is deleted, so the test can see the deletion without touching
    // freed memory.
    juce::Component::SafePointer<Panel> watch (panel);

    host.showInSlot (panel, &ownerA, {}, {});
    finishFades();

    EXPECT_EQ (store.getModalComponent(), panel);
    EXPECT_EQ (host.getModalOwner(), &ownerA);
    EXPECT_EQ (panel->getParentComponent(), &host.getBackdrop());
    EXPECT_TRUE (host.getBackdrop().isVisible());
    EXPECT_NEAR (backdropAlpha(), 0.9f, 0.005f);
    EXPECT_EQ (host.getBackdrop().getBounds(), host.getLocalBounds());

    juce::Component::SafePointer<Panel> another (new Panel (10, 10));
    // The owner of the open panel asks again, so this call closes instead of opening. It has taken
    // over the new panel all the same and must delete it too.
    host.showInSlot (another, &ownerA, {}, {});
    EXPECT_EQ (watch, nullptr) << "closing deletes the panel";
    EXPECT_EQ (another, nullptr) << "and a panel handed over by the closing call";
    EXPECT_EQ (store.getModalComponent(), nullptr);
    EXPECT_EQ (host.getModalOwner(), nullptr);

    // The store is empty at once, but the backdrop stays visible until its fade out has ended.
    ASSERT_TRUE (runMessagesUntil ([this] { return ! host.getBackdrop().isVisible(); }));
    EXPECT_FLOAT_EQ (backdropAlpha(), 0.0f);
}

TEST_F (LayoutSlotFixture, NullClosesAndAnotherOwnerReplaces)
{
    juce::Component::SafePointer<Panel> first (new Panel (100, 50)), second (new Panel (80, 40));

    host.showInSlot (first, &ownerA, {}, {});
    // Another owner replaces the panel instead of toggling it. No messages run between the two
    // calls, so this happens while the backdrop is still fading in.
    host.showInSlot (second, &ownerB, {}, {});
    finishFades();

    EXPECT_EQ (first, nullptr);
    EXPECT_EQ (store.getModalComponent(), second.getComponent());
    EXPECT_EQ (host.getModalOwner(), &ownerB);
    EXPECT_TRUE (second->isVisible());

    // A null panel closes whatever is open, even though ownerB opened it and ownerA asks.
    host.showInSlot (nullptr, &ownerA, {}, {});
    EXPECT_EQ (second, nullptr);
    EXPECT_EQ (store.getModalComponent(), nullptr);
    ASSERT_TRUE (runMessagesUntil ([this] { return ! host.getBackdrop().isVisible(); }));
}

TEST_F (LayoutSlotFixture, OpeningWhileTheBackdropFadesOutKeepsItShown)
{
    host.showInSlot (new Panel (10, 10), &ownerA, {}, {});
    finishFades();
    host.showInSlot (nullptr, &ownerA, {}, {});
    // No messages run since the close, so its fade out has barely begun. The end of that fade must
    // not hide the backdrop of the new panel.
    host.showInSlot (new Panel (10, 10), &ownerB, {}, {});
    finishFades();

    EXPECT_TRUE (host.getBackdrop().isVisible());
    EXPECT_NEAR (backdropAlpha(), 0.9f, 0.005f);
    EXPECT_EQ (host.getModalOwner(), &ownerB);
}

TEST_F (LayoutSlotFixture, BackdropDimsTheHostAndTakesEveryClick)
{
    EXPECT_EQ (host.getComponentAt (70, 60), &host.underneath);

    // Centred in the 400 by 300 host, the panel covers x 190 to 210 and y 140 to 160, so both
    // points probed below miss it and hit the backdrop.
    host.showInSlot (new Panel (20, 20), &ownerA, {}, {});
    finishFades();

    EXPECT_EQ (host.getComponentAt (70, 60), &host.getBackdrop());
    EXPECT_EQ (host.getComponentAt (395, 295), &host.getBackdrop());

    // Alpha 0.9 of (41, 41, 40) over the white host.
    const auto dimmed = snapshot (host).getPixelAt (10, 10);
    // Red is 0.9 * 41 + 0.1 * 255 = 62.4 and blue 0.9 * 40 + 25.5 = 61.5. The tolerance of 2 takes
    // up the rounding.
    EXPECT_TRUE (near (dimmed, juce::Colour (62, 62, 61), 2)) << dimmed.toString();
}

// A panel closed: the next click or drag reaches what lies under its backdrop at once,
// while the backdrop still fades out (however late the machine runs the fade); opened
// again meanwhile, the backdrop takes every click again.
TEST_F (LayoutSlotFixture, AClosedPanelsFadingBackdropLetsTheNextClickThrough)
{
    host.showInSlot (new Panel (20, 20), &ownerA, {}, {});
    finishFades();
    ASSERT_EQ (host.getComponentAt (70, 60), &host.getBackdrop());

    host.showInSlot (nullptr, &ownerA, {}, {});
    ASSERT_TRUE (host.getBackdrop().isVisible()) << "the backdrop still fades";
    EXPECT_EQ (host.getComponentAt (70, 60), &host.underneath) << "a click right after the close went to the fading backdrop";

    host.showInSlot (new Panel (20, 20), &ownerB, {}, {});
    // Checked before any fade runs: the clicks are taken from the moment of opening, not once the
    // backdrop is fully shown.
    EXPECT_EQ (host.getComponentAt (70, 60), &host.getBackdrop()) << "the panel opened again lets clicks through its backdrop";
    finishFades();
    EXPECT_EQ (host.getComponentAt (395, 295), &host.getBackdrop());
}

TEST_F (LayoutSlotFixture, MarginsInsetThePanelAndNoMarginsCentreIt)
{
    EXPECT_EQ (LayoutSlotProvider::findFor (&host.place), &host);
    EXPECT_EQ (LayoutSlotProvider::findFor (&host), &host) << "the component itself counts";
    EXPECT_EQ (LayoutSlotProvider::findFor (nullptr), nullptr);

    auto* centred = new Panel (100, 50);
    host.showInNamedSlot (centred, &ownerA, "product");
    EXPECT_EQ (host.getBackdrop().getBounds(), juce::Rectangle<int> (50, 40, 200, 100));
    // In the backdrop's coordinates: (200 - 100) / 2 = 50 across and (100 - 50) / 2 = 25 down.
    EXPECT_EQ (centred->getBounds(), juce::Rectangle<int> (50, 25, 100, 50));
    EXPECT_EQ (store.modalSlotName, "product");

    auto* inset = new Panel (100, 50);
    // The owners alternate through this test, so each call replaces the panel; the same owner
    // twice would close it.
    host.showInNamedSlot (inset, &ownerB, "product", juce::BorderSize<int> (10));
    // Margins override the panel's own size: 200 - 2 * 10 = 180 wide and 100 - 2 * 10 = 80 high.
    EXPECT_EQ (inset->getBounds(), juce::Rectangle<int> (10, 10, 180, 80));

    auto* unsized = new Panel();
    host.showInSlot (unsized, &ownerA, { 0, 0, 120, 60 }, {});
    EXPECT_EQ (unsized->getBounds(), juce::Rectangle<int> (0, 0, 120, 60)) << "a panel without a size fills";
    EXPECT_EQ (store.modalSlotName, "");
}

TEST_F (LayoutSlotFixture, UnknownOrVanishedSlotsChangeNothing)
{
    auto* open = new Panel (10, 10);
    host.showInSlot (open, &ownerA, {}, {});

    juce::Component::SafePointer<Panel> refused (new Panel (10, 10));
    // An unknown name must be turned down before the open panel is touched, so both that panel and
    // its owner stay.
    host.showInNamedSlot (refused, &ownerB, "nowhere");
    EXPECT_EQ (store.getModalComponent(), open);
    EXPECT_EQ (host.getModalOwner(), &ownerA);
    EXPECT_EQ (refused, nullptr) << "a panel that cannot be shown is not leaked";

    {
        // Destroyed at the end of this block while its name has been registered, so the lookup
        // below meets a slot without a component.
        juce::Component gone;
        host.addAndMakeVisible (gone);
        host.registerSlotComponent (&gone, "gone");
    }

    host.showInNamedSlot (new Panel (10, 10), &ownerB, "gone");
    EXPECT_EQ (store.getModalComponent(), open);
}

TEST_F (LayoutSlotFixture, BackdropFollowsItsSlotWhenTheHostResizes)
{
    host.showInNamedSlot (new Panel (50, 50), &ownerA, "product");
    // Host doesn't lay out its children on a resize, so the slot stays put and the backdrop must
    // not stretch with the host.
    host.setSize (500, 400);
    EXPECT_EQ (host.getBackdrop().getBounds(), host.place.getBounds());

    // Here the slot moves without the host resizing, and the backdrop has to follow before any
    // message runs.
    host.place.setBounds (0, 0, 300, 200);
    EXPECT_EQ (host.getBackdrop().getBounds(), juce::Rectangle<int> (0, 0, 300, 200));

    // Without a named slot the backdrop covers the host.
    host.showInSlot (new Panel (50, 50), &ownerB, { 5, 5, 100, 100 }, {});
    host.setSize (450, 350);
    EXPECT_EQ (host.getBackdrop().getBounds(), juce::Rectangle<int> (0, 0, 450, 350));
}

// The window laid out again before the animator's first tick of the backdrop's fade
// (a scale typed into the panel just opened): the panel ends where its slot is now, not
// back where the slot was when the fade began, sticking out of the window.
TEST_F (LayoutSlotFixture, ASlotMovedWhileTheBackdropFadesKeepsThePanelOverIt)
{
    host.showInNamedSlot (new Panel (50, 50), &ownerA, "product");
    ASSERT_TRUE (juce::Desktop::getInstance().getAnimator().isAnimating (&host.getBackdrop()));
    // Juce's animator drives bounds as well as alpha towards targets set when the fade starts, so
    // a slot moved meanwhile would be undone at its end unless the fade is given the new place.
    host.place.setBounds (10, 10, 120, 80);
    finishFades();
    EXPECT_EQ (host.getBackdrop().getBounds(), host.place.getBounds()) << "the panel went back to where its slot was";
    EXPECT_GT (backdropAlpha(), 0.5f) << "the backdrop never faded in";

    // Closed and opened again while it fades out, the window resized meanwhile.
    host.showInNamedSlot (nullptr, &ownerA, "product");
    // The null call has already closed the panel, so the same owner opens here and doesn't toggle.
    host.showInNamedSlot (new Panel (50, 50), &ownerA, "product");
    host.place.setBounds (20, 30, 200, 150);
    finishFades();
    EXPECT_EQ (host.getBackdrop().getBounds(), host.place.getBounds()) << "the panel went back to where its slot was";
    EXPECT_TRUE (host.getBackdrop().isVisible());
}

TEST_F (LayoutSlotFixture, PanelDeletedElsewhereIsForgotten)
{
    auto* panel = new Panel (40, 40);
    host.showInSlot (panel, &ownerA, {}, {});
    finishFades();

    // Deleted behind the provider's back, so store, owner and backdrop must all notice by
    // themselves. The backdrop is expected to hide at once, without a fade.
    delete panel;
    EXPECT_EQ (store.getModalComponent(), nullptr);
    EXPECT_EQ (host.getModalOwner(), nullptr);
    EXPECT_FALSE (host.getBackdrop().isVisible());

    // Opening again works and the store deletes only what it holds.
    host.showInSlot (new Panel (40, 40), &ownerA, {}, {});
    EXPECT_NE (store.getModalComponent(), nullptr);
}

TEST (LayoutStoreOfTheFrame, OpenPanelSurvivesClosingAndReopeningTheEditor)
{
    ScopedLook look;
    auto frame = std::make_unique<MultiFxFrame>();
    // The store belongs to the frame, so this reference is dead after the reset at the end of the
    // test.
    auto& store = LayoutStore::forFrame (*frame);
    EXPECT_EQ (&LayoutStore::forFrame (*frame), &store) << "one store per frame";

    int owner = 0;
    juce::Component::SafePointer<Panel> panel (new Panel (60, 30));

    {
        Host editor (&store);
        // When the editor goes at the end of this block, its backdrop must let go of the panel and
        // leave it to the store.
        editor.showInNamedSlot (panel, &owner, "product");
    }

    ASSERT_NE (panel, nullptr) << "closing the editor keeps the panel";
    EXPECT_EQ (panel->getParentComponent(), nullptr);
    EXPECT_EQ (store.getModalComponent(), panel.getComponent());

    {
        Host editor (&store);
        // A new host shows nothing by itself. This call takes panel, slot name and owner from the
        // store, which outlived the first editor.
        editor.restoreSlots();
        EXPECT_EQ (panel->getParentComponent(), &editor.getBackdrop());
        EXPECT_TRUE (editor.getBackdrop().isVisible());
        EXPECT_EQ (editor.getBackdrop().getBounds(), editor.place.getBounds());
        EXPECT_EQ (editor.getModalOwner(), &owner);

        // The same owner closes it from the new editor.
        editor.showInNamedSlot (new Panel (60, 30), &owner, "product");
        EXPECT_EQ (panel, nullptr);
    }

    juce::Component::SafePointer<Panel> left (new Panel (60, 30));
    {
        Host editor (&store);
        editor.showInSlot (left, &owner, {}, {});
    }

    // No editor is left here, so the store alone holds the panel and has to delete it.
    frame.reset();
    EXPECT_EQ (left, nullptr) << "the processor's store deletes the panel it keeps";
}

} // namespace layout_slot_test
