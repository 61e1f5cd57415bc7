#pragma once

// The default data file the program should use now: on Windows "D:/config.ini" where the PC has
// a drive D:, without one config.ini in %LOCALAPPDATA%\subclock; elsewhere
// $XDG_DATA_HOME/subclock/config.ini.
#include <QDir>
#include <QString>

inline bool NoDriveD()
{
#ifdef Q_OS_WIN
    return !QDir(QStringLiteral("D:/")).exists();
#else
    return false;
#endif
}

inline QString DefaultDataFile()
{
#ifdef Q_OS_WIN
    if (NoDriveD())
        return QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA")) +
               QStringLiteral("/subclock/config.ini");
    return QStringLiteral("D:/config.ini");
#else
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/subclock/config.ini");
#endif
}
