// Debug output: the console streams (console window, debugger output and
// the log file "vdebug.log") and plain file streams behind one set of
// stream operations.
#pragma once

#include <cstdarg>
#include <cstdio>

// A console stream (input, output or error) or a file stream of the C
// library (vdebugStreamFromFile). Console streams also write to the
// debugger output and the log file; file streams act on the file only.
// Writes to the input stream reach the debugger and the log only. A null
// stream writes nothing.
typedef struct vdebugStream vdebugStream;

vdebugStream *vdebugGetInputStream(void);
vdebugStream *vdebugGetOutputStream(void);
vdebugStream *vdebugGetErrorStream(void);
vdebugStream *vdebugStreamFromFile(FILE *file);

// Formatted write; the number of characters written, 0 when nothing could be.
int vdebugWrite(vdebugStream *stream, const char *format, va_list arguments);
int vdebugPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
int vdebugFprintf(vdebugStream *stream, const char *format, ...) __attribute__((format(printf, 2, 3)));
int vdebugVprintf(const char *format, va_list arguments);
int vdebugFputs(const char *text, vdebugStream *stream);
int vdebugPuts(const char *text);
int vdebugFputc(int character, vdebugStream *stream);
int vdebugPutchar(int character);
int vdebugFflush(vdebugStream *stream);

// The operations table, in this order.
typedef struct vdebugFuncs {
  int (*printf)(const char *format, ...);
  int (*fprintf)(vdebugStream *stream, const char *format, ...);
  int (*vprintf)(const char *format, va_list arguments);
  int (*vfprintf)(vdebugStream *stream, const char *format, va_list arguments);
  int (*fputs)(const char *text, vdebugStream *stream);
  int (*puts)(const char *text);
  int (*fputc)(int character, vdebugStream *stream);
  int (*putchar)(int character);
  int (*fflush)(vdebugStream *stream);
} vdebugFuncs;
const vdebugFuncs *vdebugGetFuncs(void);

// The log file, opened on first use; null when none could be made.
FILE *vdebugOpenLog(void);
// The name of the log file once one was opened this run, else null.
const char *vdebugGetLogName(void);

// The exit hook: waits for a key when the toolkit opened a console (once per
// run, however often the hook is called), then closes the log; a later
// console write reopens the same log for appending.
void _vdebugExit(void);
