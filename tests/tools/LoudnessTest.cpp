/*
 * Checks the renderer's loudness and peak figures, and its search for a target loudness, against
 * references that don't come from the renderer. The helpers build signals whose loudness follows
 * from arithmetic, and read figures through libebur128 or FileMeasure. Most tests write a WAV, run
 * the tool with a JSON report, then compare the report, the messages, the exit status and the
 * written file with one another. The last test skips the tool and feeds the same buffers to
 * brask::LoudnessMeter and to libebur128. The order of figureKeys ties report names to the arrays
 * of expected values and tolerances.
 */
#include "FileMeters.h"
#include "render/Loudness.h"

#include <complex>
#include <random>

namespace
{
// In-place radix-2 FFT (inverse when `sign` is +1); the size is a power of two.
void fft (std::vector<std::complex<double>>& x, int sign)
{
    const size_t n = x.size();
    // Bit-reversal permutation: j counts along with i but carries from the top bit down. For n = 8
    // it runs 0, 4, 2, 6, 1, 5, 3, 7.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Each pair comes up twice, once from either side; swapping only when i < j keeps the
        // second visit from undoing the first.
        if (i < j)
            std::swap (x[i], x[j]);
    }
    // Butterflies join transforms of len / 2 into transforms of len. Nothing is divided by n in
    // either direction, so an inverse gives the plain sum of the bins, which pinkNoise counts on
    // for its amplitudes.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, sign * 2.0 * M_PI / (double) len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> z (1.0);
            for (size_t k = 0; k < len / 2; ++k, z *= w)
            {
                // Both values are taken before either slot is overwritten, as the two outputs need
                // the old pair.
                const auto a = x[i + k], b = x[i + k + len / 2] * z;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
}

// The K-weighting filter of ITU-R BS.1770 at 48 kHz, from the coefficients the standard publishes.
double kWeightingPower (double hz)
{
    // The filters below are polynomials in the one-sample delay, so z holds z^-1 and its exponent
    // is negative.
    const auto z = std::polar (1.0, -2.0 * M_PI * hz / 48000.0); // z^-1
    const auto shelf = (1.53512485958697 - 2.69169618940638 * z + 1.19839281085285 * z * z)
                     / (1.0 - 1.69065929318241 * z + 0.73248077421585 * z * z);
    const auto highPass = (1.0 - 2.0 * z + z * z) / (1.0 - 1.99004745483398 * z + 0.99007225036621 * z * z);
    // std::norm is the squared magnitude, so this is a gain in power, to be multiplied with mean
    // squares and not with amplitudes.
    return std::norm (shelf * highPass);
}

// A signal together with the loudness worked out from its spectrum, so a meter can be checked
// without trusting another meter.
struct Pink
{
    juce::AudioBuffer<float> audio;
    double expectedLufs;
};

// Stereo pink noise (equal power per octave from 20 Hz to 20 kHz, independent random phases per
// channel), periodic in 65536 samples so that its K-weighted power follows from its spectrum.
Pink pinkNoise (double seconds)
{
    // A power of two, as fft needs. Bins lie 48000 / 65536, about 0.73 Hz, apart, so the band from
    // 20 Hz to 20 kHz takes k = 28 to 27306.
    constexpr int n = 65536;
    // The fixed seed makes the same noise on every run. Both channels draw from this one generator
    // in turn, which gives them different phases.
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> phase (0.0, 2.0 * M_PI);
    Pink p { juce::AudioBuffer<float> (2, (int) (seconds * 48000.0)), 0.0 };
    double weighted = 0.0;
    for (int ch = 0; ch < 2; ++ch)
    {
        std::vector<std::complex<double>> x (n);
        double power = 0.0, weightedPower = 0.0;
        for (int k = 1; k < n / 2; ++k)
        {
            const double hz = k * 48000.0 / n;
            if (hz < 20.0 || hz > 20000.0)
                continue;
            // Power per bin goes as 1 / hz. An octave up has twice as many bins at half the power
            // each, so every octave carries the same total.
            const double amplitude = 1.0 / std::sqrt (hz);
            // Half the amplitude goes in bin k and its conjugate in bin n - k. Their sum is a real
            // cosine of the full amplitude, with a mean square of amplitude² / 2, the term added
            // to power below.
            x[(size_t) k] = std::polar (amplitude / 2.0, phase (rng));
            x[(size_t) (n - k)] = std::conj (x[(size_t) k]);
            power += amplitude * amplitude / 2.0;
            weightedPower += amplitude * amplitude / 2.0 * kWeightingPower (hz);
        }
        fft (x, +1);
        // Dividing by the square root of the power brings the channel to an RMS of 1, and
        // 10^(-20/20) = 0.1 then sets the level. The same gain, squared, has to scale the weighted
        // power.
        const double gain = std::pow (10.0, -20.0 / 20.0) / std::sqrt (power); // -20 dBFS RMS
        // Each component has whole cycles in n samples, so wrapping the index repeats the noise
        // without a seam. Twenty seconds are 960000 samples, about 14.6 periods.
        for (int i = 0; i < p.audio.getNumSamples(); ++i)
            p.audio.setSample (ch, i, (float) (gain * x[(size_t) (i % n)].real()));
        weighted += weightedPower * gain * gain;
    }
    // BS.1770's sum for left and right, each with weight 1. Gating is left out, which suits a
    // signal of steady level.
    p.expectedLufs = -0.691 + 10.0 * std::log10 (weighted);
    return p;
}

// The integrated loudness of a file, measured here independently of the renderer.
double integratedLufs (const juce::File& f)
{
    return FileMeasure (f).integratedLufs();
}

// Puts b after a. The channel count comes from a, so b needs at least as many.
juce::AudioBuffer<float> joined (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> r (a.getNumChannels(), a.getNumSamples() + b.getNumSamples());
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        r.copyFrom (ch, 0, a, ch, 0, a.getNumSamples());
        r.copyFrom (ch, a.getNumSamples(), b, ch, 0, b.getNumSamples());
    }
    return r;
}

// Loudness in LUFS and range in LU, in the order both meters' helpers fill them.
struct Figures
{
    double integrated, range, shortTermMax;
};

// libebur128 without its histogram (exact gating), the short-term loudness read every 100 ms.
Figures libebur128Figures (const juce::AudioBuffer<float>& audio, double rate)
{
    const int channels = audio.getNumChannels();
    // The LRA mode brings the short-term mode with it, which ebur128_loudness_shortterm needs.
    auto* st = ebur128_init ((unsigned) channels, (unsigned long) rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    // A tenth of a second rounded to the nearest sample: 4410 at 44.1 kHz, 4800 at 48 kHz.
    const int step = (int) ((std::lround (rate) + 5) / 10);
    std::vector<float> frames ((size_t) (step * channels));
    double shortTermMax = -HUGE_VAL;
    // Only whole steps are fed, so a tail shorter than 100 ms is left out here, while ourFigures
    // feeds its last short block too.
    for (int at = 0; at + step <= audio.getNumSamples(); at += step)
    {
        for (int i = 0; i < step; ++i)
            for (int ch = 0; ch < channels; ++ch)
                frames[(size_t) (i * channels + ch)] = audio.getSample (ch, at + i);
        ebur128_add_frames_float (st, frames.data(), (size_t) step);
        double v = -HUGE_VAL;
        ebur128_loudness_shortterm (st, &v);
        shortTermMax = std::max (shortTermMax, v);
    }
    Figures f { 0.0, 0.0, shortTermMax };
    ebur128_loudness_global (st, &f.integrated);
    ebur128_loudness_range (st, &f.range);
    ebur128_destroy (&st);
    return f;
}

Figures ourFigures (const juce::AudioBuffer<float>& audio, double rate, int block)
{
    brask::LoudnessMeter meter (audio.getNumChannels(), rate, true);
    for (int at = 0; at < audio.getNumSamples(); at += block)
    {
        // First and last channel: left and right for stereo, the same channel twice for mono, so
        // both rows point to real samples.
        const float* rows[2] = { audio.getReadPointer (0, at), audio.getReadPointer (audio.getNumChannels() - 1, at) };
        // The last block may be short: 1440000 samples in blocks of 777 end with one of 219.
        meter.add (rows, std::min (block, audio.getNumSamples() - at));
    }
    const auto r = meter.result();
    return { r.integratedLufs, r.loudnessRangeLu, r.shortTermMaxLufs };
}

const char* const figureKeys[] = { "integratedLufs", "loudnessRangeLu", "shortTermMaxLufs", "truePeakDbtp", "samplePeakDbfs" };
} // namespace

// Signals whose figures the loudness standards define (EBU Tech 3341 and 3342 tolerances: 0.1 LU
// for loudness, +0.2/-0.4 dB for true peak, 1 LU for loudness range).
TEST_F (RenderTool, MeasuresTheFiguresTheStandardPrescribes)
{
    const auto pink = pinkNoise (20.0);
    // NaN marks a figure this signal gives no expected value for; the loop skips its bounds but
    // still compares input with output.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double integrated, range, shortTermMax, truePeak, samplePeak;
    };
    juce::AudioBuffer<float> silence (2, 48000 * 5);
    silence.clear();
    // A stereo sine peaking at -20 dBFS has a mean square of 0.005 per channel, 0.01 in both,
    // which is -20 dB. The K-weighting's gain near 1 kHz cancels the -0.691 offset, so it reads
    // -20 LUFS.
    const Case cases[] = {
        { "sine", sine (2, 20.0, 1000.0, -20.0), -20.0, 0.0, -20.0, -20.0, -20.0 },
        { "pink", pink.audio, pink.expectedLufs, nan, nan, nan, nan },
        { "steps", joined (sine (2, 20.0, 1000.0, -20.0), sine (2, 20.0, 1000.0, -30.0)), nan, 10.0, -20.0, -20.0, -20.0 },
    };
    for (const auto& c : cases)
    {
        const auto src = write (juce::String (c.name) + ".wav", c.audio, 48000.0);
        const auto report = dir.getChildFile ("report.json");
        juce::String msg;
        ASSERT_EQ (run ({ src.getFullPathName(), dir.getChildFile ("out.wav").getFullPathName(), "--on", "off", "--report", report.getFullPathName() }, &msg), 0) << msg;
        const auto json = juce::JSON::parse (report);
        const auto in = json["input"];
        const auto out = json["output"];
        const double expected[] = { c.integrated, c.range, c.shortTermMax, c.truePeak, c.samplePeak };
        // Index for index with figureKeys and expected. A true peak due at -20 may read from -20.4
        // to -19.8.
        const double below[] = { 0.1, 1.0, 0.1, 0.4, 0.01 };
        const double above[] = { 0.1, 1.0, 0.1, 0.2, 0.01 };
        for (int k = 0; k < 5; ++k)
        {
            const double v = in[figureKeys[k]];
            if (! std::isnan (expected[k]))
            {
                EXPECT_GE (v, expected[k] - below[k]) << c.name << " " << figureKeys[k];
                EXPECT_LE (v, expected[k] + above[k]) << c.name << " " << figureKeys[k];
            }
            // Switched off, the plugin passes the signal through unchanged.
            EXPECT_NEAR ((double) out[figureKeys[k]], v, 0.011) << c.name << " " << figureKeys[k];
        }
    }

    // Silence has no loudness and no peak.
    const auto src = write ("silence.wav", silence, 48000.0);
    const auto report = dir.getChildFile ("silence.json");
    ASSERT_EQ (run ({ src.getFullPathName(), dir.getChildFile ("out.wav").getFullPathName(), "--report", report.getFullPathName() }), 0);
    const auto json = juce::JSON::parse (report);
    // A missing key also reads as void, so hasProperty is asked as well: the figure must be there
    // and be null.
    for (const char* side : { "input", "output" })
        for (const char* key : figureKeys)
            EXPECT_TRUE (json[side].getDynamicObject()->hasProperty (key) && json[side][key].isVoid()) << side << " " << key;
    EXPECT_TRUE (json["output"].getDynamicObject()->hasProperty ("truePeak4xDbtp") && json["output"]["truePeak4xDbtp"].isVoid());
}

TEST_F (RenderTool, ReportHoldsEveryFigureAndSetting)
{
    const auto src = write ("in.wav", sine (2, 4.0, 440.0, -3.0), 48000.0);
    const auto report = dir.getChildFile ("r.json");
    ASSERT_EQ (run ({ src.getFullPathName(), dir.getChildFile ("o.wav").getFullPathName(), "--drive", "6", "--quality", "8x",
                      "--report", report.getFullPathName() }), 0);
    juce::var json;
    ASSERT_TRUE (juce::JSON::parse (report.loadFileAsString(), json).wasOk()) << report.loadFileAsString();
    for (const char* side : { "input", "output" })
    {
        // A whole number in the JSON may parse as an integer, so both types pass.
        for (const char* key : figureKeys)
            EXPECT_TRUE (json[side][key].isDouble() || json[side][key].isInt()) << side << " " << key;
        // The standard's 4x reading beside the fine one, which is never under the samples.
        EXPECT_NEAR ((double) json[side]["truePeak4xDbtp"], (double) json[side]["truePeakDbtp"], 1.0) << side;
        EXPECT_GE ((double) json[side]["truePeakDbtp"], (double) json[side]["samplePeakDbfs"]) << side;
    }
    // Named and written as the options take them.
    const std::pair<const char*, double> numbers[] = {
        { "drive", 6 }, { "shape", 0 }, { "clarity", 100 }, { "ceiling", -0.2 }, { "input", 0 }, { "output", 0 }, { "symmetry", 0 },
    };
    // The seven numbers and four words checked here make up the 11, so a setting added to the
    // report fails this test until it is listed.
    EXPECT_EQ (json["settings"].getDynamicObject()->getProperties().size(), 11);
    for (const auto& [key, v] : numbers)
        EXPECT_NEAR ((double) json["settings"][key], v, 1e-3) << key;
    const std::pair<const char*, const char*> words[] = { { "on", "on" }, { "hard-limit", "on" }, { "delta", "off" }, { "quality", "8x" } };
    for (const auto& [key, v] : words)
        EXPECT_EQ (json["settings"][key].toString(), v) << key;
    EXPECT_EQ (json["status"].toString(), "ok");
    EXPECT_EQ (json["outputFile"].toString(), dir.getChildFile ("o.wav").getFullPathName());
    EXPECT_EQ ((int) json["latencySamples"], 126);
    // Without a target the key is absent, unlike the true-peak keys below, which stay in the
    // report as null.
    EXPECT_FALSE (json.getDynamicObject()->hasProperty ("targetLufs"));
    // Without --true-peak there is no ceiling and no limiter.
    for (const char* key : { "truePeakCeilingDbtp", "truePeakReductionDb" })
        EXPECT_TRUE (json.getDynamicObject()->hasProperty (key) && json[key].isVoid()) << key;
    // With no limiter, peaks between samples may pass the -0.2 dB ceiling; the bound leaves them
    // 0.7 dB.
    EXPECT_LT ((double) json["output"]["truePeakDbtp"], 0.5);
    EXPECT_GT ((double) json["output"]["integratedLufs"], (double) json["input"]["integratedLufs"]);
}

TEST_F (RenderTool, TargetLoudnessIsFoundByTheDrive)
{
    const auto demo = juce::File (BRASK_DEMO_WAV);
    for (const double target : { -12.0, -9.0 })
    {
        const auto out = dir.getChildFile ("master.wav");
        const auto report = dir.getChildFile ("master.json");
        juce::String msg;
        ASSERT_EQ (run ({ demo.getFullPathName(), out.getFullPathName(), "--target-lufs", juce::String (target), "--shape", "40",
                          "--report", report.getFullPathName() }, &msg), 0) << msg;
        // Measured from the written file, so a wrong figure in the report cannot make this pass.
        EXPECT_NEAR (integratedLufs (out), target, 0.1) << msg;
        const auto json = juce::JSON::parse (report);
        EXPECT_EQ ((double) json["targetLufs"], target);
        EXPECT_GE ((int) json["passes"], 2);
        EXPECT_LE ((int) json["passes"], 8) << msg;
        EXPECT_TRUE (msg.contains ("reaches the target")) << msg;
    }
}

TEST_F (RenderTool, UnreachableTargetRendersAtTheNearestEndAndSaysSo)
{
    const auto demo = juce::File (BRASK_DEMO_WAV);
    const auto out = dir.getChildFile ("master.wav");
    const auto report = dir.getChildFile ("master.json");
    juce::String msg;
    // With peaks held at -12 dB, even a stereo square wave totals about -9 dB, and the weighting
    // adds some 4 dB at most, so -3 LUFS is out of reach. Status 2 marks a missed target; the file
    // is written all the same.
    EXPECT_EQ (run ({ demo.getFullPathName(), out.getFullPathName(), "--ceiling", "-12", "--target-lufs", "-3",
                      "--report", report.getFullPathName() }, &msg), 2);
    EXPECT_TRUE (msg.contains ("target -3.0 LUFS cannot be reached: at drive 24.0 dB")) << msg;
    EXPECT_TRUE (msg.contains ("LU short")) << msg;
    const auto json = juce::JSON::parse (report);
    EXPECT_EQ ((double) json["settings"]["drive"], 24.0);
    // The report says why, as standard error does.
    EXPECT_EQ (json["status"].toString(), "target-missed");
    EXPECT_TRUE (json["reason"].toString().contains ("target -3.0 LUFS cannot be reached: at drive 24.0 dB")) << json["reason"].toString();
    EXPECT_LT (integratedLufs (out), -6.0);
}

// A target under the input's loudness is reached with the drive at 0 and the output gain lowered,
// after the clipper: the file is the drive-0 render made quieter.
TEST_F (RenderTool, TargetUnderTheInputsLoudnessLowersTheOutput)
{
    const auto demo = juce::File (BRASK_DEMO_WAV).getFullPathName();
    const auto out = dir.getChildFile ("quiet.wav");
    const auto report = dir.getChildFile ("quiet.json");
    juce::String msg;
    // The search replaces the given drive of 3, which the settings then report as 0. At 32 bits no
    // word-length error enters the sample comparison below.
    ASSERT_EQ (run ({ demo, out.getFullPathName(), "--target-lufs", "-14", "--drive", "3", "--bits", "32", "--report", report.getFullPathName() }, &msg), 0) << msg;
    EXPECT_NEAR (integratedLufs (out), -14.0, 0.1) << msg;
    const auto settings = juce::JSON::parse (report)["settings"];
    EXPECT_EQ ((double) settings["drive"], 0.0);
    const double gain = settings["output"];
    EXPECT_LT (gain, -1.0);
    EXPECT_TRUE (msg.contains ("drive 0.0 dB and output " + juce::String (gain, 1) + " dB reach the target of -14.0 LUFS")) << msg;

    const auto plain = dir.getChildFile ("plain.wav");
    ASSERT_EQ (run ({ demo, plain.getFullPathName(), "--bits", "32" }), 0);
    const auto a = read (out), b = read (plain);
    // The output gain in dB as a linear factor: -6 dB gives about 0.5. If the gain acted before
    // the clipper, the two renders would differ by more than this factor wherever it clips.
    const float scale = std::pow (10.0f, (float) gain / 20.0f);
    float worst = 0.0f;
    for (int i = 0; i < b.getNumSamples(); ++i)
        worst = std::max (worst, std::abs (a.getSample (0, i) - scale * b.getSample (0, i)));
    EXPECT_LT (worst, 1e-4f);
}

// An input too quiet to measure (under the -70 LUFS gate) and one too short (under 0.4 s) are
// treated alike: rendered as given, with the reason and exit status 2, not driven blindly.
TEST_F (RenderTool, InputsTooQuietOrTooShortToMeasureAreLeftAsGiven)
{
    juce::AudioBuffer<float> noise (2, 96000);
    juce::Random random (7);
    // Uniform noise peaking at -89 dBFS has an RMS near -94 dBFS per channel, far under the -70
    // LUFS gate.
    const float level = std::pow (10.0f, -89.0f / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
    for (const auto& in : { write ("noise.wav", noise, 48000.0), write ("short.wav", sine (2, 0.1, 440.0, -6.0), 48000.0) })
    {
        const auto report = dir.getChildFile ("r.json");
        juce::String msg;
        EXPECT_EQ (run ({ in.getFullPathName(), dir.getChildFile ("o.wav").getFullPathName(), "--target-lufs", "-14", "--report",
                          report.getFullPathName() }, &msg), 2) << in.getFileName();
        EXPECT_TRUE (msg.contains ("the input is too quiet or too short to measure its loudness")) << msg;
        const auto json = juce::JSON::parse (report);
        EXPECT_EQ ((double) json["settings"]["drive"], 0.0) << in.getFileName();
        EXPECT_EQ (json["status"].toString(), "target-missed");
        EXPECT_FALSE ((bool) json["targetReached"]);
        EXPECT_EQ ((int) json["passes"], 2) << in.getFileName();
    }
}

// Our K-weighting and gating against libebur128's on programmes with level changes, at three rates,
// mono and stereo.
TEST (LoudnessMeter, AgreesWithLibebur128)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
    };
    auto pink = pinkNoise (30.0).audio;
    // Swells of 12 dB over the half minute.
    for (int i = 0; i < pink.getNumSamples(); ++i)
        pink.applyGain (i, 1, (float) std::pow (10.0, (6.0 * std::sin (i / 48000.0 * 0.7) - 6.0) / 20.0));
    auto demo = RenderTool::read (juce::File (BRASK_DEMO_WAV));
    juce::AudioBuffer<float> loop (2, demo.getNumSamples() * 4);
    loop.clear();
    for (int k = 0; k < 4; ++k)
        for (int ch = 0; ch < 2; ++ch)
            loop.addFrom (ch, k * demo.getNumSamples(), demo, ch, 0, demo.getNumSamples(), (float) std::pow (10.0, -3.0 * k / 20.0));
    juce::AudioBuffer<float> bursts (1, 96000 * 12);
    std::mt19937 rng (2);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    // At 96 kHz, 48000 samples are half a second: half a second of noise, then a full second 26 dB
    // lower. That is low enough for the quiet stretches to fall under the relative gate of the
    // integrated loudness.
    for (int i = 0; i < bursts.getNumSamples(); ++i)
        bursts.setSample (0, i, (i / 48000) % 3 == 0 ? noise (rng) : 0.05f * noise (rng));
    const Case cases[] = {
        { "pink noise in swells", pink, 48000.0 },
        { "steps", joined (RenderTool::sine (2, 12.0, 1000.0, -20.0), RenderTool::sine (2, 12.0, 1000.0, -30.0)), 48000.0 },
        { "the demo, four times, 3 dB quieter each", loop, 44100.0 },
        { "mono noise bursts at 96 kHz", bursts, 96000.0 },
    };
    for (const auto& c : cases)
    {
        const auto reference = libebur128Figures (c.audio, c.rate);
        // Neither size divides a 100 ms step at these rates, so blocks straddle the steps, and the
        // figures must not depend on how the audio is cut up.
        for (int block : { 512, 777 })
        {
            const auto ours = ourFigures (c.audio, c.rate, block);
            EXPECT_NEAR (ours.integrated, reference.integrated, 0.01) << c.name;
            EXPECT_NEAR (ours.range, reference.range, 0.05) << c.name;
            EXPECT_NEAR (ours.shortTermMax, reference.shortTermMax, 0.01) << c.name;
            if (block == 512)
                std::printf ("[ figures  ] %-40s integrated %.3f (libebur128 %.3f) LUFS, range %.3f (%.3f) LU, short-term max %.3f (%.3f) LUFS\n",
                             c.name, ours.integrated, reference.integrated, ours.range, reference.range, ours.shortTermMax, reference.shortTermMax);
        }
    }
}
