// The About window: the logo's scaling rule, the link and what reaches the desktop's
// opener, the keys, and the placement on every opening.
#include "app/uabout.h"
#include "ui_uabout.h"
#include "app/uopenuser.h"
#include "app/utolvikmain.h"
#include "appkit/application.h"
#include "appkit/controls.h"
#include "loopsteps.h"

#include <QApplication>
#include <QDesktopServices>
#include <QScreen>
#include <QTest>
#include <QUrl>

// Stands in for the desktop's URL handling, so no browser starts.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

class TestAbout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void scaling_data();
    void scaling();
    void layout();
    void link();
    void keys();
    void eachOpeningCentresAndFocusesLoka();

private:
    // Runs `whileOpen` once the About window is up modally, then returns ShowModal's result.
    int withAboutOpen(const std::function<void()> &whileOpen);

    UrlRecorder m_recorder;
    std::unique_ptr<TApplication> m_application;
};

void TestAbout::initTestCase()
{
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_recorder, "open");
}

void TestAbout::init()
{
    m_recorder.urls.clear();
    m_application = std::make_unique<TApplication>();
    Application->CreateForm(frmUserOpen);
    Application->CreateForm(frmMain);
    Application->CreateForm(frmAbout);
    frmMain->Show();
    QVERIFY(QTest::qWaitForWindowActive(frmMain));
}

void TestAbout::cleanup()
{
    m_application.reset();
}

int TestAbout::withAboutOpen(const std::function<void()> &whileOpen)
{
    whenLoopRuns([&] {
        QVERIFY(QTest::qWaitForWindowExposed(frmAbout));
        whileOpen();
    }, [] {
        if (frmAbout->isVisible())
            frmAbout->Close();
    });
    return frmAbout->ShowModal();
}

void TestAbout::scaling_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("drawn");
    QTest::newRow("the logo: 388 x 167 fills the width") << QSize(388, 167) << QSize(160, 68);
    QTest::newRow("tall picture fills the height") << QSize(100, 200) << QSize(36, 72);
    QTest::newRow("small wide picture is enlarged") << QSize(40, 10) << QSize(160, 40);
    QTest::newRow("small tall picture is enlarged") << QSize(10, 20) << QSize(36, 72);
    QTest::newRow("exact fit") << QSize(160, 72) << QSize(160, 72);
    QTest::newRow("same proportions, twice the size") << QSize(320, 144) << QSize(160, 72);
    QTest::newRow("remainders dropped") << QSize(333, 100) << QSize(160, 48);   // 100*160/333 = 48.04
    QTest::newRow("empty picture") << QSize(0, 0) << QSize(0, 0);
}

void TestAbout::scaling()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, drawn);
    QCOMPARE(proportionalSize(picture, QSize(160, 72)), drawn);
}

void TestAbout::layout()
{
    QCOMPARE(frmAbout->windowTitle(), QStringLiteral("Um Tolvik"));
    QCOMPARE(frmAbout->size(), QSize(320, 240));
    QCOMPARE(frmAbout->minimumSize(), frmAbout->maximumSize());
    QCOMPARE(frmAbout->parentWidget(), frmMain);   // in front of it, no taskbar entry
    QVERIFY(!(frmAbout->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(frmAbout->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(frmAbout->ui->tolviklogo->geometry(), QRect(80, 8, 160, 72));
    QCOMPARE(frmAbout->ui->tolviklogo->Picture().size(), QSize(388, 167));
    QCOMPARE(frmAbout->ui->tolviklogo->drawnSize(), QSize(160, 68));
    QCOMPARE(frmAbout->ui->StaticText1->text(), QStringLiteral("Tolvik Verovidevi"));
    QVERIFY(frmAbout->ui->StaticText1->font().bold());
    QCOMPARE(frmAbout->ui->StaticText3->text(), QStringLiteral("Útgáfa 1"));
    QCOMPARE(frmAbout->ui->slblLink->geometry(), QRect(80, 152, 160, 17));
    QVERIFY(frmAbout->ui->slblLink->font().underline());
    QCOMPARE(frmAbout->ui->slblLink->palette().color(QPalette::WindowText), QColor(0, 0, 0xEC));
    QCOMPARE(frmAbout->ui->slblLink->cursor().shape(), Qt::PointingHandCursor);

    // The logo is drawn 160 x 68 from the box's top-left corner: the strip below is
    // the window's own background.
    const QImage shot = frmAbout->ui->tolviklogo->grab().toImage();
    const QColor logoCorner = shot.pixelColor(2, 2);
    QCOMPARE(logoCorner, frmAbout->ui->tolviklogo->Picture().pixelColor(5, 5));
    QCOMPARE(shot.pixelColor(80, 70), frmAbout->palette().color(QPalette::Window));
}

void TestAbout::link()
{
#ifdef Q_OS_WIN
    QSKIP("On Windows the link goes to the shell's open operation, not to Qt's URL handlers; "
          "the end-to-end test of the About window records what the browser receives");
#endif
    const int result = withAboutOpen([] {
        TStaticText *link = frmAbout->ui->slblLink;
        QTest::mouseClick(link, Qt::LeftButton);
        QVERIFY(frmAbout->isVisible());
        QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(5, 5));
        // Pressed on the link, released outside it: nothing.
        QTest::mousePress(link, Qt::LeftButton);
        QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(-20, 40));
        // The right button opens nothing either.
        QTest::mouseClick(link, Qt::RightButton);
        QVERIFY(frmAbout->isVisible());
    });
    QCOMPARE(result, int(mrCancel));
    const QUrl expected(QStringLiteral("https://") + frmAbout->ui->slblLink->text());
    QCOMPARE(m_recorder.urls, (QList<QUrl>{expected, expected}));
    // The caption is a bare host name, and it stays as it is.
    QCOMPARE(frmAbout->ui->slblLink->text(), QStringLiteral("www.tolvik.example"));
}

void TestAbout::keys()
{
    QCOMPARE(withAboutOpen([] {
                 QTest::keyClick(frmAbout, Qt::Key_Escape);   // no cancel button: stays open
                 QVERIFY(frmAbout->isVisible());
                 QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                 QCOMPARE(frmAbout->ModalResult(), int(mrCancel));
             }),
             int(mrCancel));
    QCOMPARE(withAboutOpen([] { frmAbout->close(); }), int(mrCancel));   // the close box
    QCOMPARE(withAboutOpen([] { QTest::mouseClick(frmAbout->ui->BitBtn1, Qt::LeftButton); }), int(mrCancel));
    QVERIFY(frmMain->isVisible());
    QVERIFY(!Application->Terminated());
}

void TestAbout::eachOpeningCentresAndFocusesLoka()
{
    const QRect screen = frmMain->screen()->geometry();
    const QPoint centred(screen.x() + (screen.width() - frmAbout->width()) / 2,
                         screen.y() + (screen.height() - frmAbout->height()) / 2);
    for (int opening = 0; opening < 2; ++opening) {
        withAboutOpen([&] {
            QCOMPARE(frmAbout->pos(), centred);
            // The window's focus widget, which has the keyboard focus whenever the window
            // is active (the offscreen platform does not activate a window shown again).
            QCOMPARE(frmAbout->focusWidget(), frmAbout->ui->BitBtn1);
            // The user moves the window and tabs around; the link is no tab stop.
            frmAbout->move(10, 10);
            QTest::keyClick(frmAbout->ui->BitBtn1, Qt::Key_Tab);
            QCOMPARE(frmAbout->focusWidget(), frmAbout->ui->BitBtn1);
        });
    }
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
