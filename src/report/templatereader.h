#pragma once

#include "report/reporttemplate.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Reads a report template from XML (the format is described in docs/template-format.md).
//
// The reader tells apart what the report does differently: a file that is not XML or
// not a template raises an exception when loading; a template too new for this engine
// and a template whose pages make no sense each show the same box but leave the report
// in a different state. So instead of throwing, it returns which case it met, with the
// place and the reason for the person who wrote the template.
namespace Report {

struct TemplateReadResult
{
    enum class Status { Ok, NotWellFormed, WrongRoot, TooNew, BadPages };

    Status status = Status::Ok;
    QString message;              // empty when Ok; otherwise with line and column
    QString title;                // read for Ok and BadPages (the title comes before the pages)
    std::unique_ptr<Template> tmpl;   // Ok only
};

TemplateReadResult readTemplate(const QByteArray &xml);

// The root element every template starts with.
inline constexpr char TemplateRootElement[] = "report-template";

} // namespace Report
