#pragma once

#include "appkit/form.h"

#include <QByteArray>
#include <memory>

namespace Ui {
class TfrmUserOpen;
}

// The sign-in window: asks for a kennitala (ten digits), keeps the entry in USERKT and,
// once it is accepted, hides itself for good and shows the main window.
class TfrmUserOpen : public TForm
{
    Q_OBJECT
public:
    TfrmUserOpen();
    ~TfrmUserOpen() override;

    // The controls of the form (uopenuser.ui), by their names there.
    const std::unique_ptr<Ui::TfrmUserOpen> ui;

    // The last kennitala entry the check took from the field (trimmed, ASCII letters
    // lowered), as UTF-8 bytes: its length is counted in bytes.
    QByteArray USERKT;

    void Button1Click();
    void FormActivate();
};

extern TfrmUserOpen *frmUserOpen;

// The entry as the check keeps it: bytes of value 32 or less trimmed from both ends,
// ASCII letters A to Z lowered; every other byte, inside multi-byte characters too, unchanged.
QByteArray normalizedKennitala(const QByteArray &entry);
