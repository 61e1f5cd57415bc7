// The address box and the port box of the network channel take whatever the operator types or
// pastes, and the settings store hands their last texts back at every start.
#include "channels/addresstext.h"
#include "fuzztext.h"
#include "platform/numbers.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool isControl(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 31;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);
    const QStringList items = ParseAddressText(text);

    QString blankless = text;
    blankless.remove(QLatin1Char(' '));
    const qsizetype semicolons = blankless.count(QLatin1Char(';'));
    qsizetype controls = 0;
    for (QChar c : blankless)
        controls += isControl(c) ? 1 : 0;

    if (blankless.isEmpty()) {
        check(items.isEmpty());
    } else {
        // Each ";" starts one more item; a control character or a closing quote at most one more.
        check(items.size() >= 1);
        check(items.size() <= semicolons + 1 + controls + blankless.count(QLatin1Char('"')));
    }
    qsizetype total = 0;
    for (const QString& item : items) {
        check(!item.contains(QLatin1Char(' ')));
        total += item.size();
    }
    check(total <= blankless.size());
    // Without quotes no item can hold a separator.
    if (!blankless.isEmpty() && !blankless.contains(QLatin1Char('"'))) {
        check(items.size() >= semicolons + 1);
        for (const QString& item : items) {
            check(!item.contains(QLatin1Char(';')));
            for (QChar c : item)
                check(!isControl(c));
        }
    }

    TargetList targets;
    targets.addresses.fill(QStringLiteral("old"));
    targets.count = 3;
    const bool stored = StoreTargets(items, targets);
    check(stored == (items.size() <= TargetList::kCapacity));
    if (stored) {
        check(targets.count == items.size());
        for (qsizetype i = 0; i < items.size(); ++i)
            check(targets.addresses[size_t(i)] == items[i]);
        for (int i = int(items.size()); i < TargetList::kCapacity; ++i)
            check(targets.addresses[size_t(i)] == QStringLiteral("old"));
    } else {
        check(targets.count == 3);
    }
    check(TargetListText(items).size() == total + 2 * items.size());

    // The same text in the port box.
    const Result<quint16> port = ParseClockPort(text);
    const auto number = ParseInteger(text);
    if (port.ok()) {
        check(number && *number >= 0 && *number <= 65535 && *port == quint16(*number));
    } else {
        check(!port.error().isEmpty());
        check(!number || *number < 0 || *number > 65535);
    }
    return 0;
}
