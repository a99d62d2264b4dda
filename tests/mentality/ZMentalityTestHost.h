// The embedded interpreter for the behaviour tests: a module folder on the
// search path with "globalscript" (GT_MENTALITY, GM_DIED), a recording
// "mentality_init" and a unit module "knight" whose character answers
// TargetDied, WaitTargetDied, Dest and Health; and a module "hooks" through
// which scripts call back into the processor under test.
#pragma once

#include "core/ZPythonObject.h"

#include <string>

class ZMentalityCommandProcessor;

namespace ZMentalityTest {

void SetHookTarget(ZMentalityCommandProcessor* processor); // the processor the hooks act on (null: none)
bool Script(const std::string& code);                        // statements in "__main__"; false (printed) when they raise
ZPythonObject Eval(const std::string& expression);        // an expression in "__main__"; None when it raises
int EvalInt(const std::string& expression);               // the expression read as an int
void Publish(const char* name, const ZPythonObject& value); // a "__main__" global

} // namespace ZMentalityTest
