#include "platform/qt/Symbols.hpp"

#include <QFile>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>
#include <map>
#include <memory>
#include <string>

namespace platform::qt {

namespace {

// Each drawing is parsed once and kept for the life of the process; a name
// without one is remembered as such.
QSvgRenderer* renderer(std::string_view name) {
    static std::map<std::string, std::unique_ptr<QSvgRenderer>, std::less<>> renderers;
    auto found = renderers.find(name);
    if (found == renderers.end()) {
        const QString path = symbolResource(name);
        auto drawing = QFile::exists(path) ? std::make_unique<QSvgRenderer>(path) : nullptr;
        if (drawing && !drawing->isValid()) drawing.reset();
        found = renderers.emplace(std::string(name), std::move(drawing)).first;
    }
    return found->second.get();
}

// A drawn symbol: its name, pixels, ink and pixel ratio.
struct DrawnKey {
    std::string name;
    int pixels;
    quint64 ink;
    double devicePixelRatio;
    auto operator<=>(const DrawnKey&) const = default;
};

}  // namespace

QString symbolResource(std::string_view name) {
    return QStringLiteral(":/symbols/") + QString::fromUtf8(name.data(), qsizetype(name.size())) +
           QStringLiteral(".svg");
}

bool hasSymbol(std::string_view name) {
    return renderer(name) != nullptr;
}

QImage symbolImage(std::string_view name, double side, const QColor& ink, double devicePixelRatio) {
    QSvgRenderer* drawing = renderer(name);
    const int pixels = qRound(side * devicePixelRatio);
    if (!drawing || pixels < 1) return {};
    // Views draw the same few symbols over and over: each image is drawn once
    // and shared (the memo starts afresh past its bound).
    static std::map<DrawnKey, QImage> drawn;
    DrawnKey key{std::string(name), pixels, ink.rgba64(), devicePixelRatio};
    if (auto found = drawn.find(key); found != drawn.end()) return found->second;
    if (drawn.size() >= 1024) drawn.clear();
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter tint(&image);
    tint.setRenderHint(QPainter::Antialiasing, true);
    drawing->render(&tint, QRectF(0, 0, pixels, pixels));
    // The drawing as a template: its shape, filled with the ink.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(image.rect(), ink);
    tint.end();
    image.setDevicePixelRatio(devicePixelRatio);
    drawn.emplace(std::move(key), image);
    return image;
}

void paintSymbol(QPainter& painter, const QRectF& box, std::string_view name, const QColor& ink) {
    const double side = std::min(box.width(), box.height());
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage image = symbolImage(name, side, ink, ratio);
    if (image.isNull()) return;
    painter.drawImage(QPointF(box.center().x() - side / 2, box.center().y() - side / 2), image);
}

}  // namespace platform::qt
