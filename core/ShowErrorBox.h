// The engine's error message box: the text with the product title as caption,
// owned by the main window when there is one. Sound, network, renderer, texture,
// nodes-map and behaviour-state code show their error texts with it; the other
// boxes of the game that have an owner take it from GetErrorBoxOwner.
#pragma once

#include "platform/WhTypes.h"

constexpr const char* ZProductTitle = "Wyrm Harbour: Nine Ashen Gates";

int ShowErrorBox(const char* text, UINT type); // shows the box, returns the button chosen
void SetErrorBoxOwner(HWND window);            // the main window, set by the game once it is made
HWND GetErrorBoxOwner();                       // the main window while it exists, else null (no owner)
