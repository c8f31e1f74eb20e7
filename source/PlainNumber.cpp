#include "PlainNumber.h"

#include <charconv>

namespace
{
bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

// The length of the plain number at the start of `p`, or 0 when there is none.
size_t numberLength (const char* p)
{
    const char* const start = p;
    if (*p == '+' || *p == '-')
        ++p;
    int digits = 0;
    for (; isDigit (*p); ++p)
        ++digits;
    if (*p == '.')
        for (++p; isDigit (*p); ++p)
            ++digits;
    if (digits == 0)
        return 0;
    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        if (! isDigit (*p))
            return 0;
        while (isDigit (*p))
            ++p;
    }
    return (size_t) (p - start);
}
} // namespace

std::optional<double> plainNumber (const juce::String& text)
{
    const auto trimmed = text.trim(); // keeps the bytes alive while they are read
    const char* p = trimmed.toRawUTF8();
    const auto length = numberLength (p);
    if (length == 0 || p[length] != 0)
        return std::nullopt;
    // The conversion takes no leading plus.
    const char* first = *p == '+' ? p + 1 : p;
    double value = 0.0;
    const auto [end, error] = std::from_chars (first, p + length, value);
    if (error != std::errc() || end != p + length)
        return std::nullopt;
    return value;
}
