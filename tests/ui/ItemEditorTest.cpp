// The item editor: the newest selected item's editor, kept for the same item,
// "nothing selected" otherwise, and a size that follows the editor when asked.

#include "ItemTestObjects.h"

#include "ui/items/AudioItemEditor.h"

namespace item_editor_test
{

using namespace uitest;
using namespace itemtest;

namespace
{

/** An element whose editor is a plain component of a set height; it can hand the
    present editor back. */
class EditedElement : public Element
{
public:
    using Element::Element;

    // Returning the present component means "keep it"; otherwise a new one is made and counted in
    // made. The element keeps no pointer to what it returns.
    juce::Component* getEditorGUI (juce::Component* present) override
    {
        if (reuse && present != nullptr)
            return present;

        ++made;
        auto* c = new juce::Component();
        c->setSize (150, editorHeight);
        return c;
    }

    bool reuse = false;
    int editorHeight = 100;
    int made = 0;
};

struct EditorFixture : LookFixture
{
    EditorFixture()
    {
        for (auto* name : { "a", "b" })
            (new EditedElement (name))->moveTo (&list);

        editor.setBounds (0, 0, 300, 48);
    }

    // The cast to a reference throws for a wrong or missing item, so it never hands out a null.
    EditedElement& item (int i) { return *dynamic_cast<EditedElement*> (list.getItem (i)); }

    // Selection changes are announced asynchronously. Delivering the message here means the editor
    // is up to date when this returns.
    void select (int i)
    {
        list.getSelection().selectOnly (&item (i));
        list.getSelection().dispatchPendingMessages();
    }

    // The list is declared before the editor that points to it, so it is built first and destroyed
    // last.
    ElementList list;
    AudioItemListEditorComp editor { &list, false, false };
};

TEST_F (EditorFixture, ShowsTheNewestSelectedItemsEditorFillingThePanel)
{
    EXPECT_EQ (editor.getContent(), nullptr);

    select (0);
    auto* first = editor.getContent();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getBounds(), editor.getLocalBounds()) << "without follow flags the editor fills the panel";

    // Both items are selected now, and the one added last decides what is shown.
    list.getSelection().addToSelection (&item (1));
    list.getSelection().dispatchPendingMessages();
    EXPECT_EQ (editor.getShownItem(), &item (1));
    EXPECT_NE (editor.getContent(), first);

    // A change message without a change of item: a rebuilt editor would raise made to 2.
    list.getSelection().sendChangeMessage();
    list.getSelection().dispatchPendingMessages();
    EXPECT_EQ (item (1).made, 1) << "the same item keeps its editor";
}

TEST_F (EditorFixture, AnItemThatHandsThePresentEditorBackKeepsIt)
{
    select (0);
    auto* present = editor.getContent();
    // The second item now accepts whatever component is there, so the pointer must survive the
    // change of item.
    item (1).reuse = true;

    select (1);
    EXPECT_EQ (editor.getContent(), present);
    EXPECT_TRUE (present->isVisible());
}

TEST_F (EditorFixture, NothingSelectedHidesTheEditorAndSaysSo)
{
    select (0);
    list.getSelection().deselectAll();
    list.getSelection().dispatchPendingMessages();

    // The old editor is kept and only hidden, so getContent still returns it.
    ASSERT_NE (editor.getContent(), nullptr);
    EXPECT_FALSE (editor.getContent()->isVisible());

    juce::Image image (juce::Image::ARGB, 300, 48, true);
    juce::Graphics g (image);
    // Calling this directly paints the text alone, without the child component.
    editor.paintOverChildren (g);
    const auto ink = inkBounds (image.getClippedImage ({ 10, 10, 280, 28 }), juce::Colour());
    EXPECT_FALSE (ink.isEmpty()) << "the text is drawn";
    // The ink is measured inside a crop that starts at x = 10, so 10 is added back: 140 in the
    // crop is 150, the middle of the 300 wide panel.
    EXPECT_NEAR (ink.getCentreX() + 10, 150, 6) << "centred";
}

TEST (ItemEditorSize, FollowingTheHeightGrowsThePanelWithItsEditor)
{
    ScopedLook look;
    ElementList list;
    auto* element = new EditedElement ("a");
    element->moveTo (&list);

    // The last flag makes the height follow the editor. The panel starts 10 high and takes on the
    // 100 of the element's component.
    AudioItemListEditorComp editor (&list, false, true);
    editor.setBounds (0, 0, 300, 10);
    list.getSelection().selectOnly (element);
    list.getSelection().dispatchPendingMessages();
    EXPECT_EQ (editor.getHeight(), 100);

    // A later resize by the editor itself is followed too, while its width of 150 is not taken
    // over.
    editor.getContent()->setSize (150, 300);
    EXPECT_EQ (editor.getHeight(), 300);
    EXPECT_EQ (editor.getWidth(), 300) << "the width stays the panel's";
}

TEST (ItemEditorSize, ADeadReaderShowsNothing)
{
    ScopedLook look;
    // The list is held by pointer so that it can be destroyed before the editor.
    auto list = std::make_unique<ElementList>();
    (new EditedElement ("a"))->moveTo (list.get());

    AudioItemListEditorComp editor (list.get(), false, false);
    list->getSelection().selectOnly (list->getItem (0));
    list->getSelection().dispatchPendingMessages();
    ASSERT_NE (editor.getContent(), nullptr);

    list.reset();
    // update() is called by hand to make the editor look at its list again after that list is
    // gone.
    editor.update();
    EXPECT_FALSE (editor.getContent()->isVisible());
    EXPECT_EQ (editor.getShownItem(), nullptr);
}

} // namespace

} // namespace item_editor_test
