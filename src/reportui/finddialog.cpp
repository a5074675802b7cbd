/*
 * Builds a modal-style form for a text search and hands the choices back through getters; it does
 * no searching itself. A caller may preset the text and case choice, run the dialog, and read the
 * getters once it is accepted. The widgets are the only state, so the getters report what is on
 * screen even after a cancel.
 */
#include "reportui/finddialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrFindDialog::TfrFindDialog(QWidget *parent)
    : QDialog(parent)
    , m_text(new QLineEdit(this))
    , m_case(new QCheckBox(tr("&Case sensitive"), this))
    , m_fromFirst(new QRadioButton(tr("&First page"), this))
    , m_fromCurrent(new QRadioButton(tr("C&urrent page"), this))
{
    setWindowTitle(tr("Find text"));
    m_text->setObjectName(QStringLiteral("edtFindText"));
    m_case->setObjectName(QStringLiteral("chkCaseSensitive"));
    m_fromFirst->setObjectName(QStringLiteral("rbFromFirst"));
    m_fromCurrent->setObjectName(QStringLiteral("rbFromCurrent"));
    // Checked from the start, so one origin is chosen even if the user touches neither button.
    m_fromFirst->setChecked(true);

    auto *form = new QFormLayout;
    form->addRow(tr("&Text to find:"), m_text);
    form->addRow(QString(), m_case);

    auto *origin = new QGroupBox(tr("Start from"), this);
    auto *originLayout = new QVBoxLayout(origin);
    // Both buttons become children of the group box here; radio buttons with the same parent
    // exclude each other, which lets fromFirstPage look at just one.
    originLayout->addWidget(m_fromFirst);
    originLayout->addWidget(m_fromCurrent);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Find"));
    // Nothing to find in an empty text; the button says so by being disabled.
    auto updateOk = [this, buttons] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_text->text().isEmpty());
    };
    connect(m_text, &QLineEdit::textChanged, this, updateOk);
    // textChanged has not fired yet, so the button's first state is set by hand.
    updateOk();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(origin);
    layout->addWidget(buttons);
}

void TfrFindDialog::setText(const QString &text)
{
    m_text->setText(text);
    // Selected so that typing replaces the preset text.
    m_text->selectAll();
}

QString TfrFindDialog::text() const
{
    // Untrimmed: a single space counts as text and enables the button.
    return m_text->text();
}

Qt::CaseSensitivity TfrFindDialog::caseSensitivity() const
{
    return m_case->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

void TfrFindDialog::setCaseSensitivity(Qt::CaseSensitivity cs)
{
    m_case->setChecked(cs == Qt::CaseSensitive);
}

bool TfrFindDialog::fromFirstPage() const
{
    return m_fromFirst->isChecked();
}
