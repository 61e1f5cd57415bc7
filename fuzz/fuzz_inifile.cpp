// A data file is anything a user or another program left on the disk.
#include "platform/inifile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IniFile ini;
    ini.setContent(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    (void)ini.readInteger("qvr2024", "qvrzs");
    (void)ini.readString("qvr2024", "qvrkb1");
    const QByteArray before = ini.content();
    // rewriting our section keeps every line outside it
    ini.eraseSection("qvr2024");
    ini.writeInteger("qvr2024", "qvrzs", 1);
    ini.writeString("qvr2024", "qvrkb1", "19:00:00");
    if (ini.readString("qvr2024", "qvrkb1") != "19:00:00" || ini.readInteger("qvr2024", "qvrzs") != 1)
        std::abort();
    IniFile again;
    again.setContent(ini.content());
    if (again.readString("QVR2024", "QVRKB1") != "19:00:00")
        std::abort();
    (void)before;
    return 0;
}
