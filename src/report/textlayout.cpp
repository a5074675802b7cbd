#include "report/textlayout.h"

#include "report/preparedreport.h"

namespace Report {

namespace {

// Line breaks the way a text item shows them, one character for one so that positions
// in the text keep their meaning: "\n" becomes Unicode's line separator, which ends a
// line, and "\r" a zero-width space, so that the "\r" of "\r\n" adds no second break
// and a "\r" on its own neither breaks nor shows.
QString withLineBreaks(QString text)
{
    for (QChar &ch : text) {
        if (ch == u'\n')
            ch = QChar::LineSeparator;
        else if (ch == u'\r')
            ch = QChar(0x200B);
    }
    return text;
}

} // namespace

LaidOutText::LaidOutText(QString text, const QFont &font, const Style &style, qreal width)
    : m_layout(withLineBreaks(std::move(text)), font)
{
    QTextOption option(style.alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(style.wordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    m_layout.setTextOption(option);
    m_layout.beginLayout();
    for (QTextLine line = m_layout.createLine(); line.isValid(); line = m_layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, m_height));
        m_height += line.height();
    }
    m_layout.endLayout();
}

void LaidOutText::draw(QPainter &painter, QPointF topLeft, const QList<QTextLayout::FormatRange> &marks) const
{
    m_layout.draw(&painter, topLeft, marks);
}

} // namespace Report
