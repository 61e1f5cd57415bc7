// Placeholder until the output channels land.
#include "app/tform1.h"

void TForm1::BitBtn1Click() {}
void TForm1::Button6Click() {}
void TForm1::BitBtn17Click() {}
std::optional<QString> TForm1::SendClockFrame() { return std::nullopt; }
void TForm1::closeUdpSockets() {}
