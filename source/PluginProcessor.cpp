#include "PluginProcessor.h"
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

// A plain decimal number, as the framework writes one; anything else is not a parameter value.
bool isPlainNumber (const juce::String& text)
{
    const auto trimmed = text.trim(); // keeps the characters alive while p walks them
    auto p = trimmed.toRawUTF8();
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    while (*p >= '0' && *p <= '9')
        ++p, ++digits;
    if (*p == '.')
        for (++p; *p >= '0' && *p <= '9'; ++p)
            ++digits;
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (! (*p >= '0' && *p <= '9'))
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    return *p == 0;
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
juce::AudioProcessorEditor* BraskClipperProcessor::createEditor() { return new BraskClipperEditor (*this); }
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

void BraskClipperProcessor::clearEngine (const kx::ClipParams& p)
{
    engine.clear (p.oversampling, p.on != 0);
    engine.set (p);
}

void BraskClipperProcessor::prepareToPlay (double sampleRate, int)
{
    currentFactor = factorFromQuality();
    engine.prepare (sampleRate);

    const auto rec = record (currentFactor);
    clearEngine (rec);
    clearEngine (rec);

    latency = engine.getLookahead() + kx::SpectralClipper::osLat[2];
    setLatencySamples (latency);

    levelDelay.assign (static_cast<size_t> (latency + 8), 0.0f);
    dryDelayL.assign (static_cast<size_t> (latency + 1), 0.0f);
    dryDelayR.assign (static_cast<size_t> (latency + 1), 0.0f);

    bypassStep = 1.0f / static_cast<float> (std::max (0.005 * sampleRate, 1.0));
    historyPeriod = std::max (1, static_cast<int> (std::lround (sampleRate * 4.0 / 300.0)));

    reset();
}

void BraskClipperProcessor::reset()
{
    const juce::ScopedLock lock (getCallbackLock());

    const bool bypassed = lastBypass;
    auto rec = record (currentFactor);
    if (bypassed)
        rec.on = 0;

    engine.set (rec);
    clearEngine (rec);

    bypassMix = bypassed ? 1.0f : 0.0f;
    firstBlock = true;

    std::fill (dryDelayL.begin(), dryDelayL.end(), 0.0f);
    std::fill (dryDelayR.begin(), dryDelayR.end(), 0.0f);
    dryPos = 0;
    std::fill (std::begin (outAlignL), std::end (outAlignL), 0.0f);
    std::fill (std::begin (outAlignR), std::end (outAlignR), 0.0f);
    outAlignPos = 0;
    std::fill (levelDelay.begin(), levelDelay.end(), 0.0f);
    levelPos = 0;
    historyCounter = 0;
    historyAcc[0] = historyAcc[1] = 0.0f;
    meters.clearPeakHold();

    const double sr = engine.getSampleRate();
    for (auto* g : { &inputGain, &outputGain })
    {
        if (sr > 0.0)
            g->reset (sr, 0.02);
        else
            g->reset (882);
    }
    inputGain.setCurrentAndTargetValue (linearGain (inputParam->load()));
    outputGain.setCurrentAndTargetValue (linearGain (outputParam->load()));
}

void BraskClipperProcessor::run (juce::AudioBuffer<float>& buffer, bool bypass)
{
    juce::ScopedNoDenormals noDenormals;

    if (levelDelay.empty())
        return;

    lastBypass = bypass;
    const int factor = factorFromQuality();
    const bool factorChanged = factor != currentFactor;
    currentFactor = factor;

    if (firstBlock)
    {
        firstBlock = false;
        bypassMix = bypass ? 1.0f : 0.0f;
    }

    auto rec = record (factor);
    if (bypass && bypassMix >= 1.0f)
        rec.on = 0; // fully bypassed: let the clipper settle into its cheap off state

    if (factorChanged)
    {
        engine.set (rec);
        engine.clear (factor, rec.on != 0);
        std::fill (std::begin (outAlignL), std::end (outAlignL), 0.0f);
        std::fill (std::begin (outAlignR), std::end (outAlignR), 0.0f);
    }
    engine.set (rec);

    // Coming out of bypass waits until the clipper has faded back in.
    const float bypassTarget = (bypass || (bypassMix > 0.0f && engine.isSwitchingOn())) ? 1.0f : 0.0f;

    inputGain.setTargetValue (linearGain (inputParam->load (std::memory_order_relaxed)));
    outputGain.setTargetValue (linearGain (outputParam->load (std::memory_order_relaxed)));

    const int numChannels = std::min (buffer.getNumChannels(), 2);
    if (numChannels == 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const float driveDisplay = rec.on == 1 ? std::pow (10.0f, rec.drive / 20.0f) : 1.0f;
    const int alignDelay = juce::jlimit (0, 15, latency - kx::SpectralClipper::osLat[kx::SpectralClipper::factorIndex (factor)] - engine.getLookahead());
    const int dryLen = latency + 1;
    const int levelLen = latency + 8;

    float blockPeak = 0.0f;
    const int numSamples = buffer.getNumSamples();

    // The engine runs a stretch of the block at once: first the gained inputs of the stretch, then
    // the engine, then each later step of the per-sample chain over the whole stretch, with
    // helpers that give exactly the per-sample expressions. The state lives in locals meanwhile.
    int dryAt = dryPos, levelAt = levelPos, alignAt = outAlignPos, counter = historyCounter;
    float mix = bypassMix, accIn = historyAcc[0], accOut = historyAcc[1];

    // A ring of `size` (> delay) holding the latest samples, used as the per-sample chain uses it:
    // write at pos, read the value `delay` samples older, advance. Here for n samples, x into y.
    const auto ringDelay = [] (float* ring, int size, int& pos, int delay, const float* x, float* y, int n)
    {
        const int fromRing = std::min (n, delay);
        const int r = pos - delay < 0 ? pos - delay + size : pos - delay;
        const int a = std::min (fromRing, size - r);
        std::copy (ring + r, ring + r + a, y);
        std::copy (ring, ring + (fromRing - a), y + a);
        std::copy (x, x + (n - fromRing), y + fromRing);

        const int newest = std::min (n, size);
        const int w = (pos + n - newest) % size;
        const int b = std::min (newest, size - w);
        std::copy (x + n - newest, x + n - newest + b, ring + w);
        std::copy (x + n - newest + b, x + n, ring);
        pos = (pos + n) % size;
    };

    const auto nextGains = [] (juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>& g, float* out, int n)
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
    };

    for (int start = 0; start < numSamples; start += stretch)
    {
        const int count = std::min (stretch, numSamples - start);
        float* rawL = stretchRaw[0];
        float* rawR = stretchRaw[1];
        float* gainedL = stretchIn[0];
        float* gainedR = stretchIn[1];
        float* wetL = stretchWet[0];
        float* wetR = stretchWet[1];
        float* dryL = stretchDry[0];
        float* dryR = stretchDry[1];
        float* gains = stretchGain;

        // Non-finite input becomes 0, the rest is limited to -1000 .. 1000; then the same for the
        // gained input.
        nextGains (inputGain, gains, count);
        kx::block::finiteLimited (left + start, gains, rawL, gainedL, count, 1000.0f);
        if (right != nullptr)
        {
            kx::block::finiteLimited (right + start, gains, rawR, gainedR, count, 1000.0f);
        }
        else
        {
            std::copy (rawL, rawL + count, rawR);
            std::copy (gainedL, gainedL + count, gainedR);
            std::fill (wetR, wetR + count, 0.0f);
        }

        engine.process (gainedL, gainedR, numChannels, wetL, wetR, count);

        nextGains (outputGain, gains, count);

        // The raw input delayed by the latency, for host bypass.
        int at = dryAt;
        ringDelay (dryDelayL.data(), dryLen, at, dryLen - 1, rawL, dryL, count);
        ringDelay (dryDelayR.data(), dryLen, dryAt, dryLen - 1, rawR, dryR, count);

        float* mixes = stretchMix;
        if (mix == bypassTarget)
        {
            std::fill (mixes, mixes + count, mix);
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                if (mix < bypassTarget)
                    mix = std::min (bypassTarget, mix + bypassStep);
                else if (mix > bypassTarget)
                    mix = std::max (bypassTarget, mix - bypassStep);
                mixes[k] = mix;
            }
        }

        // The input level delayed by the latency, for the history.
        float* inLevels = stretchLevel[0];
        float* inLevelsDelayed = stretchLevel[1];
        kx::block::absMax (gainedL, gainedR, driveDisplay, inLevels, count);
        ringDelay (levelDelay.data(), levelLen, levelAt, levelLen - 8, inLevels, inLevelsDelayed, count);

        if (alignDelay > 0)
        {
            float* alignedL = stretchRaw[0];
            float* alignedR = stretchRaw[1];
            at = alignAt;
            ringDelay (outAlignL, 16, at, alignDelay, wetL, alignedL, count);
            ringDelay (outAlignR, 16, alignAt, alignDelay, wetR, alignedR, count);
            wetL = alignedL;
            wetR = alignedR;
        }

        // The history: its levels, then their maxima per history period.
        float* dryMax = stretchMax[0];
        float* wetMax = stretchMax[1];
        kx::block::absMax (dryL, right != nullptr ? dryR : nullptr, 1.0f, dryMax, count);
        kx::block::absMax (wetL, right != nullptr ? wetR : nullptr, 1.0f, wetMax, count);
        float* levelIn = stretchHistory[0];
        float* levelOut = stretchHistory[1];
        kx::block::towards (inLevelsDelayed, dryMax, mixes, levelIn, count);
        kx::block::towards (wetMax, dryMax, mixes, levelOut, count);
        for (int k = 0; k < count;)
        {
            const int n = std::max (1, std::min (count - k, historyPeriod - counter));
            accIn = kx::block::maxOf (accIn, levelIn + k, n);
            accOut = kx::block::maxOf (accOut, levelOut + k, n);
            k += n;
            counter += n;
            if (counter >= historyPeriod)
            {
                meters.pushHistory (accIn, accOut);
                counter = 0;
                accIn = accOut = 0.0f;
            }
        }

        blockPeak = kx::block::crossfade (wetL, gains, dryL, mixes, left + start, count, blockPeak);
        if (right != nullptr)
            blockPeak = kx::block::crossfade (wetR, gains, dryR, mixes, right + start, count, blockPeak);
    }

    dryPos = dryAt;
    levelPos = levelAt;
    outAlignPos = alignAt;
    historyCounter = counter;
    bypassMix = mix;
    historyAcc[0] = accIn;
    historyAcc[1] = accOut;

    meters.publishBlock (engine.getHeldGrDb(), blockPeak, juce::Time::getMillisecondCounter());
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

juce::Result BraskClipperProcessor::restoreState (const char* utf8, size_t length, juce::StringArray* notes)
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
        const double v = stored.getDoubleValue();
        const auto current = parameters.getRawParameterValue (param->paramID)->load();
        if (! isPlainNumber (stored) || ! std::isfinite (v))
        {
            child.setProperty ("value", current, nullptr);
            if (notes != nullptr)
                notes->add (param->paramID + " '" + stored + "' is not a number: kept " + juce::String (current));
        }
        else if (v < range.start || v > range.end)
        {
            const auto limited = juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), v);
            child.setProperty ("value", limited, nullptr);
            if (notes != nullptr)
                notes->add (param->paramID + " " + stored + " is out of range: set to " + juce::String (limited));
        }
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
