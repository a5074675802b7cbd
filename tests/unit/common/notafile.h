#pragma once

// Things with a file's name that are not regular files, made by a test where it likes:
// a pipe (FIFO), a link to /dev/zero, a folder. A reader must refuse each without reading
// it; one that blocks on the pipe is let go by PipeRelease, so that its test fails
// instead of hanging. A test holds one through a SpecialFileAt.

#include <QDir>
#include <QFile>
#include <QString>

#include <optional>

#ifdef Q_OS_UNIX
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#endif

enum class SpecialFile { Pipe, Zero, Folder };

// Makes `path` the kind asked for; false where the system has no such thing.
inline bool makeSpecialFile(SpecialFile kind, const QString &path)
{
    switch (kind) {
    case SpecialFile::Pipe:
#ifdef Q_OS_UNIX
        return mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#else
        return false;
#endif
    case SpecialFile::Zero:
        return QFile::exists(QStringLiteral("/dev/zero")) && QFile::link(QStringLiteral("/dev/zero"), path);
    case SpecialFile::Folder:
        return QDir().mkdir(path);
    }
    return false;
}

#ifdef Q_OS_UNIX
// While it lives, a reader still blocked on the pipe at `path` after a few seconds, in
// opening it (which waits for a writer) or in reading it, is let go: a writer opens the
// pipe and closes it again, and the reader sees an empty file.
class PipeRelease
{
public:
    explicit PipeRelease(const QString &path) : m_path(QFile::encodeName(path))
    {
        m_thread = std::thread([this] {
            std::unique_lock lock(m_mutex);
            if (m_done.wait_for(lock, std::chrono::seconds(3), [this] { return m_finished; }))
                return;
            // Non-blocking: with no reader waiting there is nothing to let go.
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~PipeRelease()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    PipeRelease(const PipeRelease &) = delete;
    PipeRelease &operator=(const PipeRelease &) = delete;

private:
    QByteArray m_path;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};
#endif

// A special file of `kind` at `path` for the length of a test: made unless it is there
// already (from an earlier run of the same data row), and a pipe is watched by a
// PipeRelease while this lives. made() is false where the system has no such thing.
class SpecialFileAt
{
public:
    SpecialFileAt(SpecialFile kind, const QString &path)
        : m_made(QFile::exists(path) || makeSpecialFile(kind, path))
    {
#ifdef Q_OS_UNIX
        if (m_made && kind == SpecialFile::Pipe)
            m_release.emplace(path);
#endif
    }
    bool made() const { return m_made; }

private:
    bool m_made;
#ifdef Q_OS_UNIX
    std::optional<PipeRelease> m_release;
#endif
};
