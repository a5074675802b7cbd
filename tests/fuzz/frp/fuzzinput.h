#pragma once

#include "report/frpfile.h"

#include <QByteArray>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

// What the .frp harnesses share.

// The bytes a harness hands to the reader. Mutations almost never keep the checksum
// right, which would stop every input at the end marker: put the right one in, so the
// checks before it, and what comes after reading, get explored.
inline QByteArray frpInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    constexpr qsizetype endMarker = 16;
    if (bytes.size() >= endMarker) {
        const quint32 crc = Report::frpChecksum(QByteArrayView(bytes).first(bytes.size() - endMarker));
        qToLittleEndian(crc, bytes.data() + bytes.size() - 4);
    }
    return bytes;
}

// Fontconfig caches what it looks up for each new font family, and the families here are
// whatever the fuzzer made up: that cache lives until exit and is no leak of ours.
// Defined here, in the one header each harness includes once.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}
