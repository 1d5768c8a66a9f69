// The miter limit of a DC's wide pens.
#include <cmath>

#include "platform/gdi/objects_int.h"

using namespace platform;
using namespace platform::gdi;

BOOL SetMiterLimit(HDC dc, float limit, float *previous) {
  DcObject *d = findDc(dc);
  if (!d) return FALSE;
  // Written as a negated comparison so that a NaN, which compares false with everything, is
  // refused along with limits below 1. A refused call changes neither the DC's limit nor
  // `previous`.
  if (!(limit >= 1) || !std::isfinite(limit)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (previous) *previous = d->state.miterLimit;
  d->state.miterLimit = limit;
  return TRUE;
}

BOOL GetMiterLimit(HDC dc, float *limit) {
  DcObject *d = findDc(dc);
  if (!d) return FALSE;
  if (!limit) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *limit = d->state.miterLimit;
  return TRUE;
}
