// The Windows paths of the program, run under Wine by tests/windows/run-wine-checks, which
// prepares what these checks find and looks afterwards at what they leave:
// - the registry key HKCU\SoftWare\QVR2024 (values added beforehand with "reg add");
// - a drive D: mapped to a scratch folder holding config.ini;
// - COM7 and COM16 mapped to a pseudo-terminal whose other end is copied into
//   D:\serial-line.txt, and whose line settings it writes to D:\line-settings.txt whenever
//   D:\line-settings.request exists;
// - no right to set the machine's clock (CAP_SYS_TIME dropped).
// Not a test of the normal suite: without that preparation its checks fail.
#include "app/mainwindow.h"
#include "app/modulewindow.h"
#include "channels/channelcontroller.h"
#include "expectedtexts.h"
#include "fakes.h"
#include "mainwindowfixture.h"
#include "platform/localclock.h"
#include "platform/settingsstore.h"
#include "resulttext.h"
#include "schedule/schedulesession.h"
#include "scriptedprompter.h"
#include "scriptedsntpserver.h"
#include "widgets/stringgrid.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUdpSocket>

#include <windows.h>

namespace {

constexpr int kWait = 20000;
// For a program of ours to start under Wine and say that it is ready.
constexpr int kStartWait = 120000;
const wchar_t kKey[] = L"SoftWare\\QVR2024";
const QString kDataFile = QStringLiteral("D:/config.ini");
// Not "com7.<anything>": Windows reads such a name as the device COM7 itself.
const QString kReceived = QStringLiteral("D:/serial-line.txt");
const QString kSettingsRequest = QStringLiteral("D:/line-settings.request");
const QString kSettings = QStringLiteral("D:/line-settings.txt");

// The registry type of a value of our key, 0 when it is missing.
DWORD registryType(const QString& name)
{
    DWORD type = 0;
    const LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, kKey, reinterpret_cast<const wchar_t*>(name.utf16()),
                                    RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, nullptr);
    return rc == ERROR_SUCCESS ? type : 0;
}

bool setRegistryString(const QString& name, const QString& value)
{
    return RegSetKeyValueW(HKEY_CURRENT_USER, kKey, reinterpret_cast<const wchar_t*>(name.utf16()), REG_SZ,
                           value.utf16(), DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool setRegistryDword(const QString& name, DWORD value)
{
    return RegSetKeyValueW(HKEY_CURRENT_USER, kKey, reinterpret_cast<const wchar_t*>(name.utf16()), REG_DWORD,
                           &value, sizeof value) == ERROR_SUCCESS;
}

// The main window on the real settings store (the registry) and on fakes for the rest, started
// at once; the boxes of start-up are recorded, not scripted.
struct RegistryMainWindow : MainWindowFixture {
    QSettingsStore registry; // HKEY_CURRENT_USER\SoftWare\QVR2024

    RegistryMainWindow()
    {
        store = &registry;
        prompter.strict = false;
        start(StartupBoxes::Keep);
    }
    ~RegistryMainWindow() { window.reset(); } // the window goes before the store it was given

    // The operator adds a slot from 19:00 for 30 minutes; the error boxes it raised.
    QStringList addSlotAt1900()
    {
        prompter.clear();
        Control<QLineEdit>(*window, "MaskEdit1")->setText(QStringLiteral("19:00:00"));
        Control<QLineEdit>(*window, "MaskEdit2")->setText(QStringLiteral("00:30:00"));
        Control<QPushButton>(*window, "Button1")->click();
        return prompter.texts(ScriptedPrompter::Kind::Error);
    }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bit 25 of a capability mask in /proc/self/status, seen through Wine's drive Z:.
std::optional<bool> holdsSysTime(const QByteArray& field)
{
    for (const QByteArray& line : readAll(QStringLiteral("Z:/proc/self/status")).split('\n'))
        if (line.startsWith(field + ':')) {
            bool ok = false;
            const qulonglong mask = line.mid(field.size() + 1).trimmed().toULongLong(&ok, 16);
            if (ok)
                return (mask >> 25) & 1;
        }
    return std::nullopt;
}

} // namespace

class WinCheckPaths : public QObject {
    Q_OBJECT
private slots:
    // The store over the registry: the types the old program used, the other type as absent.
    void registryStoreTypes();
    // The values the main window writes while the operator works land with those types.
    void mainWindowWritesRegistryValues();
    // The default data file D:/config.ini: loaded, and saved with its other sections kept.
    void dataFileOnDriveD();
    // Without a drive D: the default is in the per-user data folder, and a first slot is kept.
    void firstSlotWithoutDriveD();
    // "Com N" opens COMN at 9600 8deleteRowAction and carries the decimal text of the frames.
    void serialPort_data();
    void serialPort();
    // Search, write and reset against the simulator program over loopback, Chinese names.
    void moduleWindowWithTheSimulator();
    // The calibration sets the time through the clock it was given; the real clock refuses.
    void calibrationOnlyThroughTheSeam();
    void theSystemClockCannotBeSet();
    void calibrationSaysTheClockWasNotSet();
};

void WinCheckPaths::registryStoreTypes()
{
    QSettingsStore store;
    QCOMPARE(store.location(), QStringLiteral("HKEY_CURRENT_USER\\SoftWare\\QVR2024"));
    QVERIFY(store.writeString(QStringLiteral("check_text"), QStringLiteral("子钟 1;2")));
    QVERIFY(store.writeInteger(QStringLiteral("check_number"), 16));
    QCOMPARE(registryType(QStringLiteral("check_text")), DWORD(REG_SZ));
    QCOMPARE(registryType(QStringLiteral("check_number")), DWORD(REG_DWORD));
    QCOMPARE(store.readString(QStringLiteral("check_text")),
             std::optional<QString>(QStringLiteral("子钟 1;2")));
    QCOMPARE(store.readInteger(QStringLiteral("check_number")), std::optional<qint32>(16));

    // Written by another program with the other type: absent for the reader of this type.
    QVERIFY(setRegistryString(QStringLiteral("check_number"), QStringLiteral("3")));
    QVERIFY(setRegistryDword(QStringLiteral("check_text"), 7));
    QCOMPARE(store.readInteger(QStringLiteral("check_number")), std::nullopt);
    QCOMPARE(store.readString(QStringLiteral("check_text")), std::nullopt);
    QVERIFY(RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"check_number") == ERROR_SUCCESS);
    QVERIFY(RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"check_text") == ERROR_SUCCESS);
}

void WinCheckPaths::mainWindowWritesRegistryValues()
{
    RegistryMainWindow w;
    MainWindow& form = *w.window;
    // Opening the network channel stores the entries, as strings.
    QUdpSocket clock;
    QVERIFY(clock.bind(QHostAddress::LocalHost, 0));
    Control<QLineEdit>(form, "Edit1")->setText(QStringLiteral("127.0.0.1"));
    Control<QLineEdit>(form, "Edit2")->setText(QString::number(clock.localPort()));
    Control<QComboBox>(form, "ComboBox2")->setCurrentIndex(2); // UDP_Server
    Control<QPushButton>(form, "BitBtn1")->click();
    QCOMPARE(form.channels().state().outputChannel, OutputChannelCode::UdpServer);
    Control<QPushButton>(form, "BitBtn1")->click(); // closed again
    QCOMPARE(form.channels().state().outputChannel, OutputChannelCode::None);
    for (const char* name : {"mbip", "mbdkh", "RJ45xylx"})
        QVERIFY2(registryType(QLatin1String(name)) == REG_SZ, name);
    QCOMPARE(w.registry.readString(QStringLiteral("mbip")),
             std::optional<QString>(QStringLiteral("127.0.0.1")));
    QCOMPARE(w.registry.readString(QStringLiteral("RJ45xylx")),
             std::optional<QString>(QStringLiteral("UDP_Server")));
}

void WinCheckPaths::dataFileOnDriveD()
{
    // run-wine-checks put two slots and an [other] section there, with CRLF line ends.
    QVERIFY2(readAll(kDataFile).contains("[other]"), "D:/config.ini was not prepared");
    RegistryMainWindow w;
    MainWindow& form = *w.window;
    QCOMPARE(form.scheduleSession().dataFilePath(), kDataFile);
    QCOMPARE(form.scheduleSession().table().SlotCount, 2);
    QCOMPARE(Control<StringGrid>(form, "StringGrid1")->cell(0, 1), QStringLiteral("08:00:00"));
    QCOMPARE(Control<StringGrid>(form, "StringGrid1")->cell(2, 2), QStringLiteral("12:30:00"));

    const QStringList errors = w.addSlotAt1900();
    QVERIFY2(errors.isEmpty(), qPrintable(w.prompter.texts().join(QStringLiteral(" / "))));
    const QByteArray saved = readAll(kDataFile);
    QVERIFY2(saved.contains("qvrzs=3"), saved.constData());
    QVERIFY(saved.contains("qvrkb3=19:00:00"));
    QVERIFY(saved.contains("qvrjs3=19:30:00"));
    QVERIFY2(saved.contains("[other]") && saved.contains("keep=1"), saved.constData());
}

// run-wine-checks runs this once more with drive D: taken away and nothing stored: the data file
// is %LOCALAPPDATA%\subclock\config.ini, the first slot is saved there (not lost to "Unable to
// write to D:/config.ini") and read again at the next start, and the default is not stored.
void WinCheckPaths::firstSlotWithoutDriveD()
{
    if (GetDriveTypeW(L"D:\\") != DRIVE_NO_ROOT_DIR)
        QSKIP("drive D: is there: run-wine-checks runs this once more without it");
    const QString local = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA")) +
                          QStringLiteral("/subclock/config.ini");
    QFile::remove(local);
    {
        RegistryMainWindow w;
        MainWindow& form = *w.window;
        QCOMPARE(form.scheduleSession().dataFilePath(), local);
        const QStringList errors = w.addSlotAt1900();
        QVERIFY2(errors.isEmpty(), qPrintable(w.prompter.texts().join(QStringLiteral(" / "))));
    }
    const QByteArray saved = readAll(local);
    QVERIFY2(saved.contains("qvrkb1=19:00:00"), saved.constData());
    RegistryMainWindow again;
    QCOMPARE(again.window->scheduleSession().dataFilePath(), local);
    QCOMPARE(again.window->scheduleSession().table().SlotCount, 1);
    QCOMPARE(registryType(QStringLiteral("qvrszwj")), DWORD(0));
}

void WinCheckPaths::serialPort_data()
{
    QTest::addColumn<int>("number");
    QTest::newRow("Com7") << 7;
    QTest::newRow("Com16, two digits") << 16;
}

void WinCheckPaths::serialPort()
{
    QFETCH(int, number);
    RegistryMainWindow w;
    MainWindow& form = *w.window;
    // The tick that shows the time at start-up, before any click, as the program's event loop
    // runs it; its frame goes nowhere, since nothing is open yet.
    QCoreApplication::processEvents();
    Control<QComboBox>(form, "ComboBox1")->setCurrentIndex(number - 1);
    QCOMPARE(Control<QComboBox>(form, "ComboBox1")->currentText(), QStringLiteral("Com%1").arg(number));
    w.prompter.clear();
    w.prompter.strict = true;
    w.prompter.expectInformation(ExpectedText::kSerialOpened);
    Control<QPushButton>(form, "BitBtn17")->click();
    QVERIFY(w.prompter.verifyDone());
    QCOMPARE(form.channels().state().outputChannel, OutputChannelCode::Serial);
    QCOMPARE(w.registry.readInteger(QStringLiteral("485dkh")), std::optional<qint32>(number));
    QCOMPARE(registryType(QStringLiteral("485dkh")), DWORD(REG_DWORD));

    // Each frame goes out as its decimal text, nothing else.
    const qsizetype before = readAll(kReceived).size();
    const QString text = QStringLiteral("1700164723250017001647232489481700164723004817001647230480");
    ClockFrameBytes raw; // bytes that must not reach the line
    raw.fill(0x55);
    QCOMPARE(FailureText(form.channels().sendClockFrame(raw, text)), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(kReceived).mid(before), text.toLatin1(), kWait);
    QCOMPARE(FailureText(form.channels().sendClockFrame(raw, QStringLiteral("170"))), std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(kReceived).mid(before), (text + QStringLiteral("170")).toLatin1(),
                              kWait);

    // The line as the terminal has it while the port is open (stty, run by run-wine-checks).
    QFile::remove(kSettings);
    QFile request(kSettingsRequest);
    QVERIFY(request.open(QIODevice::WriteOnly));
    request.close();
    QTRY_VERIFY_WITH_TIMEOUT(!readAll(kSettings).isEmpty(), kWait);
    const QByteArray settings = readAll(kSettings);
    QVERIFY(QFile::remove(kSettingsRequest));
    QVERIFY(QFile::remove(kSettings));
    const QList<QByteArray> words = QByteArray(settings).replace(';', ' ').simplified().split(' ');
    QVERIFY2(settings.contains("speed 9600 baud"), settings.constData());
    for (const char* flag : {"cs8", "-parenb", "-cstopb", "-crtscts", "-ixon", "-ixoff"})
        QVERIFY2(words.contains(flag), flag);
}

void WinCheckPaths::moduleWindowWithTheSimulator()
{
    const QString simulator =
        QCoreApplication::applicationDirPath() + QStringLiteral("/subclock-module-sim.exe");
    QVERIFY2(QFile::exists(simulator), qPrintable(simulator));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Wine on a very busy machine now and then fails to make a process at the first try (seen
    // with twice as many busy processes as cores): that is the machine, not the module window,
    // so the simulator gets a few tries to start.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        sim.start(simulator, {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                              QStringLiteral("0"), QStringLiteral("--module"),
                              QStringLiteral("id=02:00:00:00:00:01,name=演播室子钟1,ip=10.0.0.11"),
                              QStringLiteral("--module"),
                              QStringLiteral("id=02:00:00:00:00:02,name=子钟二号,ip=10.0.0.12")});
        if (sim.waitForStarted(kStartWait))
            break;
        qWarning().noquote() << "the simulator did not start, try" << attempt << "of 3:" << sim.errorString();
    }
    QVERIFY2(sim.state() == QProcess::Running, qPrintable(sim.errorString()));
    const auto stop = qScopeGuard([&] {
        sim.kill();
        sim.waitForFinished(kWait);
    });
    // A new Wine process can take many seconds to start on a busy machine: the search begins
    // only once the simulator says it listens, on the port it was given by the system.
    QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() != QProcess::Running, kStartWait);
    const QString ready = QString::fromUtf8(sim.readLine()).trimmed();
    const auto listening =
        QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$")).match(ready);
    QVERIFY2(listening.hasMatch(), qPrintable(QStringLiteral("the simulator said: ") + ready));
    const quint16 port = listening.captured(1).toUShort();

    ScriptedPrompter prompter;
    prompter.strict = false;
    FakeTimerFactory timers;
    ModuleWindowServices services;
    services.prompter = &prompter;
    services.timers = &timers;
    services.socket.localPort = 0;
    services.socket.broadcastAddress = QHostAddress::LocalHost;
    services.socket.destinationPort = port;
    ModuleWindow form(services);
    ModuleSession& session = form.session();
    const StringGrid* grid = Control<StringGrid>(form, "StringGrid1");
    QLineEdit* nameEdit = Control<QLineEdit>(form, "Edit1");
    const QLabel* status = Control<QLabel>(form, "Label9");
    const auto click = [&](const char* button) { Control<QPushButton>(form, button)->click(); };
    FakeTimer* tick = timers.created.value(0);
    QVERIFY(tick);

    // The first request is sent at once and the simulator listens already: both answers come
    // before the search's next tick, which only the test fires.
    click("Button1");
    QTRY_VERIFY_WITH_TIMEOUT(session.moduleCount() == 2, kWait);
    QCOMPARE(grid->cell(0, 1), QStringLiteral("演播室子钟1"));
    QCOMPARE(grid->cell(1, 1), QStringLiteral("10.0.0.11"));
    QCOMPARE(grid->cell(0, 2), QStringLiteral("子钟二号"));
    while (session.operation() != ModuleOperation::Idle)
        tick->fire();

    // Write a new Chinese name into the second module; its answer fills the row.
    session.selectModule(2); // as a click on the row does
    QCOMPARE(nameEdit->text(), QStringLiteral("子钟二号"));
    nameEdit->setText(QStringLiteral("新的子钟名"));
    prompter.answerConfirm(true);
    click("Button2");
    QCOMPARE(session.operation(), ModuleOperation::Writing);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), ExpectedText::kModuleWritten, kWait);
    QCOMPARE(grid->cell(0, 2), QStringLiteral("新的子钟名"));
    QCOMPARE(session.records().record(2).shownNameBytes().left(10),
             QByteArray::fromHex("d0c2b5c4d7d3d6d3c3fb"));

    // A new search shows the name the module now holds; a reset brings back its first one.
    click("Button1");
    QTRY_VERIFY_WITH_TIMEOUT(session.moduleCount() == 2 && grid->cell(0, 2) == QStringLiteral("新的子钟名"),
                             kWait);
    while (session.operation() != ModuleOperation::Idle)
        tick->fire();
    session.selectModule(2);
    prompter.answerConfirm(true);
    click("Button3");
    QCOMPARE(session.operation(), ModuleOperation::Resetting);
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), ExpectedText::kModuleReset, kWait);
    QCOMPARE(grid->cell(0, 2), QStringLiteral("子钟二号"));
}

void WinCheckPaths::calibrationOnlyThroughTheSeam()
{
    ScriptedSntpServer server;
    server.setScript({{ScriptedSntpServer::Reply{2'000'000}}, {ScriptedSntpServer::Reply{2'500'000}}});
    RegistryMainWindow w;
    MainWindow& form = *w.window;
    const QDateTime before = w.clock.now();
    Control<QLineEdit>(form, "Edit5")->setText(QStringLiteral("127.0.0.1"));
    Control<QLineEdit>(form, "Edit4")->setText(QString::number(server.port()));
    Control<QPushButton>(form, "Button4")->click();
    QCOMPARE(w.clock.setRequests.size(), 1);
    QCOMPARE(before.msecsTo(w.clock.setRequests.first()), 2500);
    QCOMPARE(registryType(QStringLiteral("ntpip")), DWORD(REG_SZ));
    QCOMPARE(registryType(QStringLiteral("ntpdkh")), DWORD(REG_SZ));
    QCOMPARE(w.registry.readString(QStringLiteral("ntpdkh")),
             std::optional<QString>(Control<QLineEdit>(form, "Edit4")->text()));
}

void WinCheckPaths::theSystemClockCannotBeSet()
{
    // Only where the right to set the clock is gone may the real call be tried.
    const auto effective = holdsSysTime("CapEff");
    const auto permitted = holdsSysTime("CapPrm");
    QVERIFY2(effective && permitted, "cannot read the capabilities through Z:/proc/self/status");
    QVERIFY2(!*effective && !*permitted, "CAP_SYS_TIME is held: run the checks under setpriv");
    SystemClock clock;
    const QDateTime now = clock.now();
    const ClockSetResult refused = clock.setSystemTime(now.addSecs(3600));
    QVERIFY(!refused);
    // Refused for want of the right (ERROR_PRIVILEGE_NOT_HELD), with the system's own text.
    QVERIFY2(refused.noRight, qPrintable(refused.systemText));
    QVERIFY(!refused.systemText.isEmpty());
    qInfo().noquote() << "the system refused:" << refused.systemText;
    QVERIFY(qAbs(clock.now().msecsTo(now)) < 600000);
}

void WinCheckPaths::calibrationSaysTheClockWasNotSet()
{
    // 立即校时 on the machine's own clock, Yes to the large error: the box says why the clock
    // stayed. As above, only where the right to set the clock is gone.
    const auto effective = holdsSysTime("CapEff");
    const auto permitted = holdsSysTime("CapPrm");
    QVERIFY2(effective && permitted, "cannot read the capabilities through Z:/proc/self/status");
    QVERIFY2(!*effective && !*permitted, "CAP_SYS_TIME is held: run the checks under setpriv");
    ScriptedSntpServer server;
    server.setReplies({ScriptedSntpServer::Reply{20'000'000}});
    SystemClock machine;
    MainWindowFixture w;
    w.localClock = &machine;
    w.start();
    MainWindow& form = *w.window;
    Control<QLineEdit>(form, "Edit5")->setText(QStringLiteral("127.0.0.1"));
    Control<QLineEdit>(form, "Edit4")->setText(QString::number(server.port()));
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    w.prompter.answerConfirm(true, ExpectedText::kAskLargeCorrection).expectError();
    Control<QPushButton>(form, "Button4")->click();
    QVERIFY(w.prompter.verifyDone());
    const QString shown = w.prompter.texts(ScriptedPrompter::Kind::Error).value(0);
    qInfo().noquote() << "the box:" << shown;
    const QString reason = ExpectedText::kClockNotSetNoRight + "（";
    QVERIFY2(shown.startsWith(reason) && shown.endsWith(QStringLiteral("）")) &&
                 shown.size() > reason.size() + 1,
             qPrintable(shown));
    QCOMPARE(server.requestCount(), 2);
    QVERIFY(qAbs(QDateTime::currentMSecsSinceEpoch() - before) < 15000);
}

QTEST_MAIN(WinCheckPaths)
#include "wincheck_paths.moc"
