/*
 * Builds the tools' parameter options from the parameter table and converts a user's text into a
 * parameter's plain value, by state name, state number or numeric range.
 */
#include "common/Parameters.h"

#include "common/CommandLine.h"

namespace brask
{
namespace
{
// Joins all but the last text with commas: ON, OFF and 4x become "ON, OFF or 4x".
juce::String listed (const juce::StringArray& texts)
{
    if (texts.size() < 2)
        return texts.joinIntoString ("");
    juce::StringArray head (texts);
    head.remove (head.size() - 1);
    return head.joinIntoString (", ") + " or " + texts[texts.size() - 1];
}

std::vector<ParameterOption> optionsOfTheTable()
{
    std::vector<ParameterOption> options;
    for (const auto& param : params::table)
        if (std::string_view (param.id) != "truePeak")
            options.push_back ({ juce::String ("--") + param.option, param.id });
    return options;
}
} // namespace

// Filled during static initialisation, so static initialisers in other source files must not rely
// on it.
const std::vector<ParameterOption> parameterOptions = optionsOfTheTable();

float plainFromText (int index, const juce::String& text, const juce::String& what)
{
    const auto& param = params::table[(size_t) index];
    const auto t = text.trim();
    const auto states = params::stateTexts (index);
    if (! states.empty())
    {
        juce::StringArray names;
        for (size_t k = 0; k < states.size(); ++k)
        {
            const juce::String name (states[k]);
            // Names are tried before numbers. State k lies k steps above the start: with start 0
            // and step 1, the third state is 2.
            if (t.equalsIgnoreCase (name))
                return param.start + param.step * (float) k;
            names.add (name);
        }
        // A state's own number (0 or 1 for a switch, the index of a choice) is accepted too.
        if (const auto n = parseNumber (t))
            for (size_t k = 0; k < states.size(); ++k)
                if ((float) *n == param.start + param.step * (float) k)
                    return (float) *n;
        throw Failure { what + " takes " + listed (names) + ", not '" + text + "'" };
    }
    // numberIn throws its own Failure, already starting with `what`.
    return (float) numberIn (what, t, param.start, param.end);
}
} // namespace brask
