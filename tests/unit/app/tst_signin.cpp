// The sign-in window and the main window, driven by keyboard and mouse on the offscreen
// platform: the kennitala check, the greeting, the main window's buttons and quitting.
#include "app/uopenuser.h"
#include "ui_uopenuser.h"
#include "app/utolvikmain.h"
#include "ui_utolvikmain.h"
#include "appkit/application.h"
#include "loopsteps.h"
#include "modalboxes.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QTest>

namespace {

const QString tenBytes = QStringLiteral("Kennitala er tíu stafir");
const QString digits = QStringLiteral("Kennitala er TÖLUSTAFIR");

} // namespace

class TestSignIn : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void check_data();
    void check();
    void refusalKeepsTextSelectedInField();
    void longPasteIsTakenWhole_data();
    void longPasteIsTakenWhole();
    void keys();
    void mainWindow();
    void quitting_data();
    void quitting();

private:
    // Types `entry` over whatever the field holds and presses "Opna" with the mouse.
    void enter(const QString &entry);

    std::unique_ptr<ModalBoxes> m_boxes;
    std::unique_ptr<TApplication> m_application;
};

void TestSignIn::init()
{
    m_boxes = std::make_unique<ModalBoxes>();
    m_application = std::make_unique<TApplication>();
    Application->CreateForm(frmUserOpen);
    Application->CreateForm(frmMain);
    frmUserOpen->Show();
    QVERIFY(QTest::qWaitForWindowActive(frmUserOpen));
}

void TestSignIn::cleanup()
{
    m_application.reset();
    m_boxes.reset();
}

void TestSignIn::enter(const QString &entry)
{
    frmUserOpen->ui->edt_kt->selectAll();
    QTest::keyClick(frmUserOpen->ui->edt_kt, Qt::Key_Delete);
    typeText(frmUserOpen->ui->edt_kt, entry);
    QTest::mouseClick(frmUserOpen->ui->Button1, Qt::LeftButton);
}

void TestSignIn::check_data()
{
    QTest::addColumn<QStringList>("entries");   // typed and checked one after another
    QTest::addColumn<QString>("message");       // of the last check; empty: accepted
    QTest::addColumn<QByteArray>("userkt");     // afterwards

    auto row = [](const char *name, QStringList entries, QString message, QByteArray userkt) {
        QTest::newRow(name) << entries << message << userkt;
    };
    row("ten digits", {"1234567890"}, {}, "1234567890");
    row("spaces around are trimmed", {"  1234567890 "}, {}, "1234567890");
    row("tab and line end trimmed", {"\t1234567890\r"}, {}, "1234567890");
    row("zeros pass", {"0000000000"}, {}, "0000000000");
    row("written form with hyphen: eleven bytes", {"123456-7890"}, tenBytes, "123456-7890");
    row("nine digits", {"123456789"}, tenBytes, "123456789");
    row("a letter among ten", {"12345678a0"}, digits, "12345678a0");
    row("upper-case letter kept lowered", {"12345678A0"}, digits, "12345678a0");
    row("a space inside", {"1234 67890"}, digits, "1234 67890");
    row("eight digits and a two-byte letter: ten bytes", {"12345678é"}, digits, "12345678\xc3\xa9");
    row("nine digits and a two-byte letter: eleven bytes", {"123456789é"}, tenBytes, "123456789\xc3\xa9");
    row("non-ASCII letters are not lowered", {"12345678Þ"}, digits, "12345678\xc3\x9e");
    row("full-width digits: three bytes each", {"１２３４５６７８９０"}, tenBytes,
        QStringLiteral("１２３４５６７８９０").toUtf8());
    row("empty field first", {""}, tenBytes, "");
    row("empty field keeps a refused entry", {"12345678a0", ""}, digits, "12345678a0");
    row("empty field keeps a short entry", {"123", ""}, tenBytes, "123");
    row("only spaces are not empty", {"12345678a0", "   "}, tenBytes, "");
    row("accepted after refusals", {"123", "12345678a0", "1234567890"}, {}, "1234567890");
}

void TestSignIn::check()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, message);
    QFETCH(QByteArray, userkt);

    for (const QString &entry : entries)
        enter(entry);

    const bool accepted = message.isEmpty();
    QCOMPARE(m_boxes->boxes().size(), int(entries.size() - (accepted ? 1 : 0)));
    if (!accepted)
        QCOMPARE(m_boxes->lastText(), message);
    QCOMPARE(frmUserOpen->USERKT, userkt);
    QCOMPARE(frmUserOpen->isVisible(), !accepted);
    QCOMPARE(frmMain->isVisible(), accepted);
    if (accepted) {
        QVERIFY(QTest::qWaitForWindowActive(frmMain));
        QCOMPARE(frmMain->ui->stxt_kt->text(), QStringLiteral("Velkominn ") + QString::fromUtf8(userkt));
    }
}

void TestSignIn::refusalKeepsTextSelectedInField()
{
    QCOMPARE(QApplication::focusWidget(), frmUserOpen->ui->edt_kt);   // by the activation handler
    enter(QStringLiteral("12345678a0"));
    // The window's focus widget: it takes the keyboard focus as the window becomes active
    // again (which the offscreen platform leaves to the test).
    QCOMPARE(frmUserOpen->focusWidget(), frmUserOpen->ui->edt_kt);
    frmUserOpen->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(frmUserOpen));
    QCOMPARE(QApplication::focusWidget(), frmUserOpen->ui->edt_kt);
    QCOMPARE(frmUserOpen->ui->edt_kt->text(), QStringLiteral("12345678a0"));
    QCOMPARE(frmUserOpen->ui->edt_kt->selectedText(), QStringLiteral("12345678a0"));
    QCOMPARE(m_boxes->boxes().value(0).title, Application->Title());
}

void TestSignIn::longPasteIsTakenWhole_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("message");   // empty: accepted
    // Past Qt's default limit of 32,767 characters: only the whole paste ends in the digits.
    QTest::newRow("40,000 spaces, then ten digits")
        << QString(40000, u' ') + QStringLiteral("1234567890") << QString();
    QTest::newRow("40,000 digits") << QString(40000, u'7') << tenBytes;
}

void TestSignIn::longPasteIsTakenWhole()
{
    QFETCH(QString, pasted);
    QFETCH(QString, message);
    QApplication::clipboard()->setText(pasted);
    QTest::keyClick(frmUserOpen->ui->edt_kt, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(frmUserOpen->ui->edt_kt->text().size(), pasted.size());
    QTest::mouseClick(frmUserOpen->ui->Button1, Qt::LeftButton);
    QCOMPARE(m_boxes->lastText(), message);
    QCOMPARE(frmMain->isVisible(), message.isEmpty());
}

void TestSignIn::keys()
{
    typeText(frmUserOpen->ui->edt_kt, QStringLiteral("1234567890"));
    // Enter in the field does nothing: there is no default button.
    QTest::keyClick(frmUserOpen->ui->edt_kt, Qt::Key_Return);
    QVERIFY(frmUserOpen->isVisible());
    QVERIFY(m_boxes->boxes().isEmpty());
    // Tab moves to "Opna", and Enter there runs the check.
    QTest::keyClick(frmUserOpen->ui->edt_kt, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), frmUserOpen->ui->Button1);
    QTest::keyClick(frmUserOpen->ui->Button1, Qt::Key_Return);
    QVERIFY(!frmUserOpen->isVisible());
    QVERIFY(frmMain->isVisible());
}

void TestSignIn::mainWindow()
{
    enter(QStringLiteral("1234567890"));
    QVERIFY(QTest::qWaitForWindowActive(frmMain));
    QCOMPARE(frmMain->ui->stxt_kt->text(), QStringLiteral("Velkominn 1234567890"));
    QVERIFY(frmMain->ui->stxt_kt->font().bold());
    QCOMPARE(frmMain->ui->stxt_kt->pos(), QPoint(29, 8));
    QCOMPARE(frmMain->size(), QSize(800, 600));
    QCOMPARE(frmMain->minimumSize(), QSize(800, 600));
    QCOMPARE(frmMain->maximumSize(), QSize(800, 600));
    QCOMPARE(QApplication::focusWidget(), frmMain->ui->btnAbout);   // the first tab stop
    // Enter would press it, and it shows so from the start: it looks otherwise once the
    // focus has moved on.
    const QImage withFocus = frmMain->ui->btnAbout->grab().toImage();

    // Tab order: Um Tolvik, Stofna Reikning, Stofna Viðskiptavin, Hætta, Skoða Reikning.
    const QList<QWidget *> order{frmMain->ui->btnNewInvoice, frmMain->ui->btnNewCustomer, frmMain->ui->btnExit,
                                 frmMain->ui->btnReport, frmMain->ui->btnAbout};
    for (QWidget *next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
        if (next == order.first())
            QVERIFY2(frmMain->ui->btnAbout->grab().toImage() != withFocus,
                     "the focus on Um Tolvik is not drawn");
    }

    QTest::mouseClick(frmMain->ui->btnNewInvoice, Qt::LeftButton);
    QCOMPARE(m_boxes->lastText(), QStringLiteral("Þú hefur ekkert til að rukka ennþá"));
    QTest::mouseClick(frmMain->ui->btnNewCustomer, Qt::LeftButton);
    QCOMPARE(m_boxes->lastText(), QStringLiteral("Þú átt enga viðskiptavini enn ..."));
    QTest::mouseClick(frmMain->ui->btnNewInvoice, Qt::LeftButton);
    QCOMPARE(m_boxes->boxes().size(), 3);
    // The message boxes leave the window as it was: no second greeting.
    QCOMPARE(frmMain->ui->stxt_kt->text(), QStringLiteral("Velkominn 1234567890"));
    QVERIFY(frmMain->isVisible());
    QVERIFY(!Application->Terminated());
}

void TestSignIn::quitting_data()
{
    QTest::addColumn<int>("way");
    QTest::newRow("Hætta") << 0;
    QTest::newRow("close box") << 1;
    QTest::newRow("sign-in window closed before signing in") << 2;
}

void TestSignIn::quitting()
{
    QFETCH(int, way);
    whenLoopRuns([this, way] {
        if (way < 2)
            enter(QStringLiteral("1234567890"));
        if (way == 0)
            QTest::mouseClick(frmMain->ui->btnExit, Qt::LeftButton);
        else if (way == 1)
            frmMain->close();
        else
            frmUserOpen->close();
        // Checked here, before the ending below would make it true anyway.
        QVERIFY(Application->Terminated());
    }, [] { Application->Terminate(); });
    QCOMPARE(Application->Run(), 0);
}

QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
