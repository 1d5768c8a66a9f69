// Input-method contexts: the class records what its client tells it and
// forwards each change to the hook table.
#include "window/native/vinput.h"

namespace {

// Keeps what a client reports about each context and passes events on to one process-wide table of
// nine hooks. No entry in that table is ever null, because a missing hook is replaced by a
// function that does nothing, so the calls need no test. The hooks get only the context: the area
// setters therefore store their numbers first, and the hook reads them from there. An active flag
// in the context pairs activation with deactivation, and destruction goes through the same
// deactivation.
void nothing(vinput *) {}

struct Hooks {
  vinputHook init, destroy, activate, deactivate, focusIn, focusOut, reset, caretArea, clientArea;
};
constinit Hooks hooks = {nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing, nothing};
constinit vclass *inputClass = nullptr;

vinputHook orNothing(vinputHook hook) { return hook ? hook : nothing; }

void init(vinstance *instance) {
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_INIT)(instance);
  vinput *context = reinterpret_cast<vinput *>(instance);
  // Cleared before the init hook runs, so that the hook may already change these fields without
  // losing its work.
  context->window = nullptr;
  context->spare = nullptr;
  context->flags = 0;
  hooks.init(context);
}

void destroy(vinstance *instance) {
  vinput *context = reinterpret_cast<vinput *>(instance);
  // A context destroyed while active still gets its deactivate hook, and gets it before the
  // destroy hook. The inherited destroy must come last, since both hooks use the instance.
  vinputDeactivate(context);
  hooks.destroy(context);
  vclassGetSlot(vinstanceGetClass(), vinstanceSLOT_DESTROY)(instance);
}

}  // namespace

vclass *vinputGetDefaultClass(void) {
  return vclassBuildOnce(&inputClass, vinstanceGetClass, vinputRECORD_SIZE, sizeof(vinput), "vinputClass",
                         vclassSlot(vinstanceSLOT_INIT, init), vclassSlot(vinstanceSLOT_DESTROY, destroy),
                         vclassSlot(vinputSLOT_13, nothing), vclassSlot(vinputSLOT_14, nothing));
}

void vinputSetWindow(vinput *context, vwindow *window) { context->window = window; }

void vinputActivate(vinput *context) {
  if (context->flags & vinputACTIVE) return;
  // The flag changes after the hook returns, so during the call the context still reads as
  // inactive. A hook that activates the same context again would be entered twice.
  hooks.activate(context);
  context->flags |= vinputACTIVE;
}

void vinputDeactivate(vinput *context) {
  if (!(context->flags & vinputACTIVE)) return;
  hooks.deactivate(context);
  context->flags &= static_cast<uint16_t>(~vinputACTIVE);
}

void vinputNotifyFocusIn(vinput *context) { hooks.focusIn(context); }
void vinputNotifyFocusOut(vinput *context) { hooks.focusOut(context); }
void vinputResetComposition(vinput *context) { hooks.reset(context); }

namespace {
void store(int (&to)[4], int a, int b, int c, int d) {
  to[0] = a;
  to[1] = b;
  to[2] = c;
  to[3] = d;
}
}  // namespace

void vinputSetCaretArea(vinput *context, int a, int b, int c, int d) {
  store(context->caret, a, b, c, d);
  hooks.caretArea(context);
}

void vinputSetClientArea(vinput *context, int x, int y, int width, int height) {
  store(context->client, x, y, width, height);
  hooks.clientArea(context);
}

void vinputSetHooks(vinputHook init, vinputHook destroy, vinputHook activate, vinputHook deactivate,
                    vinputHook focusIn, vinputHook focusOut, vinputHook reset, vinputHook caretArea,
                    vinputHook clientArea) {
  // The order must match the fields of Hooks: all nine have the same type, so a swapped pair would
  // compile unnoticed.
  hooks = {orNothing(init),    orNothing(destroy),  orNothing(activate), orNothing(deactivate), orNothing(focusIn),
           orNothing(focusOut), orNothing(reset),   orNothing(caretArea), orNothing(clientArea)};
}

void _vinputInstallDefaultHooks(void) {
  vinputSetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

vinput *_vinputGetMSWContext(vwindow *) { return nullptr; }
void _vinputReleaseMSWContext(vinput *) {}
void _vinputMSWFocusIn(vinput *) {}
void _vinputMSWFocusOut(vinput *) {}
void vinputNotifyMenuTracking(vwindow *) {}
