#include "memorydataset.h"
#include "report/frreport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// Every template kept in the repository (the example, and the templates tests read as
// good; those kept to be refused live in folders named invalid) is checked against the schema we give template writers, and is read by the
// program without complaint: the two must not drift apart.
class TestTemplateSchema : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validates_data()
    {
        QTest::addColumn<QString>("file");
        // Every .lrf in the source tree, but build folders and the templates kept to be refused.
        const QDir root(QStringLiteral(SOURCE_DIR));
        QDirIterator it(root.path(), {QStringLiteral("*.lrf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = root.relativeFilePath(it.next());
            if (file.startsWith(u"build") || file.startsWith(u'.') || file.contains(u"/invalid/"))
                continue;
            QTest::newRow(qPrintable(file)) << root.filePath(file);
        }
    }

    void validates()
    {
        QFETCH(QString, file);
        const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
        if (xmllint.isEmpty())
            QSKIP("xmllint (libxml2-utils) is not installed");
        QProcess process;
        process.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                                QStringLiteral(SOURCE_DIR "/docs/report-template.xsd"), file});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    }

    void loads_data() { validates_data(); }

    void loads()
    {
        QFETCH(QString, file);
        QStringList boxes;
        TfrReport::errorBox = [&](const QString &text) { boxes.append(text); };
        TfrReport report;
        report.LoadFromFile(file);
        QVERIFY2(boxes.isEmpty(), qPrintable(report.LoadDiagnostic()));
        QVERIFY(report.LoadDiagnostic().isEmpty());
    }

    // The schema is strict where the reader is: what the reader refuses as unreadable
    // pages, the schema refuses too (pictures aside, whose content it cannot see).
    void refusesWhatTheReaderRefuses_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *name : {"bad-band", "misspelt-attribute", "too-new", "two-data-bands", "no-format", "wrong-root", "out-of-order"})
            QTest::newRow(name) << QStringLiteral(SOURCE_DIR "/tests/unit/report/templates/invalid/%1.lrf").arg(QLatin1String(name));
    }

    void refusesWhatTheReaderRefuses()
    {
        QFETCH(QString, file);
        const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
        if (xmllint.isEmpty())
            QSKIP("xmllint (libxml2-utils) is not installed");
        QProcess process;
        process.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                                QStringLiteral(SOURCE_DIR "/docs/report-template.xsd"), file});
        QVERIFY(process.waitForFinished(30000));
        QVERIFY(process.exitCode() != 0);
    }
};

QTEST_MAIN(TestTemplateSchema)
#include "tst_templateschema.moc"
