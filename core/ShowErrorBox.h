// The engine's error message box: the text with the product title as caption,
// owned by the main window when there is one. Sound, network, renderer, texture,
// nodes-map and behaviour-state code show their error texts with it.
#pragma once

#include "platform/WhTypes.h"

constexpr const char* ZProductTitle = "Wyrm Harbour: Nine Ashen Gates";

int ShowErrorBox(const char* text, UINT type);   // shows the box, returns the button chosen
void SetErrorBoxOwnerSource(HWND (*source)());   // how the main window is found (null: the box has no owner)
