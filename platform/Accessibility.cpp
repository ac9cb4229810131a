#include "platform/Accessibility.hpp"

#include <gio/gio.h>

#include <mutex>

namespace platform {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

// Made once; a desktop without the schema gives none, and asking GSettings
// for a schema it does not know would abort the program.
GSettings* interfaceSettings() {
    static GSettings* settings = []() -> GSettings* {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        if (!source) return nullptr;
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, interfaceSchema, TRUE);
        if (!schema) return nullptr;
        GSettings* made = nullptr;
        if (g_settings_schema_has_key(schema, animationsKey))
            made = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
        return made;
    }();
    return settings;
}

}  // namespace

bool Accessibility::reduceMotion() {
    static std::mutex lock;
    std::lock_guard guard(lock);
    GSettings* settings = interfaceSettings();
    return settings && !g_settings_get_boolean(settings, animationsKey);
}

}  // namespace platform
