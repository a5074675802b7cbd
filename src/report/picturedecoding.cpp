#include "report/picturedecoding.h"

#include <QBuffer>
#include <QImageReader>

namespace Report {

namespace {

// Qt's image reader has a limit of its own on what one picture may take once decoded
// (128 MB unless told otherwise), counting at least four bytes a pixel and eight for a
// 16-bit PNG. Lower than the budget, it refused 16-bit pictures that the budget allows;
// set to what the budget allows at eight bytes a pixel (Qt refuses only what is above
// it), the budget is the one limit, and no picture within it is refused for its depth.
constexpr int MaxBytesPerDecodedPixel = 8;
constexpr int AllocationLimitMiB = int((PicturePixelBudget * MaxBytesPerDecodedPixel) >> 20);
static_assert(AllocationLimitMiB == 256);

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
        // Set on every reader, as the limit is one for the whole process and anything
        // else may have changed it.
        QImageReader::setAllocationLimit(AllocationLimitMiB);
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
