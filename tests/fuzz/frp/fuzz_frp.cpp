// Feeds arbitrary bytes to the prepared-report reader: whatever it is given, it must
// either hand back a report whose every item can be painted, or refuse with
// EPreparedReportFile — never crash, read out of bounds or allocate without bound.
#include "report/frpfile.h"
#include "report/preparedreport.h"
#include "report/renderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

// Fontconfig caches what it looks up for each new font family, and the families here are
// whatever the fuzzer made up: that cache lives until exit and is no leak of ours.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Fonts and images need a GUI application; one for the whole run.
    static int argc = 1;
    static char name[] = "fuzz_frp";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);

    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Mutations almost never keep the checksum right, which would stop every input at
    // the end marker: put the right one in, so the checks before it and the painting
    // after it get explored.
    constexpr qsizetype endMarker = 16;
    if (bytes.size() >= endMarker) {
        const quint32 crc = Report::frpChecksum(QByteArrayView(bytes).first(bytes.size() - endMarker));
        qToLittleEndian(crc, bytes.data() + bytes.size() - 4);
    }
    try {
        const Report::PreparedReport report = Report::decodePreparedReport(bytes, QStringLiteral("fuzz.frp"));
        // What was accepted must be safe to show: paint the first pages small.
        QImage image(64, 90, QImage::Format_RGB32);
        QPainter painter(&image);
        for (int page = 0; page < qMin(report.pageCount(), 2); ++page)
            Report::paintPage(report, page, painter, 64.0 / 21000);
    } catch (const Report::EPreparedReportFile &) {
    }
    return 0;
}
