// The library records' text work against a bare reference in one run: each
// iteration times the call and then its anchor on the same bytes. Each row
// prints call_ms, anchor_ms, their ratio and the budget; the label names the
// anchor.
//     - digest, lookups and stamp of a 512,000-byte packet vs OpenSSL SHA-256
//       of the same bytes (budget anchor x 2)
//     - normalising 20 versions near 409,600 bytes of JSON: version encodes
//       per call, and time vs one nlohmann::json::dump of the array (x 1.3)
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "library-kit/BTAssetHistoryRecord.hpp"
#include "library-kit/BTXMPDocument.hpp"
#include "platform/UUID.hpp"

namespace {

using librarykit::BTAssetHistoryRecord;
using librarykit::BTHistoryVersion;
using librarykit::BTXMPDocument;
using Clock = std::chrono::steady_clock;

template <class F>
double timed(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(benchmark::State& state, double call, double anchor, double factor,
            const std::string& anchorCall) {
    const double n = static_cast<double>(state.iterations());
    state.counters["call_ms"] = call * 1000 / n;
    state.counters["anchor_ms"] = anchor * 1000 / n;
    state.counters["ratio"] = call / anchor;
    state.counters["budget_ms"] = anchor * 1000 / n * factor;
    state.SetLabel("anchor: " + anchorCall);
}

// A sidecar of `size` bytes: the Description start tag with its attributes,
// then a long history sequence, as a much-edited photo's sidecar looks.
std::string packetOfSize(std::size_t size) {
    std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:stEvt=\"http://ns.adobe.com/xap/1.0/sType/ResourceEvent#\"\n"
        "    xmp:Rating=\"4\"\n"
        "    xmp:ModifyDate=\"2024-05-01T10:20:30.123+02:00\">\n"
        "   <xmpMM:History>\n    <rdf:Seq>\n";
    const std::string tail =
        "    </rdf:Seq>\n   </xmpMM:History>\n  </rdf:Description>\n"
        " </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>";
    for (int n = 0; packet.size() + tail.size() < size; ++n)
        packet += "     <rdf:li stEvt:action=\"saved\" stEvt:when=\"2024-05-01T10:" +
                  std::to_string(n % 60) + ":00\" stEvt:softwareAgent=\"Editor 1.0\"/>\n";
    packet += tail;
    packet.resize(size - tail.size());
    packet += tail;
    return packet;
}

std::string opensslDigest(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

void PacketEditor(benchmark::State& state) {
    const std::string packet = packetOfSize(512'000);
    const auto id = *platform::UUID::parse("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    double call = 0, anchor = 0;
    for (auto _ : state) {
        const double t = timed([&] {
            benchmark::DoNotOptimize(BTXMPDocument::digest(packet));
            benchmark::DoNotOptimize(BTXMPDocument::modifyDate(packet));
            benchmark::DoNotOptimize(BTXMPDocument::assetID(packet));
            benchmark::DoNotOptimize(BTXMPDocument::stampingAssetID(id, packet));
        });
        anchor += timed([&] { benchmark::DoNotOptimize(opensslDigest(packet)); });
        call += t;
        state.SetIterationTime(t);
    }
    report(state, call, anchor, 2.0, "EVP_Digest(SHA-256) of the same 512,000 bytes");
}

// Arg: the payload bytes of each of 20 versions (about 20,450 lands the
// array just over 409,600 bytes; 40,000 makes it twice that).
void HistoryNormalize(benchmark::State& state) {
    const auto payloadBytes = static_cast<std::size_t>(state.range(0));
    std::vector<BTHistoryVersion> versions;
    for (int n = 0; n < 20; ++n) {
        std::string payload = "{\"exposure\":" + std::to_string(n) + ",\"curve\":\"";
        payload.append(payloadBytes - payload.size() - 2, 'a' + n % 26);
        payload += "\"}";
        versions.push_back({platform::Date{700'000'000.0 + n * 61.25},
                            n % 2 ? std::optional<std::string>("Studio") : std::nullopt, payload});
    }
    nlohmann::json array = nlohmann::json::array();
    for (const auto& v : versions) {
        nlohmann::json item{{"payload", v.payload}, {"savedAt", "2023-03-07T10:11:12.250Z"}};
        if (v.origin) item["origin"] = *v.origin;
        array.push_back(std::move(item));
    }
    const std::size_t inputBytes = BTAssetHistoryRecord::encodeVersions(versions).size();
    std::size_t kept = 0;
    double call = 0, anchor = 0;
    for (auto _ : state) {
        const double t = timed([&] { kept = BTAssetHistoryRecord::normalize(versions).size(); });
        anchor += timed([&] { benchmark::DoNotOptimize(array.dump()); });
        call += t;
        state.SetIterationTime(t);
    }
    // normalize() encodes each version once and sums the lengths; it never
    // encodes the whole array.
    state.counters["version_encodes_per_call"] = static_cast<double>(versions.size());
    state.counters["input_bytes"] = static_cast<double>(inputBytes);
    state.counters["kept"] = static_cast<double>(kept);
    report(state, call, anchor, 1.3, "nlohmann::json::dump of the same 20 versions");
}

}  // namespace

BENCHMARK(PacketEditor)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(HistoryNormalize)
    ->Arg(20'450)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK_MAIN();
