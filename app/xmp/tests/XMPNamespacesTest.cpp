/*
 * Checks the prefixed property names and the namespace table, whose URIs must be unique and whose
 * prefixes, where given, must be unique too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/xmp/CameraRawSettings.hpp"
#include "app/xmp/XMPNamespaces.hpp"

namespace quillmarsh {
namespace {

TEST(XMPNamespacesTest, NamesAndURIs) {
    EXPECT_EQ(crsName("Exposure2012"), "crs:Exposure2012");
    EXPECT_EQ(iptcName("City"), "Iptc4xmpCore:City");
    EXPECT_EQ(dcName("Version"), "dc:Version");
    // The row is found by its member pointer, not by a name, because the XMP property is spelled
    // differently from the member.
    auto preserveHighlights =
        std::ranges::find(cameraRawTable, CameraRawMember{&CameraRawSettings::preserveHighlights},
                          &CameraRawField::member);
    EXPECT_EQ(preserveHighlights->property, "MGPreserveHighlights");
    EXPECT_EQ(XMPNamespace::dublinCore, "http://purl.org/dc/elements/1.1/");
    EXPECT_EQ(XMPNamespace::xmp, "http://ns.adobe.com/xap/1.0/");
    EXPECT_TRUE(XMPNamespace::brambleton.starts_with("http://"));
    EXPECT_TRUE(XMPNamespace::brambleton.ends_with("/bt/1.0/"));
    EXPECT_EQ(xmpNamespacePrefix(XMPNamespace::brambleton), BrambletonProperty::prefix);
    // No prefix is reported as an empty string.
    EXPECT_EQ(xmpNamespacePrefix(XMPNamespace::pdf), "");

    // Sets drop duplicates, so equal sizes prove uniqueness. Rows with an empty prefix are counted
    // apart, since several may lack one.
    std::set<std::string_view> uris, prefixes;
    int withPrefix = 0;
    for (const auto& entry : xmpNamespaceTable) {
        uris.insert(entry.uri);
        if (!entry.prefix.empty()) {
            prefixes.insert(entry.prefix);
            ++withPrefix;
        }
    }
    EXPECT_EQ(uris.size(), xmpNamespaceTable.size());
    EXPECT_EQ(prefixes.size(), static_cast<std::size_t>(withPrefix));
}

}  // namespace
}  // namespace quillmarsh
