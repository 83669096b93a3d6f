#include "PluginProcessor.h"

#include "catalogue/Scenes.h"
#include "ParameterIds.h"
#include "ParameterListEditor.h"
#include "convolution/PartitionedConvolution.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// The parameters the audio thread writes back, in the order of writeBackPending.
constexpr std::array<const char*, 4> kWrittenBack { veltmoor::ids::scene, veltmoor::ids::category,
                                                    veltmoor::ids::categoryposition, veltmoor::ids::randomspace };
} // namespace

VeltmoorProcessor::VeltmoorProcessor()
    : VeltmoorProcessor (SteppedRendering { [] { return std::make_unique<vmr::PartitionedConvolution>(); },
                                            vmr::renderRequest, nullptr, vmr::RenderPool::shared() })
{
}

VeltmoorProcessor::VeltmoorProcessor (SteppedRendering stepped)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      liveScene (std::make_shared<std::atomic<int>> (0)),
      liveSize (std::make_shared<std::atomic<float>> (1.0f)),
      liveDecay (std::make_shared<std::atomic<float>> (1.0f)),
      liveTempo (std::make_shared<std::atomic<float>> (120.0f)),
      parameters (*this, nullptr, "VELTMOOR", createLayout()),
      steppedPause (std::move (stepped.pause)),
      renderService (*this, std::move (stepped.makeEngine),
                     stepped.pool != nullptr ? std::move (stepped.pool)
                                             : std::make_shared<vmr::RenderPool> (
                                                 std::move (stepped.renderer), vmr::RenderPool::kSharedBudgetBytes,
                                                 steppedPause != nullptr ? 0 : vmr::RenderPool::defaultThreadCount()))
{
    renderService.reportLoadsTo (heardResponse);
    for (auto* parameter : getParameters())
        if (const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            valueSources.emplace (ranged->paramID.toRawUTF8(),
                                  ValueSource { parameters.getRawParameterValue (ranged->paramID), nullptr });
    for (const auto* id : kWrittenBack)
        valueSources.at (id).writtenBack = parameters.getParameter (id);
    writeBackTimer = std::make_shared<WriteBackTimer> (*this);
    writeBackTimer->startTimer (20);
}

VeltmoorProcessor::~VeltmoorProcessor()
{
    {
        const std::scoped_lock lock (writeBackTimer->ownerLock);
        writeBackTimer->owner = nullptr;
    }
    // A timer is stopped and freed on the thread that runs it; without a message loop the
    // message is dropped and the timer goes with it here.
    if (juce::MessageManager::existsAndIsCurrentThread())
        writeBackTimer->stopTimer();
    else
        juce::MessageManager::callAsync ([timer = writeBackTimer] { timer->stopTimer(); });
    writeBackTimer.reset();

    // A host that destroys the processor before its window leaves the window without parameters.
    if (auto* editor = dynamic_cast<veltmoor::ParameterListEditor*> (getActiveEditor()))
        editor->processorIsGoing();
    stopRenderThread();
}

const juce::String VeltmoorProcessor::getName() const { return "Veltmoor"; }

// A frozen loop rings for as long as it stays frozen. Hosts read the tail when they set the
// plug-in up and are not told when it changes: VST3 has no restart flag for the tail, and the
// framework's wrapper sends kLatencyChanged only for a latency that really changed (ours is 0),
// which would make the host deactivate and prepare the plug-in again anyway.
double VeltmoorProcessor::getTailLengthSeconds() const
{
    return parameterValue (veltmoor::ids::freeze) > 0.5f ? std::numeric_limits<double>::infinity()
                                                         : renderService.tailSeconds();
}

bool VeltmoorProcessor::acceptsMidi() const { return false; }
bool VeltmoorProcessor::producesMidi() const { return false; }
bool VeltmoorProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VeltmoorProcessor::createEditor() { return new veltmoor::ParameterListEditor (*this); }
bool VeltmoorProcessor::hasEditor() const { return true; }

// One program per space; choosing one only moves the scene, navigation follows on the next block.
int VeltmoorProcessor::getNumPrograms() { return vmr::kSceneCount; }
int VeltmoorProcessor::getCurrentProgram() { return static_cast<int> (parameterValue (veltmoor::ids::scene)); }

void VeltmoorProcessor::setCurrentProgram (int index)
{
    if (index >= 0 && index < vmr::kSceneCount)
        setParameterValue (veltmoor::ids::scene, static_cast<float> (index));
}

const juce::String VeltmoorProcessor::getProgramName (int index) { return sceneItemName (index); }

void VeltmoorProcessor::changeProgramName (int, const juce::String&) {}

bool VeltmoorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (input == juce::AudioChannelSet::stereo() || input == juce::AudioChannelSet::mono());
}

veltmoor::LiveValues VeltmoorProcessor::liveValues() const { return { liveScene, liveSize, liveDecay, liveTempo }; }

float VeltmoorProcessor::parameterValue (const char* id) const
{
    const auto known = valueSources.find (id);
    const auto value = known == valueSources.end() ? parameters.getRawParameterValue (id)->load()
                       : known->second.writtenBack != nullptr
                           ? known->second.writtenBack->convertFrom0to1 (known->second.writtenBack->getValue())
                           : known->second.raw->load();
    if (std::isfinite (value))
        return value;
    // A host can still write NaN straight into a parameter; nothing past here ever sees it.
    const auto* parameter = parameters.getParameter (id);
    return parameter->convertFrom0to1 (parameter->getDefaultValue());
}

void VeltmoorProcessor::setParameterValue (const char* id, float plainValue)
{
    if (auto* parameter = parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

void VeltmoorProcessor::writeBack (const char* id, float plainValue)
{
    const auto slot = std::find_if (kWrittenBack.begin(), kWrittenBack.end(),
                                    [id] (const char* written) { return std::string_view (written) == id; });
    jassert (slot != kWrittenBack.end());
    auto* parameter = parameters.getParameter (id);
    // setValue alone, as the framework's own setValueNotifyingHost begins; the listeners,
    // the tree's among them, are left to announceWriteBacks. The tree's raw value is left alone
    // too: its listener stores the value only when it differs from that one.
    static_cast<juce::AudioProcessorParameter*> (parameter)->setValue (parameter->convertTo0to1 (plainValue));
    writeBackPending[static_cast<std::size_t> (slot - kWrittenBack.begin())].store (true);
}

void VeltmoorProcessor::announceWriteBacks()
{
    for (std::size_t i = 0; i < kWrittenBack.size(); ++i)
        if (writeBackPending[i].exchange (false))
        {
            auto* parameter = parameters.getParameter (kWrittenBack[i]);
            parameter->sendValueChangedMessageToListeners (parameter->getValue());
        }
}

void VeltmoorProcessor::tellHost()
{
    announceWriteBacks();
    // Whatever moved the scene (a parameter, navigation, Random space), the program shown moves too.
    if (const auto program = getCurrentProgram(); program != announcedProgram)
    {
        announcedProgram = program;
        updateHostDisplay (ChangeDetails {}.withProgramChanged (true));
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VeltmoorProcessor(); }
