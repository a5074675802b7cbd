/*
 * Drives InputFile with paths of many kinds and checks the status it reports, the reason it gives
 * for refusing, and how much readAtMost returns. Each test takes its rows from the _data function
 * of the same name, which Qt Test runs first. The tests share one temporary folder, so a file made
 * for one row is still there for the next.
 */
#include "report/inputfile.h"
#include "notafile.h"

#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <QScopeGuard>
#include <windows.h>
#endif

using Report::InputFile;
using Status = InputFile::Status;

// QFETCH and addColumn carry values in a QVariant, which needs these types declared as metatypes.
Q_DECLARE_METATYPE(Status)
Q_DECLARE_METATYPE(SpecialFile)

class tst_InputFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void opens_data();
    void opens();
    void refusesWhatIsNoFile_data();
    void refusesWhatIsNoFile();
    void refusesWindowsDevicesAndPipes_data();
    void refusesWindowsDevicesAndPipes();
    void readsNoMoreThanTheLimit_data();
    void readsNoMoreThanTheLimit();

private:
    QTemporaryDir m_dir;

    // Returns the full path, or an empty string when opening or writing fails, which callers can
    // test for. Empty bytes still succeed: write returns 0, equal to their size, and an empty file
    // is left. The file is closed as the function returns, so its bytes are on disk before the
    // path is used.
    QString written(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return file.fileName();
    }
};

void tst_InputFile::opens_data()
{
    QTest::addColumn<QString>("name");      // in the test's folder
    QTest::addColumn<QString>("linkTo");    // when name is to be a link to this, in the folder
    QTest::addColumn<Status>("status");

    QTest::newRow("a file") << "skrá.lrf" << "" << Status::Open;
    QTest::newRow("an empty file") << "tóm.lrf" << "" << Status::Open;
    QTest::newRow("a link to a file") << "tengill.lrf" << "skrá.lrf" << Status::Open;
    QTest::newRow("no such file") << "engin.lrf" << "" << Status::Missing;
    QTest::newRow("in no such folder") << "engin/skrá.lrf" << "" << Status::Missing;
    QTest::newRow("a link to nothing") << "brotinn.lrf" << "engin.lrf" << Status::Missing;
}

void tst_InputFile::opens()
{
    QFETCH(QString, name);
    QFETCH(QString, linkTo);
    QFETCH(Status, status);
    // Both files are written anew for each row, before any link is made, so a link to skrá.lrf has
    // its target.
    QVERIFY(!written(QStringLiteral("skrá.lrf"), "<report-template/>").isEmpty());
    QVERIFY(!written(QStringLiteral("tóm.lrf"), QByteArray()).isEmpty());
    const QString path = m_dir.filePath(name);
#ifndef Q_OS_UNIX
    if (!linkTo.isEmpty())
        QSKIP("links here are shortcut files, which are files");
#endif
    // QFile::exists follows links, so it is false for a link whose target is missing as well as
    // for a name not yet made.
    if (!linkTo.isEmpty() && !QFile::exists(path) && !QFile::link(m_dir.filePath(linkTo), path))
        QSKIP("this system makes no links");

    InputFile input(path);
    QCOMPARE(input.status(), status);
    // The 18 bytes of the template fit within the limit of 100, so the whole content must come
    // back.
    if (status == Status::Open)
        QCOMPARE(input.readAtMost(100), name == u"tóm.lrf" ? QByteArray() : QByteArray("<report-template/>"));
}

void tst_InputFile::refusesWhatIsNoFile_data()
{
    QTest::addColumn<SpecialFile>("kind");
    QTest::addColumn<QString>("says");

    QTest::newRow("a pipe") << SpecialFile::Pipe << "a pipe";
    QTest::newRow("a link to /dev/zero") << SpecialFile::Zero << "a device";
    QTest::newRow("a folder") << SpecialFile::Folder << "a folder";
}

void tst_InputFile::refusesWhatIsNoFile()
{
    QFETCH(SpecialFile, kind);
    QFETCH(QString, says);
    // The kind's number goes into the name, so that the rows don't collide in the shared folder.
    const QString path = m_dir.filePath(QStringLiteral("sérstakt-%1.lrf").arg(int(kind)));
    const SpecialFileAt special(kind, path);
    if (!special.made())
        QSKIP("this system cannot make one");
    InputFile input(path);
    QCOMPARE(input.status(), Status::NotAFile);
    QCOMPARE(input.notAFileReason(), says);
    QVERIFY(!input.file().isOpen());
}

void tst_InputFile::refusesWindowsDevicesAndPipes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("says");
    QTest::newRow("the NUL device") << "\\\\.\\NUL" << "a device";
    // Opening a pipe's end returns at once when its server waits; reading it would not.
    QTest::newRow("a named pipe") << "\\\\.\\pipe\\tolvik-inputfile-test" << "a pipe";
}

void tst_InputFile::refusesWindowsDevicesAndPipes()
{
#ifndef Q_OS_WIN
    QSKIP("Windows' own devices and named pipes");
#else
    QFETCH(QString, path);
    QFETCH(QString, says);
    HANDLE server = INVALID_HANDLE_VALUE;
    // The server end must exist before InputFile opens the path, and it never writes, so a read
    // from the pipe would wait.
    if (path.contains(u"\\pipe\\")) {
        server = CreateNamedPipeW(path.toStdWString().c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0,
                                  0, 0, nullptr);
        QVERIFY(server != INVALID_HANDLE_VALUE);
    }
    // A failing QCOMPARE returns from the function at once; the guard closes the server's handle
    // on that way out too. Declared before input, it runs after input is destroyed.
    const auto closeServer = qScopeGuard([server] {
        if (server != INVALID_HANDLE_VALUE)
            CloseHandle(server);
    });
    InputFile input(path);
    QCOMPARE(input.status(), Status::NotAFile);
    QCOMPARE(input.notAFileReason(), says);
#endif
}

void tst_InputFile::readsNoMoreThanTheLimit_data()
{
    QTest::addColumn<QString>("file");       // empty: a file of `size` bytes is made
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("read");           // -1: all of it, however long

    QTest::newRow("well within") << QString() << 10 << 100 << 10;
    QTest::newRow("exactly the limit") << QString() << 10 << 10 << 10;
    // The one extra byte tells a file that is too long from one that just fits: with a limit of
    // 10, a file of 10 bytes gives 10 and one of 11 gives 11.
    QTest::newRow("one byte over: limit + 1") << QString() << 11 << 10 << 11;
    QTest::newRow("far over: limit + 1") << QString() << 100'000 << 10 << 11;
    // A regular file whose size says 0 and which holds more all the same, as files of
    // /proc and some network file systems do: read to its end, growing as it goes, or
    // to the limit.
    QTest::newRow("claims nothing, holds more") << "/proc/self/status" << 0 << 16 << 17;
    QTest::newRow("claims nothing, read to its end") << "/proc/self/status" << 0 << 1'000'000 << -1;
}

void tst_InputFile::readsNoMoreThanTheLimit()
{
    QFETCH(QString, file);
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(int, read);
    // The letters run from a to z and start over, so bytes that are lost or out of order show in
    // the comparison.
    QByteArray bytes(size, 'x');
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    if (file.isEmpty())
        file = written(QStringLiteral("stór.frp"), bytes);
    else if (!QFile::exists(file))
        QSKIP("no such file on this system");

    InputFile input(file);
    QCOMPARE(input.status(), Status::Open);
    const QByteArray got = input.readAtMost(limit);
    // The file's length isn't known beforehand, so the bounds stand in for it: more than the 17
    // bytes of the row above, less than the limit, and ending in a newline as a file read to its
    // end does.
    if (read < 0)
        QVERIFY2(got.size() > 17 && got.size() < limit && got.endsWith('\n'), got.constData());
    else
        QCOMPARE(got.size(), read);
    // Skipped for files the test did not write, whose content it cannot foretell.
    if (size > 0)
        QCOMPARE(got, bytes.left(read));
}

QTEST_GUILESS_MAIN(tst_InputFile)
#include "tst_inputfile.moc"
