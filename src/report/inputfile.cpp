#include "report/inputfile.h"

#include <QCoreApplication>

#include <algorithm>

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace Report {

namespace {

QString phrase(const char *text)
{
    return QCoreApplication::translate("Report", text);
}

#ifndef Q_OS_WIN
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return phrase("a folder");
    if (S_ISFIFO(mode))
        return phrase("a pipe");
    if (S_ISSOCK(mode))
        return phrase("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return phrase("a device");
    return phrase("a special file");
}
#endif

} // namespace

#ifdef Q_OS_WIN

InputFile::InputFile(const QString &fileName)
{
    // A folder cannot be opened as a file here at all; say what it is instead.
    if (QFileInfo(fileName).isDir()) {
        m_status = Status::NotAFile;
        m_notAFile = phrase("a folder");
        return;
    }
    // Opening a pipe or a device (NUL, CON, COM1) returns at once; reading it may never.
    // What was opened says what it is.
    const std::wstring path = QDir::toNativeSeparators(fileName).toStdWString();
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            m_status = Status::Missing;
            return;
        }
        m_status = Status::CannotOpen;
        m_error = qt_error_string(int(error));
        return;
    }
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        CloseHandle(handle);
        m_status = Status::NotAFile;
        m_notAFile = type == FILE_TYPE_PIPE ? phrase("a pipe")
                   : type == FILE_TYPE_CHAR ? phrase("a device")
                                            : phrase("a special file");
        return;
    }
    // Held open, without leave to delete or rename, while Qt opens the same name: what
    // Qt opens is the file just checked.
    m_file.setFileName(fileName);
    const bool opened = m_file.open(QIODevice::ReadOnly);
    CloseHandle(handle);
    m_status = opened ? Status::Open : Status::CannotOpen;
    if (!opened)
        m_error = m_file.errorString();
}

#else

void InputFile::fail(int error)
{
    m_status = error == ENOENT || error == ENOTDIR ? Status::Missing : Status::CannotOpen;
    m_error = qt_error_string(error);
}

InputFile::InputFile(const QString &fileName)
{
    const QByteArray path = QFile::encodeName(fileName);
    struct stat before = {};
    if (::stat(path.constData(), &before) != 0) {
        fail(errno);
        return;
    }
    // Checked first so that a device is never opened: opening some does something.
    if (!S_ISREG(before.st_mode)) {
        m_status = Status::NotAFile;
        m_notAFile = kindOf(before.st_mode);
        return;
    }
    // Non-blocking, so that a pipe put in the file's place since cannot stop the open;
    // what was opened is checked again.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        fail(errno);
        return;
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        m_status = Status::NotAFile;
        m_notAFile = kindOf(opened.st_mode);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        m_status = Status::CannotOpen;
        m_error = m_file.errorString();
        return;
    }
    m_status = Status::Open;
}

#endif

QByteArray InputFile::readAtMost(qint64 limit)
{
    // Room for what the file claims, to read it in one go, growing only as the file
    // turns out longer; never past limit + 1.
    QByteArray bytes;
    bytes.resize(qsizetype(std::clamp<qint64>(m_file.size(), 0, limit) + 1));
    qint64 filled = 0;
    for (;;) {
        const qint64 read = m_file.read(bytes.data() + filled, bytes.size() - filled);
        if (read <= 0)
            break;   // the end, or an error that the caller finds in file().error()
        filled += read;
        if (filled == bytes.size()) {
            if (filled > limit)
                break;
            bytes.resize(qsizetype(std::min(limit + 1, filled * 2)));
        }
    }
    bytes.truncate(qsizetype(filled));
    return bytes;
}

} // namespace Report
