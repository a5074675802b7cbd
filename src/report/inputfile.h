#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Opening a file that someone hands the program (a template, a prepared report) for
// reading. Only a regular file is read: a pipe would block the program before any window
// shows (opening one waits for a writer, reading one for data), and a device such as
// /dev/zero never ends, while both claim a size of 0, so a limit on the size a file
// claims is no limit on what reading it takes.
namespace Report {

class InputFile
{
public:
    enum class Status {
        Open,
        Missing,      // no such file (or a link to none)
        NotAFile,     // a folder, a pipe, a device, a socket: notAFileReason() says which
        CannotOpen,   // errorString() says why
    };

    // Opens fileName for reading, never blocking: the kind of file is checked before it
    // is opened (opening some devices does something), and again on what was opened,
    // in case the name was given to something else in between.
    explicit InputFile(const QString &fileName);

    Status status() const { return m_status; }
    // "a folder", "a pipe", "a device" …, for a message that says what was found.
    QString notAFileReason() const { return m_notAFile; }
    QString errorString() const { return m_error; }

    // The open file, for its size and for mapping.
    QFile &file() { return m_file; }

    // The rest of the file, but never more than limit + 1 bytes of it, whatever it
    // claims to hold: more than limit bytes back says the file is larger than limit.
    QByteArray readAtMost(qint64 limit);

private:
    void fail(int error);   // an errno, on Unix

    QFile m_file;
    Status m_status = Status::CannotOpen;
    QString m_notAFile;
    QString m_error;
};

} // namespace Report
