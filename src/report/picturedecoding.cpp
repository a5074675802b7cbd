#include "report/picturedecoding.h"

#include <QBuffer>
#include <QImageReader>

namespace Report {

namespace {

qint64 pixels(QSize size)
{
    return qint64(size.width()) * size.height();
}

// The reader reads straight from the caller's bytes: a QBuffer wants a QByteArray, and
// one made with fromRawData copies nothing.
class PictureReader
{
public:
    PictureReader(QByteArrayView encoded, const char *format)
        : m_bytes(QByteArray::fromRawData(encoded.data(), encoded.size()))
        , m_buffer(&m_bytes)
    {
        m_buffer.open(QIODevice::ReadOnly);
        m_reader.setDevice(&m_buffer);
        m_reader.setFormat(format);
        // Only the named format: a picture that claims to be a PNG is never handed to
        // whichever other decoder its bytes happen to please.
        m_reader.setAutoDetectImageFormat(false);
    }
    QImageReader &operator*() { return m_reader; }
    QImageReader *operator->() { return &m_reader; }

private:
    QByteArray m_bytes;
    QBuffer m_buffer;
    QImageReader m_reader;
};

} // namespace

QSize encodedPictureSize(QByteArrayView encoded, const char *format)
{
    PictureReader reader(encoded, format);
    const QSize size = reader->size();
    return size.isValid() && !size.isEmpty() ? size : QSize();
}

QImage decodePicture(QByteArrayView encoded, const char *format, QSize headerSize)
{
    PictureReader reader(encoded, format);
    QImage image = reader->read();
    // A picture turned by its orientation tag keeps its pixel count; one that comes out
    // larger than its header said would escape the budget.
    if (image.isNull() || pixels(image.size()) > pixels(headerSize))
        return {};
    return image;
}

bool PictureBudget::take(QSize size)
{
    const qint64 needed = pixels(size);
    if (needed < 0 || needed > m_left)
        return false;
    m_left -= needed;
    return true;
}

} // namespace Report
