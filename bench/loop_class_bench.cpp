// Object system: pooled instance churn, an operation call through a slot,
// the delegation walk and lookup of classes by name.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/vclass.h"
#include "runtime/vscribe.h"

namespace {

// The record starts with its vinstance, and smallClass gives the class sizeof(Small) as instance
// size so that the payload is allocated too.
struct Small {
  vinstance instance;
  vword payload[3];
};

// The class is made and named on the first call, and every later call returns the same one, so the
// benchmarks here share it.
vclass *smallClass() {
  static vclass *cls = nullptr;
  if (!cls) {
    cls = vclassSetInstanceSize(vclassSpawn(vinstanceGetClass(), vinstanceRECORD_SIZE), sizeof(Small));
    vclassSetGlobalName(cls, vscribeLiteral("BenchSmall"));
  }
  return cls;
}

// Creating and destroying instances in the steady state takes no heap call.
void BM_InstanceCreateDestroy(benchmark::State &state) {
  vclass *cls = smallClass();
  std::vector<vinstance *> live(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // The whole batch is live before the first destroy: with 1000, a thousand instances exist at
    // once, while with 1 a single instance comes and goes.
    for (vinstance *&instance : live) instance = vinstanceCreate(cls);
    for (vinstance *instance : live) vinstanceDestroy(instance);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InstanceCreateDestroy)->Arg(1)->Arg(1000);

void BM_SlotCall(benchmark::State &state) {
  vclass *cls = smallClass();
  Small small;
  vinstanceInitInPlace(&small, cls);
  for (auto _ : state) {
    vclass *isa = vinstanceClassOf(&small.instance);
    benchmark::DoNotOptimize(vclassGetSlot(isa, vinstanceSLOT_INIT));
    vclassGetSlot(isa, vinstanceSLOT_INIT)(&small.instance);
  }
}
BENCHMARK(BM_SlotCall);

// A chain of delegators `depth` long whose last object is of the class
// looked for.
struct Link {
  // Must stay first, since nextLink casts the vinstance pointer back to a Link.
  vdelegator base;
  Link *next;
};

vinstance *nextLink(vinstance *object, vinstance *previous, int) {
  Link *link = reinterpret_cast<Link *>(object);
  // A link has at most one delegate: a null previous asks for the first, and a non-null one ends
  // the enumeration.
  return previous || !link->next ? nullptr : &link->next->base.instance;
}

void BM_FindClassAlongAChain(benchmark::State &state) {
  vclass *linkClass = vclassSetInstanceSize(vclassSpawn(vdelegatorGetClass(), vdelegatorRECORD_SIZE), sizeof(Link));
  vclassSetSlot(linkClass, vdelegatorSLOT_NEXT_DELEGATE, nextLink);
  vclass *target = vclassSpawn(linkClass, vdelegatorRECORD_SIZE);
  int depth = static_cast<int>(state.range(0));
  std::vector<Link> chain(static_cast<size_t>(depth));
  for (int i = 0; i < depth; ++i) {
    // With depth 4, links 0 to 2 are of linkClass and link 3 is of target, a subclass, so only the
    // last link matches.
    vinstanceInitInPlace(&chain[i], i + 1 == depth ? target : linkClass);
    chain[i].next = i + 1 < depth ? &chain[i + 1] : nullptr;
  }
  for (auto _ : state) {
    vdelegatorStack stack;
    vdelegatorInitStack(&stack, &chain[0].base.instance);
    benchmark::DoNotOptimize(vdelegatorFindClass(&stack, target));
  }
}
BENCHMARK(BM_FindClassAlongAChain)->Arg(1)->Arg(4)->Arg(12);

void BM_FindClassByName(benchmark::State &state) {
  // Registers the name before timing, as a filter may run this benchmark alone.
  smallClass();
  for (auto _ : state) benchmark::DoNotOptimize(vclassFindByName(vscribeLiteral("BenchSmall")));
}
BENCHMARK(BM_FindClassByName);

}  // namespace
