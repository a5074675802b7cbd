// Binding a template of many variables, each the next one plus one: reading the template,
// then preparing it (binding every name, then printing a text that reaches the chain's
// end, which a chain longer than 256 refuses). Prints both times.
//
//   bench_binding [variables [printed]]   (default 100,000 variables, the text prints V1)

#include "report/preparation.h"
#include "report/preparedreport.h"
#include "report/reporttemplate.h"
#include "report/templatereader.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QByteArray printed = argc > 2 ? QByteArray(argv[2]) : QByteArray("V1");
    QByteArray xml = "<report-template format=\"25\">\n";
    for (int i = 1; i < count; ++i)
        xml += "<variable name=\"V" + QByteArray::number(i) + "\">V" + QByteArray::number(i + 1) + " + 1</variable>\n";
    xml += "<variable name=\"V" + QByteArray::number(count) + "\">1</variable>\n";
    xml += "<page><band type=\"report-title\" height=\"5\"><text width=\"50\" height=\"5\"><p>[" + printed
         + "]</p></text></band></page></report-template>\n";

    QElapsedTimer timer;
    timer.start();
    const Report::TemplateReadResult read = Report::readTemplate(xml);
    const double reading = double(timer.nsecsElapsed()) / 1e9;
    if (!read.tmpl) {
        std::fprintf(stderr, "%s\n", qPrintable(read.message));
        return 1;
    }
    timer.restart();
    Report::PreparationInput input;
    Report::PreparedReport pages;
    const Report::PreparationResult result = Report::prepare(*read.tmpl, input, pages);
    const double preparing = double(timer.nsecsElapsed()) / 1e9;
    std::printf("%d variables (%lld bytes): read %.3f s, prepared %.3f s: %s\n", count, static_cast<long long>(xml.size()),
                reading, preparing,
                result.outcome == Report::PreparationResult::Outcome::Finished ? "finished" : qPrintable(result.reason));
    return 0;
}
