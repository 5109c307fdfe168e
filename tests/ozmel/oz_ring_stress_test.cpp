// The two lock-free hand-overs to the PCM thread under real concurrency: one thread
// produces, another consumes, and afterwards the consumer's record is checked against
// what the producer knows it handed over. Built into the music tests and, on its own
// with the ring sources only, once more under ThreadSanitizer.
#include "ozmel/oz_midi_queue.h"
#include "ozmel/oz_wave_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

// ---- MIDI event queue ----

constexpr uint32_t kPosts = 250000;
constexpr uint32_t kFirstBurst = 5000;
constexpr int kProgram = 42;
constexpr uint32_t kProgramTag = 0xFFFFFFFFu;

// A post's sequence number in the channel, note and velocity of a note-on.
uint32_t seq_of(const OzmelMidiEvent& e)
{
    return ((uint32_t)e.channel << 14) | ((uint32_t)e.data1 << 7) | e.data2;
}

struct Handed {
    uint32_t index;  // running producer count the event was written at
    uint32_t value;  // the sequence number (18 bits), or kProgramTag
};

struct ConsumerRecord {
    std::vector<uint32_t> received;  // values in the order they arrived
    std::vector<std::pair<uint32_t, uint32_t>> discarded;  // [from, to) of each reset
    uint32_t resets = 0;
};

bool take_event(void* user, const OzmelMidiEvent* e)
{
    auto* rec = static_cast<ConsumerRecord*>(user);
    if (e->kind == OZ_MIDI_EVENT_NOTE_ON) {
        rec->received.push_back(seq_of(*e));
    } else if (e->kind == OZ_MIDI_EVENT_PROGRAM && e->channel == 0 && e->data1 == kProgram) {
        rec->received.push_back(kProgramTag);
    } else {
        rec->received.push_back(0xEEEEEEEEu);  // nothing else was posted
    }
    return true;
}

void take_reset(void* user)
{
    static_cast<ConsumerRecord*>(user)->resets += 1;
}

TEST(OzRingStress, MidiQueueKeepsOrderAndLosesOnlyWhatTheOverflowRuleDrops)
{
    std::unique_ptr<OzmelMidiEventQueue> q(new OzmelMidiEventQueue{});
    OzMidiQueue_Init(q.get(), OZ_MIDI_OVERFLOW_WARN_ON_POST, nullptr);
    OzMidiQueue_Open(q.get(), nullptr, nullptr);
    // The running counts cross their wrap during the run.
    q->producer.store(0xFFFF0000u);
    q->consumer.store(0xFFFF0000u);

    std::vector<Handed> handed;
    handed.reserve(kPosts + kPosts / 2);
    uint32_t first_burst_accepted = 0;
    bool reset_after_first_burst = false;
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    ConsumerRecord rec;
    rec.received.reserve(kPosts + kPosts / 2);

    std::thread producer([&] {
        // A program to carry over after each reset; then only note-ons.
        OzMidiQueue_ProgramChange(q.get(), 0, kProgram);
        handed.push_back({q->producer.load(std::memory_order_relaxed) - 1, kProgramTag});
        for (uint32_t s = 0; s < kPosts; ++s) {
            uint32_t before = q->producer.load(std::memory_order_relaxed);
            uint32_t v = s & 0x3FFFF;
            OzMidiQueue_NoteOn(q.get(), (int)(v >> 14), (int)((v >> 7) & 0x7F), (int)(v & 0x7F));
            uint32_t added = q->producer.load(std::memory_order_relaxed) - before;
            if (added == 2) {
                handed.push_back({before, kProgramTag});  // carried over ahead of the note
                handed.push_back({before + 1, v});
            } else if (added == 1) {
                handed.push_back({before, v});
            }
            if (s + 1 == kFirstBurst) {
                first_burst_accepted = (uint32_t)handed.size();
                reset_after_first_burst = OzMidiQueue_ResetPending(q.get());
                go.store(true, std::memory_order_release);
            }
        }
        done.store(true, std::memory_order_release);
    });
    std::thread consumer([&] {
        while (!go.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        const OzMidiQueueSink sink = {&rec, take_reset, take_event};
        for (uint32_t round = 0;; ++round) {
            bool finished = done.load(std::memory_order_acquire);
            uint32_t from = q->consumer.load(std::memory_order_relaxed);
            uint32_t resets = rec.resets;
            OzMidiQueue_Drain(q.get(), &sink);
            if (rec.resets != resets) {
                rec.discarded.push_back({from, q->consumer.load(std::memory_order_relaxed)});
            }
            if (finished && OzMidiQueue_Pending(q.get()) == 0 && !OzMidiQueue_ResetPending(q.get())) {
                break;
            }
            if (round % 64 == 63) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));  // let it overflow now and then
            }
        }
    });
    producer.join();
    consumer.join();

    // The consumer stood still during the first burst: 4096 were taken (the program and
    // 4095 notes), the rest dropped.
    EXPECT_EQ(first_burst_accepted, (uint32_t)OZ_MIDI_QUEUE_SIZE);
    EXPECT_TRUE(reset_after_first_burst);
    ASSERT_GE(rec.resets, 1u);
    EXPECT_EQ(q->reset_count.load(), rec.resets);
    EXPECT_EQ(q->overflow_count.load(), rec.resets);

    auto was_discarded = [&](uint32_t index) {
        for (const auto& r : rec.discarded) {
            if (index - r.first < r.second - r.first) {
                return true;
            }
        }
        return false;
    };
    std::vector<uint32_t> expected;
    for (const Handed& h : handed) {
        if (!was_discarded(h.index)) {
            expected.push_back(h.value);
        }
    }
    ASSERT_EQ(rec.received.size(), expected.size());
    EXPECT_TRUE(rec.received == expected);
    // Every reset but perhaps the last was followed by the program carried over.
    uint32_t carried = 0;
    for (size_t i = 1; i < handed.size(); ++i) {
        carried += handed[i].value == kProgramTag ? 1 : 0;
    }
    EXPECT_GE(carried + 1, rec.resets);
    EXPECT_LE(carried, rec.resets);
}

// ---- Wave ring ----

constexpr uint32_t kWaveFrames = 3000;

uint8_t left_byte(uint32_t n)
{
    return (uint8_t)(n % 127);  // never 128, the silence value
}

uint8_t right_byte(uint32_t n)
{
    return (uint8_t)(129 + n % 126);
}

TEST(OzRingStress, WaveRingHandsOverEveryFrameInOrderAndUnderrunsWithSilence)
{
    std::unique_ptr<OzmelWaveRenderer> r(new OzmelWaveRenderer{});
    // 22050 Hz out of 22050 Hz waves: one output frame per pair, no filter.
    OzWaveRing_Setup(r.get(), 22050, 1, 1, nullptr, nullptr);
    ASSERT_EQ(r->ratio, 1);

    std::atomic<bool> failed{false};
    std::thread producer([&] {
        for (uint32_t k = 0; k < kWaveFrames; ++k) {
            OzmelWaveFrame* f = nullptr;
            int16_t* mix = nullptr;
            while ((f = OzWaveRing_AcquireProduceFrame(r.get(), &mix)) == nullptr) {
                std::this_thread::yield();
            }
            if (f->size != OZ_WAVE_FRAME_BYTES || mix == nullptr) {
                failed.store(true);
            }
            for (uint32_t j = 0; j < OZ_WAVE_FRAME_PAIRS; ++j) {
                uint32_t n = k * OZ_WAVE_FRAME_PAIRS + j;
                f->data[2 * j] = left_byte(n);
                f->data[2 * j + 1] = right_byte(n);
            }
            OzWaveRing_CommitProduceFrame(r.get());
            OzWaveRing_SetFilterWanted(r.get(), (k & 1) != 0);  // crosses too; never on at ratio 1
        }
    });

    const uint32_t total = kWaveFrames * OZ_WAVE_FRAME_PAIRS;
    uint32_t next = 0;
    uint32_t silent = 0;
    uint32_t mismatches = 0;
    float block[2 * 300];
    while (next < total && mismatches == 0) {
        std::memset(block, 0, sizeof(block));
        OzWaveRing_PullSamples(r.get(), block, 300);
        for (int i = 0; i < 300; ++i) {
            int l = (int)(block[2 * i] * 128.0f) + 128;
            int rt = (int)(block[2 * i + 1] * 128.0f) + 128;
            if (l == 128 && rt == 128) {
                silent += 1;
                continue;
            }
            if (next >= total || l != left_byte(next) || rt != right_byte(next)) {
                mismatches += 1;
                break;
            }
            next += 1;
        }
    }
    producer.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(next, total);
    EXPECT_EQ(OzWaveRing_Filled(r.get()), 0);
    EXPECT_EQ(r->filter_active, 0);
    (void)silent;  // how often the consumer ran dry depends on scheduling
}

}  // namespace
