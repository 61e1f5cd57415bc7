// The titles a desktop shows: the real program on an X server of its own (Xvfb), its windows'
// title properties read back with xprop, as a window manager or a taskbar would read them.
// Skipped, with the reason, where Xvfb, xprop, xdotool or Qt's xcb platform are missing.
#include "expectedtexts.h"
#include "programpath.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Every property that holds a window's title or its iconified title.
const QStringList kTitleProperties = {QStringLiteral("_NET_WM_NAME"), QStringLiteral("WM_NAME"),
                                      QStringLiteral("_NET_WM_ICON_NAME")};
} // namespace

class TestCaptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    // In this order: the start-up box, then the main window, then the module window.
    void startupBoxKeepsItsOwnTitle();
    void mainWindowTitleIsItsCaption();
    void mainWindowCarriesTheIcon();
    void moduleWindowTitleIsItsCaption();

private:
    QString tool(const QString& name, const QStringList& args);
    QStringList visibleWindows();
    // The value of each title property of a window; a property that is not set is absent.
    QMap<QString, QString> titles(const QString& window);
    QString windowTitled(const QString& title);
    // Polls for a window of that title for up to ms; empty when none came.
    QString waitForWindow(const QString& title, int ms);
    QString describeWindows();
    void verifyTitles(const QString& window, const QString& caption, const QStringList& properties);

    QTemporaryDir m_work;
    QProcess m_xvfb;
    QProcess m_program;
    QString m_display;
    QString m_skip;
};

QString TestCaptions::tool(const QString& name, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("LANG", "C.UTF-8");
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(name, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList TestCaptions::visibleWindows()
{
    return tool("xdotool", {"search", "--onlyvisible", "--pid", QString::number(m_program.processId())})
        .split('\n', Qt::SkipEmptyParts);
}

QMap<QString, QString> TestCaptions::titles(const QString& window)
{
    // Lines as: _NET_WM_NAME(UTF8_STRING) = "zu子钟模块设置"
    QMap<QString, QString> out;
    const QString text = tool("xprop", QStringList{"-id", window} + kTitleProperties);
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const qsizetype paren = line.indexOf('(');
        const qsizetype open = line.indexOf(QLatin1String(" = \""));
        if (paren < 0 || open < 0 || !line.endsWith('"'))
            continue;
        out.insert(line.left(paren), line.mid(open + 4, line.size() - open - 5));
    }
    return out;
}

QString TestCaptions::windowTitled(const QString& title)
{
    for (const QString& w : visibleWindows())
        if (titles(w).value("_NET_WM_NAME") == title)
            return w;
    return {};
}

QString TestCaptions::waitForWindow(const QString& title, int ms)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        const QString w = windowTitled(title);
        if (!w.isEmpty() || deadline.hasExpired())
            return w;
        QTest::qWait(100);
    }
}

QString TestCaptions::describeWindows()
{
    QStringList all;
    for (const QString& w : visibleWindows())
        all << '"' + titles(w).value("_NET_WM_NAME") + '"';
    return "windows shown: " + all.join(", ");
}

void TestCaptions::verifyTitles(const QString& window, const QString& caption, const QStringList& properties)
{
    const QMap<QString, QString> got = titles(window);
    for (const QString& property : properties) {
        QVERIFY2(got.contains(property), qPrintable(property + " is not set"));
        QCOMPARE(got.value(property), caption);
    }
}

void TestCaptions::initTestCase()
{
    for (const char* name : {"Xvfb", "xprop", "xdotool"}) {
        if (QStandardPaths::findExecutable(name).isEmpty()) {
            m_skip = QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(name);
            return;
        }
    }
    QVERIFY(m_work.isValid());
    // -displayfd 1: Xvfb takes a free display number and prints it.
    m_xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    QVERIFY(m_xvfb.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine() || m_xvfb.state() != QProcess::Running, 30000);
    const QString number = QString::fromLatin1(m_xvfb.readLine()).trimmed();
    QVERIFY2(!number.isEmpty(), "Xvfb did not start");
    m_display = ':' + number;

    const QString bin = ProgramPath(QStringLiteral("subclock"));
    QVERIFY2(QFile::exists(bin), qPrintable("no program at " + bin));
    // Nothing stored: the program starts with the box about the empty schedule.
    const QString runtime = m_work.filePath("runtime");
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("SESSION_MANAGER");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", m_display);
    env.insert("HOME", m_work.path());
    env.insert("XDG_CONFIG_HOME", m_work.filePath("config"));
    env.insert("XDG_CACHE_HOME", m_work.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", runtime);
    m_program.setProcessEnvironment(env);
    m_program.setProcessChannelMode(QProcess::MergedChannels);
    m_program.start(bin, {});
    QVERIFY(m_program.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(!visibleWindows().isEmpty() || m_program.state() != QProcess::Running, 60000);
    if (m_program.state() != QProcess::Running) {
        const QString out = QString::fromLocal8Bit(m_program.readAll());
        if (out.contains("xcb"))
            m_skip = "Qt's xcb platform cannot start here: " + out;
        else
            QFAIL(qPrintable("the program ended: " + out));
    }
}

// Every test needs the program on the X server that initTestCase started.
void TestCaptions::init()
{
    if (!m_skip.isEmpty())
        QSKIP(qPrintable(m_skip));
}

void TestCaptions::cleanupTestCase()
{
    for (QProcess* p : {&m_program, &m_xvfb}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished();
        }
    }
}

void TestCaptions::startupBoxKeepsItsOwnTitle()
{
    const QString box = waitForWindow(ExpectedText::kBoxTitle, 30000);
    QVERIFY2(!box.isEmpty(),
             qPrintable("no box titled " + ExpectedText::kBoxTitle + "; " + describeWindows()));
    verifyTitles(box, ExpectedText::kBoxTitle, {"_NET_WM_NAME", "WM_NAME"});
    tool("xdotool", {"key", "--window", box, "Return"});
    QTRY_VERIFY_WITH_TIMEOUT(windowTitled(ExpectedText::kBoxTitle).isEmpty(), 30000);
}

void TestCaptions::mainWindowTitleIsItsCaption()
{
    const QString main = waitForWindow(ExpectedText::kMainWindowCaption, 30000);
    QVERIFY2(!main.isEmpty(),
             qPrintable("no window titled " + ExpectedText::kMainWindowCaption + "; " + describeWindows()));
    verifyTitles(main, ExpectedText::kMainWindowCaption, kTitleProperties);
}

// The icon a task bar or a window manager shows, set by the program itself (_NET_WM_ICON, which
// xprop draws as "Icon (16 x 16):" and the pixels, of the first size at least).
void TestCaptions::mainWindowCarriesTheIcon()
{
    const QString main = waitForWindow(ExpectedText::kMainWindowCaption, 30000);
    QVERIFY2(!main.isEmpty(),
             qPrintable("no window titled " + ExpectedText::kMainWindowCaption + "; " + describeWindows()));
    const QString icon = tool("xprop", {"-id", main, "-notype", "-len", "8", "_NET_WM_ICON"}).trimmed();
    const QRegularExpression sized(QStringLiteral("^_NET_WM_ICON = \\s*Icon \\((\\d+) x (\\d+)\\)"));
    const QRegularExpressionMatch m = sized.match(icon);
    QVERIFY2(m.hasMatch() && m.captured(1).toInt() > 0 && m.captured(2).toInt() > 0,
             qPrintable("the main window has no icon: " + icon));
}

void TestCaptions::moduleWindowTitleIsItsCaption()
{
    const QString main = waitForWindow(ExpectedText::kMainWindowCaption, 30000);
    QVERIFY2(!main.isEmpty(),
             qPrintable("no window titled " + ExpectedText::kMainWindowCaption + "; " + describeWindows()));
    // "子钟设置" (Button3): at (278, 189), 100 x 30, in GroupBox4 at (10, 341); without a window
    // manager the window has no frame, so its centre is (338, 545) in the window.
    QString module;
    for (int attempt = 0; attempt < 3 && module.isEmpty(); ++attempt) {
        tool("xdotool", {"mousemove", "--window", main, "338", "545", "click", "1"});
        module = waitForWindow(ExpectedText::kModuleWindowCaption, 10000);
    }
    QVERIFY2(!module.isEmpty(), qPrintable("clicking 子钟设置 showed no window titled " +
                                           ExpectedText::kModuleWindowCaption + "; " + describeWindows()));
    verifyTitles(module, ExpectedText::kModuleWindowCaption, kTitleProperties);
}

QTEST_GUILESS_MAIN(TestCaptions)
#include "test_captions.moc"
