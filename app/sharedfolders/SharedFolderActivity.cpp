#include "app/sharedfolders/SharedFolderActivity.hpp"

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

SharedFolderActivity& SharedFolderActivity::shared() {
    return platform::SharedInstance<SharedFolderActivity>::get();
}

void SharedFolderActivity::record(Event event) {
    platform::DispatchQueue::assertMainThread();
    std::vector<Event> list = events.get();
    list.insert(list.begin(), std::move(event));
    if (list.size() > capacity) list.resize(capacity);
    events.set(std::move(list));
    unseen.set(unseen.get() + 1);
}

void SharedFolderActivity::post(Event event) {
    platform::DispatchQueue::main().async(
        [event = std::move(event)]() mutable { shared().record(std::move(event)); });
}

}  // namespace quillmarsh
