// The hand-off of a document sync's changes and events to its application:
// the two callbacks and the open streams, served on the sync's serial
// `callbacks` queue in the order the values were emitted. Its lock guards
// the callbacks and the stream registrations and is never held while the
// application or a stream is called.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/DispatchQueue.hpp"
#include "platform/UUID.hpp"
#include "suite-sync-documents/SuiteDocument.hpp"
#include "suite-sync-documents/SuiteDocumentStream.hpp"

namespace suitesyncdocuments {

class SuiteDocumentDelivery : public std::enable_shared_from_this<SuiteDocumentDelivery> {
public:
    using ChangeStream = SuiteDocumentStream<SuiteDocumentChange>;
    using EventStream = SuiteDocumentStream<SuiteDocumentEvent>;
    // The queue is named by the label. A stream keeps what it was handed
    // until it is read, without limit.
    explicit SuiteDocumentDelivery(const std::string& queueLabel);
    SuiteDocumentDelivery(const SuiteDocumentDelivery&) = delete;
    SuiteDocumentDelivery& operator=(const SuiteDocumentDelivery&) = delete;

    const platform::DispatchQueue& queue() const { return queue_; }
    // Read on the queue; may be set from any thread.
    void setOnChange(std::function<void(const SuiteDocumentChange&)> onChange);
    void setOnEvent(std::function<void(const SuiteDocumentEvent&)> onEvent);
    // Any thread; each call opens an independent stream.
    ChangeStream changes();
    EventStream events();
    // Any thread; never blocks. A change reaches onChange, the change
    // streams, onEvent (wrapped) and the event streams, in that order,
    // before the next value.
    void emitChange(const SuiteDocumentChange& change);
    void emitEvent(const SuiteDocumentEvent& event);

private:
    template <class Stream>
    using StreamMap = std::map<platform::UUID, std::shared_ptr<typename Stream::Buffer>>;

    void deliverChange(const SuiteDocumentChange& change);
    void deliverEvent(const SuiteDocumentEvent& event);
    // Calls the callback, then pushes to every stream.
    template <class Value>
    void hand(const Value& value,
              std::function<void(const Value&)> SuiteDocumentDelivery::*callback,
              StreamMap<SuiteDocumentStream<Value>> SuiteDocumentDelivery::*streams);
    template <class Stream>
    Stream openStream(StreamMap<Stream> SuiteDocumentDelivery::*streams);

    platform::DispatchQueue queue_;
    std::mutex lock_;
    // Guarded by lock_.
    std::function<void(const SuiteDocumentChange&)> onChange_;
    std::function<void(const SuiteDocumentEvent&)> onEvent_;
    StreamMap<ChangeStream> changeStreams_;
    StreamMap<EventStream> eventStreams_;
};

}  // namespace suitesyncdocuments
