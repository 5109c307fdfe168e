// Radio voice: the mission voice bank, the queue of samples behind the one speaking,
// and the sentences built from the common phrases.
#include "game/sound/fsfx.h"

#include "game/cockpit/vek_inflight_volume.h"
#include "game/flight/fediskio.h"
#include "game/flight/score.h"
#include "game/flight/vek_flight_sound_state.h"
#include "game/flight/vek_flight_task.h"
#include "game/flight/vek_world.h"
#include "game/frontend/vek_campaign_numbers.h"
#include "game/sound/gamesnd.h"
#include "game/sound/vek_flight_sound.h"
#include "ozmel/oz_files.h"
#include "services/vek_diagnostics.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The id that start_sample last started, or 0 for none. It is a byte, as are the queue entries, so
// voice ids must fit in eight bits.
uint8_t currentdigital;
uint8_t blastqueue[FSFX_BLAST_QUEUE];
uint8_t blastcount;
// While this is zero, fsfx_checkblastqueue leaves the queue alone and fsfx_speakeravailable
// answers 0, but fsfx_triggervoicesfx can still start or queue samples.
uint8_t blastflag;
const char* const sfxgroupnameptrs[5] = {"ALPHA", "BETA", "GAMMA", "DELTA", "MU"};
uint16_t pending_voice_id;
uint16_t fsfx_lastobjectives;
uint16_t fsfx_lastvoicesfx;
int32_t fsfx_voicecalls;

namespace {

enum : uint16_t {
    PHRASE_PLAYER_FIRST = 51,  // "this is" before the player's own call sign
    PHRASE_WINGMAN = 52,
    PHRASE_CALLSIGN = 53,      // 53-57 the five call-sign words
    PHRASE_NUMBER = 58,        // 58 one, 59 two
};

constexpr int32_t k_voice_directory_max = 16384;

uint32_t s_random_state = 1;
// Borrowed from the caller of fsfx_scriptrandom, not copied, so the values must stay valid until
// they are used up or the script is replaced.
const uint16_t* s_script;
int32_t s_script_left;

uint32_t le32(const uint8_t* p)
{
    // Each byte is widened before its shift, because a byte promoted to a signed int could
    // overflow when moved up by 24.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool voice_on(void) { return voiceenabled != 0 && inflight_speech_vol != 0; }

bool loaded(uint16_t id) { return id < VEK_FLIGHT_SOUND_SLOTS && soundhandles[id] != nullptr; }

// Id 0 stands for an idle voice. Without a sound session the parameter reads as -1, which also
// counts as not playing.
bool still_playing(uint16_t id) { return id != 0 && lolevel_OzGetParam(id, OZMEL_PARAM_PLAYING) > 0; }

bool start_sample(uint16_t id)
{
    // On failure currentdigital keeps its previous value, so the queue goes on watching the sample
    // that was really started before.
    if (hilevel_OzStartVoice(id, 127) != 0) {
        return false;
    }
    lolevel_OzSetParam(id, OZMEL_PARAM_PRIORITY, 127);
    lolevel_OzSetParam(id, OZMEL_PARAM_PAN, 64);
    lolevel_OzSetParam(id, OZMEL_PARAM_VOLUME, 127);
    currentdigital = (uint8_t)id;
    return true;
}

void say(uint16_t id) { fsfx_triggervoicesfx(id); }

void say_player(uint16_t prefix) { fsfx_speakobjectname(pstate.slot, prefix); }

// 76-78 by a random split.
uint16_t one_of_three(uint16_t first, uint16_t r)
{
    // The two limits cut 0-65535 into near-equal thirds. With first = 76, a draw of 30000 lies
    // between them and gives 77.
    return r < 21845 ? first : r < 43690 ? (uint16_t)(first + 1) : (uint16_t)(first + 2);
}

// The text of a battle or mission number 0-18: "1"-"9", then "10"-"19".
void number_text(int32_t n, char* out)
{
    if (n <= 8) {
        out[0] = (char)('1' + n);
        out[1] = '\0';
    } else {
        out[0] = '1';
        // Adding 39 maps 9 to 48, the character '0', and 18 to 57, the character '9'; so 9 becomes
        // "10" and 18 becomes "19".
        out[1] = (char)(n + 39);
        out[2] = '\0';
    }
}

// Whether mission voice slot 0-18 has a text to speak.
bool wanted(int32_t slot)
{
    // The lower slots are in-flight radio messages; 16, 17 and 18 are the goals, bonus and failure
    // texts. Those have two lines, and either one being filled is enough. The loader relies on
    // this answer to match records to slots.
    if (slot < VEK_RADIO_MESSAGES) {
        return radiomsg[slot].text[0] != '\0';
    }
    const EMissionStruct& body = mission_file_header.body;
    const char(*text)[64] = slot == 16 ? body.goals_message : slot == 17 ? body.bonus_message : body.failed_message;
    return text[0][0] != '\0' || text[1][0] != '\0';
}

bool critical_code(uint8_t code) { return code == 7 || code == 9 || code == 12; }

}  // namespace

// ---- Random numbers ----

void fsfx_seedrandom(uint16_t seed) { s_random_state = seed; }

// Scripted values are handed out first, without advancing the generator. After that the upper 16
// bits of the state are returned, since the low bits of such a generator repeat after short
// periods. From state 1 the first result is 16838.
uint16_t fsfx_random(void)
{
    if (s_script != nullptr && s_script_left > 0) {
        --s_script_left;
        return *s_script++;
    }
    s_random_state = s_random_state * 1103515245u + 12345u;
    return (uint16_t)(s_random_state >> 16);
}

void fsfx_scriptrandom(const uint16_t* values, int32_t count)
{
    s_script = values;
    // A null pointer or a count of zero or less switches the script off, and the generator takes
    // over again.
    s_script_left = values != nullptr && count > 0 ? count : 0;
}

// Besides silencing the queue state, this restores seed 1 and drops any script, so the random
// choices after a reset repeat exactly.
void fsfx_reset(void)
{
    currentdigital = 0;
    std::memset(blastqueue, 0, sizeof(blastqueue));
    blastcount = 0;
    blastflag = 0;
    pending_voice_id = 0;
    fsfx_lastobjectives = 0;
    fsfx_lastvoicesfx = 0;
    fsfx_voicecalls = 0;
    g_engineSoundPreviousPlayerSpecies = -1;
    s_random_state = 1;
    fsfx_scriptrandom(nullptr, 0);
}

// ---- Playing samples ----

int32_t fsfx_triggervoicesfx(uint16_t voice)
{
    // The last id and the call count are recorded before any test, so they also cover requests
    // that are muted, not loaded or dropped. The result is 1 when the sample was started or queued
    // and 0 otherwise.
    fsfx_lastvoicesfx = voice;
    ++fsfx_voicecalls;
    if (!voice_on() || !loaded(voice)) {
        return 0;
    }
    // A waiting queue forces queueing even when nothing is playing; otherwise a new word could
    // overtake the earlier words of its sentence.
    if (still_playing(currentdigital) || blastcount > 0) {
        // A full queue refuses the newest sample and keeps the older ones, so a long sentence
        // loses its end.
        if (blastcount >= FSFX_BLAST_QUEUE) {
            return 0;
        }
        blastqueue[blastcount++] = (uint8_t)voice;
        return 1;
    }
    return start_sample(voice) ? 1 : 0;
}

// Has to be called repeatedly, as each call takes at most one sample from the queue, and only once
// the current one has finished.
void fsfx_checkblastqueue(void)
{
    if (!blastflag || blastcount == 0) {
        return;
    }
    if (still_playing(currentdigital)) {
        return;
    }
    uint8_t id = blastqueue[0];
    // The count is at least 1 here. For 97, 53, 58 two bytes move down, the last place is cleared,
    // and 53, 58 remain with a count of 2.
    std::memmove(blastqueue, blastqueue + 1, (size_t)(blastcount - 1));
    blastqueue[--blastcount] = 0;
    // The entry has already left the queue, so a muted or unloaded sample is skipped instead of
    // blocking those behind it.
    if (inflight_speech_vol == 0 || !loaded(id)) {
        return;
    }
    start_sample(id);
}

// ---- Sentences ----

int32_t fsfx_speakeravailable(void)
{
    if (!blastflag) {
        return 0;
    }
    for (int32_t i = 0; i < VEK_CRAFT_SLOTS; ++i) {
        if (i != pstate.slot && objects[i].species != 0 && objects[i].side == playerside) {
            return 1;
        }
    }
    return 0;
}

// Turns the flight group's name into a call-sign word and a number. A prefix of 0 speaks just
// those two. Nothing is said for an empty slot, another family, or a name that does not begin with
// one of the five words.
void fsfx_speakobjectname(uint16_t slot, uint16_t prefix)
{
    if (slot >= VEK_CRAFT_SLOTS || objects[slot].species == 0 || objects[slot].family != 0) {
        return;
    }
    // Another craft introducing itself addresses the player first in one case out of four. The
    // inner call uses the player's slot and prefix 0, so it cannot recurse further.
    if (slot != pstate.slot && prefix == PHRASE_PLAYER_FIRST && fsfx_random() <= 0x3FFF) {
        say_player(0);
    }
    uint8_t group = objects[slot].flight_group;
    if (group >= VEK_FLIGHT_GROUPS) {
        return;
    }
    const char* name = fg_array[group].name;
    for (int32_t w = 0; w < 5; ++w) {
        const char* word = sfxgroupnameptrs[w];
        int32_t len = 0;
        // Adding 32 turns a capital into its small letter, so "Alpha" matches "ALPHA". The limit
        // of 12 keeps the scan within the name's characters.
        while (word[len] != '\0' && len < 12 && (name[len] == word[len] || name[len] == word[len] + 32)) {
            ++len;
        }
        if (word[len] != '\0') {
            continue;
        }
        int32_t at = len;
        char next = at < 12 ? name[at] : '\0';
        if (next == ' ' && at + 1 < 12) {
            next = name[at + 1];
        } else if (next == ' ') {
            next = '\0';
        }
        // Counts from zero. "Beta 2" matches four letters, skips the space and reads '2', giving
        // 1, so samples 54 and 59 are spoken. A name with no digit uses the craft's member number
        // instead.
        int32_t number;
        if (next == '\0') {
            number = crafts[slot].member;
        } else if (next >= '0' && next <= '9') {
            number = next - '1';
        } else {
            // Further text after the word means it is a different name, so nothing is spoken.
            return;
        }
        if (number != 0 && number != 1) {
            return;
        }
        // This form leaves the number out, yet the number must still have passed the test above.
        if (prefix == PHRASE_WINGMAN) {
            say(PHRASE_PLAYER_FIRST);
            say(PHRASE_WINGMAN);
            say((uint16_t)(PHRASE_CALLSIGN + w));
            return;
        }
        if (prefix != 0) {
            say(prefix);
        }
        say((uint16_t)(PHRASE_CALLSIGN + w));
        say((uint16_t)(PHRASE_NUMBER + number));
        return;
    }
}

void fsfx_speakcongrats(void)
{
    say(one_of_three(76, fsfx_random()));
    say(one_of_three(79, fsfx_random()));
    if (fsfx_random() > 0x4000) {
        say_player(0);
    }
}

// Builds the phrase between optional parts: a greeting about three times in four, 93 equally
// often, and 96 one time in four. The phrase and 95 are requested each time.
void fsfx_speakobjectives(uint16_t phrase)
{
    fsfx_lastobjectives = phrase;
    if (fsfx_random() > 0x4000) {
        say(one_of_three(76, fsfx_random()));
        say(79);
        say_player(0);
    }
    say(phrase);
    if (fsfx_random() > 0x4000) {
        say(93);
    }
    say(95);
    if (fsfx_random() < 0x4000) {
        say(96);
    }
}

int32_t fsfx_speakoperation(uint16_t subject, uint16_t operation)
{
    // Two draws in three use the order 60 or 61, subject, 62, and return 1 whether or not anything
    // was heard. The remaining third falls through to subject, 62, operation.
    if (operation == 63) {
        uint16_t r = fsfx_random();
        if (r <= 43689) {
            say(r < 21845 ? 60 : 61);
            say(subject);
            say(62);
            return 1;
        }
    }
    if (!voiceenabled) {
        return 0;
    }
    if (loaded(subject) && inflight_speech_vol != 0) {
        say(subject);
    }
    // A missing sample 62 is left out and the sentence goes on, while muted speech ends it with 0.
    if (loaded(62)) {
        if (inflight_speech_vol == 0) {
            return 0;
        }
        say(62);
    }
    if (loaded(operation) && inflight_speech_vol != 0) {
        say(operation);
        return 1;
    }
    return 0;
}

void fsfx_speakorderack(uint16_t wingman, int32_t order_key, int32_t flag)
{
    // All three draws are made up front, so each call uses at least three random values whichever
    // branch runs. The branch on r splits as 9/16, 5/16 and 1/8.
    uint16_t r = fsfx_random();
    uint16_t c = fsfx_random();
    uint16_t x = fsfx_random();
    if (r <= 0x8FFF) {
        if (c <= 21844) {
            if (x <= 0x3FFF) {
                say(102);
            }
            say(104);
            say_player(0);
        } else {
            say(c <= 43689 ? 97 : 98);
            if (x > 0x4000) {
                say_player(0);
            }
        }
    } else if (r <= 0xDFFF) {
        if (x > 0x4000) {
            say_player(0);
        }
        // With the flag set, the speaker is named as the wingman of the player's call sign.
        // Otherwise the wingman gives its own call sign, and fsfx_speakobjectname may put the
        // player's in front of it.
        if (flag) {
            say_player(PHRASE_WINGMAN);
        } else {
            fsfx_speakobjectname(wingman, PHRASE_PLAYER_FIRST);
        }
    } else {
        say(99);
    }
    switch (order_key) {
    case 'p': say(73); break;
    case 'q': say(74); break;
    case 's': say(71); break;
    case 't': say(72); break;
    case 'u': say(69); break;
    case 'v': say((fsfx_random() & 0x8000) ? 100 : 70); break;
    default: break;
    }
}

int32_t fsfx_checkcriticalcraft(uint16_t slot, uint16_t phrase)
{
    if (mission.goal_set_state[0] == 1 || slot >= VEK_OBJECT_SLOTS) {
        return 0;
    }
    uint8_t group = objects[slot].flight_group;
    // The group's own primary goal is tried first, then the first two conditions of cut[0], which
    // count only if the craft belongs to the group they name.
    bool critical = group < VEK_FLIGHT_GROUPS && critical_code(fg_array[group].goal_primary_code);
    for (int k = 0; k < 2 && !critical; ++k) {
        const VekCondition& c = cut[0].condition[k];
        critical = critical_code(c.code) && score_objectmemberofgroup(slot, c.group_kind, c.group_value);
    }
    if (!critical) {
        return 0;
    }
    say_player(0);
    say(85);
    say(objects[slot].genus == 5 ? 87 : 86);
    say(phrase);
    return 1;
}

// ---- Mission voice bank ----

char fsfx_combatvoiceletter(int32_t index)
{
    // The combat chamber's seven craft types in slot order.
    static const uint8_t k_types[7] = {5, 6, 7, 8, 16, 9, 12};
    if (index < 0 || index >= 7) {
        return 0;
    }
    uint8_t spec = spec_getspecnum(speciesconvert[k_types[index]]);
    if (spec >= VEK_SPEC_COUNT || spec_name_ptrs[spec] == nullptr) {
        return 0;
    }
    char c = spec_name_ptrs[spec][0];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // The character becomes part of a file path, so anything but an ASCII letter or digit is
    // refused with 0.
    return letter ? c : 0;
}

// Writes the bank's base name and returns 1, or returns 0 with no usable name. The buffer needs 8
// bytes. Battle 9 and mission 2, both counted from zero, give "10M3".
int32_t fsfx_voicestem(char* out)
{
    out[0] = '\0';
    if (mission.kind == 1) {
        int32_t index = voice_id_a & 7;
        char letter = fsfx_combatvoiceletter(index);
        if (index == 7 || voice_id_b > 8 || letter == 0) {
            return 0;
        }
        out[0] = letter;
        out[1] = 'M';
        out[2] = (char)('1' + voice_id_b);
        out[3] = '\0';
        return 1;
    }
    int32_t battle = mission.kind == 4 ? currentbattle : voice_id_a - 12;
    int32_t number = mission.kind == 4 ? currentmission : voice_id_b;
    // These limits keep number_text to two digits, which is all the three-byte buffers below can
    // hold.
    if (battle < 0 || battle > 18 || number < 0 || number > 18) {
        return 0;
    }
    char b[3], n[3];
    number_text(battle, b);
    number_text(number, n);
    std::snprintf(out, 8, "%sM%s", b, n);
    return 1;
}

int32_t fsfx_loadvoicerxa(void)
{
    // The old bank is released before any early return, so a training mission or a missing file
    // leaves no voices from the previous mission.
    for (int32_t slot = 0; slot < 19; ++slot) {
        VekFlightSound_Release(VekFlightSound_MissionVoiceId(slot));
    }
    if (mission.training) {
        return 0;
    }
    char stem[8];
    char path[32];
    if (!fsfx_voicestem(stem)) {
        VekDiagnostics_Log(1, "fsfx: fopen(\"VOICE/\") failed (voice bank not loaded)\n");
        return 0;
    }
    std::snprintf(path, sizeof(path), "VOICE/%s/%s.RXA", stem, stem);
    const FediskioStorageOps* io = fediskio_StorageOps();
    NimbraVfsFile* file = io->open(1, path, "rb");
    if (file == nullptr) {
        VekDiagnostics_Log(1, "fsfx: fopen(\"%s\") failed (voice bank not loaded)\n", path);
        return 0;
    }
    int64_t file_length = io->file_length != nullptr ? io->file_length(file) : 0;
    uint8_t header[16];
    uint32_t directory_bytes = 0;
    if (io->read(header, 16, 1, file) == 1) {
        directory_bytes = le32(header + 12);
    }
    // The upper limit protects the fixed directory buffer. A short header read leaves the size at
    // 0 and is rejected here too.
    if (directory_bytes < 1 || directory_bytes > k_voice_directory_max) {
        io->close(file);
        return 0;
    }
    uint8_t directory[k_voice_directory_max];
    if (io->read(directory, directory_bytes, 1, file) != 1) {
        io->close(file);
        return 0;
    }
    int32_t entries = (int32_t)(directory_bytes / 16);
    int32_t next = 0;
    int32_t filled = 0;
    for (int32_t slot = 0; slot < 19; ++slot) {
        // The file holds records only for slots that have text, so a skipped slot must not advance
        // next. With text in slots 0 and 3, records 0 and 1 go to those two slots.
        if (!wanted(slot)) {
            continue;
        }
        if (next >= entries) {
            break;
        }
        const uint8_t* record = directory + 16 * next++;
        uint32_t length = le32(record + 12);
        // A length past the end of the file cannot be read: no allocation for it.
        if (file_length > 0 && length > (uint64_t)file_length) {
            break;
        }
        uint8_t* data = (uint8_t*)VekFlightSound_Alloc(length);
        if (data == nullptr) {
            break;
        }
        uint8_t resource[16];
        // Samples are read in sequence, each behind its own 16-byte header. After a failed read
        // the position of the next sample is unknown, so loading stops and keeps what was already
        // filled.
        if (io->read(resource, 16, 1, file) != 1 || (length > 0 && io->read(data, length, 1, file) != 1)) {
            VekFlightSound_Free(data);
            break;
        }
        int32_t id = VekFlightSound_MissionVoiceId(slot);
        if (!VekFlightSound_DataIsWhole(data, length)) {
            VekDiagnostics_Log(1, "fsfx: \"%s\" entry %d is damaged; sound %d not loaded\n", path, next - 1, id);
            VekFlightSound_Free(data);
            // The damaged sample was read to its end, so the file stands at the next one and
            // loading can go on.
            continue;
        }
        // The buffer now belongs to soundhandles and must not be freed here.
        soundhandles[id] = data;
        VekFlightSound_StoreName(id, stem, (const char*)record + 4);
        ++filled;
    }
    io->close(file);
    return filled;
}
