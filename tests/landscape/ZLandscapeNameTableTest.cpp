// Name tables read through the objects section, and the model table that
// loads each model once through the installed loader.
#include "landscape/ZLandscapeBuilder.h"

#include "core/ZResource.h"
#include "core/feParserError.h"
#include "landscape/ZLandscapeObjectLoader.h"
#include "platform/WhMessageBox.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Loads a fresh resource for every name it knows and records each request.
class RecordingLoader : public ZLandscapeObjectLoader {
public:
  // The request is recorded before the refusal, so a failed load counts too. A new resource goes
  // out with one reference, which the caller takes over; Loaded keeps a bare pointer, good only
  // while someone else holds the model.
  ZResource* LoadGraphObject(const ZString& name) override {
    Requests.emplace_back(name.c_str());
    if (name == "broken") return nullptr;
    ZResource* resource = new ZResource();
    resource->SetName(name);
    Loaded.push_back(resource);
    return resource;
  }
  std::vector<std::string> Requests;
  std::vector<ZResource*> Loaded;
};

class LandscapeNameTableTest : public ::testing::Test {
protected:
  void SetUp() override {
    // LoadSchema runs the installed build function; an empty one leaves just the parsed tables to
    // look at.
    Builder.SetBuildFunction([](ZLandscapeBuilder&) {});
    // The box log is shared between tests, so it is emptied for the counts to start at 0.
    WhResetMessageBoxLog();
  }

  // Writes the table into the data folder and reads it through an objects section.
  int LoadTables(const std::vector<std::pair<std::string, std::string>>& tables) {
    std::string schema = "objects { datapath \"" + Folder.Path() + "/tables\"\n";
    for (const auto& [name, text] : tables) {
      const std::string bytes = WhCrLf(text);
      Folder.Write("tables/" + name, bytes);
      WhWriteFuzzSeed("landscape_nametable", name, bytes);
      // The tables are named in list order, which decides whose value stays for a repeated key.
      schema += "nametbl " + name + "\n";
    }
    schema += "}\n";
    const std::string path = Folder.Write("objects.pls", WhCrLf(schema));
    try {
      Builder.LoadSchema(path.c_str(), "m_1", nullptr);
    } catch (const feParserError& e) {
      return e.Code;
    }
    // -1 means that no feParserError came; other exceptions pass through to the test.
    return -1;
  }

  // Copies into a map of standard strings, so the comparison with the expected entries does not
  // depend on the builder's own container or string type.
  std::map<std::string, std::string> Table() const {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : Builder.NameTable) out[key.c_str()] = value.c_str();
    return out;
  }

  WhTempFolder Folder;
  ZLandscapeBuilder Builder;
};

using Entries = std::map<std::string, std::string>;

TEST_F(LandscapeNameTableTest, EntriesMergeAndTheLaterKeyWins) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Tables;
    Entries Expected;
  };
  // Line breaks do not end an entry, quotes keep a value with spaces together and // hides the
  // rest of its line. An entry that stops before its value is dropped without an error: "rock02 |"
  // leaves only tree01. With two tables rock02 goes from b to c.
  const Case cases[] = {
      {"one per line", {{"a.tt", "tree01 | a\nrock02 | b\n"}}, {{"tree01", "a"}, {"rock02", "b"}}},
      {"one line", {{"a.tt", "tree01 | a rock02 | b\n"}}, {{"tree01", "a"}, {"rock02", "b"}}},
      {"across lines", {{"a.tt", "tree01\n|\n\"a b\" // note\n"}}, {{"tree01", "a b"}}},
      {"two tables", {{"a.tt", "tree01 | a\nrock02 | b\n"}, {"b.tt", "rock02 | c\nbush | d\n"}},
       {{"tree01", "a"}, {"rock02", "c"}, {"bush", "d"}}},
      {"cut short", {{"a.tt", "tree01 | a\nrock02 |\n"}}, {{"tree01", "a"}}},
      {"key only", {{"a.tt", "tree01 | a\nrock02"}}, {{"tree01", "a"}}},
      {"empty", {{"a.tt", ""}}, {}},
  };
  for (const Case& c : cases) {
    // Entries merge into what the table already holds, so without the reset rock02 from the second
    // case would turn up in the third, which expects tree01 alone.
    Builder.Reset();
    EXPECT_EQ(LoadTables(c.Tables), -1) << c.Name;
    EXPECT_EQ(Table(), c.Expected) << c.Name;
  }
  EXPECT_EQ(WhMessageBoxCount(), 0);
}

TEST_F(LandscapeNameTableTest, AWrongSeparatorShowsTheBoxAndStopsTheMap) {
  EXPECT_EQ(LoadTables({{"bad.tt", "tree01 | a\nrock02 = b\n"}}), feParserError_Other);
  ASSERT_EQ(WhMessageBoxCount(), 1);
  EXPECT_EQ(WhLastMessageBox().Text, "invalid .tt file: " + Folder.Path() + "/tables/bad.tt!");
  EXPECT_EQ(WhLastMessageBox().Caption, "Parser error");
  EXPECT_EQ(WhLastMessageBox().Style, MB_OK | MB_ICONHAND);
  EXPECT_TRUE(Builder.NameTable.empty()); // the builder is reset
}

TEST_F(LandscapeNameTableTest, AMissingTableIsReportedAndThrownOn) {
  testing::internal::CaptureStdout();
  // Written by hand, because LoadTables would create the very file that has to be missing.
  std::string schema = "objects { datapath \"" + Folder.Path() + "\" nametbl none.tt }\n";
  const std::string path = Folder.Write("objects.pls", WhCrLf(schema));
  // Stays -1 if nothing is thrown, so the check of the code below then fails.
  int code = -1;
  try {
    Builder.LoadSchema(path.c_str(), "m_1", nullptr);
  } catch (const feParserError& e) {
    code = e.Code;
  }
  EXPECT_EQ(code, feParserError_FileNotFound);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "nametbl (*.tt) script file not found '" + Folder.Path() + "/none.tt'\n");
}

TEST_F(LandscapeNameTableTest, GetObjectLoadsEachModelOnceAndRefusesUnknownKeys) {
  RecordingLoader loader;
  Builder.SetObjectLoader(&loader);
  ASSERT_EQ(LoadTables({{"a.tt", "tree01 | a\nbroken | b\n"}}), -1);

  ZLandscapeModelEntry* first = Builder.GetObject("tree01");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->GraphObject_p, nullptr);
  EXPECT_EQ(first->GraphObject_p->GetName(), "tree01");
  EXPECT_EQ(Builder.GetObject("tree01"), first);
  ZLandscapeModelEntry* broken = Builder.GetObject("broken"); // in the table but not loadable: kept without a model
  EXPECT_EQ(broken->GraphObject_p, nullptr);
  EXPECT_EQ(Builder.GetObject("broken"), broken);
  // Four lookups made two requests, the failed load included, and the loader was given the keys,
  // not the values a and b.
  EXPECT_EQ(loader.Requests, (std::vector<std::string>{"tree01", "broken"}));
  // Indexes follow the order of first lookup: broken came second, after tree01.
  EXPECT_EQ(Builder.ObjectIndex.at("broken"), 1);

  try {
    // The %s has to come back unchanged in the message, which it would not if the key were used as
    // a format string.
    Builder.GetObject("rock%s02");
    FAIL() << "no error for a key the table lacks";
  } catch (const ZString& e) {
    EXPECT_STREQ(e.c_str(), "GetObject error: object not found in name table: rock%s02\n");
  }
  // The unknown key was refused before it reached the loader.
  EXPECT_EQ(loader.Requests.size(), 2u);

  // Reset releases the one reference the table held.
  ZResource* model = loader.Loaded.at(0);
  // The test's own reference keeps the model alive past Reset so that its count can be read: 2
  // here, 1 once the table lets go.
  model->AddRef();
  Builder.Reset();
  EXPECT_EQ(model->GetRefCount(), 1);
  EXPECT_TRUE(Builder.ObjectTable_v.empty());
  EXPECT_TRUE(Builder.NameTable.empty());
  model->Release();
}

} // namespace
