// The application shell's rules: start-up failures and their exit statuses, the error
// box, the activation rule, the closing rules and the keyboard rules.
#include "appkit/application.h"
#include "appkit/controls.h"
#include "appkit/dialogs.h"
#include "appkit/form.h"
#include "base/exception.h"
#include "loopsteps.h"
#include "modalboxes.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

// Shared by the forms and the tests, and outside both so that it still holds what the forms'
// destructors wrote once they are gone.
QStringList events;   // what the test forms did, in order

// A window that writes its clicks, its activations and its destruction to `events` under its own
// name, so that a test can compare what happened, and in which order, with a list of strings.
class PlainForm : public TForm
{
public:
    explicit PlainForm(QString name = QStringLiteral("plain"))
        : m_name(std::move(name))
    {
        setObjectName(m_name);
        resize(200, 100);
        // Both buttons have the form as parent, so Qt deletes them along with it; the pointers
        // below own nothing.
        button = new QPushButton(QStringLiteral("Press"), this);
        button->setGeometry(10, 10, 80, 25);
        other = new QPushButton(QStringLiteral("Other"), this);
        other->setGeometry(10, 40, 80, 25);
        // Only `button` gets a handler: a click on `other` leaves no trace in `events`.
        bind(button, &QPushButton::clicked, &PlainForm::buttonClick);
        OnActivate = handle(&PlainForm::formActivate);
    }
    // Runs even when a derived constructor throws, because the PlainForm part is complete by then.
    // That is how a half-built window shows up in `events`.
    ~PlainForm() override { events << QStringLiteral("destroyed ") + m_name; }

    void buttonClick()
    {
        // Written before the throw, so a failing click is counted as well.
        events << QStringLiteral("clicked ") + m_name;
        if (failOnClick)
            throw Exception(QStringLiteral("Click failed"));
    }
    void formActivate() { events << QStringLiteral("activated ") + m_name; }

    QPushButton *button;
    QPushButton *other;
    bool failOnClick = false;

private:
    QString m_name;
};

// CreateForm is handed nothing but a pointer variable, so each name has to come from a type that
// can be built without arguments.
struct FirstForm : PlainForm { FirstForm() : PlainForm(QStringLiteral("first")) {} };
struct SecondForm : PlainForm { SecondForm() : PlainForm(QStringLiteral("second")) {} };

// Fails inside the constructor: the object never comes to exist, and the caller's pointer stays
// null.
struct BrokenForm : PlainForm
{
    BrokenForm() : PlainForm(QStringLiteral("broken"))
    {
        throw Exception(QStringLiteral("DBConnection : unable to open database file"));
    }
};

// Fails one step later than BrokenForm: the constructor only sets the handler, and the exception
// comes once the object is complete. The caller therefore does get its pointer.
struct FailingOnCreateForm : PlainForm
{
    FailingOnCreateForm() : PlainForm(QStringLiteral("oncreate"))
    {
        OnCreate = handle(&FailingOnCreateForm::formCreate);
    }
    void formCreate() { throw Exception(QStringLiteral("Template failed")); }
};

// Pixel columns run from 0, so the last one inside the window is 319.
constexpr int WindowWidth = 320;
// Stands in the `right` column where the expected edge depends on font metrics and is worked out
// in the test. No row expects a negative edge, so -1 can't be mistaken for one.
constexpr int CaptionWidth = -1;

// Lets the window system deliver activation and paint events.
void settle()
{
    // Waits at least 50 ms in five rounds, so that events posted while one round is handled are
    // delivered in a later one.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(10);
    }
}

} // namespace

// Lets a test data column hold a function, as boxesShowPlainText_data needs. The macro has to
// stand outside the unnamed namespace and before the first use of the type.
Q_DECLARE_METATYPE(std::function<void()>)

class TestAppkit : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so no row sees the events
    // of an earlier one.
    void init() { events.clear(); }

    void errorBoxText_data();
    void errorBoxText();
    void startupFailureWhileBuilding_data();
    void startupFailureWhileBuilding();
    void failureInOnCreateGoesOn_data();
    void failureInOnCreateGoesOn();
    void failureInHandler();
    void abortIsSilent();
    void activationRunsOncePerWindow();
    void closingRules();
    void windowsAreDestroyedInReverseOrder();
    void enterPressesTheFocusedButton();
    void messageBoxLooks();
    void boxesShowPlainText_data();
    void boxesShowPlainText();
    void controlGrowsToShowItsCaption_data();
    void controlGrowsToShowItsCaption();
};

void TestAppkit::errorBoxText_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // The raw text breaks its lines with \r; the tests that read a box on screen expect \n in the
    // same places.
    const QString tail = QStringLiteral("\r\rPress OK to ignore and risk data corruption.\rPress Cancel to kill the program.");
    QTest::newRow("empty message: starts with the two carriage returns") << QString() << tail;
    QTest::newRow("full stop added") << QStringLiteral("no such table: postalcode")
                                     << QStringLiteral("no such table: postalcode.") + tail;
    QTest::newRow("no second full stop") << QStringLiteral("Done.") << QStringLiteral("Done.") + tail;
    // Only a full stop at the end keeps another from being added: "Done." stays as it is, while
    // "Really?" becomes "Really?.".
    QTest::newRow("other end punctuation kept") << QStringLiteral("Really?")
                                                << QStringLiteral("Really?.") + tail;
}

void TestAppkit::errorBoxText()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    // The :: is needed: inside this class the plain name means the test function itself, which
    // takes no arguments.
    QCOMPARE(::errorBoxText(message), expected);
}

// Either answer stops start-up when a constructor fails; the answer decides only the exit status.
void TestAppkit::startupFailureWhileBuilding_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<int>("exitStatus");
    QTest::newRow("OK: runtime error status") << QMessageBox::Ok << 217;
    QTest::newRow("Cancel: status 0") << QMessageBox::Cancel << 0;
}

void TestAppkit::startupFailureWhileBuilding()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(int, exitStatus);
    // The answer is arranged first because the box comes up inside CreateForm(broken), before the
    // program's loop runs.
    ModalBoxes boxes(ModalBoxes::press(answer));
    TApplication application;
    FirstForm *first = nullptr;
    BrokenForm *broken = nullptr;
    SecondForm *second = nullptr;
    application.CreateForm(first);
    application.CreateForm(broken);
    application.CreateForm(second);   // start-up has stopped: not built

    QVERIFY(first);
    QVERIFY(!broken);
    QVERIFY(!second);
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes()[0].text,
             QStringLiteral("DBConnection : unable to open database file.\n\n"
                            "Press OK to ignore and risk data corruption.\nPress Cancel to kill the program."));
    QCOMPARE(boxes.boxes()[0].title, application.Title());
    QCOMPARE(boxes.boxes()[0].icon, QMessageBox::Critical);
    QCOMPARE(application.Run(), exitStatus);
    // No window was ever shown; the built one is destroyed, the half-built one too.
    QVERIFY(!events.contains(QStringLiteral("activated first")));
    // `application` is still alive here, so the windows are gone by the time Run returns and don't
    // wait for its destructor.
    QVERIFY(events.contains(QStringLiteral("destroyed first")));
    QVERIFY(events.contains(QStringLiteral("destroyed broken")));
}

// Unlike a failing constructor, a failing OnCreate lets start-up continue after OK, and the exit
// status is 0 with either answer.
void TestAppkit::failureInOnCreateGoesOn_data()
{
    QTest::addColumn<QMessageBox::StandardButton>("answer");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("OK: start-up goes on") << QMessageBox::Ok << true;
    QTest::newRow("Cancel: the program ends") << QMessageBox::Cancel << false;
}

void TestAppkit::failureInOnCreateGoesOn()
{
    QFETCH(QMessageBox::StandardButton, answer);
    QFETCH(bool, goesOn);
    ModalBoxes boxes(ModalBoxes::press(answer));
    TApplication application;
    FirstForm *first = nullptr;
    FailingOnCreateForm *failing = nullptr;
    SecondForm *second = nullptr;
    application.CreateForm(first);
    application.CreateForm(failing);
    application.CreateForm(second);

    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY(boxes.lastText().startsWith(QStringLiteral("Template failed.\n\n")));
    QCOMPARE(bool(failing), true);   // the window stays as far as it was built
    QCOMPARE(bool(second), goesOn);
    QCOMPARE(application.MainForm(), first);
    // After Cancel no steps are queued: Run has to return by itself.
    if (goesOn) {
        whenLoopRuns([&] {
            QVERIFY(first->isVisible());
            QVERIFY(!failing->isVisible());
        }, [&] { application.Terminate(); });
    }
    QCOMPARE(application.Run(), 0);
}

void TestAppkit::failureInHandler()
{
    ModalBoxes boxes(ModalBoxes::press(QMessageBox::Ok));
    TApplication application;
    FirstForm *first = nullptr;
    application.CreateForm(first);
    first->failOnClick = true;

    std::optional<int> status;
    // The steps run inside Run, so the locals they capture by reference must outlive that call.
    // The second function ends the loop even if a failed check leaves the first one early; without
    // it Run would not return.
    whenLoopRuns([&] {
        first->button->click();   // OK: the program runs on
        QVERIFY(!application.Terminated());
        first->button->click();
        QVERIFY(!application.Terminated());
        // click() returns only after its error box has been answered, so the answer can be changed
        // between two clicks.
        boxes.setChooser(ModalBoxes::press(QMessageBox::Cancel));
        first->button->click();   // Cancel: the program ends at once
        QVERIFY(application.Terminated());
        first->button->click();   // no handler runs any more
    }, [&] { application.Terminate(); });
    status = application.Run();
    QCOMPARE(*status, 0);
    // Four clicks, three boxes: two answered with OK, one with Cancel, and the fourth click never
    // reaches the handler.
    QCOMPARE(boxes.boxes().size(), 3);
    QCOMPARE(events.count(QStringLiteral("clicked first")), 3);
    // The message's 12 characters, the added full stop and the first line break make 14.
    QCOMPARE(boxes.boxes()[0].text.left(14), QStringLiteral("Click failed.\n"));
}

void TestAppkit::abortIsSilent()
{
    ModalBoxes boxes;
    TApplication application;
    // guard is called directly, without a window or a running loop. An EAbort that got out of it
    // would fail the test.
    application.guard([] { throw EAbort(QStringLiteral("quietly")); });
    QVERIFY(boxes.boxes().isEmpty());
    QVERIFY(!application.Terminated());
}

void TestAppkit::activationRunsOncePerWindow()
{
    ModalBoxes boxes;
    TApplication application;
    FirstForm *first = nullptr;
    SecondForm *second = nullptr;
    application.CreateForm(first);
    application.CreateForm(second);

    whenLoopRuns([&] {
        settle();
        // The second window exists but has not been shown, so it has no entry yet. Waiting first
        // gives a surplus activation time to appear in the list.
        QCOMPARE(events, QStringList{QStringLiteral("activated first")});
        // A message box and its closing are no new activation.
        ShowMessage(QStringLiteral("hello"));
        settle();
        // Nor is a modal window and its closing, back in the first window.
        QTimer::singleShot(50, [&] { second->Close(); });
        // ShowModal blocks until the window closes, which is why the closing is queued beforehand.
        QCOMPARE(second->ShowModal(), int(mrCancel));
        settle();
        QCOMPARE(events, (QStringList{QStringLiteral("activated first"), QStringLiteral("activated second")}));
        // Coming back from elsewhere (the record has not changed) is none either.
        first->activateWindow();
        settle();
        QCOMPARE(events.count(QStringLiteral("activated first")), 1);
    }, [&] { application.Terminate(); });
    application.Run();
    QCOMPARE(boxes.boxes().size(), 1);
}

void TestAppkit::closingRules()
{
    TApplication application;
    FirstForm *first = nullptr;
    SecondForm *second = nullptr;
    application.CreateForm(first);
    application.CreateForm(second);

    whenLoopRuns([&] {
        // A modal window: Close and the close box give mrCancel; the window is kept.
        QTimer::singleShot(20, [&] { second->close(); });
        QCOMPARE(second->ShowModal(), int(mrCancel));
        // Closing only hides the window: the same object is shown twice more below.
        QVERIFY(!second->isVisible());
        QVERIFY(!application.Terminated());
        // A non-modal window other than the main form: hidden; the program goes on
        // while another window of it is visible ...
        second->Show();
        second->close();
        QVERIFY(!second->isVisible());
        QVERIFY(!application.Terminated());
        // ... and ends when it was the last one.
        first->setVisible(false);
        // The main form was hidden with setVisible and not closed, because closing it ends the
        // program by itself and would hide the rule tested here.
        second->Show();
        second->close();
        QVERIFY(application.Terminated());
    }, [&] { application.Terminate(); });
    QCOMPARE(application.Run(), 0);
}

void TestAppkit::windowsAreDestroyedInReverseOrder()
{
    {
        // The inner block destroys the application before the events are read, so windows
        // destroyed by Run or by the destructor both count.
        TApplication application;
        FirstForm *first = nullptr;
        SecondForm *second = nullptr;
        PlainForm *third = nullptr;
        application.CreateForm(first);
        application.CreateForm(second);
        application.CreateForm(third);
        // Queued now, but it fires only once Run is handling events.
        QTimer::singleShot(0, [&] { first->close(); });   // closing the main form ends the program
        QCOMPARE(application.Run(), 0);
    }
    // Drops the activation entries, leaving only the order of destruction: created first, second,
    // plain; destroyed plain, second, first.
    const QStringList destroyed = events.filter(QStringLiteral("destroyed"));
    QCOMPARE(destroyed, (QStringList{QStringLiteral("destroyed plain"), QStringLiteral("destroyed second"),
                                     QStringLiteral("destroyed first")}));
}

void TestAppkit::enterPressesTheFocusedButton()
{
    TApplication application;
    FirstForm *first = nullptr;
    application.CreateForm(first);
    first->Show();
    // Keyboard focus works only in an active window, so the key presses have to wait for it.
    QVERIFY(QTest::qWaitForWindowActive(first));

    first->button->setFocus();
    QTest::keyClick(first->button, Qt::Key_Return);
    QCOMPARE(events.count(QStringLiteral("clicked first")), 1);
    QTest::keyClick(first->button, Qt::Key_Space);
    QCOMPARE(events.count(QStringLiteral("clicked first")), 2);
    // Escape does nothing: no cancel button, the window stays.
    QTest::keyClick(first->button, Qt::Key_Escape);
    QVERIFY(first->isVisible());
    // Enter on another control presses nothing.
    first->other->setFocus();
    // Key_Enter is the key on the number pad; Key_Return above is the main one.
    QTest::keyClick(first->other, Qt::Key_Enter);
    QCOMPARE(events.count(QStringLiteral("clicked first")), 2);
}

void TestAppkit::messageBoxLooks()
{
    ModalBoxes boxes;
    TApplication application;
    ShowMessage(QStringLiteral("Þú hefur ekkert til að rukka ennþá"));
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes()[0].title, QStringLiteral("tst_appkit"));
    QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Þú hefur ekkert til að rukka ennþá"));
    // The & marks the keyboard shortcut and is part of the button's text in Qt.
    QCOMPARE(boxes.boxes()[0].buttons, QStringList{QStringLiteral("&OK")});
#ifdef Q_OS_WIN
    // As the system's task dialog shows it: no icon.
    QCOMPARE(boxes.boxes()[0].icon, QMessageBox::NoIcon);
#else
    QCOMPARE(boxes.boxes()[0].icon, QMessageBox::Information);
#endif
}

// A message that looks like markup (a file's name, a database's text) is shown as written.
void TestAppkit::boxesShowPlainText_data()
{
    // Each row carries the call that raises its box, so one test body serves both kinds.
    QTest::addColumn<std::function<void()>>("show");
    QTest::addColumn<QString>("text");

    QTest::newRow("message box") << std::function<void()>([] { ShowMessage(QStringLiteral("<b>x</b>.frp")); })
                                 << "<b>x</b>.frp";
    QTest::newRow("error box") << std::function<void()>([] { showErrorBox(QStringLiteral("<i>Nafn</i> vantar")); })
                               << "<i>Nafn</i> vantar.\n\nPress OK to ignore and risk data corruption.\n"
                                  "Press Cancel to kill the program.";
}

void TestAppkit::boxesShowPlainText()
{
    QFETCH(std::function<void()>, show);
    QFETCH(QString, text);
    QList<Qt::TextFormat> formats;
    // Called while the box is open, the moment at which its text format can be read. It returns
    // the button to press; value(0) gives null for an empty list where an index would be out of
    // range.
    ModalBoxes boxes([&formats](QMessageBox *box) {
        formats << box->textFormat();
        return box->buttons().value(0);
    });
    TApplication application;
    show();
    QCOMPARE(boxes.lastText(), text);
    // Comparing the whole list also proves that exactly one box was shown.
    QCOMPARE(formats, QList<Qt::TextFormat>{Qt::PlainText});
}

void TestAppkit::controlGrowsToShowItsCaption_data()
{
    QTest::addColumn<bool>("isButton");      // else a static text
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("stated");
    QTest::addColumn<QRect>("neighbour");    // another control of the window; null: none
    QTest::addColumn<int>("right");          // right edge afterwards; CaptionWidth: just fits

    const QString longCaption = QStringLiteral("Stofna Viðskiptavin");
    const QRect none;
    // QRect::right() is the last column inside the rectangle: 10 + 75 - 1 = 84.
    QTest::newRow("caption fits: size kept") << true << QStringLiteral("Opna") << QRect(10, 10, 75, 25)
                                             << none << 84;
    QTest::newRow("short caption in a wide button: no shrinking")
        << true << QStringLiteral("Opna") << QRect(10, 10, 200, 25) << none << 209;
    QTest::newRow("button grows to the right, left edge kept")
        << true << longCaption << QRect(10, 10, 60, 25) << none << CaptionWidth;
    QTest::newRow("static text grows to the right, left edge kept")
        << false << longCaption << QRect(10, 10, 60, 17) << none << CaptionWidth;
    // The neighbour covers rows 20 to 44 and the button 10 to 34, so they overlap. The neighbour
    // starts at column 100, and the button may reach 99.
    QTest::newRow("stops at the next control on its row")
        << true << longCaption << QRect(10, 10, 60, 25) << QRect(100, 20, 50, 25) << 99;
    // The button's last row is 34 and the other control starts at 35: they touch without sharing a
    // row, so it doesn't limit the growth.
    QTest::newRow("a control on another row is no neighbour")
        << true << longCaption << QRect(10, 10, 60, 25) << QRect(100, 35, 50, 25) << CaptionWidth;
    QTest::newRow("a control to the left is no neighbour")
        << true << longCaption << QRect(100, 10, 60, 25) << QRect(10, 10, 50, 25) << CaptionWidth;
    // The button starts out ending at column 309 and gets only the ten columns left in the window,
    // less than its caption needs.
    QTest::newRow("stops at the window's edge")
        << true << longCaption << QRect(250, 10, 60, 25) << none << WindowWidth - 1;
}

void TestAppkit::controlGrowsToShowItsCaption()
{
    QFETCH(bool, isButton);
    QFETCH(QString, caption);
    QFETCH(QRect, stated);
    QFETCH(QRect, neighbour);
    QFETCH(int, right);
    // A face and size whose widths the rows are written for.
    QFont font(QStringLiteral("DejaVu Sans"), 9);

    TApplication application;
    PlainForm *form = nullptr;
    application.CreateForm(form);
    // Has to come before the caption is measured and the window shown, since both widths depend on
    // the font.
    form->setFont(font);
    form->resize(WindowWidth, 100);
    // Moved to rows 70 to 94, clear of every row in the table, so that it is no neighbour when a
    // static text is tested. When the button itself is tested, `stated` replaces this position.
    form->button->setGeometry(0, 70, 80, 25);
    // Without a neighbour in the row the second button is hidden and must not limit the growth.
    form->other->setVisible(!neighbour.isNull());
    form->other->setGeometry(neighbour);
    QWidget *control = isButton ? static_cast<QWidget *>(form->button) : new TStaticText(form);
    control->setGeometry(stated);
    // QWidget has no setText, so the caption is set through the "text" property, by name, for both
    // kinds of control.
    control->setProperty("text", caption);
    // A button needs room for its frame and margins too, which sizeHint includes; a static text
    // needs just the width of its letters.
    const int captionWidth = isButton ? control->sizeHint().width()
                                      : control->fontMetrics().size(0, caption).width();
    form->Show();

    const QRect is = control->geometry();
    QCOMPARE(is.topLeft(), stated.topLeft());
    QCOMPARE(is.height(), stated.height());
    // Growth goes to the right only. A caption that just fits ends at x + width - 1, by the same
    // counting as in the table.
    QCOMPARE(is.right(), right == CaptionWidth ? stated.x() + captionWidth - 1 : right);
}

QTEST_MAIN(TestAppkit)
#include "tst_appkit.moc"
