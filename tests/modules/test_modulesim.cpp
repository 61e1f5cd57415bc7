// The simulated clock module: its module options, its answers, and the program itself on loopback.
#include "modules/moduleinput.h"
#include "modulesim.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

namespace {
// Milliseconds. An upper bound for one wait on a datagram, on output or on the process ending;
// each wait returns as soon as its condition holds, so a passing run does not spend it.
constexpr int kWait = 10000;
// For the simulator program to start and say that it listens: a new Wine process on a busy
// machine can take far longer than the answers do.
constexpr int kStartWait = 120000;

// The folder comes from the environment of the test run. Without SUBCLOCK_BIN_DIR the path becomes
// "/subclock-module-sim", so the tests that start the program need the variable set.
QString simProgram()
{
    return qEnvironmentVariable("SUBCLOCK_BIN_DIR") + QStringLiteral("/subclock-module-sim");
}

ModuleParameters parameters(const char* name, Ipv4Bytes ip)
{
    ModuleParameters p;
    p.name = name;
    p.ipAddress = ip;
    p.subnetMask = {255, 255, 255, 0};
    p.gateway = {ip[0], ip[1], ip[2], 1};
    p.protocol = ModuleProtocol::UdpClient;
    p.destinationIp = {ip[0], ip[1], ip[2], 2};
    p.destinationPort = 1234;
    p.localPort = 4321;
    return p;
}
} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The option, answer and fault tests call the simulator's functions
// directly in this process; the last two start the built program. Every test builds its own
// modules or process, so none depends on what another left behind.
class TestModuleSim : public QObject {
    Q_OBJECT
private slots:
    void moduleOptions_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("described"); // a part of DescribePacket of the record
        QTest::newRow("defaults") << "" << true << "module 02:00:00:00:00:01 name \"SIM_MODULE1\"";
        // The MAC is given with dashes and described with colons, and the protocol is given by
        // name and described by its number, so this row also pins the conversion between the two
        // forms.
        QTest::newRow("all keys") << "id=0A:0B:0C:0D:0E:0F,mac=11-22-33-44-55-66,name=钟,ip=10.0.0.5,mask="
                                     "255.0.0.0,gateway=10.0.0.1,"
                                     "protocol=UDP_Server,dest=10.0.0.9,dport=7000,lport=7001"
                                  << true
                                  << "module 0A:0B:0C:0D:0E:0F name \"钟\" mac 11:22:33:44:55:66 ip 10.0.0.5 "
                                     "mask 255.0.0.0 gateway "
                                     "10.0.0.1 protocol 3 dest 10.0.0.9:7000 local port 7001";
        QTest::newRow("protocol as a number") << "protocol=4" << true << "protocol 4";
        QTest::newRow("protocol 0, below the list") << "protocol=0" << false << "";
        QTest::newRow("protocol 7, above the list") << "protocol=7" << false << "";
        // 32 characters of two bytes fill the field; one more is refused, not cut.
        QTest::newRow("name filling the field")
            << "name=" + QString(32, QChar(0x949F)) << true << "name \"钟钟";
        // The single-byte A brings the name to 1 + 32 * 2 = 65 bytes, one more than the 64 that
        // the row above fills.
        QTest::newRow("name one byte too long") << "name=A" + QString(32, QChar(0x949F)) << false << "";
        QTest::newRow("bad mac") << "mac=11:22:33" << false << "";
        // 256 is one more than a byte of the address can hold.
        QTest::newRow("bad address") << "ip=10.0.0.256" << false << "";
        QTest::newRow("bad port") << "lport=70000" << false << "";
        QTest::newRow("unknown key") << "colour=red" << false << "";
        QTest::newRow("no value") << "name" << false << "";
    }
    void moduleOptions()
    {
        QFETCH(QString, option);
        QFETCH(bool, valid);
        QFETCH(QString, described);
        QString error;
        // Index 0 supplies the defaults for keys the option leaves out, which is why the empty
        // option gives SIM_MODULE1.
        const auto m = ParseModuleOption(option, 0, &error);
        QCOMPARE(m.has_value(), valid);
        // The record exists only after a successful parse. A refused option must leave a reason in
        // error instead.
        if (m)
            QVERIFY2(DescribePacket(m->record).contains(described), qPrintable(DescribePacket(m->record)));
        else
            QVERIFY(!error.isEmpty());
    }

    void answers()
    {
        // AnswerRequest changes this list, and the steps below build on each other: the reset
        // undoes what the write did, so their order matters.
        QList<SimulatedModule> modules;
        for (int i = 0; i < 3; ++i)
            modules << *ParseModuleOption(QString(), i, nullptr);
        SimulatorFaults faults;

        // A search carries no single target: every module answers once, in list order.
        const auto search = AnswerRequest(modules, BuildSearchRequest().toByteArray(), faults);
        QCOMPARE(search.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(search[i].packet.command(), ModuleCommand::SearchReply);
            QCOMPARE(search[i].packet.moduleAddress(), modules[i].moduleAddress);
        }

        // a write for module 2 changes module 2 only, and it answers with its new record
        const ModulePacket write = BuildWriteRequest(modules[1].record, parameters("NEW", {10, 1, 2, 3}));
        const auto written = AnswerRequest(modules, write.toByteArray(), faults);
        QCOMPARE(written.size(), 1);
        // The index counts from 0, so 1 is the second module.
        QCOMPARE(written[0].module, 1);
        QCOMPARE(written[0].packet.command(), ModuleCommand::WriteReply);
        QCOMPARE(written[0].packet.shownName(), QStringLiteral("NEW"));
        QCOMPARE(Ipv4Text(written[0].packet.destinationIp()), QStringLiteral("10.1.2.2"));
        QCOMPARE(written[0].packet.localPort(), quint16(4321));
        QCOMPARE(modules[1].record.shownName(), QStringLiteral("NEW"));
        // Whole records are compared, so a write that leaked into any field of the first module
        // would show.
        QCOMPARE(modules[0].record, modules[0].factory);

        // The reset finds its module by address alone. It has to follow the write: before it,
        // record and factory are equal and the check would prove nothing.
        const auto reset =
            AnswerRequest(modules, BuildFactoryResetRequest(modules[1].moduleAddress).toByteArray(), faults);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(reset[0].packet.command(), ModuleCommand::ResetReply);
        QCOMPARE(reset[0].packet.shownName(), QStringLiteral("SIM_MODULE2"));
        QCOMPARE(modules[1].record, modules[1].factory);

        // a request for nobody, and a reply code, are not answered
        QVERIFY(AnswerRequest(modules, BuildFactoryResetRequest({1, 1, 1, 1, 1, 1}).toByteArray(), faults)
                    .isEmpty());
        ModulePacket stray = BuildSearchRequest();
        // Only the command is changed; the rest stays a well-formed search request, so the command
        // alone decides that nobody answers.
        stray.setAt(ModuleField::Command, ModuleCommand::SearchReply);
        QVERIFY(AnswerRequest(modules, stray.toByteArray(), faults).isEmpty());
    }

    void faults()
    {
        QList<SimulatedModule> modules = {*ParseModuleOption(QString(), 0, nullptr)};
        SimulatorFaults f;
        // Faults apply only to the commands listed here. The search is not listed, so its reply
        // keeps the true address although wrongAddress is set.
        f.affects = QSet<quint8>() << ModuleCommand::WriteParameters;
        f.wrongAddress = MacBytes{9, 9, 9, 9, 9, 9};
        const auto search = AnswerRequest(modules, BuildSearchRequest().toByteArray(), f);
        // value(0) gives a default item when the list is empty, so a missing reply fails the
        // comparison instead of stopping the program on a bad index.
        QCOMPARE(search.value(0).packet.moduleAddress(), modules[0].moduleAddress);
        const ModulePacket write = BuildWriteRequest(modules[0].record, parameters("W", {10, 0, 0, 1}));
        const auto wrong = AnswerRequest(modules, write.toByteArray(), f);
        QCOMPARE(wrong.value(0).packet.moduleAddress(), (MacBytes{9, 9, 9, 9, 9, 9}));

        // wrongAddress is still set, but silence wins: no reply at all to a write, while the
        // search is answered as before.
        f.silent = true;
        QVERIFY(AnswerRequest(modules, write.toByteArray(), f).isEmpty());
        QCOMPARE(AnswerRequest(modules, BuildSearchRequest().toByteArray(), f).size(), 1);

        SimulatorFaults keep;
        keep.ignoreWrites = true;
        // Copied at this point because the earlier writes may have changed the record. The module
        // must still answer, but with the old name, and keep every field.
        const ModulePacket before = modules[0].record;
        const auto kept = AnswerRequest(
            modules, BuildWriteRequest(before, parameters("X", {1, 2, 3, 4})).toByteArray(), keep);
        QCOMPARE(kept.value(0).packet.shownName(), before.shownName());
        QCOMPARE(modules[0].record, before);
    }

    // The program as a person runs it: a search, a write and a reset on loopback, the
    // search unanswered on purpose. The replies come in the order of the requests, so the
    // write's answer arriving first shows that the search got none.
    void theProgramAnswersOnLoopback()
    {
        // Port 0 lets the system pick a free port, so parallel runs do not collide; the program's
        // first line tells which one it got.
        QProcess sim;
        sim.setProgram(simProgram());
        sim.setArguments({"--bind", "127.0.0.1", "--port", "0", "--module",
                          "id=02:00:00:00:00:07,name=PROG,ip=10.20.0.7", "--silent", "--misbehave-on",
                          "search"});
        sim.start();
        QVERIFY2(sim.waitForStarted(kStartWait), qPrintable(sim.errorString()));
        // Also ends when the process stops, so a program that fails at once does not hold the test
        // for the full start limit.
        QTRY_VERIFY_WITH_TIMEOUT(sim.canReadLine() || sim.state() != QProcess::Running, kStartWait);
        const QString first = QString::fromUtf8(sim.readLine()).trimmed();
        const auto m =
            QRegularExpression(QStringLiteral("^listening on 127\\.0\\.0\\.1:(\\d+)$")).match(first);
        QVERIFY2(m.hasMatch(), qPrintable(first));
        const quint16 port = m.captured(1).toUShort();

        QUdpSocket window;
        QVERIFY(window.bind(QHostAddress::LocalHost, 0));
        // Takes one datagram per call, in order of arrival. The result of the wait is dropped
        // because the comparisons after each call catch a missing reply.
        auto next = [&] {
            (void)QTest::qWaitFor([&] { return window.hasPendingDatagrams(); }, kWait);
            return ModulePacket::fromDatagram(window.receiveDatagram().data());
        };
        window.writeDatagram(BuildSearchRequest().toByteArray(), QHostAddress::LocalHost, port);
        // The silent search cannot supply the record, so it is rebuilt from the same option text
        // the program was given; the matching id makes the write reach that module.
        const ModulePacket record =
            ParseModuleOption("id=02:00:00:00:00:07,name=PROG,ip=10.20.0.7", 0, nullptr)->record;
        window.writeDatagram(BuildWriteRequest(record, parameters("CHANGED", {10, 20, 0, 8})).toByteArray(),
                             QHostAddress::LocalHost, port);
        const ModulePacket written = next();
        QCOMPARE(written.command(), ModuleCommand::WriteReply);
        QCOMPARE(written.shownName(), QStringLiteral("CHANGED"));
        QCOMPARE(Ipv4Text(written.ipAddress()), QStringLiteral("10.20.0.8"));

        window.writeDatagram(BuildFactoryResetRequest({2, 0, 0, 0, 0, 7}).toByteArray(),
                             QHostAddress::LocalHost, port);
        const ModulePacket reset = next();
        QCOMPARE(reset.command(), ModuleCommand::ResetReply);
        QCOMPARE(reset.shownName(), QStringLiteral("PROG"));
        QCOMPARE(Ipv4Text(reset.ipAddress()), QStringLiteral("10.20.0.7"));

        // one line per datagram: three received, two sent
        QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(sim.peek(1 << 16)).count(QStringLiteral("\nsend ")) == 2,
                                 kWait);
        // The check above only peeked, so all lines after the first are still here. The listening
        // line was already read, so a recv line can open the text, hence the ^ in the pattern.
        const QString out = QString::fromUtf8(sim.readAll());
        QCOMPARE(out.count(QRegularExpression(QStringLiteral("(^|\\n)recv 368 bytes from 127\\.0\\.0\\.1:"))),
                 3);
        sim.kill();
        sim.waitForFinished(kWait);
    }

    // Each row has one mistake. 65536 is one above the highest port, and 50001 is a stray word
    // after a valid --port 0.
    void theProgramRefusesBadOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("bad module") << QStringList{"--module", "ip=1.2.3"};
        QTest::newRow("bad port") << QStringList{"--port", "65536"};
        QTest::newRow("bad misbehave list") << QStringList{"--misbehave-on", "everything"};
        QTest::newRow("bad wrong address") << QStringList{"--wrong-address", "nobody"};
        QTest::newRow("unknown option") << QStringList{"--colour"};
        QTest::newRow("extra argument") << QStringList{"--port", "0", "50001"};
        QTest::newRow("bad delay") << QStringList{"--delay-ms", "-5"};
        QTest::newRow("protocol out of range") << QStringList{"--module", "protocol=7"};
    }
    void theProgramRefusesBadOptions()
    {
        QFETCH(QStringList, arguments);
        QProcess sim;
        sim.start(simProgram(), QStringList{"--bind", "127.0.0.1"} + arguments);
        // The start limit is used because this wait covers both starting and exiting. A program
        // that accepted the bad option and went on listening would fail here.
        QVERIFY(sim.waitForFinished(kStartWait));
        QCOMPARE(sim.exitCode(), 2);
        // what is wrong on one line, then where the help is; nothing on standard output
        const QString err = QString::fromUtf8(sim.readAllStandardError()).remove(QLatin1Char('\r'));
        // Two lines that each end in a newline split into three parts, the last one empty.
        // Carriage returns are removed first so that Windows line ends compare equal.
        const QStringList lines = err.split('\n');
        QVERIFY2(lines.size() == 3 && lines[0].startsWith("subclock-module-sim: ") &&
                     lines[1] == "Try 'subclock-module-sim --help' for more information." &&
                     lines[2].isEmpty(),
                 qPrintable(err));
        QCOMPARE(sim.readAllStandardOutput(), QByteArray());
    }
};

// Supplies main with an application object, which the process, socket and timed waits rely on. The
// moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestModuleSim)
#include "test_modulesim.moc"
