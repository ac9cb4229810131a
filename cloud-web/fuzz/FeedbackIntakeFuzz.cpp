// libFuzzer target: the feedback intake over any report body, with a good
// key and device id. It must never crash, every answer is a JSON object, and
// a report it keeps is a file under the id it answers.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "cloud-web/FeedbackIntake.hpp"
#include "platform/fuzz/FuzzInputFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path folder = [] {
        auto path = platform::fuzz::inputFolder() / "reports";
        std::filesystem::create_directories(path);
        return path;
    }();
    static const cloudweb::FeedbackIntake intake(folder, std::string("fuzz-key"));
    cloudweb::IntakeRequest request;
    request.method = "POST";
    request.path = "/report";
    request.contentType = "application/json";
    request.apiKey = "fuzz-key";
    request.deviceId = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    request.body.assign(reinterpret_cast<const char*>(data), size);
    const cloudweb::WebResponse response = intake.handle(request);
    const auto answer = nlohmann::json::parse(response.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) std::abort();
    if (response.status == 201) {
        const auto file = folder / (answer.value("id", std::string()) + ".json");
        std::error_code error;
        if (!std::filesystem::remove(file, error)) std::abort();
    }
    return 0;
}
