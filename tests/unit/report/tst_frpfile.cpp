#include "report/frpfile.h"
#include "report/frreport.h"
#include "report/picturedecoding.h"
#include "report/preparedreport.h"
#include "notafile.h"
#include "testreports.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace Report;
using Reason = EPreparedReportFile::Reason;

Q_DECLARE_METATYPE(Reason)
Q_DECLARE_METATYPE(SpecialFile)

namespace {

// A report that uses every kind of thing a file stores: fonts by pixel and by point
// size, bold, italic, underline, colours with and without fill, frames, alignment,
// wrapping, pictures shared by several items, the page-count marker, a landscape page.
PreparedReport everything()
{
    PreparedReport report = *TestReports::invoiceList(2, 5);
    Style fancy = TestReports::textStyle(8.5, Qt::AlignRight | Qt::AlignBottom, true);
    fancy.font.setItalic(true);
    fancy.font.setUnderline(true);
    fancy.font.setWeight(QFont::DemiBold);
    fancy.textColor = QColor(10, 20, 30, 200);
    fancy.fillColor = QColor(250, 240, 230);
    fancy.frameColor = QColor(1, 2, 3);
    fancy.frameSides = FrameLeft | FrameRight;
    fancy.frameWidth = 0;
    Style pixelFont;
    pixelFont.font = QFont(QStringLiteral("DejaVu Serif"));
    pixelFont.font.setPixelSize(420);
    pixelFont.font.setStrikeOut(true);
    QImage photo(3, 2, QImage::Format_ARGB32);
    photo.fill(QColor(0, 255, 0, 128));
    const auto picture = report.addPicture(photo);
    report.beginPage(QSize(TestReports::A4Height, TestReports::A4Width));
    report.addText(QRect(100, 100, 5000, 2000), QStringLiteral("Þjónusta, ÆÐÖ æðö\nönnur lína"),
                   report.addStyle(fancy));
    report.addText(QRect(100, 2500, 5000, 600), QString(), report.addStyle(pixelFont));
    report.addItem(Item{-50, 3000, 4000, -20, 0, 0, 0, ItemKind::Line, 0});
    report.addItem(Item{0, 0, 100, 100, 0, 0, 0, ItemKind::Rect, 0});
    report.addItem(Item{500, 500, 300, 200, picture, 0, 0, ItemKind::Picture, 0});
    report.addItem(Item{900, 500, 300, 200, picture, 0, 0, ItemKind::Picture, 0});
    return report;
}

void compareReports(const PreparedReport &actual, const PreparedReport &expected)
{
    QCOMPARE(actual.pageCount(), expected.pageCount());
    for (int i = 0; i < expected.pageCount(); ++i) {
        QCOMPARE(actual.page(i).size, expected.page(i).size);
        QCOMPARE(actual.page(i).firstItem, expected.page(i).firstItem);
        QCOMPARE(actual.page(i).itemCount, expected.page(i).itemCount);
    }
    QCOMPARE(actual.items().size(), expected.items().size());
    for (size_t i = 0; i < expected.items().size(); ++i) {
        const Item &a = actual.items()[i];
        const Item &e = expected.items()[i];
        // A text's place in the text space is the report's own business: a filled-in
        // text leaves its old bytes unused there, and a file keeps only the texts shown.
        // What it shows is compared below.
        const bool sameRef = e.kind == ItemKind::Text || (a.ref == e.ref && a.length == e.length);
        QVERIFY2(a.x == e.x && a.y == e.y && a.w == e.w && a.h == e.h && sameRef && a.style == e.style && a.kind == e.kind && a.flags == e.flags,
                 qPrintable(QStringLiteral("item %1").arg(i)));
        if (e.kind == ItemKind::Text)
            QCOMPARE(actual.text(a), expected.text(e));
    }
    QCOMPARE(actual.textArena(), expected.textArena());
    QCOMPARE(actual.styles().size(), expected.styles().size());
    for (size_t i = 0; i < expected.styles().size(); ++i) {
        const Style &a = actual.styles()[i];
        const Style &e = expected.styles()[i];
        QCOMPARE(a.font.family(), e.font.family());
        QCOMPARE(a.font.pixelSize(), e.font.pixelSize());
        QCOMPARE(a.font.pointSizeF(), e.font.pointSizeF());
        QCOMPARE(a.font.weight(), e.font.weight());
        QCOMPARE(a.font.italic(), e.font.italic());
        QCOMPARE(a.font.underline(), e.font.underline());
        QCOMPARE(a.font.strikeOut(), e.font.strikeOut());
        QCOMPARE(a.textColor, e.textColor);
        QCOMPARE(a.fillColor, e.fillColor);
        QCOMPARE(a.frameColor, e.frameColor);
        QCOMPARE(a.frameSides, e.frameSides);
        QCOMPARE(a.frameWidth, e.frameWidth);
        QCOMPARE(a.alignment, e.alignment);
        QCOMPARE(a.wordWrap, e.wordWrap);
    }
    QCOMPARE(actual.pictures().size(), expected.pictures().size());
    for (size_t i = 0; i < expected.pictures().size(); ++i)
        QCOMPARE(actual.picture(std::uint32_t(i)).convertToFormat(QImage::Format_ARGB32),
                 expected.picture(std::uint32_t(i)).convertToFormat(QImage::Format_ARGB32));
}

// Where each section of an encoded file starts: its tag, then its payload after the
// eight-byte length.
struct SectionInfo
{
    QByteArray tag;
    qsizetype start;     // offset of the tag
    qsizetype payload;   // offset of the payload
    qsizetype size;
};

QList<SectionInfo> sections(const QByteArray &file)
{
    QList<SectionInfo> result;
    // Magic and version, and from version 2 the flags.
    qsizetype at = qFromLittleEndian<quint32>(file.constData() + 8) >= 2 ? 16 : 12;
    while (at + 12 <= file.size()) {
        const auto size = qsizetype(qFromLittleEndian<quint64>(file.constData() + at + 4));
        result.append({file.mid(at, 4), at, at + 12, size});
        at += 12 + size;
    }
    return result;
}

SectionInfo section(const QByteArray &file, const char *tag)
{
    for (const SectionInfo &info : sections(file)) {
        if (info.tag == tag)
            return info;
    }
    return {};
}

template<typename T>
QByteArray patched(QByteArray file, qsizetype offset, T value)
{
    qToLittleEndian(value, file.data() + offset);
    return file;
}

// A picture that costs its size in pixels once decoded and almost nothing on disk.
QImage blank(QSize size)
{
    QImage image(size, QImage::Format_Mono);
    image.fill(0);
    return image;
}

// One page whose pictures are shown by as many items as `uses` says, in order; a
// picture with no use is stored and shown by none. Put together whole, as a reader does:
// a file from elsewhere may hold pictures that this program would refuse to prepare.
PreparedReport withPictures(const QList<QSize> &sizes, const QList<int> &uses)
{
    std::vector<QImage> pictures;
    ItemList items;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        pictures.push_back(blank(sizes[i]));
        for (int use = 0; use < uses[i]; ++use)
            items.push(Item{100 * use, 0, 100, 100, std::uint32_t(i), 0, 0, ItemKind::Picture, 0}, 0);
    }
    const Page page{QSize(TestReports::A4Width, TestReports::A4Height), 0, std::uint32_t(items.size())};
    PreparedReport report;
    report.assign({page}, std::move(items), QByteArray(), {Style()}, std::move(pictures));
    return report;
}

// One page that shows `picture` once.
PreparedReport showing(const QImage &picture)
{
    ItemList items;
    items.push(Item{0, 0, 2000, 1000, 0, 0, 0, ItemKind::Picture, 0}, 0);
    PreparedReport report;
    report.assign({Page{QSize(TestReports::A4Width, TestReports::A4Height), 0, 1}}, std::move(items), QByteArray(),
                  {Style()}, {picture});
    return report;
}

// Spoils the compressed data of picture `index` (its first data chunk; the header that
// gives its size stays whole) and puts the file's checksum right again, so only decoding
// the picture can tell.
QByteArray withUndecodablePicture(QByteArray file, int index)
{
    qsizetype at = section(file, "PICT").payload + 4;
    for (int i = 0; i < index; ++i)
        at += 4 + qFromLittleEndian<quint32>(file.constData() + at);
    const qsizetype data = file.indexOf("IDAT", at) + 4;
    for (qsizetype i = 0; i < 4; ++i)
        file[data + i] = char(0xFF);
    qToLittleEndian(frpChecksum(QByteArrayView(file).first(file.size() - 16)), file.data() + file.size() - 4);
    return file;
}

// The file an earlier version saved: version 1, which has no flags word. The checksum
// is put right again, as it covers the header.
QByteArray asVersion1(QByteArray file)
{
    file.remove(12, 4);
    qToLittleEndian(quint32(1), file.data() + 8);
    qToLittleEndian(frpChecksum(QByteArrayView(file).first(file.size() - 16)), file.data() + file.size() - 4);
    return file;
}

// Two pages whose footer shows "Síða n af " and the page count: with `marker`, kept as
// earlier versions kept it, in the text as TotalPagesMarker under HasTotalPages; else the
// count already in the text, as a report prepared now has it.
PreparedReport pageFooters(bool marker)
{
    PreparedReport report;
    const auto style = report.addStyle(TestReports::textStyle(9));
    for (int p = 1; p <= 2; ++p) {
        report.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
        const QString pageOf = QStringLiteral("Síða %1 af ").arg(p);
        if (marker)
            report.addText(QRect(2000, 27200, 17000, 600), pageOf + QChar(TotalPagesMarker), style, HasTotalPages);
        else
            report.addText(QRect(2000, 27200, 17000, 600), pageOf + QStringLiteral("2"), style);
    }
    return report;
}

// Every text of the report as it shows, page after page.
QStringList shownTexts(const PreparedReport &report)
{
    QStringList shown;
    for (int p = 0; p < report.pageCount(); ++p) {
        for (const Item &item : report.pageItems(p))
            shown.append(report.text(item));
    }
    return shown;
}

} // namespace

class tst_FrpFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip();
    void encodingIsStable();
    void oneBitPicturesSaveTheSameBytes_data();
    void oneBitPicturesSaveTheSameBytes();
    void checksumIsCrc32();
    void cutShortSavesAndOpens();
    void earlierVersions_data();
    void earlierVersions();
    void refused_data();
    void refused();
    void truncatedAnywhere();
    void pictureBudget_data();
    void pictureBudget();
    void eachItemShowsItsPicture_data();
    void eachItemShowsItsPicture();
    void everyStyleIndexSavesAndOpens();
    void picturesPastTheBudgetRefusedWhilePrepared();
    void refusedLoadKeepsTheReport();
    void missingFile();
    void notAFileRefused_data();
    void notAFileRefused();
    void fontSizes_data();
    void fontSizes();
    void sixteenBitPictures_data();
    void sixteenBitPictures();
    void failedSaveKeepsTheOldFile();
    void saveInterruptedKeepsTheOldFile();

private:
    QByteArray m_good = encodePreparedReport(everything());
    QTemporaryDir m_dir;

    // The file's bytes under `name` in the test's folder, as the preview's Open finds them.
    QString saved(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return file.fileName();
    }
};

void tst_FrpFile::roundTrip()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("skýrsla.frp"));
    const PreparedReport original = everything();
    savePreparedReport(original, name);
    const PreparedReport loaded = loadPreparedReport(name);
    compareReports(loaded, original);
    QCOMPARE(loaded.text(loaded.pageItems(1)[loaded.page(1).itemCount - 1]), QStringLiteral("Síða 2 af 2"));
}

void tst_FrpFile::encodingIsStable()
{
    // Reading and writing again gives the same bytes: nothing is lost or reordered.
    QCOMPARE(encodePreparedReport(decodePreparedReport(m_good, QStringLiteral("x.frp"))), m_good);
    // And a picture used by many items is stored once.
    const PreparedReport report = *TestReports::invoiceList(50, 1);
    QCOMPARE(report.pictures().size(), size_t(1));
    QCOMPARE(decodePreparedReport(encodePreparedReport(report), QString()).pictures().size(), size_t(1));
}

void tst_FrpFile::oneBitPicturesSaveTheSameBytes_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("3 pixels, the first the highest bit") << 3 << QImage::Format_Mono;
    QTest::newRow("3 pixels, the first the lowest bit") << 3 << QImage::Format_MonoLSB;
    QTest::newRow("13 pixels, a byte and five bits") << 13 << QImage::Format_Mono;
    QTest::newRow("16 pixels, whole bytes") << 16 << QImage::Format_Mono;
}

void tst_FrpFile::oneBitPicturesSaveTheSameBytes()
{
    // The same pixels, whatever the bits past each row's last pixel hold (a picture read
    // from a PNG leaves them as the memory held them), save as the same bytes.
    QFETCH(int, width);
    QFETCH(QImage::Format, format);
    QByteArray saved[2];
    for (const uchar past : {uchar(0x00), uchar(0xFF)}) {
        QImage picture(width, 3, format);
        picture.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        for (int y = 0; y < picture.height(); ++y)
            std::memset(picture.scanLine(y), past, size_t(picture.bytesPerLine()));
        for (int x = 0; x < width; ++x) {
            for (int y = 0; y < picture.height(); ++y)
                picture.setPixel(x, y, (x + y) % 2);
        }
        saved[past & 1] = encodePreparedReport(showing(picture));
    }
    QCOMPARE(saved[1], saved[0]);
}

void tst_FrpFile::checksumIsCrc32()
{
    // The check value of CRC-32 as zip and PNG use it, which the format promises.
    QCOMPARE(frpChecksum("123456789"), 0xCBF43926u);
    QCOMPARE(frpChecksum(""), 0u);
    // Longer than one eight-byte step, with a tail: the standard value for 43 bytes.
    QCOMPARE(frpChecksum("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

// A report cut short says so when opened again; a whole one has its flags word at 0.
void tst_FrpFile::cutShortSavesAndOpens()
{
    PreparedReport cut = everything();
    cut.setCutShort(true);
    const QByteArray bytes = encodePreparedReport(cut);
    QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 8), 2u);
    const PreparedReport loaded = decodePreparedReport(bytes, QStringLiteral("x.frp"));
    QVERIFY(loaded.cutShort());
    compareReports(loaded, cut);
    QCOMPARE(qFromLittleEndian<quint32>(m_good.constData() + 8), 2u);
    QCOMPARE(qFromLittleEndian<quint32>(m_good.constData() + 12), 0u);
    QVERIFY(!decodePreparedReport(m_good, QStringLiteral("x.frp")).cutShort());
    try {
        decodePreparedReport(patched(bytes, 12, quint32(3)), QStringLiteral("x.frp"));
        QFAIL("a flag this version does not know was accepted");
    } catch (const EPreparedReportFile &e) {
        QCOMPARE(e.reason(), EPreparedReportFile::Reason::Damaged);
        QVERIFY2(QString::fromUtf8(e.what()).contains(QLatin1String("unknown flags")), e.what());
    }
}

// Files of every version this one reads, as each version could have written them. Only
// version 1 may keep the page count as the marker; in a later file the flag can only be
// damage, and taking it would show a stray character where the count belongs.
void tst_FrpFile::earlierVersions_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<QStringList>("footers");   // the text of each page's footer, as shown

    const QStringList shown{QStringLiteral("Síða 1 af 2"), QStringLiteral("Síða 2 af 2")};
    const QByteArray withMarker = encodePreparedReport(pageFooters(true));
    const QByteArray filledIn = encodePreparedReport(pageFooters(false));
    PreparedReport cut = pageFooters(false);
    cut.setCutShort(true);

    QTest::newRow("version 1 with the marker") << asVersion1(withMarker) << true << false << shown;
    QTest::newRow("version 1 without it") << asVersion1(filledIn) << true << false << shown;
    QTest::newRow("version 2 with the flag") << withMarker << false << false << QStringList();
    QTest::newRow("version 2, whole") << filledIn << true << false << shown;
    QTest::newRow("version 2, cut short") << encodePreparedReport(cut) << true << true << shown;
}

void tst_FrpFile::earlierVersions()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, opens);
    QFETCH(bool, cutShort);
    QFETCH(QStringList, footers);
    PreparedReport loaded;
    try {
        loaded = decodePreparedReport(file, QStringLiteral("gamalt.frp"));
    } catch (const EPreparedReportFile &error) {
        QVERIFY2(!opens, qPrintable(error.message()));
        QCOMPARE(error.reason(), EPreparedReportFile::Reason::Damaged);
        QVERIFY2(error.message().contains(QStringLiteral("item list has flags its file format does not allow")),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(QStringLiteral("“gamalt.frp”")), qPrintable(error.message()));
        return;
    }
    QVERIFY2(opens, "a version 2 file with the page-count marker was taken");
    QCOMPARE(loaded.cutShort(), cutShort);
    QCOMPARE(shownTexts(loaded), footers);
    // Whatever version it came in, it is saved again as this version writes it, and
    // opens again showing the same.
    const QByteArray again = encodePreparedReport(loaded);
    QCOMPARE(qFromLittleEndian<quint32>(again.constData() + 8), FrpVersion);
    const PreparedReport reopened = decodePreparedReport(again, QStringLiteral("nytt.frp"));
    QCOMPARE(shownTexts(reopened), footers);
}

void tst_FrpFile::refused_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Reason>("reason");
    QTest::addColumn<QString>("says");   // a part of the message a person would need

    const QByteArray good = m_good;
    const SectionInfo styles = section(good, "STYL");
    const SectionInfo pictures = section(good, "PICT");
    const SectionInfo text = section(good, "TEXT");
    const SectionInfo pages = section(good, "PAGE");
    const SectionInfo items = section(good, "ITEM");
    QVERIFY(items.size > 0 && pages.size > 0 && text.size > 0);

    QTest::newRow("empty file") << QByteArray() << Reason::NotAReport << "not a prepared report";
    QTest::newRow("a text file") << QByteArray("Póstnúmer;Staður\n101;Reykjavík\n") << Reason::NotAReport
                                 << "not a prepared report";
    QTest::newRow("a template") << QByteArray("<?xml version=\"1.0\"?><report/>") << Reason::NotAReport
                                << "not a prepared report";
    QTest::newRow("cut inside the magic") << good.left(5) << Reason::NotAReport << "not a prepared report";
    QByteArray lineEnds = good;
    lineEnds.remove(4, 1);   // CR LF became LF on the way
    QTest::newRow("line endings converted") << lineEnds << Reason::NotAReport << "not a prepared report";
    QTest::newRow("version 0") << patched(good, 8, quint32(0)) << Reason::TooOld << "old version";
    QTest::newRow("newer version") << patched(good, 8, quint32(FrpVersion + 1)) << Reason::TooNew << "newer version";
    QTest::newRow("version from far ahead") << patched(good, 8, quint32(0xFFFFFFFF)) << Reason::TooNew
                                            << "4294967295";
    QTest::newRow("cut inside the version") << good.left(10) << Reason::Damaged << "ends in the middle";
    QTest::newRow("huge style count") << patched(good, styles.payload, quint32(0xFFFFFFF0)) << Reason::Damaged
                                      << "style list claims more entries";
    QTest::newRow("huge picture count") << patched(good, pictures.payload, quint32(0x7FFFFFFF))
                                        << Reason::Damaged << "picture list claims more entries";
    QTest::newRow("huge page count") << patched(good, pages.payload, quint32(0x10000000)) << Reason::Damaged
                                     << "page list claims more entries";
    QTest::newRow("huge item count") << patched(good, items.payload, quint32(0xFFFFFFFF)) << Reason::Damaged
                                     << "item list claims more entries";
    QTest::newRow("section length past the end") << patched(good, pages.start + 4, quint64(1) << 62)
                                                 << Reason::Damaged << "ends in the middle of the page list";
    QTest::newRow("section length one short") << patched(good, items.start + 4, quint64(items.size - 1))
                                              << Reason::Damaged << "item list";
    QTest::newRow("section length one long") << patched(good, text.start + 4, quint64(text.size + 1))
                                             << Reason::Damaged << "damaged";
    QTest::newRow("section renamed") << patched(good, pictures.start, quint32(0x58585858)) << Reason::Damaged
                                     << "picture list is missing";
    QTest::newRow("page of no size") << patched(good, pages.payload + 4, qint32(0)) << Reason::Damaged
                                     << "page list is out of range";
    QTest::newRow("pages not in item order") << patched(good, pages.payload + 4 + 16 + 8, quint32(1))
                                             << Reason::Damaged << "page list is out of range";
    // Fields of the first item: x y w h ref length (4 bytes each), style (2), kind, flags.
    const qsizetype item = items.payload + 4;
    QTest::newRow("coordinate out of range") << patched(good, item, qint32(2'000'000'000)) << Reason::Damaged
                                             << "item list is out of range";
    QTest::newRow("picture index past the list") << patched(good, item + 16, quint32(99)) << Reason::Damaged
                                                 << "item list is out of range";
    QTest::newRow("unknown style") << patched(good, item + 24, quint16(999)) << Reason::Damaged
                                   << "item list is out of range";
    QTest::newRow("unknown kind of item") << patched(good, item + 26, quint8(9)) << Reason::Damaged
                                          << "item list is out of range";
    QTest::newRow("unknown flag") << patched(good, item + 27, quint8(0x80)) << Reason::Damaged
                                  << "item list has flags its file format does not allow";
    // The second item is the title, the first text: it starts at 0 and now reaches one
    // byte past the end of the text.
    QTest::newRow("text past the end") << patched(good, item + 28 + 20, quint32(text.size + 1)) << Reason::Damaged
                                       << "item list is out of range";
    QTest::newRow("family name too long") << patched(good, styles.payload + 4, quint32(100000))
                                          << Reason::Damaged << "length in the style list";
    QTest::newRow("picture that is not a PNG") << patched(good, pictures.payload + 8, quint32(0x01020304))
                                               << Reason::Damaged << "picture";
    QByteArray flipped = good;
    flipped[text.payload + 3] = char(flipped[text.payload + 3] ^ 0x20);
    QTest::newRow("a letter changed in the text") << flipped << Reason::Damaged << "checksum";
    QTest::newRow("more after the end") << good + "x" << Reason::Damaged << "more after";
}

void tst_FrpFile::refused()
{
    QFETCH(QByteArray, file);
    QFETCH(Reason, reason);
    QFETCH(QString, says);
    try {
        decodePreparedReport(file, QStringLiteral("gamalt.frp"));
        QFAIL("the file was taken");
    } catch (const EPreparedReportFile &error) {
        QVERIFY2(error.message().contains(says), qPrintable(error.message()));
        QVERIFY2(error.message().contains(QStringLiteral("“gamalt.frp”")), qPrintable(error.message()));
        QCOMPARE(error.reason(), reason);
    }
}

void tst_FrpFile::truncatedAnywhere()
{
    // Cut at every section boundary, and at every byte offset of a small file: each is
    // refused, none crashes. Past the magic the reason is always "damaged".
    const QByteArray good = encodePreparedReport(*TestReports::invoiceList(2, 2));
    QList<qsizetype> cuts;
    for (const SectionInfo &info : sections(good))
        cuts << info.start << info.start + 4 << info.payload << info.payload + 1;
    for (qsizetype cut = 0; cut < good.size(); ++cut)
        cuts << cut;
    for (qsizetype cut : cuts) {
        try {
            decodePreparedReport(good.left(cut), QStringLiteral("cut.frp"));
            QFAIL(qPrintable(QStringLiteral("cut at %1 was taken").arg(cut)));
        } catch (const EPreparedReportFile &error) {
            QCOMPARE(error.reason(), cut < 8 ? Reason::NotAReport : Reason::Damaged);
        }
    }
}

void tst_FrpFile::pictureBudget_data()
{
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::addColumn<QList<int>>("uses");
    QTest::addColumn<int>("undecodable");     // index of a picture whose data is spoilt, or -1
    QTest::addColumn<int>("kept");            // pictures after opening, or -1 when refused
    QTest::addColumn<Reason>("reason");

    // PicturePixelBudget is 32 Mi pixels, 8192 × 4096.
    const QSize logo(40, 20);
    QTest::newRow("a logo") << QList<QSize>{logo} << QList<int>{1} << -1 << 1 << Reason::NotAReport;
    QTest::newRow("exactly the budget") << QList<QSize>{{8192, 4096}} << QList<int>{1} << -1 << 1
                                        << Reason::NotAReport;
    QTest::newRow("one picture past the budget") << QList<QSize>{{8192, 4097}} << QList<int>{1} << -1 << -1
                                                 << Reason::TooLarge;
    QTest::newRow("two pictures together past it") << QList<QSize>{{6000, 3000}, {6000, 3000}}
                                                   << QList<int>{1, 1} << -1 << -1 << Reason::TooLarge;
    QTest::newRow("one picture shown twice counts once") << QList<QSize>{{6000, 5000}} << QList<int>{2} << -1
                                                         << 1 << Reason::NotAReport;
    // Shown by no item: neither counted, nor decoded, nor kept.
    QTest::newRow("unshown picture past the budget") << QList<QSize>{{9000, 9000}, logo} << QList<int>{0, 1}
                                                     << -1 << 1 << Reason::NotAReport;
    QTest::newRow("unshown picture that cannot be decoded") << QList<QSize>{logo, logo} << QList<int>{1, 0}
                                                            << 1 << 1 << Reason::NotAReport;
    QTest::newRow("shown picture that cannot be decoded") << QList<QSize>{logo, logo} << QList<int>{1, 1}
                                                          << 1 << -1 << Reason::Damaged;
    // The budget is checked from the headers before anything is decoded.
    QTest::newRow("past the budget and undecodable") << QList<QSize>{{8192, 4097}} << QList<int>{1} << 0 << -1
                                                     << Reason::TooLarge;
}

void tst_FrpFile::pictureBudget()
{
    QFETCH(QList<QSize>, sizes);
    QFETCH(QList<int>, uses);
    QFETCH(int, undecodable);
    QFETCH(int, kept);
    QFETCH(Reason, reason);

    QByteArray file = encodePreparedReport(withPictures(sizes, uses));
    if (undecodable >= 0)
        file = withUndecodablePicture(file, undecodable);
    try {
        const PreparedReport report = decodePreparedReport(file, QStringLiteral("myndir.frp"));
        QCOMPARE(int(report.pictures().size()), kept);
        // Every picture item shows a picture that was kept, of the size it was saved with.
        for (const Item &item : report.items()) {
            QVERIFY(item.ref < report.pictures().size());
            QVERIFY(sizes.contains(report.picture(item.ref).size()));
        }
        // Saved again, it opens the same: what the reader keeps, the writer can write.
        QCOMPARE(decodePreparedReport(encodePreparedReport(report), QString()).pictures().size(), size_t(kept));
    } catch (const EPreparedReportFile &error) {
        QVERIFY2(kept < 0, qPrintable(error.message()));
        QCOMPARE(error.reason(), reason);
        QVERIFY2(error.message().contains(QStringLiteral("“myndir.frp”")), qPrintable(error.message()));
        if (reason == Reason::TooLarge)
            QVERIFY2(error.message().contains(QStringLiteral("pictures")), qPrintable(error.message()));
    }
}

void tst_FrpFile::eachItemShowsItsPicture_data()
{
    QTest::addColumn<QList<int>>("shown");   // the pictures items show, item after item

    // A file from elsewhere may store its pictures in any order, and some not shown.
    QTest::newRow("in the order stored") << QList<int>{0, 1, 2};
    QTest::newRow("the last first") << QList<int>{2, 0, 1};
    QTest::newRow("backwards, one twice") << QList<int>{2, 1, 2, 0};
    QTest::newRow("the first not shown") << QList<int>{2, 1};
}

void tst_FrpFile::eachItemShowsItsPicture()
{
    QFETCH(QList<int>, shown);
    const QList<QSize> sizes{{40, 20}, {30, 10}, {20, 30}};
    std::vector<QImage> pictures;
    for (const QSize size : sizes)
        pictures.push_back(blank(size));
    ItemList items;
    for (qsizetype i = 0; i < shown.size(); ++i)
        items.push(Item{100 * int(i), 0, 100, 100, std::uint32_t(shown[i]), 0, 0, ItemKind::Picture, 0}, 0);
    PreparedReport report;
    report.assign({Page{QSize(TestReports::A4Width, TestReports::A4Height), 0, std::uint32_t(shown.size())}},
                  std::move(items), QByteArray(), {Style()}, std::move(pictures));

    const QString name = saved(QStringLiteral("röð.frp"), encodePreparedReport(report));
    const PreparedReport loaded = loadPreparedReport(name);
    QCOMPARE(loaded.items().size(), size_t(shown.size()));
    for (qsizetype i = 0; i < shown.size(); ++i)
        QCOMPARE(loaded.picture(loaded.items()[size_t(i)].ref).size(), sizes[shown[i]]);
}

void tst_FrpFile::everyStyleIndexSavesAndOpens()
{
    // An item names its style in 16 bits. A report that uses every index saves and opens;
    // one style more is refused while the report is built, so no file is ever written
    // that the reader would refuse.
    PreparedReport report;
    report.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
    Style style;
    for (quint32 colour = 0; colour < PreparedReport::MaxStyles; ++colour) {
        style.textColor = QColor::fromRgb(colour);
        report.addText(QRect(0, 0, 100, 100), QString(), report.addStyle(style));
    }
    QCOMPARE(report.styles().size(), PreparedReport::MaxStyles);
    const PreparedReport loaded = decodePreparedReport(encodePreparedReport(report), QStringLiteral("litir.frp"));
    QCOMPARE(loaded.styles().size(), PreparedReport::MaxStyles);
    QCOMPARE(loaded.style(0xFFFF).textColor, QColor::fromRgb(0xFFFF));

    // A style already there is still found; a new one is refused.
    QCOMPARE(report.addStyle(style), std::uint16_t(0xFFFF));
    style.textColor = QColor::fromRgb(0x123456);
    QVERIFY_THROWS_EXCEPTION(EReportError, report.addStyle(style));
    QCOMPARE(report.styles().size(), PreparedReport::MaxStyles);
}

void tst_FrpFile::picturesPastTheBudgetRefusedWhilePrepared()
{
    // What a report may hold is what a file may show: pictures at the budget save and
    // open; one pixel more is refused while the report is built.
    PreparedReport report;
    report.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
    const auto picture = report.addPicture(blank({4096, 4096}));
    report.addItem(Item{0, 0, 100, 100, picture, 0, report.addStyle(Style()), ItemKind::Picture, 0});
    report.addItem(Item{0, 0, 100, 100, report.addPicture(blank({4096, 4096})), 0, 0, ItemKind::Picture, 0});
    QCOMPARE(decodePreparedReport(encodePreparedReport(report), QString()).pictures().size(), size_t(2));
    QVERIFY_THROWS_EXCEPTION(EReportError, report.addPicture(blank({1, 1})));
    QCOMPARE(report.pictures().size(), size_t(2));
}

void tst_FrpFile::refusedLoadKeepsTheReport()
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.frp"));
    const QString bad = dir.filePath(QStringLiteral("bad.frp"));
    savePreparedReport(everything(), good);
    QFile file(bad);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(m_good.left(m_good.size() / 2));
    file.close();

    PreparedReport shown = loadPreparedReport(good);
    QVERIFY_THROWS_EXCEPTION(EPreparedReportFile, shown = loadPreparedReport(bad));
    compareReports(shown, everything());
}

void tst_FrpFile::missingFile()
{
    try {
        loadPreparedReport(QStringLiteral("no-such-dir/none.frp"));
        QFAIL("a missing file was read");
    } catch (const EPreparedReportFile &error) {
        QCOMPARE(error.reason(), Reason::CannotRead);
        QVERIFY(error.message().contains(QStringLiteral("none.frp")));
    }
}

void tst_FrpFile::notAFileRefused_data()
{
    QTest::addColumn<SpecialFile>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("a pipe") << SpecialFile::Pipe << "it is a pipe";
    QTest::newRow("a link to /dev/zero") << SpecialFile::Zero << "it is a device";
    QTest::newRow("a folder") << SpecialFile::Folder << "it is a folder";
}

void tst_FrpFile::notAFileRefused()
{
    // Refused before anything is read: a pipe hung Open, /dev/zero filled the memory.
    QFETCH(SpecialFile, kind);
    QFETCH(QString, says);
    const QString name = m_dir.filePath(QStringLiteral("skýrsla-%1.frp").arg(int(kind)));
    const SpecialFileAt special(kind, name);
    if (!special.made())
        QSKIP("this system cannot make one");
    try {
        loadPreparedReport(name);
        QFAIL("it was read");
    } catch (const EPreparedReportFile &error) {
        QVERIFY2(error.message().contains(says) && error.message().contains(name), qPrintable(error.message()));
        QCOMPARE(error.reason(), Reason::NotAFile);
    }
}

void tst_FrpFile::fontSizes_data()
{
    QTest::addColumn<int>("pixelSize");     // in layout units; 0: the size is in points
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("opens");

    // A template's largest text is 500 pt, 17,639 units; a larger font drew a glyph that
    // no font has as a box of its full size, and took gigabytes.
    QTest::newRow("500 pt in units") << 17639 << 0.0 << true;
    QTest::newRow("a unit more") << 17640 << 0.0 << false;
    QTest::newRow("65,535 units, which took 4 GB") << 65535 << 0.0 << false;
    QTest::newRow("500 pt") << 0 << 500.0 << true;
    QTest::newRow("500.01 pt") << 0 << 500.01 << false;
}

void tst_FrpFile::fontSizes()
{
    QFETCH(int, pixelSize);
    QFETCH(qreal, points);
    QFETCH(bool, opens);
    Style style;
    style.font = QFont(QStringLiteral("DejaVu Sans"));
    if (pixelSize > 0)
        style.font.setPixelSize(pixelSize);
    else
        style.font.setPointSizeF(points);
    PreparedReport report;
    report.beginPage(QSize(TestReports::A4Width, TestReports::A4Height));
    report.addText(QRect(0, 0, 20000, 20000), QStringLiteral("\u070F"), report.addStyle(style));
    const QString name = saved(QStringLiteral("letur.frp"), encodePreparedReport(report));
    try {
        const PreparedReport loaded = loadPreparedReport(name);
        QVERIFY(opens);
        QCOMPARE(loaded.style(0).font.pixelSize(), pixelSize > 0 ? pixelSize : -1);
    } catch (const EPreparedReportFile &error) {
        QVERIFY2(!opens, qPrintable(error.message()));
        QCOMPARE(error.reason(), Reason::Damaged);
        QVERIFY2(error.message().contains(QStringLiteral("a font in the style list is larger than 500 pt")),
                 qPrintable(error.message()));
    }
}

void tst_FrpFile::sixteenBitPictures_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("opens");
    // Eight bytes a pixel decoded: 256 MiB at the budget, twice Qt's own limit unless
    // it is raised.
    QTest::newRow("at the budget") << QSize(8192, 4096) << true;
    QTest::newRow("one row past it") << QSize(8192, 4097) << false;
}

void tst_FrpFile::sixteenBitPictures()
{
    QFETCH(QSize, size);
    QFETCH(bool, opens);
    QImage picture(size, QImage::Format_RGBA64);
    picture.fill(QColor(20, 120, 220, 200));
    const QString name = saved(QStringLiteral("mynd.frp"), encodePreparedReport(showing(picture)));
    picture = QImage();
    try {
        const PreparedReport loaded = loadPreparedReport(name);
        QVERIFY(opens);
        QCOMPARE(loaded.picture(0).size(), size);
        QCOMPARE(loaded.picture(0).depth(), 64);
    } catch (const EPreparedReportFile &error) {
        QVERIFY2(!opens, qPrintable(error.message()));
        QCOMPARE(error.reason(), Reason::TooLarge);
    }
}

void tst_FrpFile::failedSaveKeepsTheOldFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("report.frp"));
    const PreparedReport old = *TestReports::invoiceList(1, 1);
    savePreparedReport(old, name);
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    auto restore = qScopeGuard([&] { QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
    QFile probe(dir.filePath(QStringLiteral("probe")));
    if (probe.open(QIODevice::WriteOnly))
        QSKIP("this user may write into a read-only directory (root); saveInterruptedKeepsTheOldFile covers it");

    try {
        savePreparedReport(everything(), name);
        QFAIL("saved into a read-only directory");
    } catch (const EPreparedReportFile &error) {
        QCOMPARE(error.reason(), Reason::CannotWrite);
        QVERIFY(error.message().contains(QStringLiteral("report.frp")));
    }
    compareReports(loadPreparedReport(name), old);
}

void tst_FrpFile::saveInterruptedKeepsTheOldFile()
{
#ifdef Q_OS_UNIX
    // A file-size limit makes the write fail half-way, as a full disk would, whoever
    // the user is.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("report.frp"));
    const PreparedReport old = *TestReports::invoiceList(1, 1);
    savePreparedReport(old, name);
    const PreparedReport large = *TestReports::invoiceList(200, 40);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool refused = false;
    try {
        savePreparedReport(large, name);
    } catch (const EPreparedReportFile &error) {
        refused = error.reason() == Reason::CannotWrite;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(refused);
    compareReports(loadPreparedReport(name), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.frp")});
#else
    QSKIP("needs a file-size limit (setrlimit)");
#endif
}

QTEST_MAIN(tst_FrpFile)
#include "tst_frpfile.moc"
