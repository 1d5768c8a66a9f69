// The stored form of a pixmap: its geometry and layout, and its pixels raw
// ("Bits") or run-length coded ("RLE_CompressImage").
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/vex.h"
#include "runtime/vguard.h"
#include "runtime/vmem.h"
#include "runtime/vname.h"
#include "window/raster/vpixmap.h"
#include "window/raster/vpixmap_int.h"

using namespace vpixmapinternal;

namespace {

constexpr int kMaxRun = 127;
// A coded form is kept only when it is at most this fraction of the raw one.
constexpr double kKeptRatio = 0.75;

// Bytes of one value in the stream: the value itself up to 8 bits, else
// bits 16-23, 8-15 and 0-7.
int valueBytes(int depth) { return depth <= 8 ? 1 : 3; }

uint32_t readValue(const uint8_t *p, int bytes) { return getValue(p, bytes, true); }

uint8_t *writeValue(uint8_t *p, uint32_t value, int bytes) {
  putValue(p, value, bytes, true);
  return p + bytes;
}

// Finds runs in the pixels ahead of a raster: reads with get-and-next, peeks
// with get, steps back with previous. It counts the pixels left from the
// raster's position, so it never reads past the last one: a pixel beyond it
// compares unequal to everything.
class RunFinder {
 public:
  RunFinder(vpixmapRaster *raster, size_t pixels) : raster_(raster), left_(pixels) {}

  // The next run of at most m pixels (m not above the pixels left): a
  // literal of c values (c > 0, the values in values()) or a repeat of -c
  // pixels of values()[0].
  int find(int m) {
    if (m <= 2) {
      for (int i = 0; i < m; ++i) values_[i] = take();
      return m;
    }
    uint32_t a = take(), b = take(), c = take();
    int length = 3;
    if (a == b && b == c) {
      values_[0] = a;
      for (; length < m; ++length) {
        if (raster_->ops.get(raster_) != a) return -length;
        take();
      }
      return -m;
    }
    values_[0] = a;
    values_[1] = b;
    values_[2] = c;
    while (length < m) {
      uint32_t d = take();
      if (left_ >= 1) {
        uint32_t e = take();
        if (d == e && left_ >= 1) {
          if (take() == d) {  // three equal pixels start the next run
            back(3);
            return length;
          }
          back(2);
        } else {
          back(1);
        }
      }
      values_[length++] = d;
    }
    return length;
  }
  const uint32_t *values() const { return values_; }

 private:
  uint32_t take() {
    --left_;
    return raster_->ops.getNext(raster_);
  }
  void back(int n) {
    for (int i = 0; i < n; ++i) raster_->ops.previous(raster_);
    left_ += n;
  }

  vpixmapRaster *raster_;
  size_t left_;
  uint32_t values_[kMaxRun];
};

// Counts the pixels of a stream, checking that every packet is whole and
// that together they cover exactly `pixels`.
void checkStream(const uint8_t *stream, size_t length, int bytes, uint64_t pixels) {
  uint64_t covered = 0;
  for (size_t at = 0; at < length;) {
    int count = static_cast<int8_t>(stream[at++]);
    if (!count) continue;
    size_t packet = count > 0 ? static_cast<size_t>(count) * bytes : static_cast<size_t>(bytes);
    if (length - at < packet) raiseStored("run-length stream ends inside a packet", "_vpixmapLoadPixels");
    covered += static_cast<uint64_t>(std::abs(count));
    if (covered > pixels) raiseStored("run-length stream holds more pixels than the pixmap", "_vpixmapLoadPixels");
    at += packet;
  }
  if (covered != pixels) raiseStored("run-length stream holds fewer pixels than the pixmap", "_vpixmapLoadPixels");
}

// Writes a checked stream's pixels through an open raster.
void decode(vpixmapRaster *raster, const uint8_t *stream, size_t length, int bytes) {
  for (size_t at = 0; at < length;) {
    int count = static_cast<int8_t>(stream[at++]);
    if (count > 0) {
      for (int i = 0; i < count; ++i, at += bytes) raster->ops.setNext(raster, readValue(stream + at, bytes));
    } else if (count < 0) {
      uint32_t value = readValue(stream + at, bytes);
      at += bytes;
      for (int i = 0; i < -count; ++i) raster->ops.setNext(raster, value);
    }
  }
}

// Reads an integer that must lie within [low, high].
int32_t readBounded(vresource resource, const vname *tag, int32_t low, int32_t high, const char *message) {
  int32_t value = vresourceGetInteger(resource, tag);
  if (value < low || value > high)
    _vexGenerate(&vexArgRangeClass, vexSetMessage, message, vexSetProcedureName, "_vpixmapLoadPixels", vexEND);
  return value;
}

}  // namespace

namespace vpixmapinternal {

const Names &names() {
  static Names n;
  if (!n.type) {
    n.vpixmapName = vnameInternLiteral("vpixmap");
    n.width = vnameInternLiteral("Width");
    n.height = vnameInternLiteral("Height");
    n.depth = vnameInternLiteral("Depth");
    n.flags = vnameInternLiteral("Flags");
    n.bits = vnameInternLiteral("Bits");
    n.rle = vnameInternLiteral("RLE_CompressImage");
    n.vimageName = vnameInternLiteral("vimage");
    n.map = vnameInternLiteral("Map");
    n.numColors = vnameInternLiteral("NumColors");
    n.vimageFlags = vnameInternLiteral("vimageFlags");
    n.palette = vnameInternLiteral("Palette");
    n.transparency = vnameInternLiteral("Transparency");
    n.oldWidth = vnameInternLiteral("vresourceTAG_IMAGE_WIDTH");
    n.oldHeight = vnameInternLiteral("vresourceTAG_IMAGE_HEIGHT");
    n.oldNumColors = vnameInternLiteral("vresourceTAG_IMAGE_NUMCOLORS");
    n.oldMap = vnameInternLiteral("vresourceTAG_IMAGE_MAP");
    n.oldColors = vnameInternLiteral("vresourceTAG_IMAGE_COLORS");
    n.oldTransparency = vnameInternLiteral("vresourceTAG_IMAGE_TRANSPARENCY");
    n.type = vnameInternLiteral("Type");
  }
  return n;
}

void raiseStored(const char *message, const char *procedure) {
  _vexGenerate(&vexArgClass, vexSetMessage, message, vexSetProcedureName, procedure, vexEND);
}

void pixmapStore(vobject *object, vresource resource) {
  const Names &n = names();
  vclassGetSlot(vobjectGetClass(), vobjectSLOT_STORE)(object, resource);
  auto *pixmap = reinterpret_cast<vpixmap *>(object);
  vresourceSetTag(resource, n.type, n.vpixmapName);
  vresourceSetInteger(resource, n.width, pixmap->width);
  vresourceSetInteger(resource, n.height, pixmap->height);
  vresourceSetInteger(resource, n.depth, pixmap->depth);
  vresourceSetInteger(resource, n.flags, pixmap->flags & vpixmapSTORED_FLAGS);
  if (!pixmap->representations) {
    vresourceRemoveIfPresent(resource, n.bits);
    vresourceRemoveIfPresent(resource, n.rle);
    return;
  }
  size_t length = 0;
  vmemGuard<uint8_t> stream(_vpixmapCompressRLE(pixmap, &length));
  if (stream) {
    double raw = static_cast<double>(pixmap->width) * pixmap->height * pixmap->depth;
    if (static_cast<double>(length) * 8 / raw > kKeptRatio) stream.reset();
  }
  if (stream) {
    vresourceRemoveIfPresent(resource, n.bits);
    vresourceSetOpaque(resource, n.rle, stream.get(), static_cast<uint32_t>(length));
    return;
  }
  const uint8_t *memory = vpixmapGetPixels(pixmap);
  vresourceRemoveIfPresent(resource, n.rle);
  vresourceSetOpaque(resource, n.bits, memory, static_cast<uint32_t>(memoryBytes(pixmap)));
}

}  // namespace vpixmapinternal

uint8_t *_vpixmapCompressRLE(vpixmap *pixmap, size_t *length) {
  *length = 0;
  // No raster walks pixels of fewer than 8 bits with one-bit padding: such
  // a pixmap is stored raw.
  if (pixmap->depth < 8 && (pixmap->flags & vpixmapPAD_MASK) == vpixmapPAD_BIT) return nullptr;
  size_t left = static_cast<size_t>(pixmap->width) * static_cast<size_t>(pixmap->height);
  int bytes = valueBytes(pixmap->depth);
  size_t capacity = left * static_cast<size_t>(bytes);
  vmemGuard<uint8_t> buffer(static_cast<uint8_t *>(vmemAlloc(capacity)));
  vpixmapRaster raster;
  vpixmapOpenRaster(&raster, pixmap);
  vguard<vpixmapRaster, vpixmapCloseRaster> closing(&raster);
  RunFinder finder(&raster, left);
  uint8_t *out = buffer.get();
  while (left > 0) {
    int count = finder.find(static_cast<int>(std::min<size_t>(left, kMaxRun)));
    *out++ = static_cast<uint8_t>(static_cast<int8_t>(count));
    left -= static_cast<size_t>(std::abs(count));
    // The room a packet may need, whatever the size of its values.
    size_t room = count > 0 ? 3 * static_cast<size_t>(count) + 2 : 4;
    if (capacity - static_cast<size_t>(out - buffer.get()) < room) return nullptr;
    if (count > 0) {
      for (int i = 0; i < count; ++i) out = writeValue(out, finder.values()[i], bytes);
    } else {
      out = writeValue(out, finder.values()[0], bytes);
    }
  }
  *length = static_cast<size_t>(out - buffer.get());
  return buffer.release();
}

void _vpixmapLoadPixels(vpixmap *pixmap, vresource resource) {
  const Names &n = names();
  pixmap->representations = nullptr;
  int width = readBounded(resource, n.width, 1, vpixmapMAX_SIZE, "stored pixmap width outside 1..32767");
  int height = readBounded(resource, n.height, 1, vpixmapMAX_SIZE, "stored pixmap height outside 1..32767");
  int32_t depth = vresourceGetInteger(resource, n.depth);
  if (depth < 1 || depth > 32 || roundDepth(depth) != depth)
    raiseStored("stored pixmap depth is not 1, 2, 4, 8, 16, 24 or 32", "_vpixmapLoadPixels");
  int32_t flags = vresourceGetInteger(resource, n.flags);
  pixmap->width = static_cast<int16_t>(width);
  pixmap->height = static_cast<int16_t>(height);
  pixmap->depth = static_cast<int16_t>(depth);
  pixmap->flags = static_cast<uint16_t>(flags & vpixmapSTORED_FLAGS);
  uint16_t defaultBits = vpixmapGetDefaultLayout()->flags & vpixmapLAYOUT_MASK;
  bool followsDefault = (pixmap->flags & vpixmapFOLLOWS_DEFAULT) != 0;

  uint32_t length = 0;
  void *block = nullptr;
  if (vresourceTestGetOpaque(resource, n.bits, &length, &block)) {
    vmemGuard<void> bits(block);
    if (length < memoryBytes(pixmap))
      raiseStored("stored pixmap Bits are shorter than its layout needs", "_vpixmapLoadPixels");
    BuildingGuard building(pixmap);
    vring *member = vpixmapGetRepresentation(pixmap, &vpixmapPixelsOps);
    member->value = bits.release();
    vringSetCurrent(member);
    if (followsDefault) setLayout(pixmap, defaultBits, vpixmapLAYOUT_MASK);
    building.release();
    return;
  }
  // Without pixels yet only the flags take the default layout, also when
  // there are none to come.
  if (followsDefault) pixmap->flags = static_cast<uint16_t>((pixmap->flags & ~vpixmapLAYOUT_MASK) | defaultBits);
  if (vresourceTestGetOpaque(resource, n.rle, &length, &block)) {
    vmemGuard<void> stream(block);
    int bytes = valueBytes(depth);
    checkStream(static_cast<const uint8_t *>(block), length, bytes, static_cast<uint64_t>(width) * height);
    BuildingGuard building(pixmap);
    vpixmapRaster raster;
    vpixmapOpenRaster(&raster, pixmap);
    vguard<vpixmapRaster, vpixmapCloseRaster> closing(&raster);
    decode(&raster, static_cast<const uint8_t *>(block), length, bytes);
    building.release();
  }
}
