/*
 * Checks that the map image rendered in bands is the same picture one painter gives for the same
 * draw list. CanvasScene lays out a fixed tree, makes thumbnails for some tiles and paints it all
 * once into a draw list; the order matters, as thumbnails are chosen from the tiles and the
 * painter asks which exist. The test replays that list in bands, with a single painter and through
 * referenceReplay, and differingPixels compares the results at both scales.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "app/spacemap/SpaceMapLayout.hpp"
#include "app/spacemap/SpaceMapPainter.hpp"
#include "app/spacemap/ui/SpaceMapCanvas.hpp"
#include "platform/qt/QtTestApplication.hpp"

namespace quillmarsh {
namespace {

// Folders of files of every family and of varied sizes, a few photos with
// thumbnails: frames, clipped caption bands, gradients, labels, thumbnails.
SpaceMapSceneEntry sceneTree() {
    SpaceMapSceneEntry root;
    int serial = 0;
    for (int a = 0; a < 5; ++a) {
        SpaceMapSceneEntry A;
        A.path = "/t/A" + std::to_string(a);
        A.name = "Folder " + std::to_string(a) + " with a rather long name";
        A.isDir = true;
        A.sizeText = "1 GB";
        for (int c = 0; c < 40; ++c, ++serial) {
            SpaceMapSceneEntry f;
            f.name = "IMG_" + std::to_string(serial) + ".CR2";
            f.path = A.path + "/" + f.name;
            f.family = serial % 7;
            f.sizeText = "24.5 MB";
            // Sizes are the same on every run, and a folder's first four files get a factor of 12:
            // serial 1 gives 1000 + 7919 * 12 = 96028 bytes, serial 4 gives 1000 + 31676 = 32676.
            // sizeText does not follow them.
            f.bytes = 1000 + static_cast<std::uint64_t>((serial * 7919L) % 4'000'000) * (c < 4 ? 12 : 1);
            A.bytes += f.bytes;
            A.children.push_back(std::move(f));
        }
        // Largest first, so children[0] is the folder's biggest file; in Folder 2, with serials 80
        // to 119, that is IMG_83.CR2 at 7888324 bytes.
        std::ranges::sort(A.children, std::greater{}, &SpaceMapSceneEntry::bytes);
        root.children.push_back(std::move(A));
    }
    return root;
}

struct CanvasScene {
    SpaceMapSceneEntry root = sceneTree();
    SpaceMapLayout layout;
    SpaceMapQtMetrics metrics;
    SpaceMapDrawList list;
    std::map<std::string, QImage> thumbs;

    CanvasScene(float w, float h) {
        layout.relayout(root, w, h, SpaceMapLayoutOptions::overview("/t/A1"));
        int n = 0;
        // n counts only tiles of families 0 to 2, as && skips the increment for others, and every
        // second one gets an image. Inside the body n is already raised: the first image is 160 +
        // 20 * 1 = 180 wide, the next, with n at 3, 220.
        for (const auto& t : layout.tiles)
            if (t.entry->family <= 2 && n++ % 2 == 0) {
                QImage image(160 + 20 * (n % 5), 120, QImage::Format_RGB32);
                image.fill(QColor::fromHsv((n * 47) % 360, 170, 210));
                thumbs[t.entry->path] = image;
            }
        SpaceMapPaintState state;
        state.bounds = {0, 0, w, h};
        state.currentPath = "/t/A1";
        state.selectedPath = root.children[2].children[0].path;
        // Looks in the same map as thumbnails(), so a tile painted as having an image finds it at
        // replay.
        state.hasThumbnail = [this](const SpaceMapSceneEntry& e) { return thumbs.contains(e.path); };
        list = paintSpaceMapScene(layout, state, metrics);
    }
    // The returned function refers to this scene and hands out pointers into thumbs, so it must
    // not outlive the scene; null means no image.
    SpaceMapThumbnails thumbnails() const {
        return [this](const SpaceMapSceneEntry& e) -> const QImage* {
            auto it = thumbs.find(e.path);
            return it == thumbs.end() ? nullptr : &it->second;
        };
    }
};

QPainterPath roundedPath(const SpaceMapRect& r, float radius) {
    QPainterPath path;
    path.addRoundedRect(QRectF(r.left, r.top, r.width(), r.height()), radius, radius);
    return path;
}

// The plain recipe: every rounded shape a path, every clip a clip path.
void referenceReplay(QPainter& painter, const SpaceMapDrawList& list,
                     const SpaceMapQtMetrics& metrics, const SpaceMapThumbnails& thumbnails) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const auto& op : list) {
        if (const auto* o = std::get_if<SpaceMapDraw::FillRect>(&op)) {
            painter.fillRect(QRectF(o->rect.left, o->rect.top, o->rect.width(), o->rect.height()),
                             QColor::fromRgba(o->color));
        } else if (const auto* o = std::get_if<SpaceMapDraw::FillRoundRect>(&op)) {
            painter.fillPath(roundedPath(o->rect, o->radius), QColor::fromRgba(o->color));
        } else if (const auto* o = std::get_if<SpaceMapDraw::GradientRoundRect>(&op)) {
            QLinearGradient g(o->rect.left, o->rect.top, o->rect.right, o->rect.bottom);
            g.setColorAt(0, QColor::fromRgba(o->from));
            g.setColorAt(1, QColor::fromRgba(o->to));
            painter.fillPath(roundedPath(o->rect, o->radius), g);
        } else if (const auto* o = std::get_if<SpaceMapDraw::StrokeRoundRect>(&op)) {
            painter.strokePath(roundedPath(o->rect, o->radius),
                               QPen(QColor::fromRgba(o->color), o->width));
        } else if (const auto* o = std::get_if<SpaceMapDraw::ClipRoundRect>(&op)) {
            // This save stays open until the list's matching Restore, so clips nest and each
            // narrows the one around it. Restore also brings back the old font and pen, which does
            // not matter as Text sets both itself.
            painter.save();
            painter.setClipPath(roundedPath(o->rect, o->radius), Qt::IntersectClip);
        } else if (std::holds_alternative<SpaceMapDraw::Restore>(op)) {
            painter.restore();
        } else if (const auto* o = std::get_if<SpaceMapDraw::Text>(&op)) {
            painter.setFont(metrics.font(o->font));
            painter.setPen(QColor::fromRgba(o->color));
            painter.drawText(QPointF(o->x, o->baseline), QString::fromStdString(o->text));
        } else if (const auto* o = std::get_if<SpaceMapDraw::Thumbnail>(&op)) {
            const QImage* image = thumbnails(*o->entry);
            if (!image) continue;
            const double side = o->box.width();
            // The larger ratio makes the image cover the box, whose width is taken as the side of
            // a square. A 180 by 120 image in a box of 60 has ratios 0.33 and 0.5, so it is drawn
            // 90 by 60 and the clip cuts 15 from each side.
            const double zoom = std::max(side / image->width(), side / image->height());
            const double w = image->width() * zoom, h = image->height() * zoom;
            const double cx = (double(o->box.left) + o->box.right) / 2,
                         cy = (double(o->box.top) + o->box.bottom) / 2;
            painter.save();
            painter.setClipPath(roundedPath(o->box, o->radius), Qt::IntersectClip);
            painter.drawImage(QRectF(cx - w / 2, cy - h / 2, w, h), *image);
            painter.restore();
        }
    }
}

// Pixels whose largest channel difference exceeds `tolerance`.
int differingPixels(const QImage& a, const QImage& b, int tolerance) {
    // b must be at least as large as a. A difference equal to the tolerance does not count;
    // tolerance 0 counts every unequal pixel.
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            n += d > tolerance ? 1 : 0;
        }
    return n;
}

// The banded image equals one painter's replay of the whole list, at 1× and
// at 2×: culling per band and the straight middles of rounded shapes drawn
// as rectangles drop nothing that shows; and it matches the plain recipe of
// paths and clip paths. QM_SPACEMAP_CANVAS_SHOT
// names a PNG the 2× image is written to.
TEST(SpaceMapCanvasTest, BandedImageEqualsOnePainter) {
    // Comes before the scene, whose metrics need a Qt application for their fonts.
    platform::qt::ensureTestApplication();
    CanvasScene scene(700, 520);
    for (double scale : {1.0, 2.0}) {
        const QImage banded =
            renderSpaceMapImage(scene.list, QSize(700, 520), scale, scene.metrics, scene.thumbnails());
        // Sized in banded's real pixels so the two compare one to one, and cleared because a new
        // QImage holds undefined content.
        QImage whole(banded.width(), banded.height(), QImage::Format_ARGB32_Premultiplied);
        whole.fill(Qt::transparent);
        {
            QPainter painter(&whole);
            painter.scale(scale, scale);
            replaySpaceMapDrawList(painter, scene.list, scene.metrics, std::nullopt,
                                   scene.thumbnails());
        }
        // Set only after painting: with the ratio already on the image, Qt would add its own
        // scaling to painter.scale and the 2× picture would come out at 4×.
        whole.setDevicePixelRatio(scale);
        // One painter over the whole image lets Qt split a tall gradient's
        // spans over its threads, which rounds a few pixels by a level or two.
        EXPECT_EQ(differingPixels(banded, whole, 2), 0) << "scale " << scale;
        // Against the plain recipe: the rounded clips drawn as cut shapes
        // differ only in the antialiasing of a few corner pixels.
        QImage plain(banded.width(), banded.height(), QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::transparent);
        {
            QPainter painter(&plain);
            painter.scale(scale, scale);
            referenceReplay(painter, scene.list, scene.metrics, scene.thumbnails());
        }
        // Two limits work together: no pixel may be off by more than 24, and at most one in a
        // thousand by more than 2, which is 364 of the 364000 pixels at 1×.
        EXPECT_EQ(differingPixels(banded, plain, 24), 0) << "scale " << scale;
        EXPECT_LE(differingPixels(banded, plain, 2), plain.width() * plain.height() / 1000)
            << "scale " << scale;
        std::printf("scale %g: %d of %d pixels differ from the plain recipe, %d by more than 2\n",
                    scale, differingPixels(banded, plain, 0), plain.width() * plain.height(),
                    differingPixels(banded, plain, 2));
        if (const char* shot = std::getenv("QM_SPACEMAP_CANVAS_SHOT"); shot && scale == 2.0)
            banded.save(QString::fromUtf8(shot));
    }
}

}  // namespace
}  // namespace quillmarsh
