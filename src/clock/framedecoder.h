#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// Reading a frame back the way a wall clock would: used by the virtual wall clock tool.

struct DecodedGroup {
    quint8 yearByte = 0; // as packed: the decade is only known modulo 16
    int year = 0;        // the year in 2000..2159 that packs to yearByte
    int month = 0;
    int day = 0;
    int weekday = 0; // 1 = Sunday .. 7 = Saturday, as sent
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct DecodedFrame {
    enum class Kind { Time, Shutdown, Malformed };
    Kind kind = Kind::Malformed;
    QString problem; // why a malformed frame is refused
    // start (or elapsed), current time, countdown, duration; filled for Kind::Time
    std::array<DecodedGroup, 4> groups{};
};

// Checks the length (36), the group markers AA 00, and that every other byte is a pair of
// decimal digits (the year byte may carry 10..15 in its high nibble); recognises the shutdown frame.
DecodedFrame DecodeClockFrame(const QByteArray& bytes);

// The year in 2000..2159 whose packed byte is yearByte: the byte keeps the decade only modulo 16,
// so a window of 160 years is taken. Nothing else can be told from the frame.
int YearFromPackedByte(quint8 yearByte);

// One line for the operator, e.g.
// "start 19:00:00  now 18:59:30  countdown 00:00:30  duration 00:30:00  date 2024-07-02 Tue (year byte A4)";
// "SHUTDOWN" for the shutdown frame; "MALFORMED: <why>: <hex bytes>" otherwise.
QString DescribeFrame(const DecodedFrame& frame, const QByteArray& bytes);
