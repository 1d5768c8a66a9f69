// Test seams of the look and feel.
#pragma once

#include "runtime/vname.h"

// The calls the look makes to bind colours and fonts to the system
// settings; a test replaces them to record them (null: the real ones).
typedef struct vlafSystemBindings {
  void (*setTable)(const uint16_t *table, int count);
  void (*bindColor)(int entry, int colour);
  void (*bindClassColor)(const vname *className, int entry, int colour);
  void (*bindClassFont)(const vname *className, int font);
  void (*trackClass)(vclass *cls);
} vlafSystemBindings;
void _vlafSetSystemBindingsForTesting(const vlafSystemBindings *bindings);
// Forgets the record and the system-colour table, so that the next
// vlafGetCurrent builds both again.
void _vlafResetForTesting(void);
