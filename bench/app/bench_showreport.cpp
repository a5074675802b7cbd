// What the user waits for in the invoice view: the time from pressing "Skoða skýrslu" to
// the first page painted in the preview, for the example over its 195 postal codes, 150
// rows, and 1,000,000 rows; and the time to paint one screenful while scrolling through
// the large report. Runs the real window on Qt's offscreen platform over real SQLite files.
//
//   bench_showreport [rows ...]      (default: 150 1000000)
#include "app/uskodareikning.h"
#include "ui_uskodareikning.h"
#include "appkit/application.h"
#include "report/preparedreport.h"
#include "reportui/pageview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <sqlite3.h>

#include <cstdio>
#include <vector>

namespace {

void makeDatabase(const QString &path, int rows)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    sqlite3_exec(db, "create table postalcode (pcode varchar, name varchar);"
                     "begin;", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "insert into postalcode values (?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
        const QByteArray pcode = QByteArray::number(100 + i % 900);
        const QByteArray name = "Staður númer " + QByteArray::number(i);
        sqlite3_bind_text(insert, 1, pcode.constData(), int(pcode.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Notes when the preview's pages are first painted, and closes the preview then.
class FirstPaint : public QObject
{
public:
    QElapsedTimer clock;
    qint64 firstPaintMs = -1;
    Report::PageView *view = nullptr;
    std::function<void(Report::PageView *)> whileOpen;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || firstPaintMs >= 0 || m_inside)
            return false;
        auto *pageView = qobject_cast<Report::PageView *>(watched->parent());
        if (!pageView)
            return false;
        // Let the paint happen first, so the figure includes it.
        m_inside = true;
        watched->event(event);
        m_inside = false;
        firstPaintMs = clock.elapsed();
        view = pageView;
        QTimer::singleShot(0, [this] {
            if (whileOpen)
                whileOpen(view);
            view->window()->close();
        });
        return true;
    }

private:
    bool m_inside = false;
};

double screenfulMs(Report::PageView *view)
{
    QScrollBar *bar = view->verticalScrollBar();
    const int steps = 200;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < steps; ++i) {
        bar->setValue(bar->value() + bar->pageStep());
        view->viewport()->repaint();
    }
    return double(clock.nsecsElapsed()) / 1e6 / steps;
}

void run(const QString &label, int rows, const QString &templatePath)
{
    QTemporaryDir dir;
    QFile::copy(templatePath, dir.filePath(QStringLiteral("reikningur.lrf")));
    makeDatabase(dir.filePath(QStringLiteral("db")), rows);
    QDir::setCurrent(dir.path());

    TApplication application;
    QElapsedTimer startup;
    startup.start();
    Application->CreateForm(frmSkodaReikning);
    const qint64 startupMs = startup.elapsed();

    FirstPaint probe;
    double scrollMs = -1;
    if (rows >= 100000)
        probe.whileOpen = [&](Report::PageView *view) { scrollMs = screenfulMs(view); };
    qApp->installEventFilter(&probe);
    frmSkodaReikning->Show();
    probe.clock.start();
    frmSkodaReikning->ui->Button2->click();   // returns when the preview has been closed
    qApp->removeEventFilter(&probe);

    std::printf("%-22s rows %8d  start-up (open + query) %7lld ms  press to first page %8lld ms  pages %6d",
                qPrintable(label), rows, startupMs, probe.firstPaintMs,
                frmSkodaReikning->frReport1.PreparedPages()->pageCount());
    if (scrollMs >= 0)
        std::printf("  screenful while scrolling %.2f ms", scrollMs);
    std::printf("\n");
    std::fflush(stdout);
    QDir::setCurrent(QDir::tempPath());
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform warns about every raise(); the figures are the output here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QApplication qtApplication(argc, argv);
    const QString templatePath = QStringLiteral(TOLVIK_SOURCE_DIR "/example/reikningur.lrf");

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QByteArray(argv[i]).toInt());
    if (sizes.empty())
        sizes = {150, 1000000};
    for (int rows : sizes)
        run(QStringLiteral("example template"), rows, templatePath);
    return 0;
}
