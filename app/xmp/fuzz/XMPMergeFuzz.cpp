// libFuzzer entry for the text-level sidecar merges: the bytes are an existing
// sidecar. No merge may crash, and when the sidecar parses, every merged text
// must parse too and a second identical merge must add nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/xmp/XMPFaceRegion.hpp"
#include "app/xmp/XMPNamespaces.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarMerge.hpp"
#include "platform/Text.hpp"

namespace {

using namespace quillmarsh;
namespace M = XMPSidecarMerge;

bool parses(const std::string& text) {
    return XMPParser().parse(text).has_value();
}

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "%s:\n%s\n", what, text.c_str());
    std::abort();
}

void check(bool wellFormed, const std::optional<std::string>& merged, const char* what) {
    if (wellFormed && merged && !parses(*merged)) fail(what, *merged);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool wellFormed = platform::Text::isValidUTF8(text) && parses(text);

    // The scanner's characters are the text's grapheme clusters.
    const M::ScannedText scanned(text);
    const auto clusters = platform::Text::graphemeClusters(text);
    if (scanned.size() != clusters.size()) fail("characters differ from clusters", text);
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        if (scanned.character(i) != clusters[i]) fail("characters differ from clusters", text);
    }

    const std::vector<M::Attribute> set{{"", "xmp:Rating", '"', "4"},
                                        {"", "crs:Exposure2012", '"', "0.50"},
                                        {"", "bt:AssetID", '"', "A1"}};
    check(wellFormed,
          M::mergeAttributes(text, set, {"xmp:Label", "tiff:Orientation"}, M::knownNamespaces()),
          "attribute merge broke the text");
    check(wellFormed,
          M::mergeAttributes(text, std::vector<M::Attribute>{{"", "xmp:Label", '\'', "it's"}}, {},
                             M::knownNamespaces()),
          "label merge broke the text");

    const std::vector<std::string> keywords{"Café", "R&D", "a<b>", "berlin"};
    const std::string dc(XMPNamespace::dublinCore);
    if (auto merged = M::mergeSubjects(keywords, "dc:subject", "dc", dc, text)) {
        check(wellFormed, merged->text, "subject merge broke the text");
        if (wellFormed && !merged->added.empty()) {
            auto again = M::mergeSubjects(keywords, "dc:subject", "dc", dc, merged->text);
            if (again && !again->added.empty()) fail("subjects added twice", again->text);
        }
    }

    const std::vector<XMPFaceRegion> faces{{"Anna", 0.4, 0.25, 0.2, 0.3},
                                           {"B & <c>", 0.1, 0.1, 0.2, 0.2}};
    if (auto mwg = M::mergeMWGRegions(faces, 4000, 3000, text)) {
        check(wellFormed, mwg->text, "MWG merge broke the text");
        if (auto microsoft = M::mergeMicrosoftRegions(faces, mwg->text)) {
            check(wellFormed, microsoft->text, "Microsoft merge broke the text");
            if (wellFormed && parses(microsoft->text)) {
                auto again = M::mergeMWGRegions(faces, 4000, 3000, microsoft->text);
                if (again && !again->added.empty()) fail("MWG regions added twice", again->text);
                auto againMS = M::mergeMicrosoftRegions(faces, microsoft->text);
                if (againMS && !againMS->added.empty())
                    fail("Microsoft regions added twice", againMS->text);
            }
        }
    }
    return 0;
}
