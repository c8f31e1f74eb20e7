// The built LV2 bundle as an LV2 host library reads it, and the symbols the plugin binaries export.
#include <lilv/lilv.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace
{
struct World
{
    LilvWorld* world = lilv_world_new();
    ~World() { lilv_world_free (world); }
};

std::set<std::string> exportedSymbols (const std::string& binary)
{
    std::set<std::string> names;
    const auto command = "nm -D --defined-only '" + binary + "'";
    std::unique_ptr<FILE, int (*) (FILE*)> pipe (popen (command.c_str(), "r"), pclose);
    char line[4096];
    while (pipe != nullptr && std::fgets (line, sizeof (line), pipe.get()) != nullptr)
    {
        std::string s (line);
        s.erase (s.find_last_not_of ("\r\n") + 1);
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
    EXPECT_EQ (checked, 11); // one per parameter
}

TEST (PluginBinaries, ExportOnlyTheirEntryPoints)
{
    const std::pair<const char*, std::set<std::string>> binaries[] = {
        { BRASK_LV2_BINARY, { "lv2_descriptor", "lv2ui_descriptor" } },
        { BRASK_VST3_BINARY, { "GetPluginFactory", "ModuleEntry", "ModuleExit" } },
    };
    for (const auto& [binary, allowed] : binaries)
    {
        const auto names = exportedSymbols (binary);
        EXPECT_FALSE (names.empty()) << binary;
        for (const auto& name : names)
            EXPECT_TRUE (allowed.count (name) > 0) << binary << " exports " << name;
    }
}
