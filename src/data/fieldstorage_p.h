#pragma once

#include <QtGlobal>

// How a date or time value is held in the query's row buffer, written by the query
// (sqlquery.cpp) and read back by its field (sqlfield.cpp): a date as its Julian day
// number, a time as milliseconds since midnight, a date and time as milliseconds since
// the start of Julian day 0.
inline constexpr qint64 MsecsPerDay = 86400000;
