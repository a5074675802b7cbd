#pragma once

#include "base/exception.h"

// A report error that is not a calculation error: a data band naming a component that
// gives no rows, a template that cannot be read. The application shows it in its error box.
class EReportError : public Exception
{
public:
    using Exception::Exception;
};
