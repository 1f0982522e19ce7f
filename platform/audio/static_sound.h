#pragma once
// A sound played from frames held in memory.

#include "platform/audio/mixer.h"
#include "platform/audio/sound_file.h"

#include <memory>

namespace tervanix::audio {

struct StaticSoundSettings {
    // 1 plays at the recorded speed; 2 an octave up and twice as fast.
    double playback_rate = 1;
    // Repeats the whole sound until stopped.
    bool looping = false;
    double start_position_s = 0;
};

// Decoded frames shared read-only between every sound that plays them, with
// the settings they play with unless the caller replaces them.
struct StaticSoundData {
    std::shared_ptr<SampleBuffer const> samples;
    StaticSoundSettings settings;
    PlaySettings play;
};

class StaticSound final : public Sound {
public:
    StaticSound(std::shared_ptr<SampleBuffer const> samples, StaticSoundSettings const& settings);

    void process(std::span<Frame> out, double dt) override;
    bool process_mixed(std::span<Frame> out, double dt, float gain, bool accumulate) override;
    bool finished() const override { return m_finished; }
    void seek(double seconds) override;
    double position() const override;

private:
    // Out says where frames go (written, or scaled and mixed); see the .cpp.
    template<typename Out>
    void render(std::span<Frame> out, double dt, Out const& sink);
    // Renders frames whose position stays below the last frame, where the
    // next frame always exists; returns how many it rendered.
    template<typename Out>
    size_t render_inside(std::span<Frame> out, double step, Out const& sink);
    // Renders one frame at the end of the data, wrapping or ending there.
    template<typename Out>
    void render_edge(Frame& out, double step, Out const& sink);

    std::shared_ptr<SampleBuffer const> m_samples;
    double m_rate;
    bool m_looping;
    double m_position = 0; // in source frames
    bool m_finished = false;
};

} // namespace tervanix::audio
