// Files and folders with Win32-shaped calls and error codes. Every path goes
// through the path helper (backslashes, case-insensitive components). A failing
// call stores a Win32 error code, read back with GetLastError; errno values are
// mapped onto the codes the engine reports to scripts.
#pragma once

#include "platform/WhTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// Win32 error codes (their values are what scripts see).
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_CANT_ACCESS_FILE = 1920;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

// File attributes.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400; // a symbolic link (never followed by this layer's folder calls)
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;

DWORD GetLastError();                 // the code of the last failing call on this thread (0 after none)
void SetLastError(DWORD code);        // sets the code

DWORD WhWin32ErrorFromErrno(int err); // the Win32 code that stands for a C library error number
std::string WhSystemErrorText(DWORD code); // the English system text of a code (at most 255 characters, no line break)

BOOL CreateDirectoryA(const char* path, void* security);          // makes one folder; ERROR_ALREADY_EXISTS when something of that name exists
BOOL RemoveDirectoryA(const char* path);                          // removes an empty folder (a symbolic link is refused)
BOOL DeleteFileA(const char* path);                               // removes a file or a symbolic link itself; a folder is refused
BOOL CopyFileA(const char* source, const char* target, BOOL failIfExists); // copies the bytes; a partly written target is removed on failure
BOOL MoveFileExA(const char* source, const char* target, DWORD flags);     // renames; with MOVEFILE_REPLACE_EXISTING an existing target file is replaced in one step
DWORD GetFileAttributesA(const char* path);                       // the attributes of the entry itself (links not followed), INVALID_FILE_ATTRIBUTES when missing
BOOL SetFileAttributesA(const char* path, DWORD attributes);      // NORMAL makes the entry writable by its owner, READONLY takes write access away; links are left alone

// One entry of a folder listing.
struct WhFindData {
  std::string Name;             // the entry's name
  DWORD Attributes = 0;         // as GetFileAttributesA
  std::int64_t LastWriteTime = 0; // seconds since 1970 (UTC)
  std::uint64_t Size = 0;       // bytes (files)
};

bool WhFindFiles(const char* folder, std::vector<WhFindData>& entries); // every entry of the folder except "." and "..", sorted by name; false (with the error set) when it cannot be read
bool WhGetLastWriteTime(const char* path, std::int64_t& seconds);       // a file's last-write time; false when it is missing
bool WhFileExists(const char* path);                                    // true when an entry of that name exists
