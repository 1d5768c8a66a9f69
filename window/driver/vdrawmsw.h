// The native drawing driver: a drawing-engine driver (vdrawDriver,
// window/draw/vdraw.h) that draws into images (vimage) through the
// platform's memory device contexts and bitmaps, on windows (vwindow)
// through their device contexts (window/native), and on a DC a caller hands
// in (target flags vdrawMSWTargetCALLER_DC), and through nothing else:
// every pixel it changes is drawn by a platform graphics call. A print
// job's printer DC is drawn on too (target flags vdrawMSWTargetPRINTER):
// there masks are painted as filled regions and images drawn with
// StretchDIBits in bands. A window target takes one of the window's DCs,
// owned by the device's DC-use word, and gives it back at close; after
// the driver's shut-down (at module exit) closing frees the driver's own
// objects but leaves the DC to the window.
//
// The window class's start registers it as the engine's image driver, with
// target flags 1 (an image target); vdrawUseImageDevice(image, 0) then
// draws into the image, and vdrawUseImageDevice(image, 0x2000) into a
// 1-bit image as a mask, where every colour paints set pixels (value 1).
// A mask target whose image is deeper than 1 bit is refused with "Arg".
//
// Device space: one unit per pixel, x to the right and y down from the
// image's top-left corner (the device matrix flips y: image space has its
// origin at the bottom-left, as a pixmap's logical row 0 is its bottom
// row). The device matrix scales points (1/72 inch) by the display's
// resolution.
//
// How the pixels reach the platform. An image target is drawn in the
// image's native device bitmap (its member of the pixmap's ring,
// window/raster/vpixmap.h; the 1-bit mask bitmap for a mask target), so an
// image drawn on a palette display holds device values, selected into a
// memory DC of the target's own. Every drawing call brings the member up
// to date first (changes made to the pixel memory while the target is open
// are read in) and makes it the image's only current representation after,
// so reading the pixels (a raster iterator, vpixmapGetPixels) first writes
// the drawn pixels back into the pixmap.
//
// Colours of pixel values: a palette's colours (values beyond it are
// black); direct colours 0xRRGGBB for images marked as having no palette;
// for an image with neither, a grey ramp from black (0) to white (all
// ones) up to 16 bits and direct colours at 24 and 32 bits. Writing back,
// a pixel whose colour did not change keeps its value (palettes with equal
// colours, the unused top byte of 32-bit values); any other takes the
// nearest palette colour (least squared distance, the first of equals),
// its direct colour (a 32-bit value keeping its top byte) or the nearest
// grey. Drawing into a palette image thus works in colours: an exclusive
// or of two palette colours becomes the palette colour nearest to the
// result.
//
// Attributes follow the engine's graphics state: transfer modes as binary
// raster operations (modes 16 and 17 exclusive-or with the combination
// of the colour's and the highlight background's, or the state's
// background's, device values, which turns either colour into the other),
// the pen's width in device pixels (rounded with stroke adjust, else
// raised to a whole pixel), caps, joins, miter limit and dash (the offset
// shifts the pattern; a pen of more than 16 style entries falls back to
// the cosmetic style of the dash's count), the fill rule as the polygon fill mode (0
// WINDING, 0x1000 ALTERNATE), the pattern origin as the brush origin. Area
// fills cover a rectangle's width x height pixels, outlines the pixels
// through which the rectangle's edges run (one more each way); ellipse
// pieces and rounded rectangles cover the same pixels as the rectangles
// they are inscribed in. A polyline whose last point is its first is drawn
// closed, joined at that point.
//
// A clip mask (setClipMask) is applied by every primitive: the shape is
// drawn in white into a monochrome scratch bitmap, combined with the clip
// mask, and painted through it with the ternary raster operation that
// mixes the brush and the destination as the transfer mode does where the
// mask is set and leaves the destination elsewhere. Images are copied
// through the clip mask with MaskBlt.
//
// Text (showText) is drawn in the native fonts (window/gdi/vfontmsw.h):
// the font in use is the state's font, or its instance for the font's
// matrix followed by the current matrix when that differs, and its native
// instance holds the platform font. Text the text matrix places as that
// font stands (no turn, scales within a hair of the font's) in copy mode
// without a clip mask is one TextOutA, the cell's top at the baseline less
// the font's ascent. Other text is drawn white on black into a monochrome
// bitmap of its glyphs and painted through it: as it stands when placed
// so, else carried onto the device by the resampler below.
//
// Images (drawImage, drawMaskedImage): the matrix maps device space to
// image space. An image of one pixel per device pixel, upright, is one
// BitBlt from the image's device bitmap; one only scaled, StretchBlt; one
// turned, sheared, mirrored or upside down is resampled: each device pixel
// whose centre falls on the image takes the image pixel there, stepping
// in 16.16 from the first pixel's centre. The transfer mode applies to
// images as an operation on source and destination pixels (copy, and, or,
// exclusive or, ...); modes 5, 16 and 17 leave the destination alone.
//
// Failures: a platform object that cannot be made raises "Null" (under
// "Return") with "No Windows resources (" and its kind ")".
#pragma once

#include "window/color/vcolor.h"
#include "window/draw/vdraw.h"

// The driver table (capabilities 0x21: the resolution is known, strokes
// are adjusted; flatness 1.0).
extern const vdrawDriver vdrawMSWDriver;

// Installs the driver in the window class's start-up hooks
// (window/app/vwindowhooks.h): the class's start registers it as the
// engine's image driver with target flags 1 (at once when the class is
// built already), and windows draw on themselves through it. Installing
// again does no harm.
void vdrawMSWInstallHooks(void);

// The colour transfer mode 16 exclusive-ors the drawing colour with. Until
// a function is set, the current application's BackgroundHilite (colour
// scheme entry 10, resolved); when the answer is null, the state's
// background colour.
typedef vcolorShared *(*vdrawMSWHiliteFunc)(void);
void vdrawMSWSetHilite(vdrawMSWHiliteFunc hilite);

// The look's focus-frame flag: while `isSet` answers non-zero, strokeRects
// on a window, image or caller's DC draws focus frames (DrawFocusRect, text
// colour black and background white around the call) in place of outlines.
// Null (the start) turns it off.
void vdrawMSWSetFocusFrameHook(int (*isSet)(void));

// A caller's DC as a target (target flags vdrawMSWTargetCALLER_DC): a
// record of pointer-sized words, word 0 the DC, word 3 the width and
// word 4 the height (16-bit values). The driver selects the toolkit
// palette into the DC, sets text colour black, background white, the
// background mode TRANSPARENT and the stretch mode COLORONCOLOR; it gives
// the DC back as it found it otherwise.
enum {
  vdrawMSWTargetPRINTER = 0x0002,    // a print job's printer DC (vdrawMSWSetPrinterDcHook)
  vdrawMSWTargetCALLER_DC = 0x0008,  // a DC handed in by the caller
  vdrawMSWTargetWHOLE_WINDOW = 0x0004,  // the window's DCs cover the non-client area too (not read)
};
enum { vdrawMSWCallerDC_DC = 0, vdrawMSWCallerDC_WIDTH = 3, vdrawMSWCallerDC_HEIGHT = 4, vdrawMSWCallerDC_WORDS = 5 };

// Makes a caller's DC record (above) the current drawing target: the
// following drawing goes to that DC and rectangle, through this driver
// with the engine's default path table and operations, until another
// device is made current (vdrawUseNullDevice). Owner-drawn entries of
// native menus draw this way on the DC the platform hands them.
void vwindowDrawOnMSWDC(const uintptr_t *target);

// The printer DC of a print job, the target of a device with the target
// flags vdrawMSWTargetPRINTER: the print layer sets the function that
// answers it (null when the job has none). The device's bounds are the
// physical page (the printer's GETPHYSPAGESIZE escape) and its device
// matrix takes the DC's resolution; the job owns the DC, which closing the
// device leaves open, with the driver's objects taken out of it.
typedef void *(*vdrawMSWPrinterDcFunc)(void *job);
void vdrawMSWSetPrinterDcHook(vdrawMSWPrinterDcFunc printerDc);
