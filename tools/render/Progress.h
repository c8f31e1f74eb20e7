#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <mutex>

namespace brask
{
// The progress lines of the files being rendered, one per file, redrawn in place on a terminal;
// finished files' messages scroll above them, and each line tells the time its pass has left.
// Without a terminal only the messages are written.
class ProgressBoard
{
public:
    ProgressBoard (juce::OutputStream& stream, bool live);

    void show (int file, const juce::String& name, const juce::String& stage, double fraction);
    void remove (int file);
    void print (const juce::String& message);

private:
    void redraw();

    std::mutex lock;
    juce::OutputStream& err;
    bool live;
    std::map<int, juce::String> lines;
    std::map<int, std::pair<juce::String, double>> stages; // a file's pass and when it began (s)
    int drawn = 0;
};
} // namespace brask
