#pragma once

#include "platform/prompter.h"

#include <QHash>
#include <QString>

class LocalClock;

// The rule for a box that something on the LAN raises rather than a click: a frame that cannot
// be sent, a lost serial device, a channel that does not reopen, an automatic calibration, a
// standby's warning. The LAN can raise such a box many times a second, and nobody may be at the
// desk to close it, so a source of them hands them to a gate of its own (one gate, one kind of
// box) in front of the prompter:
//
//   - a box is shown only while no box of this gate is open (a modal box lets the event loop go
//     on, so the LAN would otherwise stack box on box);
//   - the same text at most once per interval (kDefaultIntervalMs, a minute, unless given), or
//     the same sameAs for a text that changes with each event (raise());
//   - any other box becomes a log line (category subclock.app) that says it was not shown: the
//     first one of a text at once, then at most one line per interval for it with the number
//     not shown since the last line; a text shown again after boxes of it were held back says
//     how many were.
//
// The interval is measured on the clock's steady count, so a setting of the PC's clock neither
// holds a box back nor lets a storm through; tests give a FakeClock and move it.
//
//     BoxGate m_lostDevice{prompter, clock, QStringLiteral("serial channel")};
//     m_lostDevice.information(text);   // instead of prompter.information(text)
//
// A gate is itself a Prompter, so a helper that takes a Prompter& raises its boxes through it.
// confirm() and openFile() are passed on unchanged: a question waits for its answer and is
// never raised by the LAN alone. Boxes that answer a click go to the prompter itself, not
// through a gate.
class BoxGate final : public Prompter {
public:
    static constexpr qint64 kDefaultIntervalMs = 60'000;

    // kind: what the log lines call this gate's boxes ("countdown tick", "standby").
    BoxGate(Prompter& shown, const LocalClock& clock, QString kind,
            qint64 sameTextIntervalMs = kDefaultIntervalMs);

    enum class Box { Information, Message, Error };
    // A box whose text changes with each event (a time, a count in it): sameAs names what is
    // the same about it, and the interval applies to that instead of the text.
    void raise(Box box, const QString& text, const QString& sameAs);

    void information(const QString& text) override;
    void message(const QString& text) override;
    void error(const QString& text) override;
    bool confirm(const QString& text) override;
    std::optional<QString> openFile(const QString& filterName, const QString& pattern,
                                    const QString& startPath) override;

    const QString& kind() const { return m_kind; }
    qint64 intervalMs() const { return m_intervalMs; }
    bool boxOpen() const { return m_open; }
    // Boxes held back since the gate was made.
    quint64 notShown() const { return m_notShownTotal; }

private:
    struct TextState {
        qint64 shownAtMs = 0;
        bool shown = false;
        qint64 loggedAtMs = 0;
        bool logged = false;
        quint64 notShownSinceLine = 0;  // held back and not yet in a line
        quint64 notShownSinceShown = 0; // held back since the box last showed
    };

    qint64 nowMs() const;
    void forgetOldTexts(qint64 now);

    Prompter& m_shown;
    const LocalClock& m_clock;
    QString m_kind;
    qint64 m_intervalMs;
    bool m_open = false;
    quint64 m_notShownTotal = 0;
    QHash<QString, TextState> m_texts; // by text, or by sameAs
};
