#include "data/rowbuffer_p.h"

#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

// The row buffer on its own: rows of many sizes, walked forwards and reached at random,
// across block boundaries and past rows that take a block of their own.
class TestRowBuffer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void walksAndSeeksEveryRow_data();
    void walksAndSeeksEveryRow();
    void emptyRows();
    void sharedBlocksOutliveTheBuffer();
};

namespace {

// Row i's size under a pattern, and its bytes: its index, repeated, so that a row read at
// the wrong place or with the wrong length shows.
std::size_t sizeOf(const QByteArray &pattern, int i)
{
    if (pattern == "short")
        return 5 + std::size_t(i % 40);
    if (pattern == "mixed with huge") // every 97th row is larger than any block
        return i % 97 == 0 ? 3 * 1024 * 1024 + std::size_t(i) : 1 + std::size_t(i % 300);
    return 4096 + std::size_t(i % 5000); // "quarter-block sized"
}

void fill(char *row, std::size_t size, int i)
{
    for (std::size_t b = 0; b < size; ++b)
        row[b] = char((i + int(b)) & 0xff);
}

bool holds(const char *row, std::size_t size, int i)
{
    for (std::size_t b = 0; b < size; b += 1 + size / 64) {
        if (row[b] != char((i + int(b)) & 0xff))
            return false;
    }
    return row[size - 1] == char((i + int(size - 1)) & 0xff);
}

} // namespace

void TestRowBuffer::walksAndSeeksEveryRow_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<int>("rows");
    QTest::newRow("short rows") << QByteArray("short") << 200000;
    QTest::newRow("short rows mixed with huge ones") << QByteArray("mixed with huge") << 1000;
    QTest::newRow("rows near a quarter block") << QByteArray("quarter-block sized") << 3000;
}

void TestRowBuffer::walksAndSeeksEveryRow()
{
    QFETCH(QByteArray, pattern);
    QFETCH(int, rows);
    RowBuffer buffer;
    for (int i = 0; i < rows; ++i) {
        const std::size_t size = sizeOf(pattern, i);
        fill(buffer.appendRow(size), size, i);
    }
    QCOMPARE(buffer.count(), rows);

    RowBuffer::Cursor cursor = buffer.first();
    for (int i = 0; i < rows; ++i) {
        QCOMPARE(cursor.index, i);
        QVERIFY2(holds(buffer.row(cursor), sizeOf(pattern, i), i), qPrintable(QString::number(i)));
        if (i + 1 < rows)
            buffer.advance(cursor);
    }
    for (int i = rows - 1; i >= 0; i -= 7)
        QVERIFY(holds(buffer.row(buffer.seek(i)), sizeOf(pattern, i), i));

    // Far fewer bytes than a pointer per row would need on top of the rows for short rows.
    if (pattern == "short")
        QVERIFY(buffer.bytesAllocated() < qint64(rows) * (25 + 8));
    buffer.clear();
    QCOMPARE(buffer.count(), 0);
    QCOMPARE(buffer.bytesAllocated(), 0);
}

void TestRowBuffer::emptyRows()
{
    // A row of no bytes is still a row (a result of zero columns has them).
    RowBuffer buffer;
    for (int i = 0; i < 100; ++i)
        buffer.appendRow(0);
    RowBuffer::Cursor cursor = buffer.first();
    for (int i = 1; i < 100; ++i)
        buffer.advance(cursor);
    QCOMPARE(cursor.index, 99);
    QCOMPARE(buffer.seek(70).index, 70);
}

void TestRowBuffer::sharedBlocksOutliveTheBuffer()
{
    // A reader that keeps a row's block keeps its bytes, as they were, past rows appended
    // after it (into the same block and new ones) and past the buffer's clearing.
    RowBuffer buffer;
    const int rows = 20000;
    std::vector<std::shared_ptr<const char[]>> kept;
    std::vector<const char *> places;
    for (int i = 0; i < rows; ++i) {
        const std::size_t size = sizeOf("short", i);
        fill(buffer.appendRow(size), size, i);
        if (i % 100 == 0) {
            const RowBuffer::Cursor cursor = buffer.seek(i);
            const char *row = buffer.row(cursor);
            const std::shared_ptr<const char[]> &block = buffer.block(cursor);
            QVERIFY(row >= block.get() && row + size <= block.get() + buffer.blockSize(cursor));
            kept.push_back(block);
            places.push_back(row);
        }
    }
    buffer.clear();
    for (std::size_t k = 0; k < places.size(); ++k) {
        const int i = int(k) * 100;
        QVERIFY2(holds(places[k], sizeOf("short", i), i), qPrintable(QString::number(i)));
    }
}

QTEST_GUILESS_MAIN(TestRowBuffer)
#include "tst_rowbuffer.moc"
