// The user's documents folder and login name.
#pragma once

#include <string>

std::string WhGetDocumentsFolder(); // $XDG_DOCUMENTS_DIR, else $HOME/Documents when it exists, else $HOME ("" when none is known); no trailing slash
std::string WhGetUserName();        // the login name of the user running the program ("" when unknown)
