// A recording table of GL entry points: while a ZGLRecorder lives, every
// variable of the renderer's entry-point table points at a function that logs
// its name and arguments (pointers as addresses) and returns zero. A few
// entry points act like a driver: contexts, texture and buffer names, strings.
#pragma once

#include <string>
#include <vector>

struct ZGLCall {
  std::string Name;
  std::vector<double> Args;
};

class ZGLRecorder {
public:
  ZGLRecorder();  // resets the table and installs the recorders
  ~ZGLRecorder(); // resets the table (every variable null, every group off)
  ZGLRecorder(const ZGLRecorder&) = delete;
  ZGLRecorder& operator=(const ZGLRecorder&) = delete;

  static std::vector<ZGLCall>& Calls();                           // everything recorded so far, in order
  static void Record(const char* name, std::vector<double> args); // appends one call
  static int Count(const char* name);                             // calls of that entry point
  static std::vector<ZGLCall> Named(const char* name);            // the calls of that entry point
  static std::vector<std::string> Names();                        // names of all calls, in order
  static void Clear();                                            // forgets the calls
  static std::vector<std::vector<float>>&
  LoadedMatrices(); // the 16 floats of each glLoadMatrixf / glMultMatrixf call, in order
};
