#include <gtest/gtest.h>

#include <memory>

#include "platform/SharedInstance.hpp"

namespace platform {
namespace {

struct Counted {
    Counted() { ++alive; }
    ~Counted() { --alive; }
    static inline int alive = 0;
};
struct Released : Counted {};
struct Kept : Counted {};

TEST(SharedInstance, MadeOnFirstUseReplacedByTestsAndKeptOnlyWhenAsked) {
    using R = SharedInstance<Released>;
    using K = SharedInstance<Kept, ReplacedInstance::kept>;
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

}  // namespace
}  // namespace platform
