/*
 * Keeps a failure's message as both QString and UTF-8, and finds the text for anything thrown.
 */
#include "base/exception.h"

#include <QCoreApplication>

#include <new>

// m_utf8 converts m_message because the parameter is already moved from, so m_message must stay
// declared first.
Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

QString failureMessage(const std::exception_ptr &failure)
{
    // failure must not be null; std::exception is caught after its derived types, or it would take
    // them first.
    try {
        std::rethrow_exception(failure);
    } catch (const Exception &e) {
        return e.message();
    } catch (const std::bad_alloc &) {
        // what() says only "std::bad_alloc", which tells a user nothing.
        return QCoreApplication::translate("Exception", "There is not enough memory to do this.");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QCoreApplication::translate("Exception", "Unknown failure");
    }
}
