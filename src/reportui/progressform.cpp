#include "reportui/progressform.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Often enough for the window to repaint and take a click without lag, seldom
// enough that the event loop is no measurable part of a large report's preparation.
constexpr qint64 SliceMs = 50;
}

TfrProgressForm::TfrProgressForm(const QString &title, QWidget *parent)
    : TfrProgressForm(QStringLiteral("Report preparing"), title, 0, parent)
{
    m_prefix = QStringLiteral("Processing page: ");
    m_page->setText(QStringLiteral("Processing page:"));
}

TfrProgressForm::TfrProgressForm(const QString &caption, const QString &title, int pages, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint)
    , m_page(new QLabel(this))
    , m_cancel(new QPushButton(tr("Cancel"), this))
    , m_prefix(tr("Page "))
    , m_total(pages)
    , m_sliceMs(SliceMs)
{
    setWindowTitle(title.isEmpty() ? caption : caption + QStringLiteral(" - ") + title);
    setWindowModality(Qt::ApplicationModal);
    m_page->setObjectName(QStringLiteral("lblProcessing"));
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_cancel->setAutoDefault(false);
    setPageText(0);
    // Wide enough for the window manager to show the whole caption beside its buttons.
    setMinimumWidth(qMax(280, fontMetrics().horizontalAdvance(windowTitle()) + 160));
    connect(m_cancel, &QPushButton::clicked, this, &TfrProgressForm::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_page);
    layout->addLayout(buttons);
}

void TfrProgressForm::start()
{
    show();
    QCoreApplication::processEvents();
    m_slice.start();
}

bool TfrProgressForm::step(int page)
{
    m_current = page;
    // The first page shows at once: a report prepared within one slice would otherwise
    // never show a number at all.
    if (m_shownPage < 0 || !m_slice.isValid() || m_slice.elapsed() >= m_sliceMs) {
        // The label is only seen when events get through, so it is set only then:
        // setting it for each of twenty thousand pages cost more than the events.
        if (m_current != m_shownPage) {
            m_shownPage = m_current;
            setPageText(m_shownPage);
        }
        QCoreApplication::processEvents();
        m_slice.start();
    }
    return !m_cancelled;
}

void TfrProgressForm::setPageText(int page)
{
    QString text = m_prefix + QString::number(page);
    if (m_total > 0)
        text += tr(" of %1").arg(m_total);
    m_page->setText(text);
}

QString TfrProgressForm::pageText() const
{
    return m_page->text();
}

void TfrProgressForm::reject()
{
    m_cancelled = true;
    m_cancel->setEnabled(false);
}
