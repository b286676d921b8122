/*
 * Renders the whole song sample by sample. The arrangement's note events drive eight instruments,
 * and per-section mix ramps and filter cutoffs are sampled every 64 frames. Each instrument's
 * output is chorused (pad only), balanced and gained, then summed into dry, reverb and echo buses
 * that end in a compressor and a limiter on the master. Automation builds a full set of parameter
 * ramps for each section ahead of time, so the render loop can look them up by section index. The
 * loop assumes that arrangement.sections and score.sections share indices and that events are
 * sorted by frame. LevelReport then measures the finished rendering bar by bar.
 */
#include "quolm-synth/Song.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "quolm-synth/Bass.h"
#include "quolm-synth/Drums.h"
#include "quolm-synth/Dynamics.h"
#include "quolm-synth/Lead.h"
#include "quolm-synth/Modulation.h"
#include "quolm-synth/Pad.h"
#include "quolm-synth/Pluck.h"
#include "quolm-synth/Reverb.h"

namespace synth {

namespace {

// Section automation sampled at a time: each instrument's gain and the named parameters, with
// parameters carrying over from the section before when a section does not set them.
struct Automation {
    // One map per score section, in section order. Each map holds every parameter named by
    // DefaultParams, so a lookup of a default name by section index never misses.
    std::vector<std::map<std::string, Ramp>> params;  // per section, complete

    explicit Automation(const Score& score) {
        std::map<std::string, float> last = DefaultParams();
        for (const Section& section : score.sections) {
            std::map<std::string, Ramp> complete;
            // Only names present in the defaults are kept, so a section parameter with any other
            // name is dropped. A parameter a section leaves unset holds steady at the previous
            // section's end value: if section 1 ramps padCutoff from 800 to 2000 and section 2
            // omits it, section 2 gets Ramp{2000, 2000}.
            for (auto& [name, value] : last) complete[name] = section.params.count(name) ? section.params.at(name) : Ramp{value, value};
            for (auto& [name, ramp] : complete) last[name] = ramp.end;
            params.push_back(complete);
        }
    }
};

}  // namespace

Rendering RenderSong(const Score& score, const Arrangement& arrangement) {
    const double rate = score.sampleRate;
    // Output length in frames: 128 s at 44100 Hz gives 5644800 frames, stored as twice as many
    // interleaved floats.
    const long long total = (long long)std::llround(score.lengthSeconds * rate);

    // Raw pointers to the concrete instruments are taken before ownership moves into the array, so
    // the loop can set their cutoffs and the kick can be hooked to the ducker. Each noisy
    // instrument gets its own seed offset, so their noise differs yet repeats with the score's
    // seed.
    auto kick = std::make_unique<Kick>(rate, score.seed + 1);
    Kick* kickRaw = kick.get();
    auto bass = std::make_unique<Bass>(rate);
    Bass* bassRaw = bass.get();
    auto pad = std::make_unique<Pad>(rate, score.seed + 5);
    Pad* padRaw = pad.get();
    auto arp = std::make_unique<Pluck>(rate);
    Pluck* arpRaw = arp.get();
    auto lead = std::make_unique<Lead>(rate);
    Lead* leadRaw = lead.get();
    std::unique_ptr<Instrument> instruments[kInstrumentCount];
    instruments[int(InstrumentId::Kick)] = std::move(kick);
    instruments[int(InstrumentId::Snare)] = std::make_unique<Snare>(rate, score.seed + 2);
    instruments[int(InstrumentId::Hat)] = std::make_unique<Hats>(rate, score.seed + 3);
    instruments[int(InstrumentId::Crash)] = std::make_unique<Crash>(rate, score.seed + 4);
    instruments[int(InstrumentId::Bass)] = std::move(bass);
    instruments[int(InstrumentId::Pad)] = std::move(pad);
    instruments[int(InstrumentId::Arp)] = std::move(arp);
    instruments[int(InstrumentId::Lead)] = std::move(lead);

    Ducker ducker(rate, 0.004, 0.13);
    // Every kick hit triggers the sidechain ducker, which the other instruments read through their
    // duck send.
    kickRaw->onHit = [&ducker](float velocity) { ducker.Hit(velocity); };

    Chorus chorus(rate);
    Reverb reverb(rate);
    reverb.Set(0.82f, 0.45f, 1.0f, 0.025);
    OnePole reverbLowCut[2];
    for (OnePole& f : reverbLowCut) f.Set(220, rate);
    PingPongEcho echo(rate, 1.0);
    // At 120 bpm one beat is 0.5 s, so the echo delay is 0.375 s.
    echo.Set(0.75 * score.BeatSeconds(), 0.38f);  // dotted eighth
    Compressor compressor(rate, -12.0f, 2.0f, 0.01, 0.25, 1.0f);
    Limiter limiter(rate, DbToGain(score.ceilingDb), 0.004, 0.12);
    const float masterGain = DbToGain(score.masterGainDb);

    Smoothed gains[kInstrumentCount];
    for (Smoothed& g : gains) {
        // Gains start at zero and glide with a 0.03 s time constant, so the first section's levels
        // fade in instead of clicking.
        g.SetTime(0.03, rate);
        g.Reset(0.0f);
    }
    const Automation automation(score);

    Rendering out;
    out.sampleRate = score.sampleRate;
    out.samples.assign(size_t(total) * 2, 0.0f);
    // The limiter delays its output by this many frames. The loop runs that many extra frames and
    // writes each result at frame - latency, dropping the first latency frames, so the output
    // lines up with the events.
    const long long latency = (long long)limiter.Latency();
    size_t nextEvent = 0;
    size_t section = 0;

    for (long long frame = 0; frame < total + latency; ++frame) {
        const double time = double(frame) / rate;
        // Automation is refreshed every 64 samples; the smoothed gains hide the steps.
        if ((frame & 63) == 0) {
            while (section + 1 < arrangement.sections.size() && time >= arrangement.sections[section].end) ++section;
            // Once the last section has ended, the while loop stays on it and this test fails, so
            // gains and cutoffs keep their last targets through the tail.
            if (section < score.sections.size() && time < arrangement.sections[section].end) {
                const SectionSpan& span = arrangement.sections[section];
                // Position within the section, from 0 to 1: a span from 16 s to 32 s at time 20 s
                // gives 0.25.
                const double fraction = (time - span.start) / (span.end - span.start);
                const Section& s = score.sections[section];
                // Bar index counted from the section's start. At 120 bpm in 4/4 a bar is 2 s, so
                // time 20 s in a span starting at 16 s is bar 2; this is matched against each
                // fill's inclusive bar range.
                const int bar = int((time - span.start) / score.BarSeconds());
                for (int i = 0; i < kInstrumentCount; ++i) {
                    const InstrumentId id = InstrumentId(i);
                    // Instruments without a mix ramp play at 1. Fill mix values are constants, not
                    // ramps, and when fills overlap the last one in the list wins.
                    float mix = s.mix.count(id) ? s.mix.at(id).At(fraction) : 1.0f;
                    for (const Fill& f : s.fills)
                        if (bar >= f.firstBar && bar <= f.lastBar && f.mix.count(id)) mix = f.mix.at(id);
                    // The target is the section mix times the instrument's fixed level, e.g. 0.5 *
                    // 0.8 = 0.4.
                    gains[i].SetTarget(mix * score.sends[i].level);
                }
                const auto& params = automation.params[section];
                // map::at throws std::out_of_range for a missing key, so these four names must be
                // among DefaultParams.
                padRaw->SetCutoff(params.at("padCutoff").At(fraction));
                bassRaw->SetCutoff(params.at("bassCutoff").At(fraction));
                arpRaw->SetCutoff(params.at("arpCutoff").At(fraction));
                leadRaw->SetCutoff(params.at("leadCutoff").At(fraction));
            }
        }
        // Every event due at or before this frame is applied before the instruments produce the
        // frame, so a note starts on its exact sample. This relies on the events being sorted by
        // frame.
        for (; nextEvent < arrangement.events.size() && arrangement.events[nextEvent].frame <= frame; ++nextEvent) {
            const NoteEvent& e = arrangement.events[nextEvent];
            Instrument& instrument = *instruments[int(e.instrument)];
            if (e.on) instrument.NoteOn(e.note, e.velocity, e.variant);
            else instrument.NoteOff(e.note);
        }
        // The ducker advances once per frame, before the instruments are read, so every instrument
        // sees the same duck state in this frame.
        ducker.Next();

        Stereo dry, reverbIn, echoIn;
        for (int i = 0; i < kInstrumentCount; ++i) {
            Stereo s = instruments[i]->Next();
            const Sends& sends = score.sends[i];
            // Only the pad goes through the chorus, and it does so before its gain is applied.
            if (i == int(InstrumentId::Pad)) s = chorus.Process(s, 0.5f);
            float gain = gains[i].Next();
            if (sends.duck > 0) gain *= ducker.Gain(sends.duck);
            // Balance example: pan 0.5 scales the left channel by 0.5 and the right by min(1, 1.5)
            // = 1, so the near side is never boosted.
            if (sends.pan != 0) {
                // Balance: turn down the far side.
                s.left *= std::min(1.0f, 1.0f - sends.pan);
                s.right *= std::min(1.0f, 1.0f + sends.pan);
            }
            s.left *= gain;
            s.right *= gain;
            // The peak is recorded after gain and balance but before the effect sends and the
            // master bus.
            out.instrumentPeak[i] = std::max({out.instrumentPeak[i], std::fabs(s.left), std::fabs(s.right)});
            dry.left += s.left;
            dry.right += s.right;
            reverbIn.left += s.left * sends.reverb;
            reverbIn.right += s.right * sends.reverb;
            echoIn.left += s.left * sends.echo;
            echoIn.right += s.right * sends.echo;
        }
        // The echo output joins the dry mix and is also fed into the reverb at 0.3, so the repeats
        // get a tail.
        const Stereo echoed = echo.Process(echoIn);
        reverbIn.left += 0.3f * echoed.left;
        reverbIn.right += 0.3f * echoed.right;
        // Low end kept out of the reverb: a booming tail muddies the kick and bass.
        const Stereo wet =
            reverb.Process({reverbLowCut[0].High(reverbIn.left), reverbLowCut[1].High(reverbIn.right)});
        // Master gain is applied before the compressor, so the compressor and limiter act on the
        // final level.
        Stereo mix{(dry.left + echoed.left + wet.left) * masterGain, (dry.right + echoed.right + wet.right) * masterGain};
        mix = limiter.Process(compressor.Process(mix));
        const long long at = frame - latency;
        if (at >= 0) {
            out.samples[size_t(at) * 2] = mix.left;
            out.samples[size_t(at) * 2 + 1] = mix.right;
        }
    }

    // Fade the tail so the piece ends on silence exactly at its length.
    const long long fade = std::min(total, (long long)std::llround(score.fadeOutSeconds * rate));
    // A quadratic fade over the last `fade` frames, capped at the whole length. With fade = 3, x
    // is 0.25, 0.5 and 0.75, gain is 0.75, 0.5 and 0.25, and the samples are scaled by 0.5625,
    // 0.25 and 0.0625.
    for (long long i = 0; i < fade; ++i) {
        const float x = float(i + 1) / float(fade + 1);  // 1 at the start of the fade .. 0 at the end
        const float gain = 1.0f - x;
        const size_t at = size_t(total - fade + i) * 2;
        out.samples[at] *= gain * gain;
        out.samples[at + 1] *= gain * gain;
    }
    return out;
}

std::string LevelReport(const Rendering& rendering, const Arrangement& arrangement, double barSeconds) {
    std::string report = "bar   time  section   rms dBFS  peak dBFS\n";
    const size_t frames = rendering.samples.size() / 2;
    // Frames per bar: a 2 s bar at 44100 Hz is 88200 frames. The last bar may be shorter, because
    // end is clamped to the frame count.
    const size_t perBar = size_t(std::llround(barSeconds * rendering.sampleRate));
    for (size_t bar = 0; bar * perBar < frames; ++bar) {
        const size_t begin = bar * perBar, end = std::min(frames, begin + perBar);
        double sum = 0, peak = 0;
        for (size_t i = begin * 2; i < end * 2; ++i) {
            // Squares are summed over both channels, so the RMS divides by twice the bar's frame
            // count.
            sum += double(rendering.samples[i]) * rendering.samples[i];
            peak = std::max(peak, double(std::fabs(rendering.samples[i])));
        }
        const double time = double(begin) / rendering.sampleRate;
        std::string name;
        // The section is chosen by the bar's start time, and the name is left blank when no span
        // contains it.
        for (const SectionSpan& s : arrangement.sections)
            if (time >= s.start && time < s.end) name = s.name;
        char line[128];
        // Silence reports -240 dB, since GainToDb floors gains near zero. A line longer than 127
        // characters is truncated by snprintf.
        std::snprintf(line, sizeof line, "%3zu %6.1f  %-8s %8.1f %10.1f\n", bar, time, name.c_str(),
                      GainToDb(std::sqrt(sum / double((end - begin) * 2))), GainToDb(peak));
        report += line;
    }
    return report;
}

}  // namespace synth
