// The vectorscope's widget: draws the last 256 x 256 scope image handed in,
// added onto a dark disc, with its rim, ticks, axes, the white-balance
// marker, the skin-tone line and the six colour targets. Clicks pass through
// to the editor below. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>

namespace cameraraw {

class ScopeView final : public QWidget {
public:
    explicit ScopeView(QWidget* parent = nullptr);

    // RGBA bytes of width x height, straight alpha; null or an empty size
    // clears the image.
    void updateHistogram(const std::uint8_t* rgba, int width, int height);
    // In scope units; asks for a draw only when something changed.
    void setWBMarker(float u, float v, bool valid);
    static constexpr const char* backendName = "qpainter";

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
    float wbU_ = 0, wbV_ = 0;
    bool wbValid_ = false;
};

}  // namespace cameraraw
