// Every caption of every window is shown whole, in Qt's default font on Linux and in
// larger ones: the places and sizes the forms state are the least a control gets, and a
// control whose caption needs more grows to the right without covering another control
// or leaving its window.
#include "app/uabout.h"
#include "ui_uabout.h"
#include "app/uopenuser.h"
#include "ui_uopenuser.h"
#include "app/uskodareikning.h"
#include "ui_uskodareikning.h"
#include "app/utolvikmain.h"
#include "ui_utolvikmain.h"
#include "appkit/application.h"
#include "appkit/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The controls' places and sizes as the form states them, by object name.
template <class Form>
QHash<QString, QRect> statedGeometry()
{
    QWidget window;
    Form form;
    form.setupUi(&window);
    QHash<QString, QRect> stated;
    for (const QWidget *control : window.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        stated.insert(control->objectName(), control->geometry());
    return stated;
}

// A button's caption marks its accelerator key with "&"; a static text's shows it as it is.
int captionWidth(const QWidget *control, const QString &caption)
{
    const int flags = qobject_cast<const QAbstractButton *>(control) ? Qt::TextShowMnemonic : 0;
    return control->fontMetrics().size(flags, caption).width();
}

// How a caption is cut, or empty when it is shown whole: its width in the control's font
// against the room the control's style draws it in.
QString cutCaption(QWidget *control)
{
    int room = 0;
    QString caption;
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = caption = button->text();
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    } else if (auto *label = qobject_cast<QLabel *>(control)) {
        caption = label->text();
        room = label->contentsRect().width() - 2 * label->margin();
    } else {
        return {};
    }
    const int needed = captionWidth(control, caption);
    if (needed <= room)
        return {};
    return QStringLiteral("\"%1\" needs %2 px, has %3").arg(caption).arg(needed).arg(room);
}

// Everything wrong with one window's controls, one line each.
QStringList problems(TForm *window, const QHash<QString, QRect> &stated)
{
    QStringList found;
    const QList<QWidget *> controls = controlsOf(window);
    const auto report = [&](const QWidget *control, const QString &what) {
        found << window->windowTitle() % u'/' % control->objectName() % QStringLiteral(": ") % what;
    };
    for (qsizetype i = 0; i < controls.size(); ++i) {
        QWidget *control = controls[i];
        const QRect was = stated.value(control->objectName());
        const QRect is = control->geometry();
        // A static text with AutoSize on follows its text from its top-left corner.
        const auto *text = qobject_cast<const TStaticText *>(control);
        const bool followsText = text && text->AutoSize;
        const bool sizeKept = followsText || (is.height() == was.height() && is.width() >= was.width());
        if (is.topLeft() != was.topLeft() || !sizeKept)
            report(control, QStringLiteral("at %1,%2 %3 x %4, stated %5,%6 %7 x %8")
                                .arg(is.x()).arg(is.y()).arg(is.width()).arg(is.height())
                                .arg(was.x()).arg(was.y()).arg(was.width()).arg(was.height()));
        if (const QString cut = cutCaption(control); !cut.isEmpty())
            report(control, QStringLiteral("cut: ") + cut);
        if (!window->rect().contains(is))
            report(control, QStringLiteral("reaches out of the window"));
        for (qsizetype j = 0; j < i; ++j) {
            if (controls[j]->geometry().intersects(is))
                report(control, QStringLiteral("covers ") + controls[j]->objectName());
        }
    }
    return found;
}

} // namespace

class TestCaptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void everyCaptionIsShownWhole_data();
    void everyCaptionIsShownWhole();

private:
    QTemporaryDir m_dir;
    QFont m_defaultFont;
};

void TestCaptions::initTestCase()
{
    // The invoice view window opens "db" in the working directory as it is built.
    QVERIFY(m_dir.isValid());
    QVERIFY(QFile::copy(QStringLiteral(EXAMPLE_DB), m_dir.filePath(QStringLiteral("db"))));
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_defaultFont = QApplication::font();
}

void TestCaptions::cleanup()
{
    QApplication::setFont(m_defaultFont);
}

void TestCaptions::everyCaptionIsShownWhole_data()
{
    QTest::addColumn<QFont>("font");
#ifdef Q_OS_WIN
    // Windows draws controls in its message font (Segoe UI 9 pt; under Wine, Tahoma 8 pt),
    // which Qt takes as its default: that, and one point larger.
    const QFont system = m_defaultFont;
    QTest::newRow("the system's font") << system;
    QFont larger = system;
    larger.setPointSizeF(system.pointSizeF() + 1);
    QTest::newRow("the system's font, one point larger") << larger;
#else
    // Qt takes "Sans Serif" at 9 points on a Linux desktop that sets no font of its own;
    // fontconfig gives it DejaVu Sans. The forms' sizes were chosen for a narrower face.
    QTest::newRow("DejaVu Sans 9 pt, Qt's default on Linux") << QFont(QStringLiteral("DejaVu Sans"), 9);
    QTest::newRow("DejaVu Sans 10 pt") << QFont(QStringLiteral("DejaVu Sans"), 10);
    QTest::newRow("DejaVu Sans 11 pt") << QFont(QStringLiteral("DejaVu Sans"), 11);
#endif
}

void TestCaptions::everyCaptionIsShownWhole()
{
    QFETCH(QFont, font);
    QApplication::setFont(font);

    TApplication application;
    Application->CreateForm(frmUserOpen);
    Application->CreateForm(frmMain);
    Application->CreateForm(frmSkodaReikning);
    Application->CreateForm(frmAbout);
    frmUserOpen->USERKT = "1234567890";
    for (TForm *window : {static_cast<TForm *>(frmUserOpen), static_cast<TForm *>(frmMain),
                          static_cast<TForm *>(frmSkodaReikning), static_cast<TForm *>(frmAbout)}) {
        window->Show();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // The greeting, set as the main window was activated, is a caption too.
    QCOMPARE(frmMain->ui->stxt_kt->text(), QStringLiteral("Velkominn 1234567890"));

    const QStringList found = problems(frmUserOpen, statedGeometry<Ui::TfrmUserOpen>())
        + problems(frmMain, statedGeometry<Ui::TfrmMain>())
        + problems(frmSkodaReikning, statedGeometry<Ui::TfrmSkodaReikning>())
        + problems(frmAbout, statedGeometry<Ui::TfrmAbout>());
    QVERIFY2(found.isEmpty(), qPrintable(u'\n' + found.join(u'\n')));
}

QTEST_MAIN(TestCaptions)
#include "tst_captions.moc"
