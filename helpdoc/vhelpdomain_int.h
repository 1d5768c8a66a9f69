// What the domain engine and the query parser share inside the library.
#pragma once

#include "helpdoc/vhelpdomain.h"
#include "runtime/vguard.h"

// Frees a tree without checking its types (trees the library built itself);
// never raises, so guards may call it.
void hdomainDestroyConstraintTree(hdomainConstraint *node);
using hdomainConstraintGuard = vguard<hdomainConstraint, hdomainDestroyConstraintTree>;
