/*
 * Turns a saved document into parameter values in two steps: parse checks the text and gives a
 * tree, and read matches that tree's direct children against the parameter table. Neither one sets
 * a parameter. A fault in one child becomes a note and the reading goes on, while a fault in the
 * document as a whole refuses it.
 */
#include "SavedParams.h"

#include "PlainNumber.h"

#include <algorithm>

namespace savedParams
{
Reading read (const juce::ValueTree& root)
{
    Reading r;
    std::array<int, params::count> matches {};
    for (const auto& child : root)
    {
        if (! child.hasProperty ("id"))
            continue;
        const auto id = child["id"].toString();
        const auto index = params::indexOf (id.toStdString());
        if (! index)
        {
            r.notes.addIfNotAlreadyThere ("'" + id + "' is not a parameter: ignored");
            continue;
        }
        // Counted before the value is looked at, so a first child with a missing or unreadable
        // value still uses up the id: a good duplicate after it is skipped.
        if (matches[(size_t) *index]++ > 0)
            continue;

        auto& e = r.entries[(size_t) *index];
        const auto& param = params::table[(size_t) *index];
        if (! child.hasProperty ("value"))
        {
            e.found = Found::noValue;
            r.notes.add (id + " has no value: left as it was");
            continue;
        }
        const auto stored = child["value"].toString();
        const auto v = plainNumber (stored);
        if (! v)
        {
            e.found = Found::notNumber;
            r.notes.add (id + " '" + stored + "' is not a number: left as it was");
            continue;
        }
        // Limited and compared as doubles, before the narrowing to float, so that rounding alone
        // never sets `clamped`. With a range of 0 to 10, a stored 12.5 gives 10 and true.
        const double limited = std::clamp (*v, (double) param.start, (double) param.end);
        e.found = Found::value;
        e.plain = (float) limited;
        e.clamped = limited != *v;
        if (e.clamped)
            r.notes.add (id + " " + stored.trim() + " is out of range: set to " + juce::String (limited));
    }
    // Waits until all children are counted, so an id given three times yields one note with the
    // total.
    for (int i = 0; i < params::count; ++i)
        if (matches[(size_t) i] > 1)
            r.notes.add (juce::String (params::table[(size_t) i].id) + " is given " + juce::String (matches[(size_t) i])
                         + " times: the first counts");
    return r;
}

std::optional<juce::ValueTree> parse (const juce::String& text, const char* rootTag, juce::String* why)
{
    // Writes `why` only on refusal: after a successful parse the caller's string is unchanged.
    const auto fail = [why] (const char* reason) -> std::optional<juce::ValueTree>
    {
        if (why != nullptr)
            *why = reason;
        return std::nullopt;
    };
    // The framework's XML parser can step past the end of malformed UTF-8.
    if (! juce::CharPointer_UTF8::isValidString (text.toRawUTF8(), (int) text.getNumBytesAsUTF8()))
        return fail ("not UTF-8 text");
    const auto xml = juce::XmlDocument::parse (text);
    if (xml == nullptr)
        return fail ("not an XML document");
    if (rootTag != nullptr)
    {
        if (! xml->getTagName().equalsIgnoreCase (rootTag))
        {
            if (why != nullptr)
                *why = "not a " + juce::String (rootTag) + " document";
            return std::nullopt;
        }
        // Kept under the tag's own spelling, whatever case the document used.
        xml->setTagName (rootTag);
    }
    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return fail ("not an XML document");
    return tree;
}
} // namespace savedParams
