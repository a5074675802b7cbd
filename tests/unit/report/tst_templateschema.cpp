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
namespace {

QString xmllint()
{
    return QStandardPaths::findExecutable(QStringLiteral("xmllint"));
}

// xmllint's exit status for `file` against the template schema; its complaints go to `errors`.
int checkAgainstSchema(const QString &file, QString *errors = nullptr)
{
    QProcess process;
    process.start(xmllint(), {QStringLiteral("--noout"), QStringLiteral("--nonet"), QStringLiteral("--schema"),
                              QStringLiteral(SOURCE_DIR "/docs/report-template.xsd"), file});
    if (!process.waitForFinished(30000))
        return -1;
    if (errors)
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitCode();
}

} // namespace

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
        if (xmllint().isEmpty())
            QSKIP("xmllint (libxml2-utils) is not installed");
        QString errors;
        QVERIFY2(checkAgainstSchema(file, &errors) == 0, qPrintable(errors));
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
        if (xmllint().isEmpty())
            QSKIP("xmllint (libxml2-utils) is not installed");
        QVERIFY(checkAgainstSchema(file) != 0);
    }
};

QTEST_MAIN(TestTemplateSchema)
#include "tst_templateschema.moc"
