// The entries of the module window: address texts, ports and the module name, typed or pasted
// by the operator, and the names a module reported (shown back in the same boxes).
#include "fuzztext.h"
#include "modules/moduleinput.h"
#include "modules/modulepacket.h"
#include "platform/numbers.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = FuzzText(data, size);

    if (const auto a = ParseIpv4Text(text)) {
        // What is accepted is shown again as dotted text, which reads back the same.
        check(ParseIpv4Text(Ipv4Text(*a)) == a);
    }
    const auto port = ParsePortText(text);
    const auto number = ParseInteger(text);
    check(port.has_value() == (number && *number >= 0 && *number <= 65535));
    if (port)
        check(*port == quint16(*number) && ParsePortText(PortText(*port)) == port);

    // The name always fits the field and is a whole-character prefix of the full encoding.
    const QByteArray name = ModuleNameBytes(text);
    check(name.size() <= ModuleField::NameSize);
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].unicode() <= 0x20)
        --end;
    const QByteArray full = EncodeGbk(text.left(end));
    // (A lone surrogate may be replaced differently when cut alone; no typed text holds one.)
    if (QStringView(text).isValidUtf16()) {
        check(full.startsWith(name));
        if (full.size() <= ModuleField::NameSize)
            check(name == full);
    }
    ModulePacket packet;
    packet.setAt(ModuleField::Name + ModuleField::NameSize, 0x5A);
    packet.setName(name);
    check(packet.at(ModuleField::Name + ModuleField::NameSize) == 0x5A);
    (void)packet.shownName();

    // The same text split at line breaks into the eight entries of a parameter write.
    QStringList parts = text.split(QLatin1Char('\n'));
    while (parts.size() < 8)
        parts << QString();
    const ModuleEntries entries{parts[0], parts[1], parts[2], parts[3],
                                parts[4], parts[5], parts[6], parts[7]};
    const auto read = ReadModuleEntries(entries);
    if (read) {
        const ModuleParameters* p = &*read;
        check(p->name.size() <= ModuleField::NameSize);
        check(ParseIpv4Text(entries.ipAddress) == p->ipAddress);
        check(ParsePortText(entries.localPort) == p->localPort);
        ModulePacket record;
        record.setAt(ModuleField::Protocol, 9);
        const ModulePacket out = BuildWriteRequest(record, *p);
        check(out.ipAddress() == p->ipAddress && out.localPort() == p->localPort &&
              out.destinationPort() == p->destinationPort);
        check(out.protocol() == (p->protocol ? quint8(*p->protocol) : quint8(9)));
    } else {
        check(!read.error().isEmpty());
    }
    return 0;
}
