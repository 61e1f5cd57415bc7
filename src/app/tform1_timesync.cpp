// Placeholder until the SNTP calibration lands.
#include "app/tform1.h"

void TForm1::Button4Click() {}
void TForm1::CnTimer3Timer() {}
void TForm1::Button7Click() {}
