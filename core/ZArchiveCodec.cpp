#include "core/ZArchiveCodec.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZEngineWalk.h"
#include "core/ZPyBinding.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- value writer ----

// What one value's writing carries along: the containers being written (a
// container inside itself is not followed) and what was left out of it (dict
// keys, containers nested past the depth limit).
struct WriteState {
  std::vector<const PyObject*> Open; // compared by identity only
  std::vector<ZPythonObject>* LeftOut = nullptr; // null: each left-out part raises the assertion
};

bool WriteValue(ZChunkFile& file, const ZPythonObject& value, int depth, WriteState& state);

bool WriteNone(ZChunkFile& file) {
  file.BeginChunk(ZArchiveCodec::ChunkNone, 0);
  return file.EndChunk(ZArchiveCodec::ChunkNone);
}

// How many values went as None in place of what they were, as a kind the
// encoding cannot hold or for nesting past the depth limit (SavePythonObject's
// whole tells whether one did during its value).
unsigned& UnsupportedWritten() {
  static unsigned count = 0;
  return count;
}

// A value the encoding cannot hold: the assertion, and a None in its place so that
// every value written is one value read back.
bool WriteUnsupported(ZChunkFile& file) {
  ++UnsupportedWritten();
  AssertFailed("FALSE", "ZArchive", __LINE__, "ZArchive::SavePythonObject");
  return WriteNone(file);
}

// A list or a tuple. A list may change while it is written (a collection's
// callback reaches it): each element is taken within the list's current length,
// and one that has gone meanwhile is written as None.
bool WriteSequence(ZChunkFile& file, const ZPythonObject& sequence, int depth, WriteState& state) {
  const bool isList = sequence.GetType() == ZPythonObject::TypeList;
  const int n = isList ? sequence.ListSize() : sequence.TupleSize();
  if (n < 0) return WriteUnsupported(file);
  file.BeginChunk(ZArchiveCodec::ChunkList, 4);
  file.WriteInt(static_cast<std::int32_t>(n));
  bool ok = file.EndChunk(ZArchiveCodec::ChunkList);
  state.Open.push_back(sequence.GetObject());
  for (int i = 0; i < n; ++i) {
    const ZPythonObject item = isList ? sequence.GetListItem(i) : sequence.GetTupleItem(i);
    ok = WriteValue(file, item, depth + 1, state) && ok;
  }
  state.Open.pop_back();
  return ok;
}

// A float as the encoding holds it: narrowed to 32 bits, values beyond its range
// becoming infinities.
float NarrowedFloat(double d) { return std::isfinite(d) && std::fabs(d) > FLT_MAX ? (d > 0 ? HUGE_VALF : -HUGE_VALF) : static_cast<float>(d); }

// The key as the reader makes it again (a plain str, int or float, or None), for
// a key that reads back as a key equal to it: a string of the 8-bit code page, an
// int of 32 bits, a float that 32 bits hold exactly, or None. No object for
// anything else: a float would come back as another number, a list or a dict
// cannot be a key. Nothing here runs script code (subclasses are read by their values).
ZPythonObject StoredKey(const ZPythonObject& key) {
  switch (key.GetType()) {
  case ZPythonObject::TypeInt: return ZPythonObject(key.AsInt());
  case ZPythonObject::TypeFloat: {
    const double d = key.AsFloat();
    const float f = NarrowedFloat(d);
    if (!std::isnan(d) && static_cast<double>(f) != d) return ZPythonObject();
    return ZPythonObject(static_cast<double>(f));
  }
  case ZPythonObject::TypeNone: return key;
  case ZPythonObject::TypeString: {
    const char* bytes = nullptr;
    std::size_t length = 0;
    if (!key.GetLatin1(&bytes, &length)) return ZPythonObject();
    return ZPythonObject::FromLatin1(bytes, length);
  }
  default: return ZPythonObject();
  }
}

// True when the key reads back as itself and as no key stored before it (the dict
// holds those keys as the reader makes them).
bool IsStorableKey(const ZPythonObject& key, const ZPythonObject& storedKeys) {
  const ZPythonObject stored = StoredKey(key);
  if (stored.GetObject() == nullptr) return false;
  return storedKeys.HasDictKey(stored) == 0 && storedKeys.SetDictItem(stored, ZPythonObject::PyOne);
}

void LeaveOutKey(const ZPythonObject& key, WriteState& state) {
  if (state.LeftOut != nullptr) {
    state.LeftOut->push_back(key);
    return;
  }
  AssertFailed("FALSE", "ZArchive", __LINE__, "ZArchive::SavePythonObject");
}

bool WriteDict(ZChunkFile& file, const ZPythonObject& dict, int depth, WriteState& state) {
  const ZPythonObject keys = dict.GetDictKeys();
  if (keys.GetType() != ZPythonObject::TypeList) return WriteUnsupported(file);
  // The count written is that of the pairs whose key reads back; a pair whose key
  // would not is left out, so the reader keeps every other pair.
  const int all = keys.ListSize();
  std::vector<ZPythonObject> stored;
  stored.reserve(static_cast<std::size_t>(all));
  {
    ZPythonObject storedKeys;
    storedKeys.NewDict();
    for (int i = 0; i < all; ++i) {
      ZPythonObject key = keys.GetListItem(i);
      if (IsStorableKey(key, storedKeys))
        stored.push_back(std::move(key));
      else
        LeaveOutKey(key, state);
    }
  }
  file.BeginChunk(ZArchiveCodec::ChunkDict, 4);
  file.WriteInt(static_cast<std::int32_t>(stored.size()));
  bool ok = file.EndChunk(ZArchiveCodec::ChunkDict);
  state.Open.push_back(dict.GetObject());
  for (const ZPythonObject& key : stored) {
    ok = WriteValue(file, key, depth + 1, state) && ok;
    // A pair a key's writing or a collection removed meanwhile is written as None.
    ok = WriteValue(file, dict.GetDictItem(key), depth + 1, state) && ok;
  }
  state.Open.pop_back();
  return ok;
}

bool WriteValue(ZChunkFile& file, const ZPythonObject& value, int depth, WriteState& state) {
  switch (value.GetType()) {
  case ZPythonObject::TypeInt: {
    file.BeginChunk(ZArchiveCodec::ChunkInt, 4);
    file.WriteInt(static_cast<std::int32_t>(value.AsInt()));
    return file.EndChunk(ZArchiveCodec::ChunkInt);
  }
  case ZPythonObject::TypeFloat: {
    const float f = NarrowedFloat(value.AsFloat());
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    file.BeginChunk(ZArchiveCodec::ChunkFloat, 4);
    file.WriteInt(static_cast<std::int32_t>(bits));
    return file.EndChunk(ZArchiveCodec::ChunkFloat);
  }
  case ZPythonObject::TypeString: {
    const char* bytes = nullptr;
    std::size_t n = 0;
    if (!value.GetLatin1(&bytes, &n)) return WriteUnsupported(file); // characters beyond the 8-bit code page
    if (n > 0x7FFFFFF0) return WriteUnsupported(file);
    file.BeginChunk(ZArchiveCodec::ChunkString, static_cast<unsigned>(n) + 4);
    file.WriteInt(static_cast<std::int32_t>(n));
    file.WriteBytes(bytes, n);
    return file.EndChunk(ZArchiveCodec::ChunkString);
  }
  case ZPythonObject::TypeNone: return WriteNone(file);
  case ZPythonObject::TypeList:
  case ZPythonObject::TypeTuple:
  case ZPythonObject::TypeDict: {
    const bool cycle = std::find(state.Open.begin(), state.Open.end(), value.GetObject()) != state.Open.end();
    if (cycle) return WriteUnsupported(file);
    if (depth >= ZArchiveCodec::MaxValueDepth) {
      // Cut here, with a None so that the values after it stay in step; the
      // value is then not what was given, which the caller is told as it is
      // told of a left-out key.
      if (state.LeftOut == nullptr) return WriteUnsupported(file);
      state.LeftOut->push_back(value);
      ++UnsupportedWritten();
      return WriteNone(file);
    }
    if (value.GetType() == ZPythonObject::TypeDict) return WriteDict(file, value, depth, state);
    return WriteSequence(file, value, depth, state);
  }
  default: return WriteUnsupported(file);
  }
}

// ---- value reader ----
//
// Each reader answers a holder of the value read, stepping past everything it
// took; a holder with no object when the chunk is no value or is damaged.

ZPythonObject NoValue() { return ZPythonObject(); }
ZPythonObject NoneValue() { return ZPythonObject(Py_None); }

// Steps past a chunk that cannot be read as a value.
ZPythonObject SkipBadChunk(ZChunkFile& file) {
  file.NextChunk();
  return NoValue();
}

// Steps past a container that is nested too deep to be read, with every element
// chunk it announces, so that what follows stays in step.
ZPythonObject SkipContainer(ZChunkFile& file) {
  std::uint64_t pending = 1;
  while (pending > 0 && file.IsReady()) {
    --pending;
    const std::uint32_t id = file.GetChunkId();
    std::uint32_t n = 0;
    if ((id == ZArchiveCodec::ChunkList || id == ZArchiveCodec::ChunkDict) && file.GetChunkSize() >= 4 && file.ReadInt(&n))
      pending += id == ZArchiveCodec::ChunkDict ? 2 * static_cast<std::uint64_t>(n) : n;
    file.NextChunk();
  }
  return NoValue();
}

ZPythonObject ReadValue(ZChunkFile& file, int depth, ZArchiveCodec::ReadReport& report);

// One element of a container: a value that fails to read is None, and the reader
// is then on the chunk after it. No object only when the data has ended.
ZPythonObject ReadElement(ZChunkFile& file, int depth, ZArchiveCodec::ReadReport& report) {
  if (!file.IsReady()) return NoValue();
  ZPythonObject value = ReadValue(file, depth, report);
  if (value.GetObject() != nullptr) return value;
  report.Damaged = true;
  return NoneValue();
}

// The elements of a list or dict whose chunk has just been passed. Elements that
// the data ends before are None (a dict keeps the pairs read); a count beyond
// MaxPaddedCount that the data does not hold is damage, not a short file.
ZPythonObject ReadContainer(ZChunkFile& file, bool isList, std::uint32_t n, int depth, ZArchiveCodec::ReadReport& report) {
  // The count is not trusted for an allocation: elements are added as they are read.
  ZPythonObject container;
  if (isList)
    container.NewList(0);
  else
    container.NewDict();
  if (container.GetObject() == nullptr) return NoValue();
  std::uint32_t read = 0;
  for (; read < n; ++read) {
    const ZPythonObject first = ReadElement(file, depth + 1, report);
    if (first.GetObject() == nullptr) break;
    if (isList) {
      if (!container.Append(first)) return NoValue();
      continue;
    }
    ZPythonObject second = ReadElement(file, depth + 1, report);
    if (second.GetObject() == nullptr) {
      report.Damaged = true;
      second = NoneValue();
    }
    // A key that cannot be hashed (a list or a dict): only that pair is lost.
    const int repeated = container.HasDictKey(first);
    if (repeated < 0) {
      ++report.DroppedPairs;
      continue;
    }
    // A key read twice (a file from a writer that let narrowed keys collide) keeps its last value.
    if (repeated == 1) ++report.DroppedPairs;
    if (!container.SetDictItem(first, second)) ++report.DroppedPairs;
  }
  if (read == n) return container;
  report.Damaged = true;
  if (n > ZArchiveCodec::MaxPaddedCount) return NoValue();
  for (; isList && read < n; ++read) {
    if (!container.Append(NoneValue())) return NoValue();
  }
  return container;
}

ZPythonObject ReadValue(ZChunkFile& file, int depth, ZArchiveCodec::ReadReport& report) {
  if (!file.IsReady()) return NoValue();
  const std::uint32_t id = file.GetChunkId();
  const std::uint32_t size = file.GetChunkSize();
  switch (id) {
  case ZArchiveCodec::ChunkNone:
    file.NextChunk();
    return NoneValue();
  case ZArchiveCodec::ChunkString: {
    std::uint32_t length = 0;
    if (size < 4 || !file.ReadInt(&length) || length > size - 4) return SkipBadChunk(file);
    std::string bytes(length, '\0');
    if (length > 0 && !file.ReadBytes(bytes.data(), length)) return SkipBadChunk(file);
    file.NextChunk();
    return ZPythonObject::FromLatin1(bytes.data(), length);
  }
  case ZArchiveCodec::ChunkInt: {
    std::int32_t v = 0;
    if (size < 4 || !file.ReadInt(&v)) return SkipBadChunk(file);
    file.NextChunk();
    return ZPythonObject(static_cast<int>(v));
  }
  case ZArchiveCodec::ChunkFloat: {
    std::uint32_t bits = 0;
    if (size < 4 || !file.ReadInt(&bits)) return SkipBadChunk(file);
    file.NextChunk();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return ZPythonObject(static_cast<double>(f));
  }
  case ZArchiveCodec::ChunkList:
  case ZArchiveCodec::ChunkDict: {
    if (depth >= ZArchiveCodec::MaxValueDepth) return SkipContainer(file);
    std::uint32_t n = 0;
    if (size < 4 || !file.ReadInt(&n)) return SkipBadChunk(file); // no count: its elements cannot be told apart
    file.NextChunk();
    return ReadContainer(file, id == ZArchiveCodec::ChunkList, n, depth, report);
  }
  default: return SkipBadChunk(file);
  }
}

} // namespace

bool ZArchiveCodec::SavePythonObject(ZChunkFile& file, const ZPythonObject& value, std::vector<ZPythonObject>* leftOut, bool* whole) {
  // One walk over the whole value: what a key's __hash__ or __eq__, a collection
  // or a release frees on the way waits until every part has been written.
  ZEngineWalk walk;
  WriteState state;
  state.LeftOut = leftOut;
  const unsigned unsupported = UnsupportedWritten();
  const bool ok = WriteValue(file, value, 0, state);
  if (whole != nullptr) *whole = UnsupportedWritten() == unsupported;
  return ok && !file.HasWriteError();
}

bool ZArchiveCodec::LoadPythonObject(ZChunkFile& file, ZPythonObject& value, bool* whole, ReadReport* report) {
  if (whole != nullptr) *whole = false;
  if (report != nullptr) *report = ReadReport();
  if (!file.IsReady()) return false;
  ZEngineWalk walk; // one walk over the whole value, as in the encoding
  ReadReport found;
  ZPythonObject object = ReadValue(file, 0, found);
  if (report != nullptr) *report = found;
  if (object.GetObject() == nullptr) {
    value = ZPythonObject::PyNone;
    return false;
  }
  value = std::move(object);
  if (whole != nullptr) *whole = found.IsWhole();
  return true;
}
