// The schedule editing session: loading and saving the data file, choosing another one and
// keeping its path in the settings, picking a row, the row menu, the add/modify mode and its
// checks, with the boxes and what the window is told, in the order they come.
#include "defaultdatafile.h"
#include "expectedtexts.h"
#include "fakes.h"
#include "schedule/schedulesession.h"
#include "scriptedprompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

namespace {

// Another section of the data file that every save must keep as it is.
const QByteArray kOtherSection = "[display]\r\nBrightness = 7 \r\n; operator's note\r\n\r\n";

// The schedule's section of a data file; slots as "start|duration|end".
QByteArray section(const QStringList& list, const QByteArray& eol = "\r\n")
{
    // Builds the section's bytes: header, count, then three keys per slot, numbered from 1. The
    // tests compare whole files byte for byte, so key order and line ends count. An empty list
    // gives just the header and "qvrzs=0". The tests pass "\n" as eol for files that the session
    // itself created, since those do not get the "\r\n" that existing files keep.
    QByteArray out = "[qvr2024]" + eol + "qvrzs=" + QByteArray::number(list.size()) + eol;
    for (int n = 1; n <= list.size(); ++n) {
        // value() gives an empty string for a field that is not there, so a short slot text yields
        // empty keys and not an index failure.
        const QStringList f = list[n - 1].split('|');
        const QByteArray k = QByteArray::number(n);
        out += "qvrkb" + k + "=" + f.value(0).toUtf8() + eol;
        out += "qvrsc" + k + "=" + f.value(1).toUtf8() + eol;
        out += "qvrjs" + k + "=" + f.value(2).toUtf8() + eol;
    }
    return out;
}

// In start order, with the last slot running past midnight. The end texts carry no leading zero in
// the hour (9:00:00, 0:30:00) while the starts do (08:00:00). That is the form the session
// computes, and since the tests compare texts and not times, an expected end must be written the
// same way.
const QStringList kThree{"08:00:00|01:00:00|9:00:00", "12:00:00|01:00:00|13:00:00",
                         "23:30:00|01:00:00|0:30:00"};
const QStringList kNewDefault{"19:00:00|00:30:00|19:30:00"}; // the edits' design-time texts

// n slots a minute long: the first 20 minutes of each hour from midnight on.
QStringList minuteSlots(int n)
{
    // Slot i starts at hour i / 20, minute i % 20, so i = 319 gives 15:19:00 to 15:20:00.
    // Neighbours touch but do not overlap, the end minute is at most 20 and needs no carry into
    // the hour, and the list is already sorted. Up to n = 480 the hours stay within one day (479 /
    // 20 = 23).
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("%1:%2:00|00:01:00|%3:%4:00")
                   .arg(i / 20, 2, 10, QChar('0'))
                   .arg(i % 20, 2, 10, QChar('0'))
                   .arg(i / 20)
                   .arg(i % 20 + 1, 2, 10, QChar('0'));
    return out;
}

QByteArray readFile(const QString& path)
{
    // Opened without text translation, so "\r\n" and "\n" stay distinct in the comparisons. A file
    // that cannot be opened gives a marker text instead of empty bytes, so a missing file does not
    // pass for an empty one.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

bool writeFile(const QString& path, const QByteArray& content)
{
    // Opening for writing only truncates the file, so old content does not survive behind a
    // shorter new one. The file is closed when f goes out of scope, before the caller goes on to
    // load it.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QStringList rowTexts(const QList<ScheduleGridRow>& rows)
{
    // The same "start|duration|end" form as tableRows() and section() use, so one expected list
    // can be checked against the grid, the table and the file.
    QStringList out;
    for (const ScheduleGridRow& r : rows)
        out << r.start + '|' + r.duration + '|' + r.end;
    return out;
}

QStringList tableRows(const ScheduleTable& t)
{
    // The table's arrays are used from index 1 to SlotCount. Texts left behind above SlotCount
    // would not show here, which is why deleteAll() looks at the arrays directly.
    QStringList out;
    for (int n = 1; n <= t.SlotCount; ++n)
        out << t.SlotStart[n] + '|' + t.SlotDuration[n] + '|' + t.SlotEnd[n];
    return out;
}

// A session on a data file in a folder of its own. It keeps what the window would show (the
// grid, the button's caption, the edits) and the story: every box ("I:", "E:", "F:") and every
// signal, in the order they came.
struct Session {
    // The order of the members matters: the session is built with references to the settings and
    // the prompter, so both must be declared before it, to be constructed earlier and destroyed
    // later.
    QTemporaryDir dir;
    MemorySettingsStore settings;
    ScriptedPrompter prompter;
    ScheduleSession session{settings, prompter};
    QStringList grid{"||"}; // the grid as the window builds it: one blank row before any load
    QString caption = ExpectedText::kAddCaption;
    QString startEdit = QStringLiteral("19:00:00");
    QString durationEdit = QStringLiteral("00:30:00");

    // The signals are connected here, before a test can call the session, so even the first load
    // or restore is recorded. The lambdas hold this, so a Session must stay where it was built and
    // not be copied or moved.
    Session()
    {
        prompter.strict = false;
        QObject::connect(&session, &ScheduleSession::rowsChanged, [this](const QList<ScheduleGridRow>& rows) {
            grid = rowTexts(rows);
            event(QStringLiteral("grid %1").arg(rows.size()));
        });
        QObject::connect(&session, &ScheduleSession::modeChanged, [this](ScheduleSession::Mode mode) {
            caption = ScheduleSession::caption(mode);
            event("caption " + caption);
        });
        // Fills the edits as a window would. add() then overwrites them, so the texts offered for
        // modifying are checked through the "edits" entry of the story.
        QObject::connect(&session, &ScheduleSession::slotToModify,
                         [this](const QString& s, const QString& d) {
                             startEdit = s;
                             durationEdit = d;
                             event("edits " + s + ' ' + d);
                         });
        QObject::connect(&session, &ScheduleSession::dataFilePathChanged,
                         [this](const QString& path) { event("path " + path); });
        QObject::connect(&session, &ScheduleSession::rowMenuRequested, [this](int row, int column) {
            event(QStringLiteral("menu %1,%2").arg(row).arg(column));
        });
    }
    // Only composes a name inside the temporary folder; nothing is created, so tests can use it
    // for files that must not exist yet.
    QString path(const QString& name = QStringLiteral("config.ini")) const { return dir.filePath(name); }

    // The session started as the program starts it, on a data file with this content (none
    // when null); the story so far is forgotten.
    void start(const QByteArray& content, const QString& dataFile = {})
    {
        const QString p = dataFile.isEmpty() ? path() : dataFile;
        if (!content.isNull())
            QVERIFY(writeFile(p, content));
        // The path goes in by way of the stored setting, so restoreSettings() and load() run in
        // the order they need: the path first, then the file it names.
        settings.seed(QStringLiteral("qvrszwj"), p);
        session.restoreSettings();
        session.load();
        // Called for its side effect: it drops the path signal, the grid and any boxes of the
        // start. The recorded settings calls are cleared next, so a test sees just what its own
        // actions caused.
        story();
        settings.calls.clear();
    }
    void add(const QString& start, const QString& duration)
    {
        // Stands for typing into both edits and pressing the add button. The session's mode
        // decides what the same call does: it adds a slot, or replaces the one that modifyRow()
        // took up.
        startEdit = start;
        durationEdit = duration;
        session.addOrModify(startEdit, durationEdit);
    }
    // The right button is what selects a row; other buttons leave the selection alone. The press
    // also puts "menu row,1" into the story, which tests must expect or discard.
    void pick(int row) { session.gridPressed(Qt::RightButton, row, 1); }

    // The boxes and signals since the last call, in order, and forgets them.
    QStringList story()
    {
        using K = ScriptedPrompter::Kind;
        // Merges two lists, the prompter's boxes and the recorded signals. Each signal carries the
        // number of boxes shown before it. With a menu signal at 0, one box, then edits and
        // caption at 1, the result is menu, box, edits, caption.
        QStringList out;
        int event = 0;
        // Runs one step past the last box, with <= and not <, so that signals that came after the
        // last box are picked up too; the break below then ends that extra pass before a box that
        // does not exist is read.
        for (int box = 0; box <= prompter.shown.size(); ++box) {
            while (event < m_events.size() && m_events[event].first == box)
                out << m_events[event++].second;
            if (box == prompter.shown.size())
                break;
            const auto& s = prompter.shown[box];
            out << (s.kind == K::Error      ? "E:"
                    : s.kind == K::OpenFile ? "F:"
                    : s.kind == K::Confirm  ? "C:"
                                            : "I:") +
                       s.text;
        }
        // Both lists are emptied together because the numbers in m_events count the entries of
        // shown. Emptying just one would put later signals at the wrong place among the boxes.
        prompter.shown.clear();
        m_events.clear();
        return out;
    }

private:
    // The box count is converted to int explicitly, since brace initialisation does not accept the
    // narrowing from Qt's wider size type.
    void event(const QString& text) { m_events.append({int(prompter.shown.size()), text}); }
    QList<std::pair<int, QString>> m_events; // with the number of boxes shown before it
};

} // namespace

// Runs the session without a window. A test with a _data partner runs once for each row of that
// table. Each test builds its own Session, so no file, setting or recorded story carries over to
// the next one. The checks read story(), which also forgets, so each comparison covers only what
// happened since the one before.
class TestScheduleSession : public QObject {
    Q_OBJECT
private slots:
    void restoreSettings_data();
    void restoreSettings();
    void load_data();
    void load();
    void loadMoreThanTheTableHolds();
    void gridPressed_data();
    void gridPressed();
    void add_data();
    void add();
    void tableFull();
    void modify_data();
    void modify();
    void refusedModificationThenAdds();
    void modifiedSlotDeletedMeanwhile();
    void deleteOne();
    void deleteAll();
    void blankRowOfAnEmptySchedule_data();
    void blankRowOfAnEmptySchedule();
    void chooseNewFile();
    void chooseTheFileInUse();
    void cancelReloadsCurrentFile();
    void unwritableFile_data();
    void unwritableFile();
    void defaultFileInThePerUserDataFolder();
    void unreadableFileIsNotOverwritten();
    void badTextStopsTheCheck();
    void badTextStopsTheSort();
    void tableWhileABoxIsOpen_data();
    void tableWhileABoxIsOpen();
};

void TestScheduleSession::restoreSettings_data()
{
    // The calls column lists the exact settings traffic and the story column what the window
    // hears. A path equal to the default gives neither a write nor a path signal; any other stored
    // path here gives both.
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<bool>("failWrites");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("story");

    const QString name = QStringLiteral("qvrszwj");
    const QString other = QStringLiteral("/srv/晚间节目.ini");
    // "<default>": the default data file (DefaultDataFile())
    QTest::newRow("nothing stored") << QVariant() << false << "<default>" << QStringList{"exists " + name}
                                    << QStringList{};
    // as the window was designed, and as older versions stored it everywhere; on a Windows PC
    // without a drive D: kept as it is, though no longer the default, so the path is shown (and
    // stored again, as a restored path that differs from the default is)
    if (NoDriveD())
        QTest::newRow("the design's default path, no drive D:")
            << QVariant("D:/config.ini") << false << "D:/config.ini"
            << QStringList{"exists " + name, "readString " + name, "writeString " + name + " D:/config.ini"}
            << QStringList{"path D:/config.ini"};
    else
        QTest::newRow("the design's default path")
            << QVariant("D:/config.ini") << false << "<default>"
            << QStringList{"exists " + name, "readString " + name} << QStringList{};
    // The path has characters outside ASCII, so it also checks that they come through unchanged.
    // The file need not exist, since restoring does not open it.
    QTest::newRow("another path, stored again")
        << QVariant(other) << false << other
        << QStringList{"exists " + name, "readString " + name, "writeString " + name + ' ' + other}
        << QStringList{"path " + other};
    // The key exists, so it is read, but a value that is not a string counts as no path: the
    // default is used and the stored integer is not overwritten.
    QTest::newRow("an integer reads as absent")
        << QVariant(7) << false << "<default>" << QStringList{"exists " + name, "readString " + name}
        << QStringList{};
    // The path signal comes before the error box, so the window already shows the path in use
    // while the box is open.
    QTest::newRow("store fails: one box, the path is still used")
        << QVariant(other) << true << other
        << QStringList{"exists " + name, "readString " + name, "writeString " + name + ' ' + other}
        << QStringList{"path " + other, "E:" + ExpectedText::kSettingsNotSaved};
}

void TestScheduleSession::restoreSettings()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, failWrites);
    QFETCH(QString, path);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, story);

    Session s;
    // Three cases: a string is seeded as text, any other valid value as an integer, and an invalid
    // QVariant seeds nothing, so that the key does not exist at all.
    if (stored.typeId() == QMetaType::QString)
        s.settings.seed(QStringLiteral("qvrszwj"), stored.toString());
    else if (stored.isValid())
        s.settings.seed(QStringLiteral("qvrszwj"), stored.toInt());
    s.settings.failWrites = failWrites;
    s.settings.calls.clear();

    s.session.restoreSettings();
    QCOMPARE(s.settings.calls, calls);
    QCOMPARE(s.story(), story);
    // The placeholder is resolved only here, by asking DefaultDataFile(), because the default
    // depends on the machine the test runs on.
    QCOMPARE(s.session.dataFilePath(), path == QLatin1String("<default>") ? DefaultDataFile() : path);
    QCOMPARE(s.session.table().SlotCount, 0); // restoring loads nothing
}

void TestScheduleSession::load_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<QStringList>("grid");

    // The count is read with its prefix understood, so "0x3" loads three slots just as "3" does.
    QByteArray hexCount = section(kThree);
    hexCount.replace("qvrzs=3", "qvrzs=0x3");
    QTest::newRow("three slots, the count in hex") << hexCount << QStringList{"grid 3"} << kThree;
    QTest::newRow("other sections around")
        << kOtherSection + section(kThree) + kOtherSection << QStringList{"grid 3"} << kThree;
    const QStringList blank{"I:" + ExpectedText::kNoSlots, "grid 1"}; // the box first, then the blank row
    QTest::newRow("no file") << QByteArray() << blank << QStringList{"||"};
    QTest::newRow("no section") << kOtherSection << blank << QStringList{"||"};
    QTest::newRow("count zero") << section({}) << blank << QStringList{"||"};
    // The key of slot 1 is there, but a count below zero means no slots, so it is not read.
    QTest::newRow("negative count") << QByteArray("[qvr2024]\nqvrzs=-4\nqvrkb1=19:00:00\n") << blank
                                    << QStringList{"||"};
    // The length is given because the data begins with a zero byte; without it the QByteArray
    // would end there and the row would test an empty file.
    QTest::newRow("binary junk") << QByteArray("\x00\xff[\x01=\n\x7f]]==\r\r\n", 14) << blank
                                 << QStringList{"||"};
}

void TestScheduleSession::load()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, story);
    QFETCH(QStringList, grid);
    Session s;
    if (!content.isNull())
        QVERIFY(writeFile(s.path(), content));
    // Setting the path only announces it. The file is read by the separate load() that follows,
    // and the story is checked between the two to show that.
    s.session.setDataFilePath(s.path());
    QCOMPARE(s.story(), QStringList{"path " + s.path()});
    s.session.load();
    QCOMPARE(s.story(), story);
    QCOMPARE(s.grid, grid);
    // The blank row exists in the grid alone. The table behind it has no slots, so a grid of "||"
    // is compared with an empty list.
    QCOMPARE(tableRows(s.session.table()), grid == QStringList{"||"} ? QStringList{} : grid);
    if (!content.isNull())
        QCOMPARE(readFile(s.path()), content); // loading writes nothing
    QCOMPARE(s.caption, ExpectedText::kAddCaption);
}

void TestScheduleSession::loadMoreThanTheTableHolds()
{
    const QStringList many = minuteSlots(400);
    Session s;
    // Three slots are loaded first, so the second load must replace a filled table and not just
    // fill an empty one.
    s.start(section(kThree));
    QVERIFY(writeFile(s.path(), section(many)));
    s.session.load();
    // The grid is filled before the box tells of the slots left out.
    QCOMPARE(s.story(), (QStringList{"grid 320", "I:" + ExpectedText::kDataFileTruncated.arg(400)}));
    // The first 320 slots in file order are kept and the other 80 dropped. The box gives the
    // number the file claims, 400, and not the number loaded.
    QCOMPARE(tableRows(s.session.table()), many.mid(0, 320));
    QCOMPARE(s.grid, many.mid(0, 320));
}

void TestScheduleSession::gridPressed_data()
{
    // Rows count from 1, with 0 for the header, while columns count from 0 to 2. A press outside
    // the cells arrives as -1 and must leave both selectedRow and editRow as they were.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("row"); // -1: below the last row
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("picked"); // selectedRow and editRow after it; 0: untouched

    QTest::newRow("first row") << int(Qt::RightButton) << 1 << 0 << 1;
    QTest::newRow("last row, last column") << int(Qt::RightButton) << 3 << 2 << 3;
    QTest::newRow("header") << int(Qt::RightButton) << 0 << 1 << 0;
    QTest::newRow("below the last row") << int(Qt::RightButton) << -1 << 1 << 0;
    QTest::newRow("right of the last column") << int(Qt::RightButton) << 2 << -1 << 0;
    QTest::newRow("left button") << int(Qt::LeftButton) << 2 << 1 << 0;
    QTest::newRow("middle button") << int(Qt::MiddleButton) << 2 << 1 << 0;
}

void TestScheduleSession::gridPressed()
{
    QFETCH(int, button);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, picked);
    Session s;
    s.start(section(kThree));

    s.session.gridPressed(Qt::MouseButton(button), row, column);
    QCOMPARE(s.session.selectedRow(), picked);
    QCOMPARE(s.session.editRow(), picked);
    QCOMPARE(s.story(),
             picked ? QStringList{QStringLiteral("menu %1,%2").arg(row).arg(column)} : QStringList{});
    QCOMPARE(s.caption, ExpectedText::kAddCaption); // picking a row changes no mode
    QCOMPARE(tableRows(s.session.table()), kThree);
}

void TestScheduleSession::add_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<QStringList>("after"); // the table, the grid and the file

    // The one slot already there covers 19:00:00 to 19:30:00; the rows below place the new slot
    // against it. In the refused rows the story has no grid entry, and table, grid and file stay
    // as they were.
    const QStringList one{"19:00:00|00:30:00|19:30:00"};
    // Written back as typed; the new slot becomes row 1.
    QTest::newRow("accepted, sorted first")
        << "07:05:00"
        << "00:30:00" << QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 2"}
        << QStringList{"07:05:00|00:30:00|7:35:00", one[0]};
    // 23:50:00 plus 20 minutes ends at 0:10:00 on the next day. Sorting goes by start, so the slot
    // comes last in spite of its early end.
    QTest::newRow("accepted across midnight")
        << "23:50:00"
        << "00:20:00" << QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 2"}
        << QStringList{one[0], "23:50:00|00:20:00|0:10:00"};
    QTest::newRow("overlapping") << "19:15:00"
                                 << "00:05:00" << QStringList{"I:" + ExpectedText::kSlotOverlaps} << one;
    // The end of a slot does not belong to it: a start at exactly 19:30:00 is free. The next row
    // is the opposite edge, where 18:30:00 plus 00:30:01 ends at 19:00:01, one second inside, and
    // is refused.
    QTest::newRow("starting where the other ends")
        << "19:30:00"
        << "00:05:00" << QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 2"}
        << QStringList{one[0], "19:30:00|00:05:00|19:35:00"};
    QTest::newRow("ending one second into the other")
        << "18:30:00"
        << "00:30:01" << QStringList{"I:" + ExpectedText::kSlotOverlaps} << one;
    QTest::newRow("no start") << ""
                              << "00:30:00" << QStringList{"I:" + ExpectedText::kSlotInvalid} << one;
    QTest::newRow("the empty mask") << "::"
                                    << "00:30:00" << QStringList{"I:" + ExpectedText::kSlotInvalid} << one;
}

void TestScheduleSession::add()
{
    QFETCH(QString, start);
    QFETCH(QString, duration);
    QFETCH(QStringList, story);
    QFETCH(QStringList, after);
    Session s;
    // The foreign section goes in front so that the file comparison below also shows it unchanged,
    // odd spaces and comment line included.
    s.start(kOtherSection + section({"19:00:00|00:30:00|19:30:00"}));

    s.add(start, duration);
    QCOMPARE(s.story(), story);
    QCOMPARE(tableRows(s.session.table()), after);
    QCOMPARE(s.grid, after);
    QCOMPARE(readFile(s.path()), kOtherSection + section(after));
    QCOMPARE(s.caption, ExpectedText::kAddCaption);
}

void TestScheduleSession::tableFull()
{
    const QStringList full = minuteSlots(320);
    Session s;
    const QByteArray content = section(full);
    s.start(content);
    // 20:00:00 is clear of all 320 slots, the last of which ends at 15:20:00, so the refusal can
    // only come from the table being full and not from an overlap.
    s.add(QStringLiteral("20:00:00"), QStringLiteral("00:30:00"));
    QCOMPARE(s.story(), QStringList{"I:" + ExpectedText::kScheduleFull});
    QCOMPARE(tableRows(s.session.table()), full);
    QCOMPARE(readFile(s.path()), content);

    // A full table can still be modified.
    s.pick(320);
    // Replacing a slot needs no free place, so the limit must not be applied in modify mode. Slot
    // 320 moves from 15:19:00 to 20:00:00, still the latest start, and so keeps its row after the
    // sort.
    s.session.modifyRow();
    s.add(QStringLiteral("20:00:00"), QStringLiteral("00:30:00"));
    QCOMPARE(s.story(),
             (QStringList{"menu 320,1", "I:" + ExpectedText::kConfirmModifySlot, "edits 15:19:00 00:01:00",
                          "caption " + ExpectedText::kModifyCaption, "I:" + ExpectedText::kSlotAccepted,
                          "grid 320", "caption " + ExpectedText::kAddCaption}));
    QCOMPARE(s.session.table().SlotStart[320], QString("20:00:00"));
}

void TestScheduleSession::modify_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("after");

    // The last story entry where the session leaves modify mode. It comes after the grid on
    // success and right after the box on refusal; the row that stays in modify mode has no such
    // entry.
    const QString back = "caption " + ExpectedText::kAddCaption;
    QTest::newRow("accepted") << 2 << "14:00:00"
                              << "01:00:00" << QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 3", back}
                              << ExpectedText::kAddCaption
                              << QStringList{kThree[0], "14:00:00|01:00:00|15:00:00", kThree[2]};
    // 12:30:00 to 13:30:00 overlaps only 12:00:00 to 13:00:00, the slot being replaced, so the
    // check has to leave that row out.
    QTest::newRow("accepted, overlapping only its own old time")
        << 2 << "12:30:00"
        << "01:00:00" << QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 3", back}
        << ExpectedText::kAddCaption << QStringList{kThree[0], "12:30:00|01:00:00|13:30:00", kThree[2]};
    QTest::newRow("accepted and sorted")
        << 3 << "10:00:00"
        << "01:00:00" << QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 3", back}
        << ExpectedText::kAddCaption << QStringList{kThree[0], "10:00:00|01:00:00|11:00:00", kThree[1]};
    // 22:30:00 plus three hours ends at 1:30:00. Only one slot may run across midnight, but here
    // that one is the slot being replaced, so the new one is allowed.
    QTest::newRow("the slot across midnight moved")
        << 3 << "22:30:00"
        << "03:00:00" << QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 3", back}
        << ExpectedText::kAddCaption << QStringList{kThree[0], kThree[1], "22:30:00|03:00:00|1:30:00"};
    // 08:30:00 to 9:30:00 runs into slot 1, which ends at 9:00:00. The refusal also ends modify
    // mode, so the next press of the button adds a slot.
    QTest::newRow("overlapping: back to adding")
        << 2 << "08:30:00"
        << "01:00:00" << QStringList{"I:" + ExpectedText::kSlotOverlaps, back} << ExpectedText::kAddCaption
        << kThree;
    QTest::newRow("invalid: back to adding")
        << 2 << ""
        << "01:00:00" << QStringList{"I:" + ExpectedText::kSlotInvalid, back} << ExpectedText::kAddCaption
        << kThree;
    // 22:00:00 plus three hours crosses midnight while slot 3 already does. Unlike the overlapping
    // and invalid cases, this refusal sends no caption, so the next press still modifies slot 2.
    QTest::newRow("second across midnight: stays in modify mode")
        << 2 << "22:00:00"
        << "03:00:00" << QStringList{"I:" + ExpectedText::kSecondAcrossMidnight}
        << ExpectedText::kModifyCaption << kThree;
}

void TestScheduleSession::modify()
{
    QFETCH(int, row);
    QFETCH(QString, start);
    QFETCH(QString, duration);
    QFETCH(QStringList, story);
    QFETCH(QString, caption);
    QFETCH(QStringList, after);

    Session s;
    s.start(kOtherSection + section(kThree));
    s.pick(row);
    s.session.modifyRow();
    // The box first, then the edits, then the caption.
    const QString slot = kThree[row - 1];
    QCOMPARE(s.story(),
             (QStringList{QStringLiteral("menu %1,1").arg(row), "I:" + ExpectedText::kConfirmModifySlot,
                          "edits " + slot.section('|', 0, 0) + ' ' + slot.section('|', 1, 1),
                          "caption " + ExpectedText::kModifyCaption}));
    QCOMPARE(s.session.mode(), ScheduleSession::Mode::Modify);
    QCOMPARE(tableRows(s.session.table()), kThree); // nothing changes before the add button

    s.add(start, duration);
    QCOMPARE(s.story(), story);
    QCOMPARE(s.caption, caption);
    QCOMPARE(tableRows(s.session.table()), after);
    QCOMPARE(s.grid, after);
    QCOMPARE(readFile(s.path()), kOtherSection + section(after));
}

void TestScheduleSession::refusedModificationThenAdds()
{
    Session s;
    s.start(section(kThree));
    s.pick(2);
    s.session.modifyRow();
    // Refused because 08:30:00 lies inside slot 1. What matters for the next step is the side
    // effect, the return to add mode.
    s.add(QStringLiteral("08:30:00"), QStringLiteral("01:00:00"));
    QCOMPARE(s.caption, ExpectedText::kAddCaption);
    s.story();

    s.add(QStringLiteral("14:00:00"), QStringLiteral("01:00:00")); // now an addition: slot 2 stays
    QCOMPARE(s.story(), (QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 4"}));
    // Slot 2 is still there and the new slot stands between it and the one at 23:30:00, giving
    // four slots. Had modify mode remained, there would be three.
    const QStringList four{kThree[0], kThree[1], "14:00:00|01:00:00|15:00:00", kThree[2]};
    QCOMPARE(tableRows(s.session.table()), four);
    QCOMPARE(readFile(s.path()), section(four));
}

void TestScheduleSession::modifiedSlotDeletedMeanwhile()
{
    Session s;
    s.start(section(kThree));
    // Row 3 is the last one, so after its deletion the row taken up for modifying lies beyond the
    // two slots left. The session has to notice this at the add button and not write past the end
    // or add the slot instead.
    s.pick(3);
    s.session.modifyRow();
    s.pick(3);
    s.session.deleteRow(); // the mode stays, but slot 3 is gone
    QCOMPARE(s.caption, ExpectedText::kModifyCaption);
    s.story();
    // Read after the deletion was saved, so the comparison at the end shows that the refused
    // modification wrote nothing. The time tried, 20:00:00, is free, so no overlap could explain
    // the refusal.
    const QByteArray file = readFile(s.path());

    s.add(QStringLiteral("20:00:00"), QStringLiteral("00:30:00"));
    QCOMPARE(s.story(),
             (QStringList{"I:" + ExpectedText::kModifiedSlotGone, "caption " + ExpectedText::kAddCaption}));
    QCOMPARE(tableRows(s.session.table()), kThree.mid(0, 2));
    QCOMPARE(readFile(s.path()), file);
}

void TestScheduleSession::deleteOne()
{
    Session s;
    s.start(kOtherSection + section(kThree));
    s.pick(1);
    s.session.modifyRow(); // deleting does not leave modify mode
    s.story();

    s.pick(2);
    s.session.deleteRow();
    // Confirmed before the table changes.
    QCOMPARE(s.story(), (QStringList{"menu 2,1", "I:" + ExpectedText::kConfirmDeleteSlot, "grid 2"}));
    const QStringList two{kThree[0], kThree[2]};
    QCOMPARE(tableRows(s.session.table()), two);
    QCOMPARE(s.grid, two);
    QCOMPARE(readFile(s.path()), kOtherSection + section(two));
    QCOMPARE(s.caption, ExpectedText::kModifyCaption);

    // Empties the schedule row by row from the end: row 2 of two, then row 1 of one.
    s.pick(2);
    s.session.deleteRow();
    s.pick(1);
    s.session.deleteRow();
    QCOMPARE(s.session.table().SlotCount, 0);
    // Deleting the last slot leaves a grid without rows, whereas loading an empty file gives one
    // blank row; deleteAll() checks both, one after the other.
    QCOMPARE(s.grid, QStringList{}); // the header only
    QCOMPARE(readFile(s.path()), kOtherSection + section({}));

    // The row picked last is gone: nothing left to delete.
    s.story();
    // The selection still says row 1 while the table has no slots. The row is checked against the
    // table first, so the message comes without a confirmation box.
    s.session.deleteRow();
    QCOMPARE(s.story(), QStringList{"I:" + ExpectedText::kNoSlotInRow});
}

void TestScheduleSession::deleteAll()
{
    Session s;
    // Here the schedule's section comes first in the file. The save puts it behind the other
    // sections, which is why the file expected below has them the other way round.
    s.start(section(kThree) + kOtherSection);
    s.pick(2);
    s.session.deleteAll();
    QCOMPARE(s.story(), (QStringList{"menu 2,1", "I:" + ExpectedText::kConfirmDeleteSlot, "grid 0"}));
    QCOMPARE(s.session.table().SlotCount, 0);
    // The texts must be emptied too, not just the count set to 0; tableRows() would not show what
    // is left above the count.
    QVERIFY(s.session.table().SlotStart[1].isEmpty() && s.session.table().SlotEnd[3].isEmpty());
    QCOMPARE(readFile(s.path()), kOtherSection + section({}));
    QCOMPARE(s.caption, ExpectedText::kAddCaption);

    // Loaded again, the emptied file shows the message and a blank row.
    s.prompter.answerOpenFile(std::nullopt);
    s.session.chooseDataFile();
    QCOMPARE(s.story(), (QStringList{"F:", "I:" + ExpectedText::kNoSlots, "grid 1"}));
    QCOMPARE(s.grid, QStringList{"||"});
}

void TestScheduleSession::blankRowOfAnEmptySchedule_data()
{
    QTest::addColumn<bool>("modify"); // the menu's modify item; else its delete item
    QTest::newRow("modify this entry") << true;
    QTest::newRow("delete this entry") << false;
}

void TestScheduleSession::blankRowOfAnEmptySchedule()
{
    QFETCH(bool, modify);
    Session s;
    // Null content means that no file is written at all, so the load gives the blank row and any
    // file found later was made by the session.
    s.start(QByteArray());
    s.pick(1);
    QCOMPARE(s.session.selectedRow(), 1);
    if (modify)
        s.session.modifyRow();
    else
        s.session.deleteRow();
    // The blank row can be picked and gets its menu, but there is no slot behind it: no
    // confirmation is asked, no mode changes and no file is created.
    QCOMPARE(s.story(), (QStringList{"menu 1,1", "I:" + ExpectedText::kNoSlotInRow}));
    QCOMPARE(s.session.table().SlotCount, 0);
    QCOMPARE(s.caption, ExpectedText::kAddCaption);
    QVERIFY(!QFile::exists(s.path()));

    // The empty schedule is still good for adding.
    s.add(QStringLiteral("19:00:00"), QStringLiteral("00:30:00"));
    QCOMPARE(s.story(), (QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 1"}));
    QCOMPARE(readFile(s.path()), section(kNewDefault, "\n"));
}

void TestScheduleSession::chooseNewFile()
{
    Session s;
    s.start(section(kThree));

    // A name that does not exist yet; given relative, it is made absolute.
    const QString fresh = s.path("evening.ini");
    // The current folder belongs to the whole process. It is put back right after the choice and
    // before the first comparison, because a failing QCOMPARE leaves the function and would keep
    // later tests in a deleted folder.
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(s.dir.path()));
    s.prompter.answerOpenFile(QStringLiteral("evening.ini"));
    s.session.chooseDataFile();
    QDir::setCurrent(cwd);
    QCOMPARE(s.prompter.lastOpenFilter, QString(".ini|*.ini"));
    QCOMPARE(s.session.dataFilePath(), fresh);
    QCOMPARE(s.settings.calls, QStringList{"writeString qvrszwj " + fresh});
    // The path is shown and stored before the new file is loaded.
    QCOMPARE(s.story(), (QStringList{"F:", "path " + fresh, "I:" + ExpectedText::kNoSlots, "grid 1"}));
    QCOMPARE(s.session.table().SlotCount, 0);
    // Choosing a name only points the session at it; the file comes into being with the first
    // save.
    QVERIFY(!QFile::exists(fresh));

    s.add(QStringLiteral("19:00:00"), QStringLiteral("00:30:00")); // the first slot creates the file
    QCOMPARE(s.story(), (QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 1"}));
    QCOMPARE(readFile(fresh), section(kNewDefault, "\n"));
    QCOMPARE(readFile(s.path()), section(kThree)); // the old file is left alone
    QVERIFY(s.prompter.verifyDone());
}

void TestScheduleSession::chooseTheFileInUse()
{
    Session s;
    s.start(section(kThree));
    s.prompter.answerOpenFile(s.path());
    s.session.chooseDataFile();
    // Neither a settings write nor a path signal, yet the file is still loaded, as the "grid 3"
    // entry shows.
    QCOMPARE(s.settings.calls, QStringList{}); // the same path is not stored again
    QCOMPARE(s.story(), (QStringList{"F:", "grid 3"}));
}

void TestScheduleSession::cancelReloadsCurrentFile()
{
    Session s;
    s.start(section(kThree));
    // The file is changed behind the session's back. Without this, a cancelled dialog that reloads
    // could not be told from one that does nothing: three rows become one.
    QVERIFY(writeFile(s.path(), section({"06:00:00|00:10:00|6:10:00"})));
    s.prompter.answerOpenFile(std::nullopt);
    s.session.chooseDataFile();
    QCOMPARE(s.session.dataFilePath(), s.path());
    QCOMPARE(s.settings.calls, QStringList{});
    QCOMPARE(s.story(), (QStringList{"F:", "grid 1"}));
    QCOMPARE(s.grid, QStringList{"06:00:00|00:10:00|6:10:00"});
    QVERIFY(s.prompter.verifyDone());
}

void TestScheduleSession::unwritableFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder does not exist") << "missing folder";
    QTest::newRow("a folder in the file's place") << "folder";
}

void TestScheduleSession::unwritableFile()
{
    QFETCH(QString, kind);
    Session s;
    // With the folders above it missing, the file simply counts as absent, so loading reports no
    // slots and no error. The trouble only shows when saving.
    QString p = s.path("no/such/folder/config.ini");
    QStringList startStory{"I:" + ExpectedText::kNoSlots, "grid 1"};
    if (kind == "folder") {
        p = s.path("taken.ini");
        // Makes a folder under the data file's name, which cannot be read as a file, so the error
        // box comes before the message about no slots. The inner folder lets the end of the test
        // tell that a failed save did not replace or remove it.
        QVERIFY(QDir().mkpath(p + "/inside"));
        startStory.prepend("E:" + ExpectedText::kDataFileUnreadable.arg(p));
    }
    // The steps of start() are written out because start() throws the story away, and here the
    // boxes of the first load are part of what is checked.
    s.settings.seed(QStringLiteral("qvrszwj"), p);
    s.session.restoreSettings();
    s.session.load();
    QCOMPARE(s.story(), QStringList{"path " + p} + startStory);

    s.add(QStringLiteral("19:00:00"), QStringLiteral("00:30:00"));
    QCOMPARE(s.story(),
             (QStringList{"I:" + ExpectedText::kSlotAccepted, "E:" + ExpectedText::kUnableToWrite + p}));
    QCOMPARE(tableRows(s.session.table()), kNewDefault); // the change is kept in memory
    QCOMPARE(s.grid, QStringList{"||"});                 // but the grid is not rebuilt
    if (kind == "folder")
        QVERIFY(QFileInfo(p + "/inside").isDir());

    s.session.deleteAll();
    QCOMPARE(s.story(),
             (QStringList{"I:" + ExpectedText::kConfirmDeleteSlot, "E:" + ExpectedText::kUnableToWrite + p}));
    QCOMPARE(s.session.table().SlotCount, 0);
    // save() reports the failure by its return value and by a box, and each further attempt shows
    // the box again.
    QVERIFY(!s.session.save());
    QCOMPARE(s.story(), QStringList{"E:" + ExpectedText::kUnableToWrite + p});
}

void TestScheduleSession::defaultFileInThePerUserDataFolder()
{
#ifdef Q_OS_WIN
    QSKIP("on Windows the default stays D:/config.ini (tests/windows checks it)");
#else
    QTemporaryDir home;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // Restores the variable however the function is left, including the early return of a failing
    // QCOMPARE, so later tests do not get a default path inside a deleted folder.
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", saved); });
    // Must be set before a session asks for its default path. Both blocks below share this folder,
    // so the second one finds the file that the first one saved.
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    const QString expected = home.filePath("data/subclock/config.ini");

    {
        // A fresh installation: nothing stored, no folder yet; the first save makes both.
        Session s;
        s.session.restoreSettings();
        s.session.load();
        QCOMPARE(s.session.dataFilePath(), expected);
        QCOMPARE(s.story(), (QStringList{"I:" + ExpectedText::kNoSlots, "grid 1"}));
        QVERIFY(!QFileInfo::exists(home.filePath("data/subclock")));
        s.add(QStringLiteral("19:00:00"), QStringLiteral("00:30:00"));
        QCOMPARE(s.story(), (QStringList{"I:" + ExpectedText::kSlotAccepted, "grid 1"}));
        // Carriage returns are removed before comparing, so this check covers the content and
        // leaves the line ends open.
        QVERIFY(readFile(expected).replace("\r", "") == section(kNewDefault, "\n"));
        QVERIFY(!s.settings.readString(QStringLiteral("qvrszwj"))); // nothing changed the path
    }
    {
        // "D:/config.ini", as an older version stored it, names the same file.
        Session s;
        s.settings.seed(QStringLiteral("qvrszwj"), QStringLiteral("D:/config.ini"));
        s.session.restoreSettings();
        s.session.load();
        QCOMPARE(s.session.dataFilePath(), expected);
        // The slot added in the first block is read back, which shows that the stored design path
        // led to the same file and not merely to the same name.
        QCOMPARE(tableRows(s.session.table()), kNewDefault);
    }
#endif
}

void TestScheduleSession::unreadableFileIsNotOverwritten()
{
    Session s;
    // The session loads while there is no file, so its table is empty. The file that appears
    // afterwards has three slots and a foreign section, which a save from this table would lose.
    s.start(QByteArray());
    const QByteArray content = kOtherSection + section(kThree);
    QVERIFY(writeFile(s.path(), content));
    QFile file(s.path());
    // Writable but not readable: the save could open it for writing, but it cannot read the other
    // sections it has to keep, so it must give up.
    QVERIFY(file.setPermissions(QFileDevice::WriteOwner));
    // Some users, such as root, can read a file whatever its permissions say, and then the case
    // cannot be set up. The permissions are put back before skipping.
    if (file.open(QIODevice::ReadOnly)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QSKIP("this user can read any file");
    }
    s.add(QStringLiteral("19:00:00"), QStringLiteral("00:30:00"));
    QCOMPARE(s.story(), (QStringList{"I:" + ExpectedText::kSlotAccepted,
                                     "E:" + ExpectedText::kUnableToWrite + s.path()}));
    // Reading has to be allowed again first, or readFile() would return its marker instead of the
    // content.
    QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(readFile(s.path()), content);
}

void TestScheduleSession::badTextStopsTheCheck()
{
    // A hand-edited file with a slot that is no time.
    const QStringList list{"08:00:00|01:00:00|9:00:00", "8点|01:00:00|9点"};
    Session s;
    s.start(section(list));
    const QByteArray before = readFile(s.path());
    // The time itself is free, but the overlap check reaches slot 2, whose start cannot be read as
    // a time. The error names that text, and table and file stay as they were.
    s.add(QStringLiteral("10:00:00"), QStringLiteral("01:00:00"));
    QCOMPARE(s.story(), QStringList{"E:" + ExpectedText::kInvalidTime.arg("8点")});
    QCOMPARE(tableRows(s.session.table()), list);
    QCOMPARE(readFile(s.path()), before);

    // Modifying the broken slot itself repairs it.
    s.pick(2);
    // The check leaves out the slot being modified, so the unreadable text is not met this time.
    // It is offered in the edits just as the file has it.
    s.session.modifyRow();
    s.add(QStringLiteral("10:00:00"), QStringLiteral("01:00:00"));
    QCOMPARE(s.story(),
             (QStringList{"menu 2,1", "I:" + ExpectedText::kConfirmModifySlot, "edits 8点 01:00:00",
                          "caption " + ExpectedText::kModifyCaption, "I:" + ExpectedText::kSlotAccepted,
                          "grid 2", "caption " + ExpectedText::kAddCaption}));
    const QStringList repaired{list[0], "10:00:00|01:00:00|11:00:00"};
    QCOMPARE(tableRows(s.session.table()), repaired);
    QCOMPARE(readFile(s.path()), section(repaired));
}

void TestScheduleSession::badTextStopsTheSort()
{
    // The check of a slot across midnight only looks at the first and last slots, so the
    // broken middle one is first met by the sort.
    const QStringList list{"08:00:00|01:00:00|9:00:00", "bad|01:00:00|x", "20:00:00|01:00:00|21:00:00"};
    Session s;
    s.start(section(list));
    const QByteArray before = readFile(s.path());
    // 22:00:00 plus nine hours ends at 7:00:00, after the last slot's 21:00:00 and before the
    // first slot's 08:00:00, so the check accepts it. The accepted box is therefore already shown
    // when the sort fails.
    s.add(QStringLiteral("22:00:00"), QStringLiteral("09:00:00"));
    QCOMPARE(s.story(),
             (QStringList{"I:" + ExpectedText::kSlotAccepted, "E:" + ExpectedText::kInvalidTime.arg("bad")}));
    QCOMPARE(s.session.table().SlotCount, 4); // the table keeps the new slot
    QCOMPARE(s.session.table().SlotStart[4], QString("22:00:00"));
    QCOMPARE(s.grid, list);               // neither shown
    QCOMPARE(readFile(s.path()), before); // nor saved
}

// A box lets the event loop run the countdown under it: it must see a whole table, the old one
// until the box is answered.
void TestScheduleSession::tableWhileABoxIsOpen_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("tables"); // the table's rows under each box, "/"-joined

    const QString three = kThree.join('/');
    QTest::newRow("add") << "add" << QStringList{three};
    // Two boxes, the confirmation and the acceptance, and the old rows must still be there under
    // both: the slot is replaced only after the second one is answered.
    QTest::newRow("modify") << "modify" << QStringList{three, three};
    QTest::newRow("delete this entry") << "delete" << QStringList{three};
    QTest::newRow("delete every entry") << "delete all" << QStringList{three};
    // The error about the file comes before it is read; the empty schedule is said after.
    QTest::newRow("load a folder") << "load folder" << QStringList{three, QString()};
}

void TestScheduleSession::tableWhileABoxIsOpen()
{
    QFETCH(QString, action);
    QFETCH(QStringList, tables);
    Session s;
    s.start(section(kThree));
    QStringList seen;
    // Runs while a box is open and reads the table straight from the session, as the countdown
    // would. It is set after start(), so the boxes of the first load are not counted.
    s.prompter.whileOpen = [&](ScriptedPrompter::Kind, const QString&) {
        seen << tableRows(s.session.table()).join('/');
    };
    if (action == "add") {
        s.add(QStringLiteral("14:00:00"), QStringLiteral("00:10:00"));
    } else if (action == "modify") {
        s.pick(2);
        s.session.modifyRow();
        s.add(QStringLiteral("14:00:00"), QStringLiteral("00:10:00"));
    } else if (action == "delete") {
        s.pick(2);
        s.session.deleteRow();
    } else if (action == "delete all") {
        s.session.deleteAll();
    } else {
        // A folder in the file's place gives two boxes: under the error the old three slots are
        // still in the table, under the message about no slots it is already empty, which joins to
        // an empty text.
        QVERIFY(QDir().mkpath(s.path("folder.ini")));
        s.session.setDataFilePath(s.path("folder.ini"));
        s.session.load();
    }
    QCOMPARE(seen, tables);
    QVERIFY(tableRows(s.session.table()) != kThree); // and each did change it after
}

// Runs with a QCoreApplication only, so no display is needed: the session and its fakes use no
// widgets.
QTEST_GUILESS_MAIN(TestScheduleSession)
#include "test_schedulesession.moc"
