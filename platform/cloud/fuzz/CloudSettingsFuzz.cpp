// libFuzzer target: cloud.json over any bytes (kept 0600, as the reader
// asks), and the same bytes as a share link. Neither may crash; a link's
// token is 22 characters of its alphabet, and settings that load give a
// connection string and a share-link base.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/cloud/CloudSettings.hpp"
#include "platform/cloud/Container.hpp"
#include "platform/fuzz/FuzzInputFile.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = platform::fuzz::inputFile(data, size, "cloud.json");
    ::chmod(file.c_str(), 0600);
    if (auto settings = platform::cloud::CloudSettings::load(file)) {
        (void)settings->conninfo();
        (void)settings->shareLinkBase();
    }
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto token = platform::cloud::shareLinkToken(text); token && token->size() != 22)
        std::abort();
    return 0;
}
