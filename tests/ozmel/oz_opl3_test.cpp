// The FM chip core from register writes to samples: pitches by zero crossings, levels
// by RMS, envelope stage boundaries, release to silence, the eight waveforms, output
// routing, four-operator pairs, the rhythm section and the write queue.
#include "ozmel/oz_opl3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

class Opl3Test : public ::testing::Test {
protected:
    void SetUp() override { reset(44100); }
    void reset(int32_t rate)
    {
        chip.reset(new OzOpl3Chip{});
        OzOpl3_Reset(chip.get(), rate);
        w(0x105, 0x01);
    }
    void w(uint16_t reg, uint8_t v) { OzOpl3_Write(chip.get(), reg, v); }
    // Operator at offset o of array 0: sustaining, multiple, total level, attack 15,
    // decay 0, sustain 0, release r, waveform wave.
    void op(int o, int multiple, int level, int wave = 0, int release = 15, int array = 0)
    {
        const int a = array * 0x100;
        w((uint16_t)(a + 0x20 + o), (uint8_t)(0x20 | multiple));
        w((uint16_t)(a + 0x40 + o), (uint8_t)level);
        w((uint16_t)(a + 0x60 + o), 0xF0);
        w((uint16_t)(a + 0x80 + o), (uint8_t)release);
        w((uint16_t)(a + 0xE0 + o), (uint8_t)wave);
    }
    // Channel ch of an array: both outputs unless told, FM, no feedback; keyed on.
    void key(int ch, int fnumber, int block, bool on = true, int array = 0, uint8_t c0 = 0x30)
    {
        const int a = array * 0x100;
        w((uint16_t)(a + 0xC0 + ch), c0);
        w((uint16_t)(a + 0xA0 + ch), (uint8_t)(fnumber & 0xFF));
        w((uint16_t)(a + 0xB0 + ch), (uint8_t)((on ? 0x20 : 0) | block << 2 | fnumber >> 8));
    }
    std::vector<int16_t> render(int frames)
    {
        std::vector<int16_t> s((size_t)frames * 2);
        OzOpl3_Generate(chip.get(), s.data(), frames);
        return s;
    }
    static std::vector<double> side(const std::vector<int16_t>& s, int which)
    {
        std::vector<double> out;
        for (size_t i = (size_t)which; i < s.size(); i += 2) {
            out.push_back(s[i]);
        }
        return out;
    }
    static double rms(const std::vector<double>& x)
    {
        double sum = 0.0;
        for (double v : x) {
            sum += v * v;
        }
        return x.empty() ? 0.0 : std::sqrt(sum / (double)x.size());
    }
    // Frequency from the rising zero crossings.
    static double frequency(const std::vector<double>& x, double rate)
    {
        std::vector<double> crossings;
        for (size_t i = 1; i < x.size(); ++i) {
            if (x[i - 1] < 0.0 && x[i] >= 0.0) {
                crossings.push_back((double)(i - 1) + -x[i - 1] / (x[i] - x[i - 1]));
            }
        }
        if (crossings.size() < 2) {
            return 0.0;
        }
        return (double)(crossings.size() - 1) * rate / (crossings.back() - crossings.front());
    }
    std::unique_ptr<OzOpl3Chip> chip;
};

// A lone carrier: channel 0's modulator is left at attack rate 0 and never sounds.
TEST_F(Opl3Test, OneOperatorSoundsTheChipClockFrequency)
{
    struct Case {
        int fnumber, block, multiple;
        double hz;
    } cases[] = {
        {289, 4, 2, 438.47},   // 289 x 49716 / 2^16 x 2
        {289, 4, 0, 109.62},   // multiple 0 is one half
        {289, 4, 11, 2192.35},  // 11 sounds as 10
        {289, 4, 13, 2630.82},  // 13 as 12
        {100, 5, 15, 2275.9},  // 15 as 15
        {512, 2, 1, 97.10},
    };
    for (int rate : {44100, 22050}) {
        for (const Case& c : cases) {
            reset(rate);
            op(3, c.multiple, 0);
            key(0, c.fnumber, c.block);
            std::vector<double> left = side(render(rate), 0);
            EXPECT_NEAR(frequency(left, rate), c.hz, c.hz * 0.0005) << c.fnumber << " " << c.block << " x" << c.multiple;
        }
    }
}

TEST_F(Opl3Test, TotalLevelStepsAreThreeQuarterDecibels)
{
    op(3, 2, 0);
    key(0, 289, 4);
    const double full = rms(side(render(44100), 0));
    // A full-level sine peaks at 4096.
    EXPECT_NEAR(full * std::sqrt(2.0), 4096.0, 41.0);
    for (int level : {1, 8, 21, 63}) {
        reset(44100);
        op(3, 2, level);
        key(0, 289, 4);
        const double db = 20.0 * std::log10(rms(side(render(44100), 0)) / full);
        EXPECT_NEAR(db, -0.75 * level, 0.5) << level;
    }
}

TEST_F(Opl3Test, KeyScaleLevelLowersHighNotesOnly)
{
    op(3, 2, 0);
    w(0x43, 0xC0);  // 6 dB per octave
    key(0, 289, 0);
    const double low = rms(side(render(8000), 0));
    reset(44100);
    op(3, 2, 0);
    w(0x43, 0xC0);
    key(0, 289, 6);
    const double high = rms(side(render(8000), 0));
    EXPECT_NEAR(low * std::sqrt(2.0), 4096.0, 41.0);
    EXPECT_LT(20.0 * std::log10(high / low), -20.0);
}

// Envelope stages read from the operator: the samples until a stage ends, against the
// documented times (attack rate R from silence to full: 2826 ms / 2^(R-1); decay and
// release over 96 dB: 39280 ms / 2^(R-1); a rate step of four per key-scale unit).
TEST_F(Opl3Test, EnvelopeStagesEndOnTime)
{
    struct Case {
        const char* what;
        uint8_t r20, r60, r80;
        int block;
        uint8_t stage;  // the stage being timed
        double ms;      // its documented length
    } cases[] = {
        // Decay 8 to sustain level 4 (12 dB): 12/96 of 306.9 ms.
        {"decay 8", 0x20, 0xF8, 0x40, 0, OZ_OPL3_STAGE_DECAY, 39280.0 / 128 / 8},
        // Decay 11 with sustain level 2 (6 dB).
        {"decay 11", 0x20, 0xFB, 0x20, 0, OZ_OPL3_STAGE_DECAY, 39280.0 / 1024 / 16},
        // Key-scale rate at block 7 (key code 14): rate 44 + 14 = 58, that is 14 and 2/4.
        {"decay 11 ksr", 0x30, 0xFB, 0x20, 7, OZ_OPL3_STAGE_DECAY, 39280.0 / 8192 * 4 / 6 / 16},
        // Without key-scale rate the key code counts a quarter: 44 + 3.
        {"decay 11 no ksr", 0x20, 0xFB, 0x20, 7, OZ_OPL3_STAGE_DECAY, 39280.0 / 1024 * 4 / 7 / 16},
        {"attack 6", 0x20, 0x60, 0x00, 0, OZ_OPL3_STAGE_ATTACK, 2826.0 / 32},
        {"attack 10", 0x20, 0xA0, 0x00, 0, OZ_OPL3_STAGE_ATTACK, 2826.0 / 512},
    };
    for (const Case& c : cases) {
        reset(44100);
        w(0x23, c.r20);
        w(0x63, c.r60);
        w(0x83, c.r80);
        key(0, 289, c.block);
        const OzOpl3Operator* o = &chip->ops[3];
        int samples = 0;
        while (o->stage == c.stage && samples < 200000) {
            render(1);
            ++samples;
        }
        const double expected = c.ms * 44.1;
        EXPECT_NEAR(samples, expected, expected * 0.01 + 1.5) << c.what;
    }
}

TEST_F(Opl3Test, ReleaseAfterKeyOffReachesSilence)
{
    op(3, 2, 0, 0, 8);  // release 8: 306.9 ms over 96 dB
    key(0, 289, 0);
    render(4410);
    key(0, 289, 0, false);
    std::vector<double> tail = side(render(44100 * 4 / 10), 0);
    const int release = (int)(306.9 * 44.1);
    const std::vector<double> early(tail.begin(), tail.begin() + 441);
    // 136 to 113 ms before the end: 54 to 61 dB down.
    const std::vector<double> late(tail.begin() + release - 6000, tail.begin() + release - 5000);
    const std::vector<double> after(tail.begin() + release + 50, tail.end());
    EXPECT_GT(rms(early), 2000.0);
    EXPECT_GT(rms(late), 0.0);  // still fading, nearly silent
    EXPECT_LT(rms(late), 40.0);
    EXPECT_EQ(rms(after), 0.0);
    EXPECT_EQ(chip->ops[3].stage, OZ_OPL3_STAGE_OFF);
}

TEST_F(Opl3Test, WithoutTheSustainingBitTheLevelKeepsFalling)
{
    w(0x23, 0x00);  // not sustaining
    w(0x63, 0xF0);
    w(0x83, 0x0A);  // sustain level 0, release 10
    key(0, 289, 0);
    render(44100 / 2);
    EXPECT_EQ(chip->ops[3].stage, OZ_OPL3_STAGE_SUSTAIN);
    EXPECT_EQ(chip->ops[3].envelope, 96.0f);
    EXPECT_EQ(rms(side(render(100), 0)), 0.0);
}

// One cycle of each waveform at 50 Hz-ish (fnumber 1 x ...): shape properties.
TEST_F(Opl3Test, TheEightWaveformsDifferAsDocumented)
{
    struct Shape {
        double min, max;     // relative to the peak
        double zero_share;   // share of samples at 0
        double top_share;    // share at the positive peak (square waves)
    };
    // Each row: expected shape; tolerances below.
    const Shape shapes[8] = {
        {-1.0, 1.0, 0.0, 0.0},   // sine
        {0.0, 1.0, 0.5, 0.0},    // half sine: no negative half
        {0.0, 1.0, 0.0, 0.0},    // absolute sine
        {0.0, 1.0, 0.5, 0.0},    // quarter sine pulses
        {-1.0, 1.0, 0.5, 0.0},   // double-speed sine in the first half
        {0.0, 1.0, 0.5, 0.0},    // double-speed absolute sine in the first half
        {-1.0, 1.0, 0.0, 0.5},   // square
        {-1.0, 1.0, 0.0, 0.0},   // falling exponentials
    };
    std::vector<std::vector<double>> cycles;
    for (int wave = 0; wave < 8; ++wave) {
        reset(44100);
        op(3, 1, 0, wave);
        key(0, 887, 0);  // 887 x 49716 / 2^20 = 42.06 Hz
        std::vector<double> x = side(render(1048), 0);
        double lo = 0, hi = 0;
        int zeros = 0, tops = 0;
        for (double v : x) {
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            zeros += v == 0.0;
            tops += v >= 4090.0;
        }
        const Shape& s = shapes[wave];
        EXPECT_NEAR(lo / 4096.0, s.min, 0.04) << wave;
        EXPECT_NEAR(hi / 4096.0, s.max, 0.04) << wave;
        EXPECT_NEAR((double)zeros / (double)x.size(), s.zero_share, 0.02) << wave;
        if (s.top_share > 0.0) {
            EXPECT_NEAR((double)tops / (double)x.size(), s.top_share, 0.02) << wave;
        } else {
            EXPECT_LT((double)tops / (double)x.size(), 0.05) << wave;
        }
        cycles.push_back(x);
    }
    for (int a = 0; a < 8; ++a) {
        for (int b = a + 1; b < 8; ++b) {
            EXPECT_NE(cycles[a], cycles[b]) << a << " " << b;
        }
    }
    // Waveform 1 is the sine with its negative half cut off; waveform 2 its magnitude.
    for (size_t i = 0; i < cycles[0].size(); ++i) {
        ASSERT_NEAR(cycles[1][i], cycles[0][i] > 0 ? cycles[0][i] : 0.0, 1.0) << i;
        ASSERT_NEAR(cycles[2][i], std::fabs(cycles[0][i]), 1.0) << i;
    }
}

TEST_F(Opl3Test, WaveformsFollowTheChipMode)
{
    struct Case {
        uint8_t r105, r01;
        int wave, sounds_as;
    } cases[] = {
        {1, 0x00, 5, 5},  // four-operator mode: all eight
        {0, 0x20, 5, 1},  // two-operator mode with waveform select: 0-3 only
        {0, 0x20, 2, 2},
        {0, 0x00, 2, 0},  // without waveform select: sine
    };
    for (const Case& c : cases) {
        reset(44100);
        w(0x105, c.r105);
        w(0x01, c.r01);
        w(0xE3, (uint8_t)c.wave);
        EXPECT_EQ(chip->ops[3].waveform, c.sounds_as) << c.wave;
    }
}

TEST_F(Opl3Test, OutputBitsRouteLeftAndRight)
{
    struct Case {
        uint8_t r105, c0;
        bool left, right;
    } cases[] = {
        {1, 0x10, true, false},
        {1, 0x20, false, true},
        {1, 0x30, true, true},
        {1, 0x00, false, false},
        {0, 0x00, true, true},  // two-operator mode sounds on both sides
    };
    for (const Case& c : cases) {
        reset(44100);
        w(0x105, c.r105);
        op(3, 2, 0);
        key(0, 289, 4, true, 0, c.c0);
        std::vector<int16_t> s = render(2000);
        EXPECT_EQ(rms(side(s, 0)) > 1000.0, c.left) << (int)c.c0;
        EXPECT_EQ(rms(side(s, 1)) > 1000.0, c.right) << (int)c.c0;
    }
}

TEST_F(Opl3Test, ModulationAndFeedbackChangeTheSound)
{
    op(3, 2, 0);
    key(0, 289, 4);
    const std::vector<double> sine = side(render(4000), 0);
    // A sounding modulator (FM connection) bends the carrier's phase.
    reset(44100);
    op(0, 2, 16);
    op(3, 2, 0);
    key(0, 289, 4);
    const std::vector<double> fm = side(render(4000), 0);
    EXPECT_NE(fm, sine);
    double peak = 0.0;
    for (double v : fm) {
        peak = std::fabs(v) > peak ? std::fabs(v) : peak;
    }
    EXPECT_NEAR(peak, 4096.0, 41.0);  // phase modulation keeps the carrier's level
    // Additive, the carrier silent (attack rate 0): the modulator alone is a sine, and
    // with feedback 7 it is no longer one.
    reset(44100);
    op(0, 2, 0);
    key(0, 289, 4, true, 0, 0x30 | 0x01);
    const std::vector<double> plain = side(render(4000), 0);
    reset(44100);
    op(0, 2, 0);
    key(0, 289, 4, true, 0, 0x30 | 0x0E | 0x01);
    const std::vector<double> fed = side(render(4000), 0);
    EXPECT_NEAR(rms(plain) * std::sqrt(2.0), 4096.0, 60.0);
    EXPECT_NE(fed, plain);
}

TEST_F(Opl3Test, FourOperatorPairKeysItsSecondChannel)
{
    for (bool paired : {false, true}) {
        reset(44100);
        w(0x104, paired ? 0x01 : 0x00);
        // Channel 3's operators (offsets 8 and 11) at full level, channel 0's silent.
        op(8, 2, 0);
        op(11, 2, 0);
        w(0xC3, 0x31);  // the second pair additive: 1 -> 2, 3 + 4 ... sounds
        key(0, 289, 4, true, 0, 0x31);
        std::vector<double> left = side(render(4000), 0);
        // Paired, channel 0's frequency and key drive channel 3's operators.
        EXPECT_EQ(rms(left) > 1000.0, paired) << paired;
        if (paired) {
            EXPECT_NEAR(frequency(left, 44100), 438.47, 1.0);
        }
    }
}

TEST_F(Opl3Test, RhythmBitsSoundWithoutAChannelKeyOn)
{
    struct Case {
        uint8_t bd;
        int offset;  // the operator the drum sounds
        int channel;
    } cases[] = {
        {0x30, 0x13, 6},  // bass drum (carrier of channel 6)
        {0x28, 0x14, 7},  // snare
        {0x24, 0x12, 8},  // tom
        {0x22, 0x15, 8},  // cymbal
        {0x21, 0x11, 7},  // hi-hat
        {0x20, 0x13, 6},  // rhythm mode, no drum
        {0x10, 0x13, 6},  // drum bit without rhythm mode
    };
    for (const Case& c : cases) {
        reset(44100);
        op(c.offset, 2, 0);
        key(c.channel, 289, 4, false);
        w(0xBD, c.bd);
        const bool sounds = (c.bd & 0x20) != 0 && (c.bd & 0x1F) != 0;
        EXPECT_EQ(rms(side(render(4000), 0)) > 500.0, sounds) << std::hex << (int)c.bd;
    }
}

TEST_F(Opl3Test, QueuedWritesApplyInOrderTwoSamplesApart)
{
    op(3, 2, 0);
    key(0, 289, 4, false);
    OzOpl3_WriteBuffered(chip.get(), 0xB0, 0x31);  // key on
    OzOpl3_WriteBuffered(chip.get(), 0x43, 0x10);
    OzOpl3_WriteBuffered(chip.get(), 0x43, 0x20);
    EXPECT_EQ(OzOpl3_QueuePendingByIndex(OzOpl3_Queue(chip.get())), 3u);
    EXPECT_EQ(chip->regs[0xB0], 0x11);
    render(1);  // the first takes effect at once
    EXPECT_EQ(chip->regs[0xB0], 0x31);
    EXPECT_EQ(chip->regs[0x43], 0x00);
    render(1);
    EXPECT_EQ(chip->regs[0x43], 0x00);
    render(1);
    EXPECT_EQ(chip->regs[0x43], 0x10);
    render(2);
    EXPECT_EQ(chip->regs[0x43], 0x20);
    OzOpl3QueueView v = OzOpl3_Queue(chip.get());
    EXPECT_EQ(OzOpl3_QueuePendingByIndex(v), 0u);
    EXPECT_EQ(v.free_pending, 0);
    EXPECT_EQ(v.free_index, 3u);
    EXPECT_EQ(v.apply_index, 3u);
}

TEST_F(Opl3Test, AFullQueueAppliesItsOldestWrite)
{
    for (int i = 0; i < OZ_OPL3_QUEUE_SIZE; ++i) {
        OzOpl3_WriteBuffered(chip.get(), 0xA0, (uint8_t)(i % 200 + 1));
    }
    OzOpl3QueueView v = OzOpl3_Queue(chip.get());
    EXPECT_EQ(OzOpl3_QueuePendingByIndex(v), 0u);
    EXPECT_EQ(v.free_pending, 1);
    EXPECT_EQ(chip->regs[0xA0], 0);
    OzOpl3_WriteBuffered(chip.get(), 0xA1, 7);
    EXPECT_EQ(chip->regs[0xA0], 1);  // the oldest entry went in at once
    v = OzOpl3_Queue(chip.get());
    EXPECT_EQ(v.free_index, 1u);
    EXPECT_EQ(v.apply_index, 1u);
    EXPECT_EQ(v.free_pending, 1);
    render(2 * OZ_OPL3_QUEUE_SIZE + 2);
    EXPECT_EQ(chip->regs[0xA0], 1023 % 200 + 1);
    EXPECT_EQ(chip->regs[0xA1], 7);
    EXPECT_EQ(OzOpl3_Queue(chip.get()).free_pending, 0);
}

TEST_F(Opl3Test, RegistersAreMaskedIntoTheArrays)
{
    OzOpl3_Write(chip.get(), 0xFFFF, 0x5A);
    OzOpl3_WriteBuffered(chip.get(), 0x3A5, 0x33);
    render(2);
    EXPECT_EQ(chip->regs[0x1FF], 0x5A);
    EXPECT_EQ(chip->regs[0x1A5], 0x33);
}

}  // namespace
