// The one core of both shapes: the controllers, their wiring, the start-up and the standby role.
#include "app/program.h"

#include "app/entrydefaults.h"
#include "app/sntplookup.h"
#include "channels/channelcontroller.h"
#include "channels/serialnames.h"
#include "clock/countdownoutput.h"
#include "clock/countdownticker.h"
#include "platform/intervaltimer.h"
#include "platform/logcategories.h"
#include "platform/settingsstore.h"
#include "schedule/schedulesession.h"
#include "standby/standbyrole.h"
#include "timesync/calibrationrun.h"

#include "subclock_version.h"

#include <QDir>

Program::Program(const ProgramServices& services, QObject* parent) : QObject(parent), m_services(services)
{
    SettingsStore& settings = *services.settings;
    Prompter& prompter = *services.prompter;
    m_schedule = new ScheduleSession(settings, prompter, this);
    m_channels =
        new ChannelController(settings, prompter, services.resolver, services.timers, services.clock, this);
    // The entries as the window's boxes start; a restored setting replaces them as it replaces
    // the box's text there.
    m_channels->setTargetListText(EntryDefaults::targetList());
    m_channels->setClockPortText(EntryDefaults::clockPort());
    m_channels->setProtocolText(EntryDefaults::protocol());
    m_channels->setSerialPortText(SerialPortEntry(EntryDefaults::kSerialPortIndex + 1));

    // Its frames go out on whichever channel is open. The countdown's two timers are made
    // before the calibration's.
    m_countdown = new CountdownOutput(*services.clock, &m_schedule->table(), m_channels, prompter, this);
    m_ticker = new CountdownTicker(*m_countdown, *services.timers, this);
    m_calibration = new CalibrationRun(settings, prompter, *services.clock, *services.timers, this);
    // The server's name is looked up off this thread, which sends the frames.
    m_sntpLookup = std::make_unique<SntpServerLookup>(services.sntpResolver);
    m_calibration->setServerLookup(m_sntpLookup.get());
    m_calibration->setServerText(EntryDefaults::sntpServer());
    m_calibration->setPortText(EntryDefaults::sntpPort());
    m_calibration->setIntervalText(EntryDefaults::calibrationMinutes());
    connect(m_calibration, &CalibrationRun::serverRestored, m_calibration, &CalibrationRun::setServerText);
    connect(m_calibration, &CalibrationRun::portRestored, m_calibration, &CalibrationRun::setPortText);

    connectTicks();
}

Program::~Program()
{
    // The role works on the channel controller: it goes first.
    delete m_standby;
}

void Program::connectTicks()
{
    // A schedule shown anew or edited, a channel opened or closed (a lamp that changed), the
    // clock checked. A setting of the machine's clock also wakes the aligned timers by itself
    // where the system tells of it.
    connect(m_schedule, &ScheduleSession::tableChanged, m_ticker, &CountdownTicker::runNow);
    connect(m_channels, &ChannelController::lampsChanged, m_ticker, &CountdownTicker::runNow);
    connect(m_calibration, &CalibrationRun::clockChecked, m_ticker, &CountdownTicker::runNow);
}

void Program::startUp()
{
    // The operator's entries, in the order they have always been read: the data file (stored
    // again at once when it is not the default one), the SNTP server and port, the clocks'
    // addresses and port, then the protocol and the serial port.
    m_schedule->restoreSettings();
    m_calibration->restoreSettings();
    m_channels->restoreAddressEntries();
    m_channels->restoreChannelChoices();

    // The schedule of the data file, then the ticks; automatic calibration is off.
    m_schedule->load();
    m_ticker->start();
    m_calibration->stopTimer();
}

Result<> Program::startStandby(const StandbyOptions& options)
{
    m_standby = new StandbyRole(*m_channels, *m_services.settings, *m_services.clock, *m_services.timers,
                                &m_schedule->table(), options, this);
    return m_standby->start();
}

void Program::stopDisplay()
{
    m_ticker->displayTimer()->stop();
}

namespace {

// Why the data file is not the design's D:/config.ini though none is stored.
QString dataFileNote(const ScheduleSession& schedule)
{
    if (schedule.dataFilePath() == ScheduleSession::defaultDataFile() &&
        ScheduleSession::defaultMovedForWantOfDriveD())
        return QStringLiteral(" (this PC has no drive D:, so the per-user data folder)");
    return QString();
}

} // namespace

void LogStart(const QString& shape, const SettingsStore& settings, const ScheduleSession& schedule,
              const QString& logPath)
{
    qCInfo(lcApp).noquote()
        << QStringLiteral("start: subclock %1 (%2); settings %3; data file %4; %5 slots; log %6")
               .arg(QStringLiteral(SUBCLOCK_VERSION), shape, QDir::toNativeSeparators(settings.location()),
                    QDir::toNativeSeparators(schedule.dataFilePath()) + dataFileNote(schedule))
               .arg(schedule.table().SlotCount)
               .arg(logPath.isEmpty() ? QStringLiteral("none") : QDir::toNativeSeparators(logPath));
}
