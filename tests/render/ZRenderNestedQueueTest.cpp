// A render made while the queue is being drawn (what a render callable asking
// for the minimap does): it gets a queue of its own, the walk set aside goes on
// with its own pass state afterwards, and a Clear or a destroyed material met
// meanwhile holds for the walk set aside too.
#include "tests/render/ZRenderQueueFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

// An item whose Render logs like the fake ones and then runs a step of the test.
class ZCallingRenderable : public ZFakeRenderable {
public:
  explicit ZCallingRenderable(const char* name) : ZFakeRenderable(name) {}
  void Render(int cookie, int pass) override {
    ZFakeRenderable::Render(cookie, pass);
    if (Step) {
      std::function<void()> step = Step;
      Step = nullptr; // once
      step();
    }
  }
  std::function<void()> Step;
};

std::vector<std::string> Names(const std::vector<ZQueueEvent>& events) {
  std::vector<std::string> names;
  for (const ZQueueEvent& e : events) names.push_back(e.Name + ":" + std::to_string(e.Pass));
  return names;
}

using ZRenderNestedQueueTest = ZRenderQueueTest;

TEST_F(ZRenderNestedQueueTest, ANestedRenderDrawsItsOwnQueueAndGivesTheWalkBack) {
  EXPECT_FALSE(FrontEnd->BeginNestedQueue()); // no flush runs
  ZMaterial* outer = Material(0, 2, "outer");
  ZMaterial* later = Material(1, 1, "later");
  ZMaterial* inner = Material(0, 1, "inner");
  ZCallingRenderable x("x");
  ZFakeRenderable y("y"), z("z"), n("n");
  // During the meanwhile step of each row, x renders a nested queue of its own
  // (item n), and the row's extra step runs inside it.
  struct Row {
    const char* Name;
    std::function<void()> Meanwhile;
    std::vector<std::string> Expected; // renders and pass set-ups, "state" marking a set-up
  };
  const Row rows[] = {
      {"nothing else", [] {},
       {"state:0", "x:0", "state:0", "n:0", "state:0", "y:0", "state:0", "x:1", "y:1", "state:0", "z:0"}},
      {"the queue is cleared", [this] { FrontEnd->Clear(); }, {"state:0", "x:0"}},
      {"the walk's material goes", [&] { FrontEnd->ForgetMaterial(outer); },
       {"state:0", "x:0", "state:0", "n:0", "state:0", "z:0"}},
      {"a later bucket's material goes", [&] { FrontEnd->ForgetMaterial(later); },
       {"state:0", "x:0", "state:0", "n:0", "state:0", "y:0", "state:0", "x:1", "y:1"}},
  };
  for (const Row& row : rows) {
    ZQueueEvents().clear();
    x.Step = [&] {
      ASSERT_TRUE(FrontEnd->BeginNestedQueue());
      EXPECT_EQ(FrontEnd->GetGroupCount(), 0); // a fresh queue
      FrontEnd->Submit(0, &n, inner, 0);
      row.Meanwhile();
      FrontEnd->Flush();
      FrontEnd->EndNestedQueue();
    };
    FrontEnd->Submit(0, &x, outer, 0);
    FrontEnd->Submit(0, &y, outer, 0);
    FrontEnd->Submit(5, &z, later, 0);
    FrontEnd->Flush();
    EXPECT_EQ(Names(ZQueueEvents()), row.Expected) << row.Name;
    // Nothing of the walk is left to draw again, and the queue works as before.
    ZQueueEvents().clear();
    FrontEnd->Flush();
    EXPECT_TRUE(Renders().empty()) << row.Name;
    FrontEnd->Clear();
  }
}

} // namespace
