// Develop settings for tests and benchmarks: a record with every field
// absent, and a model in which every field holds a value. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "app/xmp/CameraRawSettings.hpp"
#include "app/xmp/XMPMetadata.hpp"

namespace quillmarsh::testing {

// A settings record with every field absent (the record's own defaults cleared).
inline CameraRawSettings blankSettings() {
    CameraRawSettings s;
    for (const CameraRawField& field : cameraRawFields) {
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<Field, bool>) {
                    s.*member = false;
                } else {
                    s.*member = std::nullopt;
                }
            },
            field.member);
    }
    return s;
}

// Every field filled with a value derived from its place in the field table,
// then a few set to the values whose forms matter most.
inline XMPMetadata fullDevelopMetadata() {
    CameraRawSettings s = blankSettings();
    int index = 0;
    for (const CameraRawField& field : cameraRawFields) {
        ++index;
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<Field, bool>) {
                    s.*member = true;
                } else if constexpr (std::is_same_v<Field, std::optional<std::string>>) {
                    s.*member = std::string(field.property) + " v" + std::to_string(index);
                } else if constexpr (std::is_same_v<Field, std::optional<double>>) {
                    s.*member = index * 1.5 - 60.0;
                } else if constexpr (std::is_same_v<Field, std::optional<std::int64_t>>) {
                    s.*member = index - 80;
                } else if constexpr (std::is_same_v<Field, std::optional<bool>>) {
                    s.*member = index % 2 == 0;
                } else {
                    s.*member = std::vector<CurvePoint>{{0, 0}, {255, 255}};
                }
            },
            field.member);
    }
    s.exposure2012 = 0.5;
    s.contrast2012 = 12.5;
    s.highlights2012 = -12.5;
    s.shadows2012 = 12.49;
    s.cropTop = 0.1;
    s.cropLeft = 0.0;
    s.cropBottom = 0.9;
    s.cropRight = 1.0 / 3.0;
    s.cropAngle = 1.234;
    s.sharpenRadius = 1.005;
    s.perspectiveRotate = -0.125;
    s.mgStraighten = -0.01;
    s.lutEnabled = false;
    s.ofxEnabled = false;
    s.wheelsEnabled = false;
    s.hslEnabled = false;
    s.lutDomain = 2;
    s.sectionsBypassed = 5;
    s.version = "17.5";
    s.cameraProfile = "Caf\xC3\xA9 \"Portrait\"";
    s.rawFileName = "A&B <1>.CR2";
    s.lensProfileName = "Lens 24-70 f/2.8 'II'";

    XMPMetadata m;
    m.btAssetID = " 6F1E0C1A-2B3C-4D5E-8F90-A1B2C3D4E5F6\n";
    m.basic = BasicXMPMetadata{};
    m.basic->modifyDate = platform::Date::parseISO8601("2024-01-02T03:04:05.678Z");
    m.basic->rating = 4;
    m.basic->label = "Red";
    m.basic->createDate = m.basic->modifyDate;  // never written
    m.basic->creatorTool = "never written";
    m.cameraRawSettings = s;
    m.tiffOrientation = 6;  // written by the orientation operation only
    m.dublinCore = DublinCoreMetadata{};
    m.dublinCore->subject = std::vector<std::string>{"never", "written"};
    return m;
}

}  // namespace quillmarsh::testing
