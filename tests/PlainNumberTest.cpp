/*
 * Feeds plainNumber a table of texts and checks whether a number comes back and which one; an
 * empty optional in the table marks a text that must be refused.
 */
#include "PlainNumber.h"

#include <gtest/gtest.h>

#include <optional>

// What counts as a number, in saved states, preset files and on the tools' command lines alike.
TEST (PlainNumber, ReadsPlainDecimalsOnly)
{
    // White space around the number, a leading plus and a bare point on either side of the digits
    // are accepted. 1e-310 is kept as a subnormal double, while 1e-999, too small for any double,
    // is refused just as the overflowing 1e999 is.
    const std::pair<const char*, std::optional<double>> cases[] = {
        { "0", 0.0 },          { "24", 24.0 },         { "-0.2000000029802322", -0.2000000029802322 },
        { "+6", 6.0 },         { " 9 ", 9.0 },         { "\t-3\n", -3.0 },
        { ".5", 0.5 },         { "5.", 5.0 },          { "1e1", 10.0 },
        { "2.5E-1", 0.25 },    { "-1e+2", -100.0 },    { "1e-310", 1e-310 },
        { "1-2", {} },         { "1 2", {} },          { "1.2.3", {} },
        { "0x10", {} },        { "nan", {} },          { "NaN", {} },
        { "inf", {} },         { "-infinity", {} },    { "1e999", {} },
        { "-1e999", {} },      { "1e-999", {} },       { "", {} },
        { " ", {} },           { ".", {} },            { "-", {} },
        { "+-5", {} },         { "--5", {} },          { "1e", {} },
        { "e5", {} },          { "5dB", {} },          { "1,5", {} },
        { "\xd9\xa3", {} }, // an Arabic-Indic digit three
    };
    for (const auto& [text, expected] : cases)
    {
        const auto got = plainNumber (juce::String::fromUTF8 (text));
        EXPECT_EQ (got.has_value(), expected.has_value()) << "'" << text << "'";
        if (got && expected)
        {
            EXPECT_EQ (*got, *expected) << "'" << text << "'";
        }
    }
}
