#pragma once

#include "report/picturedecoding.h"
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

// What all pictures of one template may hold together, in pixels, judged from their
// headers before any is decoded. The same budget as a prepared report's: every template
// that loads prepares, and its report saves and opens again.
inline constexpr qint64 MaxTemplatePicturePixels = PicturePixelBudget;

// The root element every template starts with.
inline constexpr char TemplateRootElement[] = "report-template";
// Groups a page may hold: each group keeps a running total of every total of the page
// for its rows, so the memory of a preparation grows with groups times totals.
inline constexpr int MaxGroupsPerPage = 32;

} // namespace Report
