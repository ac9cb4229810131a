#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/SharedInstance.hpp"

namespace platform {
namespace {

struct Counted {
    Counted() { ++alive; }
    ~Counted() { --alive; }
    static inline int alive = 0;
};
struct Released : Counted {};
struct Kept : Counted {
    static constexpr ReplacedInstance whenReplaced = ReplacedInstance::kept;
};

TEST(SharedInstance, MadeOnFirstUseReplacedByTestsAndKeptOnlyWhenAsked) {
    using R = SharedInstance<Released>;
    using K = SharedInstance<Kept>;
    Released& first = R::get();
    EXPECT_EQ(&R::get(), &first);
    auto mine = std::make_shared<Released>();
    R::replace(mine);
    EXPECT_EQ(R::pointer(), mine);
    mine.reset();
    R::replace(nullptr);  // the replaced one goes; a new one comes at the next use
    EXPECT_NE(R::pointer(), nullptr);
    EXPECT_EQ(Counted::alive, 1);

    Kept& held = K::get();
    K::replace(std::make_shared<Kept>());
    EXPECT_EQ(Counted::alive, 3);  // `held` still refers to a live instance
    EXPECT_NE(&K::get(), &held);
}

// A type whose constructor is private, or takes arguments, makes its own.
class Made {
public:
    static std::shared_ptr<Made> makeSharedInstance() {
        return std::shared_ptr<Made>(new Made("first"));
    }
    explicit Made(std::string name) : name(std::move(name)) {}
    std::string name;

private:
    Made() = default;
};

TEST(SharedInstance, TypesMayMakeTheirOwnAndGetFollowsEveryReplacement) {
    using M = SharedInstance<Made>;
    EXPECT_EQ(M::get().name, "first");
    auto fake = std::make_shared<Made>("fake");
    M::replace(fake);
    EXPECT_EQ(&M::get(), fake.get());
    M::replace(nullptr);
    EXPECT_EQ(M::get().name, "first");
    EXPECT_NE(&M::get(), fake.get());
}

}  // namespace
}  // namespace platform
