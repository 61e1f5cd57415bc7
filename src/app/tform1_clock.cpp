// Placeholder until the countdown and display ticks land.
#include "app/tform1.h"

void TForm1::CnTimer1Timer() {}
void TForm1::CnTimer2Timer() {}
void TForm1::Button2Click() {}
