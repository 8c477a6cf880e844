/*
 * Composes the song as note events, renders them to stereo PCM, and encodes the result as Ogg
 * Vorbis. ComposeSong uses a Composer to append timed events (start and length in beats, pitch,
 * velocity) to per-instrument tracks and records the sections, which FormatSectionTable turns into
 * a timing table. RenderSong renders each track into its own stereo bus, ducks the sustained buses
 * under the kick, adds delay and reverb sends, and masters to a fixed level. EncodeMusic then
 * encodes, decodes to measure the real peak, and encodes again quieter while lossy coding pushes
 * it too high.
 */
#include "Tools/DataGen/Music.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

namespace DataGen {

// For example, at 110 beats per minute one beat lasts 60 / 110 ≈ 0.545 s.
double SecondsPerBeat() { return 60.0 / kBeatsPerMinute; }
// Bars count from 0; with four beats per bar at 110 beats per minute, bar 16 starts at 16 × 4 ×
// 0.5455 ≈ 34.909 s.
double BarStartSeconds(int bar) { return bar * kBeatsPerBar * SecondsPerBeat(); }

// ---------------------------------------------------------------------------
// Composition
// ---------------------------------------------------------------------------

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

struct Chord {
    // A MIDI note number; 45 gives 110 Hz through MidiHz.
    int root;      // bass note
    // Four MIDI notes, sounded together by Pad and indexed 0..3 by the arpeggio pattern.
    int voice[4];  // pad voicing, low to high
};

// A minor: Am F C G in the main loop, F G Em Am in the breakdown.
const Chord kAm = {45, {57, 60, 64, 71}};
const Chord kF = {41, {57, 60, 65, 67}};
const Chord kC = {48, {55, 60, 64, 67}};
const Chord kG = {43, {55, 59, 62, 67}};
const Chord kEm = {40, {55, 59, 64, 67}};

// Melody cells: {position in sixteenths, length in sixteenths, MIDI note}.
struct Cell {
    // pos and len count sixteenths within one bar, so pos + len never exceeds 16 in the tunes
    // below; Melody divides both by 4 to get beats.
    int pos, len, note;
};
using Bar = std::vector<Cell>;

// The hook, eight bars over Am F C G Am F C G.
const std::vector<Bar> kHook = {
    {{0, 2, 84}, {2, 2, 83}, {4, 3, 81}, {7, 3, 76}, {10, 2, 81}, {12, 2, 83}, {14, 2, 84}},
    {{0, 3, 86}, {3, 3, 84}, {6, 6, 81}, {12, 2, 79}, {14, 2, 81}},
    {{0, 2, 79}, {2, 2, 76}, {4, 3, 79}, {7, 3, 84}, {10, 2, 83}, {12, 4, 79}},
    {{0, 3, 79}, {3, 3, 81}, {6, 10, 83}},
    {{0, 2, 84}, {2, 2, 83}, {4, 3, 81}, {7, 3, 76}, {10, 2, 81}, {12, 2, 83}, {14, 2, 84}},
    {{0, 3, 86}, {3, 3, 84}, {6, 6, 81}, {12, 2, 84}, {14, 2, 86}},
    {{0, 3, 88}, {3, 3, 86}, {6, 4, 84}, {10, 2, 83}, {12, 4, 84}},
    {{0, 2, 83}, {2, 2, 84}, {4, 4, 83}, {8, 8, 81}},
};

// The breakdown's slow tune over F G Em Am, twice.
const std::vector<Bar> kBreakdownTune = {
    {{0, 12, 81}, {12, 4, 79}}, {{0, 8, 83}, {8, 4, 86}, {12, 4, 84}}, {{0, 12, 83}, {12, 4, 79}}, {{0, 16, 81}},
    {{0, 8, 84}, {8, 8, 81}},   {{0, 8, 86}, {8, 4, 83}, {12, 4, 79}}, {{0, 8, 88}, {8, 8, 83}},   {{0, 6, 84}, {6, 2, 83}, {8, 8, 81}},
};

// Sections: name, first bar, bar count.
const Section kSections[] = {
    {0, 16, "intro"}, {16, 8, "build"}, {24, 16, "drop"}, {40, 16, "breakdown"}, {56, 16, "finale"}, {72, 8, "ending"},
};

// Bars 40..55 cycle F G Em Am, bars from 72 follow the eight-chord ending with any bar past 79
// keeping its final Am, and all other bars cycle Am F C G. For example bar 45 gives (45 - 40) % 4
// = 1, G, and bar 26 gives 26 % 4 = 2, C.
const Chord& ChordAt(int bar)
{
    static const Chord* mainLoop[4] = {&kAm, &kF, &kC, &kG};
    static const Chord* breakLoop[4] = {&kF, &kG, &kEm, &kAm};
    static const Chord* ending[8] = {&kAm, &kF, &kC, &kG, &kAm, &kF, &kG, &kAm};
    if (bar >= 40 && bar < 56) return *breakLoop[(bar - 40) % 4];
    if (bar >= 72) return *ending[std::min(bar - 72, 7)];
    return *mainLoop[bar % 4];
}

// Writes into the Song it references, so the Song must outlive the Composer; every helper only
// appends events and never sorts or removes them.
class Composer {
public:
    explicit Composer(Song& s) : song_(s) {}

    void Hit(Track t, int bar, double beat, float vel, double len = 0.25, int pitch = 0)
    {
        // Start is in beats at four beats per bar, so bar 2, beat 1.5 becomes 9.5; drum tracks
        // keep pitch 0, which their renderers never read.
        song_.tracks[t].push_back({bar * 4.0 + beat, len, pitch, vel});
    }

    void FourOnFloor(int bar, float vel = 1.0f, bool lastBeat = true)
    {
        // With lastBeat false the fourth kick (beat 3) is left out, so that beat stays clear.
        for (int b = 0; b < 4; ++b)
            if (b < 3 || lastBeat) Hit(kKick, bar, b, vel);
    }
    void Claps(int bar, float vel = 0.8f)
    {
        // Claps on the second and fourth beats of the bar.
        Hit(kClap, bar, 1, vel);
        Hit(kClap, bar, 3, vel);
    }
    void Hats(int bar, bool sixteenths, bool openOffbeats, float vel = 1.0f)
    {
        for (int s = 0; s < 16; ++s) {
            // s counts sixteenths, so s % 4 == 2 marks the off-beat eighth of each beat; the other
            // sixteenths sound only with sixteenths set, even ones at 0.45 and odd ones at 0.3.
            const bool offbeat = s % 4 == 2;
            if (offbeat && openOffbeats) {
                Hit(kOpenHat, bar, s / 4.0, 0.55f * vel);
            } else if (offbeat) {
                Hit(kHat, bar, s / 4.0, 0.8f * vel);
            } else if (sixteenths) {
                Hit(kHat, bar, s / 4.0, (s % 2 ? 0.3f : 0.45f) * vel);
            }
        }
    }
    void SnareRoll(int bar, int perBeat, float from, float to)
    {
        const int n = 4 * perBeat;
        // Spreads 4 × perBeat hits evenly over the bar, velocity ramping linearly from from; the
        // last hit stops one step short of to, so perBeat 4 gives 16 hits ending at from + (to -
        // from) × 15/16.
        for (int i = 0; i < n; ++i) Hit(kClap, bar, double(i) / perBeat, from + (to - from) * i / n);
    }
    void Bass(int bar, bool rolling, float vel = 0.9f, bool lastBeat = true)
    {
        const int r = ChordAt(bar).root;
        for (int s = 0; s < 16; ++s) {
            // Stopping at sixteenth 12 leaves the bar's last beat without bass.
            if (!lastBeat && s >= 12) break;
            if (rolling) {
                // The rolling pattern skips every on-beat sixteenth, giving twelve notes per bar
                // with the off-beat eighths accented and sixteenths 7 and 15 an octave up.
                if (s % 4 == 0) continue;
                Hit(kBass, bar, s / 4.0, vel * (s % 4 == 2 ? 1.0f : 0.7f), 0.2, r + (s == 7 || s == 15 ? 12 : 0));
            } else if (s % 4 == 2) {
                // The plain pattern plays one 0.45-beat note on each off-beat eighth (sixteenths
                // 2, 6, 10, 14), the last an octave up.
                Hit(kBass, bar, s / 4.0, vel, 0.45, r + (s == 14 ? 12 : 0));
            }
        }
    }
    void BassLong(int bar, float vel)
    {
        // One root note lasting 3.9 of the bar's four beats.
        Hit(kBass, bar, 0, vel, 3.9, ChordAt(bar).root);
    }
    void Pad(int bar, float vel, double len = 4.0)
    {
        for (int v : ChordAt(bar).voice) Hit(kPad, bar, 0, vel, len, v);
    }
    void Arp(int bar, float vel)
    {
        // Which of the chord's four voices each sixteenth plays; Arp raises them an octave above
        // the pad voicing and accents the beats.
        static const int pattern[16] = {0, 1, 2, 3, 2, 1, 2, 3, 0, 1, 2, 3, 2, 3, 1, 2};
        const Chord& c = ChordAt(bar);
        for (int s = 0; s < 16; ++s) Hit(kArp, bar, s / 4.0, vel * (s % 4 == 0 ? 1.0f : 0.75f), 0.22, c.voice[pattern[s]] + 12);
    }
    void Melody(const std::vector<Bar>& tune, int firstBar, int transpose, float vel)
    {
        for (std::size_t b = 0; b < tune.size(); ++b)
            for (const Cell& c : tune[b])
                Hit(kLead, firstBar + int(b), c.pos / 4.0, vel * (c.pos % 4 == 0 ? 1.0f : 0.85f), c.len / 4.0 - 0.05,
                    c.note + transpose);
    }

private:
    Song& song_;
};

} // namespace

Song ComposeSong(int barLimit)
{
    Song song;
    for (const Section& s : kSections) song.sections.push_back(s);
    // The six sections run back to back from bar 0 to bar 80; tailSeconds is rendered after the
    // last bar so decaying notes can finish.
    song.bars = 80;
    song.tailSeconds = 3.5;
    Composer c(song);

    // Intro: the pad opens up, the arpeggio joins, then hats and a heartbeat kick.
    for (int bar = 0; bar < 16; ++bar) {
        // The pad fades in over the first two bars: 0.5 at bar 0, 0.75 at bar 1, then full.
        c.Pad(bar, bar < 2 ? 0.5f + 0.25f * bar : 1.0f);
        // The arpeggio joins at bar 4 and gains 0.03 per bar, reaching 0.68 at bar 15.
        if (bar >= 4) c.Arp(bar, 0.35f + 0.03f * (bar - 4));
        // Hats from bar 8, with sixteenths added from bar 12.
        if (bar >= 8) c.Hats(bar, bar >= 12, false, 0.7f);
        if (bar >= 12) {
            c.Hit(kKick, bar, 0, 0.7f);
            c.Hit(kKick, bar, 2, 0.7f);
            c.BassLong(bar, 0.5f);
        }
    }
    // Build: four on the floor, bass, claps, a riser and a roll into the drop.
    c.Hit(kCrash, 16, 0, 0.7f, 4);
    for (int bar = 16; bar < 24; ++bar) {
        const bool last = bar == 23;
        // On bar 23 the last beat carries no kick or bass, leaving only the snare roll before the
        // drop.
        c.FourOnFloor(bar, 1.0f, !last);
        c.Pad(bar, 1.0f);
        c.Arp(bar, 0.6f);
        c.Bass(bar, false, 0.85f, !last);
        c.Hats(bar, true, bar >= 20, 0.9f);
        if (bar >= 20 && bar < 22) c.Claps(bar, 0.7f);
    }
    // An eighth-note roll in bar 22 and a sixteenth-note roll in bar 23, both rising in velocity.
    c.SnareRoll(22, 2, 0.35f, 0.6f);
    c.SnareRoll(23, 4, 0.5f, 1.0f);
    // A 16-beat riser from bar 20 ends exactly at the drop's first beat in bar 24.
    c.Hit(kRiser, 20, 0, 1.0f, 16);
    // Drop: everything, the hook twice.
    for (int bar = 24; bar < 40; ++bar) {
        c.FourOnFloor(bar);
        c.Claps(bar);
        c.Hats(bar, true, true);
        c.Bass(bar, false);
        c.Pad(bar, 1.0f);
        c.Arp(bar, 0.8f);
    }
    c.Hit(kCrash, 24, 0, 1.0f, 4);
    c.Hit(kCrash, 32, 0, 0.8f, 4);
    // The eight-bar hook, an octave down, covers bars 24..31 and again 32..39.
    c.Melody(kHook, 24, -12, 1.0f);
    c.Melody(kHook, 32, -12, 1.0f);
    // Breakdown: no drums, a slow tune over F G Em Am, then the run-up.
    for (int bar = 40; bar < 56; ++bar) {
        c.Pad(bar, 1.0f);
        c.BassLong(bar, 0.45f);
        c.Arp(bar, bar < 48 ? 0.35f : 0.5f);
        if (bar >= 48) c.Hats(bar, bar >= 52, false, 0.6f);
    }
    // The eight-bar tune covers bars 44..51.
    c.Melody(kBreakdownTune, 44, -12, 0.8f);
    // The riser spans bars 52..55, the same bars over which the pad cutoff and arp brightness ramp
    // up into the finale.
    c.Hit(kRiser, 52, 0, 1.0f, 16);
    c.SnareRoll(54, 2, 0.3f, 0.6f);
    c.SnareRoll(55, 4, 0.5f, 1.0f);
    // Finale: rolling bass, the hook with its upper octave.
    for (int bar = 56; bar < 72; ++bar) {
        c.FourOnFloor(bar);
        c.Claps(bar);
        c.Hats(bar, true, true);
        c.Bass(bar, true);
        c.Pad(bar, 1.0f);
        c.Arp(bar, 0.9f);
    }
    c.Hit(kCrash, 56, 0, 1.0f, 4);
    c.Hit(kCrash, 64, 0, 0.8f, 4);
    c.Melody(kHook, 56, -12, 1.0f);
    c.Melody(kHook, 64, -12, 1.0f);
    // Doubles the second finale hook at its written pitch, an octave above the other, at lower
    // velocity.
    c.Melody(kHook, 64, 0, 0.55f);
    // Ending: the groove thins out and the last A minor rings.
    for (int bar = 72; bar < 80; ++bar) {
        if (bar < 76) {
            c.FourOnFloor(bar, 0.9f);
            c.Hats(bar, bar < 74, false, 0.7f);
            c.Bass(bar, false, 0.8f);
            c.Arp(bar, 0.6f - 0.05f * (bar - 72));
        }
        // The final bar's pad is held six beats, so it rings past bar 80 into the tail.
        c.Pad(bar, bar < 79 ? 0.9f : 1.0f, bar < 79 ? 4.0 : 6.0);
    }
    c.Hit(kCrash, 76, 0, 0.6f, 4);
    c.Hit(kKick, 79, 0, 1.0f);
    // The hook's last four bars, over bars 72..75.
    c.Melody({kHook[4], kHook[5], kHook[6], kHook[7]}, 72, -12, 0.8f);

    // A barLimit of 0 or less, or of at least the full bar count, leaves the song whole.
    if (barLimit > 0 && barLimit < song.bars) {
        song.bars = barLimit;
        // Events starting at or after the cut are dropped; earlier ones keep their full length and
        // may sound past it.
        for (auto& t : song.tracks)
            t.erase(std::remove_if(t.begin(), t.end(), [&](const NoteEvent& e) { return e.start >= barLimit * 4.0; }),
                    t.end());
        std::vector<Section> kept;
        for (Section s : song.sections) {
            // Relies on sections being in ascending order of first bar; the section holding the
            // cut is shortened to end there, so barLimit 30 keeps intro, build and a six-bar drop.
            if (s.firstBar >= barLimit) break;
            s.bars = std::min(s.bars, barLimit - s.firstBar);
            kept.push_back(s);
        }
        song.sections = kept;
    }
    return song;
}

// Script units are fixed at 480 per beat, so a section at bar 16 starts at 16 × 1920 = 30720; the
// seconds column comes from BarStartSeconds.
std::string FormatSectionTable(const Song& song)
{
    std::string s = "# pelmo01: 110 beats per minute, 4/4; one beat = 480 script units, one bar = 1920.\n"
                    "# first bar (from 0), bars, start in script units, start in seconds, section\n";
    char line[160];
    for (const Section& sec : song.sections) {
        std::snprintf(line, sizeof line, "%4d %4d %8d %9.3f  %s\n", sec.firstBar, sec.bars, sec.firstBar * 1920,
                      BarStartSeconds(sec.firstBar), sec.name.c_str());
        s += line;
    }
    // A closing row marks the end of the last bar, with '-' in the bar-count column.
    std::snprintf(line, sizeof line, "%4d %4s %8d %9.3f  %s\n", song.bars, "-", song.bars * 1920, BarStartSeconds(song.bars),
                  "end of the last bar (the file runs on with the final chord's tail)");
    s += line;
    return s;
}

// ---------------------------------------------------------------------------
// Synthesis
// ---------------------------------------------------------------------------

namespace {

float Smooth01(float x)
{
    x = std::clamp(x, 0.0f, 1.0f);
    // Smoothstep: 0 at or below 0, 1 at or above 1, with zero slope at both ends.
    return x * x * (3 - 2 * x);
}

// Equal-tempered pitch with note 69 at 440 Hz; note 81 gives 880 Hz.
float MidiHz(float note) { return 440.0f * std::pow(2.0f, (note - 69.0f) / 12.0f); }

class Noise {
public:
    // A zero seed is replaced by 1 because the xorshift state would otherwise stay zero forever.
    explicit Noise(std::uint32_t seed) : s_(seed ? seed : 1) {}
    float Next()
    {
        s_ ^= s_ << 13;
        s_ ^= s_ >> 17;
        s_ ^= s_ << 5;
        // Reads the state as a signed 32-bit value scaled by 2^-31, giving values in [-1, 1).
        return static_cast<float>(static_cast<std::int32_t>(s_)) * (1.0f / 2147483648.0f);
    }

private:
    std::uint32_t s_;
};

// Topology-preserving state-variable filter.
struct Svf {
    // ic1 and ic2 are the two integrator states; a1..a3 and k are the coefficients Set derives.
    float ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 1;
    void Set(float fc, float q)
    {
        // Cutoff is clamped to 20 Hz .. 0.45 × sample rate, keeping the tangent prewarp away from
        // its pole at half the sample rate.
        fc = std::clamp(fc, 20.0f, 0.45f * kSampleRate);
        const float g = std::tan(3.14159265f * fc / kSampleRate);
        // k is the damping, so a higher q means less damping and a sharper resonance.
        k = 1.0f / q;
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    }
    // One filter step per call: Lp, Bp and Hp each advance the state, so each instance may be
    // asked for only one output per sample.
    void Run(float x, float& lp, float& bp)
    {
        const float v3 = x - ic2;
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2 * v1 - ic1;
        ic2 = 2 * v2 - ic2;
        lp = v2;
        bp = v1;
    }
    float Lp(float x)
    {
        float lp, bp;
        Run(x, lp, bp);
        return lp;
    }
    float Bp(float x)
    {
        float lp, bp;
        Run(x, lp, bp);
        return bp;
    }
    float Hp(float x)
    {
        float lp, bp;
        Run(x, lp, bp);
        // The high-pass is what is left of the input after removing the damped band-pass and the
        // low-pass.
        return x - k * bp - lp;
    }
};

// Polynomial band-limited step correction for a phase t in [0, 1) advancing dt per sample; it is
// nonzero only within one sample after the wrap (t < dt) or before it (t > 1 - dt), where it
// rounds off the jump.
float Blep(float t, float dt)
{
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

struct Osc {
    float phase = 0;
    float Saw(float dt)
    {
        // A naive saw from -1 to 1, with the jump at the phase wrap rounded off by subtracting the
        // correction.
        const float v = 2 * phase - 1 - Blep(phase, dt);
        phase += dt;
        if (phase >= 1) phase -= 1;
        return v;
    }
    float Square(float dt)
    {
        float p2 = phase + 0.5f;
        if (p2 >= 1) p2 -= 1;
        // The square jumps up at phase 0 and down at phase 0.5, so it is corrected at both: at the
        // wrap through phase and at the midpoint through p2, the phase shifted by half a cycle.
        const float v = (phase < 0.5f ? 1.0f : -1.0f) + Blep(phase, dt) - Blep(p2, dt);
        phase += dt;
        if (phase >= 1) phase -= 1;
        return v;
    }
};

struct Stereo {
    std::vector<float> l, r;
    explicit Stereo(std::size_t n) : l(n, 0.0f), r(n, 0.0f) {}
    std::size_t Size() const { return l.size(); }
    void Add(std::size_t i, float v, float pan) // pan -1 .. 1
    {
        if (i >= l.size()) return;
        // Linear pan scaled by 1.414, so a centred sound gets about 0.707 of v per channel and a
        // hard-panned one 1.414 on one side; frames past the buffer end are dropped.
        l[i] += v * (0.5f - 0.5f * pan) * 1.414f;
        r[i] += v * (0.5f + 0.5f * pan) * 1.414f;
    }
};

// Rounds to the nearest frame; every note start goes through it.
std::size_t BeatToFrame(double beat) { return static_cast<std::size_t>(std::llround(beat * SecondsPerBeat() * kSampleRate)); }
double FrameToBeat(std::size_t frame) { return double(frame) / kSampleRate / SecondsPerBeat(); }

// Automation curves over the song, by beat.
float PadCutoff(double beat)
{
    const double bar = beat / 4;
    // The intro opens the cutoff from 350 Hz to 1650 Hz on a 1.5 power curve, so most of the rise
    // comes late.
    if (bar < 16) return float(350 + 1300 * std::pow(bar / 16, 1.5));
    // The build rises linearly to 3450 Hz, then the drop steps up to 3600 Hz.
    if (bar < 24) return float(1650 + 1800 * (bar - 16) / 8);
    if (bar < 40) return 3600;
    if (bar < 52) return 1100;
    if (bar < 56) return float(1100 + 2500 * (bar - 52) / 4);
    if (bar < 72) return 4200;
    // The ending closes by 450 Hz per bar from 4200 Hz, reaching the 600 Hz floor at bar 80 and
    // staying there through the tail.
    return float(std::max(600.0, 4200 - 3600 * (bar - 72) / 8));
}
// Same bar layout as PadCutoff; RenderArp reads it once at each note's start, while the pad cutoff
// is read again every 32 frames along the note.
float ArpBrightness(double beat)
{
    const double bar = beat / 4;
    if (bar < 16) return float(0.1 + 0.35 * bar / 16);
    if (bar < 24) return float(0.45 + 0.4 * (bar - 16) / 8);
    if (bar < 40) return 0.85f;
    if (bar < 52) return 0.3f;
    if (bar < 56) return float(0.3 + 0.6 * (bar - 52) / 4);
    if (bar < 72) return 1.0f;
    return 0.6f;
}

void RenderKick(const NoteEvent& e, Stereo& out, Noise& noise)
{
    // Each kick lasts half a second whatever its event length.
    const std::size_t start = BeatToFrame(e.start), n = std::size_t(0.5 * kSampleRate);
    float phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = float(i) / kSampleRate;
        // Pitch falls from 171 Hz towards 46 Hz with a 1/32 s time constant.
        const float f = 46 + 125 * std::exp(-t * 32);
        phase += f / kSampleRate;
        // A 1.5 ms linear fade-in and an exponential decay shape the sine body; the noise click
        // added below dies within a few milliseconds.
        const float body = std::sin(kTwoPi * phase) * std::exp(-t * 6.0f) * std::min(1.0f, t / 0.0015f);
        const float click = noise.Next() * std::exp(-t * 500) * 0.25f;
        // tanh soft-clips the sum at 1.7× drive before velocity scales it; the kick stays centred.
        out.Add(start + i, std::tanh(1.7f * (body + click)) * e.velocity, 0);
    }
}

void RenderClap(const NoteEvent& e, Stereo& out, Noise& noise, int index)
{
    const std::size_t start = BeatToFrame(e.start), n = std::size_t(0.4 * kSampleRate);
    Svf bp;
    bp.Set(1400, 1.1f);
    Svf hp;
    hp.Set(5500, 0.7f);
    // Successive claps sit slightly left and right by their index in the clap track.
    const float pan = (index % 2 ? 0.12f : -0.12f);
    for (std::size_t i = 0; i < n; ++i) {
        const float t = float(i) / kSampleRate;
        float env = 0;
        // Three short bursts at 0, 10 and 21 ms, each decaying at 280 per second, plus from 21 ms
        // a longer tail at 0.85 level; the envelope takes the largest.
        for (float d : {0.0f, 0.010f, 0.021f})
            if (t >= d) env = std::max(env, std::exp(-(t - d) * 280));
        if (t >= 0.021f) env = std::max(env, 0.85f * std::exp(-(t - 0.021f) * 16));
        const float x = noise.Next();
        const float body = std::sin(kTwoPi * 188 * t) * std::exp(-t * 35) * 0.45f;
        // Band-passed noise around 1400 Hz with a little high-passed noise, over a decaying 188 Hz
        // sine.
        out.Add(start + i, (bp.Bp(x) * 1.6f + 0.35f * hp.Hp(x)) * env * e.velocity + body * e.velocity, pan);
    }
}

void RenderHat(const NoteEvent& e, Stereo& out, Noise& noise, bool open)
{
    const std::size_t start = BeatToFrame(e.start);
    const std::size_t n = std::size_t((open ? 0.35 : 0.08) * kSampleRate);
    // Two identical high-passes in series give a steeper slope than one; each keeps its own state,
    // as Svf requires.
    Svf hp1, hp2;
    hp1.Set(open ? 6500 : 7800, 0.8f);
    hp2.Set(open ? 6500 : 7800, 0.8f);
    // Open hats ring longer (0.35 s, decay 11 per second) with a lower cutoff; closed hats last 80
    // ms.
    const float decay = open ? 11.0f : 55.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = float(i) / kSampleRate;
        const float env = std::exp(-t * decay) * std::min(1.0f, t / 0.0008f);
        // Open hats sit slightly left, closed hats slightly right.
        out.Add(start + i, hp2.Hp(hp1.Hp(noise.Next())) * env * e.velocity * 0.55f, open ? -0.2f : 0.2f);
    }
}

void RenderCrash(const NoteEvent& e, Stereo& out, Noise& noiseL, Noise& noiseR)
{
    const std::size_t start = BeatToFrame(e.start), n = std::size_t(3.0 * kSampleRate);
    Svf hl, hr;
    hl.Set(4200, 0.7f);
    hr.Set(4200, 0.7f);
    // Writes the channels directly, bypassing Stereo::Add, so the loop itself stops at the buffer
    // end; each channel draws from its own noise source for width.
    for (std::size_t i = 0; i < n && start + i < out.Size(); ++i) {
        const float t = float(i) / kSampleRate;
        const float env = std::exp(-t * 1.5f) * std::min(1.0f, t / 0.002f) * e.velocity * 0.45f;
        out.l[start + i] += hl.Hp(noiseL.Next()) * env;
        out.r[start + i] += hr.Hp(noiseR.Next()) * env;
    }
}

void RenderRiser(const NoteEvent& e, Stereo& out, Noise& noiseL, Noise& noiseR)
{
    // Length follows the event length in beats, so 16 beats from bar 20 end on the first frame of
    // bar 24.
    const std::size_t start = BeatToFrame(e.start), n = BeatToFrame(e.start + e.length) - start;
    Svf bl, br;
    for (std::size_t i = 0; i < n && start + i < out.Size(); ++i) {
        const float p = float(i) / n;
        if (i % 32 == 0) {
            // The band-pass centre sweeps exponentially from 300 Hz to 9000 Hz (300 × 30);
            // coefficients are recomputed every 32 frames, and the right side sits 7% higher.
            const float fc = 300 * std::pow(30.0f, p);
            bl.Set(fc, 2.5f);
            br.Set(fc * 1.07f, 2.5f);
        }
        // Level grows with the square of progress, so the riser stays quiet until near its end.
        const float env = p * p * e.velocity * 0.6f;
        out.l[start + i] += bl.Bp(noiseL.Next()) * env;
        out.r[start + i] += br.Bp(noiseR.Next()) * env;
    }
}

// Attack-sustain-release envelope for a held note.
float Asr(float t, float held, float attack, float release)
{
    const float a = attack > 0 ? std::min(1.0f, t / attack) : 1.0f;
    if (t <= held) return a;
    // t below attack ramps linearly; after the hold the level decays to e^-4.6 ≈ 1% after release
    // seconds.
    return a * std::exp(-(t - held) / release * 4.6f);
}

void RenderBass(const NoteEvent& e, Stereo& out)
{
    const std::size_t start = BeatToFrame(e.start);
    const float held = float(e.length * SecondsPerBeat());
    // 80 ms are rendered past the held time for the release.
    const std::size_t n = std::size_t((held + 0.08f) * kSampleRate);
    const float f = MidiHz(float(e.pitch));
    Osc saw, sub;
    Svf lp;
    const float dt = f / kSampleRate;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = float(i) / kSampleRate;
        // The cutoff starts near 140 + 1500 × velocity Hz and closes at 11 per second, updated
        // every 16 frames.
        if (i % 16 == 0) lp.Set(140 + 1500 * std::exp(-t * 11) * e.velocity, 1.5f);
        const float env = Asr(t, held, 0.004f, 0.06f);
        // The sub sine runs at half the saw's frequency: note 45 gives a 110 Hz saw over a 55 Hz
        // sub.
        const float s = lp.Lp(saw.Saw(dt)) * 0.55f + std::sin(kTwoPi * sub.phase) * 0.6f;
        sub.phase += dt * 0.5f;
        if (sub.phase >= 1) sub.phase -= 1;
        out.Add(start + i, std::tanh(1.3f * s) * env * e.velocity, 0);
    }
}

void RenderPad(const NoteEvent& e, Stereo& out, std::uint32_t seed)
{
    const std::size_t start = BeatToFrame(e.start);
    const float held = float(e.length * SecondsPerBeat());
    // 1.2 s are rendered past the held time for the 1.1 s release.
    const std::size_t n = std::size_t((held + 1.2f) * kSampleRate);
    const float f = MidiHz(float(e.pitch));
    static const float detune[5] = {-0.14f, -0.07f, 0.0f, 0.07f, 0.14f};
    static const float pans[5] = {-0.9f, 0.45f, 0.0f, -0.45f, 0.9f};
    Osc osc[5];
    float dts[5];
    Noise ph(seed);
    for (int k = 0; k < 5; ++k) {
        // Start phases come from the per-note seed, mapping Noise's [-1, 1) into [0, 1); distinct
        // seeds keep successive notes from starting in phase while every run stays the same.
        osc[k].phase = 0.5f + 0.5f * ph.Next();
        // Five saws detuned from -0.14 to 0.14 semitone, spread across the stereo field by pans.
        dts[k] = f * std::pow(2.0f, detune[k] / 12.0f) / kSampleRate;
    }
    Svf fl, fr;
    for (std::size_t i = 0; i < n && start + i < out.Size(); ++i) {
        const float t = float(i) / kSampleRate;
        if (i % 32 == 0) {
            // The cutoff follows PadCutoff at the current frame, not the note's start, so long
            // notes track the automation.
            const float fc = PadCutoff(FrameToBeat(start + i));
            fl.Set(fc, 0.8f);
            fr.Set(fc * 1.03f, 0.8f);
        }
        float l = 0, r = 0;
        for (int k = 0; k < 5; ++k) {
            const float s = osc[k].Saw(dts[k]);
            l += s * (0.5f - 0.5f * pans[k]);
            r += s * (0.5f + 0.5f * pans[k]);
        }
        // The 0.11 scale offsets the sum of five oscillators.
        const float env = Asr(t, held, 0.35f, 1.1f) * e.velocity * 0.11f;
        out.l[start + i] += fl.Lp(l) * env;
        out.r[start + i] += fr.Lp(r) * env;
    }
}

void RenderArp(const NoteEvent& e, Stereo& out, int index)
{
    const std::size_t start = BeatToFrame(e.start);
    const float held = float(e.length * SecondsPerBeat());
    const std::size_t n = std::size_t((held + 0.25f) * kSampleRate);
    const float f = MidiHz(float(e.pitch));
    const float bright = ArpBrightness(e.start);
    Osc a, b;
    Svf lp;
    const float dt = f / kSampleRate;
    // Successive notes pan left and right by their index in the arp track.
    const float pan = index % 2 ? 0.35f : -0.35f;
    for (std::size_t i = 0; i < n; ++i) {
        const float t = float(i) / kSampleRate;
        // The cutoff starts at 220 + brightness × 5200 Hz and closes at 16 per second, updated
        // every 16 frames.
        if (i % 16 == 0) lp.Set(220 + bright * 5200 * std::exp(-t * 16), 2.2f);
        // 2 ms attack, a pluck decay of 7.5 per second, and after the held time a much faster
        // decay of 25 per second.
        const float env = std::min(1.0f, t / 0.002f) * std::exp(-t * 7.5f) * (t > held ? std::exp(-(t - held) * 25) : 1.0f);
        // A saw plus a half-level square tuned 0.2% sharp, which beats slowly against it.
        const float s = a.Saw(dt) + 0.5f * b.Square(dt * 1.002f);
        out.Add(start + i, lp.Lp(s) * env * e.velocity * 0.22f, pan);
    }
}

void RenderLead(const NoteEvent& e, Stereo& out)
{
    const std::size_t start = BeatToFrame(e.start);
    const float held = float(e.length * SecondsPerBeat());
    const std::size_t n = std::size_t((held + 0.3f) * kSampleRate);
    const float f = MidiHz(float(e.pitch));
    Osc a, b, c;
    b.phase = 0.33f;
    c.phase = 0.66f;
    Svf lp;
    for (std::size_t i = 0; i < n && start + i < out.Size(); ++i) {
        const float t = float(i) / kSampleRate;
        // Vibrato depth eases from 0 at 0.18 s to 0.22 semitone at 0.48 s, so short notes stay
        // steady.
        const float vibDepth = 0.22f * Smooth01((t - 0.18f) / 0.3f);
        const float vib = std::pow(2.0f, vibDepth * std::sin(kTwoPi * 5.3f * t) / 12.0f);
        const float dt = f * vib / kSampleRate;
        // The cutoff starts at 1300 + 2600 × velocity Hz and decays at 4.5 per second.
        if (i % 16 == 0) lp.Set(700 + 2600 * std::exp(-t * 4.5f) * e.velocity + 600, 1.3f);
        // The held level also settles from 1.0 to 0.8 within the first half second.
        const float env = Asr(t, held, 0.012f, 0.22f) * (0.8f + 0.2f * std::exp(-t * 6));
        // Two saws detuned ±0.35% and a square an octave below at lower level.
        const float s = a.Saw(dt * 1.0035f) + b.Saw(dt * 0.9965f) + 0.45f * c.Square(dt * 0.5f);
        out.Add(start + i, lp.Lp(s) * env * e.velocity * 0.16f, 0.05f);
    }
}

// Freeverb-style stereo reverb: eight damped combs and four allpasses per side.
class Reverb {
public:
    Reverb()
    {
        // Line lengths in samples, fixed whatever the sample rate.
        static const int combs[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
        static const int alls[4] = {556, 441, 341, 225};
        for (int side = 0; side < 2; ++side) {
            // The right side's lines are 23 samples longer, so the two channels decorrelate.
            for (int k = 0; k < 8; ++k) comb_[side][k].buf.assign(std::size_t(combs[k] + side * 23), 0.0f);
            for (int k = 0; k < 4; ++k) all_[side][k].buf.assign(std::size_t(alls[k] + side * 23), 0.0f);
        }
    }
    void Run(float inL, float inR, float& outL, float& outR)
    {
        // A mono input scaled by 0.015 feeds both sides; stereo comes only from the differing line
        // lengths.
        const float in = (inL + inR) * 0.015f;
        float o[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            for (Comb& c : comb_[side]) {
                float& slot = c.buf[c.pos];
                const float y = slot;
                // A one-pole low-pass in the feedback path: a larger kDamp darkens the tail
                // faster.
                c.store = y * (1 - kDamp) + c.store * kDamp;
                slot = in + c.store * kFeedback;
                if (++c.pos == c.buf.size()) c.pos = 0;
                o[side] += y;
            }
            for (Allpass& a : all_[side]) {
                float& slot = a.buf[a.pos];
                const float b = slot;
                // Four allpass-style stages in series, gain 0.5, smear the comb sum in time.
                slot = o[side] + b * 0.5f;
                o[side] = b - o[side];
                if (++a.pos == a.buf.size()) a.pos = 0;
            }
        }
        outL = o[0];
        outR = o[1];
    }

private:
    static constexpr float kFeedback = 0.86f;
    static constexpr float kDamp = 0.3f;
    struct Comb {
        std::vector<float> buf;
        std::size_t pos = 0;
        float store = 0;
    };
    struct Allpass {
        std::vector<float> buf;
        std::size_t pos = 0;
    };
    Comb comb_[2][8];
    Allpass all_[2][4];
};

// Gain curve that dips after every kick: the pumping of a sidechained compressor.
std::vector<float> DuckCurve(const std::vector<NoteEvent>& kicks, std::size_t frames)
{
    // One value per frame, from 0 for no ducking to 1 for full depth.
    std::vector<float> duck(frames, 0.0f);
    const std::size_t attack = std::size_t(0.006 * kSampleRate), len = std::size_t(0.4 * kSampleRate);
    for (const NoteEvent& k : kicks) {
        const std::size_t s = BeatToFrame(k.start);
        for (std::size_t i = 0; i < len && s + i < frames; ++i) {
            // Rises linearly over 6 ms, then decays with a 0.1 s time constant for the rest of 0.4
            // s; overlapping kicks keep the larger value, and a velocity above 1 counts as 1.
            const float d = i < attack ? float(i) / attack : std::exp(-float(i - attack) / (0.1f * kSampleRate));
            duck[s + i] = std::max(duck[s + i], d * std::min(1.0f, k.velocity));
        }
    }
    return duck;
}

} // namespace

std::vector<float> RenderSong(const Song& song)
{
    // Frames cover every bar plus the tail; notes running past the end are cut by the bounds
    // checks in the renderers.
    const std::size_t frames =
        std::size_t((BarStartSeconds(song.bars) + song.tailSeconds) * kSampleRate);
    // Separate buses let each take its own ducking depth and send levels in the mix loop.
    Stereo drums(frames), bass(frames), pad(frames), arp(frames), lead(frames), fx(frames);

    // Fixed seeds make every run identical; the shared noise sources are consumed in the order of
    // the loops below, so reordering them or adding events changes the drum and effect noise.
    Noise noise(0xBEA7), noiseL(0x1EF7), noiseR(0x5161);
    for (const NoteEvent& e : song.tracks[kKick]) RenderKick(e, drums, noise);
    int idx = 0;
    for (const NoteEvent& e : song.tracks[kClap]) RenderClap(e, drums, noise, idx++);
    for (const NoteEvent& e : song.tracks[kHat]) RenderHat(e, drums, noise, false);
    for (const NoteEvent& e : song.tracks[kOpenHat]) RenderHat(e, drums, noise, true);
    for (const NoteEvent& e : song.tracks[kCrash]) RenderCrash(e, fx, noiseL, noiseR);
    for (const NoteEvent& e : song.tracks[kRiser]) RenderRiser(e, fx, noiseL, noiseR);
    for (const NoteEvent& e : song.tracks[kBass]) RenderBass(e, bass);
    // Each pad note takes the next seed, so its oscillator phases depend on its position in the
    // pad track.
    std::uint32_t seed = 1;
    for (const NoteEvent& e : song.tracks[kPad]) RenderPad(e, pad, seed++);
    idx = 0;
    for (const NoteEvent& e : song.tracks[kArp]) RenderArp(e, arp, idx++);
    for (const NoteEvent& e : song.tracks[kLead]) RenderLead(e, lead);

    const std::vector<float> duck = DuckCurve(song.tracks[kKick], frames);

    // Sends: a ping-pong delay of a dotted eighth and the reverb.
    const std::size_t delayLen = BeatToFrame(0.75);
    std::vector<float> dl(delayLen, 0.0f), dr(delayLen, 0.0f);
    std::size_t dpos = 0;
    float dampL = 0, dampR = 0;
    Reverb reverb;
    const std::size_t preDelay = std::size_t(0.02 * kSampleRate);
    std::vector<float> preL(preDelay, 0.0f), preR(preDelay, 0.0f);
    std::size_t ppos = 0;
    float hpL = 0, hpR = 0, hpInL = 0, hpInR = 0;

    std::vector<float> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        // At each kick's peak pad, bass and arp drop by 55%, 70% and 45%; the bass gain falls to
        // 0.3.
        const float padGain = 1 - 0.55f * duck[i], bassGain = 1 - 0.7f * duck[i], arpGain = 1 - 0.45f * duck[i];
        const float pl = pad.l[i] * padGain, pr = pad.r[i] * padGain;
        const float al = arp.l[i] * arpGain, ar = arp.r[i] * arpGain;

        // Delay (lead and arpeggio), feedback darkened.
        const float yl = dl[dpos], yr = dr[dpos];
        // Each line's feedback is the other line's output, low-passed by a one-pole filter, and
        // only the left line takes new input, so echoes alternate left and right.
        dampL += 0.35f * (yr - dampL);
        dampR += 0.35f * (yl - dampR);
        // Writing after reading yl and yr gives exactly delayLen frames of delay; each pass
        // through a line scales the echo by 0.42 besides the damping.
        dl[dpos] = (lead.l[i] + lead.r[i]) * 0.25f + (al + ar) * 0.15f + dampL * 0.42f;
        dr[dpos] = dampR * 0.42f;
        if (++dpos == delayLen) dpos = 0;

        // Reverb send, pre-delayed and high-passed.
        const float sendL = drums.l[i] * 0.08f + pl * 0.45f + al * 0.35f + lead.l[i] * 0.4f + fx.l[i] * 0.3f + yl * 0.3f;
        const float sendR = drums.r[i] * 0.08f + pr * 0.45f + ar * 0.35f + lead.r[i] * 0.4f + fx.r[i] * 0.3f + yr * 0.3f;
        // The 20 ms pre-delay is a circular buffer read before it is overwritten, like the delay.
        const float inL = preL[ppos], inR = preR[ppos];
        preL[ppos] = sendL;
        preR[ppos] = sendR;
        if (++ppos == preDelay) ppos = 0;
        // A one-pole high-pass with coefficient 0.985 keeps low frequencies out of the reverb.
        hpL = 0.985f * (hpL + inL - hpInL);
        hpR = 0.985f * (hpR + inR - hpInR);
        hpInL = inL;
        hpInR = inR;
        float rl, rr;
        reverb.Run(hpL, hpR, rl, rr);
        // The reverb return ducks less than the instruments.
        const float revGain = 1 - 0.3f * duck[i];

        out[2 * i] = drums.l[i] * 0.9f + bass.l[i] * bassGain * 0.75f + pl + al + lead.l[i] + fx.l[i] + yl * 0.55f +
                     rl * 2.2f * revGain;
        out[2 * i + 1] = drums.r[i] * 0.9f + bass.r[i] * bassGain * 0.75f + pr + ar + lead.r[i] + fx.r[i] +
                         yr * 0.55f + rr * 2.2f * revGain;
    }

    // Master: remove DC, soft-saturate the peaks, settle at -4.5 dBFS (the coder adds
    // overshoots), fade the tail.
    float dcL = 0, dcR = 0, prevL = 0, prevR = 0;
    // Starting at a tiny positive value avoids division by zero when the mix is silent.
    float peak = 1e-9f;
    for (std::size_t i = 0; i < frames; ++i) {
        const float l = out[2 * i], r = out[2 * i + 1];
        // A one-pole high-pass with its pole at 0.9995 removes DC from the sum; the peak is
        // measured after it.
        dcL = 0.9995f * (dcL + l - prevL);
        dcR = 0.9995f * (dcR + r - prevR);
        prevL = l;
        prevR = r;
        out[2 * i] = dcL;
        out[2 * i + 1] = dcR;
        peak = std::max(peak, std::max(std::fabs(dcL), std::fabs(dcR)));
    }
    const float drive = 1.6f, norm = std::tanh(drive);
    float peak2 = 1e-9f;
    for (float& v : out) {
        // Dividing by the peak and then by tanh(drive) maps the loudest sample to exactly ±1; half
        // the peak becomes tanh(0.8) / tanh(1.6) ≈ 0.72, lifting quieter parts.
        v = std::tanh(drive * v / peak) / norm;
        peak2 = std::max(peak2, std::fabs(v));
    }
    // -4.5 dBFS is about 0.596 of full scale.
    const float target = std::pow(10.0f, -4.5f / 20.0f) / peak2;
    const std::size_t fade = std::size_t(1.5 * kSampleRate);
    for (std::size_t i = 0; i < frames; ++i) {
        // A linear fade over the last 1.5 s, reaching 1/fade on the final frame.
        const float g = i + fade > frames ? float(frames - i) / fade : 1.0f;
        out[2 * i] *= target * g;
        out[2 * i + 1] *= target * g;
    }
    return out;
}

// Encodes interleaved stereo floats with libvorbis VBR at quality 0.45. The three header packets
// go onto their own pages first, then audio goes in 4096-frame chunks, each finished page written
// as the stream yields it. Write errors are kept in ok and make the result false, but encoding
// goes on so every library object is still cleared.
bool EncodeOggVorbis(const std::vector<float>& interleaved, int sampleRate, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // At this point only vi needs clearing; the file already created stays on disk.
    if (vorbis_encode_init_vbr(&vi, 2, sampleRate, 0.45f) != 0) {
        vorbis_info_clear(&vi);
        std::fclose(f);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_comment_add_tag(&vc, "TITLE", "pelmo01");
    vorbis_comment_add_tag(&vc, "ARTIST", "Vantor data generator");
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 0x56414E54); // fixed serial: identical files on every run
    ogg_packet header, comment, code;
    // The identification, comment and setup packets go in this order, and flushing puts them on
    // pages before any audio.
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page og;
    auto writePage = [&](const ogg_page& page) {
        ok = ok && std::fwrite(page.header, 1, std::size_t(page.header_len), f) == std::size_t(page.header_len);
        ok = ok && std::fwrite(page.body, 1, std::size_t(page.body_len), f) == std::size_t(page.body_len);
    };
    while (ogg_stream_flush(&os, &og) != 0) writePage(og);

    const std::size_t frames = interleaved.size() / 2;
    const std::size_t chunk = 4096;
    bool eos = false;
    for (std::size_t pos = 0; !eos;) {
        // frames - pos reaches 0 once all input is queued; that iteration signals the end of
        // input.
        const std::size_t n = std::min(chunk, frames - pos);
        if (n == 0) {
            // A zero count tells the encoder no more input follows, so it drains its remaining
            // blocks and marks the last page end-of-stream.
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (std::size_t i = 0; i < n; ++i) {
                // Deinterleaves into the encoder's per-channel buffers: even samples left, odd
                // samples right.
                buf[0][i] = interleaved[2 * (pos + i)];
                buf[1][i] = interleaved[2 * (pos + i) + 1];
            }
            vorbis_analysis_wrote(&vd, int(n));
            pos += n;
        }
        // Drains every block the analysis can produce, turns each into packets, and writes pages
        // as they fill.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og) != 0) {
                    writePage(og);
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        // If the end of input produced no end-of-stream page, any remaining pages are forced out
        // and the loop ends either way.
        if (n == 0 && !eos) {
            // Everything is flushed once the end-of-stream page was written.
            while (ogg_stream_flush(&os, &og) != 0) {
                writePage(og);
                if (ogg_page_eos(&og)) eos = true;
            }
            eos = true;
        }
    }

    // Cleared in reverse order of initialisation.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return std::fclose(f) == 0 && ok;
}

// Decodes the whole file and returns its largest absolute sample over all channels, or -1 if it
// can't be opened; a read error ends the scan with the peak so far.
float DecodedPeak(const std::string& path)
{
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) return -1;
    float peak = 0;
    int section = 0;
    for (;;) {
        float** pcm = nullptr;
        // pcm points at one buffer per channel holding n frames each.
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n <= 0) break;
        const int channels = ov_info(&vf, -1)->channels;
        for (int c = 0; c < channels; ++c)
            for (long i = 0; i < n; ++i) peak = std::max(peak, std::fabs(pcm[c][i]));
    }
    ov_clear(&vf);
    return peak;
}

// Takes the samples by value because each retry scales them in place.
bool EncodeMusic(std::vector<float> interleaved, const std::string& path)
{
    // Lossy coding adds overshoots to the peaks: measure the decoded file and
    // encode again, quieter, until its peak stays below -1.5 dBFS.
    const float limit = std::pow(10.0f, -1.5f / 20.0f);
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!EncodeOggVorbis(interleaved, kSampleRate, path)) return false;
        const float peak = DecodedPeak(path);
        if (peak < 0) return false;
        if (peak <= limit) return true;
        // Aims 3% under the limit: a decoded peak of 0.9 gives a gain of 0.841 × 0.97 / 0.9 ≈
        // 0.906.
        const float gain = limit * 0.97f / peak;
        for (float& v : interleaved) v *= gain;
    }
    // After four attempts over the limit the call fails, leaving the last, still too loud encoding
    // at path.
    return false;
}

} // namespace DataGen
