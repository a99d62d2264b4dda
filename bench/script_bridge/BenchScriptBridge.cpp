// The script bridge's call paths beside well-known references, in one interpreter
// that the engine starts (ZPythonInterpreter) and owns:
// - a script calling a module function of three arguments (int, float, string) that
//   unpacks them with ZPythonObject::ParseArgs, beside the same function bound with
//   pybind11 and called by the same loop text;
// - one message sent through ZMessageDispatcher to 10 handlers, beside a plain C++
//   loop calling the same 10 callables with the same argument tuple.
// The "per_call" and "per_handler" counters are seconds per call; the interleaved
// benchmarks run both sides alternately and report "ratio" (ours / reference).
#include <pybind11/pybind11.h>

#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZPythonObject.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace py = pybind11;

namespace {

constexpr int HandlerCount = 10;
constexpr int MessageType = 7;
constexpr int MessageCode = 3;

// What the two bound functions compute, so that neither call can be dropped.
long Sink = 0;

// The engine's way: a METH_VARARGS module function that unpacks with ParseArgs.
PyObject* Py_TakeThree(PyObject*, PyObject* args) {
  int i = 0;
  double f = 0.0;
  const char* s = nullptr;
  if (!ZPythonObject(args).ParseArgs("ifs", &i, &f, &s)) return ZPyBinding::Result(ZPythonObject::PyZero);
  Sink += i + static_cast<long>(f) + s[0];
  return ZPyBinding::Result(ZPythonObject::PyOne);
}

PyMethodDef EngineMethods[] = {
    {"BenchTakeThree", &Py_TakeThree, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The loop both functions are called from; run in a namespace of its own for each,
// so that neither side's call site is specialised for the other's function.
constexpr const char* LoopText = "def loop(n):\n"
                                 "    f = target\n"
                                 "    for i in range(n):\n"
                                 "        f(1, 2.0, 'x')\n";

constexpr const char* HandlerText = "def make(k):\n"
                                    "    def handler(a, b, c):\n"
                                    "        return k\n"
                                    "    return handler\n"
                                    "handlers = [make(k) for k in range(10)]\n";

void Fail(const char* what) {
  ZPyBinding::ClearError(1);
  std::fprintf(stderr, "bench_script_bridge: %s\n", what);
  std::exit(1);
}

// A namespace holding the loop with "target" bound to the function; the loop itself.
ZPythonObject MakeLoop(const ZPythonObject& target) {
  ZPythonObject globals;
  globals.NewDict();
  ZPythonObject builtins;
  builtins.ImportModule("builtins");
  globals.SetDictItem(ZPythonObject("__builtins__"), builtins);
  globals.SetDictItem(ZPythonObject("target"), target);
  PyObject* done = PyRun_String(LoopText, Py_file_input, globals.GetObject(), globals.GetObject());
  if (!done) Fail("the loop text does not run");
  Py_DECREF(done);
  return globals.GetDictItem("loop");
}

// The engine's interpreter and dispatcher, made at the first benchmark and shut down
// at exit the way the game manager does it.
struct Bridge {
  ZMessageDispatcher* Dispatcher = nullptr;
  ZPythonObject EngineLoop;
  ZPythonObject Pybind11Loop;
  ZPythonObject Handlers[HandlerCount];
  ZPythonObject HandlerArgs;

  Bridge() {
    Dispatcher = new ZMessageDispatcher();
    new ZPythonInterpreter();
    Dispatcher->InitGameModule();
    if (!ZPyBinding::AddModuleFunctions(EngineMethods)) Fail("the engine function cannot be added");

    // pybind11 only makes the function object, in the interpreter that is already running.
    py::module_ gamemodule = py::module_::import("gamemodule");
    gamemodule.def("BenchTakeThreePb", [](int i, double f, const char* s) {
      Sink += i + static_cast<long>(f) + s[0];
      return 1;
    });

    ZPythonObject module;
    module.ImportModule("gamemodule");
    EngineLoop = MakeLoop(module.GetAttr("BenchTakeThree"));
    Pybind11Loop = MakeLoop(module.GetAttr("BenchTakeThreePb"));
    if (EngineLoop.GetType() != ZPythonObject::TypeCallable || Pybind11Loop.GetType() != ZPythonObject::TypeCallable)
      Fail("the loops are missing");
    // Each function must really take its three arguments: one call adds 1 + 2 + 'x'.
    const ZPythonObject one(1);
    for (const ZPythonObject* loop : {&EngineLoop, &Pybind11Loop}) {
      const long before = Sink;
      if (!RunLoop(*loop, one) || Sink - before != 1 + 2 + 'x') Fail("a bound function does not take its arguments");
    }

    ZPythonObject globals;
    globals.NewDict();
    PyObject* done = PyRun_String(HandlerText, Py_file_input, globals.GetObject(), globals.GetObject());
    if (!done) Fail("the handler text does not run");
    Py_DECREF(done);
    const ZPythonObject list = globals.GetDictItem("handlers");
    Dispatcher->RegisterMessageType(MessageType, ZPythonObject());
    for (int k = 0; k < HandlerCount; ++k) {
      Handlers[k] = list.GetListItem(k);
      Dispatcher->AddMessageHandler(MessageType, MessageCode, Handlers[k], ZPythonObject());
    }
    HandlerArgs.BuildTuple("ifs", 1, 2.0, "x");
    if (Dispatcher->GetHandlerCount() != HandlerCount) Fail("the handlers are not registered");
  }

  ~Bridge() {
    EngineLoop.Clear();
    Pybind11Loop.Clear();
    for (ZPythonObject& handler : Handlers)
      handler.Clear();
    HandlerArgs.Clear();
    benchmark::DoNotOptimize(Sink);
    Dispatcher->Shutdown();
    ZPythonInterpreter::Release();
    delete Dispatcher;
  }

  // Runs a loop of n calls; false when the script raised.
  static bool RunLoop(const ZPythonObject& loop, const ZPythonObject& n) {
    PyObject* result = PyObject_CallOneArg(loop.GetObject(), n.GetObject());
    if (!result) return false;
    Py_DECREF(result);
    return true;
  }

  // The reference of the dispatch: each handler called straight with the tuple.
  void CallHandlersDirectly() const {
    for (const ZPythonObject& handler : Handlers) {
      PyObject* result = PyObject_Call(handler.GetObject(), HandlerArgs.GetObject(), nullptr);
      if (!result) Fail("a handler raised");
      Py_DECREF(result);
    }
  }

  void SendToHandlers() {
    const ZPythonObject result = Dispatcher->SendMessage(MessageType, MessageCode, ZPythonObject(), HandlerArgs);
    benchmark::DoNotOptimize(result.GetObject());
  }
};

Bridge& GetBridge() {
  static Bridge bridge;
  return bridge;
}

benchmark::Counter PerItem(benchmark::State& state, double itemsPerIteration) {
  return benchmark::Counter(static_cast<double>(state.iterations()) * itemsPerIteration,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RunCalls(benchmark::State& state, const ZPythonObject& loop) {
  const ZPythonObject n(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (!Bridge::RunLoop(loop, n)) {
      state.SkipWithError("the loop raised");
      ZPyBinding::ClearError(1);
      break;
    }
  state.counters["per_call"] = PerItem(state, static_cast<double>(state.range(0)));
}

// (a) The engine's module function through ParseArgs.
void BM_CallParseArgs(benchmark::State& state) { RunCalls(state, GetBridge().EngineLoop); }
BENCHMARK(BM_CallParseArgs)->Arg(1000);

// (c) The same function bound with pybind11.
void BM_CallPybind11(benchmark::State& state) { RunCalls(state, GetBridge().Pybind11Loop); }
BENCHMARK(BM_CallPybind11)->Arg(1000);

// (a) / (c), both sides timed alternately in the same iterations.
void BM_CallRatioParseArgsToPybind11(benchmark::State& state) {
  Bridge& bridge = GetBridge();
  const ZPythonObject n(static_cast<int>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  bool oursFirst = true;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    const bool first = Bridge::RunLoop(oursFirst ? bridge.EngineLoop : bridge.Pybind11Loop, n);
    const Clock::time_point t1 = Clock::now();
    const bool second = Bridge::RunLoop(oursFirst ? bridge.Pybind11Loop : bridge.EngineLoop, n);
    const Clock::time_point t2 = Clock::now();
    if (!first || !second) {
      state.SkipWithError("a loop raised");
      ZPyBinding::ClearError(1);
      break;
    }
    (oursFirst ? ours : theirs) += t1 - t0;
    (oursFirst ? theirs : ours) += t2 - t1;
    oursFirst = !oursFirst;
  }
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(state.range(0));
  const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / calls;
  const double theirsNs = std::chrono::duration<double, std::nano>(theirs).count() / calls;
  state.counters["parseargs_ns"] = oursNs;
  state.counters["pybind11_ns"] = theirsNs;
  state.counters["ratio"] = theirsNs > 0.0 ? oursNs / theirsNs : 0.0;
}
BENCHMARK(BM_CallRatioParseArgsToPybind11)->Arg(1000);

// (b) One message to 10 handlers.
void BM_SendMessageTo10Handlers(benchmark::State& state) {
  Bridge& bridge = GetBridge();
  for (auto _ : state)
    bridge.SendToHandlers();
  state.counters["per_handler"] = PerItem(state, HandlerCount);
}
BENCHMARK(BM_SendMessageTo10Handlers);

// The reference of (b): the 10 handlers called straight from C++.
void BM_Call10HandlersDirectly(benchmark::State& state) {
  Bridge& bridge = GetBridge();
  for (auto _ : state)
    bridge.CallHandlersDirectly();
  state.counters["per_handler"] = PerItem(state, HandlerCount);
}
BENCHMARK(BM_Call10HandlersDirectly);

// (b) against its reference, alternately, per handler.
void BM_SendRatioToDirectCalls(benchmark::State& state) {
  Bridge& bridge = GetBridge();
  using Clock = std::chrono::steady_clock;
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    bridge.SendToHandlers();
    const Clock::time_point t1 = Clock::now();
    bridge.CallHandlersDirectly();
    const Clock::time_point t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  const double handlers = static_cast<double>(state.iterations()) * HandlerCount;
  const double oursNs = std::chrono::duration<double, std::nano>(ours).count() / handlers;
  const double theirsNs = std::chrono::duration<double, std::nano>(theirs).count() / handlers;
  state.counters["dispatch_ns_per_handler"] = oursNs;
  state.counters["direct_ns_per_handler"] = theirsNs;
  state.counters["ratio"] = theirsNs > 0.0 ? oursNs / theirsNs : 0.0;
}
BENCHMARK(BM_SendRatioToDirectCalls);

} // namespace
