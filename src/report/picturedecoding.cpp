#include "report/picturedecoding.h"

#include <QBuffer>
#include <QImageReader>

namespace Report {

namespace {

qint64 pixels(QSize size)
{
    return qint64(size.width()) * size.height();
}

// A reader for one format, reading straight from the caller's bytes: a QBuffer wants a
// QByteArray, and one made with fromRawData copies nothing.
class PictureReader
{
public:
    PictureReader(QByteArrayView encoded, PictureFormat format)
        : m_bytes(QByteArray::fromRawData(encoded.data(), encoded.size()))
        , m_buffer(&m_bytes)
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_reader.setDevice(&m_buffer);
        m_reader.setFormat(format == PictureFormat::Png ? "png" : "jpeg");
        // Only the announced format: a picture that claims to be a PNG is never handed
        // to whichever other decoder its bytes happen to please.
        m_reader.setAutoDetectImageFormat(false);
    }
    QImageReader *operator->() { return &m_reader; }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    QImageReader m_reader;
};

} // namespace

PictureFormat pictureFormat(QByteArrayView encoded)
{
    if (encoded.startsWith("\x89PNG\r\n\x1a\n"))
        return PictureFormat::Png;
    if (encoded.startsWith("\xff\xd8\xff"))
        return PictureFormat::Jpeg;
    return PictureFormat::Unknown;
}

PictureBudget::Verdict PictureBudget::take(QByteArrayView encoded, QSize &size)
{
    const PictureFormat format = pictureFormat(encoded);
    if (format == PictureFormat::Unknown)
        return Verdict::Unreadable;
    size = PictureReader(encoded, format)->size();
    if (!size.isValid() || size.isEmpty())
        return Verdict::Unreadable;
    if (size.width() > m_maxSide || size.height() > m_maxSide)
        return Verdict::TooLarge;
    const qint64 needed = pixels(size);
    if (needed > m_left)
        return Verdict::OverBudget;
    m_left -= needed;
    return Verdict::Fits;
}

QImage decodePicture(QByteArrayView encoded, QSize headerSize, QString *error)
{
    const PictureFormat format = pictureFormat(encoded);
    if (format == PictureFormat::Unknown) {
        if (error)
            *error = QStringLiteral("it is neither a PNG nor a JPEG picture");
        return {};
    }
    PictureReader reader(encoded, format);
    QImage image = reader->read();
    if (image.isNull()) {
        if (error)
            *error = reader->errorString();
        return {};
    }
    // A picture turned by its orientation tag keeps its pixel count; one that comes out
    // larger than its header said would escape the budget.
    if (pixels(image.size()) > pixels(headerSize)) {
        if (error)
            *error = QStringLiteral("it holds more pixels than its header says");
        return {};
    }
    return image;
}

} // namespace Report
