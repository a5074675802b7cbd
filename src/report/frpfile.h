#pragma once

#include "base/exception.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The prepared-report file (".frp"): prepared pages kept on disk so they can be shown
// and printed again later, whatever has happened to the data since. The layout is
// described in docs/prepared-report-format.md; keep the two in step.
namespace Report {

class PreparedReport;

// The newest version this program writes: 2 only for a report cut short (which version 1
// cannot say), version 1 for every other, so those stay readable by older programs.
// Readers take every version from OldestReadableFrpVersion up to this one.
inline constexpr quint32 FrpVersion = 2;
inline constexpr quint32 OldestReadableFrpVersion = 1;

// Why a prepared report could not be read or written; the message names the file.
class EPreparedReportFile : public Exception
{
public:
    // TooLarge: sound, but its pictures would decode to more than one file may take.
    // NotAFile: a folder, a pipe, a device; never read.
    enum class Reason { NotAReport, TooOld, TooNew, Damaged, TooLarge, NotAFile, CannotRead, CannotWrite };

    EPreparedReportFile(Reason reason, QString message)
        : Exception(std::move(message)), m_reason(reason) {}
    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

// The file's bytes for a report.
QByteArray encodePreparedReport(const PreparedReport &report);

// Reads and checks the whole of data before anything is handed back: a damaged or
// hostile file throws EPreparedReportFile and never yields half a report. Pictures that
// no item shows are left out, undecoded; the others are decoded only after the rest of
// the file has passed and their sizes, from their headers, fit the picture budget
// (picturedecoding.h). fileName is only used in messages.
PreparedReport decodePreparedReport(QByteArrayView data, const QString &fileName);

// The CRC-32 a file ends with, over every byte before its end marker (the last 16
// bytes). For tools that build or repair files, and for fuzzing past the checksum.
quint32 frpChecksum(QByteArrayView bytesBeforeEndMarker);

// Writes through QSaveFile: a save that fails or is interrupted leaves any file that
// was there before untouched.
void savePreparedReport(const PreparedReport &report, const QString &fileName);

// Reads only a regular file (inputfile.h), and of it no more than it held when opened.
PreparedReport loadPreparedReport(const QString &fileName);

} // namespace Report
