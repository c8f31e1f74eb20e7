#include "PluginProcessor.h"
#include "PlainNumber.h"
#include "PluginEditor.h"
#include "dsp/BlockOps.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
const juce::Identifier uiType { "UI" };
constexpr std::uint32_t stateMagic = 0x21324356;

class Switch : public juce::AudioParameterFloat
{
public:
    Switch (const juce::String& id, const juce::String& displayName, float defaultValue)
        : juce::AudioParameterFloat (juce::ParameterID { id, 1 }, displayName, juce::NormalisableRange<float> (0.0f, 1.0f), defaultValue,
                                     juce::AudioParameterFloatAttributes()
                                         .withStringFromValueFunction ([] (float v, int) { return juce::String (v > 0.5f ? "ON" : "OFF"); })
                                         .withValueFromStringFunction ([] (const juce::String& text)
                                                                       {
                                                                           const auto t = text.trim().toUpperCase();
                                                                           return (t == "ON" || t == "1" || t == "TRUE") ? 1.0f : 0.0f;
                                                                       }))
    {
    }

    int getNumSteps() const override { return 2; }
    bool isDiscrete() const override { return true; }
    bool isBoolean() const override { return true; }
};

std::unique_ptr<Switch> onOff (const juce::String& id, const juce::String& name, bool on)
{
    return std::make_unique<Switch> (id, name, on ? 1.0f : 0.0f);
}

juce::String oneDecimal (float v)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%.1f", static_cast<double> (v));
    return text;
}

juce::String percentText (float v, int)
{
    // nearbyint rounds halves to even in the default rounding mode.
    return juce::String (static_cast<int> (std::nearbyint (v))) + " %";
}

juce::String decibelText (float v, int)
{
    return oneDecimal (v) + " dB";
}

juce::String signedDecibelText (float v, int)
{
    return (v > 0.0f ? "+" : "") + oneDecimal (v) + " dB";
}

std::unique_ptr<juce::AudioParameterFloat> number (const juce::String& id, const juce::String& name,
                                                   float start, float end, float defaultValue,
                                                   juce::String (*text) (float, int))
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                        juce::NormalisableRange<float> (start, end, 0.1f), defaultValue,
                                                        juce::AudioParameterFloatAttributes().withStringFromValueFunction (text));
}

float linearGain (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout BraskClipperProcessor::layout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout l;
    l.add (onOff ("on", "On", true));
    l.add (number ("drive", "Drive", 0.0f, 24.0f, 0.0f, decibelText));
    l.add (number ("shape", "Shape", 0.0f, 100.0f, 0.0f, percentText));
    l.add (number ("detail", "Clarity", 0.0f, 100.0f, 100.0f, percentText));
    l.add (number ("ceiling", "Ceiling", -12.0f, 0.0f, -0.2f, decibelText));
    l.add (onOff ("hardLimit", "Hard Limit", true));
    l.add (number ("input", "Input", -24.0f, 24.0f, 0.0f, signedDecibelText));
    l.add (number ("output", "Output", -24.0f, 24.0f, 0.0f, signedDecibelText));
    l.add (number ("symmetry", "Symmetry", -100.0f, 100.0f, 0.0f, percentText));
    l.add (onOff ("delta", "Delta", false));
    l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "quality", 1 }, "Quality",
                                                         juce::StringArray { "2x", "4x", "8x" }, 1));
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

    onParam = parameters.getRawParameterValue ("on");
    driveParam = parameters.getRawParameterValue ("drive");
    shapeParam = parameters.getRawParameterValue ("shape");
    detailParam = parameters.getRawParameterValue ("detail");
    ceilingParam = parameters.getRawParameterValue ("ceiling");
    hardLimitParam = parameters.getRawParameterValue ("hardLimit");
    inputParam = parameters.getRawParameterValue ("input");
    outputParam = parameters.getRawParameterValue ("output");
    symmetryParam = parameters.getRawParameterValue ("symmetry");
    deltaParam = parameters.getRawParameterValue ("delta");
    qualityParam = parameters.getRawParameterValue ("quality");
}

BraskClipperProcessor::~BraskClipperProcessor()
{
    aliveFlag->store (false);
    uiState.removeListener (this);
}

const juce::String BraskClipperProcessor::getName() const { return "Brask Clipper"; }
void BraskClipperProcessor::releaseResources() {}
double BraskClipperProcessor::getTailLengthSeconds() const { return 0.0; }
bool BraskClipperProcessor::acceptsMidi() const { return false; }
bool BraskClipperProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* BraskClipperProcessor::createEditor() { return new BraskClipperEditor (face()); }
bool BraskClipperProcessor::hasEditor() const { return true; }
int BraskClipperProcessor::getNumPrograms() { return 1; }
int BraskClipperProcessor::getCurrentProgram() { return 0; }
void BraskClipperProcessor::setCurrentProgram (int) {}
// VST3 validators reject a program without a name.
const juce::String BraskClipperProcessor::getProgramName (int) { return "Brask Clipper"; }
void BraskClipperProcessor::changeProgramName (int, const juce::String&) {}

bool BraskClipperProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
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
int BraskClipperProcessor::factorFromQuality() const noexcept
{
    const float q = qualityParam->load (std::memory_order_relaxed);
    return q < 0.5f ? 2 : (q < 1.5f ? 4 : 8);
}

kx::ClipParams BraskClipperProcessor::record (int factor) const noexcept
{
    kx::ClipParams p;
    p.on = onParam->load (std::memory_order_relaxed) > 0.5f ? 1 : 0;
    p.shape = shapeParam->load (std::memory_order_relaxed);
    p.drive = driveParam->load (std::memory_order_relaxed);
    p.ceiling = ceilingParam->load (std::memory_order_relaxed);
    p.detail = detailParam->load (std::memory_order_relaxed) / 100.0f;
    p.hardLimit = hardLimitParam->load (std::memory_order_relaxed) > 0.5f;
    p.symmetry = symmetryParam->load (std::memory_order_relaxed) / 100.0f;
    p.delta = deltaParam->load (std::memory_order_relaxed) > 0.5f;
    p.oversampling = factor;
    return p;
}

float BraskClipperProcessor::CachedGain::operator() (float newDb) noexcept
{
    if (! (newDb == db))
    {
        db = newDb;
        linear = linearGain (db);
    }
    return linear;
}

int BraskClipperProcessor::alignmentFor (int factor) const noexcept
{
    const int engineLatency = kx::SpectralClipper::osLat[kx::SpectralClipper::factorIndex (factor)] + engine.getLookahead();
    return juce::jlimit (0, maxAlignment, latency - engineLatency);
}

void BraskClipperProcessor::prepareToPlay (double sampleRate, int)
{
    currentFactor = factorFromQuality();
    engine.prepare (sampleRate);

    // Every quality runs at the latency of the slowest one.
    latency = engine.getLookahead() + kx::SpectralClipper::osLat[2];
    setLatencySamples (latency);

    dryDelay.prepare (latency);
    dryDelay.setDelay (latency);
    levelDelay.prepare (latency);
    levelDelay.setDelay (latency);
    alignDelay.prepare (maxAlignment);
    alignDelay.setDelay (alignmentFor (currentFactor));
    bypassFade.prepare (sampleRate);
    history.prepare (sampleRate);
    stampPeriod = std::max (1, static_cast<int> (sampleRate * stampSeconds));
    prepared = true;

    reset();
}

void BraskClipperProcessor::reset()
{
    const juce::ScopedLock lock (getCallbackLock());

    const bool bypassed = lastBypass;
    auto rec = record (currentFactor);
    if (bypassed)
        rec.on = 0;

    engine.clear (rec);

    bypassFade.reset (bypassed);
    firstBlock = true;
    samplesSinceStamp = stampPeriod;

    dryDelay.reset();
    alignDelay.reset();
    levelDelay.reset();
    history.reset();
    meters.clearPeakHold();

    // The engine's rate is the host's once prepared.
    const double sr = engine.getSampleRate() > 0.0 ? engine.getSampleRate() : 44100.0;
    for (auto* g : { &inputGain, &outputGain })
        g->reset (sr, gainRampSeconds);
    inputGain.setCurrentAndTargetValue (linearGain (inputParam->load()));
    outputGain.setCurrentAndTargetValue (linearGain (outputParam->load()));
}

kx::ClipParams BraskClipperProcessor::updateEngine (bool bypass) noexcept
{
    const int factor = factorFromQuality();
    const bool factorChanged = factor != currentFactor;
    currentFactor = factor;

    auto rec = record (factor);
    if (bypass && bypassFade.current() >= 1.0f)
        rec.on = 0; // fully bypassed: let the clipper settle into its cheap off state

    if (factorChanged)
    {
        // Restart at once at the new quality, the output realigned to the common latency.
        engine.clear (rec);
        alignDelay.setDelay (alignmentFor (factor));
        alignDelay.reset();
    }
    else
    {
        engine.set (rec);
    }
    return rec;
}

float BraskClipperProcessor::bypassTarget (bool bypass) const noexcept
{
    // Coming out of bypass waits until the clipper has faded back in.
    return (bypass || (bypassFade.current() > 0.0f && engine.isSwitchingOn())) ? 1.0f : 0.0f;
}

void BraskClipperProcessor::run (juce::AudioBuffer<float>& buffer, bool bypass)
{
    juce::ScopedNoDenormals noDenormals;

    if (! prepared)
        return;

    lastBypass = bypass;
    if (firstBlock)
    {
        firstBlock = false;
        bypassFade.reset (bypass);
    }

    const auto rec = updateEngine (bypass);
    const float fadeTarget = bypassTarget (bypass);
    inputGain.setTargetValue (inputLinear (inputParam->load (std::memory_order_relaxed)));
    outputGain.setTargetValue (outputLinear (outputParam->load (std::memory_order_relaxed)));

    const int numChannels = std::min (buffer.getNumChannels(), 2);
    if (numChannels == 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    // The history shows the input as the clipper sees it: after the drive.
    const float driveDisplay = rec.on == 1 ? std::pow (10.0f, rec.drive / 20.0f) : 1.0f;

    float blockPeak = 0.0f;
    const int numSamples = buffer.getNumSamples();
    for (int start = 0; start < numSamples; start += stretch)
        runStretch (left + start, right != nullptr ? right + start : nullptr, std::min (stretch, numSamples - start),
                    driveDisplay, fadeTarget, blockPeak);

    // The editor only asks whether audio ran in the last half second: the clock is read again
    // after every stampSeconds of audio (and for an empty block, which has no samples to count).
    samplesSinceStamp += numSamples;
    if (numSamples == 0 || samplesSinceStamp >= stampPeriod)
    {
        samplesSinceStamp = 0;
        blockMs = juce::Time::getMillisecondCounter();
    }
    meters.publishBlock (engine.getHeldGrDb(), blockPeak, blockMs);
}

namespace
{
using Gain = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

void nextGains (Gain& g, float* out, int n) noexcept
{
    if (g.isSmoothing())
    {
        for (int k = 0; k < n; ++k)
            out[k] = g.getNextValue();
    }
    else
    {
        std::fill (out, out + n, g.getTargetValue());
    }
}
} // namespace

// One stretch of a block, step by step over all its samples: each step gives exactly what the
// per-sample chain gives for every sample (see the block helpers).
void BraskClipperProcessor::runStretch (float* left, float* right, int count, float driveDisplay, float fadeTarget,
                                        float& blockPeak) noexcept
{
    auto& s = scratch;
    const bool stereo = right != nullptr;
    const bool noBypass = bypassFade.current() == 0.0f && fadeTarget == 0.0f;
    if (stereo && noBypass && engine.isFullyOff() && ! inputGain.isSmoothing() && ! outputGain.isSmoothing())
    {
        runSteadyOff (left, right, count, driveDisplay, blockPeak);
        return;
    }

    // Input: non-finite samples become 0, the rest and the gained input are limited. The raw
    // input and its level go straight into their delay lines, the engine's output into the
    // alignment's; the delayed samples are read from the lines where they are.
    auto& dryL = dryDelay.channel (0);
    auto& dryR = dryDelay.channel (1);
    auto& alignL = alignDelay.channel (0);
    auto& alignR = alignDelay.channel (1);
    nextGains (inputGain, s.gain, count);
    float* rawL = dryL.input (count);
    float* rawR = dryR.input (count);
    kx::block::finiteLimited (left, s.gain, rawL, s.gained[0], count, inputLimit);
    float* wetL = alignL.input (count);
    float* wetR = alignR.input (count);
    if (stereo)
    {
        kx::block::finiteLimited (right, s.gain, rawR, s.gained[1], count, inputLimit);
    }
    else
    {
        std::copy (rawL, rawL + count, rawR);
        std::copy (s.gained[0], s.gained[0] + count, s.gained[1]);
        std::fill (wetR, wetR + count, 0.0f);
    }

    // The engine, then its output brought to the common latency.
    engine.process (s.gained[0], s.gained[1], stereo ? 2 : 1, wetL, wetR, count);
    const float* aligned[2] = { alignL.output (count), alignR.output (count) };

    // The raw input at the same latency, and the bypass mix.
    const float* dry[2] = { dryL.output (count), dryR.output (count) };
    bypassFade.run (fadeTarget, s.mix, count);

    // The level history: input and output levels, faded with the bypass like the sound. With a
    // mix of 0 the fade gives the levels themselves (they are finite and not negative).
    const auto publish = [this] (float in, float out) { meters.pushHistory (in, out); };
    kx::block::absMax (s.gained[0], s.gained[1], driveDisplay, levelDelay.input (count), count);
    const float* inLevelDelayed = levelDelay.output (count);
    kx::block::absMax (aligned[0], stereo ? aligned[1] : nullptr, 1.0f, s.wetLevel, count);
    if (noBypass)
    {
        history.run (inLevelDelayed, s.wetLevel, count, publish);
    }
    else
    {
        kx::block::absMax (dry[0], stereo ? dry[1] : nullptr, 1.0f, s.dryLevel, count);
        kx::block::towards (inLevelDelayed, s.dryLevel, s.mix, s.historyIn, count);
        kx::block::towards (s.wetLevel, s.dryLevel, s.mix, s.historyOut, count);
        history.run (s.historyIn, s.historyOut, count, publish);
    }

    // Output: the gained engine output crossfaded with the dry signal.
    nextGains (outputGain, s.gain, count);
    blockPeak = kx::block::crossfade (aligned[0], s.gain, dry[0], s.mix, left, count, blockPeak);
    if (stereo)
        blockPeak = kx::block::crossfade (aligned[1], s.gain, dry[1], s.mix, right, count, blockPeak);
}

// The same steps for a stereo stretch while the clipper is fully off, nothing is bypassed and
// both gains hold still: no per-sample gains or mixes, input and output each in one pass.
void BraskClipperProcessor::runSteadyOff (float* left, float* right, int count, float driveDisplay, float& blockPeak) noexcept
{
    auto& s = scratch;
    auto& dryL = dryDelay.channel (0);
    auto& dryR = dryDelay.channel (1);
    auto& alignL = alignDelay.channel (0);
    auto& alignR = alignDelay.channel (1);
    kx::block::steadyInput (left, right, inputGain.getTargetValue(), driveDisplay, dryL.input (count), dryR.input (count), s.gained[0],
                            s.gained[1], levelDelay.input (count), count, inputLimit);
    engine.process (s.gained[0], s.gained[1], 2, alignL.input (count), alignR.input (count), count);
    const float* alignedL = alignL.output (count);
    const float* alignedR = alignR.output (count);
    const float* dryOutL = dryL.output (count);
    const float* dryOutR = dryR.output (count);
    const float* inLevelDelayed = levelDelay.output (count);
    blockPeak = kx::block::steadyOutput (alignedL, alignedR, outputGain.getTargetValue(), dryOutL, dryOutR, left, right, s.wetLevel,
                                         count, blockPeak);
    history.run (inLevelDelayed, s.wetLevel, count, [this] (float in, float out) { meters.pushHistory (in, out); });
}

//==============================================================================
void BraskClipperProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    auto oldUi = state.getChildWithName (uiType);
    if (oldUi.isValid())
        state.removeChild (oldUi, nullptr);

    {
        const juce::ScopedLock lock (uiLock);
        state.appendChild (uiSnapshot.createCopy(), nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void BraskClipperProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto readLe32 = [bytes] (int at)
    {
        return static_cast<std::uint32_t> (bytes[at]) | (static_cast<std::uint32_t> (bytes[at + 1]) << 8)
             | (static_cast<std::uint32_t> (bytes[at + 2]) << 16) | (static_cast<std::uint32_t> (bytes[at + 3]) << 24);
    };
    if (readLe32 (0) != stateMagic)
        return;

    // The stored length is untrusted: never read past the block.
    const auto textLength = std::min<std::uint32_t> (readLe32 (4), static_cast<std::uint32_t> (sizeInBytes - 8));
    restoreState (reinterpret_cast<const char*> (bytes + 8), textLength);
}

juce::Result BraskClipperProcessor::restoreState (const char* utf8, size_t length)
{
    length = strnlen (utf8, length);
    if (length > maxStateBytes)
        return juce::Result::fail ("larger than " + juce::String (maxStateBytes / 1024) + " KB");
    // The framework's XML parser can step past the end of malformed UTF-8: refuse it up front.
    if (! juce::CharPointer_UTF8::isValidString (utf8, static_cast<int> (length)))
        return juce::Result::fail ("not UTF-8 text");
    auto xml = juce::XmlDocument::parse (juce::String::fromUTF8 (utf8, static_cast<int> (length)));
    if (xml == nullptr)
        return juce::Result::fail ("not an XML document");
    if (! xml->getTagName().equalsIgnoreCase ("BraskClipper"))
        return juce::Result::fail ("not a BraskClipper document");

    // Saved again under the parameter tree's own type, whatever case the block used.
    xml->setTagName ("BraskClipper");
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return juce::Result::fail ("not a BraskClipper document");

    // Keep every parameter finite and in range: a value that is not a plain finite number leaves
    // the parameter as it is, one outside the range is clamped.
    for (auto child : tree)
    {
        if (! child.hasType ("PARAM") || ! child.hasProperty ("value"))
            continue;
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (parameters.getParameter (child["id"].toString()));
        if (param == nullptr)
            continue;
        const auto& range = param->getNormalisableRange();
        const auto stored = child["value"].toString();
        const auto parsed = plainNumber (stored);
        if (! parsed)
            child.setProperty ("value", parameters.getRawParameterValue (param->paramID)->load(), nullptr);
        else if (*parsed < range.start || *parsed > range.end)
            child.setProperty ("value", juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), *parsed), nullptr);
    }

    auto ui = tree.getChildWithName (uiType);
    if (ui.isValid())
    {
        tree.removeChild (ui, nullptr);
        {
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

    parameters.replaceState (tree);
    return juce::Result::ok();
}

juce::ValueTree BraskClipperProcessor::uiSnapshotCopy() const
{
    const juce::ScopedLock lock (uiLock);
    return uiSnapshot.createCopy();
}

void BraskClipperProcessor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    auto copy = uiState.createCopy();
    const juce::ScopedLock lock (uiLock);
    uiSnapshot = copy;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BraskClipperProcessor();
}
