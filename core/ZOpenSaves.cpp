#include "core/ZOpenSaves.h"

#include "core/ZArchive.h"

#include <algorithm>
#include <vector>

namespace {

std::vector<ZArchive*>& Open() {
  static std::vector<ZArchive*> open;
  return open;
}

} // namespace

void ZOpenSaves::Add(ZArchive* archive) {
  std::vector<ZArchive*>& open = Open();
  if (std::find(open.begin(), open.end(), archive) == open.end()) open.push_back(archive);
}

void ZOpenSaves::Remove(ZArchive* archive) {
  std::vector<ZArchive*>& open = Open();
  open.erase(std::remove(open.begin(), open.end(), archive), open.end());
}

std::size_t ZOpenSaves::Count() { return Open().size(); }

std::size_t ZOpenSaves::FinishAll() {
  // A save's finish takes it off the list itself; the list is read afresh each time.
  std::size_t finished = 0;
  while (!Open().empty()) {
    ZArchive* archive = Open().front();
    Remove(archive);
    archive->FinishSave();
    ++finished;
  }
  return finished;
}
