/*
 * Converts a QMimeData into a PasteboardContent value with local files, links, SVG data and at
 * most one picture. Plain text is read for a link only when the URL list gave none, and Qt image
 * data only when no encoded picture was found. The check for a drag runs the same conversion, so
 * it judges by the content a drop would deliver.
 */
#include "app/feedback/ui/FeedbackMimeContent.hpp"

#include <QBuffer>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace quillmarsh {

namespace {

std::string bytesOf(const QByteArray& data) { return std::string(data.constData(), std::size_t(data.size())); }

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

PasteboardContent pasteboardContent(const QMimeData* mime) {
    PasteboardContent content;
    // Null gives empty content, so offersFeedbackContent answers false for it.
    if (!mime) return content;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) content.fileURLs.emplace_back(url.toLocalFile().toStdString());
        else if (url.isValid() && !url.scheme().isEmpty())
            content.webURLs.push_back(url.toString().toStdString());
    }
    if (content.webURLs.empty() && mime->hasText()) {
        const QUrl url(mime->text().trimmed(), QUrl::StrictMode);
        if (isWebAddress(url)) content.webURLs.push_back(url.toString().toStdString());
    }
    content.svg = bytesOf(mime->data(QStringLiteral("image/svg+xml")));
    // The first format present wins: a picture offered as both PNG and TIFF is added once, as PNG.
    for (const char* type : {"image/png", "image/jpeg", "image/tiff"}) {
        const QByteArray data = mime->data(QString::fromLatin1(type));
        if (!data.isEmpty()) {
            content.images.push_back(bytesOf(data));
            break;
        }
    }
    if (content.images.empty() && mime->hasImage()) {
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        QByteArray png;
        QBuffer buffer(&png);
        // A null image or a failed encoding adds nothing.
        if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
            content.images.push_back(bytesOf(png));
    }
    return content;
}

bool offersFeedbackContent(const QMimeData* mime) {
    const PasteboardContent content = pasteboardContent(mime);
    return !content.svg.empty() || !content.fileURLs.empty() || !content.images.empty() ||
           !content.webURLs.empty();
}

}  // namespace quillmarsh
