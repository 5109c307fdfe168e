/*
 * Implements a back end that makes no sound and logs its calls as text lines in call order.
 * Handlers format their arguments with join and append through note, which finds the journal
 * behind the back-end pointer. Binary payloads are copied into separate journal lists, the text
 * giving just their length. The journal is the test's and must outlive the back end; its result
 * fields decide what open and close return.
 */
#include "ozmel/support/recording_backend.h"

#include "ozmel/ozmel_backend.h"

#include <initializer_list>

namespace {

// head must be first, because journal_of and release_backend cast the back-end pointer to this
// struct.
struct RecordingBackend {
    OzmelMidiBackend head;
    OzBackendJournal* journal;
};

OzBackendJournal* journal_of(OzmelMidiBackend* self)
{
    return reinterpret_cast<RecordingBackend*>(self)->journal;
}

void note(OzmelMidiBackend* self, const std::string& text)
{
    journal_of(self)->calls.push_back(text);
}

// Puts a space before each value: "control" with {0, 7, 127} becomes "control 0 7 127".
std::string join(const char* name, std::initializer_list<long> values)
{
    std::string s = name;
    for (long v : values) {
        s += " " + std::to_string(v);
    }
    return s;
}

int open_backend(OzmelMidiBackend* self, int rate, OzmelLogFn log, void* user)
{
    note(self, join("open", {rate}));
    // The log function and its user pointer are kept so that a test can check them or log through
    // them as a back end would.
    journal_of(self)->log = log;
    journal_of(self)->log_user = user;
    // A test sets open_result beforehand to make the open report a failure; the call is recorded
    // either way.
    return journal_of(self)->open_result;
}

int close_backend(OzmelMidiBackend* self)
{
    note(self, "close");
    return journal_of(self)->close_result;
}

void release_backend(OzmelMidiBackend* self)
{
    // Recording has to come before the delete, as the journal is reached through the object being
    // freed.
    note(self, "release");
    journal_of(self)->released = true;
    delete reinterpret_cast<RecordingBackend*>(self);
}

void program_change(OzmelMidiBackend* self, int ch, int program)
{
    note(self, join("program", {ch, program}));
}

void note_on(OzmelMidiBackend* self, int ch, int key, int velocity)
{
    note(self, join("note_on", {ch, key, velocity}));
}

void note_off(OzmelMidiBackend* self, int ch, int key)
{
    note(self, join("note_off", {ch, key}));
}

void control_change(OzmelMidiBackend* self, int ch, unsigned controller, int value)
{
    // The cast avoids a narrowing error in the braces on platforms where long has 32 bits.
    note(self, join("control", {ch, (long)controller, value}));
}

void pitch_bend(OzmelMidiBackend* self, int ch, int value)
{
    note(self, join("bend", {ch, value}));
}

void render_float(OzmelMidiBackend* self, float* out, int frames)
{
    note(self, join("render", {frames}));
    // A constant non-zero level, two samples per frame, lets tests tell rendered output from
    // silence.
    for (int i = 0; i < frames * 2; ++i) {
        out[i] = 0.25f;
    }
}

void load_instrument(OzmelMidiBackend* self, int ch, const uint8_t* bytes, int length)
{
    note(self, join("load_instrument", {ch, length}));
    // Copies the bytes, so the journal doesn't depend on how long the caller keeps its buffer.
    journal_of(self)->instruments.emplace_back(bytes, bytes + length);
}

void send_sysex(OzmelMidiBackend* self, const uint8_t* message, int length)
{
    note(self, join("sysex", {length}));
    journal_of(self)->sysex.emplace_back(message, message + length);
}

void set_part_program(OzmelMidiBackend* self, int part, int program)
{
    note(self, join("part_program", {part, program}));
}

void load_timbre(OzmelMidiBackend* self, int part, const uint8_t* timbre, int length)
{
    note(self, join("load_timbre", {part, length}));
    journal_of(self)->instruments.emplace_back(timbre, timbre + length);
}

void assign_part(OzmelMidiBackend* self, int ch, int part)
{
    note(self, join("assign_part", {ch, part}));
}

// The parameter bytes are not kept; the journal shows just where they go and how many there are.
void set_timbre_param(OzmelMidiBackend* self, int part, int ch, int offset, const uint8_t*, int count)
{
    note(self, join("timbre_param", {part, ch, offset, count}));
}

}  // namespace

OzmelMidiBackend* OzRecordingBackend_CreateDialect(OzBackendJournal* journal)
{
    // Starts from the basic back end, with its close slot filled, and adds the further slots. They
    // stay null in a plain one, so an engine can tell the two apart.
    OzmelMidiBackend* b = OzRecordingBackend_Create(journal);
    b->load_instrument = load_instrument;
    b->send_sysex = send_sysex;
    b->set_part_program = set_part_program;
    b->load_timbre = load_timbre;
    b->assign_part = assign_part;
    b->set_timbre_param = set_timbre_param;
    return b;
}

OzmelMidiBackend* OzRecordingBackend_Create(OzBackendJournal* journal, bool with_close)
{
    auto* b = new RecordingBackend{};
    b->journal = journal;
    b->head.open = open_backend;
    b->head.close = with_close ? close_backend : nullptr;
    b->head.release = release_backend;
    b->head.program_change = program_change;
    b->head.note_on = note_on;
    b->head.note_off = note_off;
    b->head.control_change = control_change;
    b->head.pitch_bend = pitch_bend;
    b->head.render_float = render_float;
    return &b->head;
}

std::vector<std::string> OzRecordingBackend_ResetCalls()
{
    std::vector<std::string> calls;
    // Fifteen channels with 7 lines each, then 3 for channel 9, make 108 lines. Order counts when
    // this is compared with a journal, and channel 9 comes last.
    for (int ch = 0; ch < 16; ++ch) {
        if (ch == 9) {
            continue;
        }
        std::string c = std::to_string(ch);
        for (const char* text : {"program %s 0", "control %s 18 0", "control %s 17 0", "control %s 7 127",
                                 "control %s 10 64", "control %s 1 0", "bend %s 8192"}) {
            // Puts the channel number in place of the marker: for channel 3, "bend %s 8192"
            // becomes "bend 3 8192".
            std::string line = text;
            line.replace(line.find("%s"), 2, c);
            calls.push_back(line);
        }
    }
    calls.push_back("control 9 18 0");
    calls.push_back("control 9 17 1");
    calls.push_back("control 9 7 127");
    return calls;
}
