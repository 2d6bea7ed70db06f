#pragma once

#include <string>

struct fftw_plan_s;

/** The process's FFTW plans: complex FFTs of 2^1 .. 2^20 points in double precision, out
    of place, one forward and one backward plan a size, for arrays aligned to 16 bytes at
    least. Every transform of the program (the linear-phase engines and designers, the
    analysers) runs on these.

    Every call of FFTW's planner in the process is made here, under one lock: the planner
    (plans, wisdom, time limit) is one state for the whole library and must never be
    entered on two threads at once, while running a finished plan on new arrays is safe on
    any thread. A size's plans are made on its first request and kept until the process
    ends, never destroyed: the program's own threads may still run them while an exit
    destroys the statics.

    The plans are chosen the same way in every process of a machine, so that the same
    input gives the same output to the bit in every run: from the wisdom the program keeps
    (measured once by the tool `orbalinde_fft_wisdom` and compiled in), where FFTW takes it
    and this processor runs every plan it names, else by FFTW's rule (FFTW_ESTIMATE). The
    program itself never measures: a measured plan depends on the moment it was timed. */
class FFTPlans
{
public:
    static constexpr int minLog2Size = 1;
    static constexpr int maxLog2Size = 20;

    struct Pair
    {
        fftw_plan_s* forward = nullptr;
        fftw_plan_s* backward = nullptr;
        bool kept = false; // made from the kept wisdom
    };

    /** The plans of 2^log2Size points, made now where the process has none (allocates and
        takes the planner's lock: never on an audio thread). Null for a size outside
        1 .. 20, or where FFTW fails to plan. */
    static const Pair* get (int log2Size);

    /** The plans of the size where they are made, else null (any thread, no lock). */
    static const Pair* find (int log2Size) noexcept;

    /** Runs a plan on arrays of 2^log2Size interleaved complex values (real, imaginary),
        aligned as the plans want; in and out differ, and in is left as it was. */
    static void run (fftw_plan_s* plan, const double* in, double* out) noexcept;

    /** Whether the kept wisdom was taken (FFTW took it and this processor runs every plan
        it names): takes the planner's lock, and the wisdom where nothing took it yet. */
    static bool keptWisdomIsTaken();

    /** Whether FFTW takes a wisdom text as the kept wisdom is taken: whole or not at all,
        and only where this processor runs every plan it names. A text refused changes
        nothing. */
    static bool takesWisdom (const char* text);

    /** Forgets every wisdom of the process and measures the plans of 2^minLog2 ..
        2^maxLog2 points afresh, as the kept wisdom holds them; answers FFTW's wisdom text.
        Seconds to minutes: for the tool that remakes the kept wisdom, never in the program. */
    static std::string measureWisdom (int minLog2, int maxLog2);

    /** The sizes the kept wisdom holds (measureWisdom's range for the tool). */
    static constexpr int keptMinLog2Size = minLog2Size;
    static constexpr int keptMaxLog2Size = maxLog2Size;
};
