// Feeds arbitrary bytes to the decoders of stored cloud state: system-field
// blobs, single change tokens, token dictionaries and stored record fields.
// A decoded value must encode and decode to itself.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "platform/cloud/server/FieldCodec.hpp"
#include "platform/cloud/values/ChangeToken.hpp"
#include "platform/cloud/values/Record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace platform::cloud;
    std::span<const std::uint8_t> bytes(data, size);
    if (auto record = Record::decodeSystemFields(bytes)) {
        auto again = Record::decodeSystemFields(record->encodeSystemFields());
        if (!again || *again != *record) std::abort();
    }
    if (auto token = TokenArchive::decode(bytes)) {
        if (TokenArchive::decode(TokenArchive::encode(*token)) != token) std::abort();
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto tokens = TokenArchive::decodeDictionary(text)) {
        if (TokenArchive::decodeDictionary(TokenArchive::encodeDictionary(*tokens)) != tokens)
            std::abort();
    }
    auto asset = [](AssetContent content) {
        return Asset::server(Environment::development, "_owner", std::move(content), nullptr);
    };
    const RecordZoneID zone{"Z", "__defaultOwner__"};
    if (auto fields = server::decodeFields(text, asset, zone)) {
        auto encoded = server::encodeFields(*fields);
        if (!encoded || server::decodeFields(*encoded, asset, zone) != fields) std::abort();
    }
    return 0;
}
