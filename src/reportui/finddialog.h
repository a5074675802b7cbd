#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QRadioButton;

// Asks what to find in the preview: the text, whether case matters and where to start.
class TfrFindDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TfrFindDialog(QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const;
    Qt::CaseSensitivity caseSensitivity() const;
    void setCaseSensitivity(Qt::CaseSensitivity cs);
    bool fromFirstPage() const;   // otherwise from the current page

private:
    QLineEdit *m_text;
    QCheckBox *m_case;
    QRadioButton *m_fromFirst;
    QRadioButton *m_fromCurrent;
};
