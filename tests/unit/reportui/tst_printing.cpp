#include "base/exception.h"
#include "report/renderer.h"
#include "reportui/printing.h"
#include "testreports.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QPageRanges>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

using namespace Report;
using TestReports::inkBounds;
using TestReports::paint;

namespace {

// What one of poppler's tools (pdftotext, pdffonts) writes for `arguments`; nothing when
// the tool is not installed.
std::optional<QString> popplerOutput(const char *tool, const QStringList &arguments)
{
    const QString program = QStandardPaths::findExecutable(QLatin1String(tool));
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

class tst_Printing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pdfThroughTheSameRenderer();
    void pdfTextIsTheLettersItWasMadeOf_data();
    void pdfTextIsTheLettersItWasMadeOf();
    void pdfTheSameFromTheTextCache_data();
    void pdfTheSameFromTheTextCache();
    void printsTheChosenPagesAndCopies_data();
    void printsTheChosenPagesAndCopies();
    void cancelledRunLeavesTheFileAsItWas_data();
    void cancelledRunLeavesTheFileAsItWas();
    void failedWriteSaysWhy();
};

void tst_Printing::pdfThroughTheSameRenderer()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pdf = dir.filePath(QStringLiteral("invoice.pdf"));
    const auto report = TestReports::invoiceList(3, 45);
    exportPdf(*report, pdf, QStringLiteral("Skyndi reikningur"));
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");

    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (pdftoppm.isEmpty())
        QSKIP("pdftoppm (poppler-utils) is not installed");
    // 50 dpi: an A4 page becomes 413.4 × 584.6 pixels, rounded up by pdftoppm.
    QProcess process;
    process.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-png"), pdf,
                             dir.filePath(QStringLiteral("page"))});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QImage first(dir.filePath(QStringLiteral("page-1.png")));
    QCOMPARE(first.size(), QSize(414, 585));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("page-3.png"))));
    // The PNG is kept beside the test for a person to look at.
    first.save(QStringLiteral("renderer-invoice-page1.png"));
    // Ink where the rows are, at the same place as on the image painted directly.
    const QImage direct = paint(*report, 0, 50 / 2540.0).convertToFormat(QImage::Format_RGB32);
    const QRect a = inkBounds(first.convertToFormat(QImage::Format_RGB32));
    const QRect b = inkBounds(direct);
    QVERIFY(qAbs(a.left() - b.left()) <= 2 && qAbs(a.top() - b.top()) <= 2);
    QVERIFY(qAbs(a.right() - b.right()) <= 2 && qAbs(a.bottom() - b.bottom()) <= 2);
}

void tst_Printing::pdfTextIsTheLettersItWasMadeOf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");

    // DejaVu Sans has ligature glyphs for all of these; a shaped text would come out of
    // the PDF with U+FB00 to U+FB04 in their place.
    QTest::newRow("fi, bold") << QStringLiteral("Yfirlit yfir póstnúmer") << true;
    QTest::newRow("fl twice") << QStringLiteral("Keflavíkurflugvöllur") << false;
    QTest::newRow("fi at the end") << QStringLiteral("Öræfi") << false;
    QTest::newRow("ff, ffi and ffl, bold") << QStringLiteral("Staff office baffled") << true;
}

// Text taken out of an exported PDF (copied, searched, read by another program) is the
// text that was printed, and a bold style embeds a bold face.
void tst_Printing::pdfTextIsTheLettersItWasMadeOf()
{
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("text.pdf"));
    Style style = TestReports::textStyle(14);
    style.font.setBold(bold);
    exportPdf(*TestReports::singleText(QRect(1000, 1000, 15000, 1000), text, style), pdf,
              QStringLiteral("Skyndi reikningur"));

    const std::optional<QString> extracted = popplerOutput("pdftotext", {pdf, QStringLiteral("-")});
    const std::optional<QString> fonts = popplerOutput("pdffonts", {pdf});
    if (!extracted || !fonts)
        QSKIP("pdftotext and pdffonts (poppler-utils) are not installed");
    QCOMPARE(extracted->trimmed(), text);
    // pdffonts: two heading lines, then one line per face, its name first.
    QStringList faces;
    for (const QString &line : fonts->split(u'\n', Qt::SkipEmptyParts).mid(2))
        faces << line.section(u' ', 0, 0);
    QCOMPARE(faces.size(), 1);
    QCOMPARE(faces[0].contains(QLatin1String("Bold")), bold);
}

void tst_Printing::pdfTheSameFromTheTextCache_data()
{
    QTest::addColumn<std::shared_ptr<PreparedReport>>("report");
    QTest::addColumn<QString>("shown");   // a text the PDF must show

    QTest::newRow("invoice, three pages") << TestReports::invoiceList(3, 45) << QStringLiteral("Síða 3 af 3");
    Style underlined = TestReports::textStyle(14);
    underlined.font.setUnderline(true);
    QTest::newRow("underlined, right to left and shaped")
        << TestReports::singleText(QRect(1000, 1000, 15000, 1000), QStringLiteral("Vík مرحبا"), underlined)
        << QStringLiteral("Vík");
}

// Texts painted from the renderer's cache are written as those laid out anew: the same
// text on every page, to copy and to search, in the same faces.
void tst_Printing::pdfTheSameFromTheTextCache()
{
    QFETCH(std::shared_ptr<PreparedReport>, report);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    QStringList texts, faces;
    for (const std::size_t budget : {std::size_t(0), Renderer::DefaultTextCacheBytes}) {
        const QString pdf = dir.filePath(QStringLiteral("cache-%1.pdf").arg(budget));
        {
            QPdfWriter writer(pdf);
            Renderer renderer(budget);
            QVERIFY(printPages(*report, writer, 0, report->pageCount() - 1, 1, true, &renderer));
        }
        const std::optional<QString> text = popplerOutput("pdftotext", {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        const std::optional<QString> fonts = popplerOutput("pdffonts", {pdf});
        if (!text || !fonts)
            QSKIP("pdftotext and pdffonts (poppler-utils) are not installed");
        texts << *text;
        // A face's name, less the tag before "+" that names its subset.
        QStringList names;
        for (const QString &line : fonts->split(u'\n', Qt::SkipEmptyParts).mid(2))
            names << line.section(u' ', 0, 0).section(u'+', -1);
        faces << names.join(u' ');
    }
    QCOMPARE(texts[0].count(u'\f'), report->pageCount());
    QVERIFY(texts[0].contains(shown));
    QCOMPARE(texts[1], texts[0]);
    QCOMPARE(faces[1], faces[0]);
}

void tst_Printing::printsTheChosenPagesAndCopies_data()
{
    QTest::addColumn<QString>("pages");   // as typed in the print dialog's "Pages"; empty: all
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<QStringList>("sheets");   // the page footers, in the order printed

    QTest::newRow("all pages") << "" << 1 << true << QStringList{"1", "2", "3", "4", "5", "6"};
    QTest::newRow("pages 2 to 3") << "2-3" << 1 << true << QStringList{"2", "3"};
    QTest::newRow("a list, in page order") << "3,1" << 1 << true << QStringList{"1", "3"};
    QTest::newRow("a list with a range") << "1,3-4,6" << 1 << true << QStringList{"1", "3", "4", "6"};
    QTest::newRow("two collated copies") << "1-3" << 2 << true << QStringList{"1", "2", "3", "1", "2", "3"};
    QTest::newRow("a list twice, collated") << "1,3" << 2 << true << QStringList{"1", "3", "1", "3"};
    QTest::newRow("two copies, not collated") << "1-2" << 2 << false << QStringList{"1", "1", "2", "2"};
    QTest::newRow("range past the end") << "5-9" << 1 << true << QStringList{"5", "6"};
}

void tst_Printing::printsTheChosenPagesAndCopies()
{
    QFETCH(QString, pages);
    QFETCH(int, copies);
    QFETCH(bool, collate);
    QFETCH(QStringList, sheets);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("printed.pdf"));
    // A printer that writes PDF stands in for a real one: the range, copies and
    // collation are what the print dialog leaves on any QPrinter.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    if (!pages.isEmpty()) {
        printer.setPrintRange(QPrinter::PageRange);
        printer.setPageRanges(QPageRanges::fromString(pages));
    }
    printer.setCopyCount(copies);
    printer.setCollateCopies(collate);
    QCOMPARE(printReport(*TestReports::invoiceList(6, 2), printer), PrintOutcome::Done);

    const std::optional<QString> text = popplerOutput("pdftotext", {pdf, QStringLiteral("-")});
    if (!text)
        QSKIP("pdftotext (poppler-utils) is not installed");
    QStringList printed;
    for (const QString &sheet : text->split(u'\f', Qt::SkipEmptyParts)) {
        const qsizetype at = sheet.indexOf(QStringLiteral("Síða "));
        if (at >= 0)
            printed << sheet.mid(at + 5).section(u' ', 0, 0);
    }
    QCOMPARE(printed, sheets);
}

// A run to a file, cancelled on its second sheet, or one that went to its end.
using FileRun = std::function<bool(const QString &fileName, const SheetProgress &progress)>;
Q_DECLARE_METATYPE(FileRun)

void tst_Printing::cancelledRunLeavesTheFileAsItWas_data()
{
    QTest::addColumn<FileRun>("run");

    QTest::newRow("export PDF") << FileRun([](const QString &name, const SheetProgress &progress) {
        return exportPdf(*TestReports::invoiceList(5, 2), name, QStringLiteral("Skyndi reikningur"), progress);
    });
    QTest::newRow("print to a file") << FileRun([](const QString &name, const SheetProgress &progress) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(name);
        return printReport(*TestReports::invoiceList(5, 2), printer, progress) == PrintOutcome::Done;
    });
}

// Cancel stops at once and leaves a file of that name as it was, and nothing else behind;
// a run to its end replaces it.
void tst_Printing::cancelledRunLeavesTheFileAsItWas()
{
    QFETCH(FileRun, run);
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("report.pdf"));
    QFile old(name);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("%PDF-1.4 an older export");
    old.close();

    QList<int> told;
    QVERIFY(!run(name, [&told](int done, int total) {
        told << done << total;
        return done < 2;
    }));
    QCOMPARE(told, (QList<int>{1, 5, 2, 5}));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("%PDF-1.4 an older export"));
    old.close();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});

    QVERIFY(run(name, [](int, int) { return true; }));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QVERIFY(old.readAll().trimmed().endsWith("%%EOF"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});
}

// A write that fails half-way says why, as the system put it, not "Unknown error" (which
// is all QSaveFile has left once commit() has closed the file), and leaves no file.
void tst_Printing::failedWriteSaysWhy()
{
#ifdef Q_OS_UNIX
    // A file-size limit makes the write fail as a full disk would, whoever the user is.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("report.frp"));
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        saveWhole(name, [](QIODevice &file) {
            const QByteArray block(4096, 'x');
            for (int i = 0; i < 64; ++i)
                file.write(block);
            return true;
        });
    } catch (const Exception &error) {
        message = error.message();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QCOMPARE(message, QStringLiteral("Cannot save “%1”: %2.").arg(name, QString::fromLocal8Bit(std::strerror(EFBIG))));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
#else
    QSKIP("the file-size limit that stands in for a full disk is Unix's");
#endif
}

QTEST_MAIN(tst_Printing)
#include "tst_printing.moc"
