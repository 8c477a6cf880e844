// "pelmo01": the show's music, composed and synthesised here and encoded as
// Ogg Vorbis. 110 beats per minute in 4/4, 44.1 kHz stereo.
#pragma once

#include <string>
#include <vector>

namespace DataGen {

constexpr int kSampleRate = 44100;
constexpr double kBeatsPerMinute = 110.0;
constexpr int kBeatsPerBar = 4;

struct Section {
    int firstBar;
    int bars;
    std::string name;
};

// One note or hit: start and length in beats from the song's start.
struct NoteEvent {
    double start;
    double length;
    int pitch; // MIDI note number (drums ignore it)
    float velocity;
};

enum Track { kKick, kClap, kHat, kOpenHat, kCrash, kRiser, kBass, kPad, kArp, kLead, kTrackCount };

struct Song {
    std::vector<Section> sections;
    int bars = 0;
    double tailSeconds = 0; // room after the last bar for releases and reverb
    std::vector<NoteEvent> tracks[kTrackCount];
};

double SecondsPerBeat();
double BarStartSeconds(int bar);

// The arrangement. barLimit > 0 keeps only the first barLimit bars (for quick tests).
Song ComposeSong(int barLimit = 0);

// Interleaved stereo float samples, peak at -4.5 dBFS.
std::vector<float> RenderSong(const Song& song);

// Vorbis (quality 0.45) in an Ogg stream with a fixed serial number.
bool EncodeOggVorbis(const std::vector<float>& interleaved, int sampleRate, const std::string& path);

// Encodes, then checks the decoded peak and re-encodes quieter until it is
// below -1.5 dBFS.
bool EncodeMusic(std::vector<float> interleaved, const std::string& path);

// Peak magnitude of a decoded Ogg Vorbis file (1.0 = full scale); -1 on error.
float DecodedPeak(const std::string& path);

// "bar  start  name" lines for script authors.
std::string FormatSectionTable(const Song& song);

} // namespace DataGen
