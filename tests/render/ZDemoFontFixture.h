// The demo's default font for tests that draw text: the demo data folder's font
// table added to a resource table (made the active one, with the texture and
// material creators the font needs) and its 11-point face loaded and normalised.
#pragma once

#include "core/ZResourceTable.h"
#include "render/ZFont.h"
#include "render/ZMaterial.h"
#include "render/ZTexture.h"

#include <filesystem>
#include <gtest/gtest.h>

// Loads the font into font (one reference, the caller's); the working folder is
// the same afterwards. Use under ASSERT_NO_FATAL_FAILURE.
inline void LoadDemoFont(ZResourceTable& table, ZFont*& font) {
  struct KeepFolder {
    std::filesystem::path Previous = std::filesystem::current_path();
    ~KeepFolder() { std::filesystem::current_path(Previous); }
  } keep;
  table.RegisterFileCreator(116, "texture", &ZTexture::CreateFromChunkFile, 0);
  table.RegisterNamedCreator(0, "material", &ZMaterial::Create, 0);
  ZResourceTable::SetActive(&table);
  std::filesystem::current_path(std::filesystem::path(WH_DEMO_DATA_DIR).parent_path());
  ASSERT_TRUE(table.AddFromTextFile("Data\\Fonts\\fonts.idx"));
  font = new ZFont();
  ASSERT_TRUE(font->Load("Data\\Fonts\\wh_tahoma11.fdf"));
  ASSERT_TRUE(font->NormalizeGlyphs());
}
