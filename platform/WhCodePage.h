// The game's 8-bit ANSI code page (Windows-1252) and 16-bit wide text.
#pragma once

char16_t WhAnsiToWideChar(unsigned char c);        // the wide character of an ANSI byte
bool WhWideToAnsiChar(char16_t w, unsigned char& out); // the ANSI byte of a wide character; false (and '?') when it has none
