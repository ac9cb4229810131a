/*
 * Checks that reduceMotion() is the inverse of the desktop's animation setting and is read afresh
 * on each call.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Accessibility.hpp"

namespace platform {
namespace {

// The desktop's switch for animations, in a settings store of this process.
TEST(Accessibility, ReduceMotionFollowsTheDesktopsAnimationSwitch) {
    // Must come before the first use of GSettings, which picks its backend once per process.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE)
               : nullptr;
    // The schema is looked up first because GSettings aborts the process when asked for one that
    // is not installed.
    if (!schema) {
        EXPECT_FALSE(Accessibility::reduceMotion());
        GTEST_SKIP() << "no desktop interface settings on this system";
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    EXPECT_FALSE(Accessibility::reduceMotion());
    g_settings_set_boolean(settings, "enable-animations", FALSE);
    EXPECT_TRUE(Accessibility::reduceMotion());
    g_settings_reset(settings, "enable-animations");
    EXPECT_FALSE(Accessibility::reduceMotion());
    g_object_unref(settings);
}

}  // namespace
}  // namespace platform
