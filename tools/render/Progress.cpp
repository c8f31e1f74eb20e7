/*
 * Keeps one status line per file at the bottom of a terminal and rewrites them in place with ANSI
 * escape sequences. print() erases that block, writes its message and draws the block again below
 * it. The drawn count ties these steps together, and one mutex guards it, the maps and the stream
 * writes.
 */
#include "render/Progress.h"

#include <cmath>

namespace brask
{
ProgressBoard::ProgressBoard (juce::OutputStream& stream, bool isLive) : err (stream), live (isLive) {}

void ProgressBoard::show (int file, const juce::String& name, const juce::String& stage, double fraction)
{
    if (! live)
        return;
    const int filled = juce::jlimit (0, 30, (int) (fraction * 30.0));
    const std::scoped_lock l (lock);
    // The time left in this pass, from the pace so far.
    const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    auto& started = stages[file];
    if (started.first != stage)
        started = { stage, now };
    juce::String left;
    if (fraction >= 0.02 && fraction < 1.0)
    {
        // At 25% after 10 s this gives 10 * 0.75 / 0.25 = 30, shown as 0:30.
        const int s = (int) std::ceil ((now - started.second) * (1.0 - fraction) / fraction);
        left = " " + juce::String (s / 60) + ":" + juce::String (s % 60).paddedLeft ('0', 2) + " left";
    }
    const auto text = name.substring (0, 30).paddedRight (' ', 31) + stage.paddedRight (' ', 22) + "["
                    + juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", 30 - filled) + "] "
                    + juce::String ((int) (fraction * 100.0)).paddedLeft (' ', 3) + "%" + left;
    lines[file] = text;
    redraw();
}

void ProgressBoard::remove (int file)
{
    const std::scoped_lock l (lock);
    stages.erase (file);
    if (lines.erase (file) > 0 && live)
        redraw();
}

void ProgressBoard::print (const juce::String& message)
{
    const std::scoped_lock l (lock);
    if (live && drawn > 0)
        err << "\x1b[" << drawn << "F\x1b[J";
    drawn = 0;
    err << message.trimEnd() << "\n";
    if (live)
        redraw();
    err.flush();
}

// The caller must hold the lock, which cannot be taken twice by one thread.
void ProgressBoard::redraw()
{
    if (drawn > 0)
        err << "\x1b[" << drawn << "F";
    for (const auto& [file, text] : lines)
        err << "\x1b[2K" << text << "\n";
    // Fewer lines than last time leave old ones below the cursor, and this erases them.
    if ((int) lines.size() < drawn)
        err << "\x1b[J";
    drawn = (int) lines.size();
    err.flush();
}
} // namespace brask
