/* The camera-RAW bridge: a plain C interface that decodes a RAW file into an
   upright linear-sRGB float picture with its capture facts, or hands out the
   file's embedded JPEG preview. Re-entrant; paths are NUL-terminated UTF-8.
   Every failure is a null result; each result is freed by its own function. */
#ifndef QUILLMARSH_RAW_BRIDGE_H
#define QUILLMARSH_RAW_BRIDGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RawCaptureInfo {
    uint32_t orientation; /* EXIF code; the pixels are already upright */
    float iso;
    float exposure_time; /* seconds */
    float f_number;
    float focal_length;     /* millimetres */
    float wb_r, wb_g, wb_b; /* as-shot multipliers, green = 1 */
    char make[64];
    char model[64];
} RawCaptureInfo;

typedef struct RawRgbImage {
    int32_t width;
    int32_t height;
    int32_t channels; /* always 3 */
    float* pixels;    /* linear light, 1.0 = sensor white, never negative */
    RawCaptureInfo capture;
} RawRgbImage;

/* half != 0 asks for half width and half height. */
RawRgbImage* raw_decode_rgb(const char* path, int32_t half);
/* The same picture through the decoder's own pipeline with its wavelet noise
   reduction, for a denoised develop (slower: a full-size demosaic). */
RawRgbImage* raw_decode_rgb_denoised(const char* path, int32_t half);
void raw_image_free(RawRgbImage* image);

/* Where a decode hands its picture over in bands of rows instead of keeping
   it whole. begin gets the upright size once, before any rows, and returns 0
   to stop the decode. rows gets row_count rows from first_row, each width * 3
   floats as in RawRgbImage; it runs on the decode's threads, each row once,
   the bands in any order. */
typedef struct RawRowsSink {
    void* context;
    int (*begin)(void* context, int32_t width, int32_t height);
    void (*rows)(void* context, int32_t first_row, int32_t row_count, const float* pixels);
} RawRowsSink;
/* raw_decode_rgb (raw_decode_rgb_denoised when denoised != 0) into sink: the
   result has the picture's size and capture facts, and no pixels (null). */
RawRgbImage* raw_decode_rgb_rows(const char* path, int32_t half, int32_t denoised,
                                 const RawRowsSink* sink);
/* Between raw_reuse_begin and raw_reuse_end (nested calls pair up), a
   half-size decode on this thread keeps the file it unpacked for the
   thread's next decode, which takes it when it is the same file unchanged
   and reads the file again otherwise; raw_reuse_end frees what is kept.
   The pictures are the same as without. */
void raw_reuse_begin(void);
void raw_reuse_end(void);
/* 1 when the file opens and its format is recognised; decodes nothing. */
int raw_probe(const char* path);
/* Like raw_probe, and gives the size of the full-size picture (upright, before
   the default crop) so that a caller can choose the decode size first. */
int raw_probe_size(const char* path, int32_t* width, int32_t* height);

/* The longest intact non-lossless JPEG stream in the file; its byte count is
   written through length when given. */
uint8_t* raw_extract_preview(const char* path, uint64_t* length);
void raw_preview_free(uint8_t* bytes);

#ifdef __cplusplus
}
#endif

#endif
