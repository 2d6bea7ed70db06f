// The cascade's loops, compiled once per instruction set by BiquadCascade.cpp, which
// includes this file inside a namespace that defines, for that set, `step` (one frame
// through one section, updating its history) and `output` (the same output from the
// frame and the four history values, updating nothing), each with a flag that says
// whether the section runs in a short chain (one or two sections, whose feedback
// limits them) or a longer one. Not a header of its own.

/** The section's step per frame, or none. */
inline void rampOf (const CascadeSection& section, BiquadCoefficients& d) noexcept
{
    if (section.ramp != nullptr)
        d = *section.ramp;
    else
        d.b0 = 0.0; // the other four start at 0
}

inline void advanceRamp (BiquadCoefficients& k, const BiquadCoefficients& d) noexcept
{
    k.a1 += d.a1;
    k.a2 += d.a2;
    k.b0 += d.b0;
    k.b1 += d.b1;
    k.b2 += d.b2;
}

/** The line k + t d through a section's coefficients. */
inline BiquadCoefficients along (const BiquadCoefficients& k, const BiquadCoefficients& d, double t) noexcept
{
    BiquadCoefficients c;
    c.a1 = k.a1 + t * d.a1;
    c.a2 = k.a2 + t * d.a2;
    c.b0 = k.b0 + t * d.b0;
    c.b1 = k.b1 + t * d.b1;
    c.b2 = k.b2 + t * d.b2;
    return c;
}

inline void advance (SplatCoefficients& k, const SplatCoefficients& d) noexcept
{
    k.a1 = frame::add (k.a1, d.a1);
    k.a2 = frame::add (k.a2, d.a2);
    k.b0 = frame::add (k.b0, d.b0);
    k.b1 = frame::add (k.b1, d.b1);
    k.b2 = frame::add (k.b2, d.b2);
}

/** Sections on "all" whose histories chain: the input history of each section is the
    output history of the one before it, so one pair of frames per link serves both
    and the histories stay in registers. */
template <int N, bool ramped>
void runChained (StereoFrame* frames, int n, const CascadeSection* sections) noexcept
{
    // Moving coefficients change every rampStride frames, each run of frames taking
    // the line's value at its middle: within a few thousandths of a dB of a change
    // every frame (as close as the straight pieces of a glide themselves), for an
    // eighth of the coefficient updates.
    constexpr int rampStride = 8;
    const int stride = ramped ? rampStride : std::max (n, 1);

    SplatCoefficients kc[N], dc[N]; // the coefficients of the current run, and their step per run
    StereoFrame h1[N + 1], h2[N + 1]; // link j: the input history of section j

    h1[0] = sections[0].state->x1;
    h2[0] = sections[0].state->x2;

    for (int j = 0; j < N; ++j)
    {
        h1[j + 1] = sections[j].state->y1;
        h2[j + 1] = sections[j].state->y2;

        if constexpr (ramped)
        {
            BiquadCoefficients d;
            rampOf (sections[j], d);
            kc[j] = SplatCoefficients (along (sections[j].coefficients, d, 0.5 * (rampStride - 1)));
            dc[j] = SplatCoefficients (along (BiquadCoefficients { 0.0, 0.0, 0.0, 0.0, 0.0 }, d, rampStride));
        }
        else
        {
            kc[j] = SplatCoefficients (sections[j].coefficients);
        }
    }

    for (int first = 0; first < n; first += stride)
    {
        const int end = std::min (n, first + stride);

        if constexpr (ramped)
        {
            // A shorter last run takes the line at its own middle.
            if (end - first < rampStride)
            {
                for (int j = 0; j < N; ++j)
                {
                    BiquadCoefficients d;
                    rampOf (sections[j], d);
                    kc[j] = SplatCoefficients (along (sections[j].coefficients, d, first + 0.5 * (end - first - 1)));
                }
            }
        }

        for (int i = first; i < end; ++i)
        {
            StereoFrame link[N + 1];
            link[0] = frames[i];

#pragma GCC unroll 8
            for (int j = 0; j < N; ++j)
                link[j + 1] = output<(N <= 2)> (kc[j], link[j], h1[j], h2[j], h1[j + 1], h2[j + 1]);

#pragma GCC unroll 9
            for (int j = 0; j <= N; ++j)
            {
                h2[j] = h1[j];
                h1[j] = link[j];
            }

            frames[i] = link[N];
        }

        if constexpr (ramped)
            for (int j = 0; j < N; ++j)
                advance (kc[j], dc[j]);
    }

    for (int j = 0; j < N; ++j)
    {
        auto& s = *sections[j].state;
        s.x1 = h1[j];
        s.x2 = h2[j];
        s.y1 = h1[j + 1];
        s.y2 = h2[j + 1];
        s.recover();
    }
}

/** Whether every section's input history is the output history of the one before (as
    a cascade on "all" leaves them), compared bit for bit. */
inline bool historiesChain (const CascadeSection* sections, int count) noexcept
{
    for (int j = 1; j < count; ++j)
    {
        const auto& a = *sections[j - 1].state;
        const auto& b = *sections[j].state;

        if (std::memcmp (&a.y1, &b.x1, sizeof (StereoFrame)) != 0 || std::memcmp (&a.y2, &b.x2, sizeof (StereoFrame)) != 0)
            return false;
    }

    return true;
}

/** Sections on any targets, from any histories: each section sees its target's
    encoding of the frame, and the frame is rebuilt from its output and the frame
    before it. With ramped, coefficients move by their step after every frame. */
template <int N, bool ramped>
void runOnTargets (StereoFrame* frames, int n, const CascadeSection* sections) noexcept
{
    BiquadCoefficients k[N], d[N];
    StereoBiquadState h[N];
    int t[N];

    for (int j = 0; j < N; ++j)
    {
        k[j] = sections[j].coefficients;
        h[j] = *sections[j].state;
        t[j] = sections[j].target;
        rampOf (sections[j], d[j]);
    }

    for (int i = 0; i < n; ++i)
    {
        StereoFrame v = frames[i];

#pragma GCC unroll 8
        for (int j = 0; j < N; ++j)
        {
            const StereoFrame out = step<(N <= 2)> (k[j], h[j], encodeForChannelTarget (t[j], v));
            v = t[j] == TargetChannelParameter::all ? out : decodeForChannelTarget (t[j], out, v);

            if constexpr (ramped)
                advanceRamp (k[j], d[j]);
        }

        frames[i] = v;
    }

    for (int j = 0; j < N; ++j)
    {
        h[j].recover();
        *sections[j].state = h[j];
    }
}

constexpr int groupSize = 4;

template <int N>
void runGroup (StereoFrame* frames, int n, const CascadeSection* sections, bool allOnAll, bool ramped) noexcept
{
    const bool chained = allOnAll && historiesChain (sections, N);

    if (chained && ramped)
        runChained<N, true> (frames, n, sections);
    else if (chained)
        runChained<N, false> (frames, n, sections);
    else if (ramped)
        runOnTargets<N, true> (frames, n, sections);
    else
        runOnTargets<N, false> (frames, n, sections);
}

void processGroups (StereoFrame* frames, int n, const CascadeSection* sections, int count) noexcept
{
    for (int first = 0; first < count; first += groupSize)
    {
        const int size = count - first < groupSize ? count - first : groupSize;
        const CascadeSection* group = sections + first;
        bool allOnAll = true, ramped = false;

        for (int j = 0; j < size; ++j)
        {
            allOnAll = allOnAll && group[j].target == TargetChannelParameter::all;
            ramped = ramped || group[j].ramp != nullptr;
        }

        switch (size)
        {
            case 1: runGroup<1> (frames, n, group, allOnAll, ramped); break;
            case 2: runGroup<2> (frames, n, group, allOnAll, ramped); break;
            case 3: runGroup<3> (frames, n, group, allOnAll, ramped); break;
            case 4: runGroup<4> (frames, n, group, allOnAll, ramped); break;
            case 5: runGroup<5> (frames, n, group, allOnAll, ramped); break;
            case 6: runGroup<6> (frames, n, group, allOnAll, ramped); break;
            case 7: runGroup<7> (frames, n, group, allOnAll, ramped); break;
            default: runGroup<8> (frames, n, group, allOnAll, ramped); break;
        }
    }
}

void runPair (const StereoFrame* aIn, StereoFrame* aOut, const StereoFrame* bIn, StereoFrame* bOut, int n,
              const CascadeSection& first, const CascadeSection& second) noexcept
{
    const BiquadCoefficients ka = first.coefficients, kb = second.coefficients;
    StereoBiquadState ha = *first.state, hb = *second.state;
    const int ta = first.target, tb = second.target;

    for (int i = 0; i < n; ++i)
    {
        const StereoFrame va = aIn[i], vb = bIn[i];
        const StereoFrame oa = step<true> (ka, ha, encodeForChannelTarget (ta, va));
        const StereoFrame ob = step<true> (kb, hb, encodeForChannelTarget (tb, vb));
        aOut[i] = ta == TargetChannelParameter::all ? oa : decodeForChannelTarget (ta, oa, va);
        bOut[i] = tb == TargetChannelParameter::all ? ob : decodeForChannelTarget (tb, ob, vb);
    }

    ha.recover();
    hb.recover();
    *first.state = ha;
    *second.state = hb;
}
