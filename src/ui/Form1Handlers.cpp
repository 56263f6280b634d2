// Handlers of the live client, the screenshot button and the two report commands.
#include "Form1.h"

namespace varnok {

void Form1::Check5_Click() {}

void Form1::Timer1_Timer() {}

void Form1::Command1_Click() {}

void Form1::WriteCSVFile_Click() {}

void Form1::WriteTLMFile_Click() {}

} // namespace varnok
