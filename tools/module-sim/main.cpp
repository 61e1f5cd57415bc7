// subclock-module-sim: plays one or several CH9126 clock modules on a UDP port, so that the
// module window can be tried without hardware. Every datagram received or sent is printed on
// one line.
#include "modulesim.h"
#include "platform/usageerror.h"

#include "modules/moduleinput.h"

#include "subclock_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("subclock-module-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SUBCLOCK_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Simulated clock modules. Each --module is one module, given as key=value pairs separated by "
        "commas:\n"
        "  id=MAC (moduleAddress), mac=MAC, name=TEXT (at most 64 bytes in GBK), ip=A.B.C.D,\n"
        "  mask=A.B.C.D, gateway=A.B.C.D, protocol=1..4|TCP_Server|TCP_Client|UDP_Server|UDP_Client,\n"
        "  dest=A.B.C.D, dport=0..65535, lport=0..65535\n"
        "Without --module one module with default values is played."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption moduleOpt(QStringLiteral("module"), QStringLiteral("A simulated module."),
                                       QStringLiteral("description"));
    const QCommandLineOption bindOpt(QStringLiteral("bind"),
                                     QStringLiteral("Address to listen on (default 0.0.0.0)."),
                                     QStringLiteral("address"), QStringLiteral("0.0.0.0"));
    const QCommandLineOption portOpt(QStringLiteral("port"),
                                     QStringLiteral("UDP port to listen on (default 50000, 0: any)."),
                                     QStringLiteral("port"), QStringLiteral("50000"));
    const QCommandLineOption silentOpt(QStringLiteral("silent"),
                                       QStringLiteral("Ignore the requests: no change, no answer."));
    const QCommandLineOption delayOpt(QStringLiteral("delay-ms"),
                                      QStringLiteral("Answer this many milliseconds late."),
                                      QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption wrongOpt(
        QStringLiteral("wrong-address"),
        QStringLiteral("Answer with this moduleAddress instead of the module's own."), QStringLiteral("mac"));
    const QCommandLineOption ignoreWritesOpt(QStringLiteral("ignore-writes"),
                                             QStringLiteral("Answer a write with the record unchanged."));
    const QCommandLineOption onOpt(
        QStringLiteral("misbehave-on"),
        QStringLiteral("Requests that --silent, --delay-ms and --wrong-address apply to: "
                       "a comma list of search, write, reset (default all)."),
        QStringLiteral("list"), QStringLiteral("search,write,reset"));
    parser.addOptions({moduleOpt, bindOpt, portOpt, silentOpt, delayOpt, wrongOpt, ignoreWritesOpt, onOpt});

    // A usage error: one line saying what is wrong and where the help is, on stderr; exit 2.
    auto die = [&](const QString& why) {
        err << Usage::errorText(QCoreApplication::applicationName(), why);
        err.flush();
        return Usage::kExitCode;
    };
    if (!parser.parse(app.arguments()))
        return die(parser.errorText());
    // --help, --help-all and --version, as Qt prints them (each ends the program with 0).
    parser.process(app.arguments());
    if (!parser.positionalArguments().isEmpty())
        return die(
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().constFirst()));

    QList<SimulatedModule> modules;
    QStringList options = parser.values(moduleOpt);
    if (options.isEmpty())
        options << QString();
    for (int i = 0; i < options.size(); ++i) {
        QString why;
        const auto m = ParseModuleOption(options[i], i, &why);
        if (!m)
            return die(why);
        modules << *m;
    }

    SimulatorFaults faults;
    faults.silent = parser.isSet(silentOpt);
    faults.ignoreWrites = parser.isSet(ignoreWritesOpt);
    bool ok = false;
    faults.delayMs = parser.value(delayOpt).toInt(&ok);
    if (!ok || faults.delayMs < 0)
        return die(QStringLiteral("bad --delay-ms: ") + parser.value(delayOpt));
    if (parser.isSet(wrongOpt)) {
        faults.wrongAddress = ParseMacText(parser.value(wrongOpt));
        if (!faults.wrongAddress)
            return die(QStringLiteral("bad --wrong-address: ") + parser.value(wrongOpt));
    }
    faults.affects.clear();
    for (const QString& what : parser.value(onOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (what == QLatin1String("search"))
            faults.affects << ModuleCommand::Search;
        else if (what == QLatin1String("write"))
            faults.affects << ModuleCommand::WriteParameters;
        else if (what == QLatin1String("reset"))
            faults.affects << ModuleCommand::FactoryReset;
        else
            return die(QStringLiteral("bad --misbehave-on item: ") + what);
    }

    const QHostAddress address(parser.value(bindOpt));
    if (address.isNull())
        return die(QStringLiteral("bad --bind address: ") + parser.value(bindOpt));
    const auto port = ParsePortText(parser.value(portOpt));
    if (!port)
        return die(QStringLiteral("bad --port: ") + parser.value(portOpt));

    ModuleSimulator sim(modules);
    sim.faults = faults;
    QObject::connect(&sim, &ModuleSimulator::logLine, &app,
                     [&out](const QString& line) { out << line << Qt::endl; });
    if (const auto why = sim.listen(address, *port)) {
        err << "subclock-module-sim: "
            << QStringLiteral("cannot listen on %1:%2: %3").arg(address.toString()).arg(*port).arg(*why)
            << Qt::endl;
        return 1;
    }
    out << "listening on " << address.toString() << ":" << sim.port() << Qt::endl;
    for (const SimulatedModule& m : sim.modules())
        out << "module " << DescribePacket(m.record) << Qt::endl;
    return app.exec();
}
