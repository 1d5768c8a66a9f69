// Loading a stored object that must be of a given class.
#pragma once

#include "resource/objects/vobject.h"

// The object loaded from a resource whose stored class must be `cls` or
// below it: one of another class raises Arg with `message` under
// `procedure` before anything is made of it (its load would read a form
// meant for another class).
vobject *vobjectLoadNewOfClass(vresource resource, vclass *cls, const char *message, const char *procedure);
