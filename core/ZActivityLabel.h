// Activity labels: a small stack of text buffers naming what the frame code is
// doing, for a debugger or a crash dump to look at. Nothing reads them.
#pragma once

constexpr int ZActivityLabelCount = 64;
constexpr int ZActivityLabelSize = 2048;

char* PushActivityLabel(); // the next label buffer (2048 bytes); past 64 levels the last buffer again
void PopActivityLabel();   // gives the top label back; a pop on an empty stack does nothing
int ZActivityLabelIndex(); // index of the top label in use, -1 when none
