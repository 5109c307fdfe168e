/*
 * Turns mission records from packed little-endian bytes into structs and back, and derives a few
 * values from them: the end of the records, the time limit, bounded text copies and world
 * positions of waypoints. A cursor, Reader or Writer, starts at the caller's pointer and moves
 * forward by each field's size, so the order of the statements is the file layout. The body and
 * the conditions have shared helpers that take the cursor by reference and leave it just past what
 * they handled. No state outlives a call, and the caller must supply buffers covering the whole
 * record, since the cursors know no end.
 */
#include "game/flight/vek_mission_file.h"

#include <cstring>

namespace {

// Reads little-endian fields in record order.
struct Reader {
    // Next unread byte. Every read advances it, so a skipped or swapped read shifts all fields
    // after it.
    const uint8_t* p;
    uint8_t u8() { return *p++; }
    int8_t i8() { return (int8_t)*p++; }
    uint16_t u16()
    {
        // Built byte by byte, so neither the host's byte order nor the alignment of p matters:
        // bytes 34 12 (hex) give 0x1234. i16 reinterprets the same bits, so FE FF becomes -2.
        uint16_t v = (uint16_t)(p[0] | (p[1] << 8));
        p += 2;
        return v;
    }
    int16_t i16() { return (int16_t)u16(); }
    void bytes(void* dst, size_t n)
    {
        memcpy(dst, p, n);
        p += n;
    }
};

// Writes little-endian fields in record order.
struct Writer {
    // Next byte to write; it must advance by the same steps as Reader for a record to survive
    // decoding and encoding.
    uint8_t* p;
    void u8(uint8_t v) { *p++ = v; }
    void i8(int8_t v) { *p++ = (uint8_t)v; }
    void u16(uint16_t v)
    {
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        p += 2;
    }
    void i16(int16_t v) { u16((uint16_t)v); }
    void bytes(const void* src, size_t n)
    {
        memcpy(p, src, n);
        p += n;
    }
};

// Four single bytes, so byte order plays no part. Flight groups, radio messages and goals all read
// their conditions through here.
void read_condition(Reader& r, VekCondition* c)
{
    c->code = r.u8();
    c->group_kind = r.u8();
    c->group_value = r.u8();
    c->amount = r.u8();
}

void write_condition(Writer& w, const VekCondition* c)
{
    w.u8(c->code);
    w.u8(c->group_kind);
    w.u8(c->group_value);
    w.u8(c->amount);
}

// Consumes 450 bytes from wherever the cursor stands: offset 0 for a bare body, offset 6 when
// MissionFile_decode has already read the three counts.
void read_body(Reader& r, EMissionStruct* d)
{
    d->time_minutes = r.i8();
    d->time_seconds = r.i8();
    d->flags = r.u8();
    d->backdrop_seed = r.i8();
    r.bytes(d->rsv_4, sizeof(d->rsv_4));
    r.bytes(d->goals_message, sizeof(d->goals_message));
    r.bytes(d->bonus_message, sizeof(d->bonus_message));
    r.bytes(d->failed_message, sizeof(d->failed_message));
    r.bytes(d->rsv_400, sizeof(d->rsv_400));
    r.bytes(d->side_names, sizeof(d->side_names));
}

// Mirror of read_body; a change to the field order or widths in one must be made in the other.
// Reserved fields are written from the struct, so a record built in memory needs them initialised.
void write_body(Writer& w, const EMissionStruct* s)
{
    w.i8(s->time_minutes);
    w.i8(s->time_seconds);
    w.u8(s->flags);
    w.i8(s->backdrop_seed);
    w.bytes(s->rsv_4, sizeof(s->rsv_4));
    w.bytes(s->goals_message, sizeof(s->goals_message));
    w.bytes(s->bonus_message, sizeof(s->bonus_message));
    w.bytes(s->failed_message, sizeof(s->failed_message));
    w.bytes(s->rsv_400, sizeof(s->rsv_400));
    w.bytes(s->side_names, sizeof(s->side_names));
}

} // namespace

// Zero and negative first words both count as a format word, so a file without one is recognised
// only with 1 to 32767 groups.
int32_t VekMissionFile_HeaderOffset(int16_t first_word) { return first_word > 0 ? 0 : 2; }

int64_t VekMissionFile_RecordsEnd(int32_t header_offset, int32_t group_count, int32_t message_count,
                                  int32_t goal_count)
{
    // Rejecting negatives first keeps a bad count from shrinking the sum into a plausible but too
    // small offset.
    if (header_offset < 0 || group_count < 0 || message_count < 0 || goal_count < 0) return -1;
    // Widened to 64 bits before multiplying, as a 32-bit product would overflow from 7,354,396
    // groups on. Example: offset 2 with 3 groups, 2 messages and 1 goal gives 2 + 456 + 876 + 180
    // + 28 = 1542.
    return (int64_t)header_offset + VEK_MISSION_HEADER_BYTES + (int64_t)group_count * VEK_FLIGHT_GROUP_BYTES +
           (int64_t)message_count * VEK_RADIO_MESSAGE_BYTES + (int64_t)goal_count * VEK_MISSION_GOAL_BYTES;
}

void EMissionStruct_decode(EMissionStruct* dst, const uint8_t* src)
{
    Reader r{src};
    read_body(r, dst);
}

void EMissionStruct_encode(uint8_t* dst, const EMissionStruct* src)
{
    Writer w{dst};
    write_body(w, src);
}

// src must point at the group count, so the caller first adds the result of
// VekMissionFile_HeaderOffset. The group count is unsigned while the other two are signed and can
// come out negative.
void MissionFile_decode(MissionFile* dst, const uint8_t* src)
{
    Reader r{src};
    dst->group_count = r.u16();
    dst->message_count = r.i16();
    dst->goal_count = r.i16();
    read_body(r, &dst->body);
}

void MissionFile_encode(uint8_t* dst, const MissionFile* src)
{
    Writer w{dst};
    w.u16(src->group_count);
    w.i16(src->message_count);
    w.i16(src->goal_count);
    write_body(w, &src->body);
}

// Reads exactly 292 bytes. Signedness matters field by field: a stored FF becomes -1 in an i8
// field such as mothership, but 255 in a u8 field such as side.
void EFGStruct_decode(EFGStruct* d, const uint8_t* src)
{
    Reader r{src};
    r.bytes(d->name, sizeof(d->name));
    r.bytes(d->name2, sizeof(d->name2));
    r.bytes(d->cargo, sizeof(d->cargo));
    r.bytes(d->special_cargo, sizeof(d->special_cargo));
    d->special_craft = r.i8();
    d->random_special = r.u8();
    d->craft_type = r.i8();
    d->craft_per_wave = r.i8();
    d->status = r.u8();
    d->warhead = r.i8();
    d->beam = r.u8();
    d->side = r.u8();
    d->skill = r.u8();
    d->model_variant = r.u8();
    d->command_flag = r.u8();
    d->rsv_59 = r.u8();
    d->formation = r.u8();
    d->formation_spacing = r.u8();
    d->group_tag = r.u8();
    d->rsv_63 = r.u8();
    d->extra_waves = r.u8();
    d->rsv_65 = r.u8();
    d->player_flag = r.u8();
    d->static_heading = r.u8();
    d->static_pitch = r.u8();
    d->static_roll = r.u8();
    d->carryover_flag = r.u8();
    d->carryover_index = r.u8();
    d->rsv_72 = r.u8();
    d->presence = r.i8();
    read_condition(r, &d->arrival[0]);
    read_condition(r, &d->arrival[1]);
    d->arrival_rule = r.u8();
    d->rsv_83 = r.u8();
    d->arrival_delay_minutes = r.i8();
    d->arrival_delay_seconds = r.i8();
    read_condition(r, &d->departure);
    d->departure_timer_minutes = r.i8();
    d->departure_timer_seconds = r.i8();
    d->abort_byte = r.u8();
    d->rsv_93 = r.u8();
    d->rsv_94 = r.i16();
    d->mothership = r.i8();
    d->arrive_from_hangar = r.u8();
    d->departure_mothership = r.i8();
    d->depart_by_hyperspace = r.u8();
    d->alt_mothership = r.i8();
    r.bytes(d->arrival_departure, sizeof(d->arrival_departure));
    // Three orders of 18 bytes, starting at offsets 104, 122 and 140. The parameters stay raw
    // bytes, so no byte order is applied to them.
    for (VekOrder& o : d->orders) {
        o.code = r.u8();
        o.throttle = r.u8();
        r.bytes(o.params, sizeof(o.params));
    }
    d->goal_primary_code = r.u8();
    d->goal_primary_amount = r.u8();
    d->goal_secondary_code = r.u8();
    d->goal_secondary_amount = r.u8();
    r.bytes(d->rsv_162, sizeof(d->rsv_162));
    d->goal_bonus_code = r.u8();
    d->goal_bonus_amount = r.u8();
    d->bonus_points = r.i8();
    d->rsv_167 = r.u8();
    // Coordinates are stored axis by axis, not point by point: 15 x words, then 15 y, 15 z and 15
    // enabled words. Slot 4 therefore has its x at 168 + 8 = 176, y at 206, z at 236 and enabled
    // word at 266.
    for (int16_t& v : d->waypoint_x) v = r.i16();
    for (int16_t& v : d->waypoint_y) v = r.i16();
    for (int16_t& v : d->waypoint_z) v = r.i16();
    for (int16_t& v : d->waypoint_enabled) v = r.i16();
    r.bytes(d->rsv_288, sizeof(d->rsv_288));
}

// Must list the fields in the same order and widths as EFGStruct_decode. It fills 292 bytes at
// dst, and values are stored as they stand, with no range check.
void EFGStruct_encode(uint8_t* dst, const EFGStruct* s)
{
    Writer w{dst};
    w.bytes(s->name, sizeof(s->name));
    w.bytes(s->name2, sizeof(s->name2));
    w.bytes(s->cargo, sizeof(s->cargo));
    w.bytes(s->special_cargo, sizeof(s->special_cargo));
    w.i8(s->special_craft);
    w.u8(s->random_special);
    w.i8(s->craft_type);
    w.i8(s->craft_per_wave);
    w.u8(s->status);
    w.i8(s->warhead);
    w.u8(s->beam);
    w.u8(s->side);
    w.u8(s->skill);
    w.u8(s->model_variant);
    w.u8(s->command_flag);
    w.u8(s->rsv_59);
    w.u8(s->formation);
    w.u8(s->formation_spacing);
    w.u8(s->group_tag);
    w.u8(s->rsv_63);
    w.u8(s->extra_waves);
    w.u8(s->rsv_65);
    w.u8(s->player_flag);
    w.u8(s->static_heading);
    w.u8(s->static_pitch);
    w.u8(s->static_roll);
    w.u8(s->carryover_flag);
    w.u8(s->carryover_index);
    w.u8(s->rsv_72);
    w.i8(s->presence);
    write_condition(w, &s->arrival[0]);
    write_condition(w, &s->arrival[1]);
    w.u8(s->arrival_rule);
    w.u8(s->rsv_83);
    w.i8(s->arrival_delay_minutes);
    w.i8(s->arrival_delay_seconds);
    write_condition(w, &s->departure);
    w.i8(s->departure_timer_minutes);
    w.i8(s->departure_timer_seconds);
    w.u8(s->abort_byte);
    w.u8(s->rsv_93);
    w.i16(s->rsv_94);
    w.i8(s->mothership);
    w.u8(s->arrive_from_hangar);
    w.i8(s->departure_mothership);
    w.u8(s->depart_by_hyperspace);
    w.i8(s->alt_mothership);
    w.bytes(s->arrival_departure, sizeof(s->arrival_departure));
    for (const VekOrder& o : s->orders) {
        w.u8(o.code);
        w.u8(o.throttle);
        w.bytes(o.params, sizeof(o.params));
    }
    w.u8(s->goal_primary_code);
    w.u8(s->goal_primary_amount);
    w.u8(s->goal_secondary_code);
    w.u8(s->goal_secondary_amount);
    w.bytes(s->rsv_162, sizeof(s->rsv_162));
    w.u8(s->goal_bonus_code);
    w.u8(s->goal_bonus_amount);
    w.i8(s->bonus_points);
    w.u8(s->rsv_167);
    for (int16_t v : s->waypoint_x) w.i16(v);
    for (int16_t v : s->waypoint_y) w.i16(v);
    for (int16_t v : s->waypoint_z) w.i16(v);
    for (int16_t v : s->waypoint_enabled) w.i16(v);
    w.bytes(s->rsv_288, sizeof(s->rsv_288));
}

// The conditions follow the text at offset 64, and the 16 reserved bytes after them must be
// consumed to bring the cursor to the delay at 88.
void VekMissionRadioMessage_decode(VekMissionRadioMessage* d, const uint8_t* src)
{
    Reader r{src};
    r.bytes(d->text, sizeof(d->text));
    read_condition(r, &d->trigger[0]);
    read_condition(r, &d->trigger[1]);
    r.bytes(d->rsv_72, sizeof(d->rsv_72));
    d->delay = r.u8();
    d->rule = r.u8();
}

void VekMissionRadioMessage_encode(uint8_t* dst, const VekMissionRadioMessage* s)
{
    Writer w{dst};
    w.bytes(s->text, sizeof(s->text));
    write_condition(w, &s->trigger[0]);
    write_condition(w, &s->trigger[1]);
    w.bytes(s->rsv_72, sizeof(s->rsv_72));
    w.u8(s->delay);
    w.u8(s->rule);
}

// Two conditions and 17 reserved bytes put the rule at the odd offset 25; two more reserved bytes
// complete the 28.
void VekMissionGoal_decode(VekMissionGoal* d, const uint8_t* src)
{
    Reader r{src};
    read_condition(r, &d->condition[0]);
    read_condition(r, &d->condition[1]);
    r.bytes(d->rsv_8, sizeof(d->rsv_8));
    d->rule = r.u8();
    r.bytes(d->rsv_26, sizeof(d->rsv_26));
}

void VekMissionGoal_encode(uint8_t* dst, const VekMissionGoal* s)
{
    Writer w{dst};
    write_condition(w, &s->condition[0]);
    write_condition(w, &s->condition[1]);
    w.bytes(s->rsv_8, sizeof(s->rsv_8));
    w.u8(s->rule);
    w.bytes(s->rsv_26, sizeof(s->rsv_26));
}

// Reads all 400 command words whatever commands_used says, so src must hold the full 10 + 800
// bytes. The returned size lets a caller step past the page.
int32_t VekBriefing_DecodePage(VekBriefingPage* d, const uint8_t* src)
{
    Reader r{src};
    d->length_ticks = r.i16();
    d->clock = r.i16();
    d->command_position = r.i16();
    d->commands_used = r.i16();
    d->reserved = r.i16();
    for (int16_t& v : d->commands) v = r.i16();
    return VEK_BRIEFING_PAGE_BYTES;
}

int32_t VekMission_TimeLimitSeconds(const EMissionStruct* body)
{
    // Only 0:00 selects the default of 1200 seconds; 0:01 is a real limit of one second.
    if (body->time_minutes == 0 && body->time_seconds == 0) return 20 * 60;
    // Both parts are signed bytes and are not range-checked: 2:30 gives 150, and a negative part
    // lowers the sum.
    return body->time_minutes * 60 + body->time_seconds;
}

size_t VekMissionText_Length(const char* field, size_t field_size)
{
    // The search stops at field_size because a full field has no terminator: a 12-character name
    // in a 12-byte field returns 12.
    const void* end = memchr(field, '\0', field_size);
    return end ? (size_t)(static_cast<const char*>(end) - field) : field_size;
}

size_t VekMissionText_Copy(char* dst, size_t dst_size, const char* field, size_t field_size)
{
    // Must come before the clamp below, where dst_size - 1 would wrap round for a size of 0.
    // Nothing is written, and the result 0 looks the same as that of an empty field.
    if (!dst || dst_size == 0) return 0;
    size_t n = VekMissionText_Length(field, field_size);
    // Leaves room for the terminator: a 12-character name copied into 8 bytes keeps 7 characters
    // and returns 7.
    if (n > dst_size - 1) n = dst_size - 1;
    memcpy(dst, field, n);
    dst[n] = '\0';
    return n;
}

// Each coordinate is widened before scaling, so the full 16-bit range fits: y = 3 gives -768 and y
// = -32768 gives 8,388,608. waypoint_enabled is not consulted, so a disabled slot also converts
// and returns true; callers that care must test it themselves.
bool VekWaypoint_ToWorld(const EFGStruct* group, int32_t slot, int32_t* x, int32_t* y, int32_t* z)
{
    if (slot < 0 || slot >= VEK_WAYPOINTS) return false;
    *x = (int32_t)group->waypoint_x[slot] * 256;
    *y = -(int32_t)group->waypoint_y[slot] * 256;
    *z = (int32_t)group->waypoint_z[slot] * 256;
    return true;
}
