#pragma once

#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <limits>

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

// The only formats ever handed to a decoder.
enum class PictureFormat : std::uint8_t { Unknown, Png, Jpeg };

// The format an encoded picture's first bytes announce; Unknown for anything else.
PictureFormat pictureFormat(QByteArrayView encoded);

// What is left of one file's picture budget, and how large one of its pictures may be.
class PictureBudget
{
public:
    enum class Verdict {
        Fits,         // counted
        Unreadable,   // not PNG or JPEG, or no header that gives a size
        TooLarge,     // a side longer than the file allows for one picture
        OverBudget,   // does not fit in what is left
    };

    explicit PictureBudget(qint64 pixels = PicturePixelBudget, int maxSide = std::numeric_limits<int>::max())
        : m_left(pixels), m_maxSide(maxSide)
    {
    }

    // Reads the size that the header of an encoded picture promises into size, without
    // decoding the picture, and counts it against what is left. Only Fits counts anything.
    Verdict take(QByteArrayView encoded, QSize &size);
    qint64 left() const { return m_left; }

private:
    qint64 m_left;
    int m_maxSide;
};

// Decodes a picture whose header promised headerSize (as PictureBudget::take read it); a
// null image, with the reason in error, when it cannot be decoded or comes out with more
// pixels than that (the budget was counted from the header).
QImage decodePicture(QByteArrayView encoded, QSize headerSize, QString *error = nullptr);

} // namespace Report
