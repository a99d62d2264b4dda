#include "core/ZMessageDispatcher.h"

#include "core/ZEngineWalk.h"
#include "core/ZMessageConsole.h"
#include "core/ZMessageType.h"
#include "core/ZPostedMessage.h"
#include "core/ZPyBinding.h"
#include "core/ZPyMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"

#include <algorithm>
#include <cstdint>
#include <list>
#include <utility>

namespace {

ZMessageDispatcher::ModuleRegistration Registrations[ZGameModuleSlot_Count] = {&ZMessageDispatcher::InitModule};
ZMessageDispatcher::QuitRequest QuitRequestHandler = nullptr;
ZMessageDispatcher* ScriptDispatcher = nullptr;

bool CodeBelow(int a, int b) {
  return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
}

// The nodes a dispatch unlinked leave the list once no dispatch can hold a position
// in it: every dispatch and removal is an engine walk, so that is when the outermost
// walk ends. The nodes are released once out of the list: releasing their data may
// run script code.
void UnlinkWhenIdle(const std::shared_ptr<ZMessageType>& type) {
  if (type->UnlinkAsked_b) return;
  type->UnlinkAsked_b = true;
  ZEngineWalk::DeferFree([type] {
    type->UnlinkAsked_b = false;
    std::list<ZMessageHandler> unlinked;
    std::list<ZMessageHandler>& handlers = type->Handlers;
    for (auto it = handlers.begin(); it != handlers.end();) {
      const auto node = it++;
      if (!node->Unlink) continue;
      unlinked.splice(unlinked.end(), handlers, node);
      --type->Unlinked;
    }
  });
}

} // namespace

void ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot slot, ModuleRegistration registration) {
  if (slot < 0 || slot >= ZGameModuleSlot_Count) return;
  Registrations[slot] = registration;
}

ZMessageDispatcher::ModuleRegistration ZMessageDispatcher::GetModuleRegistration(ZGameModuleSlot slot) {
  if (slot < 0 || slot >= ZGameModuleSlot_Count) return nullptr;
  return Registrations[slot];
}

void ZMessageDispatcher::SetQuitRequest(QuitRequest request) {
  QuitRequestHandler = request;
}

ZMessageDispatcher* ZMessageDispatcher::GetScriptDispatcher() {
  return ScriptDispatcher;
}

ZMessageDispatcher::ZMessageDispatcher()
    : CurrentConsole_p(nullptr), NeedBreak_b(0), NextSerial(1), Delivering_b(false) {
  ZPythonInterpreter::IsAlive = 1;
  NewConsole();
  CurrentConsole_p = Consoles_vp.front().get();
}

ZMessageDispatcher::~ZMessageDispatcher() {
  if (ScriptDispatcher == this) ScriptDispatcher = nullptr;
  // Freed at once, not through the walk: a dispatcher may go at the program's
  // exit, after the walk's per-thread state.
  std::vector<std::unique_ptr<ZMessageConsole>> consoles = std::move(Consoles_vp);
  Consoles_vp.clear();
  CurrentConsole_p = nullptr;
  consoles.clear();
  ConsoleNames_v.clear();
  Queue_vp.clear();
  GameModule.Clear();
  GlobalScript.Clear();
}

bool ZMessageDispatcher::InitGameModule() {
  ScriptDispatcher = this;
  GameModule.AddModule("gamemodule");
  for (ModuleRegistration registration : Registrations)
    if (registration) registration();
  return true;
}

void ZMessageDispatcher::InitModule() {
  ZPyBinding::AddModuleFunctions(ZPyMessageDispatcher::Methods);
}

void ZMessageDispatcher::Shutdown() {
  if (ZPythonInterpreter::HasStartupRun()) SendHaltGame();
  ClearConsoles();
  GlobalScript.Clear();
  GameModule.Clear();
  ZPythonInterpreter::IsAlive = 0;
}

void ZMessageDispatcher::SendHaltGame() {
  if (!CurrentConsole_p) return;
  ZEngineWalk engineWalk; // the handlers may remove consoles: what they free waits for the walk's end
  // The game's own console is console 0; it is found again by its serial after the
  // front console's handlers, which may switch, remove or add consoles.
  const unsigned front = CurrentConsole_p->Serial;
  const unsigned game = Consoles_vp.front()->Serial;
  // Each delivery is a dispatch of its own: a need-break left by earlier work does not stop it.
  NeedBreak_b = 0;
  SendMessageByName("GT_GENERAL", "GM_HALTGAME", ZPythonObject::PyNone, ZPythonObject::PyNone);
  if (front == game) return;
  const auto it = std::find_if(Consoles_vp.begin(), Consoles_vp.end(),
                               [game](const std::unique_ptr<ZMessageConsole>& c) { return c->Serial == game; });
  if (it == Consoles_vp.end()) return; // the front's handlers ended the game's console (HaltGame)
  CurrentConsole_p = it->get();
  NeedBreak_b = 0;
  SendMessageByName("GT_GENERAL", "GM_HALTGAME", ZPythonObject::PyNone, ZPythonObject::PyNone);
}

int ZMessageDispatcher::NewConsole() {
  auto console = std::make_unique<ZMessageConsole>();
  console->Serial = NextSerial++;
  Consoles_vp.push_back(std::move(console));
  ConsoleNames_v.emplace_back("");
  return static_cast<int>(Consoles_vp.size()) - 1;
}

int ZMessageDispatcher::GetCurrentConsoleIndex() const {
  for (size_t i = 0; i < Consoles_vp.size(); ++i)
    if (Consoles_vp[i].get() == CurrentConsole_p) return static_cast<int>(i);
  return -1;
}

int ZMessageDispatcher::SetConsole(int index) {
  if (index < 0 || index >= GetConsoleCount()) return -1;
  const int previous = CurrentConsole_p ? GetCurrentConsoleIndex() : index;
  CurrentConsole_p = Consoles_vp[index].get();
  NeedBreak_b = 1;
  return previous;
}

void ZMessageDispatcher::RemoveConsole(int index) {
  if (index < 0 || index >= GetConsoleCount()) return;
  // Taken out first and freed last: freeing handlers may run script code, and a
  // dispatch may still walk the console's lists (freed when the outermost walk ends).
  std::shared_ptr<ZMessageConsole> removed(std::move(Consoles_vp[index]));
  Consoles_vp.erase(Consoles_vp.begin() + index);
  ConsoleNames_v.erase(ConsoleNames_v.begin() + index);
  if (CurrentConsole_p == removed.get()) CurrentConsole_p = Consoles_vp.empty() ? nullptr : Consoles_vp.front().get();
  NeedBreak_b = 1;
  ZEngineWalk::DeferFree([removed = std::move(removed)]() mutable { removed.reset(); });
}

void ZMessageDispatcher::ClearConsoles() {
  // What RemoveConsole does, for every console at once.
  auto removed = std::make_shared<std::vector<std::unique_ptr<ZMessageConsole>>>(std::move(Consoles_vp));
  Consoles_vp.clear();
  ConsoleNames_v.clear();
  CurrentConsole_p = nullptr;
  NeedBreak_b = 1;
  ZEngineWalk::DeferFree([removed = std::move(removed)]() mutable { removed.reset(); });
}

bool ZMessageDispatcher::SetConsoleName(int index, const char* name) {
  if (index < 0 || index >= GetConsoleCount()) return false;
  ConsoleNames_v[index] = name ? name : "";
  return true;
}

ZString ZMessageDispatcher::GetConsoleName(int index, int* consoleIndex) const {
  if (index < 0) index = CurrentConsole_p ? GetCurrentConsoleIndex() : -1;
  if (index < 0 || index >= GetConsoleCount()) {
    if (consoleIndex) *consoleIndex = -1;
    return ZString();
  }
  if (consoleIndex) *consoleIndex = index;
  return ConsoleNames_v[index];
}

std::shared_ptr<ZMessageType> ZMessageDispatcher::FindType(int type) const {
  if (!CurrentConsole_p) return nullptr;
  for (const auto& t : CurrentConsole_p->Types_vp)
    if (t->TypeId == type) return t;
  return nullptr;
}

int ZMessageDispatcher::FindMessageType(int type) const {
  if (!CurrentConsole_p) return -1;
  const auto& types = CurrentConsole_p->Types_vp;
  for (size_t i = 0; i < types.size(); ++i)
    if (types[i]->TypeId == type) return static_cast<int>(i);
  return -1;
}

bool ZMessageDispatcher::ConsoleStands(unsigned serial) const {
  return CurrentConsole_p && CurrentConsole_p->Serial == serial;
}

void ZMessageDispatcher::RegisterMessageType(int type, const ZPythonObject& filter) {
  if (!CurrentConsole_p || FindType(type)) return;
  auto t = std::make_shared<ZMessageType>();
  t->TypeId = type;
  if (filter.GetType() == ZPythonObject::TypeCallable) t->Filter = filter;
  CurrentConsole_p->Types_vp.push_back(std::move(t));
}

void ZMessageDispatcher::AddMessageHandler(int type, int code, const ZPythonObject& handler, const ZPythonObject& extra) {
  const std::shared_ptr<ZMessageType> t = FindType(type);
  if (!t) return;
  std::list<ZMessageHandler>& handlers = t->Handlers;
  auto at = handlers.end();
  if (!handlers.empty() && !CodeBelow(handlers.back().Code, code))
    at = std::find_if(handlers.begin(), handlers.end(), [code](const ZMessageHandler& node) { return !CodeBelow(node.Code, code); });
  handlers.insert(at, ZMessageHandler{code, handler, extra, 0, 0});
}

void ZMessageDispatcher::RemoveMessageHandler(int type, int code, ZPythonObject handler, ZPythonObject extra) {
  ZEngineWalk engineWalk; // handlers and filters are scripts
  const std::shared_ptr<ZMessageType> t = FindType(type);
  if (!t) return;
  const unsigned serial = CurrentConsole_p->Serial;
  // The filter and the release of a handler may run script code that changes the
  // lists; nodes stay linked while the engine walk runs, and the walk ends when its console goes.
  for (auto it = t->Handlers.begin(); it != t->Handlers.end();) {
    ZMessageHandler& node = *it;
    ++it;
    if (node.Code != code || !(node.Handler == handler)) continue;
    bool remove = true;
    if (!t->Filter.IsNone()) {
      {
        ZPythonObject filter = t->Filter;
        ZPythonObject nodeExtra = node.Extra;
        ZPythonObject args;
        args.BuildTuple("OO", &extra, &nodeExtra);
        remove = filter.Call(args).Equals(1);
      }
      if (!ConsoleStands(serial)) return;
    }
    if (!remove) continue;
    node.Handler.Clear();
    if (!ConsoleStands(serial)) return;
  }
}

ZPythonObject ZMessageDispatcher::SendMessage(int type, int code, ZPythonObject argument1, ZPythonObject argument2) {
  ZEngineWalk engineWalk; // handlers and filters are scripts
  const std::shared_ptr<ZMessageType> t = FindType(type);
  if (!t) return ZPythonObject(0);
  std::list<ZMessageHandler>& handlers = t->Handlers;
  auto it = std::find_if(handlers.begin(), handlers.end(), [code](const ZMessageHandler& node) { return node.Code == code; });
  if (it == handlers.end()) return ZPythonObject(0);
  for (auto mark = it; mark != handlers.end() && mark->Code == code; ++mark) mark->Pending = 1;

  const unsigned serial = CurrentConsole_p->Serial;
  const bool unbreakable = type == 0 && code == 5;
  // The type's filter never changes once the type is registered, and the type
  // stays alive for the walk (t): the filter needs no holder of its own. An
  // argument 2 that is None or the int 0 calls the handlers with no arguments;
  // the holder and an int never change, so that is decided once.
  const ZPythonObject& filter = t->Filter;
  const bool filtered = !filter.IsNone();
  const bool noArguments = argument2.IsNone() || argument2.AsInt() == 0;
  const ZPythonObject noTuple;
  const ZPythonObject& handlerArguments = noArguments ? noTuple : argument2;
  while (it != handlers.end() && it->Code == code) {
    if (NeedBreak_b && !unbreakable) break;
    ZMessageHandler& node = *it;
    ++it;
    if (!node.Pending) continue; // added during this dispatch
    if (node.Handler.GetType() == ZPythonObject::TypeNone) { // no object or None: IsNone, read from the tag in place
      if (!node.Unlink) {
        // Unlinked now: no handler any more, counted no longer. Only the node
        // stays in the list, since an outer dispatch may point at it.
        node.Unlink = 1;
        ++t->Unlinked;
        UnlinkWhenIdle(t);
      }
      continue;
    }
    if (!filtered) {
      // The call holds its own references to the handler and its arguments for
      // as long as it runs, and reads nothing of the node afterwards: a handler
      // that removes itself only clears the node, which stays in the list (and
      // in memory) until the outermost walk ends.
      node.Handler.CallDroppingResult(handlerArguments);
    } else {
      // Copies keep the handler and its data alive across the filter, which may
      // remove the handler: it still runs when the filter said so.
      const ZPythonObject handler = node.Handler;
      const ZPythonObject extra = node.Extra;
      ZPythonObject args;
      args.BuildTuple("OO", &argument1, &extra);
      if (filter.Call(args).Equals(1)) handler.Call(argument2);
    }
    if (!CurrentConsole_p) {
      if (QuitRequestHandler) QuitRequestHandler();
      break;
    }
    if (CurrentConsole_p->Serial != serial) break;
  }
  return ZPythonObject::PyOne;
}

bool ZMessageDispatcher::LookUpNames(const char* typeName, const char* codeName, int* type, int* code) {
  if (!ZPythonInterpreter::Instance || !typeName || !codeName) return false;
  if (GlobalScript.IsNone()) GlobalScript.ImportModule("globalscript");
  if (GlobalScript.IsNone()) return false;
  ZPythonObject typeValue = GlobalScript.GetAttr(typeName);
  if (typeValue.IsNone()) return false;
  ZPythonObject codeValue = GlobalScript.GetAttr(codeName);
  if (codeValue.IsNone()) return false;
  *type = typeValue.AsInt();
  *code = codeValue.AsInt();
  return true;
}

void ZMessageDispatcher::AddMessageHandlerByName(const char* typeName, const char* codeName, const ZPythonObject& handler,
                                                 const ZPythonObject& extra) {
  int type = 0, code = 0;
  if (LookUpNames(typeName, codeName, &type, &code)) AddMessageHandler(type, code, handler, extra);
}

void ZMessageDispatcher::RemoveMessageHandlerByName(const char* typeName, const char* codeName, ZPythonObject handler,
                                                    ZPythonObject extra) {
  int type = 0, code = 0;
  if (LookUpNames(typeName, codeName, &type, &code)) RemoveMessageHandler(type, code, handler, extra);
}

ZPythonObject ZMessageDispatcher::SendMessageByName(const char* typeName, const char* codeName, ZPythonObject argument1,
                                                    ZPythonObject argument2) {
  int type = 0, code = 0;
  if (!LookUpNames(typeName, codeName, &type, &code)) return ZPythonObject(0);
  return SendMessage(type, code, argument1, argument2);
}

void ZMessageDispatcher::PostMessageByName(const char* typeName, const char* codeName, ZPythonObject argument1,
                                           ZPythonObject argument2) {
  int type = 0, code = 0;
  if (!LookUpNames(typeName, codeName, &type, &code)) return;
  Queue_vp.push_back(std::make_unique<ZPostedMessage>(ZPostedMessage{code, type, argument1, argument2}));
}

void ZMessageDispatcher::ProcessPostedMessages() {
  ZEngineWalk engineWalk; // handlers and filters are scripts
  if (Delivering_b) return; // called from a handler: the running delivery reaches everything queued
  Delivering_b = true;
  for (size_t i = 0; i < Queue_vp.size(); ++i) {
    const ZPostedMessage message = *Queue_vp[i]; // the queue may grow while it is delivered
    // Each posted message is a dispatch of its own, as a window message is: a
    // need-break left by earlier work (the lobby closing its console while the
    // frame drained the network, an earlier message's handler) stops that work,
    // never a message delivered after it.
    NeedBreak_b = 0;
    SendMessage(message.Type, message.Code, message.Argument1, message.Argument2);
  }
  std::vector<std::unique_ptr<ZPostedMessage>> delivered = std::move(Queue_vp);
  Queue_vp.clear();
  Delivering_b = false;
  delivered.clear(); // releasing the arguments may run script code that posts again
}

int ZMessageDispatcher::GetHandlerCount() const {
  if (!CurrentConsole_p) return 0;
  int count = 0;
  for (const auto& t : CurrentConsole_p->Types_vp) count += static_cast<int>(t->Handlers.size()) - t->Unlinked;
  return count;
}
