#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstdio>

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

float sanitise (float v) noexcept
{
    if (! std::isfinite (v))
        return 0.0f;
    return v < -1000.0f ? -1000.0f : (v > 1000.0f ? 1000.0f : v);
}

// A plain decimal number, as the framework writes one; anything else is not a parameter value.
bool isPlainNumber (const juce::String& text)
{
    auto p = text.trim().toRawUTF8();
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
    outputPeakHold.exchange (0.0f);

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

    for (int i = 0; i < numSamples; ++i)
    {
        const float gIn = inputGain.getNextValue();
        const float gOut = outputGain.getNextValue();

        const float xL = sanitise (left[i]);
        const float xR = right != nullptr ? sanitise (right[i]) : xL;
        const float gL = sanitise (gIn * xL);
        const float gR = right != nullptr ? sanitise (gIn * xR) : gL;

        dryDelayL[(size_t) dryPos] = xL;
        dryDelayR[(size_t) dryPos] = xR;
        dryPos = dryPos + 1 == dryLen ? 0 : dryPos + 1;
        const float dryL = dryDelayL[(size_t) dryPos];
        const float dryR = dryDelayR[(size_t) dryPos];

        if (bypassMix < bypassTarget)
            bypassMix = std::min (bypassTarget, bypassMix + bypassStep);
        else if (bypassMix > bypassTarget)
            bypassMix = std::max (bypassTarget, bypassMix - bypassStep);

        const float inLevel = std::max (std::abs (gL), std::abs (gR)) * driveDisplay;

        float wetL = 0.0f, wetR = 0.0f;
        if (engine.isFullyOff())
            engine.processOff (gL, gR, numChannels, wetL, wetR);
        else
            engine.processActive (gL, gR, numChannels, wetL, wetR);

        if (alignDelay > 0)
        {
            outAlignL[outAlignPos] = wetL;
            outAlignR[outAlignPos] = wetR;
            const int readPos = (outAlignPos - alignDelay) & 15;
            wetL = outAlignL[readPos];
            wetR = outAlignR[readPos];
            outAlignPos = (outAlignPos + 1) & 15;
        }

        levelDelay[(size_t) levelPos] = inLevel;
        const float inLevelDelayed = levelDelay[(size_t) ((levelPos + 8) % levelLen)];
        levelPos = levelPos + 1 == levelLen ? 0 : levelPos + 1;

        const float dryMax = right != nullptr ? std::max (std::abs (dryL), std::abs (dryR)) : std::abs (dryL);
        const float wetMax = right != nullptr ? std::max (std::abs (wetL), std::abs (wetR)) : std::abs (wetL);
        historyAcc[0] = std::max (historyAcc[0], inLevelDelayed + bypassMix * (dryMax - inLevelDelayed));
        historyAcc[1] = std::max (historyAcc[1], wetMax + bypassMix * (dryMax - wetMax));
        if (++historyCounter >= historyPeriod)
        {
            historyIn[historyPos] = historyAcc[0];
            historyOut[historyPos] = historyAcc[1];
            historyPos = (historyPos + 1) & 511;
            historyCounter = 0;
            historyAcc[0] = historyAcc[1] = 0.0f;
        }

        float outL = dryL, outR = dryR;
        if (bypassMix < 1.0f)
        {
            outL = wetL * gOut + bypassMix * (dryL - wetL * gOut);
            outR = wetR * gOut + bypassMix * (dryR - wetR * gOut);
        }

        left[i] = outL;
        blockPeak = std::max (blockPeak, std::abs (outL));
        if (right != nullptr)
        {
            right[i] = outR;
            blockPeak = std::max (blockPeak, std::abs (outR));
        }
    }

    gainReductionDb.exchange (engine.getHeldGrDb());
    outputPeak.exchange (blockPeak);
    float held = outputPeakHold.load();
    while (blockPeak > held && ! outputPeakHold.compare_exchange_weak (held, blockPeak))
    {
    }
    lastBlockMs.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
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
    const auto textLength = static_cast<int> (std::min<std::uint32_t> (readLe32 (4), static_cast<std::uint32_t> (sizeInBytes - 8)));
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), textLength);
    auto xml = juce::XmlDocument::parse (text);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase ("BraskClipper"))
        return;

    // Saved again under the parameter tree's own type, whatever case the block used.
    xml->setTagName ("BraskClipper");
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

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
        if (! isPlainNumber (stored) || ! std::isfinite (v))
            child.setProperty ("value", parameters.getRawParameterValue (param->paramID)->load(), nullptr);
        else if (v < range.start || v > range.end)
            child.setProperty ("value", juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), v), nullptr);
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
