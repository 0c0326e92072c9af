// The music: about six minutes in A minor at 120 beats per minute, arranged along the show's
// scene borders (40, 100, 125, 145, 175, 190, 226, 265, 310 s; the picture is black from
// 358 s). A score of note events is synthesised track by track (pads, bass, arpeggio, lead,
// drums), mixed with a reverb send and encoded as 44.1 kHz stereo MP3 with LAME.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <lame/lame.h>

#include "Assets.h"

namespace assetgen {

namespace {

// Every time in the score is in seconds and becomes a sample index by multiplying by this rate and
// rounding.
constexpr int kRate = 44100;
constexpr double kLength = 362.0;      // seconds of audio; the tail rings out after 358 s
constexpr double kBeat = 0.5;          // 120 beats per minute
constexpr double kStep = kBeat / 4.0;  // sixteenth note
// A bar lasts 2 s, so bar numbers in compose are (time - origin) / 2 and each bar holds 16 steps
// of 0.125 s.
constexpr double kBar = 4.0 * kBeat;
constexpr double kPi = 3.14159265358979323846;

// ---- Score ---------------------------------------------------------------------------------

struct Chord {
    int root;  // pitch class, 0 = C
    bool minor;
};
// Chord per bar, four-bar loops.
const Chord kProgressions[3][4] = {
    // clang-format off
    {{9, true}, {5, false}, {0, false}, {7, false}},   // Am F C G
    {{5, false}, {7, false}, {4, true}, {9, true}},    // F G Em Am
    {{2, true}, {9, true}, {5, false}, {4, false}},    // Dm Am F E
    // clang-format on
};

struct MelodyNote {
    double beat, beats;
    int midi;
};
// Two-loop melodies (32 beats) over the first and second progressions.
const std::vector<MelodyNote> kMelodyA = {
    // clang-format off
    {0, 1.5, 76}, {1.5, 0.5, 74}, {2, 1, 72}, {3, 1, 69},  {4, 1.5, 72},  {5.5, 0.5, 69}, {6, 1, 74},
    {7, 1, 72},   {8, 1.5, 76},   {9.5, 0.5, 79}, {10, 1.5, 76}, {11.5, 0.5, 74}, {12, 2, 74}, {14, 1, 71},
    {15, 1, 67},  {16, 1.5, 76},  {17.5, 0.5, 74}, {18, 1, 72}, {19, 1, 76}, {20, 1.5, 77}, {21.5, 0.5, 76},
    {22, 1, 74},  {23, 1, 72},    {24, 1.5, 79}, {25.5, 0.5, 77}, {26, 1, 76}, {27, 1, 72}, {28, 1, 74},
    // clang-format on
    {29, 1, 76},
    {30, 2, 69}};
const std::vector<MelodyNote> kMelodyB = {
    // clang-format off
    {0, 1, 69},   {1, 1, 72},    {2, 1.5, 77}, {3.5, 0.5, 76}, {4, 1, 74},   {5, 1, 71},    {6, 1.5, 74},
    {7.5, 0.5, 72}, {8, 1.5, 71}, {9.5, 0.5, 67}, {10, 1, 76}, {11, 1, 79},  {12, 1.5, 81}, {13.5, 0.5, 79},
    {14, 2, 76},  {16, 1, 69},   {17, 1, 72},  {18, 1, 77},   {19, 1, 81},  {20, 1.5, 79}, {21.5, 0.5, 77},
    // clang-format on
    {22, 2, 74},
    {24, 1, 71},
    {25, 1, 74},
    {26, 1, 79},
    {27, 1, 76},
    {28, 3, 76},
    {31, 1, 72}};

struct Row {
    // Times are in seconds. Rows sharing an origin form one section whose bars and melody loops
    // count from it: in the rows from 40 s, the bar at 56 s is bar 8, chord 8 % 4 = 0.
    double origin, start, end;  // loops count from origin
    int progression;
    int bass;     // 0 none, 1 held, 2 eighths, 3 driving
    int kick;     // 0 none, 1 four on the floor, 2 half time
    int snare;    // 0 none, 1 backbeat, 2 half time
    int hats;     // 0 none, 1 off-beat eighths, 2 sixteenths
    int arp;      // 0 none, 1 on
    int lead;     // 0 none, 1 melody A, 2 melody B, 3 melody A an octave up
    // Scales pad and arpeggio velocities by 0.6 + 0.4 × level; it does not touch the drums, bass
    // or lead.
    float level;  // overall intensity 0..1
};

// The arrangement, scene by scene.
const Row kRows[] = {
    // clang-format off
    {0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0.5f},        // opening: pads alone
    {0, 16, 24, 0, 0, 0, 0, 0, 1, 0, 0.55f},      // the arpeggio wakes
    {0, 24, 40, 0, 1, 0, 0, 1, 1, 0, 0.6f},
    {40, 40, 56, 0, 2, 0, 0, 1, 1, 0, 0.65f},     // title: the build
    {40, 56, 72, 0, 2, 1, 0, 1, 1, 0, 0.75f},
    {40, 72, 100, 0, 3, 1, 1, 2, 1, 1, 0.9f},
    {100, 100, 125, 2, 1, 0, 0, 0, 1, 0, 0.6f},   // orbit: breakdown
    {125, 125, 145, 0, 2, 1, 0, 1, 1, 1, 0.8f},
    {145, 145, 175, 0, 3, 1, 1, 2, 1, 3, 1.0f},   // fractals: full
    {175, 175, 190, 2, 1, 2, 2, 1, 1, 0, 0.75f},  // bridge in half time
    {190, 190, 226, 1, 3, 1, 1, 2, 1, 2, 1.0f},   // terrain
    {226, 226, 245, 0, 3, 1, 1, 2, 1, 3, 1.0f},   // orbit again, climax
    {245, 245, 249, 2, 1, 0, 0, 0, 0, 0, 0.7f},   // contact: the break
    {249, 249, 265, 1, 3, 1, 1, 2, 1, 2, 1.0f},
    {265, 265, 281, 0, 3, 1, 1, 2, 1, 0, 0.95f},  // greetings
    {265, 281, 310, 0, 3, 1, 1, 2, 1, 3, 1.0f},
    {310, 310, 334, 1, 2, 1, 1, 1, 1, 2, 0.85f},  // credits, winding down
    {310, 334, 350, 1, 1, 0, 0, 0, 1, 2, 0.6f},
    {350, 350, 358, 0, 0, 0, 0, 0, 0, 0, 0.5f},   // last chord
    // clang-format on
};

struct Note {
    double start, length;
    double pitch;  // MIDI note number; for drums a tuning value
    float velocity;
    float pan;  // -1 left .. 1 right
};

// One note list per track; renderChunk plays each list through its own voice and bus gains.
struct Score {
    std::vector<Note> pad, bass, arp, lead, kick, snare, hat, crash, riser;
};

double midiHz(double m) { return 440.0 * std::pow(2.0, (m - 69.0) / 12.0); }

// Chord tones placed nearest to a centre pitch, so successive chords move by small steps.
std::vector<int> voicing(const Chord& c, int centre)
{
    // For A minor around 64 the octave scans pick 69 for A (5 away, against 7 for 57), 60 for C
    // and 64 for E, giving {60, 64, 69} after the sort.
    const int third = c.minor ? 3 : 4;
    std::vector<int> out;
    for (int interval : {0, third, 7}) {
        // best starts at 0 and the scan climbs through every octave of the pitch class below 128;
        // on a tie the lower candidate stays.
        int pc = (c.root + interval) % 12, best = 0;
        for (int m = pc; m < 128; m += 12)
            if (std::abs(m - centre) < std::abs(best - centre))
                best = m;
        out.push_back(best);
    }
    std::sort(out.begin(), out.end());
    return out;
}

Score compose()
{
    Score s;
    Rng rng(358);
    auto human = [&](float v) { return v * float(rng.range(0.9, 1.0)); };

    for (std::size_t r = 0; r < std::size(kRows); ++r) {
        const Row& row = kRows[r];
        const bool last = r + 1 == std::size(kRows);
        // A row ends its section when it is the last row or the next row has another origin; only
        // then do snare fills and risers lead into the next section.
        const bool sectionEnds = last || kRows[r + 1].origin != row.origin;
        const Row* next = last ? nullptr : &kRows[r + 1];
        const float lv = row.level;

        // Bars (chords) of this row.
        const int firstBar = int(std::floor((row.start - row.origin) / kBar + 1e-9));
        // Bars are counted from the origin, starting with the one holding row.start, and stop at
        // the first bar beginning at row.end; for row 56..72 with origin 40 that is bars 8 to 15.
        for (int bar = firstBar;; ++bar) {
            const double b0 = row.origin + bar * kBar;
            if (b0 >= row.end - 1e-9)
                break;
            // t0 and t1 clip the bar to the row, so row 100..125 ends with a one-second chord from
            // 124 to 125 s.
            const double t0 = std::max(b0, row.start), t1 = std::min(b0 + kBar, row.end);
            const Chord chord = kProgressions[row.progression][bar % 4];
            const bool finalChord = last;
            // The last row ignores its progression: a single A minor chord starts on its first bar
            // and is held to the row's end, so later bars add no pad notes.
            const Chord c = finalChord ? Chord{9, true} : chord;
            const double padLen = finalChord ? row.end - t0 : t1 - t0;
            if (!finalChord || bar == firstBar) {
                float pan = -0.5f;
                // The three chord tones around E4 go left, centre and right; at level 0.5 their
                // velocity is 0.55 × 0.8 = 0.44.
                for (int m : voicing(c, 64)) {
                    s.pad.push_back({t0, padLen, double(m), 0.55f * (0.6f + 0.4f * lv), pan});
                    pan += 0.5f;
                }
                s.pad.push_back({t0, padLen, double(voicing(c, 52)[0]), 0.4f, 0.0f});
            }
            // Bass root between A1 and G#2.
            const int bassRoot = 33 + (c.root - 9 + 12) % 12;
            if (row.bass == 1)
                s.bass.push_back({t0, t1 - t0 - 0.05, double(bassRoot), 0.8f, 0.0f});
            for (int k = 0; k < 8 && row.bass >= 2; ++k) {
                const double t = b0 + k * kBeat / 2;
                if (t < row.start - 1e-9 || t >= row.end - 1e-9)
                    continue;
                // In driving mode eighths 3 and 7, the last of each half bar, jump an octave up.
                const int m = bassRoot + (row.bass == 3 && (k % 4 == 3) ? 12 : 0);
                s.bass.push_back({t, kBeat / 2 * 0.8, double(m), human(k % 2 ? 0.7f : 0.9f), 0.0f});
            }
            if (row.arp) {
                const auto v = voicing(c, 72);
                const int pattern[8] = {0, 1, 2, 3, 2, 1, 0, 2};
                for (int k = 0; k < 16; ++k) {
                    const double t = b0 + k * kStep;
                    if (t < row.start - 1e-9 || t >= row.end - 1e-9)
                        continue;
                    // Offsetting the eight-step pattern by the bar number starts each bar one step
                    // further along it; index 3 is the lowest tone raised an octave.
                    const int idx = pattern[(k + bar) % 8];
                    const int m = idx == 3 ? v[0] + 12 : v[idx];
                    s.arp.push_back({t, kStep * 0.9, double(m), human(k % 4 == 0 ? 0.75f : 0.5f) * (0.6f + 0.4f * lv),
                                     k % 2 ? 0.45f : -0.45f});
                }
            }
            // Drums, step by step.
            for (int k = 0; k < 16; ++k) {
                const double t = b0 + k * kStep;
                if (t < row.start - 1e-9 || t >= row.end - 1e-9)
                    continue;
                // True for steps in the last 0.5 s of a section's final row; in a bar that ends on
                // a bar line these are steps 12 to 15.
                const bool lastBeat = sectionEnds && t >= row.end - kBeat - 1e-9;
                // Four on the floor hits steps 0, 4, 8 and 12; half time hits steps 0 and 10.
                if ((row.kick == 1 && k % 4 == 0) || (row.kick == 2 && (k == 0 || k == 10)))
                    s.kick.push_back({t, 0.4, 0, human(0.95f), 0});
                if ((row.snare == 1 && (k == 4 || k == 12)) || (row.snare == 2 && k == 8))
                    s.snare.push_back({t, 0.3, 0, human(0.8f), 0.05f});
                // The fill puts a snare on each step of that beat when the next section has a
                // kick; k % 4 runs 0 to 3, so velocities climb from 0.35 to 0.65.
                if (row.snare && lastBeat && next && next->kick)
                    s.snare.push_back({t, 0.2, 0, 0.35f + 0.1f * (k % 4), 0.05f});
                // Mode 1 plays steps 2, 6, 10 and 14; mode 2 plays every step, with 0.25 s open
                // hats on steps 6 and 14 and softer odd steps.
                if ((row.hats == 1 && k % 4 == 2) || row.hats == 2)
                    s.hat.push_back({t, k % 8 == 6 && row.hats == 2 ? 0.25 : 0.06, 0,
                                     human(row.hats == 2 ? (k % 2 ? 0.35f : 0.55f) : 0.55f), 0.3f});
            }
        }
        // Lead melody, looped from the section origin.
        if (row.lead) {
            // Modes 1 and 3 both use melody A; mode 3 only adds 12 semitones below.
            const auto& mel = row.lead == 2 ? kMelodyB : kMelodyA;
            const double loop = 32 * kBeat;
            // 16 s loops are laid from the origin and filtered to the row: row 281..310 keeps
            // notes from the loops at 281 and 297 s only.
            for (double l0 = row.origin; l0 < row.end; l0 += loop)
                for (const auto& n : mel) {
                    const double t = l0 + n.beat * kBeat;
                    if (t < row.start - 1e-9 || t >= row.end - 1e-9)
                        continue;
                    s.lead.push_back({t, std::min(n.beats * kBeat * 0.92, row.end - t),
                                      double(n.midi + (row.lead == 3 ? 12 : 0)), human(0.8f), 0.1f});
                }
        }
        // A crash marks every section that starts with drums; a riser leads into it.
        if (row.start == row.origin && row.kick && row.start > 0)
            s.crash.push_back({row.start, 2.5, 0, 0.7f, -0.2f});
        // The riser fills the last 4 s of a section's final row, if that row is at least 4 s long
        // and the next section starts with a kick.
        if (sectionEnds && next && next->kick && row.end - row.start >= 4)
            s.riser.push_back({row.end - 4.0, 4.0, 0, 0.5f, 0});
    }
    // The contact moment: an impact at the start of the break.
    s.crash.push_back({245.0, 3.5, 0, 0.9f, 0.2f});
    s.kick.push_back({245.0, 1.5, 1, 1.0f, 0});
    return s;
}

// ---- Synthesis -----------------------------------------------------------------------------

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(std::size_t n = 0) : l(n, 0.0f), r(n, 0.0f) {}
};

// t is the phase in [0, 1), dt the step per sample: within one step after a wrap the correction
// goes from -1 to 0, within one step before it from 0 to 1.
double polyBlep(double t, double dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double saw(double phase, double dt) { return 2.0 * phase - 1.0 - polyBlep(phase, dt); }
double square(double phase, double dt)
{
    double s = phase < 0.5 ? 1.0 : -1.0;
    return s + polyBlep(phase, dt) - polyBlep(std::fmod(phase + 0.5, 1.0), dt);
}

// Zero-delay-feedback state-variable filter.
struct Svf {
    double ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1;
    void tune(double hz, double q)
    {
        // Clamping the cutoff to 20..19845 Hz keeps the tan argument below π/2, so g stays finite;
        // q sets the damping k = 1 / q.
        const double g = std::tan(kPi * std::clamp(hz, 20.0, 0.45 * kRate) / kRate);
        k = 1.0 / q;
        a1 = 1.0 / (1.0 + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // Returns low, band and high pass outputs.
    void run(double v0, double& lp, double& bp, double& hp)
    {
        // Both integrator states advance together each sample; the outputs are the band (v1) and
        // low (v2) pass values, and high pass is what remains of the input.
        const double v3 = v0 - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        lp = v2;
        bp = v1;
        hp = v0 - k * v1 - v2;
    }
};

struct Adsr {
    double a, d, s, r;
    double operator()(double t, double held) const
    {
        auto level = [&](double x) {
            if (x < a)
                return x / a;
            if (x < a + d)
                return 1.0 - (1.0 - s) * (x - a) / d;
            return s;
        };
        // After the note length the level held at that point falls on a squared curve to 0 at r: a
        // pad note of 2 s gives 0.8 × 0.5² = 0.2 at 2.8 s.
        if (t < held)
            return level(t);
        const double rel = (t - held) / r;
        return rel >= 1.0 ? 0.0 : level(held) * (1.0 - rel) * (1.0 - rel);
    }
};

struct Noise {
    std::uint32_t s;
    // Each seed is mixed by a multiply and add before the 13/17/5 xorshift steps; next maps the
    // 32-bit state to [-1, 1).
    explicit Noise(std::uint32_t seed) : s(seed * 2654435761u + 1u) {}
    double next()
    {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return double(s) / 2147483648.0 - 1.0;
    }
};

// Renders the part of each note that falls into samples [i0, i1), adding it to `out` (which
// starts at i0) times `gain`. A note that began earlier is run from its start so its state is
// the same whatever the split: the result does not depend on how the timeline is cut up.
template <class Voice>
void render(const std::vector<Note>& notes, double tail, const Voice& voice, std::size_t i0, std::size_t i1,
            const float gain[3], Stereo* const out[3])
{
    for (std::size_t n = 0; n < notes.size(); ++n) {
        const Note& note = notes[n];
        // A note covers samples s0 to s1, its length plus the voice's release tail.
        const std::size_t s0 = std::size_t(std::llround(note.start * kRate));
        const std::size_t s1 = std::size_t(std::llround((note.start + note.length + tail) * kRate));
        if (s1 <= i0 || s0 >= i1)
            continue;
        // Constant-power pan: -1 gives left 1 and right 0, 0 gives 0.707 on both sides, 1 gives
        // right only.
        const double a = (note.pan + 1.0) * 0.25 * kPi;
        const double pl = std::cos(a), pr = std::sin(a);
        // The note's index seeds its state, so pad start phases and drum noise depend on the
        // note's position in its list.
        auto state = voice.start(note, std::uint32_t(n));
        for (std::size_t i = s0; i < std::min(s1, i1); ++i) {
            // Samples before the chunk only advance the state: a note from 3.9 s runs 4410 of them
            // in the chunk starting at 4 s.
            const double v = voice.sample(state, note, double(i - s0) / kRate);
            if (i < i0)
                continue;
            for (int b = 0; b < 3; ++b)
                if (gain[b] != 0.0f) {
                    out[b]->l[i - i0] += float(v * pl * gain[b]);
                    out[b]->r[i - i0] += float(v * pr * gain[b]);
                }
        }
    }
}

struct PadVoice {
    // Each voice's kRelease is passed to render as the tail, so the release after the note is
    // rendered; for the pad it equals the envelope's r.
    static constexpr double kRelease = 1.6;
    struct State {
        double phase[3];
        double hz;
        Svf filter;
        int counter = 0;
    };
    State start(const Note& note, std::uint32_t n) const
    {
        State s{};
        for (int k = 0; k < 3; ++k)
            s.phase[k] = std::fmod(0.31 * (n + 1) * (k + 1), 1.0);
        s.hz = midiHz(note.pitch);
        return s;
    }
    double sample(State& s, const Note& n, double t) const
    {
        const double hz = s.hz;
        const double detune[3] = {-0.006, 0.0, 0.0065};
        double v = 0;
        for (int k = 0; k < 3; ++k) {
            const double dt = hz * (1.0 + detune[k]) / kRate;
            v += saw(s.phase[k], dt);
            s.phase[k] += dt;
            if (s.phase[k] >= 1.0)
                s.phase[k] -= 1.0;
        }
        // The cutoff is recomputed every 32 samples from absolute time, so it drifts slowly across
        // notes: 900 ± 500 Hz plus 600 × velocity, a 1164 Hz centre at velocity 0.44.
        if (s.counter++ % 32 == 0)
            s.filter.tune(900.0 + 500.0 * std::sin(0.7 * (n.start + t)) + 600.0 * n.velocity, 0.8);
        double lp, bp, hp;
        s.filter.run(v / 3.0, lp, bp, hp);
        const Adsr env{0.35, 0.6, 0.8, kRelease};
        return lp * env(t, n.length) * n.velocity * 0.5;
    }
};

struct BassVoice {
    static constexpr double kRelease = 0.08;
    struct State {
        double phase = 0, sub = 0, dt = 0;
        Svf filter;
        int counter = 0;
    };
    State start(const Note& n, std::uint32_t) const
    {
        State s;
        s.dt = midiHz(n.pitch) / kRate;
        return s;
    }
    double sample(State& s, const Note& n, double t) const
    {
        const double dt = s.dt;
        // The sine shares the saw's step, so it doubles the fundamental rather than sounding an
        // octave below.
        const double v = 0.6 * saw(s.phase, dt) + 0.8 * std::sin(2 * kPi * s.sub);
        s.phase += dt;
        if (s.phase >= 1)
            s.phase -= 1;
        s.sub += dt;
        if (s.sub >= 1)
            s.sub -= 1;
        if (s.counter++ % 16 == 0)
            s.filter.tune(180.0 + 1400.0 * n.velocity * std::exp(-t * 9.0), 1.3);
        double lp, bp, hp;
        s.filter.run(v, lp, bp, hp);
        const Adsr env{0.004, 0.15, 0.75, kRelease};
        return lp * env(t, n.length) * n.velocity * 0.55;
    }
};

struct ArpVoice {
    static constexpr double kRelease = 0.12;
    struct State {
        double phase = 0, dt = 0;
        Svf filter;
    };
    State start(const Note& n, std::uint32_t) const
    {
        State s;
        s.filter.tune(2600.0 + 1500.0 * n.velocity, 0.9);
        s.dt = midiHz(n.pitch) / kRate;
        return s;
    }
    double sample(State& s, const Note& n, double t) const
    {
        const double dt = s.dt;
        const double v = 0.5 * square(s.phase, dt) + 0.5 * saw(s.phase, dt);
        s.phase += dt;
        if (s.phase >= 1)
            s.phase -= 1;
        double lp, bp, hp;
        s.filter.run(v, lp, bp, hp);
        // No Adsr: a 3 ms linear attack and an exp(-11 t) decay, so the note length only matters
        // through the render span; at t = 0.2 the decay is about 0.11.
        return lp * std::exp(-t * 11.0) * std::min(1.0, t / 0.003) * n.velocity * 0.3;
    }
};

struct LeadVoice {
    static constexpr double kRelease = 0.35;
    struct State {
        double phase = 0, phase2 = 0, hz = 0;
        Svf filter;
        int counter = 0;
    };
    State start(const Note& n, std::uint32_t) const
    {
        State s;
        s.hz = midiHz(n.pitch);
        return s;
    }
    double sample(State& s, const Note& n, double t) const
    {
        const double vib = 1.0 + 0.004 * std::min(1.0, t / 0.4) * std::sin(2 * kPi * 5.5 * t);
        const double hz = s.hz * vib, dt = hz / kRate, dt2 = hz * 1.004 / kRate;
        const double v = 0.6 * saw(s.phase, dt) + 0.4 * square(s.phase2, dt2);
        s.phase += dt;
        if (s.phase >= 1)
            s.phase -= 1;
        s.phase2 += dt2;
        if (s.phase2 >= 1)
            s.phase2 -= 1;
        if (s.counter++ % 32 == 0)
            s.filter.tune(1400.0 + 2200.0 * std::exp(-t * 4.0), 1.1);
        double lp, bp, hp;
        s.filter.run(v, lp, bp, hp);
        const Adsr env{0.02, 0.25, 0.7, kRelease};
        return lp * env(t, n.length) * n.velocity * 0.3;
    }
};

struct KickVoice {
    static constexpr double kRelease = 0.0;
    struct State {
        double phase = 0;
    };
    State start(const Note&, std::uint32_t) const { return {}; }
    double sample(State& s, const Note& n, double t) const
    {
        // n.pitch 1 is the long, deep impact.
        const double deep = n.pitch > 0 ? 1.0 : 0.0;
        // The pitch sweeps from 152 Hz down to 42 Hz; the deep impact goes from 140 Hz to 30 Hz
        // and decays at 2 instead of 7 per second.
        const double hz = (42.0 - 12.0 * deep) + 110.0 * std::exp(-t * 28.0);
        s.phase += hz / kRate;
        const double body = std::sin(2 * kPi * s.phase) * std::exp(-t * (7.0 - 5.0 * deep));
        const double click = std::exp(-t * 400.0) * 0.4;
        return (body + click) * n.velocity * 0.9;
    }
};

struct NoiseVoice {
    // Filtered noise burst: snare (with a tone), hat, crash or rising sweep.
    enum Kind { Snare, Hat, Crash, Riser } kind;
    struct State {
        Noise noise{1};
        Svf filter;
        double phase = 0;
        int counter = 0;
    };
    State start(const Note& n, std::uint32_t index) const
    {
        State s;
        // Noise is seeded from note index and kind; the Riser filter is left untuned here because
        // sample tunes it on its first call, when counter is 0.
        s.noise = Noise(index * 7919u + std::uint32_t(kind) * 104729u);
        if (kind == Snare)
            s.filter.tune(1900.0, 0.7);
        if (kind == Hat)
            s.filter.tune(7500.0, 0.8);
        if (kind == Crash)
            s.filter.tune(5000.0, 0.6);
        return s;
    }
    double sample(State& s, const Note& n, double t) const
    {
        const double x = s.noise.next();
        double lp, bp, hp;
        switch (kind) {
        case Snare: {
            s.filter.run(x, lp, bp, hp);
            s.phase += 185.0 / kRate;
            const double tone = std::sin(2 * kPi * s.phase) * std::exp(-t * 30.0);
            return (bp * 1.6 * std::exp(-t * 16.0) + 0.5 * tone) * n.velocity * 0.55;
        }
        // The hat decays with a time constant of a quarter of its length: 15 ms for closed hats,
        // 62.5 ms for open ones.
        case Hat: s.filter.run(x, lp, bp, hp); return hp * std::exp(-t / (0.25 * n.length)) * n.velocity * 0.22;
        case Crash:
            s.filter.run(x, lp, bp, hp);
            return hp * std::exp(-t * 1.6) * std::min(1.0, t / 0.002) * n.velocity * 0.3;
        case Riser: {
            // u runs 0 to 1 over the note; the band-pass centre climbs from 300 Hz to 9000 Hz
            // while the level grows as u².
            const double u = std::clamp(t / n.length, 0.0, 1.0);
            if (s.counter++ % 32 == 0)
                s.filter.tune(300.0 * std::pow(30.0, u), 2.5);
            s.filter.run(x, lp, bp, hp);
            return bp * u * u * n.velocity * 0.5;
        }
        }
        return 0.0;
    }
};

// Ping-pong echo, streamed.
struct Echo {
    std::vector<float> bl, br;
    std::size_t pos = 0;
    float feedback;
    Echo(double seconds, float fb) : bl(std::size_t(seconds * kRate), 0.0f), br(bl.size(), 0.0f), feedback(fb) {}
    void process(float inL, float inR, float& outL, float& outR)
    {
        const float dl = bl[pos], dr = br[pos];
        // Each input feeds the other side's line together with that side's delayed output times
        // feedback, so repeats alternate left and right.
        bl[pos] = inR + feedback * dr;
        br[pos] = inL + feedback * dl;
        if (++pos == bl.size())
            pos = 0;
        outL = dl;
        outR = dr;
    }
};

// A Schroeder-Moorer reverb (eight damped combs and four allpasses per side), streamed.
struct Reverb {
    struct Comb {
        std::vector<float> buf;
        std::size_t pos = 0;
        float store = 0.0f;
        float run(float x)
        {
            const float y = buf[pos];
            // store is a one-pole lowpass of the delayed output, so each pass round the loop (gain
            // 0.84) loses more highs.
            store = y * 0.8f + store * 0.2f;
            buf[pos] = x + store * 0.84f;
            if (++pos == buf.size())
                pos = 0;
            return y;
        }
    };
    struct Allpass {
        std::vector<float> buf;
        std::size_t pos = 0;
        float run(float x)
        {
            const float b = buf[pos];
            buf[pos] = x + b * 0.5f;
            if (++pos == buf.size())
                pos = 0;
            return b - x;
        }
    };
    std::vector<Comb> combs[2];
    std::vector<Allpass> allpasses[2];
    Reverb()
    {
        for (int side = 0; side < 2; ++side) {
            for (int c : {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617})
                combs[side].push_back({std::vector<float>(std::size_t(c + 23 * side), 0.0f)});
            for (int a : {556, 441, 341, 225})
                allpasses[side].push_back({std::vector<float>(std::size_t(a + 23 * side), 0.0f)});
        }
    }
    float run(int side, float x)
    {
        float acc = 0.0f;
        for (auto& c : combs[side])
            acc += c.run(x * 0.015f);
        for (auto& a : allpasses[side])
            acc = a.run(acc);
        return acc;
    }
};

// 4 s is 176400 samples; 362 s gives 91 chunks, the last 88200 samples long.
constexpr double kChunkSeconds = 4.0;

// Buses of one stretch of time: dry mix, echo send and reverb send.
struct Chunk {
    std::size_t begin = 0, end = 0;
    Stereo bus[3];
};

void renderChunk(const Score& score, Chunk& c)
{
    const std::size_t n = c.end - c.begin;
    // Buses start zeroed because render adds into them.
    for (auto& b : c.bus)
        b = Stereo(n);
    Stereo* out[3] = {&c.bus[0], &c.bus[1], &c.bus[2]};
    // Per track: dry level, echo send, reverb send.
    const float pad[3] = {0.9f, 0.0f, 0.55f}, bass[3] = {0.95f, 0.0f, 0.05f}, arp[3] = {0.55f, 0.3f, 0.25f},
                lead[3] = {0.7f, 0.22f, 0.35f}, kick[3] = {1.0f, 0.0f, 0.05f}, snare[3] = {0.8f, 0.0f, 0.25f},
                hat[3] = {0.6f, 0.0f, 0.08f}, crash[3] = {0.55f, 0.0f, 0.3f}, riser[3] = {0.5f, 0.1f, 0.4f};
    render(score.pad, PadVoice::kRelease, PadVoice{}, c.begin, c.end, pad, out);
    render(score.bass, BassVoice::kRelease, BassVoice{}, c.begin, c.end, bass, out);
    render(score.arp, ArpVoice::kRelease, ArpVoice{}, c.begin, c.end, arp, out);
    render(score.lead, LeadVoice::kRelease, LeadVoice{}, c.begin, c.end, lead, out);
    render(score.kick, 0.0, KickVoice{}, c.begin, c.end, kick, out);
    render(score.snare, 0.0, NoiseVoice{NoiseVoice::Snare}, c.begin, c.end, snare, out);
    render(score.hat, 0.0, NoiseVoice{NoiseVoice::Hat}, c.begin, c.end, hat, out);
    render(score.crash, 0.0, NoiseVoice{NoiseVoice::Crash}, c.begin, c.end, crash, out);
    render(score.riser, 0.0, NoiseVoice{NoiseVoice::Riser}, c.begin, c.end, riser, out);
}

// Fixed master gain (measured once on this score), then soft saturation.
constexpr double kMasterDrive = 1.6;

// Worker threads render chunks ahead of the caller, which runs the time-ordered effects
// and hands each chunk's 16-bit samples to `sink` in order (so encoding overlaps rendering).
template <class Sink>
void synthesise(unsigned threads, Sink sink)
{
    const Score score = compose();
    const std::size_t total = std::size_t(kLength * kRate);
    const std::size_t chunkLen = std::size_t(kChunkSeconds * kRate);
    const std::size_t count = (total + chunkLen - 1) / chunkLen;
    // The calling thread runs the effects, so one fewer worker than threads, but at least one: 0,
    // 1 and 2 threads all give one worker, 8 give 7.
    const unsigned workers = std::max(1u, threads > 1 ? threads - 1 : 1u);
    const std::size_t ahead = 2 * std::size_t(workers);  // bounds the memory in flight

    std::vector<std::unique_ptr<Chunk>> chunks(count);
    std::vector<char> ready(count, 0);
    std::size_t nextToRender = 0, consumed = 0;
    std::mutex mutex;
    std::condition_variable changed;
    auto worker = [&] {
        for (;;) {
            std::size_t k;
            {
                std::unique_lock lock(mutex);
                // A worker claims the next chunk only while it is fewer than ahead chunks past the
                // last consumed one; with 7 workers at most 14 chunks wait beyond it.
                changed.wait(lock, [&] { return nextToRender >= count || nextToRender < consumed + ahead; });
                if (nextToRender >= count)
                    return;
                // Chunk indices are handed out in order under the lock, but rendering runs
                // unlocked, so chunks can finish out of order; ready marks each one.
                k = nextToRender++;
            }
            auto c = std::make_unique<Chunk>();
            c->begin = k * chunkLen;
            c->end = std::min(total, c->begin + chunkLen);
            renderChunk(score, *c);
            std::lock_guard lock(mutex);
            chunks[k] = std::move(c);
            ready[k] = 1;
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < workers; ++k)
        pool.emplace_back(worker);

    Echo echo(3 * kStep, 0.38f);
    Reverb verb;
    std::vector<std::int16_t> pcm;
    for (std::size_t k = 0; k < count; ++k) {
        std::unique_ptr<Chunk> c;
        {
            std::unique_lock lock(mutex);
            // Chunks are taken strictly in index order because the echo and reverb carry state
            // from one sample to the next.
            changed.wait(lock, [&] { return ready[k] != 0; });
            c = std::move(chunks[k]);
        }
        const std::size_t n = c->end - c->begin;
        pcm.assign(n * 2, 0);
        for (std::size_t i = 0; i < n; ++i) {
            float el, er;
            echo.process(c->bus[1].l[i], c->bus[1].r[i], el, er);
            const float l = c->bus[0].l[i] + el + verb.run(0, c->bus[2].l[i] + 0.3f * el);
            const float r = c->bus[0].r[i] + er + verb.run(1, c->bus[2].r[i] + 0.3f * er);
            // Fade in over the first seconds and out towards the end of the show.
            const double t = double(c->begin + i) / kRate;
            // Fade in over 0..3 s and out from 350 s to 359 s; the last 3 s are silent.
            const double fade = std::min(1.0, t / 3.0) * std::clamp((359.0 - t) / 9.0, 0.0, 1.0);
            // tanh limits the value to ±0.9 × 32767 before the cast, so it always fits in 16 bits.
            pcm[2 * i] = std::int16_t(std::lround(std::tanh(l * kMasterDrive) * 0.9 * fade * 32767.0));
            pcm[2 * i + 1] = std::int16_t(std::lround(std::tanh(r * kMasterDrive) * 0.9 * fade * 32767.0));
        }
        // sink may block on a full encoder queue; rendering then stops once the workers reach the
        // ahead limit.
        sink(pcm);
        // The chunk is freed before consumed is raised, so the memory a new chunk needs has been
        // released.
        c.reset();
        std::lock_guard lock(mutex);
        ++consumed;
        changed.notify_all();
    }
    for (auto& t : pool)
        t.join();
}

// Collects the whole MP3 stream in out; ok turns false if initialisation or any encode call fails,
// after which add does nothing and finish returns false.
class Mp3Encoder {
public:
    Mp3Encoder() : gf(lame_init())
    {
        if (!gf)
            return;
        lame_set_in_samplerate(gf, kRate);
        lame_set_out_samplerate(gf, kRate);
        lame_set_num_channels(gf, 2);
        lame_set_mode(gf, JOINT_STEREO);
        lame_set_brate(gf, 192);
        lame_set_quality(gf, 7);       // fast; at 192 kbit/s the difference is slight
        lame_set_bWriteVbrTag(gf, 1);  // an Info frame gives decoders the exact length
        lame_set_write_id3tag_automatic(gf, 0);
        ok = lame_init_params(gf) >= 0;
    }
    ~Mp3Encoder()
    {
        if (gf)
            lame_close(gf);
    }
    void add(const std::vector<std::int16_t>& pcm)
    {
        if (!ok)
            return;
        const int frames = int(pcm.size() / 2);
        // The output buffer is sized 1.25 bytes per frame plus 7200 for each block.
        buf.resize(std::size_t(1.25 * frames + 7200));
        const int written =
            lame_encode_buffer_interleaved(gf, const_cast<short*>(pcm.data()), frames, buf.data(), int(buf.size()));
        if (written < 0)
            ok = false;
        else
            out.insert(out.end(), buf.begin(), buf.begin() + written);
    }
    bool finish()
    {
        if (!ok)
            return false;
        buf.resize(7200);
        const int flushed = lame_encode_flush(gf, buf.data(), int(buf.size()));
        if (flushed < 0)
            return false;
        out.insert(out.end(), buf.begin(), buf.begin() + flushed);
        unsigned char tag[2880];
        // With the VBR tag enabled the stream starts with a reserved frame; the finished Info
        // frame is copied over it.
        const std::size_t tagSize = lame_get_lametag_frame(gf, tag, sizeof tag);
        if (tagSize > 0 && tagSize <= out.size())
            std::memcpy(out.data(), tag, tagSize);
        return true;
    }
    std::vector<unsigned char> out;

private:
    lame_global_flags* gf;
    bool ok = false;
    std::vector<unsigned char> buf;
};

}  // namespace

std::vector<Job> musicJobs(unsigned threads)
{
    // The single job synthesises, encodes and writes the track, and reports false if encoding
    // failed or the file write fails.
    return {{"zemplo4.mp3", [threads](const std::string& dir) {
                 // The encoder runs on its own thread, fed in order through a queue.
                 Mp3Encoder encoder;
                 std::deque<std::vector<std::int16_t>> queue;
                 bool done = false;
                 std::mutex mutex;
                 std::condition_variable changed;
                 std::thread encoding([&] {
                     for (;;) {
                         std::vector<std::int16_t> block;
                         {
                             std::unique_lock lock(mutex);
                             // The encoder thread exits only when done is set and the queue is
                             // empty, so every queued block is encoded first.
                             changed.wait(lock, [&] { return done || !queue.empty(); });
                             if (queue.empty())
                                 return;
                             block = std::move(queue.front());
                             queue.pop_front();
                         }
                         // Wakes the producer, which may be waiting for room in the queue.
                         changed.notify_all();
                         encoder.add(block);
                     }
                 });
                 synthesise(threads, [&](const std::vector<std::int16_t>& pcm) {
                     std::unique_lock lock(mutex);
                     // At most 8 blocks of up to 4 s wait for the encoder; pcm is copied because
                     // synthesise reuses that vector for the next chunk.
                     changed.wait(lock, [&] { return queue.size() < 8; });
                     queue.push_back(pcm);
                     changed.notify_all();
                 });
                 {
                     std::lock_guard lock(mutex);
                     // done is set under the lock so the encoder cannot miss the change between
                     // checking and waiting.
                     done = true;
                 }
                 changed.notify_all();
                 encoding.join();
                 // finish runs after join, so all blocks have been added and no thread touches the
                 // encoder any more.
                 if (!encoder.finish()) {
                     std::fprintf(stderr, "assetgen: the MP3 encoder failed\n");
                     return false;
                 }
                 return writeFile(dir + "/zemplo4.mp3", encoder.out.data(), encoder.out.size());
             }}};
}

}  // namespace assetgen
