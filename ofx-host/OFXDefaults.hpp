// The OpenFX host's defaults keys. "MGOFXPluginSearchRoots" (a list of folder
// paths) replaces the standard plug-in folders when it holds a list.
// Constants; any thread.
#pragma once

#include "platform/UserDefaults.hpp"

namespace ofxhost {

struct OFXDefaults {
    static constexpr platform::DefaultsKey<platform::Value> pluginSearchRoots{
        "MGOFXPluginSearchRoots"};
};

}  // namespace ofxhost
