/*
 * Passes each emitted value to a callback and to the buffers of the open streams. The emit methods
 * only queue a block; on the queue that block reaches hand(), which does the actual calling.
 * Streams are registered by openStream under a random token, and the closure given to the stream
 * uses that token to end the registration.
 */
#include "suite-sync-documents/SuiteDocumentDelivery.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace suitesyncdocuments {

namespace {

template <class Buffer>
std::vector<std::shared_ptr<Buffer>> buffersOf(
    const std::map<platform::UUID, std::shared_ptr<Buffer>>& streams) {
    std::vector<std::shared_ptr<Buffer>> buffers;
    for (const auto& [token, buffer] : streams) buffers.push_back(buffer);
    return buffers;
}

}  // namespace

SuiteDocumentDelivery::SuiteDocumentDelivery(const std::string& queueLabel) : queue_(queueLabel) {}

void SuiteDocumentDelivery::setOnChange(std::function<void(const SuiteDocumentChange&)> onChange) {
    std::scoped_lock lock(lock_);
    onChange_ = std::move(onChange);
}

void SuiteDocumentDelivery::setOnEvent(std::function<void(const SuiteDocumentEvent&)> onEvent) {
    std::scoped_lock lock(lock_);
    onEvent_ = std::move(onEvent);
}

void SuiteDocumentDelivery::emitChange(const SuiteDocumentChange& change) {
    // The block owns a reference, so the object outlives its queued values. This requires that a
    // shared_ptr already owns the object; otherwise shared_from_this throws.
    queue_.async([self = shared_from_this(), change] { self->deliverChange(change); });
}

void SuiteDocumentDelivery::emitEvent(const SuiteDocumentEvent& event) {
    queue_.async([self = shared_from_this(), event] { self->deliverEvent(event); });
}

template <class Value>
void SuiteDocumentDelivery::hand(
    const Value& value, std::function<void(const Value&)> SuiteDocumentDelivery::*callback,
    StreamMap<SuiteDocumentStream<Value>> SuiteDocumentDelivery::*streams) {
    std::function<void(const Value&)> call;
    std::vector<std::shared_ptr<typename SuiteDocumentStream<Value>::Buffer>> buffers;
    {
        // Copies are taken so that the callback may itself set a callback or open a stream, which
        // would deadlock on this non-recursive mutex. Such a change takes effect from the next
        // hand-off.
        std::scoped_lock lock(lock_);
        call = this->*callback;
        buffers = buffersOf(this->*streams);
    }
    if (call) call(value);
    for (const auto& buffer : buffers) buffer->push(value);
}

void SuiteDocumentDelivery::deliverChange(const SuiteDocumentChange& change) {
    hand<SuiteDocumentChange>(change, &SuiteDocumentDelivery::onChange_,
                              &SuiteDocumentDelivery::changeStreams_);
    // Called directly, not queued again: with changes A and B waiting, the order is A, event A, B,
    // event B. Queuing would put event A behind B.
    deliverEvent(SuiteDocumentEvents::Change{change});
}

void SuiteDocumentDelivery::deliverEvent(const SuiteDocumentEvent& event) {
    hand<SuiteDocumentEvent>(event, &SuiteDocumentDelivery::onEvent_,
                             &SuiteDocumentDelivery::eventStreams_);
}

template <class Stream>
Stream SuiteDocumentDelivery::openStream(StreamMap<Stream> SuiteDocumentDelivery::*streams) {
    auto buffer = std::make_shared<typename Stream::Buffer>();
    const auto token = platform::UUID::random();
    {
        // From here on the stream also receives values emitted earlier whose hand-off has not yet
        // copied the buffers.
        std::scoped_lock lock(lock_);
        (this->*streams)[token] = buffer;
    }
    // The weak reference keeps an open stream from prolonging the life of this object; once it is
    // gone there is no registration left to erase.
    return Stream(buffer, [weak = weak_from_this(), streams, token] {
        if (auto self = weak.lock()) {
            std::scoped_lock lock(self->lock_);
            ((*self).*streams).erase(token);
        }
    });
}

SuiteDocumentDelivery::ChangeStream SuiteDocumentDelivery::changes() {
    return openStream<ChangeStream>(&SuiteDocumentDelivery::changeStreams_);
}

SuiteDocumentDelivery::EventStream SuiteDocumentDelivery::events() {
    return openStream<EventStream>(&SuiteDocumentDelivery::eventStreams_);
}

}  // namespace suitesyncdocuments
