/*
 * Turns finished render outcomes into text: aligned tables and messages for people, JSON for
 * scripts. A failure text, when there is one, outranks the target result, and a file's row or
 * object then leaves out the figures. The JSON helpers build fragments whose member lines are
 * already indented, and the callers join them with commas, so nesting depends on each caller
 * passing the right padding. One function here also runs a file's work and turns its exceptions
 * into the failure text that the formatters read later.
 */
#include "render/Report.h"

#include "common/CommandLine.h"
#include "render/Options.h"

#include <cmath>

namespace brask
{
namespace
{
// One decimal and the unit, as in "-14.0 LUFS". A value that is not finite, NaN included, prints
// as "-inf", so the text columns always hold something readable.
juce::String figure (double v, const char* unit)
{
    return (std::isfinite (v) ? juce::String (v, 1) : juce::String ("-inf")) + " " + unit;
}

// The PLR row: a true peak of -1.0 dBTP at -14.0 LUFS gives 13.0 LU. When both are minus infinity
// the difference is NaN, which figure() prints as "-inf".
double peakToLoudness (const Loudness& l)
{
    return l.truePeakDbtp - l.integratedLufs;
}

juce::String number (double v, int decimals)
{
    // JSON has no way to write infinity or NaN, so scripts get null where the text tables say
    // "-inf".
    if (! std::isfinite (v))
        return "null";
    // Never "-0.00".
    const double scale = std::pow (10.0, decimals);
    const double rounded = std::round (v * scale) / scale;
    // With two decimals, -0.004 rounds to -0.0, which compares equal to 0.0 and is replaced by the
    // positive zero.
    return juce::String (rounded == 0.0 ? 0.0 : rounded, decimals);
}

// On and off, and the quality, as the options take them; numbers as they are.
juce::String settingText (const juce::String& id, float v)
{
    // The stored value is an index: 0, 1 and 2 give "2x", "4x" and "8x". Clamping keeps a value
    // outside that range from shifting by a negative or larger amount.
    if (id == "quality")
        return "\"" + juce::String (2 << juce::jlimit (0, 2, (int) std::lround (v))) + "x\"";
    // Switches are stored as floats, on from 0.5 upwards.
    if (id == "on" || id == "delta" || id == "hardLimit")
        return v >= 0.5f ? "\"on\"" : "\"off\"";
    return number (v, 3);
}

// Every parameter under its option's name, as the option takes it; the true-peak stage is a state
// of --hard-limit (off, on, tp).
juce::String settingsObject (const std::vector<std::pair<juce::String, float>>& settings, const juce::String& pad)
{
    // Looked for in a pass of its own, because the hardLimit line depends on it and the two
    // settings may come in either order.
    bool truePeak = false;
    for (const auto& [id, v] : settings)
        truePeak = truePeak || (id == "truePeak" && v >= 0.5f);
    // truePeak gets no line of its own. When it is on, hardLimit reads "tp" whatever its own value
    // is.
    juce::StringArray lines;
    for (const auto& [id, v] : settings)
        if (id != "truePeak")
            lines.add (pad + "  \"" + optionFor (id) + "\": " + (id == "hardLimit" && truePeak ? juce::String ("\"tp\"") : settingText (id, v)));
    // The opening brace has no padding because it follows its key on the same line; only the
    // members and the closing brace are indented.
    return "{\n" + lines.joinIntoString (",\n") + "\n" + pad + "}";
}

juce::String loudnessObject (const Loudness& l, const juce::String& pad)
{
    // The JSON keys come out in this order, and every value goes through number(), so an
    // unmeasurable one becomes null rather than breaking the object.
    const std::pair<const char*, double> rows[] = {
        { "integratedLufs", l.integratedLufs },     { "loudnessRangeLu", l.loudnessRangeLu },
        { "shortTermMaxLufs", l.shortTermMaxLufs }, { "truePeakDbtp", l.truePeakDbtp },
        { "truePeak4xDbtp", l.truePeak4xDbtp },     { "samplePeakDbfs", l.samplePeakDbfs },
    };
    juce::StringArray lines;
    for (const auto& [key, v] : rows)
        lines.add (pad + "  \"" + key + "\": " + number (v, 2));
    return "{\n" + lines.joinIntoString (",\n") + "\n" + pad + "}";
}
} // namespace

juce::String summary (const Rendered& r)
{
    const auto& in = r.figures.input;
    const auto& out = r.figures.output;
    struct Row
    {
        const char* name;
        double a, b;
        const char* unit;
    };
    const Row rows[] = {
        { "integrated", in.integratedLufs, out.integratedLufs, "LUFS" },
        { "loudness range", in.loudnessRangeLu, out.loudnessRangeLu, "LU" },
        { "short-term max", in.shortTermMaxLufs, out.shortTermMaxLufs, "LUFS" },
        { "true peak", in.truePeakDbtp, out.truePeakDbtp, "dBTP" },
        { "sample peak", in.samplePeakDbfs, out.samplePeakDbfs, "dBFS" },
        { "PLR", peakToLoudness (in), peakToLoudness (out), "LU" },
    };
    juce::String s;
    // The label column is 16 wide and each figure column 12, the same widths as in the rows below;
    // the empty string fills the space over the labels.
    s << juce::String().paddedRight (' ', 16) << juce::String ("input").paddedLeft (' ', 12) << juce::String ("output").paddedLeft (' ', 12) << "\n";
    for (const auto& row : rows)
        s << juce::String (row.name).paddedRight (' ', 16) << figure (row.a, row.unit).paddedLeft (' ', 12)
          << figure (row.b, row.unit).paddedLeft (' ', 12) << "\n";
    s << "max gain reduction " << juce::String (r.figures.maxGainReductionDb, 1) << " dB\n";
    // The line appears only when a ceiling was recorded; a ceiling without a recorded reduction
    // shows 0.00 dB.
    if (r.figures.truePeakCeilingDbtp)
        s << "true-peak ceiling " << juce::String (*r.figures.truePeakCeilingDbtp, 1) << " dBTP, largest reduction "
          << juce::String (r.figures.truePeakReductionDb.value_or (0.0), 2) << " dB\n";
    if (r.note.isNotEmpty())
        s << r.note << "\n";
    return s;
}

// `indent` is the number of spaces before the object's own braces, so the result can stand alone
// (0) or sit inside an array (2 in a batch, 4 in an album).
juce::String json (const Rendered& r, int indent)
{
    const auto pad = juce::String::repeatedString (" ", indent);
    juce::StringArray members;
    // JSON::toString adds the quotes and escapes the text, which paths containing quotes or
    // backslashes need. Without a given name, the full path of the file stands in.
    members.add (pad + "  \"file\": " + juce::JSON::toString (r.input.isNotEmpty() ? r.input : r.in.getFullPathName()));
    // The failure is tested first because `reached` starts out true and a render that throws
    // leaves it so; the other order would report a failed file as "ok".
    const auto status = r.failure.isNotEmpty() ? "failed" : (r.reached ? "ok" : "target-missed");
    members.add (pad + "  \"status\": \"" + status + "\"");
    // The note counts as a reason only when the target was missed. For a file that reached it the
    // reason is null, even if a note exists.
    const auto reason = r.failure.isNotEmpty() ? r.failure : (r.reached ? juce::String() : r.note);
    members.add (pad + "  \"reason\": " + (reason.isNotEmpty() ? juce::JSON::toString (reason) : juce::String ("null")));
    members.add (pad + "  \"outputFile\": " + (r.failure.isNotEmpty() ? juce::String ("null") : juce::JSON::toString (r.out)));
    if (r.targetLufs)
    {
        members.add (pad + "  \"targetLufs\": " + number (*r.targetLufs, 2));
        members.add (pad + "  \"targetReached\": " + juce::String (r.failure.isEmpty() && r.reached ? "true" : "false"));
    }
    // A failed file's object ends here, so a reader has to look at "status" before expecting
    // "bits", "input", "output" or the keys after them.
    if (r.failure.isNotEmpty())
        return pad + "{\n" + members.joinIntoString (",\n") + "\n" + pad + "}";

    members.add (pad + "  \"bits\": " + juce::String (r.figures.bits));
    // The nested object gets two more spaces, so that its closing brace lines up with this key.
    members.add (pad + "  \"input\": " + loudnessObject (r.figures.input, pad + "  "));
    members.add (pad + "  \"output\": " + loudnessObject (r.figures.output, pad + "  "));
    members.add (pad + "  \"settings\": " + settingsObject (r.figures.settings, pad + "  "));
    members.add (pad + "  \"clippedSamples\": " + juce::String (r.figures.clippedSamples));
    members.add (pad + "  \"maxGainReductionDb\": " + number (r.figures.maxGainReductionDb, 2));
    members.add (pad + "  \"latencySamples\": " + juce::String (r.figures.latencySamples));
    const auto optional = [] (const std::optional<double>& v) { return v ? number (*v, 2) : juce::String ("null"); };
    members.add (pad + "  \"truePeakCeilingDbtp\": " + optional (r.figures.truePeakCeilingDbtp));
    members.add (pad + "  \"truePeakReductionDb\": " + optional (r.figures.truePeakReductionDb));
    if (r.targetLufs)
        members.add (pad + "  \"passes\": " + juce::String (r.passes));
    return pad + "{\n" + members.joinIntoString (",\n") + "\n" + pad + "}";
}

juce::String clippingWarning (const Rendered& r)
{
    const auto n = r.figures.clippedSamples;
    return "clipped " + juce::String (n) + (n == 1 ? " sample" : " samples") + " at " + juce::String (r.figures.bits)
           + " bits: lower --output or use --bits 32";
}

// The widths 28, 15, 9, 10 and 10 have to match those in tableRow() and albumRow(), or the columns
// drift apart.
juce::String tableHead()
{
    return juce::String ("file").paddedRight (' ', 28) + juce::String ("status").paddedRight (' ', 15) + juce::String ("in LUFS").paddedLeft (' ', 9)
           + juce::String ("out LUFS").paddedLeft (' ', 10) + juce::String ("out dBTP").paddedLeft (' ', 10) + "  output\n";
}

juce::String tableRow (const Rendered& r)
{
    const auto cell = [] (double v, int width) { return (std::isfinite (v) ? juce::String (v, 1) : juce::String ("-inf")).paddedLeft (' ', width); };
    // The "-" of standard input is not a path, so it is not passed through juce::File; other names
    // are cut to their last part.
    const auto name = r.input == "-" ? juce::String ("-") : juce::File (r.input.isNotEmpty() ? r.input : r.in.getFullPathName()).getFileName();
    // 27 and a space make the head's 28. Padding never shortens, so a longer name pushes its row
    // to the right but stays separated from the status.
    auto line = name.paddedRight (' ', 27) + " ";
    // Only the first line of a failure is shown, which keeps the table at one row a file; the JSON
    // carries the whole text.
    if (r.failure.isNotEmpty())
        return line + juce::String ("failed").paddedRight (' ', 15) + r.failure.upToFirstOccurrenceOf ("\n", false, false) + "\n";
    return line + juce::String (r.reached ? "ok" : "target-missed").paddedRight (' ', 15) + cell (r.figures.input.integratedLufs, 9)
           + cell (r.figures.output.integratedLufs, 10) + cell (r.figures.output.truePeakDbtp, 10) + "  " + r.out + "\n";
}
namespace
{
// The same order of tests as for a single file: a failure wins over a missed target.
juce::String albumStatus (const AlbumRendered& a)
{
    return a.failure.isNotEmpty() ? "failed" : (a.reached ? "ok" : "target-missed");
}
} // namespace

// Unlike a failed file, a failed album still gets its figures and settings. The album's members
// are written at a fixed depth, and each track's object comes from json() at indent 4 to fit the
// array.
juce::String albumJson (const AlbumRendered& a)
{
    const juce::String pad ("  ");
    juce::StringArray members;
    members.add (pad + "  \"status\": \"" + albumStatus (a) + "\"");
    const auto reason = a.failure.isNotEmpty() ? a.failure : (a.reached ? juce::String() : a.note);
    members.add (pad + "  \"reason\": " + (reason.isNotEmpty() ? juce::JSON::toString (reason) : juce::String ("null")));
    members.add (pad + "  \"tracks\": " + juce::String ((int) a.tracks.size()));
    if (a.targetLufs)
    {
        members.add (pad + "  \"targetLufs\": " + number (*a.targetLufs, 2));
        members.add (pad + "  \"targetReached\": " + juce::String (a.failure.isEmpty() && a.reached ? "true" : "false"));
        members.add (pad + "  \"passes\": " + juce::String (a.passes));
    }
    members.add (pad + "  \"input\": " + loudnessObject (a.input, pad + "  "));
    members.add (pad + "  \"output\": " + loudnessObject (a.output, pad + "  "));
    members.add (pad + "  \"settings\": " + settingsObject (a.settings, pad + "  "));
    members.add (pad + "  \"truePeakCeilingDbtp\": " + (a.truePeakCeilingDbtp ? number (*a.truePeakCeilingDbtp, 2) : juce::String ("null")));

    juce::StringArray tracks;
    for (const auto& r : a.tracks)
        tracks.add (json (r, 4));
    return "{\n  \"album\": {\n" + members.joinIntoString (",\n") + "\n  },\n  \"tracks\": [\n" + tracks.joinIntoString (",\n") + "\n  ]\n}";
}

// Laid out like tableRow() so that it can close the same table, with the number of tracks and the
// output's loudness range in the place of the output name.
juce::String albumRow (const AlbumRendered& a)
{
    const auto cell = [] (double v, int width) { return (std::isfinite (v) ? juce::String (v, 1) : juce::String ("-inf")).paddedLeft (' ', width); };
    return juce::String ("album").paddedRight (' ', 27) + " " + albumStatus (a).paddedRight (' ', 15) + cell (a.input.integratedLufs, 9)
           + cell (a.output.integratedLufs, 10) + cell (a.output.truePeakDbtp, 10) + "  " + juce::String ((int) a.tracks.size()) + " tracks, range "
           + figure (a.output.loudnessRangeLu, "LU") + "\n";
}

juce::String albumSummary (const AlbumRendered& a)
{
    juce::String s;
    s << "album: " << figure (a.input.integratedLufs, "LUFS") << " -> " << figure (a.output.integratedLufs, "LUFS") << " integrated, range "
      << figure (a.input.loudnessRangeLu, "LU") << " -> " << figure (a.output.loudnessRangeLu, "LU") << ", largest true peak "
      << figure (a.input.truePeakDbtp, "dBTP") << " -> " << figure (a.output.truePeakDbtp, "dBTP") << "\n";
    if (a.note.isNotEmpty())
        s << "album: " << a.note << "\n";
    return s;
}
// The target's note and the clipping warning are added after semicolons, and only when there is
// something to say.
juce::String oneLine (const juce::String& name, const Rendered& r)
{
    const auto db = [] (double v) { return juce::String (v, 1); };
    return name + " -> " + r.out + ": " + db (r.figures.input.integratedLufs) + " -> " + db (r.figures.output.integratedLufs)
           + " LUFS, true peak " + db (r.figures.output.truePeakDbtp) + " dBTP" + (r.note.isNotEmpty() ? "; " + r.note : juce::String())
           + (r.figures.clippedSamples > 0 ? "; " + clippingWarning (r) : juce::String());
}

// Exceptions that are neither a Failure nor a std::exception pass through to the caller. The
// outcome is told by `r.failure` alone: empty means that the work finished.
void renderOrRecord (Rendered& r, int index, const juce::String& name, ProgressBoard& board, const std::function<void()>& work)
{
    try
    {
        work();
    }
    catch (const Failure& f)
    {
        // Trailing line ends are trimmed because the text is put into a table row and a printed
        // line.
        r.failure = f.message.trimEnd();
    }
    catch (const std::exception& e)
    {
        r.failure = e.what();
    }
    if (r.failure.isNotEmpty())
    {
        // The work takes its progress line away only after a successful render, so after a failure
        // it has to be removed here, before the message is printed.
        board.remove (index);
        board.print (name + " failed: " + r.failure);
    }
}
} // namespace brask
