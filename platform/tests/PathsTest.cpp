/*
 * Checks how the standard folders follow from environment variables and what they fall back to.
 * Each case sets or unsets a variable through a scoped object and asks Paths again within that
 * scope, so the answers must reflect the environment at the time of the call. The environment
 * belongs to the whole process, which is why each change is undone at the end of its scope.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/Paths.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Sets or unsets an environment variable for the scope and restores it after.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is copied, since the pointer from getenv may not survive the change below.
        // No value means that the variable was unset, which the destructor restores as unset, not
        // as empty.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, at the end of another scope.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(PathsTest, XDGVariablesAreHonouredWhenAbsoluteElseHomeFallbacks) {
    struct Folder {
        const char* variable;
        std::function<fs::path()> base;
        std::function<fs::path()> program;
        const char* belowHome;
    };
    const Folder folders[] = {
        {"XDG_DATA_HOME", Paths::dataHome, Paths::applicationSupport, ".local/share"},
        {"XDG_CACHE_HOME", Paths::cacheHome, Paths::caches, ".cache"},
        {"XDG_CONFIG_HOME", Paths::configHome, Paths::config, ".config"},
    };
    auto scratch = platform::testing::makeScratchFolder("xdg");
    for (const auto& f : folders) {
        SCOPED_TRACE(f.variable);
        {
            ScopedEnvironment env(f.variable, (scratch / "custom").string());
            EXPECT_EQ(f.base(), scratch / "custom");
            EXPECT_EQ(f.program(), scratch / "custom" / "Mossgardener");
        }
        // A relative path counts as no setting at all: the folder then lies below the home folder,
        // for instance in .cache for XDG_CACHE_HOME.
        for (std::optional<std::string> fallbackValue :
             {std::optional<std::string>{}, std::optional<std::string>{"relative/dir"},
              std::optional<std::string>{""}}) {
            ScopedEnvironment env(f.variable, fallbackValue);
            EXPECT_EQ(f.base(), Paths::home() / f.belowHome);
            EXPECT_EQ(f.program(), Paths::home() / f.belowHome / "Mossgardener");
        }
    }
    EXPECT_FALSE(fs::exists(scratch / "custom")) << "Paths never creates folders";
}

TEST(PathsTest, RuntimeDirIsOptionalAndHomeIsAbsolute) {
    {
        ScopedEnvironment env("XDG_RUNTIME_DIR", "/run/user/4242");
        EXPECT_EQ(Paths::runtimeDir(), fs::path("/run/user/4242"));
    }
    // Unlike the folders above, this one has no fallback below the home folder: unset or relative
    // gives no value.
    for (std::optional<std::string> value :
         {std::optional<std::string>{}, std::optional<std::string>{"run"}}) {
        ScopedEnvironment env("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(Paths::runtimeDir(), std::nullopt);
    }

    EXPECT_TRUE(Paths::home().is_absolute());
    // $HOME decides, as the base-directory rules say; the user database
    // answers only when it is unset or relative.
    {
        ScopedEnvironment env("HOME", "/nonexistent/home-from-environment");
        EXPECT_EQ(Paths::home(), fs::path("/nonexistent/home-from-environment"));
        // Unset so that the data folder derives from HOME; a value from the machine running the
        // test would otherwise take precedence.
        ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(Paths::applicationSupport(),
                  fs::path("/nonexistent/home-from-environment/.local/share/Mossgardener"));
    }
    const passwd* user = ::getpwuid(::getuid());
    for (std::optional<std::string> value :
         {std::optional<std::string>{}, std::optional<std::string>{"relative/home"}}) {
        ScopedEnvironment env("HOME", value);
        // The user may have no entry, or one without an absolute home folder; the root folder is
        // the answer then, so home() stays absolute.
        EXPECT_EQ(Paths::home(), user && user->pw_dir[0] == '/' ? fs::path(user->pw_dir)
                                                                : fs::path("/"));
    }
}
