#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;

// Shown while a report is prepared: which page is being formed, and a Cancel button;
// the same window, captioned for what it does, shows "Page n of N" while pages are
// printed or exported. The work runs on the GUI thread, so the window lets pending events
// through from step() — on a time slice, because doing it after every row would cost
// more than the rows themselves.
class TfrProgressForm : public QDialog
{
    Q_OBJECT

public:
    explicit TfrProgressForm(const QString &title, QWidget *parent = nullptr);
    // For a run over a known number of pages: captioned "caption - title".
    TfrProgressForm(const QString &caption, const QString &title, int pages, QWidget *parent);

    // Shows the window modally and lets it paint once.
    void start();
    // Called by preparation with the page being formed; false once Cancel was pressed.
    // The label follows on the next time slice.
    bool step(int page);
    bool cancelled() const { return m_cancelled; }

    QString pageText() const;
    // How long the window waits between letting events through; 50 ms unless changed.
    void setSliceMs(qint64 ms) { m_sliceMs = ms; }
    // The pages in all, shown from the next label on.
    void setTotal(int pages) { m_total = pages; }

public Q_SLOTS:
    // Cancel, Esc and the close box all cancel; the window stays until preparation
    // has stopped and its owner closes it.
    void reject() override;

private:
    void setPageText(int page);

    QLabel *m_page;
    QPushButton *m_cancel;
    QElapsedTimer m_slice;
    QString m_prefix;      // before the page number
    int m_total = 0;       // the pages in all; 0 when not known
    qint64 m_sliceMs;
    int m_current = 0;     // the page being prepared
    int m_shownPage = -1;  // the page the label shows
    bool m_cancelled = false;
};
