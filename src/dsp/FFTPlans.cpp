#include "dsp/FFTPlans.h"

#include "core/ProcessWide.h"

#include <OrbalindeFFTWisdom.h>

#include <fftw3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>

namespace
{
/** Scratch arrays of n complex values to plan on, cache-line aligned (the plans then run
    on any array aligned to 16 bytes, FFTW's alignment for double precision). FFTW_ESTIMATE
    and plans from wisdom leave them alone; measuring writes them. */
class PlanningArrays
{
public:
    explicit PlanningArrays (int n)
        : bytes ((sizeof (fftw_complex) * (size_t) n + 63) & ~(size_t) 63),
          in (static_cast<fftw_complex*> (std::aligned_alloc (64, bytes))),
          out (static_cast<fftw_complex*> (std::aligned_alloc (64, bytes)))
    {
        if (in == nullptr || out == nullptr)
            throw std::bad_alloc();
    }

    fftw_plan plan (int n, int sign, unsigned flags) const { return fftw_plan_dft_1d (n, in.get(), out.get(), sign, flags); }

private:
    struct Free { void operator() (fftw_complex* p) const noexcept { std::free (p); } };
    const size_t bytes;
    const std::unique_ptr<fftw_complex, Free> in, out;
};

/** The plans of every size and the wisdom taken, under the planner's lock. Made once and
    never destroyed (see FFTPlans). */
class Planner
{
public:
    Planner() = default;

    static Planner& get()
    {
        static auto& planner = makeProcessWide<Planner>();
        return planner;
    }

    const FFTPlans::Pair* plansFor (int log2Size)
    {
        const std::lock_guard<std::mutex> guard (lock);
        takeKeptWisdomOnce();
        auto& slot = table[(size_t) log2Size];

        if (slot.forward == nullptr || slot.backward == nullptr)
        {
            const int n = 1 << log2Size;
            const PlanningArrays arrays (n);
            fftw_set_timelimit (FFTW_NO_TIMELIMIT);

            // Kept plans where the wisdom names them, else FFTW's rule; one form for both
            // directions, so a pair is never half measured.
            auto* forward = arrays.plan (n, FFTW_FORWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY);
            auto* backward = forward != nullptr ? arrays.plan (n, FFTW_BACKWARD, FFTW_MEASURE | FFTW_WISDOM_ONLY) : nullptr;
            slot.kept = forward != nullptr && backward != nullptr;

            if (! slot.kept)
            {
                if (forward != nullptr)
                    fftw_destroy_plan (forward);

                forward = arrays.plan (n, FFTW_FORWARD, FFTW_ESTIMATE);
                backward = arrays.plan (n, FFTW_BACKWARD, FFTW_ESTIMATE);
            }

            if (forward == nullptr || backward == nullptr)
            {
                for (auto* plan : { forward, backward })
                    if (plan != nullptr)
                        fftw_destroy_plan (plan);

                return nullptr;
            }

            slot.forward = forward;
            slot.backward = backward;
            published[(size_t) log2Size].store (&slot, std::memory_order_release);
        }

        return &slot;
    }

    const FFTPlans::Pair* find (int log2Size) const noexcept
    {
        return published[(size_t) log2Size].load (std::memory_order_acquire);
    }

    bool keptWisdomIsTaken()
    {
        const std::lock_guard<std::mutex> guard (lock);
        takeKeptWisdomOnce();
        return taken == keptText();
    }

    bool takes (const char* text)
    {
        const std::lock_guard<std::mutex> guard (lock);
        takeKeptWisdomOnce();
        return take (text);
    }

    std::string measure (int minLog2, int maxLog2)
    {
        const std::lock_guard<std::mutex> guard (lock);
        triedKept = true;
        fftw_forget_wisdom();
        fftw_set_timelimit (FFTW_NO_TIMELIMIT);

        for (int log2Size = minLog2; log2Size <= maxLog2; ++log2Size)
        {
            const int n = 1 << log2Size;
            const PlanningArrays arrays (n);

            for (int sign : { FFTW_FORWARD, FFTW_BACKWARD })
                if (auto* plan = arrays.plan (n, sign, FFTW_MEASURE))
                    fftw_destroy_plan (plan);
        }

        std::string text;

        if (auto* exported = fftw_export_wisdom_to_string())
        {
            text = exported;
            std::free (exported);
        }

        return text;
    }

private:
    static std::string keptText()
    {
        return std::string (OrbalindeFFTWisdom::fftwwisdom_txt, (size_t) OrbalindeFFTWisdom::fftwwisdom_txtSize);
    }

    /** The kept wisdom, before the first plan of the process: every plan comes from the
        same wisdom, whichever size the process plans first. */
    void takeKeptWisdomOnce()
    {
        if (! triedKept)
        {
            triedKept = true;
            take (keptText().c_str());
        }
    }

    /** FFTW restores its wisdom when it refuses a text. One it would take is taken only
        where this processor runs every plan it names: FFTW makes a plan whose kernels the
        processor lacks only to forget all its wisdom at the first plan of that size, so
        that the plans would depend on the order the sizes come in. */
    bool take (const char* text)
    {
        if (! runsOnThisProcessor (text) || fftw_import_wisdom_from_string (text) == 0)
            return false;

        taken = text;
        return true;
    }

    /** Whether this processor has the vector extension of every kernel a wisdom names
        (a kernel's name ends in it: "fftw_codelet_t1fv_32_avx"; none for scalar kernels). */
    static bool runsOnThisProcessor (const std::string& text)
    {
        static const std::string prefix = "fftw_codelet_";

        for (auto at = text.find (prefix); at != std::string::npos; at = text.find (prefix, at + 1))
        {
            auto end = at + prefix.size();

            while (end < text.size() && (std::isalnum ((unsigned char) text[end]) || text[end] == '_'))
                ++end;

            // name _ size [_ extension]
            const auto name = text.substr (at + prefix.size(), end - at - prefix.size());
            std::string extension;
            bool afterSize = false;
            size_t start = 0;

            for (size_t i = 0; i <= name.size(); ++i)
            {
                if (i < name.size() && name[i] != '_')
                    continue;

                const auto token = name.substr (start, i - start);
                start = i + 1;

                if (afterSize)
                    extension += (extension.empty() ? "" : "_") + token;
                else if (! token.empty() && std::all_of (token.begin(), token.end(), [] (char c) { return std::isdigit ((unsigned char) c); }))
                    afterSize = true;
            }

            if (! hasExtension (extension))
                return false;
        }

        return true;
    }

    static bool hasExtension (const std::string& extension)
    {
       #if defined (__x86_64__) || defined (__i386__)
        if (extension.empty())
            return true;

        if (extension == "sse2")
            return __builtin_cpu_supports ("sse2");

        if (extension == "avx")
            return __builtin_cpu_supports ("avx");

        if (extension == "avx2")
            return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");

        if (extension == "avx_128_fma")
            return __builtin_cpu_supports ("avx") && __builtin_cpu_supports ("fma4");

        if (extension == "avx512")
            return __builtin_cpu_supports ("avx512f");

        return false;
       #else
        return extension.empty();
       #endif
    }

    std::mutex lock;
    bool triedKept = false;
    std::string taken;
    std::array<FFTPlans::Pair, FFTPlans::maxLog2Size + 1> table {};
    std::array<std::atomic<const FFTPlans::Pair*>, FFTPlans::maxLog2Size + 1> published {};
};

bool supportsSize (int log2Size) noexcept
{
    return log2Size >= FFTPlans::minLog2Size && log2Size <= FFTPlans::maxLog2Size;
}
} // namespace

//==============================================================================
const FFTPlans::Pair* FFTPlans::get (int log2Size)
{
    return supportsSize (log2Size) ? Planner::get().plansFor (log2Size) : nullptr;
}

const FFTPlans::Pair* FFTPlans::find (int log2Size) noexcept
{
    return supportsSize (log2Size) ? Planner::get().find (log2Size) : nullptr;
}

void FFTPlans::run (fftw_plan_s* plan, const double* in, double* out) noexcept
{
    // New-array execution of an out-of-place plan reads in and leaves it as it was.
    fftw_execute_dft (plan, reinterpret_cast<fftw_complex*> (const_cast<double*> (in)), reinterpret_cast<fftw_complex*> (out));
}

bool FFTPlans::keptWisdomIsTaken()
{
    return Planner::get().keptWisdomIsTaken();
}

bool FFTPlans::takesWisdom (const char* text)
{
    return text != nullptr && Planner::get().takes (text);
}

std::string FFTPlans::measureWisdom (int minLog2, int maxLog2)
{
    return Planner::get().measure (std::max (minLog2Size, minLog2), std::min (maxLog2Size, maxLog2));
}
