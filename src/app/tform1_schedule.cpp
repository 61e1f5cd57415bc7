// Placeholder until the schedule handlers land.
#include "app/tform1.h"

void TForm1::LoadSchedule() {}
bool TForm1::SaveSchedule() { return true; }
void TForm1::ShowSchedule() {}
void TForm1::SpeedButton3Click() {}
void TForm1::Edit3Change() {}
void TForm1::StringGrid1MouseDown(Qt::MouseButton, const QPoint&) {}
void TForm1::N3Click() {}
void TForm1::N1Click() {}
void TForm1::N2Click() {}
void TForm1::Button1Click() {}
