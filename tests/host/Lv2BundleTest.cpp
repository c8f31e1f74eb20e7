// The built LV2 bundle as an LV2 host library reads it, what a host does with what it reads, and
// the symbols the plugin binaries export.
#include "LoadPlugin.h"
#include "common/MessageLoop.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace
{
// Owns one lilv world. Plugin pointers read from it are valid only while it lives, and it is
// passed by reference because a copy would free the same world twice.
struct World
{
    LilvWorld* world = lilv_world_new();
    ~World() { lilv_world_free (world); }
};

// A world with the LV2 core vocabulary, which names the classes hosts sort plugins by, and
// the built bundle.
struct HostWorld : World
{
    HostWorld()
    {
        // lilv wants a bundle path to end in a slash, so both have one.
        for (const char* bundle : { BRASK_LV2_CORE_DIR "/core.lv2/", BRASK_LV2_BUNDLE "/" })
        {
            auto* path = lilv_new_file_uri (world, nullptr, bundle);
            lilv_world_load_bundle (world, path);
            lilv_node_free (path);
        }
        // The order matters: the specifications are read from the bundles loaded above, and the
        // plugin classes are then built from what the specifications say.
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
        // The plugin's own description (dsp.ttl) is read only when asked for.
        auto* uri = lilv_new_uri (world, BRASK_LV2_URI);
        // menusOf queries the world directly and does not go through a plugin call that would make
        // lilv read these files, so they are loaded here.
        lilv_world_load_resource (world, uri);
        lilv_node_free (uri);
    }

    // The result belongs to the world and must not be freed; it is null when the bundle holds no
    // plugin with this URI. The URI node serves only the lookup.
    const LilvPlugin* plugin() const
    {
        auto* uri = lilv_new_uri (world, BRASK_LV2_URI);
        const auto* p = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
        return p;
    }

    // The one value of `subject`'s `property`, or nothing.
    std::optional<std::string> get (const LilvNode* subject, const char* property) const
    {
        auto* p = lilv_new_uri (world, property);
        auto* value = lilv_world_get (world, subject, p, nullptr);
        lilv_node_free (p);
        if (value == nullptr)
            return std::nullopt;
        // The text is copied before the node is freed, because lilv_node_as_string points into the
        // node's own memory.
        std::string text = lilv_node_as_string (value);
        lilv_node_free (value);
        return text;
    }
};

constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";

// A parameter's menu as a host offers it: the entries' labels and the values they send.
struct Menu
{
    juce::String id, name;
    float minimum = 0.0f, maximum = 1.0f;
    std::vector<std::pair<juce::String, float>> entries; // by value

    // Maps a plain value to the 0 to 1 scale that setValueNotifyingHost takes: in a range of 0 to
    // 2, a plain 1 gives 0.5. The maximum must differ from the minimum, and a NaN bound makes the
    // result NaN.
    float normalised (float plain) const { return (plain - minimum) / (maximum - minimum); }
};

// Collects the subjects typed lv2:Parameter that have at least one scale point; a continuous
// parameter without any gives no menu. The menus come in the order lilv finds them, but the
// entries within one are sorted.
std::vector<Menu> menusOf (const HostWorld& w)
{
    std::vector<Menu> menus;
    auto* type = lilv_new_uri (w.world, rdfType);
    auto* parameter = lilv_new_uri (w.world, LV2_CORE_PREFIX "Parameter");
    auto* scalePoint = lilv_new_uri (w.world, LV2_CORE__scalePoint);
    // The null subject is a wildcard: it matches whatever has this type in the loaded data.
    auto* parameters = lilv_world_find_nodes (w.world, nullptr, type, parameter);
    LILV_FOREACH (nodes, it, parameters)
    {
        const auto* subject = lilv_nodes_get (parameters, it);
        auto* points = lilv_world_find_nodes (w.world, subject, scalePoint, nullptr);
        if (lilv_nodes_size (points) > 0)
        {
            Menu m;
            // The part after the last colon is the id the plugin uses in its saved state, so
            // heldValue can look it up. A URI ending in ":quality" gives "quality".
            m.id = juce::String (lilv_node_as_uri (subject)).fromLastOccurrenceOf (":", false, false);
            m.name = w.get (subject, rdfsLabel).value_or ("");
            // A missing number is read as NaN, which fails the range comparisons in the menu test,
            // where std::stof on an empty string would throw.
            m.minimum = std::stof (w.get (subject, LV2_CORE__minimum).value_or ("nan"));
            m.maximum = std::stof (w.get (subject, LV2_CORE__maximum).value_or ("nan"));
            LILV_FOREACH (nodes, p, points)
            {
                const auto* point = lilv_nodes_get (points, p);
                m.entries.emplace_back (w.get (point, rdfsLabel).value_or (""), std::stof (w.get (point, rdfValue).value_or ("nan")));
            }
            std::sort (m.entries.begin(), m.entries.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
            menus.push_back (m);
        }
        lilv_nodes_free (points);
    }
    lilv_nodes_free (parameters);
    for (auto* n : { type, parameter, scalePoint })
        lilv_node_free (n);
    return menus;
}

// The caller must have prepared the plugin for blocks of 512 samples. Several blocks run because a
// parameter change travels through the plugin's ports, and the calls posted meanwhile are
// delivered after each block.
void runBlocks (juce::AudioPluginInstance& p, int blocks = 4)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < blocks; ++i)
    {
        // processBlock writes its output into the same buffer, so it is silenced again for each
        // round.
        buffer.clear();
        p.processBlock (buffer, midi);
        EXPECT_TRUE (brask::runPostedCalls());
    }
}

// The plain value the plugin itself holds for a parameter, read from the state it gives the host.
std::optional<double> heldValue (juce::AudioPluginInstance& lv2, const juce::String& id)
{
    // Unwraps three layers: the host's state text, the base64 block quoted inside it, and the XML
    // packed in that block. A layer that cannot be read, or an id that is not there, gives
    // nothing.
    juce::MemoryBlock state;
    lv2.getStateInformation (state);
    // The framework's LV2 wrapper stores the plugin's own state block as base64 text.
    const auto text = state.toString().fromFirstOccurrenceOf ("StateString>", false, false)
                          .fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock block;
    // This is JUCE's own base64 form, with the size and a dot in front, so a standard decoder will
    // not do. Without the StateString marker the text is empty and decoding fails.
    if (! block.fromBase64Encoding (text))
        return std::nullopt;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    if (xml == nullptr)
        return std::nullopt;
    for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == id)
            return param->getDoubleAttribute ("value");
    return std::nullopt;
}

// Lists the names in the binary's dynamic symbol table by running nm. If nm cannot be started or
// prints nothing, the set is empty, which the caller has to treat as a failure.
std::set<std::string> exportedSymbols (const std::string& binary)
{
    std::set<std::string> names;
    const auto command = "nm -D --defined-only '" + binary + "'";
    // pclose is the deleter, so the pipe is closed on return; unique_ptr does not call it when
    // popen gave null.
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.c_str(), "r"), pclose);
    char line[4096];
    while (pipe != nullptr && std::fgets (line, sizeof (line), pipe.get()) != nullptr)
    {
        std::string s (line);
        s.erase (s.find_last_not_of ("\r\n") + 1);
        // A line holds an address, a type letter and the name, so the name is what follows the
        // last space. Without a space, npos + 1 wraps to 0 and the whole line is kept.
        names.insert (s.substr (s.find_last_of (' ') + 1));
    }
    return names;
}
} // namespace

TEST (Lv2Bundle, ControlPortRangesAreFloats)
{
    World w;
    auto* path = lilv_new_file_uri (w.world, nullptr, BRASK_LV2_BUNDLE "/");
    lilv_world_load_bundle (w.world, path);
    lilv_node_free (path);

    auto* uri = lilv_new_uri (w.world, BRASK_LV2_URI);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (w.world), uri);
    lilv_node_free (uri);
    ASSERT_NE (plugin, nullptr);

    // The parameters are described as lv2:Parameter resources, the rest as control ports.
    const auto expectFloats = [] (const LilvNode* def, const LilvNode* min, const LilvNode* max, const std::string& what, bool required)
    {
        for (const auto* n : { def, min, max })
        {
            if (n == nullptr && ! required)
                continue;
            ASSERT_NE (n, nullptr) << what;
            EXPECT_TRUE (lilv_node_is_float (n)) << what << ": " << lilv_node_as_string (n);
            EXPECT_FALSE (lilv_node_is_int (n)) << what << ": " << lilv_node_as_string (n);
        }
    };
    auto* control = lilv_new_uri (w.world, LILV_URI_CONTROL_PORT);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, i);
        if (! lilv_port_is_a (plugin, port, control))
            continue;
        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        lilv_port_get_range (plugin, port, &def, &min, &max);
        expectFloats (def, min, max, lilv_node_as_string (lilv_port_get_symbol (plugin, port)), false);
        for (auto* n : { def, min, max })
            lilv_node_free (n);
    }
    lilv_node_free (control);

    auto* type = lilv_new_uri (w.world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    auto* parameter = lilv_new_uri (w.world, "http://lv2plug.in/ns/lv2core#Parameter");
    auto* defaultUri = lilv_new_uri (w.world, "http://lv2plug.in/ns/lv2core#default");
    auto* minimumUri = lilv_new_uri (w.world, "http://lv2plug.in/ns/lv2core#minimum");
    auto* maximumUri = lilv_new_uri (w.world, "http://lv2plug.in/ns/lv2core#maximum");
    auto* parameters = lilv_world_find_nodes (w.world, nullptr, type, parameter);
    int checked = 0;
    LILV_FOREACH (nodes, it, parameters)
    {
        const auto* subject = lilv_nodes_get (parameters, it);
        auto* def = lilv_world_get (w.world, subject, defaultUri, nullptr);
        auto* min = lilv_world_get (w.world, subject, minimumUri, nullptr);
        auto* max = lilv_world_get (w.world, subject, maximumUri, nullptr);
        expectFloats (def, min, max, lilv_node_as_string (subject), true);
        for (auto* n : { def, min, max })
            lilv_node_free (n);
        ++checked;
    }
    lilv_nodes_free (parameters);
    for (auto* n : { type, parameter, defaultUri, minimumUri, maximumUri })
        lilv_node_free (n);
    EXPECT_EQ (checked, 12); // one per parameter
}

// What a host offers in its menus: the three switches and Quality, each entry's value sent as
// the parameter's value (as a host's generic controls send it) must select the entry it names.
// The plugin's own name for what it then holds is its VST3 value text.
TEST (Lv2Bundle, EachMenuEntrySentAsItsValueSelectsTheEntryItNames)
{
    HostWorld w;
    const auto menus = menusOf (w);
    juce::StringArray ids;
    for (const auto& m : menus)
        ids.add (m.id);
    ids.sort (false);
    EXPECT_EQ (ids.joinIntoString (" "), "delta hardLimit on quality truePeak");

    auto lv2 = loadBuiltPlugin ("LV2");
    auto vst3 = loadBuiltPlugin ("VST3");
    ASSERT_TRUE (lv2 != nullptr && vst3 != nullptr);
    lv2->prepareToPlay (48000.0, 512);
    for (const auto& m : menus)
    {
        auto* sent = parameterNamed (*lv2, m.name);
        auto* named = parameterNamed (*vst3, m.name);
        ASSERT_TRUE (sent != nullptr && named != nullptr) << m.name;
        // Backwards, so every entry is a change from the one before.
        for (auto e = m.entries.rbegin(); e != m.entries.rend(); ++e)
        {
            const auto& [label, value] = *e;
            EXPECT_GE (value, m.minimum) << m.name << " " << label;
            EXPECT_LE (value, m.maximum) << m.name << " " << label;
            sent->setValueNotifyingHost (m.normalised (value));
            runBlocks (*lv2);
            const auto held = heldValue (*lv2, m.id);
            ASSERT_TRUE (held.has_value()) << m.name;
            EXPECT_EQ (named->getText (m.normalised ((float) *held), 100), label) << m.name << " sent " << value << ", holds " << *held;
        }
    }
}

namespace
{
// A clipped 10 kHz tone through a fresh instance, Input at +12 dB: the part after it settles.
std::vector<float> clippedTone (juce::AudioPluginInstance& p)
{
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;
    // n runs on across blocks, so the sine has no jump at a block edge. Blocks 24 to 47 are kept,
    // 24 * 512 = 12288 samples, from the left channel only as both carry the same tone.
    for (int block = 0, n = 0; block < 48; ++block)
    {
        // Clipping adds harmonics, and the third, at 30 kHz, lies above the 24 kHz limit of this
        // rate: without oversampling it folds back to 18 kHz. How much folds back depends on the
        // oversampling, which makes the qualities differ measurably.
        for (int i = 0; i < 512; ++i, ++n)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, 0.9f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 10000.0 * n / 48000.0));
        p.processBlock (buffer, midi);
        if (block >= 24)
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);
    }
    return out;
}

// Compares sample by sample without aligning, so a difference in delay counts as well. Both inputs
// should have the same length; two empty ones give 0, since the divisor is at least 1.
double rmsDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        sum += (double) (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt (sum / (double) std::max<size_t> (1, a.size()));
}
} // namespace

// Quality's menu runs the named oversampling: the LV2 set from a menu entry sounds as the VST3
// set to the quality of that name does, and unlike the other two.
TEST (Lv2Bundle, QualityMenuEntriesRunTheirOversampling)
{
    HostWorld w;
    const auto menus = menusOf (w);
    const auto quality = std::find_if (menus.begin(), menus.end(), [] (const Menu& m) { return m.id == "quality"; });
    ASSERT_NE (quality, menus.end());
    ASSERT_EQ (quality->entries.size(), 3u);

    std::map<juce::String, std::vector<float>> viaMenu, reference;
    for (const auto& [label, value] : quality->entries)
    {
        auto lv2 = loadBuiltPlugin ("LV2");
        auto vst3 = loadBuiltPlugin ("VST3");
        ASSERT_TRUE (lv2 != nullptr && vst3 != nullptr);
        // Input spans 48 dB with 0 dB in the middle, so +12 dB is 36 dB above the bottom: 36 / 48
        // = 0.75. Both formats get the same drive into the clipper.
        for (auto* p : { lv2.get(), vst3.get() })
            parameterNamed (*p, "Input")->setValueNotifyingHost (36.0f / 48.0f);
        parameterNamed (*lv2, "Quality")->setValueNotifyingHost (quality->normalised (value));
        auto* named = parameterNamed (*vst3, "Quality");
        const int steps = named->getNumSteps();
        // Tries the VST3 parameter's steps until the text matches the label; three steps lie at 0,
        // 0.5 and 1. If none matches, the assertion below stops the test.
        for (int k = 0; k < steps; ++k)
            if (named->getText ((float) k / (float) (steps - 1), 100) == label)
                named->setValueNotifyingHost ((float) k / (float) (steps - 1));
        ASSERT_EQ (named->getCurrentValueAsText(), label);
        viaMenu[label] = clippedTone (*lv2);
        reference[label] = clippedTone (*vst3);
    }
    // A second loop, because each comparison needs the references of all the qualities.
    for (const auto& [label, value] : quality->entries)
    {
        juce::ignoreUnused (value);
        // The two formats must differ by less than a tenth (20 dB) of what separates this quality
        // from another. Were two qualities to sound identical, the right side would be 0 and the
        // check would fail too.
        const auto same = rmsDifference (viaMenu[label], reference[label]);
        for (const auto& [other, unused] : quality->entries)
        {
            juce::ignoreUnused (unused);
            if (other != label)
                EXPECT_LT (same * 10.0, rmsDifference (reference[other], reference[label])) << label << " against " << other;
        }
    }
}

// Hosts list the plugin under its class; its maintainer has a name, a web site and a mailbox
// (not one that points back at the bundle's own file), and it names its licence.
TEST (Lv2Bundle, ClassAndMaintainerAsHostsShowThem)
{
    HostWorld w;
    const auto* plugin = w.plugin();
    ASSERT_NE (plugin, nullptr);
    const auto* pluginClass = lilv_plugin_get_class (plugin);
    ASSERT_NE (pluginClass, nullptr);
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_uri (pluginClass)), LV2_CORE__LimiterPlugin);
    EXPECT_STREQ (lilv_node_as_string (lilv_plugin_class_get_label (pluginClass)), "Limiter Plugin");
    // A limiter is one of the dynamics plugins.
    EXPECT_STREQ (lilv_node_as_uri (lilv_plugin_class_get_parent_uri (pluginClass)), LV2_CORE__DynamicsPlugin);

    const auto text = [] (LilvNode* n)
    {
        std::string s = n != nullptr ? lilv_node_as_string (n) : "";
        lilv_node_free (n);
        return s;
    };
    EXPECT_EQ (text (lilv_plugin_get_author_name (plugin)), "Quarnel");
    EXPECT_EQ (text (lilv_plugin_get_author_homepage (plugin)), "https://quarnel.audio");
    EXPECT_EQ (text (lilv_plugin_get_author_email (plugin)), "mailto:support@quarnel.audio");
    EXPECT_EQ (w.get (lilv_plugin_get_uri (plugin), "http://usefulinc.com/ns/doap#license").value_or (""),
               "http://spdx.org/licenses/GPL-3.0-only");
}

// Hosts load many plugins into one process, where stray exported symbols can clash. The sets are
// what is permitted: an additional name fails, a missing entry point does not.
TEST (PluginBinaries, ExportOnlyTheirEntryPoints)
{
    const std::pair<const char*, std::set<std::string>> binaries[] = {
        { BRASK_LV2_BINARY, { "lv2_descriptor", "lv2ui_descriptor" } },
        { BRASK_VST3_BINARY, { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
    };
    for (const auto& [binary, allowed] : binaries)
    {
        const auto names = exportedSymbols (binary);
        // An empty set means nm gave nothing, and the loop below would then pass without checking.
        EXPECT_FALSE (names.empty()) << binary;
        for (const auto& name : names)
            EXPECT_TRUE (allowed.count (name) > 0) << binary << " exports " << name;
    }
}
