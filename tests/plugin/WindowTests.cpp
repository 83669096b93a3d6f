/*
 * Drives a prepared processor and its editor window as a host would, playing silent stereo blocks
 * and refreshing the window, and checks what the window shows. The decay figures on show must
 * match those computed independently from the same request. The shown measurement must change only
 * once the audio thread has heard a new response. The room and response views must describe
 * themselves for screen readers and lead the focus order, and the window must keep a usable
 * minimum size. The fixture opens the window in SetUp and closes it through the processor before
 * releasing resources. The last test opens and closes windows on this thread while a second thread
 * plays, counting heap and blocking calls made inside processBlock.
 */
#include "ParameterListEditor.h"
#include "ProcessorFixture.h"
#include "service/RequestRenderer.h"
#include "support/AudioThreadCalls.h"

#include "catalogue/Scenes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
using veltmoor::ParameterListEditor;
using namespace std::chrono_literals;

// Matches the block size passed to prepareToPlay, so every played buffer is exactly one prepared
// block.
constexpr int kBlock = 512;
// Values written to the "stereoinput" parameter by showSpace; scene 42 shown with the first must
// be described as having "two sources".
constexpr int kStereoInputTwoSources = 2, kStereoInputOwnEars = 0;

// Chooses a space with the category and position in step, as a host that follows the
// processor's navigation keeps them, so the audio thread has nothing to write back.
void choose (VeltmoorProcessor& processor, int scene)
{
    const auto category = vmr::kScenes[static_cast<std::size_t> (scene)].category;
    // The position written below is the scene's index in its category's list, counted from the
    // list's start.
    const auto& list = vmr::scenesInCategory (category);
    veltmoor::test::set (processor, "scene", static_cast<float> (scene));
    veltmoor::test::set (processor, "category", static_cast<float> (category));
    veltmoor::test::set (processor, "categoryposition",
                         static_cast<float> (std::find (list.begin(), list.end(), scene) - list.begin()));
}

void playBlock (VeltmoorProcessor& processor)
{
    // Cleared, so the processor always sees silence; the output is ignored, and the call only
    // moves the processor's hand-over and cross-fade on by one block.
    juce::AudioBuffer<float> buffer (2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// A prepared processor with its window open, played block by block as a host would.
struct OpenWindow : ::testing::Test
{
    VeltmoorProcessor processor;
    // Owned here while open; closeWindow tells the processor through editorBeingDeleted before
    // destroying it.
    std::unique_ptr<juce::AudioProcessorEditor> window;

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, kBlock);
        window.reset (processor.createEditorIfNeeded());
    }

    void TearDown() override
    {
        closeWindow();
        processor.releaseResources();
    }

    // dynamic_cast to a reference throws std::bad_cast if the editor has another type; only valid
    // while the window is open, since it dereferences the pointer.
    ParameterListEditor& editor() { return dynamic_cast<ParameterListEditor&> (*window); }

    void closeWindow()
    {
        // With no window open, closeWindow only resets, so TearDown after an explicit close does
        // nothing more.
        if (window != nullptr)
            processor.editorBeingDeleted (window.get());
        window.reset();
    }

    // Plays until the window shows the measurement of a response for scene, or time runs out.
    const veltmoor::MeasuredResponse* playUntilShown (int scene)
    {
        // Bounds the wait so a response that is never measured fails with nullptr instead of
        // hanging the run.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            // Each turn plays a block, so the audio thread can take up the response, then refresh
            // pulls the latest measurement into the view.
            playBlock (processor);
            editor().refresh();
            const auto* shown = editor().response().shownMeasurement().get();
            // Both the scene and the whole request must equal the processor's current one, so a
            // measurement for the same scene under other settings, such as another stereo input,
            // is not accepted.
            if (shown != nullptr && shown->request.scene == scene && shown->request == processor.currentRequest())
                return shown;
            std::this_thread::sleep_for (2ms);
        }
        return nullptr;
    }

    void showSpace (int scene, int stereoInput)
    {
        veltmoor::test::set (processor, "scene", static_cast<float> (scene));
        veltmoor::test::set (processor, "stereoinput", static_cast<float> (stereoInput));
        // A fatal assertion here returns only from showSpace; the calling test carries on, marked
        // as failed.
        ASSERT_NE (playUntilShown (scene), nullptr) << "scene " << scene;
    }
};

// What `veltmoor plot` prints for a band: the measure and the time read off the response the
// request renders to, analysed in double precision.
std::vector<juce::String> plotTexts (const vmr::SpaceRequest& request)
{
    // Rendered afresh from the request, independently of the processor, then analysed through
    // pointers to its double channels.
    const auto response = vmr::renderRequest (request);
    std::vector<const double*> channels;
    for (const auto& channel : response.channels)
        channels.push_back (channel.data());
    const auto figures = vmr::analysis::analyseResponse (channels.data(), channels.size(),
                                                         response.channels.front().size(), request.sampleRate);
    std::vector<juce::String> texts;
    for (const auto& band : figures.bands)
    {
        const auto headline = vmr::analysis::headlineOf (band);
        // Bands that are not reverberant give an empty string, which the test skips when comparing
        // measured text.
        texts.push_back (! band.reverberant ? juce::String()
                                            : juce::String (vmr::analysis::measureName (headline.measure)) + " "
                                                  + veltmoor::describeDecay (headline, band.decayRangeDb));
    }
    return texts;
}

TEST_F (OpenWindow, ShowsTheNumbersThePlotShowsForTheSameRequest)
{
    for (const auto scene : { 0, 42 })
    {
        veltmoor::test::set (processor, "scene", static_cast<float> (scene));
        const auto* shown = playUntilShown (scene);
        ASSERT_NE (shown, nullptr);
        const auto expected = plotTexts (shown->request);
        const auto model = veltmoor::modelDecayOf (shown->request);
        for (std::size_t b = 0; b < expected.size(); ++b)
        {
            // Measured text is compared only for reverberant bands, while the model text is
            // checked for every band by its leading formatted seconds.
            if (expected[b].isNotEmpty())
            {
                EXPECT_EQ (editor().response().measuredText (b), expected[b]) << "scene " << scene << " band " << b;
            }
            EXPECT_TRUE (editor().response().modelText (b).startsWith (veltmoor::formatSeconds (model.seconds[b])))
                << "scene " << scene << " band " << b;
        }
        const auto description = editor().response().getDescription();
        // The text of band 4 must also appear in the view's accessible description.
        EXPECT_TRUE (description.contains (editor().response().measuredText (4))) << description;
    }
}

// A parameter that moves changes nothing on show until its response is heard; once heard, the
// measurement follows within the render thread's next turn.
TEST_F (OpenWindow, ChangesWhenTheNewResponseIsHeardNotWhenAParameterMoves)
{
    ASSERT_NE (playUntilShown (0), nullptr);
    const auto before = editor().response().shownMeasurement();
    // Recorded before the change, so the loop below can tell when the new response has been heard.
    const auto heardBefore = processor.heardResponse.heardGeneration();

    veltmoor::test::set (processor, "scene", 5.0f);
    playBlock (processor);
    editor().refresh();
    // Compares the shared measurement by identity: one block after the move, the window still
    // shows the very same object.
    EXPECT_EQ (editor().response().shownMeasurement(), before) << "the old response still plays";
    EXPECT_EQ (editor().room().describe().contains (vmr::kScenes[5].name), true) << "the room follows the controls";

    // Heard: the audio thread has finished its cross-fade.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (processor.heardResponse.heardGeneration() == heardBefore && std::chrono::steady_clock::now() < deadline)
    {
        playBlock (processor);
        std::this_thread::sleep_for (1ms);
    }
    ASSERT_NE (processor.heardResponse.heardGeneration(), heardBefore);
    // Measured by the render thread on its next turn (it wakes at least every 200 ms).
    const auto* shown = playUntilShown (5);
    ASSERT_NE (shown, nullptr);
    // Ties the shown measurement to the response the audio thread is playing, through the serial
    // it was measured for.
    EXPECT_EQ (shown->serial, processor.heardResponse.heardGeneration());
}

TEST_F (OpenWindow, TheViewsSayWhatTheyShowAndComeFirstInTheFocusOrder)
{
    showSpace (42, kStereoInputTwoSources);
    const auto room = editor().room().getDescription();
    EXPECT_TRUE (room.contains ("Cathedral")) << room;
    EXPECT_TRUE (room.contains ("24 m wide, 80 m deep, 28 m high")) << room;
    EXPECT_TRUE (room.contains ("two sources")) << room;
    EXPECT_TRUE (editor().response().getDescription().contains ("Decay times: 63 Hz measured"));
    // What a screen reader is handed.
    const auto expectReadable = [] (auto& view)
    {
        const auto handler = view.createAccessibilityHandler();
        EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::image);
        EXPECT_EQ (handler->getDescription(), view.getDescription());
        EXPECT_TRUE (handler->getTitle().isNotEmpty());
    };
    expectReadable (editor().room());
    expectReadable (editor().response());

    // The keyboard traversal order of every focusable component under the editor, starting from
    // the editor itself.
    const auto order = editor().createKeyboardFocusTraverser()->getAllComponents (&editor());
    ASSERT_GE (order.size(), 3u);
    EXPECT_EQ (order[0], &editor().room());
    EXPECT_EQ (order[1], &editor().response());
    // Then the list (its view scrolls by keys) and its controls from the top.
    const auto firstControl =
        std::find_if (order.begin() + 2, order.end(), [] (auto* c) { return c->getComponentID() == "control"; });
    ASSERT_NE (firstControl, order.end());
    EXPECT_EQ ((*firstControl)->getParentComponent()->getComponentID(), "scene");
}

TEST_F (OpenWindow, NamesTheMaterialOfTheSurfaceUnderThePointer)
{
    showSpace (72, kStereoInputOwnEars); // the open field: sky and two ends open
    auto& room = editor().room();
    const auto& row = vmr::kScenes[72];
    const auto bounds = room.getLocalBounds().toFloat();
    // From the left, the side wall at x = width (the plan is seen from above), and from the
    // top, the open front end.
    auto probe = [&] (juce::Point<float> at) { return room.surfaceAt (at); };
    // Each stays -1 if its scan reaches the centre without a hit, which fails the expectations
    // below.
    int left = -1, front = -1;
    for (float x = 0; x < bounds.getCentreX() && left < 0; x += 1.0f)
        if (const auto s = probe ({ x, bounds.getCentreY() }); s >= 2)
            left = s;
    for (float y = 0; y < bounds.getCentreY() && front < 0; y += 1.0f)
        if (const auto s = probe ({ bounds.getCentreX(), y }); s >= 2)
            front = s;
    EXPECT_EQ (left, 3);
    EXPECT_EQ (front, 4);
    EXPECT_TRUE (veltmoor::RoomView::describeSurface (4, row.surfaceMaterials[4]).contains ("open side"));
    EXPECT_TRUE (veltmoor::RoomView::describeSurface (1, row.surfaceMaterials[1]).contains ("open sky"));
    EXPECT_TRUE (veltmoor::RoomView::describeSurface (2, row.surfaceMaterials[2]).contains ("material 15"));
    EXPECT_TRUE (room.getDescription().contains ("open on top")) << room.getDescription();
}

TEST_F (OpenWindow, KeepsReadableAtItsMinimumAndFollowsTheHostsScale)
{
    const auto* limits = editor().getConstrainer();
    // The editor is set to its constrainer's minimum size, and each view must then still have the
    // given pixel extent.
    EXPECT_GE (limits->getMinimumHeight(), 560);
    editor().setSize (limits->getMinimumWidth(), limits->getMinimumHeight());
    EXPECT_GE (editor().room().getHeight(), 200);
    EXPECT_GE (editor().response().getHeight(), 300);
    EXPECT_GE (editor().room().getWidth(), 500);
    editor().setScaleFactor (1.5f);
    // The host's scale must reach the component as a transform whose horizontal scale is exactly
    // 1.5.
    EXPECT_EQ (editor().getTransform().mat00, 1.5f);
}

// Pictures of the window on four spaces, for a person to look at.
TEST_F (OpenWindow, DrawsFourSpaces)
{
    struct Shot
    {
        const char* file;
        int scene, stereoInput;
    };
    constexpr Shot shots[] { { "window-bedroom.png", 0, kStereoInputOwnEars },
                             { "window-cathedral-two-sources.png", 42, kStereoInputTwoSources },
                             { "window-telephone-earpiece.png", 102, kStereoInputOwnEars },
                             { "window-open-field.png", 72, kStereoInputOwnEars } };
    // The output folder comes from a compile-time definition and is created when it does not
    // exist.
    const std::filesystem::path folder = VELTMOOR_TEST_ARTEFACTS;
    std::filesystem::create_directories (folder);
    // Set once before the loop, so all four pictures show a pre-delay of 30.
    veltmoor::test::set (processor, "predelay", 30.0f);
    for (const auto& shot : shots)
    {
        showSpace (shot.scene, shot.stereoInput);
        const auto image = editor().createComponentSnapshot (editor().getLocalBounds());
        juce::File file ((folder / shot.file).string());
        // Deleted first because a juce::FileOutputStream on an existing file appends to it.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }
}

// The window opened and closed fifty times while the processor plays and changes spaces: the
// audio thread never allocates or blocks, and a closed window leaves nothing watching.
TEST (WindowLife, OpensAndClosesWhilePlayingWithoutCostToTheAudioThread)
{
    VeltmoorProcessor processor;
    processor.prepareToPlay (48000.0, kBlock);
    std::atomic<bool> stop { false };
    std::atomic<int> heapCalls { 0 }, blockingCalls { 0 }, blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, kBlock);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                buffer.clear();
                // Only calls made inside processBlock are counted; the sleep and the loop around
                // it stay outside the count.
                const auto calls = veltmoor::test::callsDuring ([&] { processor.processBlock (buffer, midi); });
                heapCalls += calls.heap;
                blockingCalls += calls.blocking;
                ++blocks;
                std::this_thread::sleep_for (1ms);
            }
        });
    const int scenes[] { 0, 5, 42, 102, 72, 12 };
    for (int i = 0; i < 50; ++i)
    {
        // Every fifth opening chooses the next of the six scenes, so spaces change while windows
        // come and go.
        if (i % 5 == 0)
            choose (processor, scenes[(i / 5) % 6]);
        std::unique_ptr<juce::AudioProcessorEditor> window (processor.createEditorIfNeeded());
        auto& editor = dynamic_cast<ParameterListEditor&> (*window);
        for (int r = 0; r < 3; ++r)
        {
            editor.refresh();
            std::this_thread::sleep_for (20ms);
        }
        (void)editor.createComponentSnapshot ({ 0, 0, 200, 200 });
        processor.editorBeingDeleted (window.get());
        window.reset();
        // Once the window is closed, nothing may still be watching the heard response.
        EXPECT_FALSE (processor.heardResponse.isWatched());
    }
    stop = true;
    audio.join();
    processor.releaseResources();
    // Requires over 100 played blocks, so the zero counts below cover real audio-thread work.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (heapCalls.load(), 0);
    // Blocking calls are asserted only where the support code reports that it can count them.
    if (veltmoor::test::countsBlockingCalls())
    {
        EXPECT_EQ (blockingCalls.load(), 0);
    }
}
} // namespace
