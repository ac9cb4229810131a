// A death test whose child runs afresh: gtest's "threadsafe" style starts the
// test again in a new process, with none of the threads (and none of the
// locks they held) that earlier tests left in this one. The parent makes a
// scratch folder and names it to the child in `variable`, so both reach the
// same files. The style and the variable are put back when it ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/TestEnvironment.hpp"

namespace platform::testing {

class FreshChildDeathTest {
public:
    FreshChildDeathTest(const char* variable, const std::string& hint)
        : variable_(variable), style_(GTEST_FLAG_GET(death_test_style)) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (const char* inherited = std::getenv(variable)) {
            folder_ = inherited;
        } else {
            folder_ = makeScratchFolder(hint);
            ::setenv(variable, folder_.c_str(), 1);
        }
    }
    ~FreshChildDeathTest() {
        ::unsetenv(variable_);
        GTEST_FLAG_SET(death_test_style, style_);
    }
    FreshChildDeathTest(const FreshChildDeathTest&) = delete;
    FreshChildDeathTest& operator=(const FreshChildDeathTest&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    const char* variable_;
    std::string style_;
    std::filesystem::path folder_;
};

}  // namespace platform::testing
