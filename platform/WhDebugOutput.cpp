/*
 * Sends debug text to one process-wide sink guarded by a mutex, or to standard error while no sink
 * is set, and lets a WhDebugCapture swap in a sink that appends to its own buffer.
 */
#include "platform/WhDebugOutput.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace {
std::mutex& SinkLock() {
  static std::mutex m;
  return m;
}
WhDebugSink& Sink() {
  static WhDebugSink sink;
  return sink;
}
} // namespace

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  std::lock_guard<std::mutex> g(SinkLock());
  if (Sink()) {
    // The sink runs under the lock, so it must not write debug output or change the sink itself.
    Sink()(std::string_view(text));
  } else {
    std::fputs(text, stderr);
    std::fflush(stderr);
  }
}

WhDebugSink WhSetDebugOutputSink(WhDebugSink sink) {
  std::lock_guard<std::mutex> g(SinkLock());
  WhDebugSink previous = std::move(Sink());
  Sink() = std::move(sink);
  return previous;
}

struct WhDebugCapture::Buffer {
  std::mutex Lock;
  std::string Text;
};

WhDebugCapture::WhDebugCapture() : Buffer_p(new Buffer) {
  Buffer* b = Buffer_p;
  Previous = WhSetDebugOutputSink([b](std::string_view s) {
    std::lock_guard<std::mutex> g(b->Lock);
    b->Text.append(s);
  });
}

WhDebugCapture::~WhDebugCapture() {
  // The sink holds a raw pointer to the buffer, so it goes first.
  WhSetDebugOutputSink(std::move(Previous));
  delete Buffer_p;
}

std::string WhDebugCapture::Text() const {
  std::lock_guard<std::mutex> g(Buffer_p->Lock);
  return Buffer_p->Text;
}

void WhDebugCapture::Clear() {
  std::lock_guard<std::mutex> g(Buffer_p->Lock);
  Buffer_p->Text.clear();
}
