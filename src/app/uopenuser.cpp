/*
 * Checks the sign-in entry and hands over to the main window. A click normalizes the field's text
 * into USERKT, then tests its length and digits; a failure shows a message and refocuses the
 * field. The main window reads USERKT for its greeting.
 */
#include "app/uopenuser.h"
#include "ui_uopenuser.h"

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
    // Without the cast, bytes of multi-byte characters would be negative where char is signed, and
    // be trimmed too.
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
    : ui(std::make_unique<Ui::TfrmUserOpen>())
{
    ui->setupUi(this);
    move(383, 217);
    bind(ui->Button1, &QPushButton::clicked, &TfrmUserOpen::Button1Click);
    OnActivate = handle(&TfrmUserOpen::FormActivate);
}

// Here, where the form's class is complete, for the unique_ptr that holds it.
TfrmUserOpen::~TfrmUserOpen() = default;

void TfrmUserOpen::Button1Click()
{
    const QByteArray text = ui->edt_kt->text().toUtf8();
    if (!text.isEmpty())
        USERKT = normalizedKennitala(text);

    // Bytes count, so 123456-7890 fails here with 11, and an empty first entry with 0.
    if (USERKT.size() != 10) {
        ShowMessage(QStringLiteral("Kennitala er tíu stafir"));
        ui->edt_kt->setFocus();
        return;
    }
    if (!std::all_of(USERKT.begin(), USERKT.end(), isAsciiDigit)) {
        ShowMessage(QStringLiteral("Kennitala er TÖLUSTAFIR"));
        ui->edt_kt->setFocus();
        return;
    }
    // Close() would terminate the program here if no other window were visible.
    setVisible(false);
    frmMain->Show();
}

void TfrmUserOpen::FormActivate()
{
    ui->edt_kt->setFocus();
}
