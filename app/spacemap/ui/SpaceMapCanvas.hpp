// Draws the space map's display lists with QPainter: DejaVu Sans metrics for
// the painter, a scene painted once into a QImage at device pixels in
// horizontal bands on several threads, the overlay replayed over it. Any
// thread for renderSpaceMapImage; the rest on the main thread.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSize>
#include <functional>
#include <optional>

#include "app/spacemap/SpaceMapPainter.hpp"
#include "app/spacemap/SpaceMapScene.hpp"

namespace quillmarsh {

class SpaceMapQtMetrics final : public SpaceMapFontMetrics {
public:
    SpaceMapQtMetrics();
    float width(SpaceMapFont font, std::string_view text) const override;
    float ascent(SpaceMapFont font) const override;
    float descent(SpaceMapFont font) const override;
    const QFont& font(SpaceMapFont font) const;

private:
    QFont regular11_, regular9_, bold11_;
};

// The thumbnail of an entry, null when none is at hand; read from any thread.
using SpaceMapThumbnails = std::function<const QImage*(const SpaceMapSceneEntry&)>;

// `visible` (points): drawing operations wholly outside it are skipped.
void replaySpaceMapDrawList(QPainter& painter, const SpaceMapDrawList& list,
                            const SpaceMapQtMetrics& metrics,
                            std::optional<SpaceMapRect> visible = std::nullopt,
                            const SpaceMapThumbnails& thumbnails = {});

// The list painted into an image of `size` points at `scale` device pixels
// a point, in bands of kSpaceMapBandRows rows taken in turn by up to
// min(8, cores - 2) threads, one painter a band. Bands this low keep each
// fill under the span count at which Qt hands a gradient's spans to its own
// thread pool, which costs several times the fill itself (from 96 spans;
// a band of 32 rows gives a rounded tile about three spans a row).
inline constexpr int kSpaceMapBandRows = 32;
int spaceMapImageThreads(int height);
QImage renderSpaceMapImage(const SpaceMapDrawList& list, QSize size, double scale,
                           const SpaceMapQtMetrics& metrics,
                           const SpaceMapThumbnails& thumbnails = {});

// A transition frame over `size` points: the outgoing scene image (may be
// null) fading out under its zoom, the incoming one fading in under its own,
// each with its overlay (the current-folder marker) when one is given.
struct SpaceMapTransitionOverlays {
    const SpaceMapDrawList* previous = nullptr;
    const SpaceMapDrawList* current = nullptr;
    const SpaceMapQtMetrics* metrics = nullptr;
};
void composeSpaceMapTransition(QPainter& painter, QSizeF size, const QImage* previous,
                               const QImage& current, const SpaceMapScene::Transition& transition,
                               const SpaceMapTransitionOverlays& overlays = {});

}  // namespace quillmarsh
