#pragma once

#include <QByteArray>
#include <QString>

// Text in the GBK encoding (code page 936), as the module name travels, and back. On Windows
// the system's code page 936 tables do the work; elsewhere Qt's GBK converter (ICU). Both
// give the same bytes for the same text:
// - a character that GBK cannot hold becomes one '?' (a surrogate pair counts as one character);
// - a lead byte with no trail byte after it (half a character, at the end) is dropped;
// - a lead byte followed by a byte that cannot be a trail byte reads as U+FFFD, and that second
//   byte is read again on its own.
QByteArray EncodeGbk(const QString& text);
QString DecodeGbk(const QByteArray& bytes);
