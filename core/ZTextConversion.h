// Conversions between the game's ANSI code page and 16-bit wide text, into
// caller buffers of n characters (n = -1: the source's length plus one).
#pragma once

void ConvertAnsiToWide(char16_t* out, const char* in, int n); // at most n - 1 characters, always terminated within n
void ConvertWideToAnsi(char* out, const char16_t* in, int n); // the same the other way; characters without an ANSI byte become '?'
void ConvertTextToWide(char16_t* out, const char* in, int n); // ConvertAnsiToWide, nothing when n is 0
void ConvertWideToText(char* out, const char16_t* in, int n); // ConvertWideToAnsi, nothing when n is 0
