#pragma once

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;

// Shown while a report is prepared: which page is being formed, and a Cancel button.
// Preparation runs on the GUI thread, so the window lets pending events through from
// step() — on a time slice, because doing it after every row would cost more than the
// rows themselves.
class TfrProgressForm : public QDialog
{
    Q_OBJECT

public:
    explicit TfrProgressForm(const QString &title, QWidget *parent = nullptr);

    // Shows the window modally and lets it paint once.
    void start();
    // Called by preparation with the page being formed; false once Cancel was pressed.
    // The label follows on the next time slice.
    bool step(int page);
    bool cancelled() const { return m_cancelled; }

    QString pageText() const;

public Q_SLOTS:
    // Cancel, Esc and the close box all cancel; the window stays until preparation
    // has stopped and its owner closes it.
    void reject() override;

private:
    QLabel *m_page;
    QPushButton *m_cancel;
    QElapsedTimer m_slice;
    int m_current = 0;     // the page being prepared
    int m_shownPage = -1;  // the page the label shows
    bool m_cancelled = false;
};
