// The process's one replaceable instance of a type: made with
// std::make_shared<T>() on first use and never destroyed while the process
// runs; tests install their own. Any thread.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// What happens to an instance that another replaces.
enum class ReplacedInstance {
    released,  // dropped (outside the lock) once nothing else holds it
    kept,      // kept alive: callers may still hold a reference from get()
};

template <class T, ReplacedInstance whenReplaced = ReplacedInstance::released>
class SharedInstance {
public:
    static T& get() { return *pointer(); }

    static std::shared_ptr<T> pointer() {
        State& state = theState();
        std::lock_guard lock(state.mutex);
        if (!state.current) state.current = std::make_shared<T>();
        return state.current;
    }

    // Installs `next`; none makes a new instance at the next use.
    static void replace(std::shared_ptr<T> next) {
        State& state = theState();
        std::shared_ptr<T> previous;
        std::lock_guard lock(state.mutex);
        previous = std::move(state.current);
        state.current = std::move(next);
        if (whenReplaced == ReplacedInstance::kept && previous)
            state.retired.push_back(std::move(previous));
    }

private:
    struct State {
        std::mutex mutex;
        std::shared_ptr<T> current;
        std::vector<std::shared_ptr<T>> retired;
    };
    static State& theState() {
        static State* const state = new State;
        return *state;
    }
};

}  // namespace platform
