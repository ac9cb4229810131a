// An undo stack of closures for one window: registrations made while undoing
// go on the redo stack and those made while redoing go back on the undo
// stack; a group holds every registration made between its begin and end and
// is undone as one step, under its action name. Main thread only.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class UndoManager {
public:
    using Handler = std::function<void()>;

    UndoManager() = default;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // How many groups the undo stack keeps (the oldest fall off); 0: no limit.
    std::size_t levelsOfUndo() const { return levels_; }
    void setLevelsOfUndo(std::size_t levels);

    // Groups may nest; only the outermost one becomes a step. A registration
    // outside any group is a step of its own.
    void beginUndoGrouping();
    void endUndoGrouping();
    void registerUndo(Handler handler);
    // Names the open group, else the step registered last.
    void setActionName(std::string name);

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    std::optional<std::string> undoActionName() const;
    std::optional<std::string> redoActionName() const;
    bool isUndoing() const { return state_ == State::undoing; }
    bool isRedoing() const { return state_ == State::redoing; }

    // Runs the last step's handlers, newest first. Nothing without a step.
    void undo();
    void redo();
    void removeAllActions();

private:
    struct Group {
        std::string actionName;
        std::vector<Handler> handlers;
    };
    enum class State { idle, undoing, redoing };

    void push(Group group);
    void perform(std::deque<Group>& from, State state);

    std::size_t levels_ = 0;
    std::deque<Group> undoStack_;
    std::deque<Group> redoStack_;
    std::optional<Group> open_;
    int depth_ = 0;
    State state_ = State::idle;
};

}  // namespace platform
