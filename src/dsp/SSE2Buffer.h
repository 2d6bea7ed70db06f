#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #include <emmintrin.h>
 #define ORBALINDE_SSE2_FRAMES 1
#else
 #define ORBALINDE_SSE2_FRAMES 0
#endif

/*  A stereo frame: two doubles in one 16-byte unit. Bytes 0..7 (lane 0) hold the
    right channel, bytes 8..15 (lane 1) the left channel, so that every filter runs
    both channels with one vector operation. On x86-64 a frame is an SSE2 register
    type; elsewhere a plain aligned pair with the same memory layout.
*/
#if ORBALINDE_SSE2_FRAMES
using StereoFrame = __m128d;
#else
struct alignas (16) StereoFrame
{
    double lane[2]; // lane[0] right, lane[1] left
};
#endif

static_assert (sizeof (StereoFrame) == 16, "a stereo frame is one 16-byte unit");

namespace frame
{
#if ORBALINDE_SSE2_FRAMES
inline StereoFrame make (double left, double right) noexcept { return _mm_set_pd (left, right); }
inline StereoFrame splat (double v) noexcept { return _mm_set1_pd (v); }
inline StereoFrame zero() noexcept { return _mm_setzero_pd(); }
inline double left (StereoFrame f) noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (f, f)); }
inline double right (StereoFrame f) noexcept { return _mm_cvtsd_f64 (f); }
inline StereoFrame add (StereoFrame a, StereoFrame b) noexcept { return _mm_add_pd (a, b); }
inline StereoFrame sub (StereoFrame a, StereoFrame b) noexcept { return _mm_sub_pd (a, b); }
inline StereoFrame mul (StereoFrame a, StereoFrame b) noexcept { return _mm_mul_pd (a, b); }
inline StereoFrame min (StereoFrame a, StereoFrame b) noexcept { return _mm_min_pd (a, b); }
inline StereoFrame max (StereoFrame a, StereoFrame b) noexcept { return _mm_max_pd (a, b); }
/** The frame with its lanes exchanged (left <-> right). */
inline StereoFrame swap (StereoFrame f) noexcept { return _mm_shuffle_pd (f, f, 1); }
#else
inline StereoFrame make (double left, double right) noexcept { return { { right, left } }; }
inline StereoFrame splat (double v) noexcept { return { { v, v } }; }
inline StereoFrame zero() noexcept { return { { 0.0, 0.0 } }; }
inline double left (StereoFrame f) noexcept { return f.lane[1]; }
inline double right (StereoFrame f) noexcept { return f.lane[0]; }
inline StereoFrame add (StereoFrame a, StereoFrame b) noexcept { return { { a.lane[0] + b.lane[0], a.lane[1] + b.lane[1] } }; }
inline StereoFrame sub (StereoFrame a, StereoFrame b) noexcept { return { { a.lane[0] - b.lane[0], a.lane[1] - b.lane[1] } }; }
inline StereoFrame mul (StereoFrame a, StereoFrame b) noexcept { return { { a.lane[0] * b.lane[0], a.lane[1] * b.lane[1] } }; }
inline StereoFrame min (StereoFrame a, StereoFrame b) noexcept { return { { a.lane[0] < b.lane[0] ? a.lane[0] : b.lane[0], a.lane[1] < b.lane[1] ? a.lane[1] : b.lane[1] } }; }
inline StereoFrame max (StereoFrame a, StereoFrame b) noexcept { return { { a.lane[0] > b.lane[0] ? a.lane[0] : b.lane[0], a.lane[1] > b.lane[1] ? a.lane[1] : b.lane[1] } }; }
inline StereoFrame swap (StereoFrame f) noexcept { return { { f.lane[1], f.lane[0] } }; }
#endif

/** Lane access by index: 0 right, 1 left. */
inline double lane (StereoFrame f, int index) noexcept { return index == 0 ? right (f) : left (f); }
} // namespace frame

/** A block of stereo frames whose storage only grows (16-byte aligned). */
class SSE2Buffer
{
public:
    explicit SSE2Buffer (int numFrames = 0);
    ~SSE2Buffer();

    SSE2Buffer (const SSE2Buffer&) = delete;
    SSE2Buffer& operator= (const SSE2Buffer&) = delete;

    /** Sets the number of frames in use; allocates (without keeping the old content)
        only when the capacity is exceeded. */
    void setSize (int numFrames);

    /** Room for at least numFrames, the number in use kept (the content is lost where
        the storage grows). */
    void reserve (int numFrames);

    /** Sets every frame in use to (0, 0). */
    void clear() noexcept;

    int size = 0;
    int capacity = 0;
    StereoFrame* frames = nullptr;
};

/** A block of stereo frames used as a ring with one position: the index of the next
    frame to write (a write ring) or to read (a read ring). */
class DelaySS2E : public SSE2Buffer
{
public:
    /** Sees a write ring every fixed number of frames. */
    class ConstantBlockListener
    {
    public:
        virtual ~ConstantBlockListener() = default;

        /** Called when position is a multiple of the block size: position is the
            index of the oldest frame, the newest is just before it. */
        virtual void processBlock (const DelaySS2E& ring) = 0;
        virtual int getBlockSize() = 0;
    };

    /** Resizes and clears the ring (position 0) when the size changes. */
    void setSize (int numFrames);

    /** Writes the frames in order, calling the listener (when given) every
        getBlockSize() frames, before the next frame is written. */
    void write (const StereoFrame* input, int numFrames, ConstantBlockListener* listener = nullptr) noexcept;

    /** Replaces each frame of the block by the ring's next frame. */
    void read (StereoFrame* block, int numFrames) noexcept;

    /** Delays the frames by the ring's size, in place: each is exchanged with the ring's
        next frame. A null block puts silence in and takes nothing out. */
    void delay (StereoFrame* block, int numFrames) noexcept;

    int position = 0;
};
