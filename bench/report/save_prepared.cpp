// Prepares a template over a database as the invoice window does and saves the prepared
// report, for comparing what two builds prepare byte for byte
// (bench/report/compare-prepared.sh).
//
//   save_prepared db template out.frp

#include "app/invoicecomponents.h"
#include "report/frpfile.h"
#include "report/preparedreport.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: save_prepared db template out.frp\n");
        return 2;
    }
    TfrReport::errorBox = [](const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); };
    try {
        LoadedInvoiceComponents window(QString::fromLocal8Bit(argv[1]));
        window.frReport1.LoadFromFile(QString::fromLocal8Bit(argv[2]));
        window.SQLQuery1.Open();
        if (window.frReport1.PrepareReport() != TfrReport::Outcome::Finished)
            return 1;
        Report::savePreparedReport(*window.frReport1.PreparedPages(), QString::fromLocal8Bit(argv[3]));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
