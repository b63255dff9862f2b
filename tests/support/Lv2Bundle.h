#pragma once

#include <lilv/lilv.h>

// Loads the bundle in this folder (ending in '/') into the world, as a host
// finds it, and returns its plug-in of this URI, or nullptr when it has none.
inline const LilvPlugin* loadPluginFromBundle (LilvWorld* world, const char* bundleFolder, const char* pluginUri)
{
    LilvNode* bundleUri = lilv_new_file_uri (world, nullptr, bundleFolder);
    lilv_world_load_bundle (world, bundleUri);
    lilv_node_free (bundleUri);

    LilvNode* uri = lilv_new_uri (world, pluginUri);
    const auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
    return plugin;
}
