// Context editors: the active source of a scene, activation by clicks and re-parenting,
// leaving and rejoining a scene.

#include "UITestSupport.h"

#include "params/AudioItemList.h"
#include "core/CoreTestObjects.h"
#include "plugin/MultiFxFrame.h"
#include "ui/context/FrameContextEditors.h"

namespace context_editor_test
{

using namespace uitest;

namespace
{

// Offers no editor component, because these tests look at which source is active and not at what
// it would show.
struct FakeSource : ContextEditorSource
{
    juce::Component* createContextEditor() override { return nullptr; }
    juce::String getTypeName() override { return "fake"; }
};

/** The editor window's part: hands out the manager to the components inside. */
struct EditorHost : juce::Component,
                    ContextEditorManager::Source
{
    explicit EditorHost (ContextEditorManager* m) : manager (m) {}
    ContextEditorManager* getContextEditorManager() override { return manager; }
    // A plain pointer that does not follow the manager's lifetime. A test that deletes the manager
    // has to set this to null itself.
    ContextEditorManager* manager;
};

/** An item of the model: every AudioItem is a context-editor source. */
class Element : public AudioItem
{
public:
    VEXO_XMLABLE (Element)
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
};

// Gives the elements a list to live in, so that trashing and undoing have a place to take them
// from and put them back. New items are plain Elements whatever the XML holds.
class ElementList : public TypedAudioItemList<Element>
{
public:
    VEXO_XMLABLE (ElementList)
    AudioItem* createItem (const juce::XmlElement*) override { return new Element(); }
};

struct ContextFixture : ::testing::Test
{
    ContextFixture()
    {
        // Clicks and activateFromComponent() know a component and not a scene. They find the
        // manager through the component's parents and then use its current scene, so one must be
        // set.
        manager->setCurrentScene (scene.get());
        host.addAndMakeVisible (row);
        row.addAndMakeVisible (rowChild);
    }

    // Declared before the scene and the host because both are built from this pointer. Members are
    // destroyed in reverse order, so the manager also goes last.
    std::unique_ptr<ContextEditorManager> manager = std::make_unique<ContextEditorManager>();
    std::unique_ptr<ContextEditorManagerScene> scene = std::make_unique<ContextEditorManagerScene> (manager.get());
    EditorHost host { manager.get() };
    juce::Component row, rowChild;
    // Declared last and so destroyed first, while the scene and manager still exist unless the
    // test has deleted them. A source leaves its scene as it is destroyed.
    FakeSource a, b, c;
};

} // namespace

TEST_F (ContextFixture, TheLastActivatedSourceIsActiveAndAppearsOnce)
{
    // flush() delivers the waiting messages and returns the total so far, which is why the
    // expected values go 1, 2, 3 and not 1 each time.
    coretest::ChangeCounter changes (*manager);
    EXPECT_TRUE (scene->isActive (nullptr)) << "an empty scene";
    EXPECT_FALSE (scene->isActive (&a));

    scene->activate (&a);
    scene->activate (&b);
    // Activating a source that is already in the scene moves it to the end. The order goes from a,
    // b to b, a and the count stays at 2.
    scene->activate (&a);
    EXPECT_TRUE (scene->isActive (&a));
    EXPECT_EQ (scene->getNumSources(), 2);
    EXPECT_EQ (changes.flush(), 1) << "coalesced asynchronous messages";

    scene->remove (&b); // not the active one
    EXPECT_TRUE (scene->isActive (&a));
    EXPECT_EQ (changes.flush(), 2);

    scene->activate (&b);
    // The result says whether the source was the active one. The scene holds a, b here: removing a
    // gives false and leaves b active, and removing b then gives true.
    EXPECT_FALSE (manager->removeFromAllScenes (&a)) << "in the scene but not last";
    EXPECT_TRUE (manager->removeFromAllScenes (&b));
    EXPECT_EQ (scene->getNumSources(), 0);
    EXPECT_EQ (changes.flush(), 3);
}

TEST_F (ContextFixture, AClickActivatesOnTheManagerAboveTheClickedComponent)
{
    rowChild.addMouseListener (&a, false);
    // The event names rowChild, which has no manager of its own. The search goes up through row to
    // the host, which supplies it.
    a.mouseDown (mouseEvent (rowChild, { 1, 1 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (scene->isActive (&a));
    EXPECT_EQ (a.getManager(), manager.get());
    EXPECT_EQ (a.getScene(), scene.get());

    b.activateFromComponent (&row);
    EXPECT_TRUE (scene->isActive (&b));

    // Has no parent, so the search upwards ends without finding a manager.
    juce::Component outside;
    c.activateFromComponent (&outside);
    c.mouseDown (mouseEvent (outside, { 1, 1 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_TRUE (scene->isActive (&b)) << "no manager above: nothing changes";
    EXPECT_EQ (c.getManager(), nullptr);
    // rowChild keeps a plain pointer to its listener and is destroyed after a, so the listener is
    // taken off first.
    rowChild.removeMouseListener (&a);
}

TEST_F (ContextFixture, ASourceComesBackActiveOnlyWhenItLeftActive)
{
    a.activateInScene (scene.get());
    b.activateInScene (scene.get());

    // The scene held a, b. Taking out b, the active one, returns true and leaves a at the end.
    // With c activated next, the order is a, c.
    EXPECT_TRUE (b.deactivate());
    EXPECT_TRUE (scene->isActive (&a));
    scene->activate (&c);

    // b left while active, so it comes back at the end: a, c, b.
    b.reactivate();
    EXPECT_TRUE (scene->isActive (&b));

    // a is first of three and so not active. It leaves with false, and the reactivate() that
    // follows does nothing, which leaves c, b.
    EXPECT_FALSE (a.deactivate());
    a.reactivate();
    EXPECT_TRUE (scene->isActive (&b));
    EXPECT_EQ (scene->getNumSources(), 2) << "a stays out";

    // The flag is used up by the return.
    scene->activate (&c);
    b.reactivate();
    EXPECT_TRUE (scene->isActive (&c));
}

TEST_F (ContextFixture, WithoutItsSceneASourceLeavesEveryScene)
{
    a.activateFromComponent (&row);
    // a still remembers the scene it was activated in. That memory must become null with the scene
    // and not dangle.
    scene.reset();

    ContextEditorManagerScene other (manager.get());
    // Goes straight to the scene, so a is not told where it is. deactivate() therefore has to
    // search through the manager it knows from the first activation.
    other.activate (&a);
    EXPECT_EQ (a.getScene(), nullptr);
    EXPECT_TRUE (a.deactivate()) << "through the manager";
    EXPECT_EQ (other.getNumSources(), 0);

    // Has not been activated anywhere, so it has neither a scene nor a manager to leave.
    FakeSource lonely;
    EXPECT_FALSE (lonely.deactivate());
}

TEST_F (ContextFixture, ARemovedManagerMakesClicksAndReturnsDoNothing)
{
    a.activateFromComponent (&row);
    // a left while active, so it is due to come back. The reactivate() below would have an effect
    // if the manager were still there.
    EXPECT_TRUE (a.deactivate());

    // The scene outlives its manager here, the reverse of the usual order, and must then report
    // null as its manager.
    manager.reset();
    host.manager = nullptr;

    a.reactivate();
    a.mouseDown (mouseEvent (row, { 1, 1 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (scene->getNumSources(), 0);
    EXPECT_EQ (scene->getManager(), nullptr);
}

TEST_F (ContextFixture, AReparentedComponentBringsItsActiveSourceBack)
{
    juce::Component loose;
    // As a component listener, a is told when the component's chain of parents changes. That is
    // the signal it uses to return.
    loose.addComponentListener (&a);

    a.activateInScene (scene.get());
    EXPECT_TRUE (a.deactivate());
    scene->activate (&b);

    // Gives loose its first parent. a had left while active, so this change of parent puts it back
    // on top of b.
    row.addAndMakeVisible (loose);
    EXPECT_TRUE (scene->isActive (&a));

    // Re-parented again: wasActive was used up.
    scene->activate (&b);
    // Moves loose from row to the host, a second change of parent, with b active in the meantime.
    host.addAndMakeVisible (loose);
    EXPECT_TRUE (scene->isActive (&b));
    loose.removeComponentListener (&a);
}

TEST (ContextEditorsOfTheFrame, TheFrameKeepsOneManagerWithACurrentScene)
{
    MultiFxFrame frame;
    auto& manager = FrameContextEditors::forFrame (frame);
    EXPECT_EQ (&FrameContextEditors::forFrame (frame), &manager);
    ASSERT_NE (manager.getCurrentScene(), nullptr);
    EXPECT_EQ (manager.getCurrentScene()->getManager(), &manager);
}

TEST_F (ContextFixture, TrashedItemsLeaveTheSceneAndAnUndoBringsTheActiveOneBack)
{
    // Declared before the list, so it is destroyed after it.
    VexoHistory history;
    ElementList list;
    auto* first = new Element();
    auto* second = new Element();
    first->moveTo (&list);
    second->moveTo (&list);
    EXPECT_EQ (second->getTypeName(), "element");

    first->activateInScene (scene.get());
    second->activateInScene (scene.get());

    // Each removal gets a transaction of its own, so each undo() below brings back one element.
    history.beginNewTransaction ("remove");
    // second is the active source at this point, so first leaves the scene without being marked
    // for a return. second is then trashed while active and is marked.
    first->moveToTrash (&history);
    history.beginNewTransaction ("remove");
    second->moveToTrash (&history);
    EXPECT_EQ (scene->getNumSources(), 0);

    history.undo();
    EXPECT_TRUE (scene->isActive (second));
    // Puts first back into the list but not into the scene, so the scene still holds one source.
    history.undo();
    EXPECT_TRUE (scene->isActive (second)) << "the first was not active when it left";
    EXPECT_EQ (scene->getNumSources(), 1);
}

// An item deleted outright (not through the trash) must leave its scene: the scene
// keeps plain pointers, and the one left behind would be the active source.
TEST_F (ContextFixture, ADeletedSourceLeavesItsScene)
{
    // Sits below the deleted sources, so that there is one to become active again once they have
    // gone.
    scene->activate (&a);

    {
        auto* item = new Element();
        item->activateInScene (scene.get());
        ASSERT_TRUE (scene->isActive (item));
        delete item;
    }

    EXPECT_EQ (scene->getNumSources(), 1);
    EXPECT_TRUE (scene->isActive (&a));

    // Known only through its manager (its scene never remembered).
    auto other = std::make_unique<FakeSource>();
    other->activateFromComponent (&row);
    ASSERT_TRUE (scene->isActive (other.get()));
    other.reset();
    EXPECT_TRUE (scene->isActive (&a));
}

} // namespace context_editor_test
