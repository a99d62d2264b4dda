// Debugger presence and breaks.
#pragma once

bool WhIsDebuggerPresent(); // true when a tracer is attached to the process
void WhDebugBreak();        // stops in the attached debugger; does nothing without one
