#include "ProcessorFixture.h"

#include <cstdlib>
#include <vector>

// Every heap allocation of this test program passes through here, so a test can count what one
// thread allocates or frees while it is armed. operator new, juce::HeapBlock and the standard
// containers all end in malloc and free.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void __libc_free (void*);
}

namespace
{
thread_local bool countingHeap = false;
thread_local int heapCalls = 0;

void noteHeapCall()
{
    if (countingHeap)
        ++heapCalls;
}
} // namespace

extern "C"
{
    void* malloc (std::size_t size)
    {
        noteHeapCall();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteHeapCall();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        noteHeapCall();
        return __libc_realloc (pointer, size);
    }

    void free (void* pointer)
    {
        if (pointer != nullptr)
            noteHeapCall();
        __libc_free (pointer);
    }
}

namespace
{
using veltmoor::test::set;

// Heap calls made by this thread while the function runs.
template <typename Function>
int heapCallsDuring (Function&& function)
{
    heapCalls = 0;
    countingHeap = true;
    function();
    countingHeap = false;
    return heapCalls;
}

TEST (HeapCounter, SeesAllocationsOfEveryKind)
{
    EXPECT_GT (heapCallsDuring ([] { std::vector<int> v (100); }), 0);
    EXPECT_GT (heapCallsDuring ([] { juce::HeapBlock<float> block (100); }), 0);
    EXPECT_GT (heapCallsDuring ([] { juce::String text ("long enough to need the heap, surely"); }), 0);
    EXPECT_EQ (heapCallsDuring ([] {}), 0);
}

struct AudioThread : ::testing::Test
{
    VeltmoorProcessor processor;
    veltmoor::test::TempoPlayHead host;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        processor.setPlayHead (&host);
        processor.prepareToPlay (48000.0, 512);
        buffer.clear();
    }

    void TearDown() override
    {
        processor.releaseResources();
        processor.setPlayHead (nullptr);
    }

    int heapCallsOfBlock (int samples = 512)
    {
        buffer.setSize (buffer.getNumChannels(), samples, false, false, true);
        return heapCallsDuring ([this] { processor.processBlock (buffer, midi); });
    }
};

TEST_F (AudioThread, ProcessingAllocatesNothingAfterPreparation)
{
    // The first block synchronises navigation and asks for a render.
    EXPECT_EQ (heapCallsOfBlock(), 0);

    // Every kind of per-block work: a new request, navigation writes, a random jump, a tempo.
    const std::pair<const char*, float> moves[] { { "scene", 102 },           { "category", 2 },
                                                  { "categoryposition", 40 }, { "randomspace", 1 },
                                                  { "distance", 0.9f },       { "stereoinput", 0 },
                                                  { "modelversion", 1 },      { "scene", 0 } };
    for (const auto& [id, value] : moves)
    {
        set (processor, id, value);
        host.bpm += 7.0;
        EXPECT_EQ (heapCallsOfBlock(), 0) << id;
        EXPECT_EQ (heapCallsOfBlock (64), 0) << id << ", short block";
    }
}

TEST_F (AudioThread, MonoInputAllocatesNothing)
{
    processor.releaseResources();
    auto layout = processor.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (48000.0, 512);

    buffer.setSample (0, 10, 0.5f);
    EXPECT_EQ (heapCallsOfBlock(), 0);
    EXPECT_EQ (buffer.getSample (1, 10), 0.5f);
}

} // namespace
