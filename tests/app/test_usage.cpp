// The three programs' command lines follow one style, and their manual pages say what --help
// says: the same help and version options (Qt's), a usage error of one line plus where the help
// is, on stderr, with exit code 2, and every option of --help in the manual page.
#include "programpath.h"

#include "subclock_version.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Run = ProgramRun;

Run runProgram(const QString& program, const QStringList& arguments)
{
    static QTemporaryDir runtime;
    return RunProgram(program, arguments, {{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
}

// The options --help lists: "-h, --help", "--port <port>" -> "-h", "--help", "--port".
QStringList optionsOf(const QString& help)
{
    QStringList names;
    static const QRegularExpression line(QStringLiteral("^  (-[^ ].*?)(?:  |$)"));
    static const QRegularExpression name(QStringLiteral("(--?[A-Za-z?][A-Za-z0-9-]*)"));
    for (const QString& l : help.split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        for (const QString& part : m.captured(1).split(QStringLiteral(", "))) {
            const QRegularExpressionMatch n = name.match(part);
            if (n.hasMatch())
                names << n.captured(1);
        }
    }
    return names;
}

const char* const kPrograms[] = {"subclock", "subclock-wallclock", "subclock-module-sim"};

} // namespace

class TestUsage : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersion_data();
    void helpAndVersion();
    void usageErrors_data();
    void usageErrors();
    void manualPage_data();
    void manualPage();
};

void TestUsage::helpAndVersion_data()
{
    QTest::addColumn<QString>("program");
    for (const char* p : kPrograms)
        QTest::newRow(p) << QString::fromLatin1(p);
}

// Qt's own options, the same on all three: the help's first line, the version line.
void TestUsage::helpAndVersion()
{
    QFETCH(QString, program);
    // Qt names the program as it was started (here by its path), subclock by its name.
    const QRegularExpression usage(
        QStringLiteral("^Usage: (.*[/\\\\])?%1(\\.exe)? \\[options\\]$").arg(program));
    for (const char* help : {"-h", "--help", "--help-all"}) {
        const Run r = runProgram(program, {QString::fromLatin1(help)});
        QVERIFY2(r.exitCode == 0,
                 qPrintable(QString("%1: exit %2, %3").arg(help).arg(r.exitCode).arg(r.err)));
        QVERIFY2(usage.match(r.out.section('\n', 0, 0)).hasMatch(), qPrintable(r.out.section('\n', 0, 0)));
        const QStringList options = optionsOf(r.out);
        for (const char* own : {"-h", "--help", "--help-all", "-v", "--version"})
            QVERIFY2(options.contains(QLatin1String(own)), qPrintable(QString("%1 lacks %2").arg(help, own)));
    }
    for (const char* version : {"-v", "--version"}) {
        const Run r = runProgram(program, {QString::fromLatin1(version)});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, program + QStringLiteral(" " SUBCLOCK_VERSION "\n"));
    }
}

void TestUsage::usageErrors_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    for (const char* p : kPrograms) {
        const QString program = QString::fromLatin1(p);
        QTest::addRow("%s: unknown option", p)
            << program << QStringList{"--no-such-option"} << "Unknown option 'no-such-option'.";
        QTest::addRow("%s: an argument", p)
            << program << QStringList{"stray"} << "Unexpected argument 'stray'.";
        QTest::addRow("%s: a missing value", p)
            << program << QStringList{program == "subclock" ? "--primary" : "--port"}
            << (program == "subclock" ? "Missing value after '--primary'." : "Missing value after '--port'.");
    }
    QTest::newRow("subclock: a bad value")
        << "subclock" << QStringList{"--headless", "--calibrate-every", "0"}
        << "--calibrate-every takes a whole number of minutes from 1 to 10080, "
           "not '0'.";
    QTest::newRow("subclock-wallclock: a bad value")
        << "subclock-wallclock" << QStringList{"--port", "70000"} << "--port needs a number 0..65535";
    QTest::newRow("subclock-module-sim: a bad value")
        << "subclock-module-sim" << QStringList{"--delay-ms", "soon"} << "bad --delay-ms: soon";
}

// One line saying what is wrong, then where the help is; nothing on stdout; exit code 2.
void TestUsage::usageErrors()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    const Run r = runProgram(program, arguments);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.out, QString());
    QCOMPARE(r.err, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, line));
}

void TestUsage::manualPage_data()
{
    helpAndVersion_data();
}

// The page help2man made from --help at build time names every option --help names.
void TestUsage::manualPage()
{
    QFETCH(QString, program);
    QFile page(QStringLiteral(SUBCLOCK_MAN_DIR "/%1.1").arg(program));
    if (!page.open(QIODevice::ReadOnly))
        QSKIP("no manual pages in this build (help2man is not installed)");
    // troff writes a minus as \- and may set option names in bold or italics
    QString text = QString::fromUtf8(page.readAll());
    text.remove(QRegularExpression(QStringLiteral("\\\\f[BIRP]")))
        .replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QVERIFY(text.contains(QStringLiteral(".TH %1 \"1\"").arg(program.toUpper())));
    QVERIFY2(text.contains(QStringLiteral(" " SUBCLOCK_VERSION)), "the page does not carry the version");
    const Run help = runProgram(program, {QStringLiteral("--help")});
    const QStringList options = optionsOf(help.out);
    QVERIFY(options.size() >= 5);
    for (const QString& option : options)
        QVERIFY2(text.contains(option), qPrintable(QString("%1.1 does not name %2").arg(program, option)));
    for (const char* section : {".SH \"EXIT STATUS\"", ".SH \"SEE ALSO\""})
        QVERIFY2(text.contains(QLatin1String(section)), section);
}

QTEST_GUILESS_MAIN(TestUsage)
#include "test_usage.moc"
