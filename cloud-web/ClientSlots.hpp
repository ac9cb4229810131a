// Which connections an HTTP daemon keeps, and until when. A client address
// holds at most `perClient` of them and all together at most `total`; when
// every slot is held, a connection from an address holding fewer than the
// address holding most takes one of that address's slots (one still waiting
// for its request first, then one still receiving it, else the oldest), so
// slow or idle clients from some addresses cannot keep others out. A request
// must arrive whole in time: its head within `requestTime` of when the
// connection was ready for it (opened, or its previous request answered),
// then its body at `bodyBytesPerSecond` on average after another
// `requestTime`; while a request is answered it has no deadline. Not
// thread-safe; times are given, so tests drive it without a clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cloudweb {

class ClientSlots {
public:
    using Clock = std::chrono::steady_clock;
    using Connection = int;  // the connection's socket descriptor

    struct Figures {
        std::size_t total = 1;
        std::size_t perClient = 1;
        Clock::duration requestTime = std::chrono::seconds(5);
        std::size_t bodyBytesPerSecond = 16 * 1024;
    };
    explicit ClientSlots(const Figures& figures);

    // Whether `connection` from the address `client` is kept, and the
    // connection it displaced to be kept (which no longer holds a slot).
    struct Admission {
        bool kept = false;
        std::optional<Connection> displaced;
    };
    Admission open(Connection connection, const std::string& client, Clock::time_point now);
    // The request's head is whole; its body, if any, follows.
    void headArrived(Connection connection, Clock::time_point now);
    void bodyArrived(Connection connection, std::size_t bytes);
    // The request is whole or answered: no deadline until its answer ends.
    void answering(Connection connection);
    // The answer has ended; the connection waits for its next request.
    void answered(Connection connection, Clock::time_point now);
    // The connection is gone (one never kept or already let go is ignored).
    void closed(Connection connection);

    // The connections whose request is late at `now`, which no longer hold a
    // slot (each given once), and the next deadline of those left.
    struct Expiry {
        std::vector<Connection> late;
        std::optional<Clock::time_point> next;
    };
    Expiry expire(Clock::time_point now);

    std::size_t held() const { return held_; }
    std::size_t heldBy(const std::string& client) const;

private:
    enum class Phase { waiting, receiving, answering };
    struct Slot {
        std::string client;
        Phase phase = Phase::waiting;
        std::uint64_t order = 0;  // of opening
        Clock::time_point deadline;
        bool lettingGo = false;  // no longer holds a slot; its close is coming
    };
    void letGo(Connection connection, Slot& slot);
    void count(const std::string& client, std::ptrdiff_t change);

    Figures figures_;
    std::unordered_map<Connection, Slot> slots_;
    std::unordered_map<std::string, std::vector<Connection>> byClient_;  // in opening order
    std::set<std::pair<std::size_t, std::string>> holders_;              // (slots held, client)
    std::size_t held_ = 0;
    std::uint64_t opened_ = 0;
};

}  // namespace cloudweb
