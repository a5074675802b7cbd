#include "memorydataset.h"
#include "report/frreport.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// Every template kept in the repository (the example, and the templates tests read as
// good; those kept to be refused live in folders named invalid) is checked against the schema we give template writers, and is read by the
// program without complaint: the two must not drift apart.
namespace {

// Looks along PATH on every call. An empty string means not found, which the tests turn into a
// skip before they call checkAgainstSchema().
QString xmllint()
{
    return QStandardPaths::findExecutable(QStringLiteral("xmllint"));
}

// xmllint's exit status for `file` against the template schema; its complaints go to `errors`.
int checkAgainstSchema(const QString &file, QString *errors = nullptr)
{
    QProcess process;
    // --noout stops xmllint from echoing the document and --nonet from fetching anything over the
    // network. SOURCE_DIR must be a string literal macro, since it is joined to the path at
    // compile time; the schema is then found from any working directory.
    process.start(xmllint(), {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                              QStringLiteral(SOURCE_DIR "/docs/report-template.xsd"), file});
    // Not finishing within 30 seconds, or not starting at all, gives -1, and errors keeps what the
    // caller put in it.
    if (!process.waitForFinished(30000))
        return -1;
    // This text is for the failure message only; the verdict is the exit status, whatever stands
    // on stderr.
    if (errors)
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitCode();
}

// `xml` as a template in `dir`.
QString written(const QTemporaryDir &dir, const QByteArray &xml)
{
    QFile out(dir.filePath(QStringLiteral("case.lrf")));
    if (!out.open(QIODevice::WriteOnly) || out.write(xml) != xml.size())
        return {};
    return out.fileName();
}

// Whether the program loads `file` as the invoice view does, without an error or a box;
// why not in `why`.
bool programLoads(const QString &file, QString &why)
{
    QStringList boxes;
    TfrReport::errorBox = [&](const QString &text) { boxes.append(text); };
    TfrReport report;
    try {
        report.LoadFromFile(file);
    } catch (const EReportError &e) {
        why = e.message();
        return false;
    }
    why = report.LoadDiagnostic();
    return boxes.isEmpty();
}

} // namespace

class TestTemplateSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A machine without xmllint has a broken set-up (scripts/setup installs it): every
    // check below would pass or be skipped without looking at the schema at all.
    void initTestCase()
    {
        QVERIFY2(!xmllint().isEmpty(), "xmllint (libxml2-utils) is not installed; scripts/setup installs it");
    }

    void validates_data()
    {
        QTest::addColumn<QString>("file");
        // Every .lrf in the source tree, but build folders and the templates kept to be refused.
        const QDir root(QStringLiteral(SOURCE_DIR));
        QDirIterator it(root.path(), {QStringLiteral("*.lrf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = root.relativeFilePath(it.next());
            // The tests are on the path relative to the root: build-debug/a.lrf is dropped,
            // docs/build/a.lrf is kept. "/invalid/" needs a folder above it, as in
            // tests/unit/report/templates/invalid/too-new.lrf.
            if (file.startsWith(u"build") || file.startsWith(u'.') || file.contains(u"/invalid/"))
                continue;
            // The row is named by the relative path, so a failure names the template, while the
            // test gets the full path.
            QTest::newRow(qPrintable(file)) << root.filePath(file);
        }
    }

    void validates()
    {
        QFETCH(QString, file);
        QString errors;
        QVERIFY2(checkAgainstSchema(file, &errors) == 0, qPrintable(errors));
    }

    // Sharing the rows means a template added to the tree is both validated and loaded without a
    // change here.
    void loads_data() { validates_data(); }

    void loads()
    {
        QFETCH(QString, file);
        QStringList boxes;
        // Must be set before LoadFromFile(), as messages raised while loading are what the test
        // collects. The lambda holds a reference to the local list.
        TfrReport::errorBox = [&](const QString &text) { boxes.append(text); };
        TfrReport report;
        report.LoadFromFile(file);
        QVERIFY2(boxes.isEmpty(), qPrintable(report.LoadDiagnostic()));
        // Stricter than the line above: a diagnostic fails the row even if nothing reached
        // errorBox.
        QVERIFY(report.LoadDiagnostic().isEmpty());
    }

    // The schema is strict where the reader is: what the reader refuses as unreadable
    // pages, the schema refuses too (pictures aside, whose content it cannot see).
    void refusesWhatTheReaderRefuses_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *name : {"bad-band", "misspelt-attribute", "too-new", "two-data-bands", "no-format", "wrong-root",
                                 "out-of-order", "last-page-footer-in-a-group", "attribute-default-format"})
            QTest::newRow(name) << QStringLiteral(SOURCE_DIR "/tests/unit/report/templates/invalid/%1.lrf").arg(QLatin1String(name));
    }

    void refusesWhatTheReaderRefuses()
    {
        QFETCH(QString, file);
        QVERIFY(checkAgainstSchema(file) != 0);
    }

    // What xmllint accepts the program loads, and what it refuses the program refuses:
    // templates that differ from a good one in one thing, each given to both.
    void agreeOnEachCase_data()
    {
        QTest::addColumn<QString>("body");   // what the root element holds
        QTest::addColumn<bool>("accepted");

        const auto withRect = [](const char *attributes) {
            return QStringLiteral("<page><band type=\"page-header\"><rect %1/></band></page>").arg(QLatin1String(attributes));
        };
        const auto withText = [](const char *attributes) {
            return QStringLiteral("<page><band type=\"page-header\"><text %1><p>x</p></text></band></page>").arg(QLatin1String(attributes));
        };
        QTest::newRow("data name on a page header") << "<page><band type=\"page-header\" data=\"frDBDataSet1\"/></page>" << true;
        QTest::newRow("colour name") << withRect("color=\"navy\"") << true;
        QTest::newRow("colour name unknown") << withRect("color=\"blurple\"") << false;
        QTest::newRow("colour name in capitals") << withRect("color=\"Navy\"") << false;
        QTest::newRow("colour with opacity") << withRect("fill=\"#80ff0000\"") << true;
        QTest::newRow("colour of three digits") << withRect("color=\"#abc\"") << false;
        QTest::newRow("page 5 mm wide") << "<page width=\"5\"/>" << false;
        QTest::newRow("page 10 mm wide, margins leave no room") << "<page width=\"10\"/>" << true;
        QTest::newRow("paper and a width") << "<page paper=\"Letter\" width=\"200\"/>" << true;
        QTest::newRow("number with an exponent") << "<page width=\"1e2\"/>" << false;
        QTest::newRow("number ending in a point") << "<page width=\"100.\"/>" << true;
        QTest::newRow("number between spaces") << "<page width=\" 100 \"/>" << true;
        QTest::newRow("variable named 1x") << "<variable name=\"1x\">1</variable>" << false;
        QTest::newRow("variable named _x1") << "<variable name=\"_x1\">1</variable>" << true;
        QTest::newRow("variable named in Icelandic") << "<variable name=\"Hæð\">1</variable>" << true;
        QTest::newRow("variable named with a superscript") << "<variable name=\"x²\">1</variable>" << false;
        QTest::newRow("frame sides") << withText("frame=\"left top\"") << true;
        QTest::newRow("frame sides two spaces apart") << withText("frame=\"left  top\"") << false;
        QTest::newRow("frame all and a side") << withText("frame=\"all top\"") << false;
        QTest::newRow("frame empty") << withText("frame=\"\"") << false;
        QTest::newRow("true between spaces") << withText("bold=\" true \"") << true;
        QTest::newRow("totals of the page") << withText("totals=\"page\"") << true;
        QTest::newRow("totals so far") << withText("totals=\"running\"") << true;
        QTest::newRow("totals of something else") << withText("totals=\"group\"") << false;
        QTest::newRow("totals in capitals") << withText("totals=\"Page\"") << false;
        QTest::newRow("totals on a rectangle") << withRect("totals=\"page\"") << false;
        QTest::newRow("attribute of another namespace") << "<page xmlns:x=\"urn:x\" x:y=\"1\"/>" << false;
        QTest::newRow("element of another namespace") << "<page><band xmlns=\"urn:x\" type=\"page-header\"/></page>" << false;
        QTest::newRow("no-break space between elements") << "<page>\u00a0</page>" << false;
        QTest::newRow("title over several lines") << "<title>\n  Tvær\n  línur\n</title>" << true;

        const auto inGroup = [](const char *attributes, const char *bands) {
            return QStringLiteral("<page><group %1>%2</group><band type=\"master-data\"/></page>")
                .arg(QLatin1String(attributes), QLatin1String(bands));
        };
        const char *const header = "<band type=\"group-header\" height=\"5\"><text><p>[pcode]</p></text></band>";
        const char *const footer = "<band type=\"group-footer\"/>";
        QTest::newRow("group with header and footer")
            << inGroup("key=\"Copy(pcode, 1, 1)\"", "<band type=\"group-header\"/><band type=\"group-footer\"/>") << true;
        QTest::newRow("group footer before its header")
            << inGroup("key=\"pcode\"", "<band type=\"group-footer\"/><band type=\"group-header\"/>") << true;
        QTest::newRow("group with no bands") << inGroup("key=\"pcode\"", "") << true;
        QTest::newRow("group with every option")
            << inGroup("key=\"pcode\" new-page=\"true\" keep-with-first-row=\" false \" repeat-header=\"1\"", header) << true;
        QTest::newRow("group without a key") << inGroup("", header) << false;
        QTest::newRow("group option misspelt") << inGroup("key=\"pcode\" repeat-headers=\"true\"", header) << false;
        QTest::newRow("group option neither true nor false") << inGroup("key=\"pcode\" new-page=\"yes\"", header) << false;
        QTest::newRow("two headers in a group") << inGroup("key=\"pcode\"", "<band type=\"group-header\"/><band type=\"group-header\"/>") << false;
        QTest::newRow("three bands in a group")
            << inGroup("key=\"pcode\"", "<band type=\"group-header\"/><band type=\"group-footer\"/><band type=\"group-footer\"/>") << false;
        QTest::newRow("data band in a group") << inGroup("key=\"pcode\"", "<band type=\"master-footer\"/>") << false;
        QTest::newRow("text straight in a group") << inGroup("key=\"pcode\"", "<text><p>x</p></text>") << false;
        QTest::newRow("group band outside a group") << QString::fromLatin1("<page>%1</page>").arg(QLatin1String(footer)) << false;
        QTest::newRow("groups around and between bands")
            << QStringLiteral("<page><group key=\"a\"/><band type=\"page-header\"/><group key=\"b\">%1</group>"
                              "<band type=\"master-data\"/><group key=\"c\"/></page>").arg(QLatin1String(footer)) << true;
        QTest::newRow("group outside a page") << "<group key=\"pcode\"/>" << false;

        const auto band = [](const char *type, const char *attributes, const char *objects = "") {
            return QStringLiteral("<band type=\"%1\" %2>%3</band>").arg(QLatin1String(type), QLatin1String(attributes), QLatin1String(objects));
        };
        const auto onPage = [](const QString &bands) { return QStringLiteral("<page>%1</page>").arg(bands); };
        const char *const png = "iVBORw0KGgoAAAANSUhEUgAAAAQAAAACAQMAAABFZu8gAAAABGdBTUEAALGPC/xhBQAAACBjSFJNAAB6JgAAgIQAAPoAAACA6AAAdTAAAOpgAAA6mAAAF3CculE8AAAABlBMVEUzZsz///8N3jmNAAAAAWJLR0QB/wIt3gAAAAxJREFUCNdjYGBgAAAABAABJzQnCgAAAABJRU5ErkJggg==";
        QTest::newRow("last-page footer") << onPage(band("last-page-footer", "height=\"5\"")) << true;
        QTest::newRow("last-page footer beside the page footer")
            << onPage(band("page-footer", "") + band("last-page-footer", "")) << true;
        QTest::newRow("two last-page footers") << onPage(band("last-page-footer", "") + band("last-page-footer", "")) << false;
        QTest::newRow("last-page footer in a group") << inGroup("key=\"pcode\"", "<band type=\"last-page-footer\"/>") << false;
        QTest::newRow("condition on a band") << onPage(band("report-summary", "condition=\"COUNT() > 0\"")) << true;
        QTest::newRow("condition on a last-page footer") << onPage(band("last-page-footer", "condition=\"Page > 1\"")) << true;
        QTest::newRow("condition on a group's band") << inGroup("key=\"pcode\"", "<band type=\"group-footer\" condition=\"COUNT() > 1\"/>") << true;
        QTest::newRow("condition on a text") << withText("condition=\"Page > 1\"") << true;
        QTest::newRow("condition on a line") << onPage(band("page-header", "", "<line x2=\"10\" condition=\"Page = 1\"/>")) << true;
        QTest::newRow("condition on a rectangle") << withRect("condition=\"not (Page = 1)\"") << true;
        QTest::newRow("condition on a picture")
            << onPage(band("page-header", "", qPrintable(QStringLiteral("<picture condition=\"Page > 1\">%1</picture>").arg(QLatin1String(png)))))
            << true;
        QTest::newRow("condition on a page") << "<page condition=\"Page > 1\"/>" << false;
        QTest::newRow("condition on a group") << inGroup("key=\"pcode\" condition=\"Page > 1\"", "") << false;
        QTest::newRow("condition on a line of text")
            << onPage(band("page-header", "", "<text><p condition=\"Page > 1\">x</p></text>")) << false;
    }

    void agreeOnEachCase()
    {
        QFETCH(QString, body);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString file = written(dir, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report-template format=\"28\" "
                                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
                                              + body.toUtf8() + "</report-template>\n");
        QVERIFY(!file.isEmpty());

        QString errors;
        QCOMPARE(checkAgainstSchema(file, &errors) == 0, accepted);
        QString why;
        QVERIFY2(programLoads(file, why) == accepted, qPrintable(errors + why));
    }

    // A document type's own declarations (its internal subset) are seen by the program's
    // XML reader, which would apply an attribute default to the elements, and not by
    // xmllint's schema check, which reads the elements as written. The program refuses
    // every internal subset, so that nothing the schema checker passes means something
    // else to the program; xmllint still passes those it reads as valid, which is why
    // the docs name this as one of the program's own checks.
    void documentTypes_data()
    {
        QTest::addColumn<QByteArray>("prolog");   // before the root element
        QTest::addColumn<QByteArray>("root");     // its attributes
        QTest::addColumn<bool>("xmllintAccepts");
        QTest::addColumn<bool>("programLoads");

        const QByteArray format = "format=\"27\"";
        QTest::newRow("none") << QByteArray() << format << true << true;
        QTest::newRow("declaring nothing") << QByteArray("<!DOCTYPE report-template>") << format << true << true;
        QTest::newRow("naming an outside DTD, which neither fetches")
            << QByteArray("<!DOCTYPE report-template SYSTEM \"http://example.invalid/t[1].dtd\">") << format << true << true;
        QTest::newRow("an empty internal subset") << QByteArray("<!DOCTYPE report-template []>") << format << true << false;
        // The program's reader would make every band 250 mm high; xmllint sees none.
        QTest::newRow("a default height for bands")
            << QByteArray("<!DOCTYPE report-template [<!ATTLIST band height CDATA \"250\">]>") << format << true << false;
        // The program's reader would take the format from the default; xmllint finds none.
        QTest::newRow("a default for the format")
            << QByteArray("<!DOCTYPE report-template [<!ATTLIST report-template format CDATA \"27\">]>") << QByteArray()
            << false << false;
        QTest::newRow("an entity") << QByteArray("<!DOCTYPE report-template [<!ENTITY e \"x\">]>") << format << true << false;
    }

    void documentTypes()
    {
        QFETCH(QByteArray, prolog);
        QFETCH(QByteArray, root);
        QFETCH(bool, xmllintAccepts);
        QFETCH(bool, programLoads);
        if (xmllint().isEmpty())
            QSKIP("xmllint (libxml2-utils) is not installed");
        QTemporaryDir dir;
        const QString file = written(dir, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog + "\n<report-template " + root
                                              + ">\n<page><band type=\"master-data\"/></page>\n</report-template>\n");
        QVERIFY(!file.isEmpty());

        QString errors;
        QCOMPARE(checkAgainstSchema(file, &errors) == 0, xmllintAccepts);
        QString why;
        QVERIFY2(::programLoads(file, why) == programLoads, qPrintable(why));
        // Refused by the program as the file's reader refuses it: where the document type ends.
        if (!programLoads && xmllintAccepts)
            QVERIFY2(why.contains(QStringLiteral("line 2, column %1: declarations in the document type").arg(prolog.size())),
                     qPrintable(why));
    }

    // The colour names the schema lists are those the program knows.
    void colourNames()
    {
        QFile schema(QStringLiteral(SOURCE_DIR "/docs/report-template.xsd"));
        QVERIFY(schema.open(QIODevice::ReadOnly));
        QXmlStreamReader reader(&schema);
        QStringList listed;
        bool inNames = false;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            // Each simpleType start sets the flag anew, so enumerations of the other types are
            // passed over. name() is the local name, without the schema's prefix.
            if (reader.name() == u"simpleType")
                inNames = reader.attributes().value(QLatin1String("name")) == u"colorNameType";
            else if (inNames && reader.name() == u"enumeration")
                listed.append(reader.attributes().value(QLatin1String("value")).toString());
        }
        QStringList known = QColor::colorNames();
        known.prepend(QStringLiteral("none"));
        // Lists are compared in order, so the schema must hold "none" first and then the names in
        // the order of QColor::colorNames().
        QCOMPARE(listed, known);
    }
};

QTEST_MAIN(TestTemplateSchema)
#include "tst_templateschema.moc"
