// Reports as the program's feedback delivery sends them, and a scratch folder
// for the intake to keep them in. Test thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cloud-web/FeedbackIntake.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace cloudweb::testing {

// Both the value that reportRequest() sends and the one the tests expect in the stored file.
inline constexpr const char* deviceId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

inline nlohmann::json reportContext(const char* source) {
    return {{"source", source},
            {"repo", ""},
            {"appName", "Mossgardener"},
            {"bundle", "org.example.quillmarsh"},
            {"version", "1.0"},
            {"locale", "en_US"},
            {"browser", {{"items", 3}, {"subfolders", false}, {"thumbnail_size", 0}}}};
}

// The members that both kinds of report share. It is not complete on its own: the callers add
// message and context, then either images or a stack. The time is a 64-bit literal, as it does not
// fit into 32 bits.
inline nlohmann::json reportBase(const char* type) {
    return {{"type", type},
            {"app", "Mossgardener"},
            {"bundle", "org.example.quillmarsh"},
            {"version", "1.0"},
            {"os", "Linux 6.1"},
            {"ts", 1767000000000LL},
            {"build_type", "dev"},
            {"repo", ""}};
}

// A palette report with one PNG attachment ("iVBORw0KGgo=" is the PNG
// signature).
inline nlohmann::json paletteReport() {
    nlohmann::json report = reportBase("feedback");
    report["message"] = "The grid flickers";
    report["context"] = reportContext("palette");
    // The array is named because a braced list whose elements are all pairs led by a string would
    // become an object.
    report["images"] = nlohmann::json::array(
        {{{"name", "shot.png"}, {"mime", "image/png"}, {"dataB64", "iVBORw0KGgo="}}});
    return report;
}

// Has a stack and no "images" member, not even an empty one, since the intake refuses images in a
// crash report.
inline nlohmann::json crashReport() {
    nlohmann::json report = reportBase("error");
    report["message"] = "CRASH: signal 11";
    report["stack"] = "signal 11\n#0 main";
    report["context"] = reportContext("crash");
    return report;
}

// Leaves apiKey unset, so an intake with a key answers 401 until the test sets one.
inline IntakeRequest reportRequest(std::string body) {
    IntakeRequest request;
    request.method = "POST";
    request.path = "/report";
    request.contentType = "application/json";
    request.deviceId = deviceId;
    request.body = std::move(body);
    return request;
}

// Reads in binary so that the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, not an error.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct FeedbackFolder {
    std::filesystem::path path = platform::testing::makeScratchFolder("feedback-intake");

    // Every entry of the folder, hidden ones too.
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> found;
        // Does not go into subfolders, and the order of the entries is unspecified, so callers
        // should rely on the count.
        for (const auto& entry : std::filesystem::directory_iterator(path))
            found.push_back(entry.path());
        return found;
    }
};

}  // namespace cloudweb::testing
