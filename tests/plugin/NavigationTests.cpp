#include "ProcessorFixture.h"

#include "catalogue/Scenes.h"

#include <limits>
#include <map>

namespace
{
using veltmoor::test::get;
using veltmoor::test::PreparedProcessor;
using veltmoor::test::set;

using Navigation = PreparedProcessor;

TEST_F (Navigation, FirstBlockDerivesCategoryAndPositionFromTheScene)
{
    EXPECT_EQ (get (processor, "scene"), 0.0f);
    EXPECT_EQ (get (processor, "category"), 0.0f);
    EXPECT_EQ (get (processor, "categoryposition"), 0.0f);
}

TEST_F (Navigation, SceneChangePullsCategoryAndPositionAlong)
{
    setAndProcess ("scene", 102);
    EXPECT_EQ (get (processor, "category"), 6.0f);
    EXPECT_EQ (get (processor, "categoryposition"), 14.0f);

    setAndProcess ("scene", 42);
    EXPECT_EQ (get (processor, "category"), 2.0f);
    EXPECT_EQ (get (processor, "categoryposition"),
               static_cast<float> (std::find (vmr::scenesInCategory (2).begin(), vmr::scenesInCategory (2).end(), 42)
                                   - vmr::scenesInCategory (2).begin()));
}

TEST_F (Navigation, CategoryChangeJumpsToItsFirstSpace)
{
    setAndProcess ("category", 2);
    EXPECT_EQ (get (processor, "scene"), 28.0f);
    EXPECT_EQ (get (processor, "category"), 2.0f);
    EXPECT_EQ (get (processor, "categoryposition"), 0.0f);
    EXPECT_EQ (vmr::kScenes[28].name, std::string ("Jazz club"));
}

TEST_F (Navigation, PositionSelectsWithinTheCategoryAndClampsAtItsEnd)
{
    setAndProcess ("scene", static_cast<float> (vmr::scenesInCategory (1).front()));
    setAndProcess ("categoryposition", 3);
    EXPECT_EQ (get (processor, "scene"), static_cast<float> (vmr::scenesInCategory (1)[3]));
    EXPECT_EQ (get (processor, "categoryposition"), 3.0f);

    // Past the end: the last space of the category, and the position is written back.
    setAndProcess ("categoryposition", 40);
    EXPECT_EQ (get (processor, "scene"), 147.0f);
    EXPECT_EQ (vmr::kScenes[147].name, std::string ("Dance studio"));
    EXPECT_EQ (get (processor, "categoryposition"), 14.0f);
    EXPECT_EQ (get (processor, "category"), 1.0f);

    // Already on the last space, another position past the end only corrects the position.
    setAndProcess ("categoryposition", 30);
    EXPECT_EQ (get (processor, "scene"), 147.0f);
    EXPECT_EQ (get (processor, "categoryposition"), 14.0f);
}

TEST_F (Navigation, SceneWinsWhenEverythingMovesInOneBlock)
{
    set (processor, "category", 3);
    set (processor, "categoryposition", 5);
    setAndProcess ("scene", 102);
    EXPECT_EQ (get (processor, "scene"), 102.0f);
    EXPECT_EQ (get (processor, "category"), 6.0f);
    EXPECT_EQ (get (processor, "categoryposition"), 14.0f);
}

// The audio thread's write-backs reach the host's listeners later, on the message thread, and
// never from inside the block; a save in between still holds them.
TEST_F (Navigation, WriteBacksReachTheHostFromTheMessageThreadAndTheSavedState)
{
    struct HostView : juce::AudioProcessorListener
    {
        std::map<int, float> heard;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            heard[index] = value;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } host;
    const auto categoryIndex = veltmoor::test::parameter (processor, "category").getParameterIndex();
    set (processor, "scene", 102);
    static_cast<juce::AudioProcessor&> (processor).addListener (&host);
    veltmoor::test::processBlock (processor);
    EXPECT_EQ (get (processor, "category"), 6.0f);
    EXPECT_EQ (host.heard.count (categoryIndex), 0u);

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    ASSERT_EQ (host.heard.count (categoryIndex), 1u);
    EXPECT_EQ (veltmoor::test::parameter (processor, "category").convertFrom0to1 (host.heard[categoryIndex]), 6.0f);
    static_cast<juce::AudioProcessor&> (processor).removeListener (&host);

    VeltmoorProcessor reopened;
    reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (get (reopened, "category"), 6.0f);
    EXPECT_EQ (get (reopened, "categoryposition"), 14.0f);
}

// A host's message loop runs between the audio thread's move and the save: the announced value
// must still reach the tree the state is saved from. Moving by category writes the scene back,
// moving by scene writes the category back.
TEST_F (Navigation, MovesSurviveTheMessageLoopIntoTheSavedState)
{
    struct Case
    {
        const char* moved;
        float to;
        float scene, category;
    };
    for (const auto& move : { Case { "category", 2, 28, 2 }, Case { "scene", 102, 102, 6 } })
    {
        SCOPED_TRACE (move.moved);
        setAndProcess ("scene", 0);
        veltmoor::test::runMessageLoop (60);
        setAndProcess (move.moved, move.to);
        veltmoor::test::runMessageLoop (60);

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        VeltmoorProcessor reopened;
        reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (get (reopened, "scene"), move.scene);
        EXPECT_EQ (get (reopened, "category"), move.category);
    }
}

// A restore is a new start for navigation: the restored scene decides, whatever category and
// position the state holds, as after a preparation.
TEST_F (Navigation, ARestoreLetsTheSceneDecide)
{
    setAndProcess ("scene", 102);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    for (auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
        if (entry->getStringAttribute ("id") == "category")
            entry->setAttribute ("value", 0.0); // a category that does not hold the scene

    juce::MemoryBlock stale;
    juce::AudioProcessor::copyXmlToBinary (*xml, stale);
    processor.setStateInformation (stale.getData(), static_cast<int> (stale.getSize()));
    veltmoor::test::processBlock (processor);
    EXPECT_EQ (get (processor, "scene"), 102.0f);
    EXPECT_EQ (get (processor, "category"), 6.0f);
    EXPECT_EQ (get (processor, "categoryposition"), 14.0f);
}

// Whatever moves the scene, the host hears that the program changed, on its message thread; a
// frozen loop rings for ever, and the host is told so.
TEST_F (Navigation, TheHostHearsOfTheProgramAndOfAFrozenTail)
{
    struct HostView : juce::AudioProcessorListener
    {
        int programChanges = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            programChanges += details.programChanged ? 1 : 0;
        }
    } host;
    static_cast<juce::AudioProcessor&> (processor).addListener (&host);
    veltmoor::test::runMessageLoop (60);
    host.programChanges = 0;

    setAndProcess ("category", 2); // navigation moves the scene to the category's first space
    veltmoor::test::runMessageLoop (60);
    EXPECT_EQ (processor.getCurrentProgram(), 28);
    EXPECT_GE (host.programChanges, 1);
    static_cast<juce::AudioProcessor&> (processor).removeListener (&host);

    setAndProcess ("freeze", 1);
    EXPECT_EQ (processor.getTailLengthSeconds(), std::numeric_limits<double>::infinity());
}

TEST_F (Navigation, PreparationResynchronisesFromTheScene)
{
    setAndProcess ("scene", 102);
    // Moved while no audio runs; the next preparation lets the scene decide.
    set (processor, "categoryposition", 3);
    processor.prepareToPlay (48000.0, 512);
    veltmoor::test::processBlock (processor);
    EXPECT_EQ (get (processor, "scene"), 102.0f);
    EXPECT_EQ (get (processor, "categoryposition"), 14.0f);
}

TEST_F (Navigation, RandomSpaceJumpsOncePerPressAndReleasesItself)
{
    for (int press = 0; press < 20; ++press)
    {
        const auto before = get (processor, "scene");
        setAndProcess ("randomspace", 1);
        const auto after = get (processor, "scene");
        EXPECT_NE (after, before);
        EXPECT_EQ (get (processor, "randomspace"), 0.0f);

        // Category and position follow the drawn scene on the next block.
        veltmoor::test::processBlock (processor);
        const auto& row = vmr::kScenes[static_cast<std::size_t> (after)];
        EXPECT_EQ (get (processor, "category"), static_cast<float> (row.category));
    }
}

TEST_F (Navigation, RandomSpaceHeldOnTriggersOnlyOnce)
{
    setAndProcess ("randomspace", 1);
    const auto jumped = get (processor, "scene");

    // A host that keeps re-sending "on" after the switch reset itself gets no further jumps.
    for (int block = 0; block < 5; ++block)
        setAndProcess ("randomspace", 1);
    EXPECT_EQ (get (processor, "scene"), jumped);

    setAndProcess ("randomspace", 0);
    setAndProcess ("randomspace", 1);
    EXPECT_NE (get (processor, "scene"), jumped);
}

TEST (Programs, MapOntoTheScene)
{
    VeltmoorProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 190);
    processor.setCurrentProgram (42);
    EXPECT_EQ (get (processor, "scene"), 42.0f);
    EXPECT_EQ (processor.getCurrentProgram(), 42);

    processor.setCurrentProgram (190);
    processor.setCurrentProgram (-1);
    EXPECT_EQ (processor.getCurrentProgram(), 42);

    processor.changeProgramName (42, "Renamed");
    EXPECT_EQ (processor.getProgramName (42), "Venues: Cathedral");
}

} // namespace
