#include "channels/addresstext.h"

#include "channels/channeltexts.h"
#include "platform/numbers.h"

namespace {

// Code 0 does not count, so it stays part of an item.
bool isControl(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 31;
}

// An item that begins with a double quote, read from just after that quote: up to the closing
// quote, "" standing for one quote; without a closing quote it runs to the end of the text.
QString readQuotedItem(const QString& text, qsizetype& i)
{
    const qsizetype n = text.size();
    QString item;
    while (i < n) {
        if (text[i] != u'"') {
            item += text[i++];
        } else if (i + 1 < n && text[i + 1] == u'"') {
            item += u'"';
            i += 2;
        } else {
            ++i; // the closing quote
            break;
        }
    }
    return item;
}

// An item without quotes: up to the next ";" or control character.
QString readPlainItem(const QString& text, qsizetype& i)
{
    const qsizetype n = text.size();
    const qsizetype start = i;
    while (i < n && text[i] != u';' && !isControl(text[i]))
        ++i;
    return text.mid(start, i - start);
}

// One ";"-separated field, up to its ";" or the end of the text: control characters may cut it
// into several items, and a field of none gives one empty item.
void readField(const QString& text, qsizetype& i, QStringList& items)
{
    const qsizetype n = text.size();
    bool produced = false;
    while (i < n && text[i] != u';') {
        if (isControl(text[i])) {
            ++i;
            continue;
        }
        if (text[i] == u'"') {
            ++i;
            items << readQuotedItem(text, i);
        } else {
            items << readPlainItem(text, i);
        }
        produced = true;
    }
    if (!produced)
        items << QString();
}

} // namespace

QStringList ParseAddressText(const QString& typed)
{
    QString text = typed;
    text.remove(QLatin1Char(' '));
    QStringList items;
    if (text.isEmpty())
        return items;
    qsizetype i = 0;
    for (;;) {
        readField(text, i, items);
        if (i >= text.size())
            break;
        ++i; // the ";"
    }
    return items;
}

bool StoreTargets(const QStringList& items, TargetList& targets)
{
    // Checked before anything is written, so a refused list is not half stored.
    if (items.size() > TargetList::kCapacity)
        return false;
    targets.count = static_cast<qint32>(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        targets.addresses[static_cast<size_t>(i)] = items[i];
    return true;
}

QString TargetListText(const QStringList& items)
{
    QString text;
    for (const QString& item : items)
        text += QStringLiteral("  ") + item;
    return text;
}

Result<quint16> ParseClockPort(const QString& text)
{
    // Read as 32 bits and checked before the cast: 70000 gives the range error instead of wrapping
    // to 4464.
    const std::optional<qint32> value = ParseInteger(text);
    if (!value)
        return Failure(InvalidIntegerText(text));
    if (*value < 0 || *value > 65535)
        return Failure(ChannelText::PortOutOfRange(text));
    return static_cast<quint16>(*value);
}
