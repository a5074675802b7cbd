/*
 * Normalizes the typed entry into USERKT and shows the main window only once that is ten ASCII
 * digits; a refused entry gets a message and the focus returns to the field.
 */
#include "app/uopenuser.h"

#include "app/utolvikmain.h"
#include "appkit/dialogs.h"

TfrmUserOpen *frmUserOpen = nullptr;

namespace {

bool isAsciiDigit(char byte)
{
    return byte >= '0' && byte <= '9';
}

} // namespace

QByteArray normalizedKennitala(const QByteArray &entry)
{
    qsizetype begin = 0;
    qsizetype end = entry.size();
    // The cast matters where char is signed: bytes of 128 and above would compare as negative and
    // be trimmed.
    while (begin < end && quint8(entry[begin]) <= 32)
        ++begin;
    while (end > begin && quint8(entry[end - 1]) <= 32)
        --end;
    QByteArray result = entry.mid(begin, end - begin);
    for (char &byte : result) {
        if (byte >= 'A' && byte <= 'Z')
            byte = char(byte - 'A' + 'a');
    }
    return result;
}

TfrmUserOpen::TfrmUserOpen()
{
    setupUi(this);
    move(383, 217);
    bind(Button1, &QPushButton::clicked, &TfrmUserOpen::Button1Click);
    OnActivate = handle(&TfrmUserOpen::FormActivate);
}

void TfrmUserOpen::Button1Click()
{
    const QByteArray text = edt_kt->text().toUtf8();
    if (!text.isEmpty())
        USERKT = normalizedKennitala(text);

    // Counts UTF-8 bytes, so "ððððð" (five letters of two bytes) passes here and is stopped by the
    // digit check below.
    if (USERKT.size() != 10) {
        ShowMessage(QStringLiteral("Kennitala er tíu stafir"));
        edt_kt->setFocus();
        return;
    }
    if (!std::all_of(USERKT.begin(), USERKT.end(), isAsciiDigit)) {
        ShowMessage(QStringLiteral("Kennitala er TÖLUSTAFIR"));
        edt_kt->setFocus();
        return;
    }
    setVisible(false);
    frmMain->Show();
}

void TfrmUserOpen::FormActivate()
{
    edt_kt->setFocus();
}
