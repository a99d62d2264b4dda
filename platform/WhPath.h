// The one path helper. The engine's data names mix "Data\" and "data/" and
// ignore case; on Linux each name is turned into a real path: backslashes become
// slashes, and a component whose exact name is missing is matched against the
// folder's entries without regard to (ASCII) case.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

std::string WhNormalizePath(std::string_view path); // backslashes to slashes, repeated slashes folded
std::string WhResolvePath(std::string_view path);   // the existing path that matches, component by component; missing tail components stay as given
FILE* WhOpenFile(std::string_view path, const char* mode); // fopen of the resolved path; a read-only mode opens through WhOpenRegularFile
std::string WhPathFolder(std::string_view path);     // the folder part including its final slash ("" when none)
std::string WhPathFileName(std::string_view path);   // the last component (after '/' or '\')
std::string WhJoinPath(std::string_view folder, std::string_view name); // folder + '/' + name, without doubling the slash
bool WhIsPathInsideFolder(std::string_view path, std::string_view folder = {}); // true for a relative name that stays inside the folder it is taken from: not empty, not absolute ('/' or '\\' first), no drive ("C:"), no ".." component
                                                     // with a folder, also where it resolves: the real path of folder + path, every link followed, lies within the folder's real path
