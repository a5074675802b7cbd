#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The root of every failure the program raises. Failures are shown to the user by the
// application object, so the message is text for a person, kept as UTF-8-capable QString.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The silent failure: abandons what raised it like any other, but shows no box.
class EAbort : public Exception
{
public:
    using Exception::Exception;
};

// What a failure says to the user, whatever was thrown: the message of our own
// exceptions, a plain sentence for running out of memory, what() of any other
// std::exception, and a last-resort text for anything else.
QString failureMessage(const std::exception_ptr &failure);
