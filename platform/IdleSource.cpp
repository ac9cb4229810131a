/*
 * Loads the X11 and screen-saver libraries at run time and asks the server how long the user has
 * been idle. The first call of session() picks one source for the whole process: the X11 one if
 * each step of opening it succeeds, else one that answers none. Callers share that object, so its
 * queries on the single display connection take a lock.
 */
#include "platform/IdleSource.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

class NoIdleSource final : public IdleSource {
public:
    std::optional<double> secondsSinceLastInput() const override { return std::nullopt; }
};

// The screen-saver extension's answer, with the layout its public header gives.
struct ScreenSaverInfo {
    // The library fills this through a raw pointer, so field order and types must match its own
    // struct.
    unsigned long window;
    int state;
    int kind;
    unsigned long tilOrSince;
    unsigned long idle;  // milliseconds
    unsigned long eventMask;
};

class X11IdleSource final : public IdleSource {
public:
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using DefaultRoot = unsigned long (*)(void*);
    using QueryExtension = int (*)(void*, int*, int*);
    using QueryInfo = int (*)(void*, unsigned long, ScreenSaverInfo*);

    static std::shared_ptr<IdleSource> open() {
        if (!std::getenv("DISPLAY")) return nullptr;
        void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        void* xss = ::dlopen("libXss.so.1", RTLD_LAZY | RTLD_LOCAL);
        if (!x11 || !xss) return nullptr;
        // The constructor is private, out of reach of make_shared. Holding the object from here on
        // lets the destructor close the display on a later early return.
        auto source = std::shared_ptr<X11IdleSource>(new X11IdleSource);
        source->closeDisplay_ = reinterpret_cast<CloseDisplay>(::dlsym(x11, "XCloseDisplay"));
        source->defaultRoot_ = reinterpret_cast<DefaultRoot>(::dlsym(x11, "XDefaultRootWindow"));
        auto openDisplay = reinterpret_cast<OpenDisplay>(::dlsym(x11, "XOpenDisplay"));
        auto queryExtension =
            reinterpret_cast<QueryExtension>(::dlsym(xss, "XScreenSaverQueryExtension"));
        source->queryInfo_ = reinterpret_cast<QueryInfo>(::dlsym(xss, "XScreenSaverQueryInfo"));
        // Checked before the display is opened, so an opened display can be closed again and the
        // query needs no null checks.
        if (!openDisplay || !source->closeDisplay_ || !source->defaultRoot_ || !queryExtension ||
            !source->queryInfo_)
            return nullptr;
        source->display_ = openDisplay(nullptr);
        if (!source->display_) return nullptr;
        int event = 0;
        int error = 0;
        if (!queryExtension(source->display_, &event, &error)) return nullptr;
        return source;
    }

    ~X11IdleSource() override {
        if (display_ && closeDisplay_) closeDisplay_(display_);
    }

    std::optional<double> secondsSinceLastInput() const override {
        std::lock_guard guard(lock_);
        ScreenSaverInfo info{};
        // A zero result means the query failed, which is reported as none rather than as zero
        // seconds idle.
        if (!queryInfo_(display_, defaultRoot_(display_), &info)) return std::nullopt;
        // Milliseconds to seconds: 1500 gives 1.5.
        return static_cast<double>(info.idle) / 1000.0;
    }

private:
    X11IdleSource() = default;
    mutable std::mutex lock_;  // one display connection, one caller at a time
    void* display_ = nullptr;
    CloseDisplay closeDisplay_ = nullptr;
    DefaultRoot defaultRoot_ = nullptr;
    QueryInfo queryInfo_ = nullptr;
};

}  // namespace

std::shared_ptr<IdleSource> IdleSource::session() {
    static const std::shared_ptr<IdleSource> source = [] {
        if (auto x11 = X11IdleSource::open()) return x11;
        // The cast gives both returns of the lambda the same type, which its deduced return type
        // requires.
        return std::shared_ptr<IdleSource>(std::make_shared<NoIdleSource>());
    }();
    return source;
}

}  // namespace platform
