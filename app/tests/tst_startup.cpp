// Starting the program where there is no display, and the test that tells.
#include <QtTest>

#include <QProcess>

#include <vector>

#include "pagevane_app.h"

namespace {

// The environment variables DisplayReachable reads, set for one case and
// put back afterwards.
class DisplayEnvironment {
public:
    DisplayEnvironment(const QString& display, const QString& wayland, const QString& platform)
    {
        // The old values must be read before the first Set call. Whether a variable was set is
        // kept apart from its value, since qgetenv returns an empty array both for unset and for
        // empty.
        for (const char* name : kNames) {
            m_saved.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        }
        Set("DISPLAY", display);
        Set("WAYLAND_DISPLAY", wayland);
        Set("QT_QPA_PLATFORM", platform);
    }
    // Runs on each way out of the test function, including the early return of a failed QCOMPARE,
    // so one row's variables do not leak into the next.
    ~DisplayEnvironment()
    {
        for (const Saved& saved : m_saved) {
            if (saved.set) {
                qputenv(saved.name, saved.value);
            } else {
                qunsetenv(saved.name);
            }
        }
    }
    // A copy would put the variables back a second time, at the end of its own life.
    DisplayEnvironment(const DisplayEnvironment&) = delete;
    DisplayEnvironment& operator=(const DisplayEnvironment&) = delete;

private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    struct Saved {
        const char* name;
        bool set;
        QByteArray value;
    };
    static void Set(const char* name, const QString& value)
    {
        // An empty string in a test row stands for an unset variable, not for one set to nothing.
        if (value.isEmpty()) {
            qunsetenv(name);
        } else {
            qputenv(name, value.toUtf8());
        }
    }
    std::vector<Saved> m_saved;
};

}  // namespace

// displayReachable calls the check inside this process with a changed environment. The other two
// tests start the real program and judge it by its exit code and output.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void displayReachable_data();
    void displayReachable();
    void withoutDisplayOneLineAndStatusOne();
    void helpNeedsNoDisplay();
};

void TestStartup::displayReachable_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("platformVariable");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("reachable");

    QTest::newRow("nothing at all") << "" << "" << "" << QStringList{} << false;
    QTest::newRow("X display") << ":0" << "" << "" << QStringList{} << true;
    QTest::newRow("Wayland display") << "" << "wayland-0" << "" << QStringList{} << true;
    QTest::newRow("offscreen by variable") << "" << "" << "offscreen" << QStringList{} << true;
    QTest::newRow("offscreen by argument") << "" << "" << "" << QStringList{"-platform", "offscreen"} << true;
    // The part after the colon holds options for the platform. The name before it decides.
    QTest::newRow("offscreen with options") << "" << "" << "offscreen:fontengine=freetype" << QStringList{} << true;
    // A platform asked for by name is judged by its own display: the Wayland display present here
    // does not help xcb.
    QTest::newRow("xcb asked for, no X display") << "" << "wayland-0" << "xcb" << QStringList{} << false;
    QTest::newRow("argument wins over variable") << "" << "" << "offscreen" << QStringList{"-platform", "xcb"}
                                                 << false;
    // The entries are separated by semicolons. Wayland has no display here, offscreen needs none,
    // and one usable entry is enough.
    QTest::newRow("a fallback list with one that works") << "" << "" << "wayland;offscreen" << QStringList{}
                                                         << true;
    QTest::newRow("-platform as the last word names nothing") << "" << "" << "" << QStringList{"-platform"}
                                                              << false;
}

void TestStartup::displayReachable()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platformVariable);
    QFETCH(QStringList, arguments);
    QFETCH(bool, reachable);
    // Needs a name: an unnamed object would be destroyed at the end of this statement and restore
    // the variables before the check runs.
    const DisplayEnvironment environment(display, wayland, platformVariable);
    // The first word is the program's name, as in a real argv, so the arguments begin at index 1.
    std::vector<QByteArray> words{QByteArrayLiteral("pagevane")};
    for (const QString& argument : arguments) {
        words.push_back(argument.toUtf8());
    }
    std::vector<char*> argv;
    // Taken by reference because argv points into the arrays held by words. They must stay alive
    // and unchanged until the call returns.
    for (QByteArray& word : words) {
        argv.push_back(word.data());
    }

    QCOMPARE(CPagevaneApp::DisplayReachable(static_cast<int>(argv.size()), argv.data()), reachable);
}

void TestStartup::withoutDisplayOneLineAndStatusOne()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // Gives the program an empty home, so it can neither read nor change the settings of the user
    // who runs the tests.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    QProcess program;
    program.setProcessEnvironment(environment);

    program.start(QStringLiteral(PAGEVANE_EXECUTABLE), {QStringLiteral("/s/a.tif")});
    // Also false when the program could not be started. The limit is 30 seconds.
    QVERIFY(program.waitForFinished(30000));

    // Checked before the exit code, which means something only after a normal exit.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // The whole error output is compared, so an extra message from Qt about its platform plugins
    // would fail the test.
    QCOMPARE(program.readAllStandardError(), QByteArray("no display: use pagevane-convert\n"));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

void TestStartup::helpNeedsNoDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    QProcess program;
    program.setProcessEnvironment(environment);

    // The same environment as above, but this request must be answered before a display is looked
    // for.
    program.start(QStringLiteral(PAGEVANE_EXECUTABLE), {QStringLiteral("--version")});
    QVERIFY(program.waitForFinished(30000));

    QCOMPARE(program.exitCode(), 0);
    // Checks the beginning alone, so a new version number does not break the test.
    QVERIFY(program.readAllStandardOutput().startsWith("Pagevane "));
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
