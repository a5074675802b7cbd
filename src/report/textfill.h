#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

namespace Report {

// A value that a text shows but that is known only after the text is formed: the number
// of pages, known once the last page is, or a total in a group's header, known once the
// group's last row is read. It is kept beside the text, never inside it, so that no text
// from the data, whatever characters it holds, can be taken for one.
struct TextFill
{
    enum class What : std::uint8_t { TotalPages, GroupTotal };

    What what = What::TotalPages;
    int slot = -1;       // GroupTotal: the slot of the total (Node::slot)
    qsizetype at = 0;    // where in the text, in UTF-16 units, the value goes

    friend bool operator==(const TextFill &, const TextFill &) = default;
};

// In the order of their place in the text.
using TextFills = std::vector<TextFill>;

} // namespace Report
