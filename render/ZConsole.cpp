/*
 * Keeps a text log in memory and on disk and draws it, with frame statistics, over the scene. The
 * constructor opens the history file and loads it into History_v; Print later extends both.
 * SetClosed stamps the time, Update turns the time since then into Height, and Render draws the
 * panel only while Height is above zero. Render also drives the frame counters, whose rates the
 * overlay prints.
 */
#include "render/ZConsole.h"

#include "core/ZAssert.h"
#include "core/ZPythonObject.h"
#include "platform/WhClock.h"
#include "platform/WhFileRead.h"
#include "platform/WhFileReplacement.h"
#include "platform/WhPath.h"
#include "render/ZConsoleStatsSource.h"
#include "render/ZDrawHelpers.h"
#include "render/ZFont.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderSceneState.h"
#include "render/ZRenderTypes.h"
#include "render/ZTexture.h"

#include <Python.h>
#include <cstring>
#include <string>

ZConsoleStatsSource* ZConsole::StatsSource_p = nullptr;

namespace {

constexpr std::uint32_t PanelColour = 0xffffffffu;
constexpr std::uint32_t AccentColour = 0xff8ebad8u;
constexpr std::uint32_t NoteColour = 0xff00ff00u;
constexpr std::uint32_t LogColour = 0xffcfcfcfu;
constexpr std::uint32_t StatsColour = 0xff00ff00u;
constexpr int MaxTextLines = 1000;

// Compares the characters directly: isspace depends on the locale and is undefined for negative
// char values, which bytes above 127 can be.
bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

} // namespace

ZConsole::ZConsole(ZFont* font, ZMaterial* material)
    : Font_p(font), Material_p(material), Closed_b(true), ToggleTime(0), Height(0), InputLine{}, Cursor(0),
      HistoryFile_p(nullptr), ShowNotice_b(true), StatFrames(0), StatTriangles(0.0), StatLastSample(timeGetTime()),
      FramesPerSecond(0.0f), TrianglesPerSecond(0.0f) {
  if (Material_p == nullptr) AssertFailed("Material_p != NULL", __FILE__, __LINE__, "ZConsole::ZConsole");
  HistoryFile_p = WhOpenAppendFile(HistoryPath); // only a regular file of its own: never through a link, never a pipe
  if (HistoryFile_p != nullptr) ReadHistory();
  ShowNotice_b = ReadUserConfigFlag("R_COPYRIGHT");
}

ZConsole::~ZConsole() {
  if (Font_p != nullptr) Font_p->Release();
  Font_p = nullptr;
  if (Material_p != nullptr) Material_p->Release();
  Material_p = nullptr;
  if (HistoryFile_p != nullptr) std::fclose(HistoryFile_p);
  HistoryFile_p = nullptr;
  History_v.clear();
}

void ZConsole::ReadHistory() {
  // The name was checked when the file was opened; read again by name, it
  // could stand for something else by now.
  std::vector<unsigned char> bytes;
  const WhReadStatus status = HistoryFile_p != nullptr ? WhReadRegularFile(HistoryFile_p, MaxHistoryBytes, bytes) : WhReadStatus::Failed;
  // Comes before the status check, so a history that was too long or could not be read still
  // leaves the file positioned for Print.
  if (HistoryFile_p != nullptr) std::fseek(HistoryFile_p, 0, SEEK_END); // where the next line is written
  if (status != WhReadStatus::Ok) return;
  WhForEachTextPiece(bytes, InputLineSize, [this](std::string_view line) {
    while (!line.empty() && IsTrailingSpace(line.back())) line.remove_suffix(1);
    // Passing c_str ends the stored line at its first zero byte, if it holds one.
    History_v.emplace_back(std::string(line).c_str());
  });
}

void ZConsole::Print(const ZString& line) {
  History_v.push_back(line);
  // Without a file the line still lives in History_v and shows in the panel; it is just not kept
  // on disk.
  if (HistoryFile_p == nullptr) return;
  std::fprintf(HistoryFile_p, "%s\n", line.c_str());
  std::fflush(HistoryFile_p);
}

void ZConsole::SetClosed(bool closed) {
  // Asking for the current state again must not restamp ToggleTime, or a slide under way would
  // start over.
  if (closed == Closed_b) return;
  Closed_b = closed;
  ToggleTime = timeGetTime();
}

void ZConsole::Update() {
  // Unsigned subtraction gives the right elapsed time even when the millisecond counter has
  // wrapped past zero.
  const std::uint32_t d = timeGetTime() - ToggleTime;
  if (Closed_b) {
    // Closing shrinks the panel: at d = 50 the height is (1 - 0.25) x 384 = 288. The test on
    // Height keeps a panel that is already shut from reappearing.
    if (Height > 0 && d < SlideTime)
      Height = static_cast<std::int32_t>((1.0 - d * 0.005) * PanelHeight);
    else
      Height = 0;
    return;
  }
  // Opening grows it: at d = 50 the height is 0.25 x 384 = 96. Once full, the first test fails and
  // the panel stays full, even when d wraps back to small values after about 49 days.
  if (Height < PanelHeight && d < SlideTime)
    Height = static_cast<std::int32_t>(d * 0.005 * PanelHeight);
  else
    Height = PanelHeight;
}

// Walks from globalscript to UserName to that user's cfg_ module to the flag; the first step that
// fails answers true, so a missing setting leaves the feature on.
bool ZConsole::ReadUserConfigFlag(const char* name) {
  // The Python API may not be used before the interpreter is initialised, so this test comes
  // first.
  if (!Py_IsInitialized()) return true;
  ZPythonObject global;
  global.ImportModule("globalscript");
  if (!global.IsValid()) return true;
  const ZPythonObject user = global.GetAttr("UserName");
  if (!user.IsValid()) return true;
  const char* userName = user.AsString();
  if (userName == nullptr) return true;
  ZPythonObject config;
  config.ImportModule((std::string("cfg_") + userName).c_str());
  if (!config.IsValid()) return true;
  const ZPythonObject flag = config.GetAttr(name);
  if (!flag.IsValid()) return true;
  return flag.AsInt() != 0;
}

void ZConsole::CountFrame() {
  ++StatFrames;
  int tris = 0, verts = 0, changes = 0;
  if (RenderBackEnd_p != nullptr) RenderBackEnd_p->GetStats(&tris, &verts, &changes);
  StatTriangles += tris;
  const std::uint32_t now = timeGetTime();
  const std::uint32_t elapsed = now - StatLastSample;
  // The sums run on until more than half a second has passed, then give new rates and restart: 30
  // frames in 600 ms make 50 FPS. Until then the previous rates stand.
  if (elapsed <= 500) return;
  const double seconds = elapsed * 0.001;
  FramesPerSecond = static_cast<float>(StatFrames / seconds);
  TrianglesPerSecond = static_cast<float>(StatTriangles / seconds);
  StatFrames = 0;
  StatTriangles = 0.0;
  StatLastSample = now;
}

void ZConsole::Render() {
  if (RenderBackEnd_p == nullptr) return;
  // The console draws filled and textured: a wireframe scene would have every
  // pass bind no texture, so the switch is off in the scene as in GL meanwhile.
  ZRenderSceneState* scene = ZRenderBackEnd::CurrentScene_p;
  const bool wireframe = scene != nullptr && scene->GetWireframe();
  if (wireframe) {
    scene->SetWireframe(false);
    RenderBackEnd_p->SetWireframe(false);
  }

  float viewport[4];
  RenderBackEnd_p->GetViewport(viewport);
  // A 1920 x 1080 viewport gives 0.5625 and so a screen of 1024 x 576 units; a viewport without
  // width falls back on 4:3 instead of dividing by zero.
  const float aspect = viewport[2] > 0.0f ? viewport[3] / viewport[2] : 0.75f;
  RenderBackEnd_p->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
  RenderBackEnd_p->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  RenderBackEnd_p->SetTransform(ZTransform_Projection, ScreenMatrix(1024.0f, 1024.0f * aspect).m);

  // Counted whether or not anything is shown, so the rates are already current when the overlay is
  // switched on.
  CountFrame();
  if (Height > 0) RenderPanel();
  if (StatsSource_p != nullptr && StatsSource_p->GetDebug()) RenderStatistics();
  if (ShowNotice_b && Font_p != nullptr) {
    Font_p->LineHeight = LineHeight;
    Font_p->SetColor(AccentColour);
    Font_p->DrawTextA(1024.0f, 0.0f, 0.0f, 0.0f, Notice, 0, 0, ZFontAlign_Right, MaxTextLines, nullptr);
  }

  // The flag can only be true when there was a scene, so the pointer needs no second test. Leaving
  // this out would keep the scene filled from the next frame on.
  if (wireframe) {
    scene->SetWireframe(true);
    RenderBackEnd_p->SetWireframe(true);
  }
}

void ZConsole::RenderPanel() {
  // Negative while the panel slides: Height 96 puts the top at -288, which leaves the bottom edge
  // at 96 and the edit line at 78.
  const float top = static_cast<float>(Height - PanelHeight);
  const float lineY = top + PanelHeight - LineHeight;
  DrawScreenRect(0.0f, top, 1024.0f, PanelHeight, 0.0f, 0.0f, 2.0f, 1.0f, Material_p, PanelColour);
  DrawScreenRect(0.0f, lineY - 4.0f, 1024.0f, 1.0f, 0.0f, 0.0f, 2.0f, 1.0f, WhiteMaterial_p, AccentColour);
  if (Font_p == nullptr) return;

  Font_p->LineHeight = LineHeight;
  Font_p->SetColor(AccentColour);
  Font_p->DrawTextA(1024.0f, lineY, 0.0f, 0.0f, Title, 0, 0, ZFontAlign_Right, MaxTextLines, nullptr);

  Font_p->SetColor(PanelColour);
  Font_p->DrawTextA(0.0f, lineY, 0.0f, 0.0f, InputLine, 0, 0, ZFontAlign_Left, MaxTextLines, nullptr);

  // Blinks the caret: it shows during roughly the second half of each 500 ms.
  if (timeGetTime() % 500 > 250) {
    char before[InputLineSize];
    // Clamped so that the copied text and its terminating zero fit the array: at most 1023
    // characters plus the zero.
    const int cursor = Cursor < 0 ? 0 : (Cursor >= InputLineSize ? InputLineSize - 1 : Cursor);
    std::memcpy(before, InputLine, static_cast<std::size_t>(cursor));
    before[cursor] = '\0';
    // The width of the text left of the cursor is the caret's x, since the edit line starts at 0.
    const float caretX = static_cast<float>(Font_p->GetTextWidth(before, 0));
    DrawScreenRect(caretX, lineY, 2.0f, LineHeight, 0.0f, 0.0f, 1.0f, 1.0f, WhiteMaterial_p, PanelColour);
  }

  const std::size_t count = History_v.size();
  // Compares before subtracting because the unsigned difference would wrap for a short history.
  // With 50 lines the first one shown is 30.
  const std::size_t first = count > static_cast<std::size_t>(ShownLines) ? count - ShownLines : 0;
  for (std::size_t i = first; i < count; ++i) {
    // Twenty lines of 18 units end 360 below the top, just above the separator at 362.
    const float y = top + static_cast<float>(LineHeight * (i - first));
    const char* text = History_v[i].c_str();
    // A leading backquote selects NoteColour and is skipped when drawing; the stored line keeps
    // it.
    if (text[0] == '`') {
      Font_p->SetColor(NoteColour);
      ++text;
    } else {
      Font_p->SetColor(LogColour);
    }
    // One line each: a history line holding a newline must not spill over the next one.
    Font_p->DrawTextA(0.0f, y, 0.0f, 0.0f, text, 0, 0, ZFontAlign_Left, 1, nullptr);
  }
}

// Relies on Render having found both StatsSource_p and RenderBackEnd_p non-null, and does not test
// them again. The front end may be missing, in which case the submesh count prints as 0.
void ZConsole::RenderStatistics() {
  if (Font_p == nullptr) return;
  Font_p->LineHeight = LineHeight;
  Font_p->SetColor(StatsColour);
  int tris = 0, verts = 0, changes = 0, submeshes = 0;
  RenderBackEnd_p->GetStats(&tris, &verts, &changes);
  if (RenderFrontEnd_p != nullptr) RenderFrontEnd_p->GetStats(&submeshes);
  float dot = 0.0f, angle = 0.0f;
  StatsSource_p->GetCameraAngle(&dot, &angle);
  ZString lines[11];
  lines[0].printf("FPS: %.2f", FramesPerSecond);
  lines[1].printf("frontend stats: submeshes: %d", submeshes);
  lines[2].printf("backend stats: tris: %d, verts: %d, statechanges: %d", tris, verts, changes);
  lines[3].printf("texmem usage: %d bytes", ZTexture::TextureMemory);
  // Scaled to millions: 2500000 triangles a second print as 2.50.
  lines[4].printf("TPS: %.2f", TrianglesPerSecond * 0.000001);
  lines[5].printf("num visible objects: %d", StatsSource_p->GetVisibleObjects());
  lines[6].printf("num visible nodes: %d", StatsSource_p->GetVisibleNodes());
  lines[7].printf("num of QT render calls: %d", StatsSource_p->GetQuadtreeRenderCalls());
  lines[8].printf("number of shadows: %d", StatsSource_p->TakeShadowCount());
  lines[9].printf("camera: dot = %f, angle = %f", dot, angle);
  lines[10].printf("number of oggs: %d", StatsSource_p->GetMusicStreamCount());
  // The bound must match the size of the lines array and the entries filled above; the rows lie 15
  // units apart, from y = 0 to 150.
  for (int i = 0; i < 11; ++i)
    Font_p->DrawTextA(250.0f, static_cast<float>(15 * i), 0.0f, 0.0f, lines[i].c_str(), 0, 0, ZFontAlign_Left,
                      MaxTextLines, nullptr);
}
