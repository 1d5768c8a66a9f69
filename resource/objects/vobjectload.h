// Loading a stored object that must be of a given class.
#pragma once

#include "resource/objects/vobject.h"

// The object loaded from a resource whose stored class must be `cls` or
// below it: one of another class raises Arg with `message` under
// `procedure` before anything is made of it (its load would read a form
// meant for another class).
vobject *vobjectLoadNewOfClass(vresource resource, vclass *cls, const char *message, const char *procedure);

// Loads a stored object into memory that holds an instance of `cls`: a
// stored class tag must name `cls` or a class below it that fits the memory
// (as vobjectLoadIntoClass); an object stored without one loads as a `cls`.
vobject *vobjectLoadIntoClassOrOwn(void *memory, vclass *cls, vresource resource);

// Copies `source` into memory as an instance of `cls` (the memory's class,
// whatever the source's).
vobject *vobjectCopyIntoClass(vobject *source, void *memory, vclass *cls);
