#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>

// Decoding pictures that come in files from elsewhere (prepared reports, templates).
// A picture is small on disk and may be huge once decoded: a few hundred bytes of PNG
// can promise 30,000 × 30,000 pixels. A reader therefore learns each picture's size
// from its header alone, counts every picture the file will show against one budget
// for the whole file, and decodes only once all of them fit.
namespace Report {

// The pixels of all the pictures one file may hold: room for four full A4 pages at
// 300 dpi. Decoded, a pixel takes four bytes (eight for a 16-bit PNG), so this bounds a
// file's pictures at 128 MiB (256 MiB).
inline constexpr qint64 PicturePixelBudget = qint64(32) << 20;

// The size the header of an encoded picture promises, read without decoding it; an
// invalid size when there is no readable header. format names the image format
// ("png", "jpeg").
QSize encodedPictureSize(QByteArrayView encoded, const char *format);

// Decodes a picture whose header promised headerSize; a null image when it cannot be
// decoded or comes out with more pixels than that (the budget was counted from the header).
QImage decodePicture(QByteArrayView encoded, const char *format, QSize headerSize);

// What is left of one file's picture budget.
class PictureBudget
{
public:
    explicit PictureBudget(qint64 pixels = PicturePixelBudget) : m_left(pixels) {}

    // Counts a picture of size; false, counting nothing, when it does not fit in what is left.
    bool take(QSize size);
    qint64 left() const { return m_left; }

private:
    qint64 m_left;
};

} // namespace Report
