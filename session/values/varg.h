// Argument lists: typed values passed to the value operations of datatags.
//
// A typed value crosses an argument list in one of two forms fixed by its
// datatag: the value arguments of an input (an int for the small integer
// kinds, a 64-bit integer, a double, a pointer) or the out-locations of an
// output (pointers to the caller's cells). Such a list is a span of tagged
// values with a cursor (`varglist`), passed by pointer: every operation that
// takes values moves the cursor on, so the members of a List, or of a
// Compound inside a List, take their values in turn from one list.
//
// The public entry points that take values (vdatatagCreateValueScrap and
// the like) are variadic templates. They pack their arguments with C's
// promotions: bool, characters, short and int, signed or unsigned, become a
// 32-bit integer (its bits kept); 64-bit integers (long, long long) a
// 64-bit integer; float and double a double; any pointer (and nullptr) a
// pointer. A datatag list and an argument list passed by pointer get tags of
// their own, so a List can never take an unrelated pointer for either.
//
// Taking a value of the wrong tag, or past the end, raises Arg/Mismatched
// Datatag with the datatag being filled: a wrong call is reported instead of
// reading garbage.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

typedef struct vdatatag vdatatag;
typedef struct vdatataglist vdatataglist;
typedef struct varglist varglist;

enum vargTag : uint8_t {
  vargINTEGER = 1,       // 32-bit integer (the promoted small kinds)
  vargLONGLONG = 2,      // 64-bit integer
  vargDOUBLE = 3,        // double (float promoted)
  vargPOINTER = 4,       // any other pointer, or null
  vargDATATAG_LIST = 5,  // a vdatataglist *
  vargARGUMENT_LIST = 6  // a varglist *
};

typedef struct varg {
  vargTag tag;
  union {
    int32_t integer;
    int64_t longlong;
    double real;
    void *pointer;
  } value;
} varg;

// The cursor: the next value to take and the end of the span.
struct varglist {
  const varg *next;
  const varg *end;
};

// ---- packing ---------------------------------------------------------------------

inline varg vargOf(vdatataglist *list) {
  varg a{vargDATATAG_LIST, {}};
  a.value.pointer = list;
  return a;
}
inline varg vargOf(const vdatataglist *list) { return vargOf(const_cast<vdatataglist *>(list)); }
inline varg vargOf(varglist *list) {
  varg a{vargARGUMENT_LIST, {}};
  a.value.pointer = list;
  return a;
}
inline varg vargOf(std::nullptr_t) {
  varg a{vargPOINTER, {}};
  a.value.pointer = nullptr;
  return a;
}
template <class T>
inline varg vargOf(T *pointer) {
  varg a{vargPOINTER, {}};
  a.value.pointer = const_cast<void *>(static_cast<const void *>(pointer));
  return a;
}
template <class T>
requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) inline varg vargOf(T value) {
  varg a{};
  if constexpr (std::is_floating_point_v<T>) {
    static_assert(sizeof(T) <= sizeof(double), "long double has no argument form");
    a.tag = vargDOUBLE;
    a.value.real = static_cast<double>(value);
  } else if constexpr (sizeof(T) <= sizeof(int32_t)) {
    a.tag = vargINTEGER;
    a.value.integer = static_cast<int32_t>(value);
  } else {
    static_assert(sizeof(T) == sizeof(int64_t), "integers are 32 or 64 bits");
    a.tag = vargLONGLONG;
    a.value.longlong = static_cast<int64_t>(value);
  }
  return a;
}

// The packed values of one call; `list()` is a cursor over them, valid while
// the pack lives.
template <size_t N>
struct vargPacked {
  std::array<varg, N> values;
  varglist list() const { return varglist{values.data(), values.data() + N}; }
};

template <class... Arguments>
inline vargPacked<sizeof...(Arguments)> vargPack(Arguments... arguments) {
  return vargPacked<sizeof...(Arguments)>{{vargOf(arguments)...}};
}

// ---- taking ----------------------------------------------------------------------

// Each takes the next value, which must carry the named tag, and moves the
// cursor past it; the datatag (may be null) is the argument of the
// exception raised otherwise.
int32_t vargTakeInteger(varglist *list, vdatatag *datatag);
int64_t vargTakeLonglong(varglist *list, vdatatag *datatag);
double vargTakeDouble(varglist *list, vdatatag *datatag);
void *vargTakePointer(varglist *list, vdatatag *datatag);
vdatataglist *vargTakeDatatagList(varglist *list, vdatatag *datatag);
varglist *vargTakeArgumentList(varglist *list, vdatatag *datatag);

// Raises Arg/Mismatched Datatag "Too many arguments" when values are left.
void vargExpectEnd(const varglist *list, vdatatag *datatag);
