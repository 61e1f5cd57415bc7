#pragma once

// A pseudo-terminal pair standing in for a serial line: the program under test opens the
// slave's name as its port, the test reads what arrives on the master.
#include <QByteArray>
#include <QString>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

struct PseudoTerminal {
    int master = -1;
    int slave = -1; // held open so the line stays up while the port is closed and reopened
    QString slaveName;
    QByteArray received;

    PseudoTerminal()
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        slaveName = QString::fromLocal8Bit(name);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~PseudoTerminal()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return master >= 0; }
    // The far end of the line goes away (an adapter pulled out).
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // Everything that has arrived so far; never waits.
    const QByteArray& read()
    {
        char buf[512];
        for (;;) {
            const ssize_t n = master >= 0 ? ::read(master, buf, sizeof buf) : -1;
            if (n <= 0)
                break;
            received.append(buf, n);
        }
        return received;
    }
    termios line() const
    {
        termios t{};
        ::tcgetattr(slave, &t);
        return t;
    }
};
