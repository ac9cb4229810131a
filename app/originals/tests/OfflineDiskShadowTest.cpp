#include <gtest/gtest.h>

#include <string>

#include "app/log/BufferedLogger.hpp"
#include "app/originals/OfflineDiskShadow.hpp"

namespace {

using quillmarsh::OfflineDiskShadow;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string lineFor(const std::string& name) {
    return "💾 offline: " + name +
           " — orientamento EXIF del file non registrato nell'ombra: la rotazione si calcola "
           "come se fosse 1 (ricollega il disco e risfoglia la cartella per correggerlo)\n";
}

TEST(OfflineDiskShadowOrientation, LogsOncePerPathUntilMoreThanTheLimitAreHeld) {
    OfflineDiskShadow shadow;
    const auto first = platform::URL::fileURL("/media/ann/Card/DCIM/first.jpg");
    auto logOthers = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            shadow.noteUnknownOrientation(
                platform::URL::fileURL("/media/ann/Card/DCIM/o" + std::to_string(i) + ".jpg"));
    };
    // The output may carry each line more than once (the session log can echo
    // it), so the first file's line is counted against a line logged once.
    auto captured = [] {
        quillmarsh::BufferedLogger::shared().flushSynchronously();
        return ::testing::internal::GetCapturedStdout();
    };
    const std::size_t limit = OfflineDiskShadow::loggedOrientationLimit;

    ::testing::internal::CaptureStdout();
    shadow.noteUnknownOrientation(first);
    shadow.noteUnknownOrientation(platform::URL::fileURL("/media/ann/Card/DCIM/./first.jpg"));
    logOthers(0, limit - 1);  // the set now holds exactly the limit
    shadow.noteUnknownOrientation(first);
    std::string out = captured();
    ASSERT_GT(count(out, lineFor("o0.jpg")), 0u);
    EXPECT_EQ(count(out, lineFor("first.jpg")), count(out, lineFor("o0.jpg")));

    ::testing::internal::CaptureStdout();
    logOthers(limit - 1, limit);  // one more than the limit: the next call starts afresh
    shadow.noteUnknownOrientation(first);
    shadow.noteUnknownOrientation(first);
    out = captured();
    ASSERT_GT(count(out, lineFor("o4095.jpg")), 0u);
    EXPECT_EQ(count(out, lineFor("first.jpg")), count(out, lineFor("o4095.jpg")));
}

}  // namespace
