// The process's one replaceable instance of a type: made on first use and
// never destroyed while the process runs; tests install their own with
// replace(). Any thread.
//
// Without more, the instance is std::make_shared<T>() and one that another
// replaces is released. A type changes either with public static members:
//     static std::shared_ptr<T> makeSharedInstance();  // how the first one is made
//     static constexpr platform::ReplacedInstance whenReplaced =
//         platform::ReplacedInstance::kept;             // when references are held
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// What happens to an instance that another replaces.
enum class ReplacedInstance {
    released,  // dropped (outside the lock) once nothing else holds it
    kept,      // kept alive: callers may still hold a reference from get()
};

template <class T>
class SharedInstance {
public:
    static T& get() {
        if (T* instance = theState().currentObject.load(std::memory_order_acquire))
            return *instance;
        return *pointer();
    }

    // The instance when one was made; none is made here (for work at quit).
    static T* existing() { return theState().currentObject.load(std::memory_order_acquire); }

    static std::shared_ptr<T> pointer() {
        State& state = theState();
        std::lock_guard lock(state.mutex);
        if (!state.current) {
            state.current = make();
            state.currentObject.store(state.current.get(), std::memory_order_release);
        }
        return state.current;
    }

    // Installs `next`; none makes a new instance at the next use.
    static void replace(std::shared_ptr<T> next) {
        State& state = theState();
        std::shared_ptr<T> previous;
        std::lock_guard lock(state.mutex);
        previous = std::move(state.current);
        state.current = std::move(next);
        state.currentObject.store(state.current.get(), std::memory_order_release);
        if (whenReplaced() == ReplacedInstance::kept && previous)
            state.retired.push_back(std::move(previous));
    }

private:
    struct State {
        std::mutex mutex;
        std::shared_ptr<T> current;
        std::atomic<T*> currentObject{nullptr};  // current.get(), read without the lock
        std::vector<std::shared_ptr<T>> retired;
    };
    static State& theState() {
        static State* const state = new State;
        return *state;
    }
    static std::shared_ptr<T> make() {
        if constexpr (requires { T::makeSharedInstance(); }) {
            return T::makeSharedInstance();
        } else {
            return std::make_shared<T>();
        }
    }
    static constexpr ReplacedInstance whenReplaced() {
        if constexpr (requires { T::whenReplaced; }) {
            return T::whenReplaced;
        } else {
            return ReplacedInstance::released;
        }
    }
};

}  // namespace platform
