/*
 * Splits the text of the address box into items, stores them in the fixed-size target list,
 * formats them for a message and reads the clock port. The functions keep nothing between calls.
 * Order and empty items are kept, so slot i of the list holds item i of the typed text.
 */
#include "channels/addresstext.h"

#include "channels/channeltexts.h"
#include "platform/numbers.h"

namespace {

// Code 0 does not count, so it stays part of an item.
bool isControl(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 31;
}

} // namespace

// For example, "a;;b" gives a, an empty item and b.
QStringList ParseAddressText(const QString& typed)
{
    QString text = typed;
    text.remove(QLatin1Char(' '));
    QStringList items;
    if (text.isEmpty())
        return items;

    const qsizetype n = text.size();
    qsizetype i = 0;
    for (;;) {
        // One ";"-separated field; control characters may cut it into several items.
        int produced = 0;
        while (i < n && text[i] != u';') {
            if (isControl(text[i])) {
                ++i;
                continue;
            }
            QString item;
            if (text[i] == u'"') {
                ++i;
                while (i < n) {
                    if (text[i] == u'"') {
                        // A doubled quote adds one quote and skips both characters; a single one
                        // ends the item.
                        if (i + 1 < n && text[i + 1] == u'"') {
                            item += u'"';
                            i += 2;
                            continue;
                        }
                        ++i; // the closing quote
                        break;
                    }
                    item += text[i++];
                }
            } else {
                const qsizetype start = i;
                while (i < n && text[i] != u';' && !isControl(text[i]))
                    ++i;
                item = text.mid(start, i - start);
            }
            items << item;
            ++produced;
        }
        // A field without an item still counts as an empty one, so "a;" gives a and an empty item.
        if (produced == 0)
            items << QString();
        if (i >= n)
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
