/*
 * Saves processor state to binary blocks, loads intact, damaged and foreign blocks back, and
 * checks what becomes of the parameters and UI settings. Helpers build a block from XML text or
 * from a processor, and tests then edit its bytes before handing it to setStateInformation. A
 * block is a four-byte magic, a four-byte little-endian text length, the XML text and a closing
 * zero byte, hence the offsets 4, 8 and 9 used throughout. A load on another thread changes the UI
 * tree once the message loop runs, so the last two tests depend on when they pump it.
 */
#include "PluginProcessor.h"
#include "common/MessageLoop.h"
#include "common/ProcessorParameters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

namespace
{
using brask::setPlain;

// The text must be well-formed XML, because parseXML gives null for anything else and the result
// is dereferenced here. Broken blocks are therefore made by editing the bytes afterwards.
juce::MemoryBlock blockFor (const juce::String& xml)
{
    juce::MemoryBlock b;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), b);
    return b;
}

juce::MemoryBlock saved (BraskClipperProcessor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// Shifting the value out byte by byte gives the same layout on any host and needs no alignment:
// 0x21324356 is stored as 56 43 32 21. Four writable bytes must exist at the address.
void writeLe32 (void* at, uint32_t v)
{
    auto* b = static_cast<uint8_t*> (at);
    for (int i = 0; i < 4; ++i)
        b[i] = (uint8_t) (v >> (8 * i));
}

// Reads the plain value, in the parameter's own units rather than 0 to 1. The id must name an
// existing parameter, since the pointer looked up is dereferenced directly.
float value (BraskClipperProcessor& p, const char* id)
{
    return p.parameterTree().getRawParameterValue (id)->load();
}

// Runs the message loop until everything posted before this call has run.
void runPostedCalls()
{
    ASSERT_TRUE (brask::runPostedCalls());
}

// A failed ASSERT returns from this helper alone, so a caller that loops has to ask for fatal
// failures itself. The cast relies on every parameter of the processor being a
// RangedAudioParameter.
void expectAllInRange (BraskClipperProcessor& p)
{
    for (auto* ap : p.getParameters())
    {
        auto* r = static_cast<juce::RangedAudioParameter*> (ap);
        const float v = value (p, r->paramID.toRawUTF8());
        ASSERT_TRUE (std::isfinite (v)) << r->paramID;
        ASSERT_GE (v, r->getNormalisableRange().start) << r->paramID;
        ASSERT_LE (v, r->getNormalisableRange().end) << r->paramID;
    }
}

// Values come in the processor's parameter order, so the vectors of two processors, or of one
// before and after a load, can be compared index by index.
std::vector<float> allValues (BraskClipperProcessor& p)
{
    std::vector<float> v;
    for (auto* ap : p.getParameters())
        v.push_back (value (p, static_cast<juce::RangedAudioParameter*> (ap)->paramID.toRawUTF8()));
    return v;
}
} // namespace

TEST (State, RoundTripKeepsParametersAndUiWithOneUiChildLast)
{
    BraskClipperProcessor a;
    setPlain (a, "drive", 7.3f);
    setPlain (a, "symmetry", -40.0f);
    setPlain (a, "quality", 2.0f);
    setPlain (a, "on", 0.0f);
    a.uiTree().setProperty ("w", 1200, nullptr);
    a.uiTree().setProperty ("crt", "OFF", nullptr);

    const auto block = saved (a);
    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    // The length field counts the text alone: the block's size less 8 header bytes and the closing
    // zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);

    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "BraskClipper");
    EXPECT_EQ (xml->getNumChildElements(), 13);
    // Index 12 is the last of the 13 children, so the UI element follows all the others.
    EXPECT_EQ (xml->getChildElement (12)->getTagName(), "UI");

    BraskClipperProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    // The comparison is exact, so a value such as 7.3 must come back from its text as the
    // identical float.
    EXPECT_EQ (allValues (a), allValues (b));
    EXPECT_TRUE (b.uiTree().isEquivalentTo (a.uiTree()));

    // Saving what was loaded gives the same block: still one "UI" child.
    const auto again = saved (b);
    EXPECT_EQ (again, block);
}

TEST (State, RootTagCaseIsIgnoredAndMissingUiKeysAreRemoved)
{
    BraskClipperProcessor p;
    // The block loaded below has no "d", so this key must vanish: loading replaces the UI
    // properties instead of merging them.
    p.uiTree().setProperty ("d", "2", nullptr);
    p.uiTree().setProperty ("w", 800, nullptr);

    // The two temporary blocks hold the same text and so have the same size, and both live until
    // the call returns, which keeps the data pointer valid during the load.
    p.setStateInformation (blockFor ("<braskclipper><PARAM id=\"drive\" value=\"3.0\"/><UI w=\"1000\"/></braskclipper>").getData(),
                           (int) blockFor ("<braskclipper><PARAM id=\"drive\" value=\"3.0\"/><UI w=\"1000\"/></braskclipper>").getSize());
    EXPECT_FLOAT_EQ (value (p, "drive"), 3.0f);
    EXPECT_EQ ((int) p.uiTree()["w"], 1000);
    EXPECT_FALSE (p.uiTree().hasProperty ("d"));
    {
        EXPECT_TRUE (p.uiSnapshotCopy().isEquivalentTo (p.uiTree()));
    }

    // Saved again under the proper root tag.
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved (p).getData(), (int) saved (p).getSize());
    EXPECT_EQ (xml->getTagName(), "BraskClipper");

    // Without a "UI" child the UI settings stay as they are.
    const auto noUi = blockFor ("<BraskClipper><PARAM id=\"drive\" value=\"5.0\"/></BraskClipper>");
    // The change of drive to 5 proves that the block was accepted, so the width of 1000 was kept
    // by a real load and not by a rejected one.
    p.setStateInformation (noUi.getData(), (int) noUi.getSize());
    EXPECT_FLOAT_EQ (value (p, "drive"), 5.0f);
    EXPECT_EQ ((int) p.uiTree()["w"], 1000);
}

TEST (State, UnreadableBlocksChangeNothing)
{
    BraskClipperProcessor p;
    setPlain (p, "drive", 4.0f);
    p.uiTree().setProperty ("w", 700, nullptr);
    const auto good = saved (p);
    const auto before = allValues (p);

    std::vector<juce::MemoryBlock> bad;
    // These prefixes hold at most the 8 header bytes, and so no text at all.
    for (int n = 0; n <= 8; ++n)
        bad.emplace_back (good.getData(), (size_t) n);
    {
        auto b = good;
        static_cast<char*> (b.getData())[0] = 0x57;
        bad.push_back (b);
    }
    {
        // Truncated text: the length field claims more than the block holds.
        bad.emplace_back (good.getData(), good.getSize() / 2);
    }
    // Readable XML under a foreign root tag; its drive of 9 differs from the 4 set above, so an
    // accidental load would show.
    bad.push_back (blockFor ("<Other><PARAM id=\"drive\" value=\"9\"/><UI/></Other>"));
    {
        // Malformed UTF-8: a lead byte whose continuation bytes are missing.
        auto b = blockFor ("<BraskClipper><PARAM id=\"drive\" value=\"9\"/><UI w=\"1\"/></BraskClipper>");
        // 0xF0 announces three continuation bytes, but only two bytes follow it here, the last
        // being the closing zero.
        static_cast<char*> (b.getData())[b.getSize() - 3] = (char) 0xF0;
        bad.push_back (b);
    }
    {
        juce::MemoryBlock b (good);
        // Overwrites the first 7 bytes of text and leaves magic and length intact, so the refusal
        // has to come from parsing.
        b.copyFrom ("<notxml", 8, 7);
        bad.push_back (b);
    }

    // All blocks go through the same processor, so a change let in by one would also fail the
    // comparisons after it.
    for (size_t i = 0; i < bad.size(); ++i)
    {
        p.setStateInformation (bad[i].getData(), (int) bad[i].getSize());
        EXPECT_EQ (allValues (p), before) << "block " << i;
        EXPECT_EQ ((int) p.uiTree()["w"], 700) << "block " << i;
    }
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (allValues (p), before);
}

TEST (State, OverlongLengthFieldIsLimitedToTheBlock)
{
    BraskClipperProcessor p;
    auto b = blockFor ("<BraskClipper><PARAM id=\"drive\" value=\"7.5\"/></BraskClipper>");
    // The length sits at offset 4. The claim is far larger than the block, so the reader has to
    // stop at the size it was passed.
    writeLe32 (static_cast<char*> (b.getData()) + 4, 0xFFFFFFFFu);
    p.setStateInformation (b.getData(), (int) b.getSize());
    EXPECT_FLOAT_EQ (value (p, "drive"), 7.5f); // the whole text is there, so it loads
}

TEST (State, ParameterValuesThatAreNotFiniteNumbersOrOutOfRange)
{
    struct Case
    {
        const char* text;
        float expected; // drive starts at 4
    };
    // Text that gives no finite number leaves drive at 4, and 1e999 belongs there because it
    // overflows to infinity. Finite numbers outside the range are clamped: 99 becomes 24 and -3
    // becomes 0.
    const Case cases[] = {
        { "nan", 4.0f }, { "inf", 4.0f }, { "-inf", 4.0f }, { "1e999", 4.0f }, { "abc", 4.0f }, { "", 4.0f },
        { "12.5", 12.5f }, { "99", 24.0f }, { "-3", 0.0f }, { "1e1", 10.0f },
    };
    for (const auto& c : cases)
    {
        // A fresh processor per case keeps the starting value at 4 whatever the case before it
        // loaded.
        BraskClipperProcessor p;
        setPlain (p, "drive", 4.0f);
        const auto b = blockFor (juce::String ("<BraskClipper><PARAM id=\"drive\" value=\"") + c.text + "\"/></BraskClipper>");
        p.setStateInformation (b.getData(), (int) b.getSize());
        EXPECT_FLOAT_EQ (value (p, "drive"), c.expected) << "'" << c.text << "'";
        expectAllInRange (p);
    }
}

TEST (State, RandomAndMutatedBlocksNeverBreakTheParameters)
{
    BraskClipperProcessor p;
    setPlain (p, "ceiling", -3.0f);
    p.uiTree().setProperty ("w", 1000, nullptr);
    const auto good = saved (p);
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    // The fixed seed repeats the same blocks in each run, so a reported iteration can be
    // reproduced.
    std::mt19937 rng (12345);
    // Gives 0 to n - 1; the lower bound of 1 on the divisor turns pick (0) into 0 instead of a
    // division by zero.
    auto pick = [&rng] (int n) { return (int) (rng() % (uint32_t) std::max (1, n)); };
    const char* junkValues[] = { "nan", "inf", "-1e999", "1e999", "x", "-100000", "3.4e38", "0x10", "" };

    for (int iter = 0; iter < 100000; ++iter)
    {
        juce::MemoryBlock b;
        // The five kinds take turns, 20000 blocks each, on one processor whose state carries over
        // between iterations.
        switch (iter % 5)
        {
            case 0: // random bytes, sometimes with the right magic
            {
                b.setSize ((size_t) pick (64));
                for (size_t i = 0; i < b.getSize(); ++i)
                    static_cast<uint8_t*> (b.getData())[i] = (uint8_t) pick (256);
                // The size check guarantees room for the four bytes of magic and leaves something
                // after the header to be read as text.
                if (b.getSize() > 8 && pick (2) == 0)
                    writeLe32 (b.getData(), 0x21324356);
                break;
            }
            case 1: // flipped bytes
            {
                b = good;
                // One to eight single-bit flips anywhere in the block, header included; two may
                // hit the same bit and cancel out.
                for (int k = 0, n = 1 + pick (8); k < n; ++k)
                    static_cast<uint8_t*> (b.getData())[pick ((int) b.getSize())] ^= (uint8_t) (1 << pick (8));
                break;
            }
            case 2: // truncated
                b = juce::MemoryBlock (good.getData(), (size_t) pick ((int) good.getSize()));
                break;
            case 3: // edited length field
                b = good;
                writeLe32 (static_cast<char*> (b.getData()) + 4, (uint32_t) rng());
                break;
            default: // edited attributes
            {
                auto text = goodText;
                // The search starts at a random place, so different attributes get edited; past
                // the last one it gives -1 and the text stays as it is.
                const auto at = text.indexOf (pick (text.length()), "value=\"");
                if (at >= 0)
                {
                    // The 7 skips value=" itself, so the junk replaces what lies between the
                    // quotes and the closing quote survives.
                    const auto end = text.indexOf (at + 7, "\"");
                    text = text.substring (0, at + 7) + junkValues[pick (9)] + text.substring (end);
                }
                // Renaming drive leaves two entries for quality and none for drive, which tests
                // duplicate and missing ids together.
                if (pick (4) == 0)
                    text = text.replace ("id=\"drive\"", "id=\"quality\"");
                auto xml = juce::parseXML (text);
                // If the edited text no longer parses, b stays empty and an empty block is loaded.
                if (xml != nullptr)
                    juce::AudioProcessor::copyXmlToBinary (*xml, b);
                break;
            }
        }
        p.setStateInformation (b.getData(), (int) b.getSize());
        expectAllInRange (p);
        // Stops at the first bad block and names its iteration, since the helper's own messages
        // give just the parameter.
        if (::testing::Test::HasFatalFailure())
            FAIL() << "iteration " << iter;
    }
}

TEST (State, LoadOnAnotherThreadAppliesUiLaterOnTheMessageThread)
{
    BraskClipperProcessor a;
    a.uiTree().setProperty ("crt", "STRONG", nullptr);
    const auto block = saved (a);

    BraskClipperProcessor b;
    // Joining at once means the load is complete before the checks, while the message loop has not
    // run yet.
    std::thread ([&] { b.setStateInformation (block.getData(), (int) block.getSize()); }).join();
    {
        EXPECT_EQ (b.uiSnapshotCopy()["crt"].toString(), "STRONG");
    }
    // The snapshot already has the loaded value, but the tree must wait for the message thread.
    EXPECT_FALSE (b.uiTree().hasProperty ("crt"));
    runPostedCalls();
    EXPECT_EQ (b.uiTree()["crt"].toString(), "STRONG");
}

TEST (State, ProcessorDestroyedBeforeThePostedUiUpdateRuns)
{
    BraskClipperProcessor a;
    a.uiTree().setProperty ("head", "2D", nullptr);
    const auto block = saved (a);

    auto b = std::make_unique<BraskClipperProcessor>();
    std::thread ([&] { b->setStateInformation (block.getData(), (int) block.getSize()); }).join();
    // Destroyed while its posted update is still pending, because the loop first runs further
    // down.
    b.reset();
    // The allocator usually hands the freed block to the next processor of the same size, so a
    // posted call that touched the dead processor would show up in this one's UI tree (and under
    // AddressSanitizer as a use after free).
    auto c = std::make_unique<BraskClipperProcessor>();
    runPostedCalls();
    EXPECT_FALSE (c->uiTree().hasProperty ("head"));
}
