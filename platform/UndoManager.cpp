#include "platform/UndoManager.hpp"

#include <utility>

namespace platform {

void UndoManager::setLevelsOfUndo(std::size_t levels) {
    levels_ = levels;
    while (levels_ > 0 && undoStack_.size() > levels_) undoStack_.pop_front();
    while (levels_ > 0 && redoStack_.size() > levels_) redoStack_.pop_front();
}

void UndoManager::beginUndoGrouping() {
    if (depth_++ == 0) open_ = Group{};
}

void UndoManager::endUndoGrouping() {
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    Group group = std::move(*open_);
    open_.reset();
    if (!group.handlers.empty()) push(std::move(group));
}

void UndoManager::registerUndo(Handler handler) {
    if (open_) {
        open_->handlers.push_back(std::move(handler));
        return;
    }
    push(Group{{}, {std::move(handler)}});
}

void UndoManager::setActionName(std::string name) {
    if (open_) {
        open_->actionName = std::move(name);
        return;
    }
    auto& stack = state_ == State::undoing ? redoStack_ : undoStack_;
    if (!stack.empty()) stack.back().actionName = std::move(name);
}

std::optional<std::string> UndoManager::undoActionName() const {
    if (undoStack_.empty()) return std::nullopt;
    return undoStack_.back().actionName;
}

std::optional<std::string> UndoManager::redoActionName() const {
    if (redoStack_.empty()) return std::nullopt;
    return redoStack_.back().actionName;
}

void UndoManager::push(Group group) {
    // What an undo registers is its redo; anything else is a new step, after
    // which the old redo steps no longer apply.
    auto& stack = state_ == State::undoing ? redoStack_ : undoStack_;
    if (state_ == State::idle) redoStack_.clear();
    stack.push_back(std::move(group));
    if (levels_ > 0 && stack.size() > levels_) stack.pop_front();
}

void UndoManager::undo() {
    perform(undoStack_, State::undoing);
}

void UndoManager::redo() {
    perform(redoStack_, State::redoing);
}

void UndoManager::perform(std::deque<Group>& from, State state) {
    if (from.empty() || state_ != State::idle) return;
    Group group = std::move(from.back());
    from.pop_back();
    state_ = state;
    beginUndoGrouping();
    for (auto it = group.handlers.rbegin(); it != group.handlers.rend(); ++it) (*it)();
    if (open_ && open_->actionName.empty()) open_->actionName = group.actionName;
    endUndoGrouping();
    state_ = State::idle;
}

void UndoManager::removeAllActions() {
    undoStack_.clear();
    redoStack_.clear();
}

}  // namespace platform
