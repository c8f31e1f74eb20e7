/*
 * Turns the settings' option texts into the values a frame draws with, and finds parameters by id
 * with a linear search. An option text that matches no named case falls to the last branch of its
 * chain.
 */
#include "screen/Frame.h"

namespace screen
{
int crtModeOf (const juce::String& crt, bool eco)
{
    if (eco)
        return 2;
    return crt == "OFF" ? 2 : (crt == "LIGHT" ? 1 : 0);
}

Settings Settings::from (const std::array<juce::String, numRows>& values)
{
    Settings s;
    s.values = values;
    const auto& pal = values[rowOf::pal];
    s.palette = pal == "AMBER" ? 3 : (pal == "PHOSPHOR" ? 2 : (pal == "DARK" ? 1 : 0));
    // Text that does not start with a number reads as 0 and becomes 1; "7" becomes 4.
    s.scale = juce::jlimit (1, 4, values[rowOf::d].getIntValue());
    s.eco = values[rowOf::eco] == "ON";
    s.crtMode = crtModeOf (values[rowOf::crt], s.eco);
    const auto& head = values[rowOf::head];
    s.head = head == "2D" ? Head::flat : (head == "PIXEL" ? Head::pixel : Head::hd);
    s.fps60 = values[rowOf::fps] == "60";
    return s;
}

const ParamValue& ParamValues::operator[] (const char* id) const noexcept
{
    static const ParamValue none;
    for (const auto& [key, value] : values)
        if (key == id)
            return value;
    return none;
}

ParamValue& ParamValues::set (const char* id)
{
    for (auto& [key, value] : values)
        if (key == id)
            return value;
    // Growing the vector can move its entries, so references from earlier calls may dangle after
    // this.
    return values.emplace_back (id, ParamValue {}).second;
}

Head headOf (const Settings& s, bool failed)
{
    return s.eco || failed ? Head::flat : s.head;
}
} // namespace screen
