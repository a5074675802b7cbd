#include "base/dataset.h"
#include "invoicewindow.h"
#include "memorydataset.h"
#include "pagetexts.h"
#include "templatexml.h"
#include "report/frreport.h"
#include "report/preparation.h"
#include "report/preparedreport.h"
#include "report/reporttemplate.h"
#include "report/templatereader.h"
#include "notafile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

Q_DECLARE_METATYPE(SpecialFile)

namespace {

// Templates here load without a box or an exception, but several of them are meant to fail when
// they are prepared. The trailing slash lets tests append a bare file name.
const QString Valid = QStringLiteral(TEMPLATE_DIR "/valid/");
// Templates that loading turns down, either with an exception or with a box. load_data() says
// which of the two each one gets.
const QString Invalid = QStringLiteral(TEMPLATE_DIR "/invalid/");

// The invoice window as the report sees it, over rows in memory.
using Window = InvoiceWindow;

// Gives the texts of one page in the order of its items. Lines, rectangles and pictures are left
// out, so positions in the result are not item numbers. Tests rely on the order when they look at
// the first or last text.
QStringList pageTexts(const Report::PreparedReport &pages, int page)
{
    QStringList texts;
    const std::vector<Report::Item> items = pages.pageItems(page);
    // The bound is the item count the page itself records, not the size of the vector.
    for (std::uint32_t i = 0; i < pages.page(page).itemCount; ++i) {
        if (items[i].kind == Report::ItemKind::Text)
            texts.append(pages.text(items[i]));
    }
    return texts;
}

// The items of every page, each page's joined by |, the pages by " / ": a text as it
// prints, a line, rectangle or picture as <line>, <rect>, <picture>.
QString shownPages(const Report::PreparedReport &pages)
{
    QStringList shown;
    for (int page = 0; page < pages.pageCount(); ++page) {
        QStringList items;
        for (const Report::Item &item : pages.pageItems(page)) {
            switch (item.kind) {
            case Report::ItemKind::Text:
                items.append(pages.text(item));
                break;
            case Report::ItemKind::Line:
                items.append(QStringLiteral("<line>"));
                break;
            case Report::ItemKind::Rect:
                items.append(QStringLiteral("<rect>"));
                break;
            case Report::ItemKind::Picture:
                items.append(QStringLiteral("<picture>"));
                break;
            }
        }
        shown.append(items.join(u'|'));
    }
    return shown.join(QStringLiteral(" / "));
}

// The three ways a row of prepare_data() can end: PrepareReport returns Finished, it returns
// Failed after showing a box, or it raises EReportError. This is a different type from
// Report::PreparationResult::Outcome, which preparationFailures() uses under the same short name.
enum class Outcome { Prepared, CalculationError, Throws };

// A PNG of 4 x 2 pixels, for a picture object.
const char *const SmallPng = "iVBORw0KGgoAAAANSUhEUgAAAAQAAAACAQMAAABFZu8gAAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAAAOpgAAA6mAAAF3CculE8AAAABlBMVEUzZsz///8N3jmNAAAAAWJLR0QB/wIt3gAAAAxJREFUCNdjYGBgAAAABAABJzQnCgAAAABJRU5ErkJggg==";

QString writeTemplate(const QTemporaryDir &dir, const QString &xml)
{
    return TemplateXml::writeTemplate(dir, QStringLiteral("template.lrf"), xml.toUtf8());
}

// A template of a 60 mm page with room for a page header and nine more bands of 5 mm,
// holding `groups` between the page header and the data band; rows print their code.
// `header` is more of the page header after its page number; a `footer` makes a page
// footer of 5 mm, which leaves room for eight bands; `lastFooter` is a last-page footer
// band, written whole. It declares the oldest format that holds what it is given.
QString writeGroupsTemplate(const QTemporaryDir &dir, const QString &groups, const QString &header = QString(),
                            const QString &footer = QString(), const QString &lastFooter = QString())
{
    const bool pageTotals = !header.isEmpty() || !footer.isEmpty();
    const bool newest = !lastFooter.isEmpty() || QString(groups + header + footer).contains(QStringLiteral("condition="));
    return writeTemplate(dir, QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report-template format=\"%4\">\n"
        "<variable name=\"Fjoldi\">COUNT()</variable>\n"
        "<page width=\"100\" height=\"60\" margin-left=\"5\" margin-top=\"5\" margin-right=\"5\" margin-bottom=\"5\">\n"
        "<band type=\"page-header\" height=\"5\"><text width=\"50\" height=\"5\"><p>P[Page]</p></text>%2</band>\n%1\n"
        "<band type=\"master-data\" height=\"5\"><text width=\"50\" height=\"5\"><p>[pcode]</p></text></band>\n"
        "<band type=\"report-summary\" height=\"5\"><text width=\"50\" height=\"5\"><p>S[Fjoldi]</p></text></band>\n%3%5"
        "</page>\n</report-template>\n")
                   .arg(groups, header,
                        footer.isEmpty() ? QString() : QStringLiteral("<band type=\"page-footer\" height=\"5\">%1</band>\n").arg(footer),
                        newest ? QStringLiteral("28") : pageTotals ? QStringLiteral("27") : QStringLiteral("26"), lastFooter));
}

// A last-page footer band `height` mm tall that prints ls, the total of its page, and lf,
// the total so far, of the rows' codes.
QString lastFooterBand(int height)
{
    return QStringLiteral("<band type=\"last-page-footer\" height=\"%1\">"
                          "<text width=\"20\" height=\"5\" totals=\"page\"><p>ls[SUM(pcode)]</p></text>"
                          "<text width=\"20\" height=\"5\" totals=\"running\"><p>lf[SUM(pcode)]</p></text></band>")
        .arg(height);
}

// What goes into some of the bands of a template, by their type.
using ByBand = QMap<QString, QString>;

// A template of a 45 mm page holding every band a page holds directly, each 5 mm tall
// and printing a text that names it: the page header H and the page footer F with their
// page, the report title T, the master header M, the column header C, the rows their
// code, the master footer m and the summary S with their counts, and the last-page
// footer L with its page. Five bands fit between the page header and footer.
// `conditions` gives bands a condition (written as in the file), `objects` more objects
// after their text, and, by the name "groups", groups before the data band.
QString writeEveryBandTemplate(const QTemporaryDir &dir, const ByBand &conditions, const ByBand &objects)
{
    static const std::pair<const char *, const char *> Bands[] = {
        {"page-header", "H[Page]"}, {"report-title", "T"}, {"master-header", "M"}, {"column-header", "C"},
        {"master-data", "[pcode]"}, {"master-footer", "m[COUNT()]"}, {"report-summary", "S[COUNT()]"},
        {"page-footer", "F[Page]"}, {"last-page-footer", "L[Page]"}};
    QString bands;
    for (const auto &[type, text] : Bands) {
        const QString name = QLatin1String(type);
        if (name == u"master-data")
            bands += objects.value(QStringLiteral("groups"));
        const QString condition = conditions.contains(name) ? QStringLiteral(" condition=\"%1\"").arg(conditions[name]) : QString();
        bands += QStringLiteral("<band type=\"%1\" height=\"5\"%2><text width=\"10\" height=\"5\"><p>%3</p></text>%4</band>\n")
                     .arg(name, condition, QLatin1String(text), objects.value(name));
    }
    return writeTemplate(dir, QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report-template format=\"28\">\n"
        "<page width=\"100\" height=\"45\" margin-left=\"5\" margin-top=\"5\" margin-right=\"5\" margin-bottom=\"5\">\n"
        "%1</page>\n</report-template>\n").arg(bands));
}

// A text of 5 mm in a page header or footer whose totals are of `totals`: page, running.
QString totalsText(const char *totals, const QString &text)
{
    // The text goes into the XML as it stands, so a caller must write an ampersand as an entity,
    // as one row of pageTotals_data() does.
    return QStringLiteral("<text width=\"20\" height=\"5\" totals=\"%1\"><p>%2</p></text>").arg(QLatin1String(totals), text);
}

} // namespace

// Test data columns keep their values in QVariant, so both enums must be declared as metatypes
// before a column can hold them. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)
Q_DECLARE_METATYPE(Report::PreparationResult::Outcome)

class TestFrReport : public QObject
{
    Q_OBJECT

private:
    // The text of each error box since the last clear, one entry per box. Within an entry the
    // lines are separated by a carriage return, and the object's own text starts on the second
    // line.
    QStringList m_boxes;
    // Holds the template that groups() and pageTotals() rewrite for each of their rows. It lives
    // as long as the test object and is removed with it.
    QTemporaryDir m_dir;

    // Prepares the template over rows given by their postal codes and compares its pages,
    // shown as shownPages() shows them, with `printed`; or, when that starts with "!",
    // the first line of the object in the error box with the rest of it. With texts read
    // from the bytes the dataset offers, and without.
    void printsAs(const QString &name, const QStringList &codes, const QString &printed)
    {
        // Both passes are held to the same expected string, so a difference between the two ways
        // of reading a text shows as a failure. The check macros return from this function and not
        // from its caller, which is why callers make it their last statement.
        for (const bool bytes : {false, true}) {
            // init() runs once per data row, not once per pass. Without this line the box of the
            // first pass would still be there in the second, and the count of 1 below would fail.
            m_boxes.clear();
            // A new window for each pass means that the second starts with a closed data set and a
            // report that has prepared nothing yet.
            Window window(codes);
            window.SQLQuery1->offersTextBytes = bytes;
            TfrReport &report = *window.frReport1;
            report.LoadFromFile(name);
            // The template itself must load without complaint, so that a failure found further
            // down comes from preparing it.
            QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
            const TfrReport::Outcome outcome = report.PrepareReport();
            if (printed.startsWith(u'!')) {
                QCOMPARE(outcome, TfrReport::Outcome::Failed);
                QCOMPARE(m_boxes.size(), 1);
                // For "![pcode]" the box reads "An error occured during calculating", then
                // "[pcode]", then the report and band lines. Splitting at the carriage returns and
                // taking part 1 gives "[pcode]". value() yields an empty string if there is no
                // such part, so a box of one line fails the comparison instead of crashing.
                QCOMPARE(m_boxes[0].split(u'\r').value(1), printed.mid(1));
                // After a failure there is nothing to compare with the expected pages. prepare()
                // is the test that checks that a failed preparation leaves none.
                continue;
            }
            QCOMPARE(outcome, TfrReport::Outcome::Finished);
            QCOMPARE(shownPages(*report.PreparedPages()), printed);
        }
    }

private Q_SLOTS:
    // The hook is a static member of TfrReport, so setting it once before the first test covers
    // the reports of all the windows made later.
    void initTestCase()
    {
        // The engine's boxes would block a test; keep their text instead.
        TfrReport::errorBox = [this](const QString &text) { m_boxes.append(text); };
    }

    // Runs before each test function and before each of its data rows, so a box raised in one row
    // cannot be counted in the next.
    void init() { m_boxes.clear(); }

    // The invoice window prepares whatever its template loading left, also when the file
    // was missing: a report no template was loaded into prepares no pages, and says nothing.
    void reportWithoutTemplatePreparesNoPages()
    {
        Window window(3);
        TfrReport &report = *window.frReport1;
        QCOMPARE(report.TemplatePageCount(), 0);
        QCOMPARE(report.PreparedPages()->pageCount(), 0);
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        QCOMPARE(report.PreparedPages()->pageCount(), 0);
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
    }

    void load_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("exception");   // part of the message; empty when none is raised
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("templatePages");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("diagnostic"); // part of LoadDiagnostic()

        const QString defaultTitle = QStringLiteral("Skyndi reikningur");
        const QString unsupported = QStringLiteral("Unsupported FRF format");
        QTest::newRow("good, empty title keeps Title") << Valid + "listing.lrf" << "" << "" << 1 << defaultTitle << "";
        QTest::newRow("own title replaces Title") << Valid + "qualified.lrf" << "" << "" << 1 << "Mitt eigið" << "";
        QTest::newRow("two report pages") << Valid + "two-pages.lrf" << "" << "" << 2 << "Tvær síður" << "";
        QTest::newRow("no pages at all") << Valid + "empty.lrf" << "" << "" << 0 << "Tómt" << "";
        QTest::newRow("missing file: nothing, silently") << Valid + "no-such-file.lrf" << "" << "" << 0 << defaultTitle << "";
        QTest::newRow("other extension")
            << QStringLiteral(TEMPLATE_DIR "/../CMakeLists.txt") << "only report templates (.lrf)" << "" << 0 << defaultTitle << "";
        QTest::newRow("wrong root") << Invalid + "wrong-root.lrf" << "XML file has wrong root element name" << "" << 0 << defaultTitle << "";
        QTest::newRow("not well-formed, with its place") << Invalid + "not-well-formed.lrf" << "line 4" << "" << 0 << defaultTitle << "";
        QTest::newRow("entity declarations refused") << Invalid + "entity.lrf" << "entity declarations" << "" << 0 << defaultTitle << "";
        QTest::newRow("external entity refused") << Invalid + "external-entity.lrf" << "entity declarations" << "" << 0 << defaultTitle << "";
        // Where the document type ends.
        QTest::newRow("attribute default in the document type refused")
            << Invalid + "attribute-default.lrf" << "attribute-default.lrf: line 4, column 2: declarations in the document type"
            << "" << 0 << defaultTitle << "";
        QTest::newRow("format given by the document type refused")
            << Invalid + "attribute-default-format.lrf" << "line 4, column 73: declarations in the document type"
            << "" << 0 << defaultTitle << "";
        QTest::newRow("document type declaring nothing loads") << Valid + "document-type.lrf" << "" << "" << 1 << "Skjalagerð" << "";
        QTest::newRow("newer format: box, no pages, title kept")
            << Invalid + "too-new.lrf" << "" << unsupported << 0 << defaultTitle << "format 29";
        QTest::newRow("format past 32 bits is newer, not unreadable")
            << Invalid + "format-past-32-bits.lrf" << "" << unsupported << 0 << defaultTitle << "format 99999999999";
        // Unreadable pages leave one empty page; the title, read before them, is taken.
        QTest::newRow("unknown band type") << Invalid + "bad-band.lrf" << "" << unsupported << 1 << "Skemmt" << "line 5";
        QTest::newRow("misspelt attribute") << Invalid + "misspelt-attribute.lrf" << "" << unsupported << 1 << defaultTitle << "widht";
        QTest::newRow("picture not PNG or JPEG") << Invalid + "bad-picture.lrf" << "" << unsupported << 1 << defaultTitle << "PNG or JPEG";
        QTest::newRow("two data bands on a page") << Invalid + "two-data-bands.lrf" << "" << unsupported << 1 << defaultTitle << "one band of each type";
        QTest::newRow("variable after the pages") << Invalid + "out-of-order.lrf" << "" << unsupported << 1 << defaultTitle << "line 4";
        QTest::newRow("no format number") << Invalid + "no-format.lrf" << "" << unsupported << 1 << defaultTitle << "format=\"28\"";
        QTest::newRow("groups load") << Valid + "groups.lrf" << "" << "" << 1 << "Flokkar" << "";
        QTest::newRow("group in a template of format 25")
            << Invalid + "group-in-format-25.lrf" << "" << unsupported << 1 << defaultTitle << "line 4, column 23: <group> needs format=\"26\"";
        QTest::newRow("totals of the page in a template of format 26")
            << Invalid + "page-totals-in-format-26.lrf" << "" << unsupported << 1 << defaultTitle << "line 5, column 48: totals=\"…\" needs format=\"27\"";
        QTest::newRow("a condition in a template of format 27")
            << Invalid + "condition-in-format-27.lrf" << "" << unsupported << 1 << defaultTitle
            << "line 4, column 67: condition=\"…\" needs format=\"28\"";
        QTest::newRow("a last-page footer in a template of format 27")
            << Invalid + "last-page-footer-in-format-27.lrf" << "" << unsupported << 1 << defaultTitle
            << "line 5, column 45: type=\"last-page-footer\" needs format=\"28\"";
        QTest::newRow("a last-page footer in a group")
            << Invalid + "last-page-footer-in-a-group.lrf" << "" << unsupported << 1 << defaultTitle
            << "line 5, column 48: a group holds group-header and group-footer bands only";
        // Read at load, unlike a text's [expression], which fails only where it prints.
        QTest::newRow("a condition that cannot be read")
            << Invalid + "condition-unreadable.lrf" << "" << unsupported << 1 << defaultTitle
            << "line 7, column 65: condition=\"pcode >\" cannot be read: ";
        QTest::newRow("conditions and a last-page footer load") << Valid + "conditions.lrf" << "" << "" << 1 << "Skilyrði" << "";
        QTest::newRow("pictures together too large, none decoded")
            << Invalid + "pictures-too-large.lrf" << "" << unsupported << 1 << defaultTitle << "line 8, column 51: the pictures of the template are larger";
        QTest::newRow("more groups on a page than it may hold")
            << Invalid + "too-many-groups.lrf" << "" << unsupported << 1 << defaultTitle << "line 37, column 24: a page holds at most 32 groups";
        QTest::newRow("title over several lines reads as one") << Valid + "title-lines.lrf" << "" << "" << 1 << "Yfirlit yfir póstnúmer" << "";
        QTest::newRow("margins that leave no room") << Valid + "no-room.lrf" << "" << "" << 1 << defaultTitle << "";
    }

    void load()
    {
        QFETCH(QString, file);
        QFETCH(QString, exception);
        QFETCH(QString, box);
        QFETCH(int, templatePages);
        QFETCH(QString, title);
        QFETCH(QString, diagnostic);

        Window window(0);
        TfrReport &report = *window.frReport1;
        QString raised;
        try {
            report.LoadFromFile(file);
        } catch (const EReportError &e) {
            raised = e.message();
        }
        if (exception.isEmpty())
            QVERIFY2(raised.isEmpty(), qPrintable(raised));
        else
            QVERIFY2(raised.contains(exception), qPrintable(raised));
        if (box.isEmpty()) {
            QCOMPARE(m_boxes, QStringList());
        } else {
            // The text the program's users know first; below it, where and what is wrong,
            // for the person who can fix the file.
            QCOMPARE(m_boxes.size(), 1);
            QCOMPARE(m_boxes[0].split(u'\r'), (QStringList{box, QFileInfo(file).fileName() + ", " + report.LoadDiagnostic()}));
        }
        QCOMPARE(report.TemplatePageCount(), templatePages);
        QCOMPARE(report.Title, title);
        QVERIFY2(report.LoadDiagnostic().contains(diagnostic), qPrintable(report.LoadDiagnostic()));
        // After any load that raised nothing, a missing file and a refused format too.
        QCOMPARE(report.FileName(), exception.isEmpty() ? file : QStringLiteral("Untitled"));
    }

    // An item names its style in 16 bits. A template with more different styles than
    // that is refused while it is prepared, with the reason, rather than prepared into
    // pages that would save into a file the program cannot open again.
    void tooManyStylesRefused()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("styles.lrf"));
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report-template format=\"25\">\n"
                         "<page paper=\"A4\">\n<band type=\"report-title\" height=\"10\">\n";
        // The upper bound is included, so this writes one text more than MaxStyles, each in a
        // colour of its own. The number is written as six hexadecimal digits: 65535 becomes 00ffff
        // and 65536 becomes 010000.
        for (int colour = 0; colour <= int(Report::PreparedReport::MaxStyles); ++colour)
            xml += QStringLiteral("<text x=\"0\" y=\"0\" width=\"1\" height=\"1\" color=\"#%1\"><p>x</p></text>\n")
                       .arg(colour, 6, 16, QChar(u'0')).toUtf8();
        xml += "</band>\n</page>\n</report-template>\n";
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(xml);
        // The file object lives until the end of the test, so it must be closed here. Otherwise
        // the last bytes could still be in its buffer when the report reads the file.
        file.close();

        Window window(0);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(name);
        // Loading accepts the template with all its texts. The number of styles counts only once
        // pages are built from it.
        QCOMPARE(report.TemplatePageCount(), 1);
        QString raised;
        try {
            report.PrepareReport();
        } catch (const EReportError &e) {
            raised = e.message();
        }
        QVERIFY2(raised.contains(QStringLiteral("more than 65536 different styles")), qPrintable(raised));
        // The refusal also leaves no half-filled pages behind.
        QCOMPARE(report.PreparedPages()->pageCount(), 0);
    }

    // Pages handed out never change under their holder: a new preparation goes into new
    // pages while they are held, and into the same memory again once nobody holds them.
    void heldPagesStayAsTheyAre()
    {
        Window window(3);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(Valid + "two-pages.lrf");
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        // Holding this pointer is what forces the next preparation to write somewhere else. The
        // texts are copied on the next line so that there is something independent to compare
        // with.
        auto held = report.PreparedPages();
        const QStringList before = allTexts(*held);
        report.LoadFromFile(Valid + "listing.lrf");
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        QCOMPARE(allTexts(*held), before);
        // Without this check the test would also pass if the second preparation had done nothing:
        // the report's current pages must be those of the new template while the held ones are
        // still the old.
        QVERIFY(allTexts(*report.PreparedPages()).contains(QStringLiteral("Listi")));

        // From here on the test holds no pages. The address below is taken as a bare pointer on
        // purpose, because a second owning pointer would itself count as a holder and the memory
        // would not be used again.
        held.reset();
        const Report::PreparedReport *alone = report.PreparedPages().get();
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        QCOMPARE(report.PreparedPages().get(), alone);
    }

    void extensionInAnyCase()
    {
        QTemporaryDir dir;
        const QString copy = dir.filePath(QStringLiteral("REIKNINGUR.LRF"));
        // The copy goes into a new directory because QFile::copy does not overwrite. If the
        // upper-case extension were not recognised, LoadFromFile would raise its "only report
        // templates" exception and the test would fail.
        QVERIFY(QFile::copy(Valid + "listing.lrf", copy));
        Window window(0);
        window.frReport1->LoadFromFile(copy);
        QCOMPARE(window.frReport1->TemplatePageCount(), 1);
    }

    // Bad input loses nothing: a failed load leaves the template loaded before.
    void failedLoadKeepsTemplate_data()
    {
        // The rows cover three ways a load can come to nothing: an exception, a box, and the
        // silence of a missing file.
        QTest::addColumn<QString>("file");
        QTest::newRow("wrong root") << Invalid + "wrong-root.lrf";
        QTest::newRow("not well-formed") << Invalid + "not-well-formed.lrf";
        QTest::newRow("newer format") << Invalid + "too-new.lrf";
        QTest::newRow("format past 32 bits") << Invalid + "format-past-32-bits.lrf";
        QTest::newRow("missing file") << Valid + "no-such-file.lrf";
    }

    void failedLoadKeepsTemplate()
    {
        QFETCH(QString, file);
        Window window(3);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(Valid + "two-pages.lrf");
        // Whether the load raises depends on the row, so the exception is swallowed here. What
        // counts is the state of the report afterwards.
        try {
            report.LoadFromFile(file);
        } catch (const EReportError &) {
        }
        QCOMPARE(report.TemplatePageCount(), 2);
        // The page count alone could survive damage to the template, so it is prepared as well and
        // must still yield both pages.
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        QCOMPARE(report.PreparedPages()->pageCount(), 2);
    }

    // What has a template's name but is no file is refused before anything is read, and
    // says what it is: a pipe would hang the program before its first window, /dev/zero
    // would fill its memory.
    void notAFileRefused_data()
    {
        QTest::addColumn<SpecialFile>("kind");
        QTest::addColumn<QString>("says");
        QTest::newRow("a pipe") << SpecialFile::Pipe << "it is a pipe";
        QTest::newRow("a link to /dev/zero") << SpecialFile::Zero << "it is a device";
        QTest::newRow("a folder") << SpecialFile::Folder << "it is a folder";
    }

    void notAFileRefused()
    {
        QFETCH(SpecialFile, kind);
        QFETCH(QString, says);
        const QString name = m_dir.filePath(QStringLiteral("reikningur-%1.lrf").arg(int(kind)));
        const SpecialFileAt special(kind, name);
        if (!special.made())
            QSKIP("this system cannot make one");
        Window window(3);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(Valid + "two-pages.lrf");
        QString raised;
        try {
            report.LoadFromFile(name);
        } catch (const EReportError &e) {
            raised = e.message();
        }
        QVERIFY2(raised.contains(says) && raised.contains(name), qPrintable(raised));
        QCOMPARE(m_boxes, QStringList());
        QCOMPARE(report.TemplatePageCount(), 2);
        QCOMPARE(report.FileName(), Valid + "two-pages.lrf");
    }

    // A 16-bit picture takes eight bytes a pixel once decoded. Within the pictures' budget
    // it prints, whatever its box; a row more is refused when the template loads.
    void sixteenBitPictures_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("box");
        QTest::addColumn<bool>("prints");
        // 8000 pixels is the longest side a template's picture may have, and 8000 × 4194
        // the most pixels of that width within the budget of 32 Mi (33,554,432).
        QTest::newRow("at the budget, in a small box") << QSize(8000, 4194) << "width=\"20\" height=\"10\"" << true;
        QTest::newRow("at the budget, in a large box") << QSize(8000, 4194) << "width=\"100\" height=\"50\"" << true;
        QTest::newRow("one row past the budget") << QSize(8000, 4195) << "width=\"20\" height=\"10\"" << false;
    }

    void sixteenBitPictures()
    {
        QFETCH(QSize, size);
        QFETCH(QString, box);
        QFETCH(bool, prints);
        static QMap<int, QByteArray> pngs;   // by height: encoding one takes a second or two
        if (!pngs.contains(size.height())) {
            QImage picture(size, QImage::Format_RGBA64);
            picture.fill(QColor(20, 120, 220, 200));
            QBuffer buffer(&pngs[size.height()]);
            QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        }
        const QString name = m_dir.filePath(QStringLiteral("mynd.lrf"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report-template format=\"27\">\n<page paper=\"A4\">\n"
                   "<band type=\"report-title\" height=\"60\">\n<picture x=\"0\" y=\"0\" " + box.toUtf8() + ">"
                   + pngs[size.height()].toBase64() + "</picture>\n</band>\n</page>\n</report-template>\n");
        file.close();

        Window window(1);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(name);
        if (!prints) {
            QCOMPARE(m_boxes.size(), 1);
            QVERIFY2(report.LoadDiagnostic().contains(QStringLiteral("line 5, column 44: the pictures of the template are larger")),
                     qPrintable(report.LoadDiagnostic()));
            return;
        }
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *report.PreparedPages();
        QCOMPARE(pages.pictures().size(), size_t(1));
        QCOMPARE(pages.picture(0).size(), size);
        QCOMPARE(pages.picture(0).depth(), 64);
    }

    // A preparation starts from no pages, however it ends: the pages of an earlier one
    // survive neither a failure nor a template that makes fewer pages.
    void earlierPagesAreGone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("pages");

        QTest::newRow("finished with fewer pages") << Valid + "listing.lrf" << 1;
        QTest::newRow("finished with no template pages") << Valid + "empty.lrf" << 0;
        QTest::newRow("calculation error") << Valid + "unknown-name.lrf" << 0;
        QTest::newRow("refused before the first row") << Valid + "data-names-query.lrf" << 0;
        QTest::newRow("failed while printing rows") << Valid + "picture-unreadable.lrf" << 0;
    }

    void earlierPagesAreGone()
    {
        QFETCH(QString, file);
        QFETCH(int, pages);
        Window window(2);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(Valid + "two-pages.lrf");
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        QCOMPARE(report.PreparedPages()->pageCount(), 2);
        const QString earlierOnly = QStringLiteral("Lokasíða 2/2");
        QVERIFY(allTexts(*report.PreparedPages()).contains(earlierOnly));

        report.LoadFromFile(file);
        try {
            report.PrepareReport();
        } catch (const EReportError &) {
        }
        QCOMPARE(report.PreparedPages()->pageCount(), pages);
        QVERIFY(!allTexts(*report.PreparedPages()).contains(earlierOnly));
    }

    void prepare_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("rows");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QStringList>("texts");   // Prepared: each is printed somewhere; otherwise the box or the exception

        QTest::newRow("qualified and bare fields")
            << Valid + "qualified.lrf" << 2 << Outcome::Prepared << 1
            << QStringList{"100|Staður 0|100|100|Staður 0", "101|Staður 1|101|101|Staður 1"};
        // After the last row the query has no current row: the field prints as nothing.
        QTest::newRow("variable reads a query that preparation opens")
            << Valid + "qualified-variable.lrf" << 2 << Outcome::Prepared << 1 << QStringList{"100", "101", "síðast "};
        QTest::newRow("data band without data name takes Dataset")
            << Valid + "data-unnamed.lrf" << 2 << Outcome::Prepared << 2 << QStringList{"100", "101", "Staður 0", "Staður 1"};
        QTest::newRow("zero rows: a page for each template page")
            << Valid + "two-pages.lrf" << 0 << Outcome::Prepared << 2 << QStringList{"Fjöldi: 0", "Lokasíða 2/2"};
        QTest::newRow("variables, Icelandic upper case")
            << Valid + "two-pages.lrf" << 3 << Outcome::Prepared << 2 << QStringList{"STAÐUR 0", "STAÐUR 2", "Fjöldi: 3"};
        // Each page of the template counts its rows so far from nothing.
        QTest::newRow("totals so far on two template pages")
            << Valid + "page-totals-two-pages.lrf" << 2 << Outcome::Prepared << 2 << QStringList{"Ab0", "Af2/202", "Bb0", "Bf2/202"};
        QTest::newRow("every kind of object") << Valid + "objects.lrf" << 0 << Outcome::Prepared << 1 << QStringList{};
        QTest::newRow("no template pages") << Valid + "empty.lrf" << 2 << Outcome::Prepared << 0 << QStringList{};
        QTest::newRow("data band names the query")
            << Valid + "data-names-query.lrf" << 2 << Outcome::Throws << 0 << QStringList{"\"SQLQuery1\"", "not a report data set"};
        QTest::newRow("data band names a button")
            << Valid + "data-names-button.lrf" << 2 << Outcome::Throws << 0 << QStringList{"\"Button1\"", "QObject"};
        QTest::newRow("unknown name, each line of the object")
            << Valid + "unknown-name.lrf" << 2 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\rNúmer [pcode]\rHeiti [nafn]\rReport: frReport1\rBand:"};
        QTest::newRow("bare field outside its data band")
            << Valid + "bare-field-outside.lrf" << 2 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\r[pcode]\rReport: frReport1\rBand:"};
        QTest::newRow("total outside footer and summary")
            << Valid + "total-outside.lrf" << 2 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\r[SUM(pcode)]\rReport: frReport1\rBand:"};
        QTest::newRow("variables using each other")
            << Valid + "variable-cycle.lrf" << 0 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\r[Fyrri]\rReport: frReport1\rBand:"};
        // Without working each variable out once, V1 would cost 2^29 evaluations.
        QTest::newRow("a chain of variables is no cycle")
            << Valid + "variable-chain.lrf" << 0 << Outcome::Prepared << 1 << QStringList{"536870912"};
        QTest::newRow("a chain of variables too long")
            << Valid + "variable-chain-too-long.lrf" << 0 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\r[V1]\rReport: frReport1\rBand:"};
        QTest::newRow("unused variable with a failing total")
            << Valid + "variable-total-unused.lrf" << 2 << Outcome::Prepared << 1 << QStringList{"100", "101"};
        QTest::newRow("total through a variable fails with its object's text")
            << Valid + "variable-total-fails.lrf" << 2 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\rSamtals [x]\rReport: frReport1\rBand:"};
        QTest::newRow("total through a variable in a page header")
            << Valid + "variable-total-in-header.lrf" << 2 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\r[Fjoldi]\rReport: frReport1\rBand:"};
        // Found before the rows, so it fails without any too.
        QTest::newRow("total over a variable that holds a total")
            << Valid + "variable-total-nested.lrf" << 0 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\r[SUM(Tvofalt)]\rReport: frReport1\rBand:"};
        QTest::newRow("totals through variables, counted once per row")
            << Valid + "variable-totals.lrf" << 3 << Outcome::Prepared << 1 << QStringList{"Fjöldi 3, summa 303", "Aftur 3"};
        QTest::newRow("TotalPages computed with")
            << Valid + "total-pages.lrf" << 0 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\r[TotalPages + 1]\rReport: frReport1\rBand:"};
        // A number column prints with a decimal comma, bare or not; after the rows no
        // field has a row to show; component names in any letter case.
        QTest::newRow("fields print alike everywhere")
            << Valid + "fields.lrf" << 2 << Outcome::Prepared << 1
            << QStringList{"Haus Staður 0", "100,5|100,5|100,5|100", "101,5|101,5|101,5|101", "Fótur |"};
        QTest::newRow("a picture no row prints is not decoded")
            << Valid + "picture-unreadable.lrf" << 0 << Outcome::Prepared << 1 << QStringList{};
        QTest::newRow("a picture that cannot be decoded, printed")
            << Valid + "picture-unreadable.lrf" << 2 << Outcome::Throws << 0 << QStringList{"line 7, column 50", "cannot be read"};
        // Row 101 is left out and counts all the same; the footer of the last page replaces the page footer.
        QTest::newRow("conditions on every kind of object, a last-page footer")
            << Valid + "conditions.lrf" << 3 << Outcome::Prepared << 1 << QStringList{"100", "102", "hátt", "Fjöldi 3", "Samtals 3"};
        QTest::newRow("syntax error fails when printed")
            << Valid + "syntax-error.lrf" << 0 << Outcome::CalculationError << 0
            << QStringList{"An error occured during calculating\r[1 + ] ok\rReport: frReport1\rBand:"};
    }

    void prepare()
    {
        QFETCH(QString, file);
        QFETCH(int, rows);
        QFETCH(Outcome, outcome);
        QFETCH(int, pages);
        QFETCH(QStringList, texts);

        // Once as the data layer gives texts where it offers their bytes, once as it
        // gives them where it does not: the pages must be the same.
        for (const bool bytes : {false, true}) {
            m_boxes.clear();
            Window window(rows);
            window.SQLQuery1->offersTextBytes = bytes;
            TfrReport &report = *window.frReport1;
            report.LoadFromFile(file);
            QVERIFY(m_boxes.isEmpty());

            std::optional<TfrReport::Outcome> prepared;
            QString raised;
            try {
                prepared = report.PrepareReport();
            } catch (const EReportError &e) {
                raised = e.message();
            }
            QCOMPARE(report.PreparedPages()->pageCount(), pages);
            switch (outcome) {
            case Outcome::Prepared: {
                QVERIFY2(prepared == TfrReport::Outcome::Finished && raised.isEmpty(),
                         qPrintable(raised + m_boxes.join(u'\n')));
                const QStringList printed = allTexts(*report.PreparedPages());
                for (const QString &text : texts)
                    QVERIFY2(printed.contains(text), qPrintable(text + " not in " + printed.join(u'|')));
                break;
            }
            case Outcome::CalculationError:
                QVERIFY(prepared == TfrReport::Outcome::Failed);
                QCOMPARE(m_boxes, texts);
                break;
            case Outcome::Throws:
                QVERIFY(!prepared);
                QVERIFY(m_boxes.isEmpty());
                for (const QString &text : texts)
                    QVERIFY2(raised.contains(text), qPrintable(raised));
                break;
            }
        }
    }

    // Report::prepare says how it failed in its result, never by throwing. A calculation
    // error's box shows the object's text whatever the cause; the reason, for whoever
    // fixes the template, tells a variable that uses itself from a chain that is too long.
    void preparationFailures_data()
    {
        using Outcome = Report::PreparationResult::Outcome;
        // Outcome means the result type of Report::prepare here, not this file's enum. Failed
        // stands for an error in a calculation, and Refused for a template that cannot be prepared
        // over these components, which TfrReport turns into an exception.
        QTest::addColumn<QString>("file");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("reason");   // how it starts
        QTest::newRow("a cycle") << Valid + "variable-cycle.lrf" << Outcome::Failed << "the variable Fyrri uses itself";
        // V1 to V256 are as many as a chain may hold, so V257 is the first one too many and is the
        // one the reason names.
        QTest::newRow("a chain too long") << Valid + "variable-chain-too-long.lrf" << Outcome::Failed
                                          << "the variable V257 ends a chain of variables longer than 256";
        QTest::newRow("a data band naming the query") << Valid + "data-names-query.lrf" << Outcome::Refused
                                                      << "The data band names \"SQLQuery1\"";
    }

    void preparationFailures()
    {
        using Outcome = Report::PreparationResult::Outcome;
        QFETCH(QString, file);
        QFETCH(Outcome, outcome);
        QFETCH(QString, reason);
        QFile xml(file);
        QVERIFY(xml.open(QIODevice::ReadOnly));
        // The reader takes the bytes of the file and returns the template inside its result. The
        // pointer must be set before it is dereferenced below.
        const Report::TemplateReadResult read = Report::readTemplate(xml.readAll());
        QVERIFY(read.tmpl);
        Window window(2);
        // There is no TfrReport in between, so the test itself supplies the owner of the named
        // components and the data set for a data band that names none.
        Report::PreparationInput input;
        input.owner = &window.owner;
        input.reportDataSet = window.frDBDataSet1;
        Report::PreparedReport pages;
        const Report::PreparationResult result = Report::prepare(*read.tmpl, input, pages);
        QCOMPARE(result.outcome, outcome);
        // Only the start is compared, so the reason may go on with further detail.
        QVERIFY2(result.reason.startsWith(reason), qPrintable(result.reason));
    }

    // Names are found through a hash when binding: a template of 100,000 variables, each
    // the next one plus one, binds at once (a search over all of them for each name took
    // minutes), and still holds a chain to 256 links, in any letter case.
    void longChainsOfVariables_data()
    {
        using Outcome = Report::PreparationResult::Outcome;
        QTest::addColumn<QString>("printed");   // the variable the text prints
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("result");    // the text printed, or how the reason starts
        QTest::newRow("a chain of 256") << "V99745" << Outcome::Finished << "256";
        QTest::newRow("a chain of 257") << "V99744" << Outcome::Failed
                                        << "the variable V100000 ends a chain of variables longer than 256";
        QTest::newRow("named in another letter case") << "v99999" << Outcome::Finished << "2";
    }

    void longChainsOfVariables()
    {
        using Outcome = Report::PreparationResult::Outcome;
        QFETCH(QString, printed);
        QFETCH(Outcome, outcome);
        QFETCH(QString, result);
        constexpr int Count = 100'000;
        QByteArray xml = "<report-template format=\"25\">\n";
        for (int i = 1; i < Count; ++i)
            xml += "<variable name=\"V" + QByteArray::number(i) + "\">V" + QByteArray::number(i + 1) + " + 1</variable>\n";
        xml += "<variable name=\"V" + QByteArray::number(Count) + "\">1</variable>\n";
        xml += "<page><band type=\"report-title\" height=\"5\"><text width=\"50\" height=\"5\"><p>[" + printed.toUtf8()
             + "]</p></text></band></page></report-template>\n";
        const Report::TemplateReadResult read = Report::readTemplate(xml);
        QVERIFY2(read.tmpl, qPrintable(read.message));
        Window window(2);
        Report::PreparationInput input;
        input.owner = &window.owner;
        input.reportDataSet = window.frDBDataSet1;
        Report::PreparedReport pages;
        const Report::PreparationResult prepared = Report::prepare(*read.tmpl, input, pages);
        QCOMPARE(prepared.outcome, outcome);
        if (outcome == Outcome::Finished)
            QCOMPARE(shownPages(pages), result);
        else
            QVERIFY2(prepared.reason.startsWith(result), qPrintable(prepared.reason));
    }

    // Groups over rows given by their postal codes, on a page with room for a page
    // header and nine more bands of 5 mm. Each page prints as its texts joined by |,
    // pages joined by " / ". The groups are written into the page as they stand in
    // `groups`; `$A` and `$B` stand for two ready-made groups on the first and the
    // first two digits.
    void groups_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("printed");   // or, after "!", the text the error box shows

        const QString a = QStringLiteral("<group key=\"Copy(pcode, 1, 1)\" %1>"
                                         "<band type=\"group-header\" height=\"5\"><text width=\"50\" height=\"5\"><p>A[Copy(pcode, 1, 1)]</p></text></band>"
                                         "<band type=\"group-footer\" height=\"5\"><text width=\"50\" height=\"5\"><p>a[COUNT()]</p></text></band></group>");
        const QString b = QStringLiteral("<group key=\"Copy(pcode, 2, 1)\" %1>"
                                         "<band type=\"group-header\" height=\"5\"><text width=\"50\" height=\"5\"><p>B[Copy(pcode, 2, 1)]</p></text></band>"
                                         "<band type=\"group-footer\" height=\"5\"><text width=\"50\" height=\"5\"><p>b[COUNT()]/[SUM(pcode)]</p></text></band></group>");
        const QString A = a.arg(QString()), B = b.arg(QString());
        const QStringList seven{"11", "12", "13", "14", "15", "16", "17"};

        QTest::newRow("no rows: no group opens") << A + B << QStringList{} << "P1|S0";
        QTest::newRow("one group") << A << QStringList{"11", "12"} << "P1|A1|11|12|a2|S2";
        QTest::newRow("one-row groups") << A << QStringList{"11", "21", "31"} << "P1|A1|11|a1|A2|21|a1|A3|31|a1 / P2|S3";
        QTest::newRow("the query's order decides: a key that comes back opens a group again")
            << A << QStringList{"11", "21", "12"} << "P1|A1|11|a1|A2|21|a1|A1|12|a1 / P2|S3";
        QTest::newRow("nested, inner totals its own rows")
            << A + B << QStringList{"11", "11", "12", "21"} << "P1|A1|B1|11|11|b2/22|B2|12|b1/12|a3 / P2|A2|B1|21|b1/21|a1|S4";
        QTest::newRow("an outer change reopens the inner group on the same key")
            << A + B << QStringList{"11", "21"} << "P1|A1|B1|11|b1/11|a1|A2|B1|21|b1/21 / P2|a1|S2";
        QTest::newRow("three levels deep")
            << A + B + "<group key=\"pcode\"><band type=\"group-footer\"><text width=\"50\" height=\"5\"><p>c[COUNT()]</p></text></band></group>"
            << QStringList{"11", "11", "21"} << "P1|A1|B1|11|11|c2|b2/22|a2|A2|B1|21 / P2|c1|b1/21|a1|S3";
        QTest::newRow("empty keys at the edges are groups of their own")
            << "<group key=\"pcode\"><band type=\"group-header\" height=\"5\"><text width=\"50\" height=\"5\"><p>A[pcode].</p></text></band>"
               "<band type=\"group-footer\" height=\"5\"><text width=\"50\" height=\"5\"><p>a[COUNT()]</p></text></band></group>"
            << QStringList{"", "", "5", ""} << "P1|A.|||a2|A5.|5|a1|A.| / P2|a1|S4";
        // A key copied from a code is read from the code's bytes where the letters up to
        // the copy's end, and the one after it, are ASCII; on other rows it is evaluated.
        // Whichever way each row's key is read, the keys compare as the texts they are.
        const QString copied = QStringLiteral("<group key=\"Copy(pcode, %1)\">"
                                              "<band type=\"group-header\" height=\"5\"><text width=\"50\" height=\"5\"><p>A[Copy(pcode, %1)]</p></text></band>"
                                              "<band type=\"group-footer\" height=\"5\"><text width=\"50\" height=\"5\"><p>a[COUNT()]</p></text></band></group>");
        QTest::newRow("a mark on the letter after the copy's bytes makes another key")
            << copied.arg("1, 2") << QStringList{"abx", "ab\u0301", "abx"}
            << "P1|Aab|abx|a1|Aab\u0301|ab\u0301|a1|Aab|abx|a1 / P2|S3";
        QTest::newRow("the same key after other letters before it, and a letter after it not ASCII")
            << copied.arg("2, 1") << QStringList{"a1x", "b1x", "b1\u00e9", "c2x"}
            << "P1|A1|a1x|b1x|b1\u00e9|a3|A2|c2x|a1|S4";
        QTest::newRow("keys read from bytes and evaluated, taking turns, are one key")
            << copied.arg("1, 2") << QStringList{"12x", "12\r", "12y", "12\r", "13x"}
            << "P1|A12|12x|12\r|12y|12\r|a4|A13|13x|a1 / P2|S5";
        QTest::newRow("a group with no bands groups nothing") << "<group key=\"pcode\"/>" << QStringList{"1", "2"} << "P1|1|2|S2";
        QTest::newRow("a total through a variable totals the band's rows")
            << "<group key=\"Copy(pcode, 1, 1)\"><band type=\"group-footer\" height=\"5\"><text width=\"50\" height=\"5\"><p>a[Fjoldi]</p></text></band></group>"
            << QStringList{"11", "12", "21"} << "P1|11|12|a2|21|a1|S3";
        QTest::newRow("a group ending exactly at the page's end")
            << A << seven + QStringList{"21"} << "P1|A1|11|12|13|14|15|16|17|a7 / P2|A2|21|a1|S8";
        QTest::newRow("a footer alone on the next page")
            << A << seven + QStringList{"18", "21"} << "P1|A1|11|12|13|14|15|16|17|18 / P2|a8|A2|21|a1|S9";
        QTest::newRow("the header kept with its first row")
            << A << seven.mid(0, 6) + QStringList{"21"} << "P1|A1|11|12|13|14|15|16|a6 / P2|A2|21|a1|S7";
        QTest::newRow("the header left alone when the group allows it")
            << a.arg("keep-with-first-row=\"false\"") << seven.mid(0, 6) + QStringList{"21"} << "P1|A1|11|12|13|14|15|16|a6|A2 / P2|21|a1|S7";
        QTest::newRow("the header repeats on the page the group runs on to")
            << a.arg("repeat-header=\"true\"") << seven + QStringList{"18", "19", "21"}
            << "P1|A1|11|12|13|14|15|16|17|18 / P2|A1|19|a9|A2|21|a1|S10";
        QTest::newRow("the header does not repeat unasked")
            << A << seven + QStringList{"18", "19"} << "P1|A1|11|12|13|14|15|16|17|18 / P2|19|a9|S9";
        QTest::newRow("nested headers repeat, outermost first")
            << a.arg("repeat-header=\"true\"") + b.arg("repeat-header=\"true\"") << QStringList(8, "11")
            << "P1|A1|B1|11|11|11|11|11|11|11 / P2|A1|B1|11|b8/88|a8|S8";
        // Footers that run over print under no repeated header: the rows are done.
        QTest::newRow("footers at the end of the data repeat no header")
            << a.arg("repeat-header=\"true\"") + b.arg("repeat-header=\"true\"") << QStringList(7, "11")
            << "P1|A1|B1|11|11|11|11|11|11|11 / P2|b7/77|a7|S7";
        QTest::newRow("each group on a new page")
            << a.arg("new-page=\"true\"") << QStringList{"11", "21"} << "P1|A1|11|a1 / P2|A2|21|a1|S2";
        QTest::newRow("a new page for the outer group only")
            << a.arg("new-page=\"true\"") + B << QStringList{"11", "12", "21"}
            << "P1|A1|B1|11|b1/11|B2|12|b1/12|a2 / P2|A2|B1|21|b1/21|a1|S3";

        const QString counted = QStringLiteral("<group key=\"Copy(pcode, 1, 1)\" %1>"
                                               "<band type=\"group-header\" height=\"5\"><text width=\"50\" height=\"5\"><p>%2</p></text></band></group>");
        QTest::newRow("a header prints its group's totals, read after it")
            << counted.arg("", "A[Copy(pcode, 1, 1)] [COUNT()]/[SUM(pcode)]/[Fjoldi]") << QStringList{"11", "12", "21"}
            << "P1|A1 2/23/2|11|12|A2 1/21/1|21|S3";
        QTest::newRow("a header's totals next to the page count")
            << counted.arg("", "[COUNT()] af [TotalPages]") << QStringList{"11"} << "P1|1 af 1|11|S1";
        QTest::newRow("a repeated header prints the whole group's totals")
            << counted.arg("repeat-header=\"true\"", "A[COUNT()]") << seven + QStringList{"18", "19"}
            << "P1|A9|11|12|13|14|15|16|17|18 / P2|A9|19|S9";
        QTest::newRow("a repeated header prints its group's first row")
            << counted.arg("repeat-header=\"true\"", "A[pcode] [COUNT()]") << seven + QStringList{"18", "19", "21"}
            << "P1|A11 9|11|12|13|14|15|16|17|18 / P2|A11 9|19|A21 1|21|S10";
        QTest::newRow("nested headers each print their own group's count")
            << counted.arg("", "A[COUNT()]") + "<group key=\"pcode\"><band type=\"group-header\" height=\"5\">"
               "<text width=\"50\" height=\"5\"><p>B[COUNT()]</p></text></band></group>"
            << QStringList{"11", "11", "12", "21"} << "P1|A3|B2|11|11|B1|12|A1|B1|21 / P2|S4";
        // Noncharacters are legal in a database's text; none is a value to come.
        QTest::newRow("data holding U+FDD0 is no page count")
            << A << QStringList{"1\uFDD0"} << "P1|A1|1\uFDD0|a1|S1";
        QTest::newRow("data holding U+FDD1 0 U+FDD2 in a header is no total")
            << counted.arg("", "h [pcode] [COUNT()]") << QStringList{"1\uFDD1""0\uFDD2", "12"}
            << "P1|h 1\uFDD1""0\uFDD2 2|1\uFDD1""0\uFDD2|12|S2";
        QTest::newRow("Copy over data holding U+FDD0")
            << counted.arg("", "[Copy(pcode, 1, 3)]") << QStringList{"ab\uFDD0c"} << "P1|ab\uFDD0|ab\uFDD0c|S1";
        QTest::newRow("a header's total computed with")
            << counted.arg("", "[COUNT() * 2]") << QStringList{"11"} << "![COUNT() * 2]";
        QTest::newRow("a header's total compared")
            << counted.arg("", "[IF(COUNT() > 1, 'x', 'y')]") << QStringList{"11"} << "![IF(COUNT() > 1, 'x', 'y')]";

        // A group's bands left out by their conditions: the group opens and closes as always.
        const QString conditional = QStringLiteral("<group key=\"Copy(pcode, 1, 1)\" %1>"
                                                   "<band type=\"group-header\" height=\"5\" condition=\"%2\"><text width=\"50\" height=\"5\"><p>A[Copy(pcode, 1, 1)]</p></text></band>"
                                                   "<band type=\"group-footer\" height=\"5\" condition=\"%3\"><text width=\"50\" height=\"5\"><p>a[COUNT()]</p></text></band></group>");
        QTest::newRow("a group header left out, its group counted all the same")
            << conditional.arg("", "Copy(pcode, 1, 1) &lt;&gt; '2'", "1") << QStringList{"11", "12", "21", "31"}
            << "P1|A1|11|12|a2|21|a1|A3|31|a1 / P2|S4";
        QTest::newRow("a group footer for groups of more than one row")
            << conditional.arg("", "1", "COUNT() > 1") << QStringList{"11", "12", "21", "31"} << "P1|A1|11|12|a2|A2|21|A3|31|S4";
        // Left out, the header has nothing to keep with the row: the row fits at the foot.
        QTest::newRow("a header left out takes no room, and keeps no row company")
            << conditional.arg("", "pcode &lt;&gt; '21'", "1") << seven.mid(0, 6) + QStringList{"21"}
            << "P1|A1|11|12|13|14|15|16|a6|21 / P2|a1|S7";
        QTest::newRow("a repeated header left out on the page it would repeat on")
            << conditional.arg("repeat-header=\"true\"", "Page = 1", "1") << seven + QStringList{"18", "19"}
            << "P1|A1|11|12|13|14|15|16|17|18 / P2|19|a9|S9";
        QTest::newRow("a repeated header whose condition holds on the page it repeats on")
            << conditional.arg("repeat-header=\"true\"", "Page > 0", "1") << seven + QStringList{"18", "19"}
            << "P1|A1|11|12|13|14|15|16|17|18 / P2|A1|19|a9|S9";
        QTest::newRow("a group header's total in its condition")
            << conditional.arg("", "COUNT() > 1", "1") << QStringList{"11"} << "!COUNT() > 1";
        QTest::newRow("a bare field in a group footer's condition")
            << conditional.arg("", "1", "pcode > 1") << QStringList{"11"} << "!pcode > 1";

        QTest::newRow("a bare field in a group footer has no row")
            << "<group key=\"pcode\"><band type=\"group-footer\"><text><p>[pcode]</p></text></band></group>" << QStringList{"1"}
            << "![pcode]";
        QTest::newRow("a bare field in a group footer, no rows")
            << "<group key=\"pcode\"><band type=\"group-footer\"><text><p>[pcode]</p></text></band></group>" << QStringList{}
            << "![pcode]";
        QTest::newRow("a total in a key")
            << "<group key=\"COUNT()\"/>" << QStringList{"1"} << "!COUNT()";
        QTest::newRow("a key that fails")
            << "<group key=\"nafn\"/>" << QStringList{"1"} << "!nafn";
    }

    void groups()
    {
        QFETCH(QString, groups);
        QFETCH(QStringList, codes);
        QFETCH(QString, printed);

        printsAs(writeGroupsTemplate(m_dir, groups), codes, printed);
    }

    // Totals of the page and so far, in the page header and footer, over rows given by
    // their postal codes (which are numbers, so SUM adds them), on a page with room for
    // the page header, eight bands of 5 mm and the page footer. Unless a row says
    // otherwise, the header prints b, the rows of the pages before, and the footer s,
    // the page's rows, and f, every row so far. Printed as in groups().
    void pageTotals_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("printed");   // or, after "!", the text the error box shows

        // The header's running total covers the pages before and does not include the rows below
        // it, so it starts at b0.
        const QString H = totalsText("running", "b[SUM(pcode)]");
        // Two texts in one footer: s covers this page's rows and f covers the rows up to and
        // including this page.
        const QString F = totalsText("page", "s[SUM(pcode)]") + totalsText("running", "f[SUM(pcode)]");
        const QString A = QStringLiteral("<group key=\"Copy(pcode, 1, 1)\" %1>"
                                         "<band type=\"group-header\" height=\"5\"><text width=\"50\" height=\"5\"><p>A[Copy(pcode, 1, 1)]</p></text></band>"
                                         "<band type=\"group-footer\" height=\"5\"><text width=\"50\" height=\"5\"><p>a[COUNT()]</p></text></band></group>");
        // Both ends are included: codes(11, 18) gives eight codes, just enough to fill the eight
        // bands. Their sum is 116.
        const auto codes = [](int from, int to) {
            QStringList list;
            for (int code = from; code <= to; ++code)
                list.append(QString::number(code));
            return list;
        };

        // The codes 11 to 18 give 116 and 19 to 26 give 180, so f is 296 on page 2. The four rows
        // left add 114 and end at 410. On each later page b repeats the f of the page before.
        QTest::newRow("first, middle and last page")
            << "" << H << F << codes(11, 30)
            << "P1|b0|11|12|13|14|15|16|17|18|s116|f116 / P2|b116|19|20|21|22|23|24|25|26|s180|f296"
               " / P3|b296|27|28|29|30|S20|s114|f410";
        // What the header brings forward is already settled when the header prints, so unlike a
        // group header's total it may be calculated with. Page 1 prints an empty text, seen as the
        // two bars after P1.
        QTest::newRow("brought forward left out on the first page, as the template says")
            << "" << totalsText("running", "[IF(Page > 1, 'b' &amp; SUM(pcode), '')]") << F << codes(11, 19)
            << "P1||11|12|13|14|15|16|17|18|s116|f116 / P2|b116|19|S9|s19|f135";
        // A sum over nothing prints 0, while MIN, MAX and AVG over nothing print an empty text, as
        // a later row shows.
        QTest::newRow("no rows at all") << "" << H << F << QStringList{} << "P1|b0|S0|s0|f0";
        // Seven rows and the summary take the eight bands exactly. With one more row, as in the
        // next case, the summary goes to a page of its own.
        QTest::newRow("exactly one full page") << "" << H << F << codes(11, 17) << "P1|b0|11|12|13|14|15|16|17|S7|s98|f98";
        // Page 2 holds only the summary. Its own total is back at 0, while the running total keeps
        // the 116 of page 1.
        QTest::newRow("a page with no rows keeps the totals so far")
            << "" << H << F << codes(11, 18) << "P1|b0|11|12|13|14|15|16|17|18|s116|f116 / P2|b116|S8|s0|f116";
        // The header's m is empty on page 1, because no rows come before it, and is 11 on page 2.
        // On page 2 the average of the page is empty in turn, while the running maximum stays 18.
        QTest::newRow("MIN, MAX and AVG of no rows print nothing")
            << "" << totalsText("running", "m[MIN(pcode)]") << totalsText("page", "a[AVG(pcode)]") + totalsText("running", "x[MAX(pcode)]")
            << codes(11, 18) << "P1|m|11|12|13|14|15|16|17|18|a14,5|x18 / P2|m11|S8|a|x18";
        QTest::newRow("each group on a new page")
            << A.arg("new-page=\"true\"") << H << F << QStringList{"11", "12", "21"}
            << "P1|b0|A1|11|12|a2|s23|f23 / P2|b23|A2|21|a1|S3|s21|f44";
        // The header takes one of the eight bands, so page 1 ends after 17 with the sum 98. Page 2
        // has 18 and 19, which make 37, and the group's footer still counts nine rows.
        QTest::newRow("a group over a page break: the page's totals start again, the group's do not")
            << A.arg("repeat-header=\"true\"") << H << F << codes(11, 19)
            << "P1|b0|A1|11|12|13|14|15|16|17|s98|f98 / P2|b98|A1|18|19|a9|S9|s37|f135";
        QTest::newRow("a footer pushed to the next page adds no row there")
            << A.arg("") << H << F << codes(11, 17) << "P1|b0|A1|11|12|13|14|15|16|17|s98|f98 / P2|b98|a7|S7|s0|f98";
        // The first group fills page 1 with the sum 81. The code 21 prints on page 2 and is
        // counted there alone, giving s21 and f102.
        QTest::newRow("a header kept with its first row: the row counts on the next page")
            << A.arg("") << H << F << codes(11, 16) + QStringList{"21"}
            << "P1|b0|A1|11|12|13|14|15|16|a6|s81|f81 / P2|b81|A2|21|a1|S7|s21|f102";
        // Both texts use the variable Fjoldi but ask for different rows. On page 2 it must give 1
        // for the page and 9 so far, so a value worked out for one scope may not be used for the
        // other.
        QTest::newRow("a total through a variable, once for each scope")
            << "" << "" << totalsText("page", "v[Fjoldi]") + totalsText("running", "w[Fjoldi]") << codes(11, 19)
            << "P1|11|12|13|14|15|16|17|18|v8|w8 / P2|19|S9|v1|w9";
        // The page's rows are complete when its footer prints, so comparing the count is allowed:
        // 8 is above 4 and gives "full", the single row of page 2 gives "short".
        QTest::newRow("the page's totals may be computed with")
            << "" << "" << totalsText("page", "[IF(COUNT() > 4, 'full', 'short')]") << codes(11, 19)
            << "P1|11|12|13|14|15|16|17|18|full / P2|19|S9|short";

        // A text without a totals attribute. The next two rows show that a total in a page header
        // or footer fails unless the text says which rows it covers.
        const QString plain = QStringLiteral("<text><p>%1</p></text>");
        QTest::newRow("a total of every row in a page header")
            << "" << plain.arg("[SUM(pcode)]") << "" << codes(11, 12) << "![SUM(pcode)]";
        QTest::newRow("a total of every row in a page footer")
            << "" << "" << plain.arg("[COUNT()]") << codes(11, 12) << "![COUNT()]";
        // The header stands above rows that are not read yet, so only running totals are accepted
        // there.
        QTest::newRow("the page's totals in the page header")
            << "" << totalsText("page", "[COUNT()]") << "" << codes(11, 12) << "![COUNT()]";
        QTest::newRow("totals so far in a band of the rows' own")
            << "<band type=\"master-header\">" + totalsText("running", "[COUNT()]") + "</band>" << "" << F << codes(11, 12)
            << "![COUNT()]";
        // Like the bare field in a group footer, this is reported even though there are no rows
        // and the band would not be printed.
        QTest::newRow("the page's totals in a group footer, no rows")
            << "<group key=\"pcode\"><band type=\"group-footer\">" + totalsText("page", "[COUNT()]") + "</band></group>" << ""
            << F << QStringList{} << "![COUNT()]";
        // The attribute alone is enough to fail, with no total in the text. The box then shows the
        // plain x.
        QTest::newRow("totals= where it means nothing, with no total")
            << "<band type=\"master-header\">" + totalsText("page", "x") + "</band>" << "" << F << codes(11, 12) << "!x";
        QTest::newRow("a total inside the page's total")
            << "" << "" << totalsText("page", "[SUM(Fjoldi)]") << codes(11, 12) << "![SUM(Fjoldi)]";
    }

    void pageTotals()
    {
        QFETCH(QString, groups);
        QFETCH(QString, header);
        QFETCH(QString, footer);
        QFETCH(QStringList, codes);
        QFETCH(QString, printed);

        printsAs(writeGroupsTemplate(m_dir, groups, header, footer), codes, printed);
    }

    // Over many pages of rows with decimals, what the header brings forward and the footer
    // carries forward agree with the rows the pages show, summed here from their texts.
    void runningTotalsAgreeWithThePrintedRows()
    {
        // A directory of its own, so that the template does not replace the one the data-driven
        // tests write.
        QTemporaryDir dir;
        const QString name = writeGroupsTemplate(
            dir, QString(), totalsText("running", "b[SUM(pcode)]/[COUNT()]"),
            totalsText("page", "s[SUM(pcode)]/[COUNT()]/[MAX(pcode)]") + totalsText("running", "f[SUM(pcode)]/[COUNT()]"));
        QList<QVariantList> rows;
        // The codes are numbers here. The remainder makes them go up and down, so the largest is
        // not simply the last, and quarters are exact in binary, so sums can be compared as
        // printed text. For i = 4 the value is 28 % 23 + 1 = 6.
        for (int i = 0; i < 50; ++i)
            rows.append(QVariantList{i * 7 % 23 + i * 0.25, QStringLiteral("Staður"), 1.0});
        Window window(rows);
        window.frReport1->LoadFromFile(name);
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *window.frReport1->PreparedPages();
        // At least three pages are needed so that a first, a middle and a last page are tested.
        QVERIFY(pages.pageCount() >= 3);

        // Matches a bare number with an optional part after a decimal comma. The other texts of a
        // page start with a letter, so P1 or b0/0 is not taken for a row.
        const QRegularExpression rowText(QStringLiteral("^[0-9]+(,[0-9]+)?$"));
        const auto number = [](QString text) { return text.replace(u',', u'.').toDouble(); };
        const auto printed = [](double sum, int count) { return QStringLiteral("%1/%2").arg(QString::number(sum, 'g', 15).replace(u'.', u','), QString::number(count)); };
        // The sum and count of the pages already checked. They are what the next header must bring
        // forward.
        double before = 0;
        int countBefore = 0;
        for (int page = 0; page < pages.pageCount(); ++page) {
            const QStringList texts = pageTexts(pages, page);
            double sum = 0;
            // Lower than the smallest code, which is 0, so the first row of a page replaces it.
            double max = -1;
            int count = 0;
            for (const QString &text : texts) {
                if (rowText.match(text).hasMatch()) {
                    sum += number(text);
                    max = std::max(max, number(text));
                    ++count;
                }
            }
            // The header is compared before this page's rows are added. The footer's running total
            // is compared after they are, so the order of these steps is part of the test.
            QVERIFY(texts.contains(QStringLiteral("b") + printed(before, countBefore)));
            // A page without rows prints nothing for MAX, so the expected text ends with the
            // slash.
            const QString shownMax = count ? QString::number(max).replace(u'.', u',') : QString();
            QVERIFY2(texts.contains(QStringLiteral("s") + printed(sum, count) + u'/' + shownMax),
                     qPrintable(texts.join(u'|')));
            before += sum;
            countBefore += count;
            QVERIFY2(texts.contains(QStringLiteral("f") + printed(before, countBefore)), qPrintable(texts.join(u'|')));
        }
        // If a page break lost a row or printed it twice, the pages could still agree with
        // themselves. This count shows that the 50 rows were printed.
        QCOMPARE(countBefore, 50);
    }

    // The worked example of docs/template-format.md, taken from the docs as written, over
    // the lines the docs name, prints on each page the texts of the docs' table.
    void workedExamplePrintsWhatTheDocsSay()
    {
        QFile docs(QStringLiteral(SOURCE_DIR "/docs/template-format.md"));
        QVERIFY(docs.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(docs.readAll());
        const qsizetype section = text.indexOf(QStringLiteral("\n## A worked example: totals of the page\n"));
        QVERIFY(section >= 0);
        const qsizetype from = text.indexOf(QStringLiteral("```xml\n"), section) + 7;
        const qsizetype to = text.indexOf(QStringLiteral("```\n"), from);
        QVERIFY(from > 7 && to > from);
        QTemporaryDir dir;
        QFile example(dir.filePath(QStringLiteral("example.lrf")));
        QVERIFY(example.open(QIODevice::WriteOnly));
        example.write(text.mid(from, to - from).toUtf8());
        example.close();

        // The table's rows: | page | lines | page header | page footer |, each text in backticks.
        QList<QStringList> expected;
        const QRegularExpression row(QStringLiteral("^\\| (\\d+) \\| (\\d+)–(\\d+) \\|(.*)\\|(.*)\\|$"), QRegularExpression::MultilineOption);
        const QRegularExpression quoted(QStringLiteral("`([^`]*)`"));
        QList<std::pair<int, int>> lines;
        for (auto match = row.globalMatch(text, to); match.hasNext();) {
            const QRegularExpressionMatch page = match.next();
            QCOMPARE(page.captured(1).toInt(), int(expected.size()) + 1);
            lines.append({page.captured(2).toInt(), page.captured(3).toInt()});
            QStringList texts;
            for (auto inner = quoted.globalMatch(page.captured(4) + page.captured(5)); inner.hasNext();)
                texts.append(inner.next().captured(1));
            expected.append(texts);
        }
        QCOMPARE(expected.size(), 3);

        QList<QVariantList> rows;
        for (int n = 1; n <= 40; ++n)
            rows.append(QVariantList{n, QStringLiteral("Vara %1").arg(n), n * 250.0});
        Window window(rows);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(example.fileName());
        QVERIFY2(m_boxes.isEmpty(), qPrintable(m_boxes.join(u'\n')));
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *report.PreparedPages();
        QCOMPARE(pages.pageCount(), int(expected.size()));
        for (int page = 0; page < pages.pageCount(); ++page) {
            const QStringList texts = pageTexts(pages, page);
            for (const QString &shown : expected[page])
                QVERIFY2(texts.contains(shown), qPrintable(shown + " not in " + texts.join(u'|')));
            QStringList names;
            for (int n = lines[page].first; n <= lines[page].second; ++n)
                names.append(QStringLiteral("Vara %1").arg(n));
            QCOMPARE(texts.filter(QRegularExpression(QStringLiteral("^Vara "))), names);
            // The last page's own footer prints the total in place of carrying it forward.
            QCOMPARE(texts.contains(QStringLiteral("Samtals: 205.000,00")), page == pages.pageCount() - 1);
            QCOMPARE(texts.filter(QStringLiteral("Flutt á næstu síðu")).isEmpty(), page == pages.pageCount() - 1);
            // The first page's header text is left out, not printed empty.
            QCOMPARE(texts.filter(QStringLiteral("Frá fyrri síðu")).isEmpty(), page == 0);
            QVERIFY(!texts.contains(QString()));
        }
    }

    // A page's own footer for its last page, in the template of pageTotals(): the header
    // prints b, the rows of the pages before, the page footer s and f, the page's rows and
    // every row so far, and the last-page footer ls and lf the same, unless a row says
    // otherwise. Eight bands of 5 mm fit between the page header and footer.
    void lastPageFooter_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("footer");
        QTest::addColumn<QString>("lastFooter");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("printed");   // or, after "!", the text the error box shows

        const QString H = totalsText("running", "b[SUM(pcode)]");
        const QString F = totalsText("page", "s[SUM(pcode)]") + totalsText("running", "f[SUM(pcode)]");
        const QString L = lastFooterBand(5);
        const QString A = QStringLiteral("<group key=\"Copy(pcode, 1, 1)\" %1>"
                                         "<band type=\"group-header\" height=\"5\"><text width=\"50\" height=\"5\"><p>A[Copy(pcode, 1, 1)]</p></text></band>"
                                         "<band type=\"group-footer\" height=\"5\"><text width=\"50\" height=\"5\"><p>a[COUNT()]</p></text></band></group>");
        const auto codes = [](int from, int to) {
            QStringList list;
            for (int code = from; code <= to; ++code)
                list.append(QString::number(code));
            return list;
        };
        const auto lastText = [](const QString &text) {
            return QStringLiteral("<band type=\"last-page-footer\" height=\"5\"><text width=\"20\" height=\"5\"><p>%1</p></text></band>").arg(text);
        };

        QTest::newRow("one page: the last-page footer in place of the page footer")
            << "" << H << F << L << codes(11, 13) << "P1|b0|11|12|13|S3|ls36|lf36";
        QTest::newRow("no rows") << "" << H << F << L << QStringList{} << "P1|b0|S0|ls0|lf0";
        QTest::newRow("three pages: the page footer on all but the last")
            << "" << H << F << L << codes(11, 30)
            << "P1|b0|11|12|13|14|15|16|17|18|s116|f116 / P2|b116|19|20|21|22|23|24|25|26|s180|f296"
               " / P3|b296|27|28|29|30|S20|ls114|lf410";
        QTest::newRow("the rows and the summary end exactly at the page's foot")
            << "" << H << F << L << codes(11, 17) << "P1|b0|11|12|13|14|15|16|17|S7|ls98|lf98";
        // The summary goes over, and the last page is the one it prints on.
        QTest::newRow("the rows end exactly at the page's foot, the summary on the next")
            << "" << H << F << L << codes(11, 18) << "P1|b0|11|12|13|14|15|16|17|18|s116|f116 / P2|b116|S8|ls0|lf116";
        QTest::newRow("a taller last-page footer where the last page has room")
            << "" << H << F << lastFooterBand(10) << codes(11, 16) << "P1|b0|11|12|13|14|15|16|S6|ls81|lf81";
        // The full page has a page after it: it carries its total forward.
        QTest::newRow("a taller last-page footer without room goes to a page of its own")
            << "" << H << F << lastFooterBand(10) << codes(11, 17) << "P1|b0|11|12|13|14|15|16|17|S7|s98|f98 / P2|b98|ls0|lf98";
        QTest::newRow("no page footer: the bands reach the bottom margin, the last-page footer goes over")
            << "" << H << "" << L << codes(11, 18) << "P1|b0|11|12|13|14|15|16|17|18|S8 / P2|b116|ls0|lf116";
        QTest::newRow("no page footer, room left on the last page")
            << "" << H << "" << L << codes(11, 17) << "P1|b0|11|12|13|14|15|16|17|S7|ls98|lf98";
        QTest::newRow("each group on a new page")
            << A.arg("new-page=\"true\"") << H << F << L << QStringList{"11", "12", "21"}
            << "P1|b0|A1|11|12|a2|s23|f23 / P2|b23|A2|21|a1|S3|ls21|lf44";
        QTest::newRow("a group over a page break, its header repeated")
            << A.arg("repeat-header=\"true\"") << H << F << L << codes(11, 19)
            << "P1|b0|A1|11|12|13|14|15|16|17|s98|f98 / P2|b98|A1|18|19|a9|S9|ls37|lf135";
        QTest::newRow("a group footer that goes over ends on the last page")
            << A.arg("") << H << F << L << codes(11, 17) << "P1|b0|A1|11|12|13|14|15|16|17|s98|f98 / P2|b98|a7|S7|ls0|lf98";
        QTest::newRow("the page and the page count")
            << "" << "" << F << lastText("L[Page]/[TotalPages]") << codes(11, 19)
            << "P1|11|12|13|14|15|16|17|18|s116|f116 / P2|19|S9|L2/2";

        QTest::newRow("a total of every row in the last-page footer")
            << "" << "" << F << lastText("[COUNT()]") << codes(11, 12) << "![COUNT()]";
        QTest::newRow("a bare field in the last-page footer")
            << "" << "" << F << lastText("[pcode]") << codes(11, 12) << "![pcode]";
    }

    void lastPageFooter()
    {
        QFETCH(QString, groups);
        QFETCH(QString, header);
        QFETCH(QString, footer);
        QFETCH(QString, lastFooter);
        QFETCH(QStringList, codes);
        QFETCH(QString, printed);

        printsAs(writeGroupsTemplate(m_dir, groups, header, footer, lastFooter), codes, printed);
    }

    // The last-page footer ends at the bottom margin (55 mm on the 60 mm page), whatever
    // its height, on the last page or, with no room there, on a page of its own.
    void lastPageFooterEndsAtTheBottomMargin_data()
    {
        QTest::addColumn<int>("height");   // mm
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("page");     // where it prints, from 0
        QTest::addColumn<int>("top");      // layout units

        // Below the page header, eight bands fit above the page footer; with the summary,
        // seven rows end at 50 mm, six at 45.
        QTest::newRow("as tall as the page footer") << 5 << 7 << 0 << 5000;
        QTest::newRow("shorter than the page footer") << 3 << 7 << 0 << 5200;
        QTest::newRow("taller, with room") << 10 << 6 << 0 << 4500;
        QTest::newRow("taller, without room: at the foot of a page of its own") << 10 << 7 << 1 << 4500;
        // 52 mm do not fit below the page header anywhere: printed below it, cut at the margin.
        QTest::newRow("taller than a page below its header") << 52 << 0 << 1 << 1000;
    }

    void lastPageFooterEndsAtTheBottomMargin()
    {
        QFETCH(int, height);
        QFETCH(int, rows);
        QFETCH(int, page);
        QFETCH(int, top);

        const QString lastFooter = QStringLiteral("<band type=\"last-page-footer\" height=\"%1\">"
                                                  "<text width=\"20\" height=\"%1\"><p>L</p></text></band>").arg(height);
        const QString name = writeGroupsTemplate(m_dir, QString(), QString(), QStringLiteral("<text><p>F</p></text>"), lastFooter);
        Window window(QStringList(rows, QStringLiteral("11")));
        window.frReport1->LoadFromFile(name);
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *window.frReport1->PreparedPages();
        QCOMPARE(pages.pageCount(), page + 1);
        const Report::Item last = pages.item(page, pages.page(page).itemCount - 1);
        QCOMPARE(pages.text(last), QStringLiteral("L"));
        QCOMPARE(last.y, top);
        QCOMPARE(last.y + last.h, 5500);
        QCOMPARE(allTexts(pages).count(QStringLiteral("F")), page);
    }

    // Each page of the template has a last page of its own; the pages of the next start
    // again with the page footer.
    void lastPageOfEachTemplatePage()
    {
        printsAs(Valid + "last-page-footers.lrf", {"11", "12", "13", "14", "15", "16", "17"},
                 "11|12|13|14|15|Af1 / 16|17|Al2 / B|Bf3 / Bl4");
    }

    // Conditions on every kind of band and object, in the template of
    // writeEveryBandTemplate() over the rows 11 to 18, which print on three pages:
    // H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|C|17|18|m8|S8|L3.
    void conditions_data()
    {
        QTest::addColumn<ByBand>("conditions");
        QTest::addColumn<ByBand>("objects");
        QTest::addColumn<QString>("printed");   // or, after "!", the text the error box shows

        const QString all = QStringLiteral("H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|C|17|18|m8|S8|L3");
        QTest::newRow("no conditions") << ByBand{} << ByBand{} << all;
        QTest::newRow("conditions that hold") << ByBand{{"page-header", "Page > 0"}, {"master-data", "pcode > 0"}, {"last-page-footer", "1"}}
                                              << ByBand{} << all;
        // A band left out takes no room: the bands below it move up, and more fit.
        QTest::newRow("the page header on a middle page only")
            << ByBand{{"page-header", "Page = 2"}} << ByBand{} << "T|M|C|11|12|13|F1 / H2|C|14|15|16|17|F2 / C|18|m8|S8|L3";
        QTest::newRow("the page header left out on the first page")
            << ByBand{{"page-header", "Page > 1"}} << ByBand{} << "T|M|C|11|12|13|F1 / H2|C|14|15|16|17|F2 / H3|C|18|m8|S8|L3";
        QTest::newRow("the page header left out on the last page")
            << ByBand{{"page-header", "Page &lt; 3"}} << ByBand{} << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / C|17|18|m8|S8|L3";
        QTest::newRow("the report title left out")
            << ByBand{{"report-title", "1 = 2"}} << ByBand{} << "H1|M|C|11|12|13|F1 / H2|C|14|15|16|17|F2 / H3|C|18|m8|S8|L3";
        QTest::newRow("the master header left out")
            << ByBand{{"master-header", "1 = 2"}} << ByBand{} << "H1|T|C|11|12|13|F1 / H2|C|14|15|16|17|F2 / H3|C|18|m8|S8|L3";
        QTest::newRow("the column header on the first page only")
            << ByBand{{"column-header", "Page = 1"}} << ByBand{} << "H1|T|M|C|11|12|F1 / H2|13|14|15|16|17|F2 / H3|18|m8|S8|L3";
        QTest::newRow("the column header on a middle page only")
            << ByBand{{"column-header", "Page = 2"}} << ByBand{} << "H1|T|M|11|12|13|F1 / H2|C|14|15|16|17|F2 / H3|18|m8|S8|L3";
        // The rows left out still count, in the master footer's and the summary's totals.
        QTest::newRow("the rows of odd codes only")
            << ByBand{{"master-data", "pcode mod 2 = 1"}} << ByBand{} << "H1|T|M|C|11|13|F1 / H2|C|15|17|m8|S8|L2";
        QTest::newRow("the master footer left out by its total")
            << ByBand{{"master-footer", "COUNT() &lt; 8"}} << ByBand{} << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|C|17|18|S8|L3";
        QTest::newRow("the summary left out by its total")
            << ByBand{{"report-summary", "COUNT() > 8"}} << ByBand{} << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|C|17|18|m8|L3";
        QTest::newRow("the rows left out still count in their group's totals")
            << ByBand{{"master-data", "pcode mod 2 = 1"}}
            << ByBand{{"groups", "<group key=\"Copy(pcode, 1, 1)\"><band type=\"group-footer\" height=\"5\">"
                                 "<text width=\"10\" height=\"5\"><p>g[COUNT()]</p></text></band></group>"}}
            << "H1|T|M|C|11|13|F1 / H2|C|15|17|g8|m8|F2 / H3|S8|L3";
        // Nothing prints after the rows that end the second page: it is the last.
        QTest::newRow("rows ending exactly at a page's foot, nothing after them")
            << ByBand{{"master-data", "pcode &lt; 17"}, {"master-footer", "1 = 2"}, {"report-summary", "1 = 2"}} << ByBand{}
            << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|L2";
        // The room of a footer is set aside when the page begins.
        QTest::newRow("the page footer left out on a middle page, its room kept")
            << ByBand{{"page-footer", "Page &lt;&gt; 2"}} << ByBand{} << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16 / H3|C|17|18|m8|S8|L3";
        QTest::newRow("the last-page footer left out: the page footer does not take its place")
            << ByBand{{"last-page-footer", "Page &lt; 3"}} << ByBand{} << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|C|17|18|m8|S8";

        const QString picture = QStringLiteral("<picture x=\"20\" width=\"4\" height=\"2\" condition=\"%1\">%2</picture>");
        QTest::newRow("a text on the first page only")
            << ByBand{} << ByBand{{"page-header", "<text x=\"20\" width=\"10\" height=\"5\" condition=\"Page = 1\"><p>x</p></text>"}}
            << "H1|x|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|C|17|18|m8|S8|L3";
        QTest::newRow("a line on a middle page only")
            << ByBand{} << ByBand{{"page-header", "<line x1=\"20\" x2=\"30\" condition=\"Page = 2\"/>"}}
            << "H1|T|M|C|11|12|F1 / H2|<line>|C|13|14|15|16|F2 / H3|C|17|18|m8|S8|L3";
        QTest::newRow("a rectangle on the last page only")
            << ByBand{} << ByBand{{"page-header", "<rect x=\"20\" width=\"10\" height=\"2\" condition=\"Page = 3\"/>"}}
            << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|<rect>|C|17|18|m8|S8|L3";
        QTest::newRow("a picture left out on a middle page")
            << ByBand{} << ByBand{{"page-header", picture.arg("Page &lt;&gt; 2", SmallPng)}}
            << "H1|<picture>|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|<picture>|C|17|18|m8|S8|L3";
        QTest::newRow("objects of every kind whose conditions hold")
            << ByBand{} << ByBand{{"report-summary", "<text x=\"20\" width=\"10\" height=\"5\" condition=\"1\"><p>x</p></text>"
                                                     "<line x1=\"20\" x2=\"30\" condition=\"Page = 3\"/>"
                                                     "<rect x=\"20\" width=\"10\" height=\"2\" condition=\"COUNT() = 8\"/>" + picture.arg("Line = 8", SmallPng)}}
            << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|C|17|18|m8|S8|x|<line>|<rect>|<picture>|L3";
        QTest::newRow("a text of the rows by its row")
            << ByBand{} << ByBand{{"master-data", "<text x=\"20\" width=\"10\" height=\"5\" condition=\"pcode > 16\"><p>!</p></text>"}}
            << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|C|17|!|18|!|m8|S8|L3";
        // Three lines would make every row taller than its band: fewer would fit.
        QTest::newRow("a growing text left out does not grow its band")
            << ByBand{} << ByBand{{"master-data", "<text x=\"20\" width=\"10\" height=\"5\" grow=\"true\" condition=\"pcode = 0\"><p>a</p><p>b</p><p>c</p></text>"}}
            << all;
        QTest::newRow("a text by the totals of its page")
            << ByBand{} << ByBand{{"page-footer", "<text x=\"20\" width=\"10\" height=\"5\" totals=\"page\" condition=\"COUNT() > 2\"><p>full</p></text>"}}
            << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2|full / H3|C|17|18|m8|S8|L3";
        QTest::newRow("a text by the totals of the pages before")
            << ByBand{} << ByBand{{"page-header", "<text x=\"20\" width=\"10\" height=\"5\" totals=\"running\" condition=\"COUNT() > 0\"><p>b[COUNT()]</p></text>"}}
            << "H1|T|M|C|11|12|F1 / H2|b2|C|13|14|15|16|F2 / H3|b6|C|17|18|m8|S8|L3";
        QTest::newRow("a text of the last-page footer by the totals so far")
            << ByBand{} << ByBand{{"last-page-footer", "<text x=\"20\" width=\"10\" height=\"5\" totals=\"running\" condition=\"COUNT() = 8\"><p>all</p></text>"}}
            << "H1|T|M|C|11|12|F1 / H2|C|13|14|15|16|F2 / H3|C|17|18|m8|S8|L3|all";

        QTest::newRow("an unknown name") << ByBand{{"master-data", "nafn = 1"}} << ByBand{} << "!nafn = 1";
        QTest::newRow("a text is neither true nor false") << ByBand{{"master-data", "'True'"}} << ByBand{} << "!'True'";
        QTest::newRow("a total of every row in the page footer's condition")
            << ByBand{{"page-footer", "COUNT() > 0"}} << ByBand{} << "!COUNT() > 0";
        QTest::newRow("a total in the condition of a line of the page header")
            << ByBand{} << ByBand{{"page-header", "<line x2=\"10\" condition=\"COUNT() > 0\"/>"}} << "!COUNT() > 0";
        QTest::newRow("the page count compared")
            << ByBand{} << ByBand{{"page-footer", "<text x=\"20\" width=\"10\" height=\"5\" condition=\"TotalPages > 1\"><p>x</p></text>"}}
            << "!TotalPages > 1";
        QTest::newRow("a bare field where no row prints")
            << ByBand{} << ByBand{{"report-title", "<rect width=\"1\" height=\"1\" condition=\"pcode = 11\"/>"}} << "!pcode = 11";
    }

    void conditions()
    {
        QFETCH(ByBand, conditions);
        QFETCH(ByBand, objects);
        QFETCH(QString, printed);

        QStringList codes;
        for (int code = 11; code <= 18; ++code)
            codes.append(QString::number(code));
        printsAs(writeEveryBandTemplate(m_dir, conditions, objects), codes, printed);
    }

    // A band left out takes no room: the band after it starts where it would have.
    void leftOutBandTakesNoRoom_data()
    {
        QTest::addColumn<ByBand>("conditions");
        QTest::addColumn<QString>("text");   // the text of the band after it
        QTest::addColumn<int>("top");        // where it starts, in layout units

        QTest::newRow("nothing left out: the title below the page header") << ByBand{} << "T" << 1000;
        QTest::newRow("the page header left out: the title at the top margin") << ByBand{{"page-header", "1 = 2"}} << "T" << 500;
        QTest::newRow("the title and the master header left out") << ByBand{{"report-title", "1 = 2"}, {"master-header", "1 = 2"}} << "C" << 1000;
        QTest::newRow("the first row left out: the second where it was") << ByBand{{"master-data", "pcode &lt;&gt; 11"}} << "12" << 2500;
    }

    void leftOutBandTakesNoRoom()
    {
        QFETCH(ByBand, conditions);
        QFETCH(QString, text);
        QFETCH(int, top);

        Window window(QStringList{QStringLiteral("11"), QStringLiteral("12")});
        window.frReport1->LoadFromFile(writeEveryBandTemplate(m_dir, conditions, {}));
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *window.frReport1->PreparedPages();
        const std::vector<Report::Item> items = pages.pageItems(0);
        const auto found = std::find_if(items.begin(), items.end(), [&](const Report::Item &item) {
            return item.kind == Report::ItemKind::Text && pages.text(item) == text;
        });
        QVERIFY(found != items.end());
        QCOMPARE(found->y, top);
    }

    // A header kept with its first row ends no page, however tall its text grows: for
    // every place the second group can start at, on a page of nine bands below the
    // page header, with a header whose three lines need more than its band's 5 mm.
    void keptHeaderGrownEndsNoPage()
    {
        const QString header = QStringLiteral(
            "<group key=\"Copy(pcode, 1, 1)\"><band type=\"group-header\" height=\"5\">"
            "<text width=\"50\" height=\"5\" grow=\"true\"><p>A[Copy(pcode, 1, 1)]</p><p>-</p><p>-</p></text></band></group>");
        QTemporaryDir dir;
        const QString name = writeGroupsTemplate(dir, header);
        // One to nine rows move the second group's header down a band at a time, from near the top
        // of page 1 to where no band is left for it.
        for (int rows = 1; rows <= 9; ++rows) {
            Window window(QStringList(rows, QStringLiteral("11")) + QStringList{QStringLiteral("21")});
            TfrReport &report = *window.frReport1;
            report.LoadFromFile(name);
            QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
            const Report::PreparedReport &pages = *report.PreparedPages();
            for (int page = 0; page < pages.pageCount(); ++page) {
                const QStringList texts = pageTexts(pages, page);
                // These groups have no footer, so a header left behind would be the last text of
                // its page. There is at least one text on a page, because the page header prints
                // its number.
                QVERIFY2(!texts.last().startsWith(u'A'),
                         qPrintable(QStringLiteral("%1 rows: page %2 ends with a header").arg(rows).arg(page + 1)));
            }
        }
    }

    // listing.lrf has room for 6 rows on the first page (below the title) and 7 on the
    // next; the master footer and summary follow the rows.
    void pageBreaks_data()
    {
        // Each list gives the rows per page, and its length is the number of pages expected. A
        // closing 0 stands for a page that has only what follows the rows.
        QTest::addColumn<int>("rows");
        QTest::addColumn<QList<int>>("rowsPerPage");
        QTest::newRow("no rows") << 0 << QList<int>{0};
        QTest::newRow("one row") << 1 << QList<int>{1};
        QTest::newRow("first page full, footer on the next") << 6 << QList<int>{6, 0};
        QTest::newRow("two pages") << 10 << QList<int>{6, 4};
        // 6 + 7 + 7 rows fill three pages exactly, which leaves no room for the master footer and
        // the summary.
        QTest::newRow("three full pages, footer on a fourth") << 20 << QList<int>{6, 7, 7, 0};
    }

    void pageBreaks()
    {
        QFETCH(int, rows);
        QFETCH(QList<int>, rowsPerPage);

        Window window(rows);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(Valid + "listing.lrf");
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *report.PreparedPages();
        const int count = int(rowsPerPage.size());
        QCOMPARE(pages.pageCount(), count);

        // Runs on from page to page, so a row that is skipped or repeated at a page break makes
        // the next text differ.
        int line = 0;
        for (int page = 0; page < count; ++page) {
            const QStringList texts = pageTexts(pages, page);
            // The page is 100 by 60 mm, so a layout unit is a hundredth of a millimetre. The other
            // positions in this file are in the same unit.
            QCOMPARE(pages.page(page).size, QSize(10000, 6000));
            QCOMPARE(texts.first(), QStringLiteral("Listi"));
            // The page footer is the last thing on the page, and it shows the total number of
            // pages on page 1 too, although that is known only at the end.
            QCOMPARE(texts.last(), QStringLiteral("Síða %1 af %2").arg(page + 1).arg(count));
            QCOMPARE(texts.contains(QStringLiteral("Skyndi reikningur")), page == 0);
            // The column header heads every page the rows run on.
            QCOMPARE(texts.contains(QStringLiteral("Póstnúmer")), rowsPerPage[page] > 0 || (page == 0));
            for (int row = 0; row < rowsPerPage[page]; ++row, ++line)
                QVERIFY(texts.contains(QStringLiteral("%1. Staður %2").arg(line + 1).arg(line)));
        }
        QCOMPARE(line, rows);
        // Styles are kept once, not per row: plain, bold title, right-aligned footer.
        QCOMPARE(pages.styles().size(), size_t(3));
        // The footer's total and sum, and with the rows walked to their end, no current row.
        const int sum = rows * 100 + rows * (rows - 1) / 2;
        QVERIFY(pageTexts(pages, count - 1).contains(QStringLiteral("Samtals %1 línur, summa %2, ").arg(rows).arg(sum)));
        // The text before the last one, because the page footer always closes the page here.
        // "Endir" must therefore come after the master footer.
        QCOMPARE(pageTexts(pages, count - 1).at(pageTexts(pages, count - 1).size() - 2), QStringLiteral("Endir"));
    }

    void pageFooterAtTheBottom()
    {
        Window window(20);
        window.frReport1->LoadFromFile(Valid + "listing.lrf");
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *window.frReport1->PreparedPages();
        for (int page = 0; page < pages.pageCount(); ++page) {
            // The page footer is the last item of its page, so it is found by its number and not
            // by its text.
            const Report::Item footer = pages.item(page, pages.page(page).itemCount - 1);
            // 60 mm paper, 5 mm bottom margin, 5 mm footer; 5 mm left margin.
            QCOMPARE(footer.y, 5000);
            QCOMPARE(footer.x, 500);
            QCOMPARE(pages.text(footer), QStringLiteral("Síða %1 af %2").arg(page + 1).arg(pages.pageCount()));
        }
    }

    // A query named in a band outside the rows reads the row the page starts with, in
    // the first preparation and every one after it alike.
    void queryFieldsBeforeTheRows()
    {
        Window window(3);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(Valid + "fields.lrf");
        // The first preparation leaves the query past its last row. Without going back to the
        // first one before the page starts, the second would print the heading with no name in it.
        for (int preparation = 1; preparation <= 2; ++preparation) {
            QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
            QCOMPARE(pageTexts(*report.PreparedPages(), 0).first(), QStringLiteral("Haus Staður 0"));
        }
        // One return to the first row per preparation: reading the query for the heading must not
        // cause another before the rows are walked.
        QCOMPARE(window.SQLQuery1->firsts, 2);
    }

    void paperSizes()
    {
        Window window(0);
        window.frReport1->LoadFromFile(Valid + "papers.lrf");
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        // With no rows the report makes one page for each page of the template, so the sizes come
        // in the order in which the template lists them.
        QList<QSize> sizes;
        for (const Report::Page &page : window.frReport1->PreparedPages()->pages())
            sizes.append(page.size);
        // Letter is 8.5 x 11 inches, Legal 8.5 x 14: 215.9 mm wide, not 216.
        QCOMPARE(sizes, (QList<QSize>{{29700, 42000}, {21000, 29700}, {14800, 21000}, {21590, 27940}, {21590, 35560},
                                      {27940, 21590}, {10000, 6000}, {21000, 10000}}));
    }

    // Nothing prints in the margins or over the page footer, whatever the template's
    // objects would reach: each item lies in the printable part of its page, and one that
    // starts above the footer ends there.
    void nothingOutsideTheBody_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("footer");   // its height in layout units
        QTest::newRow("a text taller than a page, shapes past the margin") << Valid + "overflow.lrf" << 0 << 1 << 500;
        // Rows whose text reaches 8 mm below a 5 mm band: 8 fit on a page, not 9.
        QTest::newRow("rows reaching below their band") << Valid + "overflow.lrf" << 20 << 4 << 500;
        QTest::newRow("margins that leave no room") << Valid + "no-room.lrf" << 1 << 1 << 0;
        QTest::newRow("a listing") << Valid + "listing.lrf" << 20 << 4 << 500;
    }

    void nothingOutsideTheBody()
    {
        QFETCH(QString, file);
        QFETCH(int, rows);
        QFETCH(int, pages);
        QFETCH(int, footer);
        // Any item may reach past the edges in the template. What is measured here are the items
        // as they were stored after the preparation.
        Window window(rows);
        window.frReport1->LoadFromFile(file);
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &prepared = *window.frReport1->PreparedPages();
        QCOMPARE(prepared.pageCount(), pages);
        // Both templates have margins of 5 mm, and pages of 100 x 60 mm or 15 x 15 mm.
        const QSize paper = prepared.page(0).size;
        // Made from two corner points, so right() and bottom() return exactly the coordinates
        // given: 9500 and 5500 for a page of 100 by 60 mm.
        const QRect body(QPoint(500, 500), QPoint(paper.width() - 500, paper.height() - 500));
        const int footerTop = body.bottom() - footer;
        int rowsPrinted = 0;
        for (int page = 0; page < prepared.pageCount(); ++page) {
            const std::vector<Report::Item> items = prepared.pageItems(page);
            for (std::uint32_t i = 0; i < prepared.page(page).itemCount; ++i) {
                const Report::Item &item = items[i];
                // A line running up or to the left can have a negative width or height, so the box
                // is turned the right way round before its edges are compared.
                const QRect box = QRect(item.x, item.y, item.w, item.h).normalized();
                const QString where = QStringLiteral("page %1 item %2").arg(page + 1).arg(i);
                // The far edge is written as x plus width because right() of a QRect made from a
                // size is one less. With right() an item one unit too wide would pass.
                QVERIFY2(box.left() >= body.left() && box.x() + box.width() <= body.right(), qPrintable(where));
                QVERIFY2(box.top() >= body.top() && box.y() + box.height() <= body.bottom(), qPrintable(where));
                // Items that begin at or below this line belong to the page footer and are held
                // only to the bottom margin.
                if (box.top() < footerTop)
                    QVERIFY2(box.y() + box.height() <= footerTop, qPrintable(where));
                if (item.kind == Report::ItemKind::Text && prepared.text(item).contains(QStringLiteral(". Staður")))
                    ++rowsPrinted;
            }
        }
        // Cutting must not swallow rows: as many numbered lines are printed as the data has. On
        // the page without room not even the single row prints.
        QCOMPARE(rowsPrinted, file.endsWith(u"no-room.lrf") ? 0 : rows);
    }

    // overflow.lrf, 100 x 60 mm with margins of 5 mm and a 5 mm footer: what is cut, where.
    void cutOffAtTheMargins()
    {
        Window window(0);
        window.frReport1->LoadFromFile(Valid + "overflow.lrf");
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &prepared = *window.frReport1->PreparedPages();
        // Fixes the number of items first, so that the indexes used below exist and mean the
        // objects in the template's order.
        QCOMPARE(prepared.page(0).itemCount, 5u);
        const std::vector<Report::Item> items = prepared.pageItems(0);
        const auto box = [](const Report::Item &item) { return QRect(item.x, item.y, item.w, item.h); };
        // Twenty lines from the top margin, cut at the page footer.
        QCOMPARE(items[0].kind, Report::ItemKind::Text);
        // From 5 mm down to 50 mm, where the footer starts: 60 mm of paper less 5 mm of margin and
        // 5 mm of footer. That is a height of 45 mm.
        QCOMPARE(box(items[0]), QRect(500, 500, 6000, 4500));
        // 30 mm wide from 75 mm: cut at 95.
        QCOMPARE(box(items[1]), QRect(7500, 500, 2000, 1000));
        // From (65, 5) towards (105, 25): three quarters of it are in.
        QCOMPARE(box(items[2]), QRect(6500, 500, 3000, 1500));
        // 20 mm of a 4 x 2 pixel picture from 85 mm: its left half.
        QCOMPARE(box(items[3]), QRect(8500, 2500, 1000, 1000));
        // The stored picture itself is cut, not just its box: of 4 pixels in width 2 are left.
        // Shrinking the box alone would squeeze the whole picture into it.
        QCOMPARE(prepared.picture(items[3].ref).size(), QSize(2, 2));
        QCOMPARE(prepared.pictures().size(), size_t(1));
        // The footer's text from 53 mm, cut at the bottom margin.
        QCOMPARE(box(items[4]), QRect(500, 5300, 9000, 200));
    }

    void walkLeavesDataOpen()
    {
        Window window(4);
        MemoryDataSet &query = *window.SQLQuery1;
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(Valid + "listing.lrf");
        // Loading a template must not touch the data; the first preparation is what opens it.
        QVERIFY(!query.Active());
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        const QStringList first = allTexts(*report.PreparedPages());
        QVERIFY(query.Active());
        QCOMPARE(query.opens, 1);
        QCOMPARE(query.firsts, 1);
        // One step per row: the fourth leads from the last row to the end. Fewer steps would mean
        // that the walk stopped early.
        QCOMPARE(query.nexts, 4);

        // Again: from the first row, over the same open data, with the same pages.
        QCOMPARE(report.PrepareReport(), TfrReport::Outcome::Finished);
        // The data stayed open, so it is not opened again. The counters run on over both
        // preparations, hence 2 and 8.
        QCOMPARE(query.opens, 1);
        QCOMPARE(query.firsts, 2);
        QCOMPARE(query.nexts, 8);
        QCOMPARE(allTexts(*report.PreparedPages()), first);
    }

    void dataLink_data()
    {
        // The last column says how many rows the report should find, and the test also derives
        // from it whether the query must be open at the end.
        QTest::addColumn<bool>("openDataSource");
        QTest::addColumn<bool>("withDataSet");
        QTest::addColumn<int>("rowsWalked");
        QTest::newRow("closed data is opened") << true << true << 4;
        QTest::newRow("closed data that may not be opened gives no rows") << false << true << 0;
        QTest::newRow("a link without a dataset gives no rows") << true << false << 0;
    }

    void dataLink()
    {
        QFETCH(bool, openDataSource);
        QFETCH(bool, withDataSet);
        QFETCH(int, rowsWalked);
        Window window(4);
        window.frDBDataSet1->OpenDataSource = openDataSource;
        // Takes away the link's data set but leaves the link, which is not the same as a report
        // without one. It must count as no rows and not as an error.
        if (!withDataSet)
            window.frDBDataSet1->DataSet = nullptr;
        window.frReport1->LoadFromFile(Valid + "two-pages.lrf");
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        // The query is open only if its rows were walked. In the other two cases it must have been
        // left alone.
        QCOMPARE(window.SQLQuery1->Active(), rowsWalked > 0);
        QVERIFY(allTexts(*window.frReport1->PreparedPages()).contains(QStringLiteral("Fjöldi: %1").arg(rowsWalked)));
        // Missing data does not reduce the pages: both pages of the template are still made.
        QCOMPARE(window.frReport1->PreparedPages()->pageCount(), 2);
    }

    void ignoreUnknownNames()
    {
        Window window(1);
        // The same template without this option ends in an error box in prepare_data(). With it
        // the unknown nafn prints as nothing, and the text around it stays.
        window.frReport1->Options = roIgnoreSymbolNotFound;
        window.frReport1->LoadFromFile(Valid + "unknown-name.lrf");
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        QVERIFY(allTexts(*window.frReport1->PreparedPages()).contains(QStringLiteral("Númer 100\nHeiti ")));
    }

    void growingText()
    {
        Window window(0);
        window.frReport1->LoadFromFile(Valid + "objects.lrf");
        QCOMPARE(window.frReport1->PrepareReport(), TfrReport::Outcome::Finished);
        const Report::PreparedReport &pages = *window.frReport1->PreparedPages();
        // The items follow the order of the template's objects, and the numbers 0 to 4 below rely
        // on that.
        QCOMPARE(pages.page(0).itemCount, 5u);
        const std::vector<Report::Item> items = pages.pageItems(0);
        QCOMPARE(items[0].kind, Report::ItemKind::Text);
        QCOMPARE(items[0].x, 2000);   // the left margin
        QVERIFY2(items[0].h > 1000, "a long wrapped text in a 30 mm box needs more than two lines");
        QCOMPARE(items[1].kind, Report::ItemKind::Line);
        QCOMPARE(items[1].w, 17000);
        QCOMPARE(items[1].h, 0);
        QCOMPARE(items[2].kind, Report::ItemKind::Rect);
        QCOMPARE(items[3].kind, Report::ItemKind::Picture);
        // A 4 x 2 pixel picture fitted into 20 x 10 mm.
        QCOMPARE(QSize(items[3].w, items[3].h), QSize(2000, 1000));
        // The stored picture keeps its own pixels. Fitting it changes only the box it is drawn in.
        QCOMPARE(pages.picture(items[3].ref).size(), QSize(4, 2));
        // A JPEG stretched to its box.
        QCOMPARE(items[4].kind, Report::ItemKind::Picture);
        // A picture of 6 by 3 pixels fills a box of 15 by 10 mm, so the sides are stretched by
        // different amounts. The picture before it kept its proportions.
        QCOMPARE(QRect(items[4].x, items[4].y, items[4].w, items[4].h), QRect(2000 + 15500, 1000, 1500, 1000));
        QCOMPARE(pages.picture(items[4].ref).size(), QSize(6, 3));
        QCOMPARE(pages.style(items[0].style).font.family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(pages.style(items[0].style).frameSides, Report::FrameLeft | Report::FrameBottom);
    }

    void cancel_data()
    {
        // The callback is asked at the start of each page and at the row checks, and this column
        // counts both kinds of call together.
        QTest::addColumn<int>("cancelAtCall");   // the progress call that answers false
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("rowsPrinted");
        // 1000 rows, 6 on the first page and 7 on each after: the row check comes every
        // 256 rows, on page 37.
        QTest::newRow("before the first page") << 1 << 0 << 0;
        // Calls 1 and 2 say go on and call 3 says stop before page 3 is begun, so two pages with 6
        // + 7 rows are kept.
        QTest::newRow("at the third page") << 3 << 2 << 13;
        // 36 pages hold 6 + 35 times 7 = 251 rows, so row 256 falls on page 37. The 37 calls for
        // pages and the first row check make 38.
        QTest::newRow("at the first row check") << 38 << 37 << 256;
    }

    void cancel()
    {
        QFETCH(int, cancelAtCall);
        QFETCH(int, pages);
        QFETCH(int, rowsPrinted);

        Window window(1000);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(Valid + "listing.lrf");
        int calls = 0;
        QList<int> pageNumbers;
        // The callback notes the page it is told and answers false on the chosen call. The count
        // compared afterwards also shows that it is not asked again once it has said stop.
        QCOMPARE(report.PrepareReport([&](int page) {
            pageNumbers.append(page);
            return ++calls < cancelAtCall;
        }), TfrReport::Outcome::Cancelled);
        QCOMPARE(calls, cancelAtCall);
        QCOMPARE(report.PreparedPages()->pageCount(), pages);
        const QStringList texts = allTexts(*report.PreparedPages());
        QCOMPARE(texts.filter(QRegularExpression(QStringLiteral("^\\d+\\. Staður"))).size(), rowsPrinted);
        // The total in the footer is the number of pages kept, not the number the whole report
        // would have had.
        if (pages > 0)   // the last page kept is whole, footer and all
            QCOMPARE(texts.last(), QStringLiteral("Síða %1 af %1").arg(pages));
        QCOMPARE(pageNumbers.first(), 1);
    }

    // Pages kept after Cancel are whole: a group header cut short shows the total of the
    // rows read until then, not the marker that waits for the group's end.
    void cancelFillsGroupHeaderTotals()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("cancel.lrf"));
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<report-template format=\"26\"><page width=\"100\" height=\"60\">"
                   "<group key=\"Copy(pcode, 1, 1)\" repeat-header=\"true\"><band type=\"group-header\" height=\"5\">"
                   "<text width=\"50\" height=\"5\"><p>A[COUNT()]</p></text></band></group>"
                   "<band type=\"master-data\" height=\"5\"><text width=\"50\" height=\"5\"><p>[pcode]</p></text></band>"
                   "</page></report-template>");
        // Must be closed before loading, since the object outlives the load.
        file.close();
        Window window(1000);
        TfrReport &report = *window.frReport1;
        report.LoadFromFile(name);
        int calls = 0;
        // The third call answers false, so two pages are finished. The codes start at 100 and the
        // key is the first digit, so both pages lie within the first group, which ends only after
        // code 199.
        QCOMPARE(report.PrepareReport([&](int) { return ++calls < 3; }), TfrReport::Outcome::Cancelled);
        QCOMPARE(report.PreparedPages()->pageCount(), 2);
        const QStringList headers = allTexts(*report.PreparedPages()).filter(QRegularExpression(QStringLiteral("^A")));
        QCOMPARE(headers.size(), 2);   // the first page's, and the one repeated on the second
        // After the A only digits are allowed, so a marker left in place would not match.
        for (const QString &header : headers)
            QVERIFY2(QRegularExpression(QStringLiteral("^A\\d+$")).match(header).hasMatch(), qPrintable(header));
        // Both headers belong to one group and must show the same count, whichever page they stand
        // on.
        QCOMPARE(headers[0], headers[1]);
    }
};

// Makes the main function that creates the application object and runs the tests. The class is
// declared in a source file, so its moc output has to be included below, after the class.
QTEST_MAIN(TestFrReport)
#include "tst_frreport.moc"
