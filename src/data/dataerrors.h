#pragma once

#include "base/exception.h"

// A failure reported by the database engine or by the data components' own checks.
//
// An engine failure keeps the engine's result code and extended result code beside its
// message (SQLITE_BUSY and SQLITE_BUSY_SNAPSHOT, say), so that code can tell failures
// apart without reading text meant for a person. A component's own check, such as a
// query without a database, has no engine result: both codes are 0 then.
class EDatabaseError : public Exception
{
public:
    explicit EDatabaseError(QString message, int resultCode = 0, int extendedResultCode = 0)
        : Exception(std::move(message))
        , m_resultCode(resultCode)
        , m_extendedResultCode(extendedResultCode)
    {
    }

    int resultCode() const noexcept { return m_resultCode; }
    int extendedResultCode() const noexcept { return m_extendedResultCode; }

private:
    int m_resultCode;
    int m_extendedResultCode;
};

// A failure to reach a file or library that the data layer needs, such as the engine's
// shared library itself.
class EInOutError : public Exception
{
public:
    using Exception::Exception;
};
