// Every defaults key the settings window shows, with its default and range:
// the stored settings of the panes (declared by the subsystem that reads
// each, referenced here so that one declaration serves both), the keys the
// panes reach through their owners, and the preferences' own keys (the
// page-layout helper set by hand and the prefix of the Open With keys, one
// pair per family: "BTOpenWith." + the family's raw value, and the same +
// ".path"). Constants; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>

#include "app/cache/CacheDefaults.hpp"
#include "app/filecommands/FileCommandsDefaults.hpp"
#include "app/search/SearchDefaults.hpp"
#include "app/search/SearchModelInterpretation.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "camera-raw/CameraRawDefaults.hpp"
#include "platform/SensitivityAnalyzer.hpp"
#include "platform/UserDefaults.hpp"
#include "raw-editor/RawEditWindowColorDepth.hpp"

namespace quillmarsh {

// The panes of the settings window, in list order.
enum class PreferencesPane { cloud, folders, openWith, search, cache, display, editor, print, plugins };

struct PreferencesDefaults {
    // An explicit path of the helper executable; blank means the built-in one.
    static constexpr platform::DefaultsKey<std::string_view> pageLayoutHelper{"BTTamberlyHelper",
                                                                              ""};
    static constexpr std::string_view openWithPrefix = "BTOpenWith.";

    // The stored settings of the panes, in pane order.
    static constexpr const auto& searchIndexing = SearchDefaults::indexingEnabled;
    static constexpr const auto& searchVision = SearchDefaults::visionEnabled;
    static constexpr const auto& searchPeople = SearchDefaults::peopleEnabled;
    static constexpr const auto& searchModelInterpretation = SearchModelInterpretation::enabledKey;
    static constexpr const auto& cacheMinBytes = CacheDefaults::cacheMinBytes;
    static constexpr const auto& previewColorDepth = cameraraw::kRawPreviewColorDepth;
    static constexpr const auto& previewEDR = cameraraw::kRawPreviewEDR;
    static constexpr const auto& scopeBackend = cameraraw::kRawScopeBackend;
    static constexpr const auto& autoRotateEnabled = FileCommandsDefaults::autoRotateOnThumbnails;
    static constexpr const auto& autoRotateThreshold =
        FileCommandsDefaults::autoRotateConfidenceThreshold;
    static constexpr const auto& cmykBlackStart = cameraraw::CameraRawDefaults::cmykBlackStart;
    static constexpr const auto& cmykBlackGamma = cameraraw::CameraRawDefaults::cmykBlackGamma;
    static constexpr const auto& cmykBlackMax = cameraraw::CameraRawDefaults::cmykBlackMax;
    static constexpr const auto& cmykInkCyan = cameraraw::CameraRawDefaults::cmykInkCyan;
    static constexpr const auto& cmykInkMagenta = cameraraw::CameraRawDefaults::cmykInkMagenta;
    static constexpr const auto& cmykInkYellow = cameraraw::CameraRawDefaults::cmykInkYellow;
    static constexpr const auto& cmykInkBlack = cameraraw::CameraRawDefaults::cmykInkBlack;
    static constexpr const auto& contentFilterEnabled = platform::SensitivityAnalyzer::enabledKey;

    // Reached through library sync: never registered, so absent until the
    // user first decides (the sync manager then answers by the account).
    static constexpr const auto& librarySyncEnabled = SyncDefaults::enabled;
    // Written by library sync's pause and resume; the pane reads it.
    static constexpr const auto& librarySyncPaused = SyncDefaults::paused;
};

// One stored setting of the window: the key with its default and the pane
// whose control writes it.
struct PreferenceSetting {
    using Key = std::variant<const platform::DefaultsKey<bool>*,
                             const platform::DefaultsKey<std::int64_t>*,
                             const platform::DefaultsKey<double>*,
                             const platform::DefaultsKey<std::string_view>*>;
    Key key;
    PreferencesPane pane;
};

// clang-format off
inline constexpr std::array<PreferenceSetting, 18> preferenceSettings{{
    {&PreferencesDefaults::searchIndexing, PreferencesPane::search},
    {&PreferencesDefaults::searchVision, PreferencesPane::search},
    {&PreferencesDefaults::searchPeople, PreferencesPane::search},
    {&PreferencesDefaults::searchModelInterpretation, PreferencesPane::search},
    {&PreferencesDefaults::cacheMinBytes, PreferencesPane::cache},
    {&PreferencesDefaults::previewColorDepth, PreferencesPane::display},
    {&PreferencesDefaults::previewEDR, PreferencesPane::display},
    {&PreferencesDefaults::scopeBackend, PreferencesPane::editor},
    {&PreferencesDefaults::autoRotateEnabled, PreferencesPane::editor},
    {&PreferencesDefaults::autoRotateThreshold, PreferencesPane::editor},
    {&PreferencesDefaults::cmykBlackStart, PreferencesPane::print},
    {&PreferencesDefaults::cmykBlackGamma, PreferencesPane::print},
    {&PreferencesDefaults::cmykBlackMax, PreferencesPane::print},
    {&PreferencesDefaults::cmykInkCyan, PreferencesPane::print},
    {&PreferencesDefaults::cmykInkMagenta, PreferencesPane::print},
    {&PreferencesDefaults::cmykInkYellow, PreferencesPane::print},
    {&PreferencesDefaults::cmykInkBlack, PreferencesPane::print},
    {&PreferencesDefaults::contentFilterEnabled, PreferencesPane::cloud},
}};
// clang-format on

}  // namespace quillmarsh
