#pragma once

#include "base/exception.h"

// A failure reported by the database engine or by the data components' own checks.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// A failure to reach a file or library that the data layer needs, such as the engine's
// shared library itself.
class EInOutError : public Exception
{
public:
    using Exception::Exception;
};
