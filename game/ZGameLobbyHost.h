// The game shell as the lobby sees it: the game manager's server and clients,
// its dispatcher, the application identifier, the main window and the lobby
// window of the application.
#pragma once

#include "network/ZLobbyHost.h"

ZLobbyHost& GameLobbyHost(); // made on first use and never destroyed
