// Persistent objects: the vobjectClass record, loading by class name,
// storing with the inheritance record, cloning, and the two exception
// classes of stored objects.
#include "resource/objects/vobject.h"
#include "resource/objects/vobjectload.h"

#include "runtime/vname.h"
#include "runtime/vscribe.h"

namespace {

vclass *objectClass = nullptr;

// Names used by every store and load; interned once, they last for the
// process.
const vname *nameClass = nullptr;
const vname *nameType = nullptr;
const vname *nameTag = nullptr;
const vname *nameInheritance = nullptr;

void internNames() {
  if (nameInheritance) return;
  nameClass = vnameInternLiteral("Class");
  nameType = vnameInternLiteral("Type");
  nameTag = vnameInternLiteral("Tag");
  nameInheritance = vnameInternLiteral("vobjectInheritance");
}

void objectInit(vinstance *instance) { reinterpret_cast<vobject *>(instance)->tag = nullptr; }

void objectCopy(vobject *source, vobject *destination) { destination->tag = source->tag; }

vobject *objectCopyInit(vobject *source, vobject *memory) {
  memory->tag = source->tag;
  return memory;
}

void objectLoadInit(vobject *memory, vresource resource) {
  const vname *tag = nullptr;
  if (!vresourceTestGetTag(resource, nameTag, &tag)) tag = nullptr;
  memory->tag = tag;
}

void objectStore(vobject *object, vresource resource) {
  vclass *cls = vobjectClassOf(object);
  const vname *className = vclassGetName(cls);
  if (!className)
    _vexGenerate(&vobjectUnnamedClassClass, vexSetMessage, "classes require a name to store objects",
                 vexSetProcedureName, "vobjectStore", vexEND);
  vresourceSetTag(resource, nameClass, className);
  if (object->tag)
    vresourceSetTag(resource, nameTag, object->tag);
  else
    vresourceRemoveIfPresent(resource, nameTag);
  vresource root = vresourceGetRoot(resource);
  vresource inheritance = vresourceMake(root, nameInheritance);
  vobjectStoreInheritance(cls, inheritance);
}

void objectDump(vobject *, vdebugStream *) {}

vobject *objectSetTag(vobject *object, const vname *tag) {
  object->tag = tag;
  return object;
}

void dumpUndefinedClass(const vexException *exception, vdebugStream *stream) {
  auto *record = reinterpret_cast<const vobjectUndefinedClassException *>(exception);
  if (!record->className) return;
  vdebugFputs("\tclass name: ", stream);
  vdebugFputs(record->className, stream);
  vdebugFputs("\n", stream);
}

[[noreturn]] void raiseUndefined(const char *message, const vname *className, const char *procedure) {
  _vexGenerate(&vobjectUndefinedClassClass, vexSetMessage, message, vobjectSetClassNameArg, className,
               vexSetProcedureName, procedure, vexEND);
}

// The class of a stored object, checked to be an object class: a file may
// name any class the program has built, and only object classes have the
// load operation the loader calls.
vclass *loadableClass(vresource resource, const char *procedure) {
  vclass *cls = vobjectLoadClass(resource);
  if (!vclassIsSubclass(cls, vobjectGetClass()))
    raiseUndefined("resource object's class is not an object class", vclassGetName(cls), procedure);
  return cls;
}

// Loads in progress: each level is one stored object whose load-init is
// running (a list loads its elements from inside its own load).
int loadDepth = 0;

// One level of nested loading, refused past the limit: a hostile file could
// otherwise nest lists until the stack runs out.
class LoadLevel {
 public:
  explicit LoadLevel(const char *procedure) {
    if (loadDepth >= vobjectLOAD_DEPTH_LIMIT)
      _vexGenerate(&vexModuleLimitClass, vexSetMessage, "stored objects are nested too deeply", vexSetProcedureName,
                   procedure, vexEND);
    ++loadDepth;
  }
  ~LoadLevel() { --loadDepth; }
  LoadLevel(const LoadLevel &) = delete;
  LoadLevel &operator=(const LoadLevel &) = delete;
};

// Loads a stored object of class `cls` into memory that holds an instance
// of it.
vobject *loadInto(void *memory, vclass *cls, vresource resource, const char *procedure) {
  LoadLevel level(procedure);
  auto *object = static_cast<vobject *>(memory);
  object->instance.isa = cls;
  vobjectLoadInit(object, resource);
  return object;
}

// Instance memory of a class that goes back to its pool unless released.
class PooledMemory {
 public:
  explicit PooledMemory(vclass *cls) : cls_(cls), memory_(vclassAllocInstanceMemory(cls)) {}
  ~PooledMemory() {
    if (memory_) vclassFreeInstanceMemory(cls_, memory_);
  }
  PooledMemory(const PooledMemory &) = delete;
  PooledMemory &operator=(const PooledMemory &) = delete;
  vobject *object() const { return static_cast<vobject *>(memory_); }
  vobject *release() {
    vobject *object = static_cast<vobject *>(memory_);
    memory_ = nullptr;
    return object;
  }

 private:
  vclass *cls_;
  void *memory_;
};

}  // namespace

const vexClass vobjectUnnamedClassClass = {&vexArgClass, "Unnamed Class", sizeof(vexArgException), nullptr};
const vexClass vobjectUndefinedClassClass = {&vexArgClass, "Undefined Class", sizeof(vobjectUndefinedClassException),
                                             dumpUndefinedClass};

void vobjectSetClassNameArg(vexException *exception, va_list *arguments) {
  const vname *name = va_arg(*arguments, const vname *);
  if (!vexClassIsSubclass(exception->exClass, &vobjectUndefinedClassClass)) return;
  reinterpret_cast<vobjectUndefinedClassException *>(exception)->className = name;
}

vclass *vobjectGetClass(void) {
  return vclassBuildOnce(&objectClass, vinstanceGetClass, vobjectRECORD_SIZE, sizeof(vobject), "vobjectClass",
                         [](vclass *) { internNames(); },
                         vclassSlot(vinstanceSLOT_INIT, objectInit),
                         vclassSlot(vobjectSLOT_COPY, objectCopy),
                         vclassSlot(vobjectSLOT_COPY_INIT, objectCopyInit),
                         vclassSlot(vobjectSLOT_LOAD_INIT, objectLoadInit),
                         vclassSlot(vobjectSLOT_STORE, objectStore),
                         vclassSlot(vobjectSLOT_DUMP, objectDump),
                         vclassSlot(vobjectSLOT_SET_TAG, objectSetTag));
}

void vobjectDump(vobject *object, vdebugStream *stream) {
  if (!stream) stream = vdebugGetOutputStream();
  vclassGetSlot(vobjectClassOf(object), vobjectSLOT_DUMP)(object, stream);
}

vclass *vobjectLoadClass(vresource resource) {
  vobjectGetClass();
  const vname *className = nullptr;
  if (!vresourceTestGetTag(resource, nameClass, &className) || !className) {
    className = nullptr;
    if (!vresourceTestGetTag(resource, nameType, &className)) className = nullptr;
  }
  if (!className) raiseUndefined("resource object has no class tag", nullptr, "vobjectLoadClass");
  vclass *cls = vclassFindByName(vnameScribe(className));
  if (!cls) raiseUndefined("resource object's class is not defined", className, "vobjectLoadClass");
  return cls;
}

vobject *vobjectLoadNew(vresource resource) {
  vclass *cls = loadableClass(resource, "vobjectLoadNew");
  PooledMemory memory(cls);
  loadInto(memory.object(), cls, resource, "vobjectLoadNew");
  return memory.release();
}

vobject *vobjectLoadIfClassNamed(vresource resource, vclass *cls, const char *message, const char *procedure) {
  internNames();
  const vname *className = nullptr;
  if (!vresourceTestGetTag(resource, nameClass, &className)) return nullptr;
  // The stored class may be any object class: only one of `cls` is answered,
  // and one of another class is refused before anything is made of it (its
  // load would read a form meant for another class).
  if (!vclassIsSubclass(loadableClass(resource, procedure), cls))
    _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  return vobjectLoadNew(resource);
}

vobject *vobjectLoadNewOfClass(vresource resource, vclass *cls, const char *message, const char *procedure) {
  if (!vclassIsSubclass(loadableClass(resource, procedure), cls))
    _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
  return vobjectLoadNew(resource);
}

vobject *vobjectLoadInto(void *memory, vresource resource) {
  return loadInto(memory, loadableClass(resource, "vobjectLoadInto"), resource, "vobjectLoadInto");
}

vobject *vobjectLoadIntoClass(void *memory, vclass *memoryClass, vresource resource) {
  vclass *cls = loadableClass(resource, "vobjectLoadIntoClass");
  // The memory holds an instance of memoryClass: the stored class must be
  // usable as one and must not need more room.
  if (!vclassIsSubclass(cls, memoryClass))
    raiseUndefined("resource object's class is not the memory's class or below it", vclassGetName(cls),
                   "vobjectLoadIntoClass");
  if (vclassGetInstanceSize(cls) > vclassGetInstanceSize(memoryClass))
    raiseUndefined("resource object's class is larger than the memory's class", vclassGetName(cls),
                   "vobjectLoadIntoClass");
  return loadInto(memory, cls, resource, "vobjectLoadIntoClass");
}

vobject *vobjectLoadIntoClassOrOwn(void *memory, vclass *cls, vresource resource) {
  internNames();
  const vname *className = nullptr;
  if (vresourceTestGetTag(resource, nameClass, &className)) return vobjectLoadIntoClass(memory, cls, resource);
  return loadInto(memory, cls, resource, "vobjectLoadIntoClass");
}

vobject *vobjectCopyIntoClass(vobject *source, void *memory, vclass *cls) {
  auto *copy = static_cast<vobject *>(memory);
  copy->instance.isa = cls;
  return vclassGetSlot(cls, vobjectSLOT_COPY_INIT)(source, copy);
}

vobject *vobjectClone(vobject *object) {
  vclass *cls = vobjectClassOf(object);
  PooledMemory memory(cls);
  memory.object()->instance.isa = cls;
  vobjectCopyInit(object, memory.object());
  return memory.release();
}

vobject *vobjectCloneInto(vobject *object, void *memory) {
  auto *copy = static_cast<vobject *>(memory);
  copy->instance.isa = vobjectClassOf(object);
  return vobjectCopyInit(object, copy);
}

void vobjectStoreInheritance(vclass *cls, vresource dictionary) {
  const vname *name = vclassGetName(cls);
  if (!name) return;
  for (;;) {
    vclass *superclass = vclassGetSuperclass(cls);
    if (!superclass) return;
    const vname *superName = vclassGetName(superclass);
    if (!superName) return;
    const vname *recorded = nullptr;
    if (vresourceTestGetTag(dictionary, name, &recorded)) return;
    vresourceSetTag(dictionary, name, superName);
    cls = superclass;
    name = superName;
  }
}
