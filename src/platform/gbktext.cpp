#include "platform/gbktext.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <optional>
#else
#include <QStringDecoder>
#include <QStringEncoder>
#endif

#ifdef Q_OS_WIN

namespace {

constexpr UINT kCodePage = 936;

// One piece of UTF-16 through the system table, without best-fit guesses: nullopt when any
// character of it has no GBK form.
std::optional<QByteArray> encodeExactly(const wchar_t* text, int length)
{
    BOOL usedDefault = FALSE;
    const int size =
        WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text, length, nullptr, 0, "?", &usedDefault);
    if (size <= 0 || usedDefault)
        return std::nullopt;
    QByteArray out(size, Qt::Uninitialized);
    usedDefault = FALSE;
    if (WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text, length, out.data(), size, "?",
                            &usedDefault) != size ||
        usedDefault)
        return std::nullopt;
    return out;
}

// Bytes through the system table, refusing anything that is not valid GBK.
std::optional<QString> decodeExactly(const char* bytes, int length)
{
    const int size = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, length, nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    QString out(size, Qt::Uninitialized);
    if (MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, length,
                            reinterpret_cast<wchar_t*>(out.data()), size) != size)
        return std::nullopt;
    return out;
}

bool isLeadByte(quint8 b)
{
    return b >= 0x81 && b <= 0xFE;
}

bool isTrailByte(quint8 b)
{
    return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

} // namespace

QByteArray EncodeGbk(const QString& text)
{
    const auto* units = reinterpret_cast<const wchar_t*>(text.utf16());
    if (text.isEmpty())
        return QByteArray();
    if (const auto whole = encodeExactly(units, static_cast<int>(text.size())))
        return *whole;
    // Some character has no GBK form: go one character at a time so that exactly that one
    // becomes '?'.
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        const int len =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const auto one = encodeExactly(units + i, len);
        out += one ? *one : QByteArray("?");
        i += len;
    }
    return out;
}

QString DecodeGbk(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    if (const auto whole = decodeExactly(bytes.constData(), static_cast<int>(bytes.size())))
        return *whole;
    QString out;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<quint8>(bytes[i]);
        if (!isLeadByte(b)) {
            // ASCII, or 80 and FF, which the table maps on their own (U+20AC, U+F8F5)
            wchar_t one = 0xFFFD;
            MultiByteToWideChar(kCodePage, 0, bytes.constData() + i, 1, &one, 1);
            out += QChar(char16_t(one));
            ++i;
            continue;
        }
        if (i + 1 == bytes.size())
            break; // half a character at the end
        if (!isTrailByte(static_cast<quint8>(bytes[i + 1]))) {
            out += QChar::ReplacementCharacter;
            ++i;
            continue;
        }
        const auto pair = decodeExactly(bytes.constData() + i, 2);
        out += pair ? *pair : QString(QChar::ReplacementCharacter);
        i += 2;
    }
    return out;
}

#else

QByteArray EncodeGbk(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

QString DecodeGbk(const QByteArray& bytes)
{
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

#endif
