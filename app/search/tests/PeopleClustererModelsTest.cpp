// The clustering on the face vectors of the real face models: altered copies
// of each test portrait (cropped, scaled, darker and lighter, coarse JPEG,
// turned a little) come out as one person per portrait.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "app/search/PeopleClusterer.hpp"
#include "app/search/SearchIndex.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/tests/ModelTestSupport.hpp"

namespace quillmarsh {
namespace {

using platform::ImageThumbnail;

struct Vips {
    VipsImage* image = nullptr;
    explicit Vips(VipsImage* i) : image(i) {}
    Vips(const Vips&) = delete;
    ~Vips() {
        if (image) g_object_unref(image);
    }
};

Vips rgbOf(const ImageThumbnail& p) {
    Vips rgba(vips_image_new_from_memory_copy(p.rgba.data(), p.rgba.size(), p.width, p.height, 4,
                                              VIPS_FORMAT_UCHAR));
    VipsImage* rgb = nullptr;
    vips_extract_band(rgba.image, &rgb, 0, "n", 3, nullptr);
    return Vips(rgb);
}

ImageThumbnail thumbnailOf(VipsImage* rgb) {
    VipsImage* uchar = nullptr;
    VipsImage* alpha = nullptr;
    EXPECT_EQ(vips_cast_uchar(rgb, &uchar, nullptr), 0) << vips_error_buffer();
    Vips u(uchar);
    EXPECT_EQ(vips_bandjoin_const1(uchar, &alpha, 255, nullptr), 0);
    Vips a(alpha);
    std::size_t size = 0;
    auto* bytes = static_cast<std::uint8_t*>(vips_image_write_to_memory(alpha, &size));
    ImageThumbnail out{vips_image_get_width(alpha), vips_image_get_height(alpha),
                       std::vector<std::uint8_t>(bytes, bytes + size)};
    g_free(bytes);
    return out;
}

// One way of altering a picture (vips operations on 3-band pictures).
using Alteration = std::function<VipsImage*(VipsImage*)>;

std::vector<std::pair<std::string, Alteration>> alterations() {
    return {
        {"as it is", [](VipsImage* in) { return static_cast<VipsImage*>(g_object_ref(in)); }},
        {"cropped",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             const int w = vips_image_get_width(in), h = vips_image_get_height(in);
             vips_extract_area(in, &out, w / 10, h / 20, w * 4 / 5, h * 4 / 5, nullptr);
             return out;
         }},
        {"smaller",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             vips_resize(in, &out, 0.75, nullptr);
             return out;
         }},
        {"larger",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             vips_resize(in, &out, 1.4, nullptr);
             return out;
         }},
        {"darker",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             vips_linear1(in, &out, 0.65, 0, nullptr);
             return out;
         }},
        {"lighter",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             vips_linear1(in, &out, 1.2, 25, nullptr);
             return out;
         }},
        {"JPEG quality 20",
         [](VipsImage* in) {
             void* buffer = nullptr;
             std::size_t length = 0;
             vips_jpegsave_buffer(in, &buffer, &length, "Q", 20, nullptr);
             VipsImage* out = nullptr;
             vips_jpegload_buffer(buffer, length, &out, "access", VIPS_ACCESS_SEQUENTIAL, nullptr);
             VipsImage* copy = vips_image_copy_memory(out);
             g_object_unref(out);
             g_free(buffer);
             return copy;
         }},
        {"turned 3 degrees left",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             vips_rotate(in, &out, -3.0, nullptr);
             return out;
         }},
        {"turned 3 degrees right",
         [](VipsImage* in) {
             VipsImage* out = nullptr;
             vips_rotate(in, &out, 3.0, nullptr);
             return out;
         }},
    };
}

float cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
    float dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
    return 1 - dot;
}

TEST(PeopleClustererModelsTest, AlteredCopiesOfEachPortraitBecomeOnePersonEach) {
    QM_REQUIRE_MODEL_PACKAGES();
    auto runner = platform::testing::installedModelRunner();
    platform::FaceEngine engine(*runner);
    // The man with the camera is cut to his upper half and enlarged, so that
    // his face is large enough for a vector in every copy.
    struct Portrait {
        std::string name;
        int side;
        double top, left, size;  // the part used, fractions of the photo
    };
    const std::vector<Portrait> portraits{{"astronaut.jpg", 1024, 0, 0, 1},
                                          {"camera.jpg", 1600, 0, 0, 1},
                                          {"hopper.jpg", 1024, 0, 0, 1}};

    SearchIndex index(platform::testing::makeScratchFolder("people-models") / "search.sqlite");
    std::map<std::string, std::string> portraitOf;  // photo path -> portrait
    std::vector<std::pair<std::string, std::vector<float>>> vectors;
    for (const auto& [name, side, top, left, size] : portraits) {
        const auto whole = rgbOf(platform::testing::testPhoto(name));
        const int w = vips_image_get_width(whole.image), h = vips_image_get_height(whole.image);
        VipsImage* part = nullptr;
        VipsImage* scaled = nullptr;
        vips_extract_area(whole.image, &part, static_cast<int>(left * w), static_cast<int>(top * h),
                          static_cast<int>(size * w), static_cast<int>(size * h), nullptr);
        Vips p(part);
        vips_resize(part, &scaled, static_cast<double>(side) / (size * std::max(w, h)), nullptr);
        const Vips rgb(scaled);
        for (const auto& [what, alter] : alterations()) {
            SCOPED_TRACE(name + ", " + what);
            Vips altered(alter(rgb.image));
            ASSERT_TRUE(altered.image) << vips_error_buffer();
            const auto found = engine.detect(thumbnailOf(altered.image));
            ASSERT_TRUE(found);
            ASSERT_EQ(found->size(), 1u);
            ASSERT_TRUE(found->front().embedding);
            const auto& f = found->front();
            const auto path = "/p/" + name + "/" + what + ".jpg";
            portraitOf[path] = name;
            vectors.emplace_back(name, *f.embedding);
            index.upsertTouched({{path, "/p/" + name, 1, 0}});
            index.writePeople(
                {{path, {{{f.x, f.y, f.width, f.height, f.score, f.sizePixels, f.embedding}}, 1024, 1}}},
                2);
        }
    }
    // The distances seen, for whoever tunes the thresholds.
    float sameFarthest = 0, othersNearest = 2;
    for (std::size_t i = 0; i < vectors.size(); ++i)
        for (std::size_t j = i + 1; j < vectors.size(); ++j) {
            const float d = cosineDistance(vectors[i].second, vectors[j].second);
            if (vectors[i].first == vectors[j].first) sameFarthest = std::max(sameFarthest, d);
            else othersNearest = std::min(othersNearest, d);
        }
    std::printf("same person: farthest %.3f; two people: nearest %.3f (1 - cosine)\n",
                sameFarthest, othersNearest);

    PeopleClusterer::Collaborators c;
    c.index = [&]() -> SearchIndex& { return index; };
    PeopleClusterer clusterer(c);
    const auto counts = clusterer.performRound();
    EXPECT_EQ(counts.unassigned, 0);

    std::map<std::string, std::set<std::int64_t>> peopleOf;  // portrait -> people
    std::set<std::int64_t> people;
    index.perform([&] {
        for (const auto& face : index.facesWithEmbeddings()) {
            const auto paths = index.paths(std::vector<std::int64_t>{face.id});
            ASSERT_EQ(paths.size(), 1u);
            ASSERT_TRUE(face.personID) << paths.front();
            peopleOf[portraitOf.at(paths.front())].insert(*face.personID);
            people.insert(*face.personID);
        }
    });
    EXPECT_EQ(people.size(), portraits.size());
    for (const auto& portrait : portraits)
        EXPECT_EQ(peopleOf[portrait.name].size(), 1u) << portrait.name;
}

}  // namespace
}  // namespace quillmarsh
