#include "report/frpfile.h"

#include "report/picturedecoding.h"
#include "report/preparedreport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSysInfo>
#include <QtEndian>

#include <array>
#include <cstddef>
#include <cstring>
#include <limits>

namespace Report {

namespace {

// Eight bytes, after PNG's: a high-bit byte catches 7-bit transfers, CR LF and LF catch
// line-ending conversion, and 0x1A stops a DOS "type" from dumping the rest.
constexpr std::array<char, 8> Magic = {'\x89', 'T', 'V', 'P', '\r', '\n', '\x1a', '\n'};

// Limits that no genuine report comes near; they keep a hostile file from making us
// allocate without bound or overflow a coordinate.
constexpr qint32 MaxCoordinate = 10'000'000;        // 100 m in layout units
constexpr quint32 MaxFamilyBytes = 1024;
constexpr qint32 MaxFontSize = 1'000'000;           // pixel size in units / point size in 1/100 pt
constexpr quint32 ItemBytes = 28;
constexpr quint32 PageBytes = 16;
constexpr quint32 MinStyleBytes = 38;

// The sections, always all of them and in this order.
enum class Section { Styles, Pictures, Text, Pages, Items, End };
constexpr std::array<std::array<char, 4>, 6> SectionTags = {{
    {'S', 'T', 'Y', 'L'}, {'P', 'I', 'C', 'T'}, {'T', 'E', 'X', 'T'},
    {'P', 'A', 'G', 'E'}, {'I', 'T', 'E', 'M'}, {'E', 'N', 'D', ' '},
}};
const char *const SectionNames[] = {"style list", "picture list", "text", "page list",
                                    "item list", "end marker"};

enum FontFlag : quint8 { FontItalic = 1, FontUnderline = 2, FontStrikeOut = 4 };

// CRC-32 (IEEE 802.3, as in zip and PNG), so damage inside text or coordinates, which
// no structural check can see, is still found. Eight bytes a step ("slicing by 8"):
// a byte at a time made the checksum a third of the time a large file takes to save.
class Crc32
{
public:
    Crc32()
    {
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            m_table[0][n] = c;
        }
        for (quint32 n = 0; n < 256; ++n)
            for (size_t k = 1; k < 8; ++k)
                m_table[k][n] = (m_table[k - 1][n] >> 8) ^ m_table[0][m_table[k - 1][n] & 0xFF];
    }
    quint32 operator()(const char *data, qsizetype size) const
    {
        const auto &t = m_table;
        quint32 c = 0xFFFFFFFFu;
        for (; size >= 8; data += 8, size -= 8) {
            const quint32 one = qFromLittleEndian<quint32>(data) ^ c;
            const quint32 two = qFromLittleEndian<quint32>(data + 4);
            c = t[7][one & 0xFF] ^ t[6][(one >> 8) & 0xFF] ^ t[5][(one >> 16) & 0xFF] ^ t[4][one >> 24]
                ^ t[3][two & 0xFF] ^ t[2][(two >> 8) & 0xFF] ^ t[1][(two >> 16) & 0xFF] ^ t[0][two >> 24];
        }
        for (; size > 0; ++data, --size)
            c = t[0][(c ^ quint8(*data)) & 0xFF] ^ (c >> 8);
        return c ^ 0xFFFFFFFFu;
    }

private:
    std::array<std::array<quint32, 256>, 8> m_table{};
};

quint32 crc32(const char *data, qsizetype size)
{
    static const Crc32 crc;
    return crc(data, size);
}

// On a little-endian machine an Item in memory is byte for byte its record in the
// file, so the item list, by far the largest part, is copied whole.
constexpr bool ItemsAsInFile = QSysInfo::ByteOrder == QSysInfo::LittleEndian
    && offsetof(Item, ref) == 16 && offsetof(Item, length) == 20 && offsetof(Item, style) == 24
    && offsetof(Item, kind) == 26 && offsetof(Item, flags) == 27 && sizeof(Item) == 28;

// ---- writing ----

class Writer
{
public:
    explicit Writer(qsizetype expected) { m_out.reserve(expected); }

    template<typename T>
    void put(T value)
    {
        char bytes[sizeof(T)];
        qToLittleEndian(value, bytes);
        m_out.append(bytes, sizeof(T));
    }
    void putBytes(const QByteArray &bytes)
    {
        put(quint32(bytes.size()));
        m_out.append(bytes);
    }
    void raw(const char *data, qsizetype size) { m_out.append(data, size); }

    void beginSection(Section section)
    {
        raw(SectionTags[size_t(section)].data(), 4);
        put(quint64(0));   // patched by endSection
        m_sectionStart = m_out.size();
    }
    void endSection()
    {
        qToLittleEndian(quint64(m_out.size() - m_sectionStart), m_out.data() + m_sectionStart - 8);
    }
    QByteArray take() { return std::move(m_out); }
    const QByteArray &bytes() const { return m_out; }

private:
    QByteArray m_out;
    qsizetype m_sectionStart = 0;
};

void writeStyle(Writer &w, const Style &style)
{
    const QFont &font = style.font;
    w.putBytes(font.family().toUtf8());
    w.put(qint32(font.pixelSize() > 0 ? font.pixelSize() : -1));
    w.put(qint32(font.pointSizeF() > 0 ? qRound(font.pointSizeF() * 100) : -1));
    w.put(quint16(font.weight()));
    w.put(quint8((font.italic() ? FontItalic : 0) | (font.underline() ? FontUnderline : 0)
                 | (font.strikeOut() ? FontStrikeOut : 0)));
    w.put(quint32(style.textColor.rgba()));
    w.put(quint8(style.fillColor.isValid()));
    w.put(quint32(style.fillColor.isValid() ? style.fillColor.rgba() : 0));
    w.put(quint32(style.frameColor.rgba()));
    w.put(style.frameSides);
    w.put(style.frameWidth);
    w.put(quint32(style.alignment.toInt()));
    w.put(quint8(style.wordWrap));
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// ---- reading ----

class FileError
{
public:
    EPreparedReportFile damaged(const QString &detail) const
    {
        return {EPreparedReportFile::Reason::Damaged,
                QCoreApplication::translate("Report", "“%1” is damaged and cannot be opened: %2.")
                    .arg(m_name, detail)};
    }
    QString m_name;
};

// A cursor over the file's bytes that never reads past the end: every read checks
// what is left, and a count is only believed when the bytes it promises are there.
class Reader
{
public:
    Reader(QByteArrayView data, const FileError &error) : m_data(data), m_error(error) {}

    qsizetype left() const { return m_data.size() - m_pos; }
    qsizetype position() const { return m_pos; }

    template<typename T>
    T get()
    {
        need(sizeof(T));
        const T value = qFromLittleEndian<T>(m_data.data() + m_pos);
        m_pos += sizeof(T);
        return value;
    }
    QByteArrayView bytes(quint64 size)
    {
        need(size);
        const QByteArrayView view = m_data.sliced(m_pos, qsizetype(size));
        m_pos += qsizetype(size);
        return view;
    }
    QByteArrayView sizedBytes(quint32 limit)
    {
        const auto size = get<quint32>();
        if (size > limit)
            fail(QStringLiteral("a length in the %1 is out of range"));
        return bytes(size);
    }
    // A count of records of recordBytes each, checked against the bytes still there.
    quint32 count(quint32 recordBytes)
    {
        const auto n = get<quint32>();
        if (quint64(n) * recordBytes > quint64(left()))
            fail(QStringLiteral("the %1 claims more entries than the file holds"));
        return n;
    }

    void setSection(Section section) { m_section = section; }
    [[noreturn]] void fail(const QString &detail) const
    {
        throw m_error.damaged(detail.arg(QLatin1String(SectionNames[size_t(m_section)])));
    }

private:
    void need(quint64 size) const
    {
        if (size > quint64(left()))
            fail(QStringLiteral("it ends in the middle of the %1"));
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    const FileError &m_error;
    Section m_section = Section::Styles;
};

// Positions r on the payload of the expected section and returns a reader over it alone.
Reader openSection(Reader &r, Section section, const FileError &error)
{
    r.setSection(section);
    const QByteArrayView tag = r.bytes(4);
    if (std::memcmp(tag.data(), SectionTags[size_t(section)].data(), 4) != 0)
        r.fail(QStringLiteral("the %1 is missing"));
    const auto size = r.get<quint64>();
    Reader payload(r.bytes(size), error);
    payload.setSection(section);
    return payload;
}

void expectEnd(const Reader &section)
{
    if (section.left() != 0)
        section.fail(QStringLiteral("the %1 is longer than its contents"));
}

Style readStyle(Reader &r)
{
    Style style;
    QFont font;
    font.setFamily(QString::fromUtf8(r.sizedBytes(MaxFamilyBytes)));
    const auto pixelSize = r.get<qint32>();
    const auto centiPoints = r.get<qint32>();
    const auto weight = r.get<quint16>();
    const auto fontFlags = r.get<quint8>();
    if (pixelSize > MaxFontSize || centiPoints > MaxFontSize || (pixelSize <= 0 && centiPoints <= 0)
        || weight < 1 || weight > 1000 || fontFlags > 7)
        r.fail(QStringLiteral("a font in the %1 is out of range"));
    if (pixelSize > 0)
        font.setPixelSize(pixelSize);
    else
        font.setPointSizeF(centiPoints / 100.0);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(fontFlags & FontItalic);
    font.setUnderline(fontFlags & FontUnderline);
    font.setStrikeOut(fontFlags & FontStrikeOut);
    style.font = font;
    style.textColor = QColor::fromRgba(r.get<quint32>());
    const auto hasFill = r.get<quint8>();
    const auto fill = r.get<quint32>();
    style.fillColor = hasFill ? QColor::fromRgba(fill) : QColor();
    style.frameColor = QColor::fromRgba(r.get<quint32>());
    style.frameSides = r.get<quint8>();
    style.frameWidth = r.get<qint32>();
    const auto alignment = r.get<quint32>();
    const auto wordWrap = r.get<quint8>();
    constexpr quint32 alignmentBits = quint32(Qt::AlignHorizontal_Mask) | quint32(Qt::AlignVertical_Mask);
    if (hasFill > 1 || style.frameSides > 15 || style.frameWidth < 0
        || style.frameWidth > MaxCoordinate || (alignment & ~alignmentBits) || wordWrap > 1)
        r.fail(QStringLiteral("a style in the %1 is out of range"));
    style.alignment = Qt::Alignment::fromInt(int(alignment));
    style.wordWrap = wordWrap;
    return style;
}

// A picture's bytes, kept undecoded until the whole file has passed.
QByteArrayView readPicture(Reader &r)
{
    const QByteArrayView png = r.sizedBytes(quint32(r.left()));
    // Checked here so the image reader is only ever handed something that claims to be
    // a PNG; it would say more, and to the console, about anything else.
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        r.fail(QStringLiteral("a picture in the %1 is not a PNG image"));
    return png;
}

// Decodes the pictures that items show, and points the items at their place in the
// shorter list; a picture no item shows is never decoded and is not kept.
std::vector<QImage> decodeShownPictures(const std::vector<QByteArrayView> &encoded, std::vector<Item> &items,
                                        const Reader &r, const QString &fileName)
{
    constexpr std::uint32_t NotShown = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> newIndex(encoded.size(), NotShown);
    std::vector<QSize> sizes;
    PictureBudget budget;
    for (const Item &item : items) {
        if (item.kind != ItemKind::Picture || newIndex[item.ref] != NotShown)
            continue;
        const QSize size = encodedPictureSize(encoded[item.ref], "png");
        if (!size.isValid())
            r.fail(QStringLiteral("a picture in the %1 is unreadable"));
        if (!budget.take(size))
            throw EPreparedReportFile(
                EPreparedReportFile::Reason::TooLarge,
                QCoreApplication::translate(
                    "Report", "“%1” cannot be opened: its pictures would take more than %2 million "
                              "pixels, the most one prepared report may show.")
                    .arg(fileName).arg(PicturePixelBudget / 1'000'000));
        newIndex[item.ref] = std::uint32_t(sizes.size());
        sizes.push_back(size);
    }
    std::vector<QImage> pictures;
    pictures.reserve(sizes.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (newIndex[i] == NotShown)
            continue;
        pictures.push_back(decodePicture(encoded[i], "png", sizes[newIndex[i]]));
        if (pictures.back().isNull())
            r.fail(QStringLiteral("a picture in the %1 is unreadable"));
    }
    if (pictures.size() < encoded.size()) {
        for (Item &item : items) {
            if (item.kind == ItemKind::Picture)
                item.ref = newIndex[item.ref];
        }
    }
    return pictures;
}

bool inRange(qint32 value) { return value >= -MaxCoordinate && value <= MaxCoordinate; }

void checkItem(const Reader &r, const Item &item, std::uint32_t textSize, size_t styleCount,
               size_t pictureCount)
{
    const bool placed = inRange(item.x) && inRange(item.y) && inRange(item.w) && inRange(item.h);
    bool refers = item.style < styleCount;
    switch (item.kind) {
    case ItemKind::Text:
        refers = refers && quint64(item.ref) + item.length <= textSize;
        break;
    case ItemKind::Picture:
        refers = refers && item.ref < pictureCount;
        break;
    case ItemKind::Line:
    case ItemKind::Rect:
        break;
    default:
        refers = false;
    }
    if (!placed || !refers || (item.flags & ~HasTotalPages))
        r.fail(QStringLiteral("an entry in the %1 is out of range"));
}

EPreparedReportFile notOurs(const QString &name)
{
    return {EPreparedReportFile::Reason::NotAReport,
            QCoreApplication::translate("Report", "“%1” is not a prepared report file.").arg(name)};
}

} // namespace

quint32 frpChecksum(QByteArrayView bytes)
{
    return crc32(bytes.data(), bytes.size());
}

QByteArray encodePreparedReport(const PreparedReport &report)
{
    Writer w(64 + qsizetype(report.items().size()) * ItemBytes + qsizetype(report.textArenaSize())
             + qsizetype(report.pages().size()) * PageBytes);
    w.raw(Magic.data(), qsizetype(Magic.size()));
    w.put(FrpVersion);

    w.beginSection(Section::Styles);
    w.put(quint32(report.styles().size()));
    for (const Style &style : report.styles())
        writeStyle(w, style);
    w.endSection();

    w.beginSection(Section::Pictures);
    w.put(quint32(report.pictures().size()));
    for (const QImage &picture : report.pictures())
        w.putBytes(pngBytes(picture));
    w.endSection();

    w.beginSection(Section::Text);
    // The texts one after another in item order, as textArena() has them.
    for (const Item &item : report.items()) {
        if (item.kind == ItemKind::Text) {
            const QByteArrayView text = report.textBytes(item);
            w.raw(text.data(), text.size());
        }
    }
    w.endSection();

    w.beginSection(Section::Pages);
    w.put(quint32(report.pages().size()));
    for (const Page &page : report.pages()) {
        w.put(qint32(page.size.width()));
        w.put(qint32(page.size.height()));
        w.put(page.firstItem);
        w.put(page.itemCount);
    }
    w.endSection();

    w.beginSection(Section::Items);
    w.put(quint32(report.items().size()));
    // In memory a text's ref is its place in the report's text space; in the file, its
    // offset in the text written above, where the texts follow in item order.
    std::uint32_t textAt = 0;
    for (Item item : report.items()) {
        if (item.kind == ItemKind::Text) {
            item.ref = textAt;
            textAt += item.length;
        }
        if constexpr (ItemsAsInFile) {
            w.raw(reinterpret_cast<const char *>(&item), ItemBytes);
        } else {
            w.put(item.x);
            w.put(item.y);
            w.put(item.w);
            w.put(item.h);
            w.put(item.ref);
            w.put(item.length);
            w.put(item.style);
            w.put(quint8(item.kind));
            w.put(item.flags);
        }
    }
    w.endSection();

    w.beginSection(Section::End);
    w.put(crc32(w.bytes().constData(), w.bytes().size() - 12));
    w.endSection();
    return w.take();
}

PreparedReport decodePreparedReport(QByteArrayView data, const QString &fileName)
{
    const FileError error{fileName};
    if (data.size() < qsizetype(Magic.size()) || std::memcmp(data.data(), Magic.data(), Magic.size()) != 0)
        throw notOurs(fileName);
    Reader r(data.sliced(qsizetype(Magic.size())), error);
    const auto version = r.get<quint32>();
    if (version > FrpVersion)
        throw EPreparedReportFile(
            EPreparedReportFile::Reason::TooNew,
            QCoreApplication::translate(
                "Report", "“%1” was saved by a newer version of the program (file format %2; "
                          "this version reads formats up to %3).")
                .arg(fileName).arg(version).arg(FrpVersion));
    if (version < OldestReadableFrpVersion)
        throw EPreparedReportFile(
            EPreparedReportFile::Reason::TooOld,
            QCoreApplication::translate(
                "Report", "“%1” was saved by an old version of the program whose prepared "
                          "reports this version no longer reads (file format %2).")
                .arg(fileName).arg(version));

    Reader styles = openSection(r, Section::Styles, error);
    std::vector<Style> styleList(styles.count(MinStyleBytes));
    for (Style &style : styleList)
        style = readStyle(styles);
    expectEnd(styles);
    if (styleList.size() > PreparedReport::MaxStyles)
        styles.fail(QStringLiteral("the %1 has more entries than items can refer to"));

    Reader pictures = openSection(r, Section::Pictures, error);
    std::vector<QByteArrayView> encodedPictures(pictures.count(4));
    for (QByteArrayView &picture : encodedPictures)
        picture = readPicture(pictures);
    expectEnd(pictures);

    Reader text = openSection(r, Section::Text, error);
    if (text.left() > qsizetype(std::numeric_limits<std::uint32_t>::max()))
        text.fail(QStringLiteral("the %1 is longer than items can refer to"));
    const QByteArrayView arena = text.bytes(quint64(text.left()));

    Reader pages = openSection(r, Section::Pages, error);
    std::vector<Page> pageList(pages.count(PageBytes));
    // The preview counts pages in int.
    if (pageList.size() > size_t(std::numeric_limits<int>::max()))
        pages.fail(QStringLiteral("the %1 has more pages than can be shown"));
    quint64 nextItem = 0;
    for (Page &page : pageList) {
        const auto width = pages.get<qint32>();
        const auto height = pages.get<qint32>();
        page.size = QSize(width, height);
        page.firstItem = pages.get<quint32>();
        page.itemCount = pages.get<quint32>();
        if (width <= 0 || height <= 0 || width > MaxCoordinate || height > MaxCoordinate
            || page.firstItem != nextItem)
            pages.fail(QStringLiteral("an entry in the %1 is out of range"));
        nextItem += page.itemCount;
    }
    expectEnd(pages);

    Reader items = openSection(r, Section::Items, error);
    std::vector<Item> itemList(items.count(ItemBytes));
    if (itemList.size() != nextItem)
        items.fail(QStringLiteral("the %1 does not match the page list"));
    if constexpr (ItemsAsInFile) {
        const QByteArrayView records = items.bytes(quint64(itemList.size()) * ItemBytes);
        // memcpy may not be handed the null pointer of an empty vector, even for 0 bytes.
        if (!itemList.empty())
            std::memcpy(static_cast<void *>(itemList.data()), records.data(), size_t(records.size()));
    } else {
        for (Item &item : itemList) {
            item.x = items.get<qint32>();
            item.y = items.get<qint32>();
            item.w = items.get<qint32>();
            item.h = items.get<qint32>();
            item.ref = items.get<quint32>();
            item.length = items.get<quint32>();
            item.style = items.get<quint16>();
            item.kind = ItemKind(items.get<quint8>());
            item.flags = items.get<quint8>();
        }
    }
    for (const Item &item : itemList)
        checkItem(items, item, std::uint32_t(arena.size()), styleList.size(), encodedPictures.size());
    expectEnd(items);

    const qsizetype checked = qsizetype(Magic.size()) + r.position();
    Reader end = openSection(r, Section::End, error);
    const auto crc = end.get<quint32>();
    expectEnd(end);
    if (r.left() != 0)
        r.fail(QStringLiteral("there is more after the %1"));
    if (crc != crc32(data.data(), checked))
        r.fail(QStringLiteral("its contents do not match the checksum in the %1"));
    // Last, when nothing else can refuse the file: decoding is what costs.
    std::vector<QImage> pictureList = decodeShownPictures(encodedPictures, itemList, pictures, fileName);

    PreparedReport report;
    report.assign(std::move(pageList), std::move(itemList), arena.toByteArray(),
                  std::move(styleList), std::move(pictureList));
    return report;
}

void savePreparedReport(const PreparedReport &report, const QString &fileName)
{
    const QByteArray bytes = encodePreparedReport(report);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EPreparedReportFile(
            EPreparedReportFile::Reason::CannotWrite,
            QCoreApplication::translate("Report", "Cannot save “%1”: %2.").arg(fileName, file.errorString()));
}

PreparedReport loadPreparedReport(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EPreparedReportFile(
            EPreparedReportFile::Reason::CannotRead,
            QCoreApplication::translate("Report", "Cannot open “%1”: %2.").arg(fileName, file.errorString()));
    const QString shownName = QFileInfo(fileName).fileName();
    // Mapping spares a copy of what may be hundreds of megabytes; a file that cannot be
    // mapped (a pipe, an odd file system) is read instead.
    if (file.size() > 0) {
        if (const uchar *mapped = file.map(0, file.size()))
            return decodePreparedReport(QByteArrayView(mapped, file.size()), shownName);
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError)
        throw EPreparedReportFile(
            EPreparedReportFile::Reason::CannotRead,
            QCoreApplication::translate("Report", "Cannot read “%1”: %2.").arg(fileName, file.errorString()));
    return decodePreparedReport(bytes, shownName);
}

} // namespace Report
