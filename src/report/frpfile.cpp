#include "report/frpfile.h"

#include "report/inputfile.h"
#include "report/picturedecoding.h"
#include "report/preparedreport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <array>
#include <cstddef>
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

// Why a file is refused, each in the words a person sees.
class FileError
{
public:
    explicit FileError(QString name) : m_name(std::move(name)) {}

    EPreparedReportFile notOurs() const
    {
        return {EPreparedReportFile::Reason::NotAReport,
                QCoreApplication::translate("Report", "“%1” is not a prepared report file.").arg(m_name)};
    }
    EPreparedReportFile tooNew(quint32 version) const
    {
        return {EPreparedReportFile::Reason::TooNew,
                QCoreApplication::translate(
                    "Report", "“%1” was saved by a newer version of the program (file format %2; "
                              "this version reads formats up to %3).")
                    .arg(m_name).arg(version).arg(FrpVersion)};
    }
    EPreparedReportFile tooOld(quint32 version) const
    {
        return {EPreparedReportFile::Reason::TooOld,
                QCoreApplication::translate(
                    "Report", "“%1” was saved by an old version of the program whose prepared "
                              "reports this version no longer reads (file format %2).")
                    .arg(m_name).arg(version)};
    }
    // detail names the section as %1.
    EPreparedReportFile damaged(const QString &detail, Section section) const
    {
        return {EPreparedReportFile::Reason::Damaged,
                QCoreApplication::translate("Report", "“%1” is damaged and cannot be opened: %2.")
                    .arg(m_name, detail.arg(QLatin1String(SectionNames[size_t(section)])))};
    }
    EPreparedReportFile tooLarge() const
    {
        return {EPreparedReportFile::Reason::TooLarge,
                QCoreApplication::translate(
                    "Report", "“%1” cannot be opened: its pictures would take more than %2 million "
                              "pixels, the most one prepared report may show.")
                    .arg(m_name).arg(PicturePixelBudget / 1'000'000)};
    }

private:
    QString m_name;
};

// Builds the file in memory, section by section.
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
    void raw(QByteArrayView bytes) { m_out.append(bytes); }
    // Room for size bytes at the end, for the caller to fill.
    char *extend(qsizetype size)
    {
        const qsizetype at = m_out.size();
        m_out.resize(at + size);
        return m_out.data() + at;
    }

    void beginSection(Section section)
    {
        raw(QByteArrayView(SectionTags[size_t(section)].data(), 4));
        put(quint64(0));   // patched by endSection
        m_sectionStart = m_out.size();
    }
    void endSection()
    {
        qToLittleEndian(quint64(m_out.size() - m_sectionStart), m_out.data() + m_sectionStart - 8);
    }
    const QByteArray &written() const { return m_out; }
    QByteArray take() { return std::move(m_out); }

private:
    QByteArray m_out;
    qsizetype m_sectionStart = 0;
};

// A cursor over the file's bytes that never reads past the end: every read checks
// what is left, and a count is only believed when the bytes it promises are there.
// Each section is read through a reader of its own, over its payload alone.
class Reader
{
public:
    Reader(QByteArrayView data, const FileError &error, Section section)
        : m_data(data), m_error(error), m_section(section) {}

    qsizetype left() const { return m_data.size() - m_pos; }
    // What has been read so far.
    QByteArrayView done() const { return m_data.first(m_pos); }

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

    // Reads the next section's tag and length, and returns a reader over its payload.
    Reader section(Section section)
    {
        m_section = section;
        if (bytes(4) != QByteArrayView(SectionTags[size_t(section)].data(), 4))
            fail(QStringLiteral("the %1 is missing"));
        return Reader(bytes(get<quint64>()), m_error, section);
    }
    // A section is exactly as long as its contents.
    void endSection() const
    {
        if (left() != 0)
            fail(QStringLiteral("the %1 is longer than its contents"));
    }

    [[noreturn]] void fail(const QString &detail) const { throw m_error.damaged(detail, m_section); }

private:
    void need(quint64 size) const
    {
        if (size > quint64(left()))
            fail(QStringLiteral("it ends in the middle of the %1"));
    }

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    const FileError &m_error;
    Section m_section;
};

// Each part of the file below has its writer and, beside it, its reader, which takes
// nothing on trust.

// ---- Magic and version ----

// Version 2 adds a u32 of flags after the version, and every save writes it. Version 1
// files are still read: theirs is the only version whose texts may keep the page count
// as TotalPagesMarker (an item's HasTotalPages), which a report prepared now never does.
constexpr quint32 CutShortFlag = 1;

void writeHeader(Writer &w, const PreparedReport &report)
{
    w.raw(QByteArrayView(Magic.data(), qsizetype(Magic.size())));
    w.put(FrpVersion);
    w.put(report.cutShort() ? CutShortFlag : quint32(0));
}

struct Header
{
    quint32 version = 0;
    bool cutShort = false;
};

// Returns a reader over the rest of the file, positioned on the first section; fills
// in the header read.
Reader readHeader(QByteArrayView data, const FileError &error, Header &header)
{
    const QByteArrayView magic(Magic.data(), qsizetype(Magic.size()));
    if (!data.startsWith(magic))
        throw error.notOurs();
    Reader file(data, error, Section::Styles);
    file.bytes(quint64(magic.size()));
    const auto version = file.get<quint32>();
    if (version > FrpVersion)
        throw error.tooNew(version);
    if (version < OldestReadableFrpVersion)
        throw error.tooOld(version);
    const quint32 flags = version >= 2 ? file.get<quint32>() : 0;
    if (flags & ~CutShortFlag)
        throw error.damaged(QStringLiteral("unknown flags before the %1"), Section::Styles);
    header.version = version;
    header.cutShort = flags & CutShortFlag;
    return file;
}

// ---- "STYL" ----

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

Style readStyle(Reader &r)
{
    Style style;
    QFont font;
    font.setFamily(QString::fromUtf8(r.sizedBytes(MaxFamilyBytes)));
    const auto pixelSize = r.get<qint32>();
    const auto centiPoints = r.get<qint32>();
    const auto weight = r.get<quint16>();
    const auto fontFlags = r.get<quint8>();
    if ((pixelSize <= 0 && centiPoints <= 0) || weight < 1 || weight > 1000 || fontFlags > 7)
        r.fail(QStringLiteral("a font in the %1 is out of range"));
    // No template makes a larger font, so no file of ours holds one.
    if (pixelSize > MaxFontPixelSize || centiPoints > MaxFontPoints * 100)
        r.fail(QStringLiteral("a font in the %1 is larger than ") + QString::number(MaxFontPoints) + QStringLiteral(" pt"));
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

void writeStyles(Writer &w, const std::vector<Style> &styles)
{
    w.beginSection(Section::Styles);
    w.put(quint32(styles.size()));
    for (const Style &style : styles)
        writeStyle(w, style);
    w.endSection();
}

std::vector<Style> readStyles(Reader &file)
{
    Reader r = file.section(Section::Styles);
    std::vector<Style> styles(r.count(MinStyleBytes));
    for (Style &style : styles)
        style = readStyle(r);
    r.endSection();
    if (styles.size() > PreparedReport::MaxStyles)
        r.fail(QStringLiteral("the %1 has more entries than items can refer to"));
    return styles;
}

// ---- "PICT" ----

// A 1-bit picture whose rows end inside a byte, with the bits past each row's last pixel
// cleared. Qt's PNG reader leaves those bits as the memory held them and its writer
// writes them, so a picture read from a file saved different bytes each time, and bits
// of whatever the memory held before went into the file.
QImage withRowEndsCleared(const QImage &image)
{
    const int pixelBits = image.width() % 8;   // in the last byte of a row
    if (image.depth() != 1 || pixelBits == 0)
        return image;
    QImage cleared = image.copy();
    const uchar keep = image.format() == QImage::Format_MonoLSB ? uchar((1u << pixelBits) - 1)
                                                                 : uchar(0xFF00u >> pixelBits);
    for (int y = 0; y < cleared.height(); ++y)
        cleared.scanLine(y)[image.width() / 8] &= keep;
    return cleared;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    withRowEndsCleared(image).save(&buffer, "PNG");
    return png;
}

void writePictures(Writer &w, const std::vector<QImage> &pictures)
{
    w.beginSection(Section::Pictures);
    w.put(quint32(pictures.size()));
    for (const QImage &picture : pictures)
        w.putBytes(pngBytes(picture));
    w.endSection();
}

// The pictures' bytes, kept undecoded until the whole file has passed.
std::vector<QByteArrayView> readPictures(Reader &file)
{
    Reader r = file.section(Section::Pictures);
    std::vector<QByteArrayView> pictures(r.count(4));
    for (QByteArrayView &png : pictures) {
        png = r.sizedBytes(quint32(r.left()));
        // Checked here so the image reader is only ever handed something that claims to
        // be a PNG; it would say more, and to the console, about anything else.
        if (pictureFormat(png) != PictureFormat::Png)
            r.fail(QStringLiteral("a picture in the %1 is not a PNG image"));
    }
    r.endSection();
    return pictures;
}

// ---- "TEXT" ----

// The texts one after another in item order, wherever the pages keep each one.
void writeText(Writer &w, const PreparedReport &report)
{
    w.beginSection(Section::Text);
    for (const Item &item : report.items()) {
        if (item.kind == ItemKind::Text) {
            const QByteArrayView text = report.textBytes(item);
            w.raw(text);
        }
    }
    w.endSection();
}

QByteArrayView readText(Reader &file)
{
    Reader r = file.section(Section::Text);
    if (r.left() > qsizetype(std::numeric_limits<std::uint32_t>::max()))
        r.fail(QStringLiteral("the %1 is longer than items can refer to"));
    return r.bytes(quint64(r.left()));
}

// ---- "PAGE" ----

void writePages(Writer &w, const std::vector<Page> &pages)
{
    w.beginSection(Section::Pages);
    w.put(quint32(pages.size()));
    for (const Page &page : pages) {
        w.put(qint32(page.size.width()));
        w.put(qint32(page.size.height()));
        w.put(page.firstItem);
        w.put(page.itemCount);
    }
    w.endSection();
}

std::vector<Page> readPages(Reader &file)
{
    Reader r = file.section(Section::Pages);
    std::vector<Page> pages(r.count(PageBytes));
    // The preview counts pages in int.
    if (pages.size() > size_t(std::numeric_limits<int>::max()))
        r.fail(QStringLiteral("the %1 has more pages than can be shown"));
    quint64 nextItem = 0;
    for (Page &page : pages) {
        const auto width = r.get<qint32>();
        const auto height = r.get<qint32>();
        page.size = QSize(width, height);
        page.firstItem = r.get<quint32>();
        page.itemCount = r.get<quint32>();
        // Each page's items follow the page before's.
        if (width <= 0 || height <= 0 || width > MaxCoordinate || height > MaxCoordinate
            || page.firstItem != nextItem)
            r.fail(QStringLiteral("an entry in the %1 is out of range"));
        nextItem += page.itemCount;
    }
    r.endSection();
    return pages;
}

// ---- "ITEM" ----

// An item's record: x, y, w, h, ref and length (4 bytes each), style (2), kind, flags.
void storeItem(const Item &item, char *record)
{
    qToLittleEndian(item.x, record);
    qToLittleEndian(item.y, record + 4);
    qToLittleEndian(item.w, record + 8);
    qToLittleEndian(item.h, record + 12);
    qToLittleEndian(item.ref, record + 16);
    qToLittleEndian(item.length, record + 20);
    qToLittleEndian(item.style, record + 24);
    record[26] = char(item.kind);
    record[27] = char(item.flags);
}

Item loadItem(const char *record)
{
    Item item;
    item.x = qFromLittleEndian<qint32>(record);
    item.y = qFromLittleEndian<qint32>(record + 4);
    item.w = qFromLittleEndian<qint32>(record + 8);
    item.h = qFromLittleEndian<qint32>(record + 12);
    item.ref = qFromLittleEndian<quint32>(record + 16);
    item.length = qFromLittleEndian<quint32>(record + 20);
    item.style = qFromLittleEndian<quint16>(record + 24);
    item.kind = ItemKind(quint8(record[26]));
    item.flags = quint8(record[27]);
    return item;
}

void writeItems(Writer &w, const PreparedReport &report)
{
    w.beginSection(Section::Items);
    w.put(quint32(report.items().size()));
    char *record = w.extend(qsizetype(report.items().size() * ItemBytes));
    // In memory a text's ref is its place in the report's text space; in the file, its
    // offset in the text section, where the texts follow in item order.
    std::uint32_t textAt = 0;
    for (Item item : report.items()) {
        if (item.kind == ItemKind::Text) {
            item.ref = textAt;
            textAt += item.length;
        }
        storeItem(item, record);
        record += ItemBytes;
    }
    w.endSection();
}

// What the items may refer to, as the sections before them hold it.
struct ItemTargets
{
    quint64 itemCount;     // all the pages' items together
    qsizetype textBytes;
    size_t styleCount;
    size_t pictureCount;
};

bool inRange(qint32 value) { return value >= -MaxCoordinate && value <= MaxCoordinate; }

bool refersToWhatIsThere(const Item &item, const ItemTargets &targets)
{
    if (item.style >= targets.styleCount)
        return false;
    switch (item.kind) {
    case ItemKind::Text:
        return qint64(item.ref) + item.length <= targets.textBytes;
    case ItemKind::Picture:
        return item.ref < targets.pictureCount;
    case ItemKind::Line:
    case ItemKind::Rect:
        return true;
    }
    return false;
}

// The item records, every one checked. They are read again as they are added to the
// report, rather than kept as Items between: a large report's items would take more than
// twice the memory they take in the report.
struct ItemRecords
{
    const char *records = nullptr;
    std::size_t count = 0;

    Item operator[](std::size_t index) const { return loadItem(records + index * ItemBytes); }
};

// The item flags a file of `version` may hold: the page-count marker only in version 1.
quint8 allowedItemFlags(quint32 version)
{
    return version == 1 ? quint8(HasTotalPages) : quint8(0);
}

ItemRecords readItems(Reader &file, const ItemTargets &targets, quint32 version)
{
    Reader r = file.section(Section::Items);
    const quint32 count = r.count(ItemBytes);
    if (count != targets.itemCount)
        r.fail(QStringLiteral("the %1 does not match the page list"));
    const ItemRecords items{r.bytes(quint64(count) * ItemBytes).data(), count};
    for (std::size_t i = 0; i < items.count; ++i) {
        const Item item = items[i];
        const bool placed = inRange(item.x) && inRange(item.y) && inRange(item.w) && inRange(item.h);
        if (!placed || !refersToWhatIsThere(item, targets))
            r.fail(QStringLiteral("an entry in the %1 is out of range"));
        if (item.flags & ~allowedItemFlags(version))
            r.fail(QStringLiteral("an entry in the %1 has flags its file format does not allow"));
    }
    r.endSection();
    return items;
}

// ---- "END " ----

void writeEnd(Writer &w)
{
    const quint32 crc = frpChecksum(w.written());
    w.beginSection(Section::End);
    w.put(crc);
    w.endSection();
}

void readEnd(Reader &file)
{
    const quint32 expected = frpChecksum(file.done());
    Reader r = file.section(Section::End);
    const auto crc = r.get<quint32>();
    r.endSection();
    if (file.left() != 0)
        r.fail(QStringLiteral("there is more after the %1"));
    if (crc != expected)
        r.fail(QStringLiteral("its contents do not match the checksum in the %1"));
}

// ---- Once the whole file has passed ----

// Decodes the pictures that items show and gives, in `newIndex`, each one's place in
// that shorter list by its place in the file; a picture no item shows is never decoded
// and is not kept. Their sizes, from their headers, are counted against the budget
// before any of them is decoded.
std::vector<QImage> decodeShownPictures(const std::vector<QByteArrayView> &encoded, const ItemRecords &items,
                                        std::vector<std::uint32_t> &newIndex, const FileError &error)
{
    const auto unreadable = [&error] {
        return error.damaged(QStringLiteral("a picture in the %1 is unreadable"), Section::Pictures);
    };
    constexpr std::uint32_t NotShown = std::numeric_limits<std::uint32_t>::max();
    newIndex.assign(encoded.size(), NotShown);
    std::vector<QSize> sizes;
    PictureBudget budget;
    for (std::size_t i = 0; i < items.count; ++i) {
        const Item item = items[i];
        if (item.kind != ItemKind::Picture || newIndex[item.ref] != NotShown)
            continue;
        QSize size;
        switch (budget.take(encoded[item.ref], size)) {
        case PictureBudget::Verdict::Fits:
            break;
        case PictureBudget::Verdict::OverBudget:
            throw error.tooLarge();
        case PictureBudget::Verdict::Unreadable:
        case PictureBudget::Verdict::TooLarge:
            throw unreadable();
        }
        newIndex[item.ref] = std::uint32_t(sizes.size());
        sizes.push_back(size);
    }
    // Kept in the order items first show them, which need not be the file's.
    std::vector<QImage> pictures(sizes.size());
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (newIndex[i] == NotShown)
            continue;
        QImage &picture = pictures[newIndex[i]];
        picture = decodePicture(encoded[i], sizes[newIndex[i]]);
        if (picture.isNull())
            throw unreadable();
    }
    return pictures;
}

// The items, each page's together, the pictures they show numbered as they are kept.
// A version 1 text that keeps the page count as TotalPagesMarker gets a text of its own,
// at the end of `text`, with the count in its place, as a report prepared now has it: so
// that the report, saved again as this version writes, is one that this version reads.
void fillInPageCount(Item &item, QByteArray &text, int pageCount, const FileError &error)
{
    const QByteArray filled = QString::fromUtf8(text.constData() + item.ref, qsizetype(item.length))
                                  .replace(QChar(TotalPagesMarker), QString::number(pageCount))
                                  .toUtf8();
    if (quint64(text.size()) + quint64(filled.size()) > quint64(UINT32_MAX))
        throw error.damaged(QStringLiteral("the %1 is longer than items can refer to"), Section::Text);
    item.ref = std::uint32_t(text.size());
    item.length = std::uint32_t(filled.size());
    text.append(filled);
}

ItemList itemList(const ItemRecords &records, const std::vector<Page> &pages, const std::vector<std::uint32_t> &pictureIndex,
                  QByteArray &text, const FileError &error)
{
    ItemList items;
    const int pageCount = int(pages.size());
    for (const Page &page : pages) {
        for (std::size_t i = page.firstItem; i < std::size_t(page.firstItem) + page.itemCount; ++i) {
            Item item = records[i];
            if (item.kind == ItemKind::Picture)
                item.ref = pictureIndex[item.ref];
            if (item.kind == ItemKind::Text && (item.flags & HasTotalPages))
                fillInPageCount(item, text, pageCount, error);
            item.flags = quint8(item.flags & ~HasTotalPages);   // any kind, in version 1
            items.push(item, page.firstItem);
        }
    }
    return items;
}

} // namespace

quint32 frpChecksum(QByteArrayView bytes)
{
    static const Crc32 crc;
    return crc(bytes.data(), bytes.size());
}

QByteArray encodePreparedReport(const PreparedReport &report)
{
    Writer w(64 + qsizetype(report.items().size()) * ItemBytes + qsizetype(report.textArenaSize())
             + qsizetype(report.pages().size()) * PageBytes);
    writeHeader(w, report);
    writeStyles(w, report.styles());
    writePictures(w, report.pictures());
    writeText(w, report);
    writePages(w, report.pages());
    writeItems(w, report);
    writeEnd(w);
    return w.take();
}

PreparedReport decodePreparedReport(QByteArrayView data, const QString &fileName)
{
    const FileError error(fileName);
    Header header;
    Reader file = readHeader(data, error, header);
    std::vector<Style> styles = readStyles(file);
    const std::vector<QByteArrayView> encodedPictures = readPictures(file);
    const QByteArrayView text = readText(file);
    std::vector<Page> pages = readPages(file);
    const quint64 itemCount = pages.empty() ? 0 : quint64(pages.back().firstItem) + pages.back().itemCount;
    const ItemRecords records = readItems(file, {itemCount, text.size(), styles.size(), encodedPictures.size()}, header.version);
    readEnd(file);
    // Last, when nothing else can refuse the file: decoding is what costs.
    std::vector<std::uint32_t> pictureIndex;
    std::vector<QImage> pictures = decodeShownPictures(encodedPictures, records, pictureIndex, error);

    QByteArray ownText = text.toByteArray();
    ItemList items = itemList(records, pages, pictureIndex, ownText, error);
    PreparedReport report;
    report.assign(std::move(pages), std::move(items), std::move(ownText), std::move(styles), std::move(pictures));
    report.setCutShort(header.cutShort);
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
    using Reason = EPreparedReportFile::Reason;
    InputFile input(fileName);
    switch (input.status()) {
    case InputFile::Status::Open:
        break;
    case InputFile::Status::NotAFile:
        throw EPreparedReportFile(
            Reason::NotAFile,
            QCoreApplication::translate("Report", "Cannot open “%1”: it is %2, and only a regular file can be a "
                                                  "prepared report.")
                .arg(fileName, input.notAFileReason()));
    case InputFile::Status::Missing:
    case InputFile::Status::CannotOpen:
        throw EPreparedReportFile(
            Reason::CannotRead,
            QCoreApplication::translate("Report", "Cannot open “%1”: %2.").arg(fileName, input.errorString()));
    }
    QFile &file = input.file();
    const QString shownName = QFileInfo(fileName).fileName();
    // Mapping spares a copy of what may be hundreds of megabytes; a file that cannot be
    // mapped (an odd file system) is read instead, never past the size it claimed when
    // it was opened: what grows while it is read is cut there, and is refused as damaged.
    const qint64 size = file.size();
    if (size > 0) {
        if (const uchar *mapped = file.map(0, size))
            return decodePreparedReport(QByteArrayView(mapped, size), shownName);
    }
    const QByteArray bytes = input.readAtMost(size);
    if (file.error() != QFile::NoError)
        throw EPreparedReportFile(
            Reason::CannotRead,
            QCoreApplication::translate("Report", "Cannot read “%1”: %2.").arg(fileName, file.errorString()));
    return decodePreparedReport(bytes, shownName);
}

} // namespace Report
