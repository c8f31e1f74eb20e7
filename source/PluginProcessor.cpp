/*
 * Connects the host to the clipping path: it builds the parameters, runs audio blocks, reports
 * latency and saves or restores state. Each block reads the parameters through the pointers in
 * raw, turns them into path settings and publishes the meters; blocks pass untouched until
 * prepareToPlay has prepared the path. The UI state exists twice, as uiState for the message
 * thread and as uiSnapshot under uiLock, which a listener refreshes on each change so that saving
 * need not touch uiState. UI changes that start on other threads are posted to the message thread
 * and dropped once aliveFlag is false.
 */
#include "PluginProcessor.h"
#include "Presets.h"
#include "SavedParams.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
const juce::Identifier uiType { "UI" };
constexpr std::uint32_t stateMagic = 0x21324356;

// A float parameter that presents itself to the host as a two-state switch. Its range has no step,
// so a value such as 0.3 is kept as it is and readers compare with 0.5; params::snap treats
// switches the same way.
class Switch : public juce::AudioParameterFloat
{
public:
    explicit Switch (int index)
        : juce::AudioParameterFloat (juce::ParameterID { params::table[(size_t) index].id, 1 }, params::table[(size_t) index].name,
                                     juce::NormalisableRange<float> (0.0f, 1.0f), params::table[(size_t) index].fallback,
                                     juce::AudioParameterFloatAttributes()
                                         .withStringFromValueFunction ([index] (float v, int) { return juce::String (params::text (index, v)); })
                                         .withValueFromStringFunction ([index] (const juce::String& text)
                                                                       { return params::switchValue (index, text.toStdString()); }))
    {
    }

    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
};

std::unique_ptr<juce::RangedAudioParameter> parameterFor (int index)
{
    const auto& s = params::table[(size_t) index];
    switch (s.kind)
    {
        case params::Kind::onOff:
            return std::make_unique<Switch> (index);
        case params::Kind::choice:
            return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { s.id, 1 }, s.name,
                                                                 juce::StringArray (params::qualityChoices, 3), (int) s.fallback);
        case params::Kind::number:
            break;
    }
    // Only a value-to-text function is given here, so reading typed text is left to the framework.
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { s.id, 1 }, s.name, juce::NormalisableRange<float> (s.start, s.end, s.step),
                                                        s.fallback,
                                                        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
                                                            [index] (float v, int) { return juce::String (params::text (index, v)); }));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout BraskClipperProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    // Table order becomes the host's parameter order.
    for (int i = 0; i < params::count; ++i)
        l.add (parameterFor (i));
    return l;
}

BraskClipperProcessor::BraskClipperProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "BraskClipper", layout()),
      uiState (uiType),
      uiSnapshot (uiType),
      aliveFlag (std::make_shared<std::atomic<bool>> (true))
{
    uiState.addListener (this);
    uiSnapshot = uiState.createCopy();

    // Looked up by id once, so the audio thread does no string search. The pointers stay valid as
    // long as the parameter tree, which is a member.
    for (int i = 0; i < params::count; ++i)
        raw[(size_t) i] = parameters.getRawParameterValue (params::table[(size_t) i].id);
    startTimer (latencyCheckMs);
}

BraskClipperProcessor::~BraskClipperProcessor()
{
    // Posted callbacks hold their own share of the flag, so it outlives the processor and they can
    // still read false and return without touching it.
    aliveFlag->store (false);
    stopTimer();
    uiState.removeListener (this);
}

const juce::String BraskClipperProcessor::getName() const { return "Brask Clipper"; }
void BraskClipperProcessor::releaseResources() {}
double BraskClipperProcessor::getTailLengthSeconds() const { return 0.0; }
bool BraskClipperProcessor::acceptsMidi() const { return false; }
bool BraskClipperProcessor::producesMidi() const { return false; }
// Without a factory there is no editor: this gives null and hasEditor says false.
juce::AudioProcessorEditor* BraskClipperProcessor::createEditor() { return editorFactory ? editorFactory (*this) : nullptr; }
bool BraskClipperProcessor::hasEditor() const { return editorFactory != nullptr; }
// The host's program list is the factory presets.
int BraskClipperProcessor::getNumPrograms() { return presetList::factoryCount(); }
int BraskClipperProcessor::getCurrentProgram() { return program.load(); }

const juce::String BraskClipperProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, presetList::factoryCount()) ? presetList::factoryName (index) : "";
}

// An index outside the factory list changes nothing. The preset loads on the calling thread; off
// the message thread, only its name reaches uiState later.
void BraskClipperProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, presetList::factoryCount()))
        return;
    program = index;

    // Loaded as the editor's list loads it; the page's preset name belongs to the message thread.
    juce::ValueTree loaded (uiType);
    // Presets works on a scratch tree here, so uiState is not touched from a foreign thread; the
    // name is then read from the scratch tree.
    Presets (parameters, loaded).loadPreset (index);
    const auto name = loaded["preset"];
    if (juce::MessageManager::existsAndIsCurrentThread())
        uiState.setProperty ("preset", name, nullptr);
    else
        juce::MessageManager::callAsync ([this, alive = aliveFlag, name]
                                         {
                                             if (alive->load())
                                                 uiState.setProperty ("preset", name, nullptr);
                                         });
}
void BraskClipperProcessor::changeProgramName (int, const juce::String&) {}

bool BraskClipperProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Input and output must match, both mono or both stereo: mono in with stereo out is refused.
    const auto in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet()
        && (in == juce::AudioChannelSet::stereo() || in == juce::AudioChannelSet::mono());
}

void BraskClipperProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    run (buffer, false);
}

void BraskClipperProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    run (buffer, true);
}

//==============================================================================
params::Values BraskClipperProcessor::values() const noexcept
{
    params::Values v {};
    // Each value is loaded on its own, without ordering, so a block that starts while a preset
    // loads may see some old and some new values.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = raw[i]->load (std::memory_order_relaxed);
    return v;
}

// Converts dB to a factor only when the dB value changes, so a resting knob costs one comparison
// per block instead of a power. A NaN equals nothing, so it is worked out again on every call.
float BraskClipperProcessor::CachedGain::operator() (float newDb) noexcept
{
    if (! (newDb == db))
    {
        db = newDb;
        linear = params::linearGain (db);
    }
    return linear;
}

// May rewrite both gain caches, so two threads must not be in here at once; prepareToPlay and
// reset call it with the callback lock held.
kx::PathSettings BraskClipperProcessor::settingsFor (bool bypass) noexcept
{
    const auto v = values();
    return params::settings (v, bypass, inputLinear (v[params::input]), outputLinear (v[params::output]));
}

void BraskClipperProcessor::prepareToPlay (double sampleRate, int)
{
    // Keeps the audio callback out while the path is rebuilt.
    const juce::ScopedLock lock (getCallbackLock());
    path.prepare (sampleRate, settingsFor (false));
    // Both latencies are read after the path is prepared and then stored, so reportLatency can
    // choose between them later without touching the path.
    baseLatency = path.latencyFor (false);
    truePeakLatency = path.latencyFor (true);
    reportLatency();
    stampPeriod = std::max (1, static_cast<int> (sampleRate * stampSeconds));
    // Starting with a full count makes the first block read the clock at once.
    samplesSinceStamp = stampPeriod;
    meters.clearPeakHold();
}

void BraskClipperProcessor::reportLatency()
{
    // The truePeak switch alone decides, with the same 0.5 limit as params::truePeakOn, so the
    // reported latency agrees with the stage the path is asked to run.
    const int wanted = raw[params::truePeak]->load() > 0.5f ? truePeakLatency.load() : baseLatency.load();
    if (wanted != getLatencySamples())
        setLatencySamples (wanted);
}

void BraskClipperProcessor::timerCallback()
{
    // The switch can move at any time, by automation too. The timer notices on the message thread,
    // so the audio callback never has to notify the host. A base latency of 0 reports nothing.
    if (baseLatency.load() > 0)
        reportLatency();
}

// Clears the path and the held peak but leaves the latencies alone, as the sample rate has not
// changed. The next block reads the clock again.
void BraskClipperProcessor::reset()
{
    const juce::ScopedLock lock (getCallbackLock());
    path.reset (settingsFor (false));
    samplesSinceStamp = stampPeriod;
    meters.clearPeakHold();
}

// Serves both host callbacks. A bypassed block still goes through the path, with bypass as one of
// its settings, instead of being skipped.
void BraskClipperProcessor::run (juce::AudioBuffer<float>& buffer, bool bypass)
{
    // The path flushes denormals itself.
    if (! path.prepared())
        return;

    // Channels past the second are left untouched, and mono passes a null right pointer.
    const int numChannels = std::min (buffer.getNumChannels(), 2);
    float* left = numChannels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const int numSamples = buffer.getNumSamples();
    // The path is called even when there are no channels, with both pointers null; only the
    // metering below is skipped then.
    const float blockPeak = path.process (left, right, numSamples, settingsFor (bypass), &historySink);
    if (numChannels == 0)
        return;

    // The editor only asks whether audio ran in the last half second: the clock is read again
    // after every stampSeconds of audio (and for an empty block, which has no samples to count).
    samplesSinceStamp += numSamples;
    // With a period of 4800 samples and blocks of 512, the clock is read on every tenth block:
    // nine blocks make 4608 samples, ten make 5120. The excess is dropped, not carried over.
    if (numSamples == 0 || samplesSinceStamp >= stampPeriod)
    {
        samplesSinceStamp = 0;
        blockMs = juce::Time::getMillisecondCounter();
    }
    // Between clock readings the previous time is published again, so the stamp can lag by about
    // one period.
    meters.publishBlock (path.engine().getHeldGrDb(), blockPeak, blockMs);
}

//==============================================================================
void BraskClipperProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    // Any UI child already in the copied tree is removed first, so the saved state holds exactly
    // one, the current snapshot.
    auto oldUi = state.getChildWithName (uiType);
    if (oldUi.isValid())
        state.removeChild (oldUi, nullptr);

    {
        // The snapshot is read instead of uiState because a host may ask for the state on a thread
        // other than the message thread.
        const juce::ScopedLock lock (uiLock);
        state.appendChild (uiSnapshot.createCopy(), nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void BraskClipperProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The header takes 8 bytes, four for the marker and four for the text length. Anything not
    // longer has no text, and the subtraction below would have nothing left.
    if (data == nullptr || sizeInBytes <= 8)
        return;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // Puts the number together byte by byte, so neither the block's alignment nor the machine's
    // byte order matters: bytes 56 43 32 21 (hex) give 0x21324356.
    const auto readLe32 = [bytes] (int at)
    {
        return static_cast<std::uint32_t> (bytes[at]) | (static_cast<std::uint32_t> (bytes[at + 1]) << 8)
             | (static_cast<std::uint32_t> (bytes[at + 2]) << 16) | (static_cast<std::uint32_t> (bytes[at + 3]) << 24);
    };
    if (readLe32 (0) != stateMagic)
        return;

    // The stored length is untrusted: never read past the block.
    const auto textLength = std::min<std::uint32_t> (readLe32 (4), static_cast<std::uint32_t> (sizeInBytes - 8));
    // The result is dropped, as this host call has no way to return an error; a refused state
    // leaves the current one in place.
    restoreState (reinterpret_cast<const char*> (bytes + 8), textLength);
}

// All the refusals come before the first change, so a failed restore alters neither the parameters
// nor the UI state. It may run on any thread: the parts that belong to the message thread are
// posted there.
juce::Result BraskClipperProcessor::restoreState (const char* utf8, size_t length)
{
    // The text ends at its first zero byte, so a stored terminator or padding counts neither
    // towards the size limit nor as text.
    length = strnlen (utf8, length);
    if (length > maxStateBytes)
        return juce::Result::fail ("larger than " + juce::String (maxStateBytes / 1024) + " KB");
    // The framework's XML parser can step past the end of malformed UTF-8: refuse it up front.
    if (! juce::CharPointer_UTF8::isValidString (utf8, static_cast<int> (length)))
        return juce::Result::fail ("not UTF-8 text");
    juce::String why;
    auto parsed = savedParams::parse (juce::String::fromUTF8 (utf8, static_cast<int> (length)), "BraskClipper", &why);
    if (! parsed)
        return juce::Result::fail (why);
    auto tree = *parsed;

    // Every parameter the state names takes its value, finite and in range; one whose value is
    // not a plain number stays as it is, one the state leaves out goes back to its default.
    const auto reading = savedParams::read (tree);
    // Taken before anything is replaced, to fill in for unreadable values: if drive is at 6 and
    // the state says "abc", 6 is written into the new tree and drive does not move.
    const auto now = values();
    for (int i = 0; i < params::count; ++i)
    {
        const auto& e = reading.entries[(size_t) i];
        if (e.found == savedParams::Found::value || e.found == savedParams::Found::notNumber)
        {
            auto child = tree.getChildWithProperty ("id", params::table[(size_t) i].id);
            child.setProperty ("value", e.found == savedParams::Found::value ? e.plain : now[(size_t) i], nullptr);
        }
    }

    auto ui = tree.getChildWithName (uiType);
    if (ui.isValid())
    {
        // Taken out before replaceState, so the parameter tree does not keep a second UI copy that
        // would go stale. A state without a UI child leaves the present UI state as it is.
        tree.removeChild (ui, nullptr);
        {
            // The snapshot is updated right away, even when uiState must wait for the message
            // thread, so a save straight after a restore already contains the restored UI.
            const juce::ScopedLock lock (uiLock);
            uiSnapshot.copyPropertiesFrom (ui, nullptr);
        }

        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            uiState.copyPropertiesFrom (ui, nullptr);
        }
        else
        {
            juce::MessageManager::callAsync ([this, alive = aliveFlag, props = ui.createCopy()]
                                             {
                                                 if (alive->load())
                                                     uiState.copyPropertiesFrom (props, nullptr);
                                             });
        }
    }

    // Comes last, once every entry in the tree has been corrected, so the parameters never see the
    // raw stored values.
    parameters.replaceState (tree);
    return juce::Result::ok();
}

juce::ValueTree BraskClipperProcessor::uiSnapshotCopy() const
{
    const juce::ScopedLock lock (uiLock);
    // A deep copy made under the lock, so the caller can read it without holding uiLock.
    return uiSnapshot.createCopy();
}

void BraskClipperProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // The copy is made before taking the lock, which then covers only the handover and holds up a
    // saving thread as little as possible.
    auto copy = uiState.createCopy();
    const juce::ScopedLock lock (uiLock);
    uiSnapshot = copy;
}
